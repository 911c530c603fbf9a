// An item's states and the approval string of an issue.
#include "qn_group_kinds.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_server_time.h"
#include "qn_shell_quote.h"
#include "qn_time.h"

namespace {

// Bytes of the script's first line that are kept, its line end included.
constexpr int Script_line_max = 63;

// Runs the script with its two arguments and gives at most the first
// Script_line_max bytes of its first output line; false when it could not be
// started or printed nothing. No command interpreter sees the arguments.
bool first_script_line(const std::string &script, const char *time_text, const char *user, std::string &line)
{
  char buf[Script_line_max + 1];
  int mode = get_client_mode();
  if (mode == QN_MODE_REMOTE) {
    // The agent's host runs it through its shell: each argument is quoted.
    std::string cmd = shell_quote(script.c_str()) + " " + shell_quote(time_text) + " " + shell_quote(user);
    FILE *fp = qn_popen(cmd.c_str(), "r", mode);
    if (fp == nullptr)
      return false;
    char *got = qn_fgets(buf, sizeof buf, fp, mode);
    // Closed before the result is tested, so the process is ended properly even when it printed
    // nothing.
    qn_pclose(fp, mode);
    if (got == nullptr)
      return false;
    line = buf;
    return true;
  }

  int fds[2];
  if (pipe(fds) != 0)
    return false;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The script's standard output becomes the pipe; both original ends are then surplus in the
    // child.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const char *argv[] = {script.c_str(), time_text, user, nullptr};
    execv(script.c_str(), const_cast<char *const *>(argv));
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers the child
    // copied from its parent.
    _exit(127);
  }
  // While the parent held the write end open, a script that prints nothing would never give end of
  // file and the read would hang.
  close(fds[1]);
  FILE *fp = fdopen(fds[0], "r");
  char *got = nullptr;
  if (fp != nullptr) {
    got = fgets(buf, sizeof buf, fp);
    fclose(fp);
  } else {
    // fclose has closed the descriptor in the other branch, so it is closed directly only when
    // fdopen failed.
    close(fds[0]);
  }
  int status;
  // Collects the child so that no zombie stays, trying again when a signal interrupts the wait.
  // The exit status is not used: a printed line counts even if the script failed.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    ;
  if (got == nullptr)
    return false;
  line = buf;
  return true;
}

// The buffer must have QN_APPROVAL_SIZE bytes and hold a terminated string; text that does not fit
// is cut.
void append(char *string, const std::string &text)
{
  size_t used = strlen(string);
  if (used + 1 >= QN_APPROVAL_SIZE)
    return;
  snprintf(string + used, QN_APPROVAL_SIZE - used, "%s", text.c_str());
}

} // namespace

// The loop does not stop at a match, so the highest state holding the latest version wins; -1
// means none does.
int highest_state_index(file_summary_t *item)
{
  if (item->latest_version == nullptr) {
    eprintf("Unable to determine latest version for %s.\n", item->filename ? item->filename : "");
    return -1;
  }
  int found = -1;
  for (int i = 0; item->blessed_version != nullptr && i < item->num_states; i++)
    if (item->blessed_version[i] != nullptr && strcmp(item->blessed_version[i], item->latest_version) == 0)
      found = i;
  return found;
}

// num counts from 1, so 1 gives choice_string[0]. Anything outside the choices is reported and
// leaves the result as it was.
const char *get_state(int num, attr_desc_t **attr, int attr_num)
{
  const char *result = "";
  for (int i = 0; attr != nullptr && i < attr_num && attr[i] != nullptr; i++) {
    if (attr[i]->type != STATE || attr[i]->l_info == nullptr)
      continue;
    if (num >= 1 && num <= attr[i]->l_info->num_choices)
      result = attr[i]->l_info->choice_string[num - 1];
    else
      eprintf("get_state():  BAD num PASSED!\n");
  }
  return result;
}

void make_approval_string(char *string, const char *user_id, int identifier)
{
  time_t now = 0;
  qn_get_server_time(&now);
  make_approval_string_at(string, user_id, identifier, now);
}

void make_approval_string_at(char *string, const char *user_id, int identifier, time_t now)
{
  const char *user = user_id != nullptr ? user_id : "";
  std::string time_text = qn_timestring(now);
  snprintf(string, QN_APPROVAL_SIZE, "%s %s", time_text.c_str(), user);

  std::string script = std::string(qn_group_dir()) + "/Scripts/qn_state_string";
  struct qn_stat st;
  std::string line;
  // The script is optional: if it is absent, cannot start or prints nothing, the string keeps just
  // the time and user.
  if (qn_stat(script.c_str(), &st, get_client_mode()) == 0 &&
      first_script_line(script, time_text.c_str(), user, line)) {
    // The line end is not part of the text; a line cut at the limit has none.
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (!line.empty())
      append(string, " " + line);
  }

  switch (identifier) {
  case APPROVAL_EMAIL:
    append(string, " (e-mail)");
    break;
  case APPROVAL_FORWARDED:
    append(string, " (forwarded)");
    break;
  case APPROVAL_WEB:
    append(string, " (vk)");
    break;
  default:
    break;
  }
}

void record_state_approvals(file_summary_t *item, int from_count, int to_count, int num_possible,
                            const char *user_id)
{
  if (item == nullptr || item->blessed_version == nullptr)
    return;
  // Runs even when the count is unchanged, clearing everything above the new state. The array must
  // have num_possible slots.
  for (int i = to_count < 0 ? 0 : to_count; i < num_possible; i++) {
    free(item->blessed_version[i]);
    item->blessed_version[i] = nullptr;
  }
  if (to_count == from_count || to_count < 1 || to_count > num_possible)
    return;
  char approval[QN_APPROVAL_SIZE];
  make_approval_string(approval, user_id, APPROVAL_CLIENT);
  free(item->blessed_version[to_count - 1]);
  item->blessed_version[to_count - 1] = qn_strdup(approval);
  // Going from count 1 to 4 puts the approval in slot 3 and "(skipped)" in slots 1 and 2, and
  // leaves slot 0 alone. Going down, from 3 to 2, this loop does nothing.
  for (int i = from_count < 0 ? 0 : from_count; i < to_count - 1; i++) {
    free(item->blessed_version[i]);
    item->blessed_version[i] = qn_strdup("(skipped)");
  }
}
