// Version ids out of a version-store command log.
#include "revision_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_client_mode.h"
#include "qn_file.h"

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
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, fp)) > 0) {
    size_t len = static_cast<size_t>(n);
    if (line[len - 1] == '\n')
      line[--len] = '\0';
    if (len == 0)
      continue;
    if (strncmp(line, New_delta, sizeof New_delta - 1) == 0) {
      if (len > Delta_skip)
        take(delta, line + Delta_skip, len - Delta_skip);
      else
        delta[0] = '\0';
    } else if (is_revision_id(line)) {
      take(rid, line, len);
    }
  }
  free(line);
  return qn_fclose(fp, QN_MODE_LOCAL);
}
