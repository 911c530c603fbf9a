// Issue-form requests to a running Issues GUI, through the central server.
#include "issue_gui_requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "issue_number.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "qn_session.h"

namespace {

// Asks the central server to have a running issues GUI open a form: new_issue for a blank one,
// popup_issue for an existing issue. Both complete the group name, look it up with group_index and
// subscribe to it before they send anything. An unknown group or a failed preparation ends the
// process, while a denied request is explained by gui_error_msg and its code returned to the
// caller.
const char Module[] = "issue_gui_funcs";

// Longest issue argument and full group name; a display name; a request.
const size_t Max_argument = 255;
// A longer number part counts as 0, the invalid number, without being converted.
const size_t Max_number_part = 8;

// The full name of an issues group from what the user gave.
std::string full_group(const std::string &given)
{
  // A name that already begins with the prefix is taken as complete. Any other is appended after a
  // dot, so "web" becomes the prefix followed by ".web".
  if (given.compare(0, strlen(Issues_Group_Spec), Issues_Group_Spec) == 0)
    return given;
  return std::string(Issues_Group_Spec) + "." + given;
}

// Prepares the directories and finds the group in the universe's list:
// its index, or -1 when it is not there. Failures of the preparation end
// the process.
int group_index(const std::string &group)
{
  if (int r = qn_dir_prep())
    qn_error_out(r, "qn_dir_prep()");
  char **groups = nullptr;
  int num = 0;
  if (int r = qn_read_groups(&groups, &num))
    qn_error_out(r, "qn_read_groups()");
  // The loop stops at the first match. The position in this list is what qn_subscribe later takes,
  // so the list must not be sorted or filtered before the search.
  int index = -1;
  for (int i = 0; i < num && index < 0; i++)
    if (groups[i] != nullptr && group == groups[i])
      index = i;
  qn_free_string_array(groups);
  return index;
}

void subscribe(int index, const std::string &group)
{
  if (int r = qn_subscribe(index))
    qn_error_out(r, "qn_subscribe()");
  qn_set_group(group.c_str());
}

void gui_error_msg(int code)
{
  switch (code) {
  case 1: fprintf(stderr, "Request denied - Bad id string.\n"); break;
  case 2: fprintf(stderr, "Request denied - Bad program identification.\n"); break;
  case 3:
    fprintf(stderr, "Request denied.\n");
    fprintf(stderr, "You are not running the issues program on this machine.\n");
    break;
  case 4: fprintf(stderr, "Request denied - Invalid issue number specified.\n"); break;
  case 5:
    fprintf(stderr, "Request denied.\n");
    fprintf(stderr, "You are not subscribed to the proper issues group on this machine.\n");
    break;
  case 6:
    fprintf(stderr, "Request denied.\n");
    fprintf(stderr, "Invalid issues group.\n");
    break;
  // A code without a text prints nothing; the caller still returns it as the status.
  default: break;
  }
}

} // namespace

int new_issue(const char *group_arg)
{
  // Without an argument the bare prefix is the group, which full_group passes through unchanged.
  std::string group = full_group(group_arg != nullptr ? group_arg : Issues_Group_Spec);
  // An overlong name is treated like an unknown group, and group_index with its directory
  // preparation is not run for it.
  int index = group.size() <= Max_argument ? group_index(group) : -1;
  if (index < 0) {
    fprintf(stderr, "Requested issue group does not exist!\n");
    exit(1);
  }
  subscribe(index, group);
  const int sock = server_socket();
  // The exchange has a fixed order: the request, the group name, then one number as the answer. A
  // failed step returns its own error code at once, since the later steps would have no partner.
  int r = send_request(sock, request_t{NEW_ISSUE, 0, 0, 0});
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "send NEW_ISSUE", r);
    return r;
  }
  if ((r = qn_send_string(sock, group.c_str())) != 0) {
    qn_check_ret(Module, __LINE__, "send issue_num", r);
    return r;
  }
  info_type_t nature;
  int32_t answer = 0;
  if ((r = qn_recv_num(sock, &nature, &answer)) != 0) {
    qn_check_ret(Module, __LINE__, "new_issue()", r);
    return r;
  }
  // 0 means the request was accepted; other values are the denial codes of gui_error_msg.
  if (answer != 0)
    gui_error_msg(answer);
  return answer;
}

int popup_issue(const char *issue)
{
  if (issue == nullptr || *issue == '\0') {
    fprintf(stderr, "No issue number specified.\n");
    return 1;
  }
  std::string text = issue;
  // "12:web" splits into number "12" and the full name of group "web". Without a colon, or with
  // nothing after it, the bare prefix is the group.
  size_t colon = text.find(':');
  std::string number = text.substr(0, colon);
  std::string group =
      colon == std::string::npos || colon + 1 == text.size() ? std::string(Issues_Group_Spec)
                                                              : full_group(text.substr(colon + 1));
  int index = text.size() <= Max_argument && group.size() <= Max_argument ? group_index(group) : -1;
  if (index < 0) {
    fprintf(stderr, "Invalid issue group - %s\n", group.c_str());
    exit(1);
  }
  subscribe(index, group);
  // Checked only after the subscription, so a bad number in an unknown group is reported as a bad
  // group.
  int num = number.size() > Max_number_part ? 0 : convert_issue_number(number.c_str());
  if (num == 0) {
    fprintf(stderr, "Invalid issue number specified.\n");
    exit(1);
  }
  char display[QN_ISSUENAME_SIZE];
  // The display name is built anew from the converted number, so the request does not carry the
  // number as the user typed it.
  make_issuename_string(display, num, group.c_str());
  std::string request = std::string(display) + ":" + group;
  int answer = popup_issue_request(request.c_str());
  if (answer != 0)
    gui_error_msg(answer);
  return answer;
}
