// The new-thread command.
#include "new_thread.h"

#include <sys/stat.h>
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
#include "client_server.h"
#include "command_log.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "thread_files.h"
#include "vcsd_borrow.h"

namespace {

const char Create_title[] = "Created thread via command line.";

// The one creation of this process.
struct creation_t {
  // Empty until validate_list_file names it, and again after new_thread_done has removed the file.
  std::string list_file;       // the working copy
  std::string temp_info_file;  // "" when none was made
  // A list ended by a null pointer, the form the server requests take. Its first entry owns the
  // item, which new_thread_done frees.
  file_summary_t *array[2] = {nullptr, nullptr};
  // Filled only when the thread has really been made, and then with the same item as array. It is
  // a second reference and must not be freed on its own.
  file_summary_t *good_stuff[2] = {nullptr, nullptr};
  // Its choice_string points at state_name below, so the two have to be reset together.
  list_attr_desc_t states{};   // the group's first state, alone
  char *state_name = nullptr;
  // True from the server's acceptance until new_thread_done reports the outcome; while it is set,
  // the server is owed a qn_intro_complete.
  bool create_requested = false;
};

// Shared by all the functions below, so one creation has to be finished by new_thread_done before
// another begins.
creation_t Create;

// Looks at the first STATE attribute and then stops, even if that one has no choices. In that case
// state_name stays null and new_thread_done uses "Active" instead. Otherwise the item is put into
// the first state with version 1.1.
void get_state_attr(file_summary_t *item)
{
  free(Create.state_name);
  Create.state_name = nullptr;
  Create.states = list_attr_desc_t{};
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++) {
    if (Attr[i]->type != STATE)
      continue;
    if (Attr[i]->l_info != nullptr && Attr[i]->l_info->num_choices > 0 && Attr[i]->l_info->choice_string != nullptr) {
      Create.state_name = qn_strdup(Attr[i]->l_info->choice_string[0]);
      Create.states.num_choices = 1;
      Create.states.choice_string = &Create.state_name;
      item->attr_val[i].oom_index = 0;
      // Two entries, the second left null by the zeroed allocation.
      if (item->blessed_version == nullptr)
        item->blessed_version = static_cast<char **>(qn_calloc(2, sizeof(char *)));
      free(item->blessed_version[0]);
      item->blessed_version[0] = qn_strdup("1.1");
      item->num_states = 1;
    }
    return;
  }
}

void bad_line(const char *what, int line, const char *list_file)
{
  fprintf(stderr, "ERROR!  %s on line %d of %s\n", what, line, list_file);
}

// The Info text of the proposed thread, for the scripts to read.
void write_temp_info()
{
  // mkstemp writes the real name over the six X characters, so it needs a writable buffer with its
  // own terminating null.
  std::string path = tmp_dir() + "/QUARNXXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (fp == nullptr) {
    if (fd >= 0) {
      close(fd);
      unlink(name.data());
    }
    fprintf(stderr, "intro(): unable to open '%s'\n", path.c_str());
    // The variable is set even without a file, and the creation goes on; the scripts then find a
    // path that does not lead to an Info text.
    setenv("QUARN_INFO_FILE", path.c_str(), 1);
    return;
  }
  // mkstemp makes the file readable by its owner alone. The wider mode lets a script running under
  // another account read it too.
  fchmod(fd, 0644);
  Create.temp_info_file = name.data();
  setenv("QUARN_INFO_FILE", Create.temp_info_file.c_str(), 1);
  qn_write_file_info(Create.state_name != nullptr ? &Create.states : nullptr, Attr, Attr_num, Create.array[0], fp);
  fclose(fp);
}

// The common end of a creation, successful or not. It may be called at any stage after the list
// file was begun, so each part first tests whether there is something to finish or remove. rm_log
// is false only when perform_new_thread failed, which leaves the log for inspection.
void new_thread_done(bool rm_log)
{
  if (rm_log)
    unlink(log_filename());
  file_summary_t *item = Create.array[0];
  if (item != nullptr && item->num_states > 0 && item->blessed_version != nullptr) {
    free(item->blessed_version[0]);
    item->blessed_version[0] = qn_strdup("1.1");
  }
  const char *state = Create.state_name != nullptr ? Create.state_name : "Active";
  char **reasons = nullptr;
  update_history(QN_HIST_INTRODUCE, Create_title, state, "1.1", nullptr, nullptr, &reasons);
  // Also done for a creation that failed after acceptance. good_stuff is then empty, which tells
  // the server that no thread came of it. An error at this step is printed but does not change the
  // status of do_new_thread.
  if (Create.create_requested) {
    Create.create_requested = false;
    char **lines = record_lines(reasons);
    int r = qn_intro_complete(Create.good_stuff, Attr, Attr_num, lines, Issues);
    qn_free_string_array(lines);
    if (r != 0) {
      fprintf(stderr, "ERROR DURING THIS FOLDER CREATE!\n");
      fprintf(stderr, "Error in ret from: qn_intro_complete()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    }
  }
  // A filled good_stuff stands for success, so the after-script does not run for a failed
  // creation. It has to come before the item is freed, as the command line uses the item's
  // filename.
  if (Create.good_stuff[0] != nullptr && Scripts.create.after[0] != '\0') {
    set_quarn_action("THREAD_CREATE_AFTER");
    std::string line = std::string(Scripts.create.after) + " " + shell_quote(Create.good_stuff[0]->filename) + " 1.1";
    do_cmd(line.c_str());
  }
  qn_free_string_array(reasons);
  free(Create.state_name);
  Create.state_name = nullptr;
  Create.states = list_attr_desc_t{};
  if (item != nullptr)
    qn_free_summary_item(Attr, item);
  Create.array[0] = nullptr;
  Create.good_stuff[0] = nullptr;
  if (!Create.list_file.empty())
    unlink(Create.list_file.c_str());
  Create.list_file.clear();
  if (!Create.temp_info_file.empty())
    unlink(Create.temp_info_file.c_str());
  Create.temp_info_file.clear();
}

} // namespace

// The pointer belongs to Create and is good until the path is changed or cleared. The text is
// empty when there is no working copy.
const char *new_thread_list_file()
{
  return Create.list_file.c_str();
}

// Copies the accepted lines of the user's list into the working copy, each with its binary flag
// and id added. Files are looked up in the parent of the given group. The first bad line ends the
// copying with -1; the partial copy is left for new_thread_done to remove.
int validate_list_file(const char *list_file, const char *input_group)
{
  const char *parent = parent_group(input_group);
  if (parent == nullptr) {
    fprintf(stderr, "validate_list_file() - Invalid group name - %s\n", input_group);
    return -1;
  }
  const std::string group = parent;
  // The process id keeps simultaneous runs apart. The path is stored before the file is opened, so
  // the cleanup knows it even if a later step fails.
  Create.list_file = tmp_dir() + "/QUARN_THREAD_CREATE." + std::to_string(getpid());
  FILE *out = fopen(Create.list_file.c_str(), "w");
  if (out == nullptr) {
    fprintf(stderr, "Unable to open %s for writing.\n", Create.list_file.c_str());
    return -1;
  }
  FILE *in = fopen(list_file, "r");
  if (in == nullptr) {
    fprintf(stderr, "Unable to open list file - %s \n", list_file);
    fclose(out);
    return -1;
  }
  int result = 0;
  int number = 0;
  std::string line;
  while (read_text_line(in, &line)) {
    // Skipped lines are counted too, so the number in a message matches the line in the user's
    // file.
    number++;
    if (skipped_line(line))
      continue;
    list_line_t entry;
    int split = split_list_line(line, &entry);
    if (split == LIST_LINE_BAD_FLAG) {
      bad_line("Invalid flag", number, list_file);
      fprintf(stderr, "Column 1 must be either '+' or '-'\n");
      result = -1;
      break;
    }
    if (split == LIST_LINE_NO_FILE) {
      bad_line("Invalid entry", number, list_file);
      result = -1;
      break;
    }
    if (split == LIST_LINE_NO_VERSION) {
      bad_line("No version specified", number, list_file);
      result = -1;
      break;
    }
    // Applies to '-' lines as well, although they are dropped just below: an exclusion naming an
    // unknown file is still an error. The version is checked for '+' lines only.
    if (!item_in_group(group.c_str(), entry.file)) {
      bad_line("Invalid file specified", number, list_file);
      fprintf(stderr, "File %s does not exist in group %s\n", entry.file.c_str(), group.c_str());
      result = -1;
      break;
    }
    if (entry.flag[0] != '+')
      continue; // an exclusion has nothing to exclude in a new thread
    if (!is_ver_valid(entry.file.c_str(), entry.version.c_str(), group.c_str())) {
      bad_line("Invalid version specified", number, list_file);
      fprintf(stderr, "Version %s is invalid for file %s\n", entry.version.c_str(), entry.file.c_str());
      result = -1;
      break;
    }
    int binary = 0, id = 0;
    get_file_info(group.c_str(), entry.file.c_str(), &binary, &id);
    // Five fields parted by tabs, for instance "+", "src/a.c", "1.3", "0" and "42". sort_list_file
    // relies on this order when it splits the line again.
    fprintf(out, "%s\t%s\t%s\t%d\t%d\n", entry.flag.c_str(), entry.file.c_str(), entry.version.c_str(), binary, id);
  }
  fclose(in);
  // Buffered output may reach the disk only at the close, so a full disk can show up here. It is
  // reported only if no earlier error was.
  if (fclose(out) != 0 && result == 0) {
    fprintf(stderr, "Unable to open %s for writing.\n", Create.list_file.c_str());
    result = -1;
  }
  return result;
}

// Sorts the working copy in place and, unless multiples is set, refuses a file that occurs twice.
// Base names are compared, so "src/a.c" and "lib/a.c" clash. Only neighbours are looked at, which
// depends on the sort placing equal base names next to each other.
int sort_list_file(int multiples)
{
  std::vector<std::string> lines;
  if (read_lines(Create.list_file.c_str(), &lines) != 0) {
    fprintf(stderr, "sort_list_file() - Unable to open the list-file.\n");
    return -1;
  }
  std::stable_sort(lines.begin(), lines.end(), sortname_less);
  std::string text;
  for (size_t i = 0; i < lines.size(); i++) {
    std::vector<std::string> f = tab_fields(lines[i]);
    // Pads a short line with empty fields, so that the five accesses below stay within the vector.
    f.resize(5);
    if (!multiples && i + 1 < lines.size()) {
      std::vector<std::string> next = tab_fields(lines[i + 1]);
      if (next.size() > 1 && base_name(f[1]) == base_name(next[1])) {
        fprintf(stderr, "ERROR - The filename, %s, appears more than once in the list file.\n", f[1].c_str());
        return -1;
      }
    }
    text += thread_line(f[0], f[1], f[2], f[3], f[4]);
  }
  if (write_whole_file(Create.list_file, text) != 0) {
    fprintf(stderr, "sort_list_file() - Unable to write the list-file.\n");
    return -1;
  }
  return 0;
}

// Returns 0 for a created thread, -1 for bad input, 1 for an existing name or a list that cannot
// be sorted, and otherwise the code of the failed request or of perform_new_thread. The name and
// the list are checked before the server is asked, and every exit after the list check goes
// through new_thread_done.
int do_new_thread(const char *group, const char *filename, const char *list_file, int multiples)
{
  const std::string name = filename != nullptr ? filename : "";
  if (name.empty() || check_filename(name.c_str()) != 0) {
    fprintf(stderr, "Bad thread name specified, %s.  Only alphanumeric\nchars and '.', '_', '-' are allowed.\n",
            name.c_str());
    return -1;
  }
  if (is_projects_group(group)) {
    fprintf(stderr, "Invalid group for operation.\n");
    return -1;
  }
  // An early answer from the Info file. The server decides again in its reply, since another user
  // may create the same name in between.
  if (access(group_item_path(group, "Info", name).c_str(), F_OK) == 0) {
    fprintf(stderr, "Thread name already exists.\nTry again.\n");
    return 1;
  }
  // The request holds the name in a fixed array, and the terminating null needs one place in it.
  if (name.size() >= sizeof(vcs_request_t{}.filename)) {
    fprintf(stderr, "Bad thread name specified, %s.  The name is too long.\n", name.c_str());
    return -1;
  }

  Create.list_file.clear();
  // Without a list file the thread's own name is taken as the path of the list.
  const std::string list = list_file != nullptr && *list_file != '\0' ? list_file : name;
  if (validate_list_file(list.c_str(), group) != 0) {
    new_thread_done(true);
    return -1;
  }

  file_summary_t *item = nullptr;
  make_new_item(&item, Attr, Attr_num);
  free(item->filename);
  item->filename = qn_strdup(name.c_str());
  free(item->sortname);
  item->sortname = sortname(name.c_str());
  free(item->latest_version);
  item->latest_version = qn_strdup("1.1");
  item->merge_result = NEW_GUY;
  item->time_checked_in = -1;
  // From here Create owns the item. get_state_attr and the server request both depend on its
  // fields being set first.
  Create.array[0] = item;
  get_state_attr(item);

  Create.create_requested = false;
  int answer = 0;
  // A nonzero return means the request itself failed; the server's verdict is in answer. In every
  // refusal below create_requested is still false, so new_thread_done sends no completion.
  if (int r = qn_intro_request(Create.array, Attr, Attr_num, &answer)) {
    fprintf(stderr, "Failure in qn_intro_request(). Please try again.\n");
    new_thread_done(true);
    return r;
  }
  switch (answer) {
  case QN_INTRO_ACCEPTED:
    break;
  case QN_INTRO_NOT_UNIQUE:
    fprintf(stderr, "The selected thread has already been created.\nPlease try again.");
    new_thread_done(true);
    return answer;
  case QN_INTRO_NOT_WRITABLE: {
    char *text = nullptr;
    qn_get_error_strings("Database write error", &text);
    fprintf(stderr, "%s", text != nullptr ? text : "Database write error\n");
    free(text);
    new_thread_done(true);
    return answer;
  }
  case QN_INTRO_DENIED:
    fprintf(stderr, "Server currently processing another thread create.\nPlease try again.\n");
    new_thread_done(true);
    return answer;
  default:
    fprintf(stderr, "do_create():  Unknown error: %d.\nPlease contact your Quarn administrator.\n", answer);
    new_thread_done(true);
    return answer;
  }
  Create.create_requested = true;
  // Needs the state chosen by get_state_attr, and has to precede perform_new_thread, which is
  // handed the before-script.
  write_temp_info();

  if (sort_list_file(multiples) != 0) {
    new_thread_done(true);
    return 1;
  }

  int sock = vcs_daemon_connect();
  // The user's list has been read by now, so a relative path to it is not affected by the move. A
  // failure is printed and the run goes on.
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
  int r = perform_new_thread(sock, 0, Create.list_file.c_str(), name.c_str(), Scripts.create.before);
  // A socket of 0 is taken to mean that there is no connection to close.
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r == 0) {
    // This marks the creation as successful for new_thread_done, which then reports the item to
    // the server and runs the after-script.
    Create.good_stuff[0] = item;
    new_thread_done(true);
    return 0;
  }
  fprintf(stderr, "Error creating thread.\n");
  new_thread_done(false);
  return r;
}

// The list file is passed in run.new_name and the thread's name in run.file. A user without access
// gets status 1 before anything is created.
int cmd_new_thread(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  return do_new_thread(run.group.c_str(), run.file.c_str(), run.new_name, run.multiples);
}
