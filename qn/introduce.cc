// Introducing a work file as a new item.
#include "introduce.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "item_names.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_info_file.h"
#include "qn_path_expand.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "vcsd_borrow.h"

namespace {

// Introduces one work file as a new item at version 1.1. do_introduce checks the name and folder,
// moves to the file's directory and builds the item in the shared Intro state; intro then asks the
// server for permission, writes an Info file for the scripts and has perform_intro do the storing.
// The outcome goes through intro_success or intro_failure, and file_intro_done then reports to the
// server, removes the work file if the item was recorded and runs the after-script. Intro is never
// reset as a whole, so the code serves one introduction per process.
const char Intro_title[] = "Introduced file via command line.";

// The one introduction of this process.
struct intro_state {
  // Both lists have room for one item and the NULL that ends them. After a success they point to
  // the same item, not to copies.
  file_summary_t *proposal[2] = {nullptr, nullptr};
  file_summary_t *introduced[2] = {nullptr, nullptr};
  int num_introduced = 0;
  std::string folder;
  std::string base_dir;
  // The work file; it goes once the server has recorded the item.
  std::string source;
  std::string info_file; // "" when none was made
  // Set once the server has accepted the request; file_intro_done sends the completion message
  // only then.
  bool granted = false;
  // The first state's name (none without a STATE attribute).
  list_attr_desc_t state_list{};
  char *state_name = nullptr;
};

intro_state Intro;

// The folder becomes part of paths in the store: it may be what new_folder
// may make, no more.
bool valid_folder(const std::string &folder)
{
  return folder_name_allowed(folder);
}

void get_state_attr()
{
  // Only the first STATE attribute counts: the loop returns after it even when it has no choices,
  // and state_name then stays null.
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++) {
    if (Attr[i]->type != STATE)
      continue;
    if (Attr[i]->l_info != nullptr && Attr[i]->l_info->num_choices > 0 && Attr[i]->l_info->choice_string != nullptr) {
      Intro.state_name = qn_strdup(Attr[i]->l_info->choice_string[0]);
      Intro.state_list.num_choices = 1;
      // The one-element choice list is the address of Intro.state_name itself, so it was not
      // allocated and must not be freed as an array.
      Intro.state_list.choice_string = &Intro.state_name;
      Intro.state_list.choice_file_list = nullptr;
      file_summary_t *item = Intro.proposal[0];
      item->attr_val[i].oom_index = 0;
      // The array is allocated zeroed, so the free below is harmless for a new one and releases
      // the old version text in one that was already there.
      if (item->blessed_version == nullptr)
        item->blessed_version = static_cast<char **>(qn_calloc(2, sizeof(char *)));
      free(item->blessed_version[0]);
      item->blessed_version[0] = qn_strdup("1.1");
      item->num_states = 1;
    }
    return;
  }
}

void update_file_attr()
{
  // The process id in the name ties the file to this run; intro_failure builds the same name to
  // remove it, so the two must change together.
  const std::string path = tmp_dir() + "/Quarn_intro_attr." + std::to_string(getpid());
  if (access(path.c_str(), F_OK) != 0)
    return;
  // The values are read into a scratch item first, so a file that fails to load leaves the
  // proposed item's values as they were.
  file_summary_t *fresh = nullptr;
  make_new_item(&fresh, Attr, Attr_num);
  if (qn_load_attr_file(Attr, fresh, path.c_str()) == 0) {
    file_summary_t *item = Intro.proposal[0];
    qn_free_attr_val(Attr, item->attr_val);
    item->attr_val = fresh->attr_val;
    // The values now belong to the proposed item. Clearing the pointer keeps the release of the
    // scratch item from freeing them as well.
    fresh->attr_val = nullptr;
  }
  qn_free_summary_item(Attr, fresh);
  unlink(path.c_str());
}

void intro_success()
{
  unlink(log_filename());
  file_summary_t *item = Intro.proposal[0];
  item->time_checked_in = -1;
  update_file_attr();
  // Called a second time, after do_introduce, because update_file_attr may just have replaced the
  // attribute values.
  set_ft_index(item, Attr);
  // A copy under BINARY/ shows that the archive holds the file as binary although the user did not
  // ask for it. The flag is corrected before file_intro_done sends the item to the server.
  const std::string copy = std::string(qn_archive_dir()) + "/BINARY/" + item->filename + "@1.1.Z";
  if (!item->is_binary && access(copy.c_str(), F_OK) == 0)
    item->is_binary = 1;
  Intro.introduced[Intro.num_introduced++] = item;
}

void intro_failure(int result)
{
  unlink(log_filename());
  // A cancelling before-script may have written attribute values.
  unlink((tmp_dir() + "/Quarn_intro_attr." + std::to_string(getpid())).c_str());
  // 99 is the quiet cancellation: nothing is printed here and intro turns it into status 0. In
  // every failure num_introduced stays 0, so the item is not sent and the work file is kept.
  if (result != 99)
    fprintf(stderr, "Error in intro of %s.\n", Intro.proposal[0]->filename);
}

// Gives the baton back, with the item when it was entered; false when the
// server did not acknowledge that it recorded the item (the exchange
// failed, or it answered that it could not): the introduction did not
// happen, whatever the store holds, and the server removes that archive
// before the name is introduced again. The work file goes only once the
// item is recorded: until then it is what the user would introduce again.
bool file_intro_done()
{
  const char *state = Intro.state_name != nullptr ? Intro.state_name : "Active";
  char **reasons = nullptr;
  update_history(QN_HIST_INTRODUCE, Intro_title, state, "1.1", nullptr, nullptr, &reasons);
  // The list ends at the count: index 1 after a success, index 0 after a failure, which sends an
  // empty list.
  Intro.introduced[Intro.num_introduced] = nullptr;
  bool recorded = true;
  // Without a grant there is no baton to give back, so a call after a refused request only cleans
  // up, and recorded stays true.
  if (Intro.granted) {
    char **lines = record_lines(reasons);
    int acknowledged = 0;
    int r = qn_intro_complete(Intro.introduced, Attr, Attr_num, lines, Issues, &acknowledged);
    qn_free_string_array(lines);
    if (r != 0) {
      fprintf(stderr, "Error in ret from: qn_intro_complete()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    }
    // An acknowledgement matters only when an item was sent; after a failed or cancelled
    // introduction the empty list needs none.
    if (Intro.num_introduced > 0 && (r != 0 || !acknowledged)) {
      recorded = false;
      if (r == 0) {
        char *text = nullptr;
        qn_get_error_strings("The server did not record the introduction", &text);
        fprintf(stderr, "%s\n", text != nullptr ? text : "The server did not record the introduction");
        free(text);
      }
      fprintf(stderr, "Error in intro of %s.\n", Intro.introduced[0]->filename);
      // Not introduced: its after-script does not run.
      Intro.num_introduced = 0;
    }
  }
  if (Intro.num_introduced > 0 && !Intro.source.empty())
    unlink(Intro.source.c_str());
  for (int i = 0; i < Intro.num_introduced; i++) {
    if (Scripts.intro_script.after[0] == '\0')
      break;
    file_summary_t *item = Intro.introduced[i];
    set_quarn_action("INTRODUCE_AFTER");
    // The arguments are joined into one command line, so each is quoted on its own; a blank in the
    // folder or file name would otherwise split it in two.
    std::string line = std::string(Scripts.intro_script.after) + " " + shell_quote(item->filename) + " " +
                       shell_quote(item->latest_version) + " " + shell_quote(Intro.base_dir.c_str()) + " 0";
    do_cmd(line.c_str());
  }
  qn_free_string_array(reasons);
  // Removed only after the after-script has run, because QUARN_INFO_FILE still names it until
  // then.
  if (!Intro.info_file.empty())
    unlink(Intro.info_file.c_str());
  Intro.info_file.clear();
  return recorded;
}

// The Info text of the proposed item, for the scripts to read.
void write_temp_info()
{
  std::string path = tmp_dir() + "/QUARNXXXXXX";
  // mkstemp writes the final name over the X characters, so it needs a writable copy that ends in
  // a null character.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (fp == nullptr) {
    // When fdopen fails the descriptor is still open and the file exists, so both are cleaned up
    // here. On success fclose closes the descriptor.
    if (fd >= 0) {
      close(fd);
      unlink(name.data());
    }
    fprintf(stderr, "intro(): unable to open '%s'\n", path.c_str());
    // Not fatal: the introduction goes on, and the scripts find NONE instead of a value inherited
    // from the environment.
    setenv("QUARN_INFO_FILE", "NONE", 1);
    return;
  }
  // mkstemp creates the file for its owner alone; this lets processes of other users read it too.
  fchmod(fd, 0644);
  Intro.info_file = name.data();
  setenv("QUARN_INFO_FILE", Intro.info_file.c_str(), 1);
  qn_write_file_info(Intro.state_name != nullptr ? &Intro.state_list : nullptr, Attr, Attr_num, Intro.proposal[0],
                     fp);
  fclose(fp);
}

int intro(const char *base_name, int is_binary)
{
  Intro.granted = false;
  int result = 0;
  if (qn_intro_request(Intro.proposal, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_intro_request(). Please try again.\n");
    file_intro_done();
    return 1;
  }
  switch (result) {
  case QN_INTRO_ACCEPTED:
    break;
  case QN_INTRO_NOT_UNIQUE:
    fprintf(stderr, "Some of the selected files have already been introduced.\nPlease try again.\n");
    file_intro_done();
    return 1;
  case QN_INTRO_DENIED:
    fprintf(stderr, "Server currently processing another Intro.\nPlease try again.\n");
    file_intro_done();
    return 1;
  case QN_INTRO_NOT_WRITABLE: {
    char *text = nullptr;
    qn_get_error_strings("Database write error", &text);
    fprintf(stderr, "%s\n", text != nullptr ? text : "Database write error");
    free(text);
    file_intro_done();
    return 1;
  }
  default:
    fprintf(stderr, "intro():  Unknown error: %d.\n", result);
    fprintf(stderr, "Please contact your Quarn administrator.\n");
    return 1;
  }
  // From here on the baton is held, so every way out has to pass through file_intro_done.
  Intro.granted = true;
  // Has to come before perform_intro, which is handed the before-script that may read this file.
  write_temp_info();

  int sock = vcs_daemon_connect();
  // The work file is still found after the change of directory because Intro.base_dir is absolute.
  // A failure is reported but does not stop the introduction.
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
  int r = perform_intro(sock, 0, base_name, Intro.folder.c_str(), Intro.base_dir.c_str(), is_binary, 0,
                        Scripts.intro_script.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r == 0)
    intro_success();
  else
    intro_failure(r);
  // An item the server did not record is a failure even when perform_intro succeeded, so this is
  // tested before r.
  if (!file_intro_done())
    return 1;
  return r == 0 || r == 99 ? 0 : r;
}

} // namespace

int do_introduce(const char *dir, const char *input_filename, int is_binary, int expand_keywords)
{
  if (input_filename == nullptr || *input_filename == '\0') {
    fprintf(stderr, "Nothing specified for introduction.\nPlease try again.\n");
    return 1;
  }
  const std::string typed = input_filename;
  std::vector<char> proper(typed.size() + 1);
  filename_proper(typed.c_str(), proper.data());
  // Any difference between the typed name and its proper form means the name is refused; it is not
  // silently corrected.
  if (typed != proper.data()) {
    fprintf(stderr, "The file '%s' has name format used internally by Quarn.\nIntroduction of this file is not "
                    "allowed.\n",
            input_filename);
    return 1;
  }
  Intro.folder = dir != nullptr ? dir : "";
  // One trailing slash is dropped, so "src/" becomes "src" and the item name gets no double slash.
  // A lone "/" is kept and left to valid_folder.
  if (Intro.folder.size() > 1 && Intro.folder.back() == '/')
    Intro.folder.pop_back();
  if (!Intro.folder.empty() && !valid_folder(Intro.folder)) {
    fprintf(stderr, "Invalid folder '%s' specified.\n", Intro.folder.c_str());
    return 1;
  }

  // expand_path takes a writable buffer, so it gets a copy; typed stays as entered for the
  // comparison with the item name further down.
  std::vector<char> text(typed.begin(), typed.end());
  text.push_back('\0');
  char expanded[QN_EXPAND_BUF_SIZE];
  expand_path(text.data(), expanded, QN_MODE_LOCAL);
  const std::string path = expanded;
  size_t slash = path.rfind('/');
  // "a.c" gives "." and "a.c", "/a.c" gives "/" and "a.c", "src/a.c" gives "src" and "a.c".
  const std::string file_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (chdir(file_dir.c_str()) != 0) {
    fprintf(stderr, "Unable to go to directory %s.\n", file_dir.c_str());
    return 1;
  }
  // Read after the chdir, so a relative path or ".." ends up as an absolute directory.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    fprintf(stderr, "Error reading the directory name: %s.\n", strerror(errno));
    return 1;
  }
  Intro.base_dir = cwd;
  Intro.source = Intro.base_dir + "/" + base;
  struct stat st;
  // A path that ends in a slash leaves base empty. Directories and other special files get the
  // same message as a missing file; a symbolic link is judged by its target.
  if (base.empty() || stat(base.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "File %s does not exist.\n", path.c_str());
    return 1;
  }
  const std::string name = Intro.folder.empty() ? base : Intro.folder + "/" + base;
  // sizeof does not evaluate its operand, so no request is built. With >=, one byte of the field
  // is left for the terminating null.
  if (name.size() >= sizeof(vcs_request_t{}.filename)) {
    fprintf(stderr, "The name '%s' is too long.\n", name.c_str());
    return 1;
  }
  if (qn_file_exists(qn_info_dir(), name.c_str(), QN_MODE_LOCAL)) {
    fprintf(stderr, "The file already exists in the database.\n");
    return 1;
  }
  // The item is named by the last part of the path alone (and the folder
  // given): the user is told the name when the path had more parts.
  if (typed.find('/') != std::string::npos && typed != name)
    printf("The file %s is introduced as %s.\n", input_filename, name.c_str());

  file_summary_t *item = nullptr;
  make_new_item(&item, Attr, Attr_num);
  // make_new_item may already have filled these strings; each is freed before the item takes over
  // a new one.
  free(item->filename);
  item->filename = qn_strdup(name.c_str());
  free(item->sortname);
  item->sortname = sortname(name.c_str());
  free(item->latest_version);
  item->latest_version = qn_strdup("1.1");
  item->level = dir_level(name.c_str());
  item->is_binary = is_binary ? 1 : 0;
  item->expand_keywords = expand_keywords ? 1 : 0;
  item->mode = qn_make_mode(st.st_mode, QN_MODE_LOCAL);
  Intro.proposal[0] = item;
  // Needs Intro.proposal[0], set just above, since it writes the state's version into that item.
  get_state_attr();
  set_ft_index(item, Attr);
  return intro(base.c_str(), item->is_binary);
}

int do_intro(const cmd_run_t &run)
{
  // The access check comes first, so a user without the right is turned away before any file is
  // looked at.
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.file.find('\'') != std::string::npos) {
    fprintf(stderr, "Invalid filename.\n");
    return 1;
  }
  return do_introduce(run.dir, run.file.c_str(), run.binary, run.expand_keywords);
}
