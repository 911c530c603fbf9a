/*
 * Turns one received request record into one run of an action from the program's table, with the
 * command log, group scripts, exported variables and daemon connection set up around it.
 * agent_main stores the program, opens the GUI connection and hands serve_client two callbacks,
 * handle_qn_request and disconnect_from_vcs_daemon. File-level variables carry both sockets and
 * the loaded group from one request to the next, and small accessors show them to the actions.
 */
#include "agent_frame.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "actions_table.h"
#include "agent_runtime.h"
#include "client_server.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_host.h"
#include "qn_path_expand.h"
#include "revision_log.h"
#include "sock_transfer.h"

namespace {

// The program the frame serves, from agent_main.
const agent_program_t *Program = nullptr;
int Client_socket = 0;
int Vcsd_socket = 0;
int Remote = 0;
int Parent_pid = 0;
char *Workdir = nullptr;
char Universe_env[QN_UNIVERSE_ENV_SIZE];
// The group whose scripts are loaded; empty before the first request.
std::string Loaded_group;
// Kept apart from the name because a group may itself be empty: without it a first request for
// group "" would match and load no scripts.
bool Group_loaded = false;

// The environment keeps pointing into these.
char Issues_env[sizeof "QUARN_ISSUES=" + sizeof(qn_request_t::issues)];
// sizeof of the literal already counts the closing NUL, so a text that fits the record field fits
// here uncut.
char File_env[sizeof "QUARN_FILE=" + sizeof(qn_request_t::filename)];
char Title_env[sizeof "QUARN_TITLE=" + sizeof(qn_request_t::title)];

// putenv stores the pointer and not a copy, so buf has to be static; filling it again for a later
// request changes the environment at once.
void put_env(char *buf, size_t size, const char *name, const char *value)
{
  snprintf(buf, size, "%s=%s", name, value);
  putenv(buf);
}

void close_vcsd()
{
  if (Vcsd_socket != 0) {
    shutdown(Vcsd_socket, SHUT_RDWR);
    close(Vcsd_socket);
  }
  Vcsd_socket = 0;
}

// The daemon the record names; false when it cannot be reached.
bool attach_vcs_daemon(const qn_request_t *req)
{
  if (Vcsd_socket != 0) {
    append_to_log("Socket to Vcs Daemon still active!!");
    // The GUI has given the old daemon back; nothing uses it any more.
    close_vcsd();
  }
  Vcsd_socket = connect_vcs_daemon(req->vcsd_ip, req->vcsd_port);
  if (Vcsd_socket == 0) {
    char text[sizeof req->vcsd_ip + 64];
    snprintf(text, sizeof text, "Vcs Daemon Connect Failure: ip[%s], port[%d]", req->vcsd_ip, req->vcsd_port);
    append_to_log(text);
    return false;
  }
  // Commands this agent runs must not hold the daemon connection.
  fcntl(Vcsd_socket, F_SETFD, FD_CLOEXEC);
  return true;
}

void select_group(const agent_program_t *program, const char *group)
{
  if (Group_loaded && Loaded_group == group)
    return;
  // The group is set first because load_scripts reads the Actions file of the current group.
  qn_set_group(group);
  Loaded_group = group;
  Group_loaded = true;
  if (program->load_scripts != nullptr)
    program->load_scripts();
}

int run_action(const agent_program_t *program, agent_call_t *call)
{
  // An action missing from the table yields 1, so the GUI still gets a failure answer if it asked
  // for one.
  for (size_t i = 0; i < program->action_count; i++)
    if (program->actions[i].action == call->req.action)
      return program->actions[i].run(call);
  dprintf("handle_qn_request(): action %d not served\n", call->req.action);
  return 1;
}

void answer(agent_call_t *call, int result)
{
  qn_response_t &resp = call->resp;
  resp.flag = result;
  snprintf(resp.log_file_name, sizeof resp.log_file_name, "%s", log_filename());
  // The log is searched for the revision id and delta only after success; otherwise both go out as
  // empty strings.
  if (result == 0) {
    get_rid(resp.sccs_rid, resp.delta, log_filename());
  } else {
    resp.sccs_rid[0] = '\0';
    resp.delta[0] = '\0';
  }
  int ret = send_qn_response(Client_socket, &resp);
  if (ret != 0)
    qn_check_ret("handle_qn_request", __LINE__, "send_qn_response", ret);
}

// HANDLE_QN_REQUEST_FMT: the record, its acknowledgement, the action and
// the answer.
void handle_qn_request()
{
  const agent_program_t *program = Program;
  if (program->entry_line != nullptr)
    dprintf("%s", program->entry_line);
  agent_call_t call;
  memset(&call, 0, sizeof call);
  if (recv_qn_request(Client_socket, &call.req) != 0) {
    eprintf("*** %s ... problem receiving\n", program->name);
    exit(QN_KID_EXIT_RECV);
  }
  int ret = qn_send_num(Client_socket, DATA_RESPONSE, 1);
  if (ret != 0)
    qn_check_ret("handle_qn_request", __LINE__, "qn_send_num acknowledgement", ret);
  // With send buffering on, the acknowledgement would otherwise wait in the buffer while the
  // action runs.
  flush_send_buffer();

  qn_request_t &req = call.req;
  if (req.action == QN_ACTION_STOP) {
    close(Client_socket);
    dprintf("(%s down, do be do down down)\n", program->name);
    exit(QN_KID_EXIT_STOP);
  }

  create_log_file();
  // One trailing slash is dropped, so "src/" becomes "src". The length test keeps an empty name
  // from indexing before the array.
  size_t dir_len = strlen(req.dir_name);
  if (dir_len > 0 && req.dir_name[dir_len - 1] == '/')
    req.dir_name[dir_len - 1] = '\0';
  select_group(program, req.group);
  if (program->export_request) {
    put_env(Issues_env, sizeof Issues_env, "QUARN_ISSUES", req.issues);
    put_env(File_env, sizeof File_env, "QUARN_FILE", req.filename);
    put_env(Title_env, sizeof Title_env, "QUARN_TITLE", req.title);
  }

  // Stays 1 when the daemon cannot be reached: the action is skipped and the answer reports
  // failure. Port 0 asks for no new connection; one left from an earlier request stays open and
  // still counts for the scramble choice.
  int result = 1;
  if (req.vcsd_port == 0 || attach_vcs_daemon(&req)) {
    // On the GUI's host the GUI connection is plain and the one scrambled
    // socket of the process serves the daemon; remotely it serves the GUI.
    call.scramble = !Remote && Vcsd_socket != 0 ? 1 : 0;
    result = run_action(program, &call);
    // Scrambling ends with the action, before the answer goes out on the plain GUI connection.
    if (call.scramble)
      encrypt_data_disable();
  }

  // The log's name reaches the GUI only in the answer, so without one the log is removed.
  if (req.response)
    answer(&call, result);
  else
    unlink(log_filename());
}

// REL_VCS_DAEMON: the GUI has given the borrowed daemon back.
void disconnect_from_vcs_daemon()
{
  if (Vcsd_socket == 0) {
    dprintf("Received Disconnect From Vcs Daemon, but there was no connection!!\n");
    return;
  }
  close_vcsd();
}

} // namespace

void agent_main(int argc, char **argv, const agent_program_t *program)
{
  Program = program;
  // Must run before argv[5] is read below, because it ends the process when there are too few
  // arguments.
  Client_socket = init_kid_of_client(argc, argv, &Remote, Universe_env, &Workdir, &Parent_pid);
  // The daemon admits its borrower's address only: leave from the address
  // the GUI gave us.
  in_addr bind_addr;
  if (inet_pton(AF_INET, argv[5], &bind_addr) == 1) {
    set_alt_host_ip_addrs(argv[5]);
    useAltClientIpAddr(1);
  }
  static const agent_hooks_t Hooks = {handle_qn_request, disconnect_from_vcs_daemon};
  serve_client(Client_socket, &Hooks);
}

int agent_client_socket()
{
  return Client_socket;
}

int agent_vcsd_socket()
{
  return Vcsd_socket;
}

int agent_remote()
{
  return Remote;
}

int agent_parent_pid()
{
  return Parent_pid;
}

const char *agent_workdir()
{
  return Workdir;
}

char *agent_universe_env()
{
  return Universe_env;
}

void agent_forget_group()
{
  Group_loaded = false;
  Loaded_group.clear();
}

int perform_cmd(const char *cmd, const char *list_file)
{
  // setenv copies its value, so list_file need not outlive the call. The variable is emptied
  // afterwards so that later commands see no stale list.
  setenv("QUARN_FILE_LIST", list_file, 1);
  int result = do_cmd(cmd);
  setenv("QUARN_FILE_LIST", "", 1);
  return result;
}

int agent_expand_text(agent_call_t *call)
{
  char out[QN_EXPAND_BUF_SIZE];
  expand_path(call->req.filename, out, QN_MODE_LOCAL);
  int ret = qn_send_null_string(Client_socket, out);
  if (ret != 0)
    qn_check_ret("handle_qn_request", __LINE__, "qn_send_null_string expanded text", ret);
  return ret;
}

void agent_store_script(char *slot, const char *text)
{
  // Gives expand_path a bounded, non-null input; a longer text is cut to QN_SCRIPT_TEXT_SIZE - 1
  // characters before expansion.
  char copy[QN_SCRIPT_TEXT_SIZE];
  snprintf(copy, sizeof copy, "%s", text != nullptr ? text : "");
  expand_path(copy, slot, QN_MODE_LOCAL);
}
