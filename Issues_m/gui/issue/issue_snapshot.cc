// The issue snapshot the agent reads (issue_snapshot.h).
#include "issue_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "issue_sections.h"
#include "issues_globals.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_fmt.h"
#include "qn_info_file.h"
#include "qn_write_whole.h"

namespace {

// qn_fmt's output back into the memory text (any value but standard output).
const int Fmt_back = QN_FMT_STDOUT + 1;

// The choice part of the group's STATE attribute, NULL without one.
list_attr_desc_t *state_info()
{
  // Attr may be NULL and a NULL entry ends the walk early; the first STATE attribute wins.
  for (int i = 0; Attr != nullptr && i < Attr_num && Attr[i] != nullptr; i++)
    if (Attr[i]->type == STATE)
      return Attr[i]->l_info;
  return nullptr;
}

void put_pane(std::string &out, const char *text)
{
  if (text == nullptr || text[0] == '\0')
    return;
  // The line end keeps the next separator on a line of its own: "abc" becomes "abc\n", while
  // "abc\n" stays as it is. The text is not empty here, so back() is valid.
  out += text;
  if (out.back() != '\n')
    out += '\n';
}

// The whole snapshot in memory, so that a file that cannot take it is
// found out before anything reaches it.
bool snapshot_text(file_summary_t *item, char *const pane_text[2], std::string &out, std::string *error)
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  if (mem == nullptr) {
    *error = strerror(errno);
    return false;
  }
  const int r = qn_write_file_info(state_info(), Attr, Attr_num, item, mem);
  // The stream must be closed before buf and len are read, since only a flush or close brings them
  // up to date. The buffer is then this function's to free, also when the Info lines failed.
  fclose(mem);
  out.assign(buf != nullptr ? buf : "", len);
  free(buf);
  if (r != 0) {
    *error = "its Info lines could not be written";
    return false;
  }
  // Both separators are written even above an empty pane. With an empty first pane and "abc" in
  // the second, the result is the first separator, the second separator, then "abc".
  for (int n = 0; n < NUM_TEXT_PANES; n++) {
    out += pane_separator(n);
    out += '\n';
    put_pane(out, pane_text != nullptr ? pane_text[n] : nullptr);
  }
  return true;
}

} // namespace

const char *pane_separator(int n)
{
  // The index is not checked: n must be 0 or 1.
  static const char *const Lines[NUM_TEXT_PANES] = {QN_PROBLEM_SEPARATOR, QN_SOLUTION_SEPARATOR};
  return Lines[n];
}

std::string issue_snapshot_path(const char *issue_name)
{
  const char *tmp = getenv("QUARN_TMP");
  char path[4200];
  // The process id keeps two programs working on one issue apart: "/tmp", "ab12" and process 345
  // give "/tmp/ab12#345".
  snprintf(path, sizeof path, "%s/%s#%d", tmp != nullptr ? tmp : "", issue_name != nullptr ? issue_name : "",
           static_cast<int>(getpid()));
  return path;
}

char *snapshot_pane_text(const char *text)
{
  // Each way out gives a heap string, so callers can free the result without asking which one was
  // taken.
  if (text == nullptr || text[0] == '\0')
    return qn_strdup("");
  char *reflowed = qn_fmt(text, 79, 8, Fmt_back, QN_FMT_MEMORY);
  return reflowed != nullptr ? reflowed : qn_strdup(text);
}

int write_issue_snapshot(const std::string &path, file_summary_t *item, char *const pane_text[2], std::string *error)
{
  std::string text;
  if (!snapshot_text(item, pane_text, text, error))
    return 1;
  const int mode = get_client_mode();
  if (mode != QN_MODE_REMOTE) {
    // Made 0600 from the start, and never through a link someone left in
    // the temporary directory.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = strerror(errno);
      return 1;
    }
    // The mode given to open applies only to a file it creates; one that already existed keeps its
    // old mode until fchmod, which therefore comes before the text.
    bool ok = fchmod(fd, 0600) == 0 && qn_write_whole(fd, text);
    // Some write errors show up only at close, so a failed close counts as a failed write.
    if (close(fd) != 0)
      ok = false;
    // The reason is read before unlink, which may set errno itself; the partial file is then
    // removed.
    if (!ok) {
      *error = strerror(errno);
      unlink(path.c_str());
      return 1;
    }
    return 0;
  }
  // Tightens a file that already exists before any text reaches it. A failure is only logged, as
  // there may be no file yet; the second call below covers one that qn_fopen has just made.
  if (qn_chmod(path.c_str(), 0600, mode) != 0)
    dprintf("write_issue_snapshot(): no mode set on [%s] before writing\n", path.c_str());
  FILE *fp = qn_fopen(path.c_str(), "w", mode);
  if (fp == nullptr) {
    *error = "it cannot be opened for writing";
    return 1;
  }
  const bool ok = qn_fwrite(text.data(), 1, text.size(), fp, mode) == text.size();
  qn_fclose(fp, mode);
  if (qn_chmod(path.c_str(), 0600, mode) != 0)
    dprintf("write_issue_snapshot(): no mode set on [%s]\n", path.c_str());
  if (!ok) {
    *error = "it could not be written whole";
    return 1;
  }
  return 0;
}
