// Version ids out of a version-store command log.
#include "revision_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn_client_mode.h"
#include "qn_file.h"
#include "table_text.h"

namespace {

const char New_delta[] = "new delta";
// "new delta" and the blank after it.
constexpr size_t Delta_skip = 10;

void take(char *out, const char *text, size_t len)
{
  if (len >= QN_RID_SIZE)
    return;
  memcpy(out, text, len);
  out[len] = '\0';
}

} // namespace

int is_revision_id(const char *text)
{
  if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0])))
    return 0;
  int dots = 0;
  const char *p = text;
  for (; *p != '\0'; p++) {
    if (*p == '.') {
      // Every dot stands between two digits.
      if (!isdigit(static_cast<unsigned char>(p[1])))
        return 0;
      dots++;
    } else if (!isdigit(static_cast<unsigned char>(*p))) {
      return 0;
    }
  }
  return dots >= 1 && dots <= 3 ? 1 : 0;
}

int get_rid(char *rid, char *delta, const char *log_file)
{
  rid[0] = '\0';
  delta[0] = '\0';
  FILE *fp = log_file != nullptr ? qn_fopen(log_file, "r", QN_MODE_LOCAL) : nullptr;
  if (fp == nullptr)
    return -1;
  // Whole lines: the tail of an overlong line must not pass for an id.
  std::string line;
  while (read_whole_line(fp, line, QN_MODE_LOCAL)) {
    if (line.empty())
      continue;
    if (line.compare(0, sizeof New_delta - 1, New_delta) == 0) {
      if (line.size() > Delta_skip)
        take(delta, line.c_str() + Delta_skip, line.size() - Delta_skip);
      else
        delta[0] = '\0';
    } else if (is_revision_id(line.c_str())) {
      take(rid, line.c_str(), line.size());
    }
  }
  return qn_fclose(fp, QN_MODE_LOCAL);
}
