// The modify command of threads and projects.
#include "thread_modify.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "check_out.h"
#include "command_log.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_version.h"
#include "revision_log.h"
#include "thread_files.h"
#include "vcsd_borrow.h"

namespace {

// Path of the validated change file, shared by the steps of one command: open_pair sets it,
// modify_item merges from it, and remove_validated_copy deletes the file. Being a single variable,
// it allows one modify at a time in a process.
std::string Tmp_file;

void bad_line(const char *what, int line, const char *list_file)
{
  fprintf(stderr, "ERROR!  %s on line %d of %s\n", what, line, list_file);
}

void remove_validated_copy()
{
  // The path is empty when validation stopped before open_pair, and then there is nothing to
  // delete. The path itself is kept, so a second call merely tries to unlink again.
  if (!Tmp_file.empty())
    unlink(Tmp_file.c_str());
}

// Opens the validated copy and the change file: both, or neither after
// the message.
bool open_pair(const char *list_file, FILE **out, FILE **in)
{
  // The path is recorded before the file is opened, so the caller's cleanup knows it whichever
  // step fails. The process id in the name separates simultaneous commands.
  Tmp_file = tmp_dir() + "/QUARN_MOD." + std::to_string(getpid());
  *out = fopen(Tmp_file.c_str(), "w");
  if (*out == nullptr) {
    fprintf(stderr, "Unable to open %s for writing.\n", Tmp_file.c_str());
    return false;
  }
  *in = fopen(list_file, "r");
  if (*in == nullptr) {
    fprintf(stderr, "Unable to open list file - %s \n", list_file);
    // Only the stream is closed here; the empty file stays until the caller runs
    // remove_validated_copy.
    fclose(*out);
    return false;
  }
  return true;
}

int close_pair(FILE *out, FILE *in, int result)
{
  fclose(in);
  // Buffered text may reach the disk only at fclose, so its failure turns a success into -1. An
  // earlier error is returned as it was, without a second message. fclose comes first in the
  // condition so that the stream is closed in either case.
  if (fclose(out) != 0 && result == 0) {
    fprintf(stderr, "Unable to open %s for writing.\n", Tmp_file.c_str());
    return -1;
  }
  return result;
}

// Blank- or tab-separated tokens.
std::vector<std::string> tokens(const std::string &line)
{
  std::vector<std::string> out;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
      p++;
    size_t start = p;
    while (p < line.size() && line[p] != ' ' && line[p] != '\t')
      p++;
    // Trailing blanks leave start at the end of the line, and this test keeps them from adding an
    // empty token. So every token has at least one character.
    if (p > start)
      out.push_back(line.substr(start, p - start));
  }
  return out;
}

bool plus(const std::string &flag)
{
  // Only the first character decides, so a flag with more text after the '+' counts as an
  // inclusion too.
  return !flag.empty() && flag[0] == '+';
}

std::string change_text(const thread_vals_t &c, const std::string &id)
{
  // The id is a parameter because it does not always come from the change line: when the thread
  // already lists the file, the merge passes the thread's id. A '-' line gets the placeholder
  // "--.--" for its version.
  return thread_line(c.flag, c.file, plus(c.flag) ? c.version : "--.--", c.binary, id);
}

std::string exclusion_text(const thread_vals_t &t)
{
  return thread_line("-", t.file, "--.--", t.binary, t.id);
}

bool in_file_group(const char *file_group, const std::string &file)
{
  // merge_thread_lines takes its existence test as a function; this is the one merge_thread_files
  // hands it, looking at the group's Info directory.
  return item_in_group(file_group, file);
}

// Lines of a file sorted by the sort key of their file field: 0, or -1
// after "Unable to read".
int load_buf(const char *path, std::vector<std::string> *lines)
{
  if (read_lines(path, lines) != 0) {
    fprintf(stderr, "Unable to read %s\n", path);
    return -1;
  }
  return 0;
}

// A project line: thread, group, version; a change line has its flag first.
struct project_vals_t {
  std::string flag, thread, group, version;
  // Tokens contain no blanks, so the blank between the parts keeps different thread and group
  // pairs from giving the same key.
  std::string key() const { return thread + " " + group; }
};

project_vals_t project_vals(const std::string &line, bool flagged)
{
  std::vector<std::string> t = tokens(line);
  // An empty flag is put in front of a project line so that both kinds share the same positions:
  // "a libs 1.2" becomes "", "a", "libs", "1.2". The resize then pads short lines with empty
  // strings and drops extra tokens.
  if (!flagged)
    t.insert(t.begin(), "");
  t.resize(4);
  return project_vals_t{t[0], t[1], t[2], t[3]};
}

// The reservation of a thread or project: 0, or -1 after the reason.
int reserve(int index, const char *kind)
{
  file_summary_t *one[2] = {Summary[index], nullptr};
  int result = 0;
  // As in dup_it, the return value covers the exchange and result the server's decision. Both
  // kinds of failure come out as -1, so the caller has no reservation to give up.
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_mod_request().\n");
    return -1;
  }
  switch (result) {
  case 0:
    return 0;
  case -1:
    fprintf(stderr, "The %s is locked by the server.\n", kind);
    break;
  case -2:
    fprintf(stderr, "The %s doesn't exist in the database.\n", kind);
    break;
  case -3: {
    char *text = nullptr;
    qn_get_error_strings("Database write error", &text);
    fprintf(stderr, "%s\n", text != nullptr ? text : "Database write error");
    free(text);
    break;
  }
  default:
    fprintf(stderr, "Unknown error: %d.\n", result);
    break;
  }
  return -1;
}

// Whether the merged text may be written at QUARN_TMP/<name>: an old file
// of that name is removed first.
bool merged_place_writable(const std::string &merged)
{
  // The unlink result is not tested; the checks below judge what is left. The directory must be
  // writable to create the file, and a file that could not be removed must itself be writable.
  unlink(merged.c_str());
  if (access(tmp_dir().c_str(), W_OK) != 0)
    return false;
  return access(merged.c_str(), F_OK) != 0 || access(merged.c_str(), W_OK) == 0;
}

// The shared frame of both commands.
int modify_item(int index, const char *revert_ver, const char *title, bool project, const char *group, int multiples)
{
  // The order is reserve, fetch the base text, merge the changes, store the new version, then tell
  // the server. The validated copy must already exist, which is why mod_thread and mod_project
  // validate first.
  file_summary_t *item = Summary[index];
  const char *kind = project ? "project" : "thread";
  const std::string name = item->filename;
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
  // Nothing is reserved yet if this fails, so only the validated copy is cleaned up. Later
  // failures before the new version is stored also call done().
  if (reserve(index, kind) != 0) {
    remove_validated_copy();
    return -1;
  }
  const std::string merged = tmp_dir() + "/" + name;
  if (!merged_place_writable(merged)) {
    fprintf(stderr, "Unable to write to %s/%s\n", tmp_dir().c_str(), name.c_str());
    remove_validated_copy();
    done();
    return -1;
  }

  const char *latest = item->latest_version != nullptr ? item->latest_version : "";
  // The revert version chooses only the text the changes are merged into; the delta below is still
  // made against latest. With latest 1.5 and revert 1.3, the changes are applied to the text of
  // 1.3 and the result is stored on top of 1.5.
  const char *start = revert_ver != nullptr && *revert_ver != '\0' ? revert_ver : latest;
  // The process id suffix keeps the fetched base apart from the merged file, which must have the
  // plain item name in the same directory.
  const std::string fetched = tmp_dir() + "/" + name + "." + std::to_string(getpid());
  int sock = vcs_daemon_connect();
  int r = perform_get(sock, 0, name.c_str(), fetched.c_str(), start, 0, 0, 0, 1, "");
  if (r != 0) {
    if (sock != 0)
      vcs_daemon_disconnect(sock);
    unlink(merged.c_str());
    unlink(fetched.c_str());
    remove_validated_copy();
    done();
    return r;
  }

  r = project ? merge_project_files(fetched.c_str(), Tmp_file.c_str(), merged.c_str())
              : merge_thread_files(group, fetched.c_str(), Tmp_file.c_str(), merged.c_str(), multiples);
  // The merge has read both inputs completely, so they are removed before its result is tested,
  // and the failure paths from here on have only the merged file left to delete.
  unlink(fetched.c_str());
  remove_validated_copy();
  if (r != 0) {
    if (sock != 0)
      vcs_daemon_disconnect(sock);
    unlink(merged.c_str());
    done();
    return r;
  }

  r = perform_thread_delta(sock, 0, name.c_str(), latest, title, Scripts.save_thread.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0) {
    fputs(project ? "Error editing project.\n" : "Error editing thread.\n", stderr);
    unlink(merged.c_str());
    done();
    return r;
  }

  // The new version number is read from the log, so the log may be deleted only after get_rid.
  // Both buffers start empty: if no number is found, rid stays empty and the recorded versions are
  // left alone.
  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  unlink(log_filename());
  if (rid[0] != '\0')
    set_text(&item->latest_version, rid);
  item->checked_out = 0;
  set_text(&item->owner, nullptr);
  std::string state = "Active";
  // The first state follows the newest version, so its entry moves to rid along with
  // latest_version. An item without states is recorded as "Active".
  if (item->num_states > 0 && item->blessed_version != nullptr) {
    if (item->blessed_version[0] != nullptr && rid[0] != '\0')
      set_text(&item->blessed_version[0], rid);
    state = get_state(1, Attr, Attr_num);
  }

  char **record = nullptr;
  update_history(QN_HIST_CHECK_IN, title, state.c_str(), item->latest_version, Desc,
                 project ? "Updated Project via command line" : "Updated Thread via command line", &record);
  item->time_checked_in = -1;
  char **lines = record_lines(record);
  qn_free_string_array(record);
  // The new version is already in the store at this point, so a failure cannot simply be undone
  // here and asks for the administrator instead.
  if (qn_mod_update(item, Attr, Attr_num, lines, Issues) != 0) {
    qn_free_string_array(lines);
    fprintf(stderr, "Error in qn_mod_update()\n");
    fprintf(stderr, "Please notify your Quarn Admin ASAP!\n");
    return -1;
  }
  qn_free_string_array(lines);

  if (Scripts.save_thread.after[0] != '\0') {
    set_quarn_action("SAVE_AFTER");
    // Name and version are quoted separately, so each reaches the script as one argument whatever
    // characters it holds.
    std::string line =
        std::string(Scripts.save_thread.after) + " " + shell_quote(name.c_str()) + " " + shell_quote(item->latest_version);
    do_cmd(line.c_str());
  }
  done();
  return 0;
}

} // namespace

const char *validated_copy()
{
  // The pointer belongs to Tmp_file and is good only until the next validation changes that
  // string; callers that need it longer must copy it.
  return Tmp_file.c_str();
}

int validate_thread_file(const char *list_file, const char *thread_group)
{
  const char *parent = parent_group(thread_group);
  if (parent == nullptr) {
    fprintf(stderr, "validate_thread_file() - Invalid group name - %s\n", thread_group);
    return -1;
  }
  // parent_group returns its static buffer, so the name is copied before another call can
  // overwrite it during the loop.
  const std::string group = parent;
  FILE *out = nullptr, *in = nullptr;
  if (!open_pair(list_file, &out, &in))
    return -1;
  int number = 0;
  std::string line;
  while (read_text_line(in, &line)) {
    // Skipped lines are counted too, so the number in a message matches the line the user sees in
    // the list file.
    number++;
    if (skipped_line(line))
      continue;
    list_line_t entry;
    switch (split_list_line(line, &entry)) {
    case LIST_LINE_BAD_FLAG:
      bad_line("Invalid flag", number, list_file);
      fprintf(stderr, "Column 1 must be either '+' or '-'\n");
      return close_pair(out, in, -1);
    case LIST_LINE_NO_FILE:
      bad_line("No file specified", number, list_file);
      return close_pair(out, in, -1);
    case LIST_LINE_NO_VERSION:
      bad_line("No version specified", number, list_file);
      return close_pair(out, in, -1);
    default:
      break;
    }
    if (!item_in_group(group.c_str(), entry.file)) {
      bad_line("Invalid file specified", number, list_file);
      fprintf(stderr, "File %s does not exist in group %s\n", entry.file.c_str(), group.c_str());
      return close_pair(out, in, -1);
    }
    // The version test applies to '+' lines only. A '-' line must still have a version token to
    // pass the split, but its value is not looked at and is written as "--.--" below.
    if (plus(entry.flag) && !ver_is_valid(entry.file.c_str(), entry.version.c_str(), group.c_str())) {
      bad_line("Invalid version specified", number, list_file);
      fprintf(stderr, "Version %s is invalid for file %s\n", entry.version.c_str(), entry.file.c_str());
      return close_pair(out, in, -1);
    }
    // The copy has four fields: flag, file, version and the binary value found here. The id is
    // left out, and line_to_vals looks it up when the merge reads the line.
    const int binary = is_binary(entry.file.c_str(), group.c_str());
    if (plus(entry.flag))
      fprintf(out, "%s\t%s\t%s\t%d\n", entry.flag.c_str(), entry.file.c_str(), entry.version.c_str(), binary);
    else
      fprintf(out, "%s\t%s\t--.--\t%d\n", entry.flag.c_str(), entry.file.c_str(), binary);
  }
  return close_pair(out, in, 0);
}

int validate_project_file(const char *list_file)
{
  FILE *out = nullptr, *in = nullptr;
  if (!open_pair(list_file, &out, &in))
    return -1;
  int number = 0;
  std::string line;
  while (read_text_line(in, &line)) {
    number++;
    if (skipped_line(line))
      continue;
    std::vector<std::string> t = tokens(line);
    // Tokens are never empty, so the first character may be read once the list is known to have
    // one. A line of blanks only has no token and is reported as a bad flag.
    if (t.empty() || (t[0][0] != '+' && t[0][0] != '-')) {
      bad_line("Invalid flag", number, list_file);
      fprintf(stderr, "Column 1 must be either '+' or '-'\n");
      return close_pair(out, in, -1);
    }
    if (t.size() < 2) {
      bad_line("Invalid entry", number, list_file);
      return close_pair(out, in, -1);
    }
    if (t.size() < 3) {
      bad_line("No group specified", number, list_file);
      return close_pair(out, in, -1);
    }
    if (t.size() < 4) {
      bad_line("No version specified", number, list_file);
      return close_pair(out, in, -1);
    }
    const std::string &thread = t[1], &version = t[3];
    // The user may give either form of the group: "libs" and "libs##Threads" both lead to the
    // threads group "libs##Threads" and the file group "libs".
    const std::string threads_group = is_threads_group(t[2].c_str()) ? t[2] : t[2] + threads_group_id();
    // This points into parent_group's static buffer and is used as late as the fprintf that ends
    // the loop body, so no other call of parent_group may be placed between the two.
    const char *file_group = parent_group(threads_group.c_str());
    if (file_group == nullptr) {
      bad_line("Invalid group specified", number, list_file);
      fprintf(stderr, "Group name %s is longer than %d characters.\n", t[2].c_str(), QN_PARENT_GROUP_SIZE - 1);
      return close_pair(out, in, -1);
    }
    if (!item_in_group(threads_group.c_str(), thread)) {
      bad_line("Invalid thread specified", number, list_file);
      fprintf(stderr, "Thread %s does not exist in group %s\n", thread.c_str(), threads_group.c_str());
      return close_pair(out, in, -1);
    }
    if (!ver_is_valid(thread.c_str(), version.c_str(), threads_group.c_str())) {
      bad_line("Invalid version specified", number, list_file);
      fprintf(stderr, "Version %s is invalid for thread %s\n", version.c_str(), thread.c_str());
      return close_pair(out, in, -1);
    }
    // The file group is written without its marker and the fields are joined by blanks.
    // merge_project_lines compares this group text with that of the stored lines, so the form
    // matters.
    fprintf(out, "%s %s %s %s\n", t[0].c_str(), thread.c_str(), file_group, version.c_str());
  }
  return close_pair(out, in, 0);
}

void line_to_vals(qn_id_list_t *table, const char *file_group, const std::string &line, thread_vals_t *vals)
{
  std::vector<std::string> f = tab_fields(line);
  // Padding to four fields makes the reads below valid for a short line, which then has empty
  // values. A longer line keeps its length, because the fifth field decides about the id.
  f.resize(std::max<size_t>(f.size(), 4));
  vals->flag = f[0];
  vals->file = f[1];
  vals->version = f[2];
  vals->binary = f[3];
  if (f.size() >= 5 && !f[4].empty()) {
    vals->id = f[4];
    return;
  }
  // Reached only when the line brings no id of its own. A missing table and an unknown name both
  // give -1, and the line goes on with an empty id after the warning.
  int id = table != nullptr ? qn_name_to_id(table, file_group, vals->file.c_str()) : -1;
  if (id < 0) {
    vals->id.clear();
    fprintf(stderr, "Warning: No id found for file %s in group %s\n", vals->file.c_str(), file_group);
    return;
  }
  vals->id = std::to_string(id);
}

int merge_thread_lines(const char *file_group, std::vector<std::string> thread_lines,
                       std::vector<std::string> change_lines, qn_id_list_t *table, file_exists_fn exists,
                       int multiples, std::string *out)
{
  out->clear();
  // Both lists must be in the same order for the single pass below and for the neighbour test on
  // duplicates. They are passed by value, so the caller's lists keep their order.
  std::stable_sort(thread_lines.begin(), thread_lines.end(), sortname_less);
  std::stable_sort(change_lines.begin(), change_lines.end(), sortname_less);
  std::vector<thread_vals_t> T(thread_lines.size()), C(change_lines.size());
  for (size_t i = 1; i < change_lines.size(); i++) {
    std::vector<std::string> a = tab_fields(change_lines[i - 1]), b = tab_fields(change_lines[i]);
    a.resize(std::max<size_t>(a.size(), 2));
    b.resize(std::max<size_t>(b.size(), 2));
    std::string na = a[1], nb = b[1];
    // With multiples only the same full name counts as a repeat. Without it two '+' lines clash as
    // soon as their names agree apart from the suffix, as "a.c" and "a.c@2" do, while a pair with
    // a '-' line is let through.
    if (!multiples) {
      if (!plus(a[0]) || !plus(b[0]))
        continue;
      na = base_name(na);
      nb = base_name(nb);
    }
    if (na == nb) {
      fprintf(stderr, "ERROR - The file, %s, is included more than once in the list file.\n", na.c_str());
      return -1;
    }
  }
  for (size_t i = 0; i < thread_lines.size(); i++)
    line_to_vals(table, file_group, thread_lines[i], &T[i]);
  for (size_t i = 0; i < change_lines.size(); i++)
    line_to_vals(table, file_group, change_lines[i], &C[i]);

  size_t t = 0, c = 0;
  while (t < T.size() && c < C.size()) {
    const thread_vals_t &th = T[t], &ch = C[c];
    // A thread line whose file has left the group is dropped without a message; the change line
    // stays current and is compared with the next thread line.
    if (!exists(file_group, th.file)) {
      t++;
      continue;
    }
    const std::string kt = sort_key(th.file), kc = sort_key(ch.file);
    // The change replaces the thread line but takes over its id. A '-' change does not delete the
    // line: it stays in the thread with flag "-" and version "--.--".
    if (kt == kc) {
      *out += change_text(ch, th.id);
      t++;
      c++;
    } else if (kc < kt) {
      *out += change_text(ch, ch.id);
      c++;
    } else {
      // Without multiples one '+' line per base name should remain. A thread line is turned into
      // an exclusion if the next thread line, the change just passed or a coming '+' change has
      // the same base. With "+ a.c" in the thread and "+ a.c@2" as the change, a.c is written as
      // "-" and the change follows it.
      bool exclude = false;
      if (!multiples && plus(th.flag)) {
        const std::string base = base_name(th.file);
        exclude = (t + 1 < T.size() && plus(T[t + 1].flag) && base_name(T[t + 1].file) == base) ||
                  (c > 0 && base_name(C[c - 1].file) == base) || (plus(ch.flag) && base_name(ch.file) == base);
      }
      *out += exclude ? exclusion_text(th) : thread_line(th.flag, th.file, th.version, th.binary, th.id);
      t++;
    }
  }
  // The change list ran out first: without multiples the branch items of its
  // last file follow that file's fate. An empty change list has no last file
  // and leaves the thread as it was.
  if (t < T.size() && !multiples && !C.empty()) {
    const std::string last = base_name(C.back().file);
    for (; t < T.size(); t++) {
      if (!exists(file_group, T[t].file))
        continue;
      // Lines of one base name stand together after the sort, so the first different one ends the
      // run. t is left on it, and the next loop copies it and the rest unchanged.
      if (base_name(T[t].file) != last)
        break;
      *out += exclusion_text(T[t]);
    }
  }
  for (; t < T.size(); t++)
    if (exists(file_group, T[t].file))
      *out += thread_line(T[t].flag, T[t].file, T[t].version, T[t].binary, T[t].id);
  // These changes sort after the last thread line, so appending them keeps the output in key
  // order.
  for (; c < C.size(); c++)
    *out += change_text(C[c], C[c].id);
  return 0;
}

int merge_project_lines(std::vector<std::string> project_lines, std::vector<std::string> change_lines,
                        std::string *out)
{
  out->clear();
  std::vector<project_vals_t> P, C;
  for (const std::string &l : project_lines)
    P.push_back(project_vals(l, false));
  for (const std::string &l : change_lines)
    C.push_back(project_vals(l, true));
  // The key comes first because the pass below compares keys alone; the version, compared as text,
  // only orders lines of the same thread and group.
  auto less = [](const project_vals_t &a, const project_vals_t &b) {
    return a.key() != b.key() ? a.key() < b.key() : a.version < b.version;
  };
  std::stable_sort(P.begin(), P.end(), less);
  std::stable_sort(C.begin(), C.end(), less);
  // The version is not part of the key, so a '-' line for 1.1 and a '+' line for 1.2 of the same
  // thread are refused as well. Replacing a version takes just the '+' line.
  for (size_t i = 1; i < C.size(); i++)
    if (C[i - 1].key() == C[i].key()) {
      fprintf(stderr, "ERROR - merge_project_files(): Thread %s appears more than once in the list file.\n",
              C[i].thread.c_str());
      return -1;
    }
  auto line = [](const project_vals_t &v, const std::string &version) {
    return v.thread + " " + v.group + " " + version + "\n";
  };
  size_t p = 0, c = 0;
  while (p < P.size() && c < C.size()) {
    const project_vals_t &pr = P[p], &ch = C[c];
    const std::string kp = pr.key(), kc = ch.key();
    // For a project line at 1.2, "+ 1.3" writes 1.3, "- 1.2" writes nothing and so removes the
    // thread, and "- 1.1" warns and keeps 1.2. Unlike in a thread file, a removed entry leaves no
    // line behind.
    if (kp == kc) {
      if (plus(ch.flag)) {
        *out += line(ch, ch.version);
      } else if (ch.version != pr.version) {
        fprintf(stderr, "WARNING:  Version mismatch.\n");
        fprintf(stderr, "Version %s of thread %s", ch.version.c_str(), ch.thread.c_str());
        fprintf(stderr, " in group %s is not in project.\n", ch.group.c_str());
        fprintf(stderr, "Leaving thread %s, version %s,", pr.thread.c_str(), pr.version.c_str());
        fprintf(stderr, " group %s in this project.\n", pr.group.c_str());
        *out += line(pr, pr.version);
      }
      p++;
      c++;
    } else if (kp < kc) {
      *out += line(pr, pr.version);
      p++;
    } else {
      // A '-' line for a thread the project does not have changes nothing and is passed over
      // without a message.
      if (plus(ch.flag))
        *out += line(ch, ch.version);
      c++;
    }
  }
  for (; p < P.size(); p++)
    *out += line(P[p], P[p].version);
  for (; c < C.size(); c++)
    if (C[c].flag == "+")
      *out += line(C[c], C[c].version);
  return 0;
}

int merge_thread_files(const char *thread_group, const char *thread_file, const char *list_file,
                       const char *out_file, int multiples)
{
  const char *parent = parent_group(thread_group);
  if (parent == nullptr) {
    fprintf(stderr, "merge_thread_files() - Invalid group name - %s\n", thread_group);
    unlink(log_filename());
    return -1;
  }
  const std::string file_group = parent;
  std::vector<std::string> thread_lines, change_lines;
  if (load_buf(thread_file, &thread_lines) != 0 || load_buf(list_file, &change_lines) != 0) {
    unlink(log_filename());
    return -1;
  }
  qn_id_list_t *table = nullptr;
  // The table is only needed for lines without an id, so its failure does not stop the merge;
  // those lines get the warning and an empty id.
  if (qn_get_id_table(&table) != 0)
    table = nullptr;
  std::string text;
  int r = merge_thread_lines(file_group.c_str(), thread_lines, change_lines, table, in_file_group, multiples, &text);
  // The table is freed before r is tested, so the failing path releases it too.
  if (table != nullptr)
    qn_free_id_table(table);
  if (r != 0) {
    unlink(log_filename());
    return -1;
  }
  // The result is built in memory and written only after the whole merge succeeded, so a refused
  // change list leaves no partial output file.
  if (write_whole_file(out_file, text) != 0) {
    fprintf(stderr, "merge_thread_files() - Unable to write %s\n", out_file);
    unlink(log_filename());
    return -1;
  }
  return 0;
}

int merge_project_files(const char *project_file, const char *list_file, const char *out_file)
{
  std::vector<std::string> project_lines, change_lines;
  if (load_buf(project_file, &project_lines) != 0 || load_buf(list_file, &change_lines) != 0) {
    unlink(log_filename());
    return -1;
  }
  std::string text;
  if (merge_project_lines(project_lines, change_lines, &text) != 0) {
    unlink(log_filename());
    return -1;
  }
  // The merged lines are written without ids or binary values, so no id table is needed on the
  // project side.
  if (write_whole_file(out_file, text) != 0) {
    fprintf(stderr, "merge_project_files() - Unable to write %s\n", out_file);
    unlink(log_filename());
    return -1;
  }
  return 0;
}

int mod_thread(int index, const char *revert_ver, const char *group, const char *list_file, const char *title,
               int multiples)
{
  // Without a list file, a file with the item's own name is read. Validation opens it before
  // modify_item changes directory, so a relative path is taken from where the command was started.
  const char *change = list_file != nullptr && *list_file != '\0' ? list_file : Summary[index]->filename;
  // The group check can fail before open_pair sets the path. Clearing it first keeps the cleanup
  // from deleting a file named by an earlier call.
  Tmp_file.clear();
  if (validate_thread_file(change, group) != 0) {
    remove_validated_copy();
    return -1;
  }
  return modify_item(index, revert_ver, title, false, group, multiples);
}

int mod_project(int index, const char *revert_ver, const char *list_file, const char *title)
{
  const char *change = list_file != nullptr && *list_file != '\0' ? list_file : Summary[index]->filename;
  Tmp_file.clear();
  if (validate_project_file(change) != 0) {
    remove_validated_copy();
    return -1;
  }
  // The group and multiples are used by the thread merge alone, so a project passes null and 0.
  return modify_item(index, revert_ver, title, true, nullptr, 0);
}

int cmd_modify(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  // An empty title is refused like a missing one, before anything is validated or reserved.
  if (run.title == nullptr || *run.title == '\0') {
    fprintf(stderr, "%s", Title_notice);
    return -1;
  }
  // For this command new_name carries the path of the list file, and version the version to revert
  // to. Index 0 means the command works on the first Summary entry.
  if (is_projects_group(run.group.c_str()))
    return mod_project(0, run.version, run.new_name, run.title);
  return mod_thread(0, run.version, run.group.c_str(), run.new_name, run.title, run.multiples);
}
