// History entries, Activity lines and Info files of changed items, and the
// tests that an item's files can be written.
#include "item_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_server.h"

namespace {

void blank(std::string &text, const char *which)
{
  // strchr also matches the terminator of its first argument, so without the second test a NUL
  // byte inside the text would be replaced too.
  for (char &c : text)
    if (strchr(which, c) != nullptr && c != '\0')
      c = ' ';
}

// 0, or -1 with errno set.
int read_image(const std::string &path, file_image *img)
{
  *img = file_image{};
  // Not blocking on a FIFO planted in the file's place.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A missing file counts as read: existed stays false and bytes empty, so an append to it creates
  // the file.
  if (fd < 0)
    return errno == ENOENT ? 0 : -1;
  struct stat st;
  // Whatever opens but is not a regular file, a directory or a FIFO alike, fails with EISDIR.
  int e = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
  if (e != 0) {
    close(fd);
    errno = e;
    return -1;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    img->bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // Set only after the whole file was read; restore later chooses by it between writing the old
  // bytes back and removing the file.
  img->existed = true;
  img->mode = st.st_mode & 07777;
  return 0;
}

// A short write goes on from the offset reached, and an interrupted one is tried again. Empty
// bytes succeed without a write, as when restore passes an empty tail.
int write_all_fd(int fd, const std::string &bytes)
{
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return -1;
    off += static_cast<size_t>(n);
  }
  return 0;
}

// Writes the bytes as the whole file through an exclusive copy beside it,
// flushed to disk and renamed over it; the copy keeps the old file's
// permission bits (a new file gets the creation mask's). 0, or -1 with
// errno set and no copy left.
int write_through_copy(const std::string &path, const std::string &head, const std::string &tail,
                       const file_image &old)
{
  std::string tmp;
  int fd = -1;
  // O_EXCL means a leftover copy is never written into: a taken name leads to the next attempt,
  // any other error ends the search at once.
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    tmp = qn_replace_temp_name(path, attempt);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return -1;
  }
  if (fd < 0)
    return -1;
  // The chain stops at the first failing step, so errno read below belongs to that step. The flush
  // comes before the rename, so the new name never refers to data not yet sent to disk.
  bool ok = write_all_fd(fd, head) == 0 && write_all_fd(fd, tail) == 0 &&
            (!old.existed || fchmod(fd, old.mode) == 0) && fsync(fd) == 0;
  int e = ok ? 0 : errno;
  // close can still report a failed write. It counts only when nothing failed earlier, so the
  // first error is the one returned.
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // The rename replaces the file in one step: a reader opens either the old file whole or the new
  // one whole.
  if (ok && rename(tmp.c_str(), path.c_str()) == 0)
    return 0;
  if (ok)
    e = errno;
  // unlink may change errno, so the saved error is put back after it.
  unlink(tmp.c_str());
  errno = e;
  return -1;
}

// Appends the text through a whole new copy; *before, when given, receives
// the file as it was. 0, or -1 with errno set.
int append_through_copy(const std::string &path, const std::string &text, file_image *before = nullptr)
{
  file_image img;
  if (read_image(path, &img) != 0)
    return -1;
  if (write_through_copy(path, img.bytes, text, img) != 0)
    return -1;
  // Moved out only after the write succeeded; on failure the caller's image is left untouched.
  if (before != nullptr)
    *before = std::move(img);
  return 0;
}

// Puts a file back as it was before an append.
void restore(const std::string &path, const file_image &before)
{
  // A file the append created is removed again; one that existed gets its old bytes and mode. A
  // failure here is only logged, as the caller gets no result.
  int r = before.existed ? write_through_copy(path, before.bytes, "", before) : unlink(path.c_str());
  if (r != 0) {
    eperror(path.c_str());
    eprintf("restore: ERROR unable to take back the last entry of '%s'\n", path.c_str());
  }
}

const char *item_name(const file_summary_t *item)
{
  return item->filename != nullptr ? item->filename : "";
}

std::string history_path(const file_summary_t *item)
{
  return std::string(qn_history_dir()) + "/" + item_name(item);
}

// One line for each reason, one marked line for each issue, then an empty line that closes the
// entry. Reason "a" with issue "7 x" gives "a", "##ISSUE:", a tab, "7 x" and the empty line.
std::string history_entry(const change_texts_t &texts)
{
  std::string entry;
  for (const std::string &line : texts.reasons)
    entry += line + "\n";
  for (const std::string &issue : texts.issues)
    entry += "##ISSUE:\t" + issue + "\n";
  return entry + "\n";
}

int write_history(const change_texts_t &texts, const file_summary_t *item, file_image *before)
{
  std::string path = history_path(item);
  if (append_through_copy(path, history_entry(texts), before) != 0) {
    eperror(path.c_str());
    eprintf("qn_write_file_history: ERROR unable to open '%s' for (a) (id: %d)\n", path.c_str(), item->id);
    return 1;
  }
  return 0;
}

// The issue's name and issues group from an issue string: the first token
// names it; the second is its group when it is an issues group's name, else
// the third; without one, the main issues group.
void parse_issue(const std::string &issue, std::string *name, std::string *group)
{
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < issue.size()) {
    size_t start = issue.find_first_not_of(' ', at);
    if (start == std::string::npos)
      break;
    size_t end = issue.find(' ', start);
    if (end == std::string::npos)
      end = issue.size();
    tokens.push_back(issue.substr(start, end - start));
    at = end;
  }
  *name = tokens.empty() ? "" : tokens[0];
  // "12 bugs open" gives name "12" and group "bugs" if that is an issues group, else "open". "12
  // bugs" with no such group falls to the main issues group.
  if (tokens.size() > 1 && is_issues_group(tokens[1].c_str()))
    *group = tokens[1];
  else if (tokens.size() > 2)
    *group = tokens[2];
  else
    *group = Issues_Group_Spec;
}

// Builds one line per item that is not a directory: first reason with its time stamp, group, name
// and, unless 0, the id. Tabs part the fields, so tabs and line ends inside group and name are
// blanked first.
std::vector<std::string> activity_lines(int g, const std::vector<file_summary_t *> &items,
                                        const change_texts_t &texts)
{
  std::vector<std::string> lines;
  const std::string &first = texts.reasons.empty() ? std::string() : texts.reasons[0];
  std::string group = Groups[g].name;
  blank(group, "\r\n\t");
  for (const file_summary_t *item : items) {
    if (item->is_dir)
      continue;
    std::string name = item_name(item);
    blank(name, "\r\n\t");
    std::string line = first + "\t" + group + "\t" + name;
    if (item->id != 0)
      line += "\t" + std::to_string(item->id);
    // The cut falls at the end of the line, so the id is lost first, then the name.
    if (line.size() > QN_ACTIVITY_LINE_MAX)
      line.resize(QN_ACTIVITY_LINE_MAX);
    lines.push_back(line);
  }
  return lines;
}

std::vector<file_summary_t *> changed_items(int g)
{
  std::vector<file_summary_t *> out;
  for (file_summary_t **p = Groups[g].items; p != nullptr && *p != nullptr; p++)
    if ((*p)->merge_result != ORIGINAL)
      out.push_back(*p);
  return out;
}

void report_failure(const char *what, const file_summary_t *item, const char *group)
{
  char text[8192];
  snprintf(text, sizeof text, "flush_info: Problems writing out %s\n    for '%s' in group '%s'\n", what,
           item_name(item), group);
  eprintf("flush_info: Problems writing out %s\n    for '%s' in group '%s'\n", what, item_name(item), group);
  append_error_string(text);
}

} // namespace

// Prepares the texts that the history and activity writers share. Line ends are blanked because
// each text must stay one line; tabs are blanked in issues only.
change_texts_t change_texts(char **reasons, char **issues, const qn_time_t &stamp)
{
  change_texts_t t;
  for (char **p = reasons; p != nullptr && *p != nullptr; p++) {
    t.reasons.emplace_back(*p);
    blank(t.reasons.back(), "\r\n");
  }
  // Guarantees a first reason, so the stamp below has a place even when none was given.
  if (t.reasons.empty())
    t.reasons.emplace_back();
  // Cut before the stamp is added, so a long reason cannot push the time out.
  if (t.reasons[0].size() > QN_REASON_MAX)
    t.reasons[0].resize(QN_REASON_MAX);
  t.reasons[0] += std::string("\t") + qn_timestring(stamp.sec);
  for (char **p = issues; p != nullptr && *p != nullptr; p++) {
    t.issues.emplace_back(*p);
    blank(t.issues.back(), "\r\n\t");
  }
  return t;
}

int info_writeable(const char *item, const char *group)
{
  std::string path = std::string(qn_domain_dir()) + "/" + group + "/Info/" + item;
  return file_writeable(path.c_str());
}

int history_writeable(const char *item, const char *group)
{
  std::string path = std::string(qn_domain_dir()) + "/" + group + "/History/" + item;
  return file_writeable(path.c_str());
}

int qn_write_file_history(const change_texts_t &texts, const file_summary_t *item)
{
  return write_history(texts, item, nullptr);
}

int append_item_history(const change_texts_t &texts, const file_summary_t *item, const char *group,
                        file_image *before)
{
  if (write_history(texts, item, before) != 0) {
    report_failure("history", item, group);
    return 1;
  }
  return 0;
}

// The image must come from a successful append_item_history for the same item. A default image has
// existed false and would delete the history file, and entries appended since are lost with the
// restore.
void take_back_item_history(const file_summary_t *item, const file_image &before)
{
  restore(history_path(item), before);
}

// Returns 0 when written, 1 when the file could not be written and 2 when the issue was skipped.
int qn_write_issue_activity(const std::string &issue, const std::vector<std::string> &lines)
{
  std::string name, group;
  parse_issue(issue, &name, &group);
  int gi = group_index(group.c_str());
  // The name becomes the last part of a path, so empty, dot names and slashes are refused. The
  // index is tested before it is used on Groups.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || gi < 0 ||
      Groups[gi].kind != GROUP_ISSUES) {
    eprintf("qn_write_issue_activity: '%s' names no issue of a loaded issues group; skipped\n", issue.c_str());
    return 2;
  }
  std::string path = std::string(qn_activity_dir(group.c_str())) + "/" + name;
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  if (append_through_copy(path, text) != 0) {
    eperror(path.c_str());
    eprintf("qn_write_issue_activity: ERROR unable to open '%s' for (a)\n", path.c_str());
    return 1;
  }
  return 0;
}

// Stops at the first failing item and returns its error; *written then tells how many leading
// items are done, and those stay written.
int write_item_files(int g, const std::vector<file_summary_t *> &items, const change_texts_t &texts, int *written)
{
  group_t &grp = Groups[g];
  const char *group = grp.name.c_str();
  *written = 0;
  qn_set_group(group);
  for (file_summary_t *item : items) {
    if (!item->is_dir) {
      dprintf("flush_info: writing out for '%s'\n", item_name(item));
      file_image before;
      if (int r = write_history(texts, item, &before)) {
        report_failure("history", item, group);
        return r;
      }
      // History goes first because it can be taken back: if the Info file fails, the entry is
      // removed again and the item is not counted.
      if (int r = qn_write_file_info(grp.states, grp.attr, grp.attr_num, item, nullptr)) {
        restore(history_path(item), before);
        report_failure("info", item, group);
        return r;
      }
    }
    // Directories count although nothing is written for them, so the count matches positions in
    // items.
    ++*written;
  }
  return 0;
}

// Results of the single issues are ignored here, so one that is skipped or fails does not keep the
// others from their lines.
void write_activity(int g, const std::vector<file_summary_t *> &items, const change_texts_t &texts)
{
  if (texts.issues.empty())
    return;
  std::vector<std::string> lines = activity_lines(g, items, texts);
  if (lines.empty())
    return;
  for (const std::string &issue : texts.issues)
    qn_write_issue_activity(issue, lines);
}

// Finds its items by merge_result, so it has to run before flush_info, which resets that mark on
// the items it wrote.
int flush_activity(int g, const change_texts_t &texts)
{
  write_activity(g, changed_items(g), texts);
  return 0;
}

int flush_info(int g, const change_texts_t &texts)
{
  std::vector<file_summary_t *> items = changed_items(g);
  int written = 0;
  int r = write_item_files(g, items, texts, &written);
  // Only finished items lose their mark. If the third of five fails, written is 2: the first two
  // are reset, and the other three are picked up by the next flush.
  for (int i = 0; i < written; i++)
    items[static_cast<size_t>(i)]->merge_result = ORIGINAL;
  return r;
}
