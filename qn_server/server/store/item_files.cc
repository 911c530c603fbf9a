// History entries, Activity lines and Info files of changed items, and the
// tests that an item's files can be written.
#include "item_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "connection_table.h"
#include "db_load.h"
#include "durable_batch.h"
#include "groups.h"
#include "make_dir.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"

namespace {

// The first reason line holds action, user, version and state.
const size_t Reason_field_tabs = 3;

void blank(std::string &text, const char *which)
{
  for (char &c : text)
    if (strchr(which, c) != nullptr && c != '\0')
      c = ' ';
}

// The records' areas of a group, whose folders follow the items' folders.
bool is_area(const std::string &dir)
{
  const size_t slash = dir.rfind('/');
  const std::string last = dir.substr(slash == std::string::npos ? 0 : slash + 1);
  return last == "Info" || last == "History" || last == "Activity";
}

// The nearest directory that holds path or one of its folders, when the
// folders missing in between lie inside a records' area; "" when none.
std::string existing_holder(const std::string &path, bool *inside_area)
{
  *inside_area = false;
  std::string dir = path;
  bool missing = false;
  for (;;) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0)
      return "";
    dir.resize(slash);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return "";
      *inside_area = !missing || is_area(dir) || dir.find("/Info/") != std::string::npos ||
                     dir.find("/History/") != std::string::npos || dir.find("/Activity/") != std::string::npos;
      return dir;
    }
    missing = true;
  }
}

// The folders of an item's file that are missing in its area, made as the
// folders of a group are made at load: with the bits of the folder above.
// 0, or -1 with errno set.
int make_item_folders(const std::string &path)
{
  const std::string dir = path.substr(0, path.rfind('/'));
  struct stat st;
  if (stat(dir.c_str(), &st) == 0)
    return 0;
  bool inside = false;
  const std::string holder = existing_holder(path, &inside);
  if (holder.empty() || !inside || stat(holder.c_str(), &st) != 0) {
    errno = ENOENT;
    return -1;
  }
  if (make_dir(dir.c_str(), st.st_mode & 07777) != 0) {
    if (errno == 0)
      errno = ENOTDIR;
    return -1;
  }
  return 0;
}

// Appends the text to the file in the batch, making the folders of an
// item's file that are missing in its area first. Its index, or -1 with
// errno set and nothing left in the batch.
int stage_append(DurableBatch &batch, const std::string &path, const std::string &text)
{
  int i = batch.append(path, text);
  if (i < 0 && errno == ENOENT) {
    if (make_item_folders(path) != 0)
      return -1;
    i = batch.append(path, text);
  }
  return i;
}

// The lines of an Activity entry.
std::string activity_text(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

// Appends the text in one write, flushed to disk; *before, when given,
// receives what the file held. 0, or -1 with errno set and the file as it
// was.
int append_durably(const std::string &path, const std::string &text, append_origin *before = nullptr)
{
  DurableBatch batch;
  std::vector<bool> synced;
  if (stage_append(batch, path, text) < 0)
    return -1;
  if (!batch.sync_all(&synced) || !batch.rename_into_place(0)) {
    const int e = errno != 0 ? errno : EIO;
    batch.drop_from(0);
    errno = e;
    return -1;
  }
  if (before != nullptr)
    *before = batch.origin(0);
  return 0;
}

// Puts a file back as it was before an append.
void restore(const std::string &path, const append_origin &before)
{
  if (take_back_append(path, before) != 0) {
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

std::string history_entry(const change_texts_t &texts)
{
  std::string entry;
  for (const std::string &line : texts.reasons)
    entry += line + "\n";
  for (const std::string &issue : texts.issues)
    entry += "##ISSUE:\t" + issue + "\n";
  return entry + "\n";
}

int write_history(const change_texts_t &texts, const file_summary_t *item, append_origin *before)
{
  std::string path = history_path(item);
  if (append_durably(path, history_entry(texts), before) != 0) {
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
  if (tokens.size() > 1 && is_issues_group(tokens[1].c_str()))
    *group = tokens[1];
  else if (tokens.size() > 2)
    *group = tokens[2];
  else
    *group = Issues_Group_Spec;
}

// The Activity file of the issue a string names: 0, or 2 after a log line
// when it names no issue this server keeps.
int activity_path(const std::string &issue, std::string *path)
{
  std::string name, group;
  parse_issue(issue, &name, &group);
  int gi = group_index(group.c_str());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || gi < 0 ||
      Groups[gi].kind != GROUP_ISSUES) {
    eprintf("qn_write_issue_activity: '%s' names no issue of a loaded issues group; skipped\n", issue.c_str());
    return 2;
  }
  *path = std::string(qn_activity_dir(group.c_str())) + "/" + name;
  return 0;
}

// An issue string names an issue by the name its issues group gives that
// number: anything else would become a ##ISSUE line and an Activity file's
// name. One that does not is left out with a line.
bool names_an_issue(const std::string &issue)
{
  std::string name, group;
  parse_issue(issue, &name, &group);
  const int gi = group_index(group.c_str());
  if (!name.empty() && gi >= 0 && Groups[gi].kind == GROUP_ISSUES) {
    int number = 0;
    extract_issue_number(name.c_str(), &number);
    char made[QN_ISSUENAME_SIZE];
    make_issuename_string(made, number, group.c_str());
    if (number > 0 && name == made)
      return true;
  }
  eprintf("change_texts: '%s' does not name an issue as its issues group names them; left out\n",
          issue.substr(0, 200).c_str());
  return false;
}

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
      line.append(1, '\t').append(std::to_string(item->id));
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

change_texts_t change_texts(char **reasons, char **issues, const qn_time_t &stamp, const char *user)
{
  change_texts_t t;
  // A reason line can never split or add a record: the first line keeps
  // only the tabs between its four fields, the others keep none.
  for (char **p = reasons; p != nullptr && *p != nullptr; p++) {
    t.reasons.emplace_back(*p);
    std::string &line = t.reasons.back();
    blank(line, "\r\n");
    size_t kept = 0;
    for (char &c : line)
      if (c == '\t' && (t.reasons.size() > 1 || ++kept > Reason_field_tabs))
        c = ' ';
  }
  if (t.reasons.empty())
    t.reasons.emplace_back();
  // Who made the change is the connection's user, not what its line says;
  // a line too long loses its end, never the user.
  std::string who = user != nullptr ? user : "";
  blank(who, "\r\n\t");
  if (who.size() > QN_REASON_MAX / 2)
    who.resize(QN_REASON_MAX / 2);
  std::string &first = t.reasons[0];
  const size_t tab = first.find('\t');
  const size_t next = tab == std::string::npos ? std::string::npos : first.find('\t', tab + 1);
  std::string action = first.substr(0, tab);
  const std::string rest = next == std::string::npos ? "" : first.substr(next);
  if (action.size() + 1 + who.size() > QN_REASON_MAX)
    action.resize(QN_REASON_MAX - 1 - who.size());
  first = action + "\t" + who + rest;
  if (first.size() > QN_REASON_MAX)
    first.resize(QN_REASON_MAX);
  t.reasons[0] += std::string("\t") + qn_timestring(stamp.sec);
  for (char **p = issues; p != nullptr && *p != nullptr; p++) {
    std::string issue = *p;
    blank(issue, "\r\n\t");
    if (names_an_issue(issue))
      t.issues.push_back(issue);
  }
  return t;
}

// A file of an item whose folder is missing in its area can be written
// once the folder is made: the folder that would hold it must be writable.
static int record_writeable(const std::string &path)
{
  if (file_writeable(path.c_str()))
    return 1;
  struct stat st;
  if (stat(path.substr(0, path.rfind('/')).c_str(), &st) == 0)
    return 0;
  bool inside = false;
  const std::string holder = existing_holder(path, &inside);
  return !holder.empty() && inside && access(holder.c_str(), W_OK | X_OK) == 0 ? 1 : 0;
}

int info_writeable(const char *item, const char *group)
{
  return record_writeable(std::string(qn_domain_dir()) + "/" + group + "/Info/" + item);
}

int history_writeable(const char *item, const char *group)
{
  return record_writeable(std::string(qn_domain_dir()) + "/" + group + "/History/" + item);
}

int qn_write_file_history(const change_texts_t &texts, const file_summary_t *item)
{
  return write_history(texts, item, nullptr);
}

int append_item_history(const change_texts_t &texts, const file_summary_t *item, const char *group,
                        append_origin *before)
{
  if (write_history(texts, item, before) != 0) {
    report_failure("history", item, group);
    return 1;
  }
  return 0;
}

void take_back_item_history(const file_summary_t *item, const append_origin &before)
{
  restore(history_path(item), before);
}

int qn_write_issue_activity(const std::string &issue, const std::vector<std::string> &lines)
{
  std::string path;
  if (activity_path(issue, &path) != 0)
    return 2;
  if (append_durably(path, activity_text(lines)) != 0) {
    eperror(path.c_str());
    eprintf("qn_write_issue_activity: ERROR unable to open '%s' for (a)\n", path.c_str());
    return 1;
  }
  return 0;
}

namespace {

// The item's History entry appended in the batch: its index, or -1 with
// errno set and nothing left in the batch.
int stage_history(DurableBatch &batch, const change_texts_t &texts, const file_summary_t *item)
{
  return stage_append(batch, history_path(item), history_entry(texts));
}

// The Activity lines appended to the file of every linked issue, in the
// batch; an issue whose file cannot be appended to is logged and left out.
void stage_activity(DurableBatch &batch, const std::vector<std::string> &issues,
                    const std::vector<std::string> &lines)
{
  const std::string text = activity_text(lines);
  for (const std::string &issue : issues) {
    std::string path;
    if (activity_path(issue, &path) != 0)
      continue;
    if (stage_append(batch, path, text) >= 0)
      continue;
    eperror(path.c_str());
    eprintf("qn_write_issue_activity: ERROR unable to open '%s' for (a)\n", path.c_str());
  }
}

// Items whose files are made durable together; a larger change goes in
// several steps, so that the old Histories kept for taking an entry back
// stay few.
const size_t Items_per_batch = 64;

// Where a step of write_item_files stopped: the items before `end` are
// written; when failed, the item at `end` is not, for the reason `what`.
struct step_end {
  size_t end = 0;
  bool failed = false;
  const char *what = nullptr;
};

// Writes the files of items[from, to) together; with activity (the last
// step, or one that stops early) also the Activity lines of all the items
// written by then.
step_end write_items_step(int g, const std::vector<file_summary_t *> &items, size_t from, size_t to,
                          const change_texts_t &texts, bool activity)
{
  group_t &grp = Groups[g];
  DurableBatch batch;
  std::vector<size_t> history(to - from);
  std::vector<int> info(to - from, -1);
  step_end out{to, false, nullptr};
  for (size_t k = from; k < to; k++) {
    file_summary_t *item = items[k];
    if (item->is_dir)
      continue;
    dprintf("flush_info: writing out for '%s'\n", item_name(item));
    const int h = stage_history(batch, texts, item);
    if (h < 0) {
      eperror(history_path(item).c_str());
      eprintf("qn_write_file_history: ERROR unable to open '%s' for (a) (id: %d)\n", history_path(item).c_str(),
              item->id);
      out = {k, true, "history"};
      break;
    }
    history[k - from] = static_cast<size_t>(h);
    info[k - from] = qn_stage_file_info(grp.states, grp.attr, grp.attr_num, item, &batch);
    if (info[k - from] < 0) {
      batch.drop_from(history[k - from]);
      out = {k, true, "info"};
      break;
    }
  }
  const size_t items_files = batch.size();
  if (activity && !texts.issues.empty()) {
    std::vector<std::string> lines =
        activity_lines(g, std::vector<file_summary_t *>(items.begin(), items.begin() + out.end), texts);
    if (!lines.empty())
      stage_activity(batch, texts.issues, lines);
  }

  std::vector<bool> synced;
  batch.sync_all(&synced);
  const size_t staged_end = out.end;
  for (size_t k = from; k < staged_end; k++) {
    file_summary_t *item = items[k];
    if (item->is_dir)
      continue;
    size_t h = history[k - from], in = static_cast<size_t>(info[k - from]);
    if (!synced[h] || !batch.rename_into_place(h)) {
      eperror(history_path(item).c_str());
      out = {k, true, "history"};
      break;
    }
    if (!synced[in] || !batch.rename_into_place(in)) {
      eperror(item_name(item));
      restore(history_path(item), batch.origin(h));
      out = {k, true, "info"};
      break;
    }
  }
  if (!activity)
    return out;
  if (out.end < staged_end) {
    // A file that did not reach the disk stopped the items there, as a
    // failed write does: the Activity lines go out for the items written.
    batch.drop_from(0);
    write_activity(g, std::vector<file_summary_t *>(items.begin(), items.begin() + out.end), texts);
    return out;
  }
  for (size_t i = items_files; i < batch.size(); i++)
    if (!synced[i] || !batch.rename_into_place(i)) {
      eperror(batch.destination(i).c_str());
      eprintf("qn_write_issue_activity: ERROR unable to open '%s' for (a)\n", batch.destination(i).c_str());
    }
  return out;
}

} // namespace

int write_item_files(int g, const std::vector<file_summary_t *> &items, const change_texts_t &texts, int *written,
                     bool with_activity)
{
  qn_set_group(Groups[g].name.c_str());
  step_end at;
  do {
    size_t to = std::min(items.size(), at.end + Items_per_batch);
    at = write_items_step(g, items, at.end, to, texts, with_activity && to == items.size());
    if (at.failed && with_activity && to < items.size())
      write_activity(g, std::vector<file_summary_t *>(items.begin(), items.begin() + at.end), texts);
  } while (!at.failed && at.end < items.size());
  *written = static_cast<int>(at.end);
  if (!at.failed)
    return 0;
  report_failure(at.what, items[at.end], Groups[g].name.c_str());
  return 1;
}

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
  for (int i = 0; i < written; i++)
    items[static_cast<size_t>(i)]->merge_result = ORIGINAL;
  return r;
}
