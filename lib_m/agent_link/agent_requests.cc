// The requests to the agent and the event loop's watch on its socket.
#include "agent_link.h"
#include "agent_sockets.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_context.h"
#include "client_server.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_session.h"
#include "sock_transfer.h"

namespace {

// Once an answer has begun to arrive, the rest of its record must follow
// within this many seconds; the agent writes a record in one piece.
const int Record_rest_seconds = 10;

bool Monitor_on = false;
XtInputId Input_id = 0;
// A request whose answer is still to come.
bool Pending = false;
// An answer collected before its time, waiting for its 0-ms timer.
qn_response_t Stored;
qn_response_t *Stored_answer = nullptr;
qn_response_fn On_success = nullptr;
qn_response_fn On_failure = nullptr;

void remove_input()
{
  if (Input_id != 0)
    XtRemoveInput(Input_id);
  Input_id = 0;
}

// Without its agent the program cannot go on.
[[noreturn]] void agent_lost()
{
  remove_input();
  close_agent_sockets();
  exit(QN_EXIT_FAILURE);
}

[[noreturn]] void bad_answer(const char *who, int ret)
{
  eperror(who);
  eprintf("%s():  Bad return from recv_qn_response() [%d]\n", who, ret);
  agent_lost();
}

// One answer record. Its first byte may take as long as the action does
// (unless the socket is known to be readable); the rest is bounded, so that
// a record cut short by a live agent cannot hold the program for ever.
int recv_answer(int sock, qn_response_t *answer, bool readable = false)
{
  pollfd p{sock, POLLIN, 0};
  while (!readable && poll(&p, 1, -1) < 0) {
    if (errno != EINTR)
      return QN_RECV_FAILED;
  }
  qn_wait_limit limit(Record_rest_seconds);
  return recv_qn_response(sock, answer);
}

void deliver(qn_response_t *answer)
{
  qn_response_fn fn = answer->flag != 0 ? On_failure : On_success;
  if (fn != nullptr)
    fn(answer);
}

// The 0-ms timer of a collected answer. Another path may have delivered it
// in the meantime.
void deliver_stored(XtPointer, XtIntervalId *)
{
  if (Stored_answer != nullptr)
    qn_socket_catcher(nullptr, nullptr, nullptr);
}

void add_timer()
{
  XtAppContext app = get_app_context();
  if (app != nullptr)
    XtAppAddTimeOut(app, 0, deliver_stored, nullptr);
  else
    XtAddTimeOut(0, deliver_stored, nullptr);
}

int monitor_enable()
{
  Monitor_on = true;
  return 0;
}

void monitor_add()
{
  if (!Monitor_on)
    return;
  if (Input_id != 0) {
    eprintf("qn_add_socket_monitor: trying to add interest with a request pending\n");
    return;
  }
  // Nothing to watch before the agent is there.
  const int sock = agent_socket();
  if (sock <= 0)
    return;
  XtAppContext app = get_app_context();
  const XtPointer readable = reinterpret_cast<XtPointer>(XtInputReadMask);
  Input_id = app != nullptr ? XtAppAddInput(app, sock, readable, qn_socket_catcher, nullptr)
                            : XtAddInput(sock, readable, qn_socket_catcher, nullptr);
}

int monitor_remove()
{
  if (!Monitor_on)
    return 0;
  if (!Pending) {
    if (Input_id == 0) {
      eprintf("qn_remove_socket_monitor: trying to remove non-existing monitor\n");
      return 1;
    }
    remove_input();
    return 0;
  }
  // The answer to come is collected now, so that the exchange that follows
  // reads only its own bytes; it is delivered once the loop turns.
  Pending = false;
  remove_input();
  int r = recv_answer(agent_socket(), &Stored);
  if (r != 0)
    bad_answer("qn_socket_catcher", r);
  Stored_answer = &Stored;
  dprintf("qn_remove_socket_monitor: qn_layer forced storage\n");
  add_timer();
  return 0;
}

const socket_monitor_t Agent_monitor = {monitor_enable, monitor_remove, monitor_add};

// HANDLE_QN_REQUEST_FMT with the record; 0 or the failing step's code.
int send_record(int sock, const qn_request_t *request)
{
  if (int r = send_request(sock, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}))
    return r;
  return send_qn_request(sock, request);
}

// The agent's acknowledgement of a record; 0 or the receive's code.
int recv_ack(int sock)
{
  info_type_t nature;
  int32_t ack = 0;
  return qn_recv_num(sock, &nature, &ack);
}

} // namespace

void qn_install_agent_monitor()
{
  set_socket_monitor(&Agent_monitor);
}

void qn_set_funcs(qn_response_fn on_success, qn_response_fn on_failure)
{
  On_success = on_success;
  On_failure = on_failure;
}

void qn_socket_catcher(XtPointer, int *, XtInputId *)
{
  qn_response_t answer;
  if (Stored_answer != nullptr) {
    // A flag set meanwhile belongs to a later request; it stays.
    answer = *Stored_answer;
    Stored_answer = nullptr;
    deliver(&answer);
    return;
  }
  const bool expected = Pending;
  Pending = false;
  struct stat st;
  if (fstat(agent_socket(), &st) != 0) {
    eprintf("qn_socket_catcher():  Bad return from fstat()\n");
    agent_lost();
  }
  // The event loop calls only for a readable socket.
  int r = recv_answer(agent_socket(), &answer, true);
  if (r != 0)
    bad_answer("qn_socket_catcher", r);
  if (!expected) {
    eprintf("qn_socket_catcher(): an answer came with no request pending [flag %d]; dropped\n", answer.flag);
    return;
  }
  deliver(&answer);
}

void qn_socket_do_this(qn_request_t *request, qn_response_fn on_success, qn_response_fn on_failure)
{
  qn_remove_socket_monitor();
  if (request->response) {
    Pending = true;
    qn_set_funcs(on_success, on_failure);
  }
  if (request->vcsd_port != 0) {
    int port = 0;
    char *ip = nullptr;
    int r = qn_request_vcs_daemon(&port, &ip);
    if (r != 0) {
      eprintf("qn_socket_do_this(): request vcs daemon - [%d]\n", r);
      request->vcsd_port = 0;
      request->vcsd_ip[0] = '\0';
    } else {
      request->vcsd_port = port;
      snprintf(request->vcsd_ip, sizeof request->vcsd_ip, "%s", ip != nullptr ? ip : "");
      // The agent then has no daemon for the action and answers so.
      if (port == 0)
        eprintf("Server has rejected the request for a Vcs Daemon!\n");
    }
    free(ip);
  }
  const int sock = agent_socket();
  if (send_record(sock, request) != 0) {
    eprintf("qn_socket_do_this, error sending\n");
    exit(QN_EXIT_FAILURE);
  }
  if (recv_ack(sock) != 0) {
    eprintf("qn_socket_do_this(): error receiving okay.\n");
    exit(QN_EXIT_FAILURE);
  }
  qn_add_socket_monitor();
}

int qn_socket_system(const char *command)
{
  const char *fn = "qn_socket_system";
  qn_request_t request;
  memset(&request, 0, sizeof request);
  const char *text = command != nullptr ? command : "";
  // A command cut to fit the record would run something else.
  if (strlen(text) >= sizeof request.filename) {
    eprintf("%s(): command of %zu bytes refused; at most %zu\n", fn, strlen(text), sizeof request.filename - 1);
    return -1;
  }
  qn_remove_socket_monitor();
  qn_set_funcs(nullptr, nullptr);
  request.action = 54;
  request.response = 1;
  request.vcsd_port = 0;
  memcpy(request.filename, text, strlen(text) + 1);
  const char *group = qn_group_name();
  snprintf(request.group, sizeof request.group, "%s", group != nullptr ? group : "");

  const int sock = agent_socket();
  if (send_record(sock, &request) != 0) {
    eprintf("%s(): Error sending\n", fn);
    exit(QN_EXIT_FAILURE);
  }
  if (recv_ack(sock) != 0) {
    eprintf("%s(): Error receiving okay.\n", fn);
    exit(QN_EXIT_FAILURE);
  }
  qn_response_t answer;
  memset(&answer, 0, sizeof answer);
  if (int r = recv_answer(sock, &answer))
    bad_answer(fn, r);
  qn_add_socket_monitor();
  qn_remove(answer.log_file_name, get_client_mode());
  return answer.flag;
}
