// The client's session with its central server and the server sub-commands.
#include "server_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "client_answers.h"
#include "client_entries.h"
#include "client_server.h"
#include "cmd_form.h"
#include "db_admin.h"
#include "issue_gui_requests.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_release.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_tmpdir.h"
#include "quarn_startup.h"
#include "quarn_version.h"
#include "rc_file.h"

// Opens and ends the client's session with its central server, and runs the sub-commands that talk
// to that server directly. connect_to_universe finds the server, connects and identifies the
// program, and has to finish before a sub-command sends its request over server_socket().
// run_server_subcommand looks the name up in a table and calls the entry's function, whose status
// decides whether the run ends through common_tail. Connected is the state shared with the exit
// hook: it tells the hook whether there is a connection to close.
int Connected = 0;

namespace {

// A request that is only the header; the server answers nothing.
int send_bare(request_type_t code, const char *name)
{
  if (qn_send_request_code(server_socket(), code) != 0)
    qn_error_out(QN_SEND_FAILED, name);
  return QUARN_OK;
}

// Fields are printed in the order 1, 2, 0: an entry of hostA, ann, edit reads as ann running edit
// on machine hostA. The list may be null or shorter than count; a null entry ends it.
void list_clients(FILE *out, char **list, int count, const char *prog, const char *tail)
{
  for (int i = 0; i < count && list != nullptr && list[i] != nullptr; i++) {
    std::vector<std::string> f = entry_fields(list[i]);
    // The size test comes first because f[2] is read after it. The own program is matched by its
    // base name, while the line shows the field as it came.
    if (f.size() < 3 || f[0] == "NADA" || program_base(f[2]) == prog)
      continue;
    fprintf(out, "%-8s is running %-8s on machine %-8s.%s\n", f[1].c_str(), f[2].c_str(), f[0].c_str(), tail);
  }
}

// A lone client sends the request at once; the question comes only when others are counted. A
// declined question returns QUARN_OK, so the caller treats it as success and no request is sent.
int server_down(const char *sub)
{
  if (check_access("Quarn_down") != 0)
    return QUARN_USAGE;
  int n = 0;
  if (int r = qn_get_num_clients(&n))
    qn_error_out(r, sub);
  if (n > 1) {
    char **clients = nullptr, **dclients = nullptr, **iclients = nullptr;
    int num = 0, dnum = 0, inum = 0;
    if (int r = qn_get_clients(&clients, &num, &dclients, &dnum, &iclients, &inum))
      qn_error_out(r, sub);
    // The count includes this client, hence n - 1: with n at 3 the question speaks of 2 others.
    // The iclients list is not shown but must still be freed.
    int yes = confirm_server_down(n - 1, clients, num, dclients, dnum, quarn_prog(), stdin, stdout);
    qn_free_string_array(clients);
    qn_free_string_array(dclients);
    qn_free_string_array(iclients);
    if (!yes)
      return QUARN_OK;
  }
  return send_bare(QUARN_SERVER_DOWN, sub);
}

int show_peer(const char *)
{
  sockaddr_storage addr;
  socklen_t len = sizeof addr;
  if (getpeername(server_socket(), reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    eperror("peer");
    return QUARN_USAGE;
  }
  return QUARN_OK;
}

// An argc of 3 means program, sub-command and one operand. For new_issue any other count falls
// back to "++ISSUES++"; popup_issue has no such default and refuses when the operand is missing.
int issue_form(int argc, char **argv, bool popup)
{
  if (check_access(popup ? "Issue_view" : "Issue_create") != 0)
    return QUARN_USAGE;
  if (!popup)
    return new_issue(argc == 3 ? argv[2] : "++ISSUES++");
  if (argc < 3) {
    fprintf(stderr, "No issue number specified.\n");
    return QUARN_USAGE;
  }
  return popup_issue(argv[2]);
}

struct server_cmd_t {
  const char *name;
  int (*run)(int argc, char **argv);
  bool common_tail; // ends through the common tail, with status 0
};

// Two names may share one action, as down and stop do. The issue forms have common_tail false, so
// their own result is the exit status even when it is 0. The lambdas must stay without captures to
// convert to the plain function pointer.
const server_cmd_t Server_cmds[] = {
    {"debug", [](int, char **argv) { return send_bare(QUARN_TOGGLE_DEBUG, argv[1]); }, true},
    {"down", [](int, char **argv) { return server_down(argv[1]); }, true},
    {"stop", [](int, char **argv) { return server_down(argv[1]); }, true},
    {"clients", [](int, char **) { return display_who(stdout); }, true},
    {"who", [](int, char **) { return display_who(stdout); }, true},
    {"new_issue", [](int argc, char **argv) { return issue_form(argc, argv, false); }, false},
    {"popup_issue", [](int argc, char **argv) { return issue_form(argc, argv, true); }, false},
    {"reread", [](int, char **argv) { return send_bare(RE_READ_UNIVERSE, argv[1]); }, true},
    {"oob", [](int, char **argv) { return send_bare(EVERYBODY_OOB, argv[1]); }, true},
    {"peer", [](int, char **argv) { return show_peer(argv[1]); }, true},
};

const server_cmd_t *find_server_cmd(const char *name)
{
  for (const server_cmd_t &c : Server_cmds)
    if (strcmp(name, c.name) == 0)
      return &c;
  return nullptr;
}

} // namespace

// Clearing the flag makes a second call do nothing, so this may run both directly and as the exit
// hook.
void qn_exit()
{
  if (Connected) {
    disconnect_server();
    Connected = 0;
  }
}

void connect_to_universe(const char *prog)
{
  if (getenv("QUARN_UNIVERSE_DIR") == nullptr) {
    fprintf(stderr, "The environment variable 'QUARN_UNIVERSE_DIR' must\n");
    fprintf(stderr, "be set to the database with which you would like to work.\n");
    exit(QUARN_USAGE);
  }
  // A client killed before its end left its work directory behind.
  remove_dead_work_dirs(0);
  set_quarn_tmp(getpid(), 0);

  int argc = 1;
  char *argv[] = {const_cast<char *>(prog), nullptr};
  char *prog_name = nullptr, *host = nullptr, *ip = nullptr, *rc = nullptr, *universe = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  int ret = get_psyched(&argc, argv, &prog_name, &host, &ip, &rc, &universe, &port, &kid_port, &inode);
  if (ret != QN_SERVER_FILE_OK) {
    server_handle_errcode(ret);
    // Without a server nothing was done: a failure, whatever a script checks.
    exit(QUARN_USAGE);
  }
  dprintf("\n\nProgram: %s\n", prog_name);
  dprintf("Version: %s\n", qn_version());
  dprintf("Server is running on: %s [%s]\n", host != nullptr ? host : "", ip != nullptr ? ip : "");
  dprintf("rc file: %s\n", rc != nullptr ? rc : "");
  dprintf("Universe dir: %s\n\n", universe != nullptr ? universe : "");

  init_from_rc(rc, &Rc_param);

  // Replaces the user's value with the path get_psyched reported, so that everything from here on,
  // child processes included, sees that one.
  setenv("QUARN_UNIVERSE_DIR", universe, 1);
  if (qn_dir_prep() != 0)
    qn_error_out(QN_ENV_MISSING, "qn_dir_prep()");
  setenv("QUARN_TITLE", "", 1);
  // Registered before connecting: if connect_server fails, Connected is still 0 and the hook does
  // nothing; if identifying fails, the flag is already 1 and exit closes the connection.
  atexit(qn_exit);

  // The IP address is preferred and the host name is the fallback. This pointer borrows from ip or
  // host, so neither may be freed before connect_server returns.
  const char *address = ip != nullptr ? ip : host;
  ret = connect_server(address != nullptr ? address : "", port, kid_port, inode);
  if (ret != 0)
    qn_error_out(ret, "Problems: connect_server()");
  Connected = 1;

  char *err = nullptr;
  ret = qn_identify(prog, &err);
  dprintf("qn_identify() - ret = %d\n", ret);
  if (ret != 0) {
    fprintf(stderr, "%s\n", err != nullptr ? err : "");
    free(err);
    exit(QUARN_USAGE);
  }
  free(prog_name);
  free(host);
  free(ip);
  free(rc);
  free(universe);
}

int is_server_subcommand(const char *name)
{
  return find_server_cmd(name) != nullptr ? 1 : 0;
}

int run_server_subcommand(int argc, char **argv)
{
  const server_cmd_t *cmd = find_server_cmd(argv[1]);
  if (cmd == nullptr)
    return QUARN_USAGE;
  int status = cmd->run(argc, argv);
  // Only an entry marked for the common tail that also succeeded goes on; a failure returns its
  // status without reaching common_tail.
  if (!cmd->common_tail || status != QUARN_OK)
    return status;
  common_tail(nullptr);
  return QUARN_OK;
}

int confirm_server_down(int others, char **clients, int num_clients, char **dclients, int num_dclients,
                        const char *prog, FILE *in, FILE *out)
{
  if (others == 1)
    fprintf(out, "\nThe following client is currently connected:\n");
  else
    fprintf(out, "\nThe following %d clients are currently connected:\n\n", others);
  list_clients(out, clients, num_clients, prog, "");
  list_clients(out, dclients, num_dclients, prog, " (disconnected)");
  fprintf(out, "\nBringing the server down now will terminate ");
  fprintf(out, "any active application\n");
  fprintf(out, "\nDo you really want to do this? [y/n] ");
  fflush(out);
  // Only the first character counts, so "yes" is taken as y, while a leading blank, an empty line
  // or end of input means no. The rest of the line stays unread in the stream.
  int c = fgetc(in);
  if (c == 'Y' || c == 'y') {
    fprintf(out, "Ooookay... but I warned you!\n");
    fflush(out);
    return 1;
  }
  fprintf(out, "Whew... nothing worse than upset users!\n");
  fflush(out);
  return 0;
}
