// The operation frame of the command-line client.
#include "op_frame.h"

#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "command_log.h"
#include "issue_number.h"
#include "issue_steps.h"
#include "item_fetch.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "rc_file.h"
#include "revision_log.h"
#include "roles.h"

// Holds the state of the one operation a client run performs and the steps that operations share.
// A change typically fetches its item, checks the work file with validate_operation, reserves the
// item with reserve_item, sends it with update_item and closes with done. The server calls here
// read Summary, Attr and Issues directly, so these have to be filled beforehand. Refusals come
// back as return values, while a failed exchange in reserve_item or update_item ends the process.
char **Group = nullptr;
int Num_groups = 0;
file_summary_t **Summary = nullptr;
int Sum_num = 0;
attr_desc_t **Attr = nullptr;
int Attr_num = 0;
char **State_info = nullptr;
int Num_possible_states = 0;
char **Issues = nullptr;
char *Desc = nullptr;
int Force_overwrite = 0;
int Overwrite_declined = 0;
const char Title_notice[] = "A title must be specified!\n";
const char Increment_env[] = "QUARN_INCREMENT_RELEASE=1";

namespace {

const char Module[] = "op_frame";

// The empty body is enough: a caught signal goes back to its default action in a program started
// by exec, an ignored one would stay ignored.
void ignore_interrupt(int) {}

void free_issues()
{
  if (Issues == nullptr)
    return;
  for (int i = 0; Issues[i] != nullptr; i++)
    free(Issues[i]);
  free(Issues);
  // Cleared so that a second call finds nothing to free.
  Issues = nullptr;
}

} // namespace

// "12:x" gives "12" and "x"; "a:b:c" gives "a" and "b:c", as only the first colon splits.
void split_name(const char *text, char *name, char *group)
{
  const char *colon = strchr(text, ':');
  if (colon == nullptr) {
    strcpy(name, text);
    *group = '\0';
    return;
  }
  memcpy(name, text, static_cast<size_t>(colon - text));
  name[colon - text] = '\0';
  strcpy(group, colon + 1);
}

int set_quarn_issues(const char *list)
{
  // The former list goes even if the new one is then refused. After a return of 1, Issues holds
  // the entries before the bad one, and QUARN_ISSUES still has its earlier value.
  free_issues();
  std::vector<std::string> tokens;
  std::string all = list != nullptr ? list : "";
  // For "12 7:x" the first round takes "12" and stops at the blank, the second takes "7:x" and
  // sets pos to npos, which ends the loop. Runs of blanks yield no empty tokens.
  for (size_t pos = all.find_first_not_of(' '); pos != std::string::npos; pos = all.find_first_not_of(' ', pos)) {
    size_t end = all.find(' ', pos);
    tokens.push_back(all.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end;
  }
  Issues = static_cast<char **>(qn_calloc(static_cast<int>(tokens.size()) + 1, sizeof(char *)));
  std::string env;
  int n = 0;
  for (const std::string &tok : tokens) {
    std::vector<char> num(tok.size() + 1), grp(tok.size() + 1);
    split_name(tok.c_str(), num.data(), grp.data());
    std::string group;
    // No group means Issues_Group_Spec itself; a name that starts with it is taken whole; any
    // other is a suffix, so "7:x" means the group Issues_Group_Spec + ".x".
    if (grp[0] == '\0')
      group = Issues_Group_Spec;
    else if (strncmp(grp.data(), Issues_Group_Spec, strlen(Issues_Group_Spec)) == 0)
      group = grp.data();
    else
      group = std::string(Issues_Group_Spec) + "." + grp.data();
    int number = convert_issue_number(num.data());
    if (number == 0) {
      fprintf(stderr, "Invalid issue number '%s' specified.\n", num.data());
      return 1;
    }
    char display[QN_ISSUENAME_SIZE];
    make_issuename_string(display, number, group.c_str());
    std::string info_dir = std::string(qn_domain_dir()) + "/" + group + "/Info";
    // The group becomes part of a path, so one with a slash is refused before the disk is looked
    // at, with the same message as a missing issue.
    if (group.find('/') != std::string::npos || !qn_file_exists(info_dir.c_str(), display, QN_MODE_LOCAL)) {
      fprintf(stderr, "Issue '%s' does not exist.\n", display);
      return 1;
    }
    Issues[n++] = qn_strdup((std::string(display) + "    " + group).c_str());
    if (!env.empty())
      env += ' ';
    env += display;
    // The group is exported as it was typed, without the prefix added above, and is left out for
    // the default group.
    if (grp[0] != '\0' && strcmp(grp.data(), Issues_Group_Spec) != 0)
      env += std::string(":") + grp.data();
  }
  Issues[n] = nullptr;
  setenv("QUARN_ISSUES", env.c_str(), 1);
  return 0;
}

int verify_ownership(const char *owner)
{
  const char *user = getenv("USER");
  // With USER unset or no owner known, only the administrator role can give a yes.
  if (user != nullptr && owner != nullptr && strcmp(user, owner) == 0)
    return 1;
  return user_in_role("%QUARN_ADMIN") ? 1 : 0;
}

int confirm_overwrite(int warning)
{
  if (Force_overwrite)
    return 0;
  const char *text;
  switch (warning) {
  case 2: text = "A WRITEABLE copy of the file already exists.\n"; break;
  case 3: text = "Some files are READ-ONLY, some are WRITEABLE.\n"; break;
  case 1: text = "A READ-ONLY copy of the file already exists.\n"; break;
  default:
    fprintf(stderr, "I'm confused.  I shouldn't have gotten here!\n");
    return 1;
  }
  printf("%sShould I overwrite? [y/n] ", text);
  // The prompt has no newline, so it might stay in the buffer while getchar waits.
  fflush(stdout);
  int c = getchar();
  // Anything but y or Y refuses, end of input included.
  return c == 'Y' || c == 'y' ? 0 : 1;
}

int validate_operation(int operation, int index, const char *dir, const char *name)
{
  bool reading = operation == QN_VALIDATE_CHECKOUT || operation == QN_VALIDATE_GET;
  int value;
  // When reading into a directory that does not exist, the current directory is tested instead; if
  // it can be written, the file counts as absent and no question follows.
  if (reading && !qn_dir_exists(dir, QN_MODE_LOCAL)) {
    char cwd[4096];
    value = getcwd(cwd, sizeof cwd) != nullptr && dir_writeable(cwd) ? QN_FILE_ABSENT : QN_DIR_NOT_WRITEABLE;
  } else {
    value = writeable(dir, name);
  }
  // The value picks the question in confirm_overwrite: 2 for a writeable file, 1 for a read-only
  // one, 0 for no question. A writeable file matters only for check-out and get, a read-only one
  // for a check-in too.
  int warning = 0;
  bool dir_error = false, file_error = false, owner_error = false;
  if (value == QN_WRITEABLE) {
    if (reading && Rc_param.overwrite_warning)
      warning += 2;
  } else if (value == QN_NOT_WRITEABLE) {
    if (Rc_param.overwrite_readonly_warning)
      warning += 1;
  } else if (value == QN_DIR_NOT_WRITEABLE) {
    dir_error = true;
  }
  if (operation == QN_VALIDATE_CHECKIN) {
    // Without a summary the owner is NULL, and the check-in then needs an administrator.
    const char *owner = Summary != nullptr && Summary[index] != nullptr ? Summary[index]->owner : nullptr;
    if (!verify_ownership(owner))
      owner_error = true;
    if (!qn_file_exists(dir, name, QN_MODE_LOCAL))
      file_error = true;
  }
  // Errors are gathered first so that the user sees them together, and they rule out the overwrite
  // question.
  if (dir_error || file_error || owner_error) {
    fprintf(stderr, "I found some errors with your inputs.\n");
    if (dir_error)
      fprintf(stderr, "Unable to write to directory.\n");
    if (file_error)
      fprintf(stderr, "Selected file(s) not found in directory.\n");
    if (owner_error)
      fprintf(stderr, "You don't own all of the files selected.\n");
    return 1;
  }
  Overwrite_declined = warning != 0 && confirm_overwrite(warning) != 0;
  return Overwrite_declined;
}

int get_info(const char *name, file_summary_t **item)
{
  return fetch_item(name, item, false);
}

int fetch_item(const char *name, file_summary_t **item, bool with_terminated)
{
  const item_fetch_t how{Attr, Attr_num, Num_possible_states, Module, "get_summary_item - get_info()"};
  // Calls the overload that takes an item_fetch_t, not this function again.
  return fetch_item(how, name, item, with_terminated);
}

void dump_file_to_stdout(const char *name)
{
  FILE *fp = fopen(name, "rb");
  if (fp == nullptr)
    return;
  // sendfile writes to the descriptor directly, so text still buffered in stdout has to go out
  // first to keep its place.
  fflush(stdout);
  // The kernel copies the file to standard output where it can, without
  // the bytes passing through here; what it does not take goes the usual
  // way, from where it stopped.
  struct stat st;
  off_t at = 0;
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
    while (at < st.st_size) {
      ssize_t n = sendfile(STDOUT_FILENO, fileno(fp), &at, static_cast<size_t>(st.st_size - at));
      if (n < 0 && errno == EINTR)
        continue;
      // An error or a zero count leaves the rest to the loop below; sendfile fails, for one, when
      // standard output was opened for appending.
      if (n <= 0)
        break;
    }
  }
  // sendfile advanced only at, not the position of fp, so without this seek the loop below would
  // write the sent bytes again.
  if (at > 0 && fseeko(fp, at, SEEK_SET) != 0) {
    fclose(fp);
    return;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    if (fwrite(buf, 1, n, stdout) != n)
      break;
  fflush(stdout);
  fclose(fp);
}

int reserve_item(int index)
{
  file_summary_t *one[2] = {Summary[index], nullptr};
  int result = 0;
  // The return value tells whether the exchange worked, result what the server decided; result is
  // looked at only after a 0.
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_mod_request().\n");
    exit(255);
  }
  switch (result) {
  case 0:
    return 0;
  case -1:
    fprintf(stderr, "The file is locked by the server.\n");
    break;
  case -2:
    fprintf(stderr, "The file doesn't exist in the database.\n");
    break;
  case -3:
    fprintf(stderr, "%s\n", database_write_error_text().c_str());
    break;
  default:
    fprintf(stderr, "Unknown error: %d.\n", result);
    break;
  }
  return 1;
}

void update_item(int index, char **history)
{
  if (qn_mod_update(Summary[index], Attr, Attr_num, history, Issues) != 0) {
    fprintf(stderr, "Error in qn_mod_update()\n");
    fprintf(stderr, "Please notify your Quarn Admin ASAP!\n");
    exit(255);
  }
}

std::string tmp_dir()
{
  const char *tmp = getenv("QUARN_TMP");
  // An empty QUARN_TMP counts as unset.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string proper_name(const char *name)
{
  std::string text = name != nullptr ? name : "";
  std::vector<char> out(text.size() + 1);
  filename_proper(text.c_str(), out.data());
  return out.data();
}

// value must not point into the old text, which is freed before the copy is made.
void set_text(char **field, const char *value)
{
  free(*field);
  *field = value != nullptr ? qn_strdup(value) : nullptr;
}

int done()
{
  int r = qn_mod_complete();
  if (r != 0) {
    fprintf(stderr, "Error in qn_mod_complete()!\n");
    fprintf(stderr, "Please contact your Quarn Admin.\n");
  }
  return r;
}

std::string made_version(const char *missing)
{
  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  // rid starts empty, so an empty one here means get_rid found no version in the log.
  if (rid[0] == '\0') {
    fprintf(stderr, "%s", missing);
    qn_release_lock();
    return "";
  }
  unlink(log_filename());
  return rid;
}

void ignore_interrupts()
{
  // A handler rather than SIG_IGN, which children would inherit.
  if (getenv("QUARN_CORE") == nullptr) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = ignore_interrupt;
    // System calls that the signal interrupts are resumed where possible instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
}
