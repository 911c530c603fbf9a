// The working files of an operation on an issue's text.
#include "issue_work_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qn_client_mode.h"
#include "qn_futil.h"
#include "replacement_file.h"
#include "text_panes.h"

namespace {

// A read that fails part way (a directory named as a file, an I/O error)
// is no text: copying it would leave an empty or cut copy.
bool read_text(const std::string &path, std::string *text)
{
  FILE *fp = fopen(path.c_str(), "rb");
  if (fp == nullptr)
    return false;
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    all.append(buf, n);
  const bool ok = ferror(fp) == 0;
  fclose(fp);
  if (ok)
    text->swap(all);
  return ok;
}

} // namespace

std::string issue_tmp_name(const char *issue)
{
  const char *tmp = getenv("QUARN_TMP");
  char buf[4096];
  snprintf(buf, sizeof buf, "%s/%s%s%d", tmp != nullptr ? tmp : "/tmp", issue, "#", static_cast<int>(getpid()));
  return buf;
}

int copy_whole_file(const std::string &from, const std::string &to)
{
  std::string text;
  if (!read_text(from, &text))
    return 1;
  ReplacementFile out(to.c_str(), 1);
  if (!out.open() || !out.write(text.data(), text.size()))
    return 1;
  return out.commit() ? 0 : 1;
}

int write_text(const char *issue, const char *pane_file, int pane)
{
  char *text = nullptr;
  if (qn_file_read(pane_file, &text, 0, QN_MODE_LOCAL) != 0) {
    free(text);
    return -1;
  }
  int r = write_latest_text(issue, text != nullptr ? text : "", pane);
  free(text);
  return r;
}
