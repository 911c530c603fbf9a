// Login-manager sub-commands of the command-line client: the info report,
// the login manager's shutdown and the user commands.
#include "lm_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_entries.h"
#include "client_server.h"
#include "client_timeout.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_lm_connect.h"
#include "user_cmds.h"

namespace {

// Runs the login-manager sub-commands over one connection, which do_lm_cmd opens before
// run_lm_subcommand and closes after it. The request functions take the socket from lm_socket()
// instead of a parameter, so the connection must stand before they are called. For the info
// report, display_info fetches the client list and show_quarn_info prints it, taking the first
// entry as the login manager and the later ones as its clients.
const char Module[] = "lm_funcs";

} // namespace

// *count is set only on success. The caller then frees the array with qn_free_string_array, as
// display_info does.
int get_lm_clients(char ***list, int *count)
{
  int sock = lm_socket();
  request_t req{};
  req.nature = GIMME_CLIENTS;
  int ret = send_request(sock, req);
  int32_t n = 0;
  // The answer is awaited only when the request went out; otherwise the first transfer code is
  // kept and reported.
  if (ret == 0)
    ret = qn_recv_string_array(sock, list, &n);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "get_lm_clients", ret);
    return ret;
  }
  *count = n;
  return 0;
}

// The order of the list matters: a qn_server entry opens a section, and the applications after it
// are numbered within that section until the next one.
void show_quarn_info(FILE *out, char **list, int count, int)
{
  if (list == nullptr || count < 1 || list[0] == nullptr)
    return;
  std::vector<std::string> lm = entry_fields(list[0]);
  if (lm.size() < 2)
    return;
  fprintf(out, "The Quarn login manager is running on %s, pid = %s\n\n\n", lm[0].c_str(), lm[1].c_str());

  // Values from 0 to 300 are all reported as 300, so 120 prints 300 while 301 prints 301. Anything
  // below -1 prints no line.
  int timeout = get_client_timeout();
  if (timeout == -1)
    fprintf(out, "There is no Client time out set. Clients will not automatically disconnect from the server for "
                 "inactivity.\n\n");
  else if (timeout >= 0 && timeout <= 300)
    fprintf(out, "The Client time out is set to 300 Seconds.\n\n");
  else if (timeout > 300)
    fprintf(out, "The Client time out is set to: %d Seconds.\n\n", timeout);

  fprintf(out, "These are the Client Connections(may still show automatically disconnected clients): \n------------\n");

  const ThisProcess self(get_prog_name());

  // total runs over the whole list and in_section restarts at each database: with two and then
  // three applications, the numbers are 1 to 2 and 1 to 3, and the total is 5.
  int total = 0, in_section = 0, sections = 0;
  for (int i = 1; i < count && list[i] != nullptr; i++) {
    std::vector<std::string> f = entry_fields(list[i]);
    // The size test comes first because it guards the four fields read here and below. The process
    // making the report leaves itself out.
    if (f.size() < 4 || f[0] == "NADA" || self.is(f))
      continue;
    const std::string &h = f[0], &user = f[1], &prog = f[2], &pid = f[3];
    std::string kind = program_base(prog);
    if (kind == "qn_server") {
      // Counted after the test, so the first database has no rule above it.
      if (sections++ > 0)
        fprintf(out, "\n----\n");
      fprintf(out, "\nDatabase '%s',\n", user.c_str());
      fprintf(out, "is active on %s, qn_server pid = %s\n", h.c_str(), pid.c_str());
      in_section = 0;
    } else if (kind == "DururUvoz") {
      fprintf(out, "\n%8s is running %-8s on machine %s, ", user.c_str(), prog.c_str(), h.c_str());
      fprintf(out, "pid = %s\n", pid.c_str());
    } else {
      total++;
      fprintf(out, "\t%3d - %8s is running %-8s on machine %s, ", ++in_section, user.c_str(), prog.c_str(),
              h.c_str());
      fprintf(out, "pid = %s\n", pid.c_str());
    }
  }
  if (total == 1)
    fprintf(out, "\nThere is only 1 application connected.\n\n");
  else if (total > 1)
    fprintf(out, "\nThere are %d applications connected.\n\n", total);
  else
    fprintf(out, "\nThere are no applications connected to the login manager.\n\n");
}

int display_info(FILE *out)
{
  char **list = nullptr;
  int count = 0;
  int ret = get_lm_clients(&list, &count);
  if (ret != 0)
    return ret;
  show_quarn_info(out, list, count, 0);
  fflush(out);
  qn_free_string_array(list);
  return 0;
}

int lm_down()
{
  const int sock = lm_socket();
  // QN_CHECK_STEP leaves the function on a failed transfer, so the answer is returned only after
  // both steps succeeded.
  QN_CHECK_STEP(send_request(sock, request_t{QUARN_LM_DOWN, 0, 0, 0}), "lm_down");
  info_type_t nature;
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &answer), "lm_down");
  return answer;
}

namespace {

// The positional argument i after the sub-command, or NULL.
const char *arg(int argc, char **argv, int i)
{
  // i counts from the word after the sub-command. For "quarn passwd bob" argc is 3: i 0 gives
  // argv[2], "bob", and i 1 gives null because 3 < 3 fails.
  return i + 2 < argc ? argv[i + 2] : nullptr;
}

// Missing arguments reach the user commands as null. A name that matches nothing returns 0 without
// sending a request.
int run_lm_subcommand(int argc, char **argv, int *result)
{
  const char *cmd = argc > 1 ? argv[1] : "";
  auto is = [cmd](const char *name) { return strcasecmp(cmd, name) == 0; };
  auto a = [argc, argv](int i) { return arg(argc, argv, i); };
  if (is("info"))
    return display_info(stdout);
  if (is("lm_down")) {
    *result = lm_down();
    // The answer doubles as the status, so a refusal of 1 also ends as a nonzero status.
    return *result;
  }
  if (is("passwd"))
    return change_passwd(a(0));
  if (is("remove_user"))
    return remove_user(a(0));
  if (is("upgrade_password_file"))
    return upGradePasswordFile(a(0), a(1), a(2), a(3), a(4));
  if (is("modify_user"))
    return update_user(a(0), a(1), a(2), a(3), a(4), a(5));
  if (is("add_user"))
    return add_user(a(0), a(1), a(2), a(3), a(4), a(5));
  if (is("lockout_user"))
    return lockout_user(a(0), a(1));
  if (is("set_passwd_aging"))
    return set_user_aging(a(0), a(1));
  if (is("passwd_info"))
    return show_passwd_info();
  if (is("user_info"))
    return user_info(a(0));
  return 0;
}

} // namespace

// *result is cleared first, so it stays 0 for sub-commands other than lm_down and when the
// connection fails.
int do_lm_cmd(int argc, char **argv, int *result)
{
  *result = 0;
  const char *prog = get_prog_name();
  char *host = nullptr;
  int port = 0;
  int ret = get_lm_info(&host, &port);
  // A lookup that succeeds without giving a host is reported as a malformed status file. The exit
  // status of -1 is seen as 255 by a shell.
  if (ret != 0 || host == nullptr) {
    lm_handle_errcode(ret != 0 ? ret : QN_LM_STATUS_MALFORMED);
    exit(-1);
  }
  char *reason = nullptr;
  ret = connect_lm(prog, host, port, &reason);
  if (ret != 0) {
    if (reason != nullptr)
      fprintf(stderr, "***** - %s\n%s\n\n", prog, reason);
    else
      fprintf(stderr, "***** - %s\n\nThe login manager (quarn_lm) must be running for this operation.\n", prog);
    free(reason);
    return ret;
  }
  int status = run_lm_subcommand(argc, argv, result);
  // The sub-commands use the connection until they return, so it is closed only once the status is
  // held.
  disconnect_lm();
  return status;
}
