// The working files of an operation on an issue's text.
#include "issue_work_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qn_client_mode.h"
#include "qn_futil.h"
#include "replacement_file.h"
#include "text_panes.h"

namespace {

bool read_text(const std::string &path, std::string *text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad())
    return false;
  *text = all.str();
  return true;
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
