// issues_kid: the agent of the Issues GUI. It connects back to its GUI and
// serves the remote file layer and the GUI's agent requests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent_runtime.h"
#include "client_server.h"
#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_path_expand.h"
#include "sock_transfer.h"

namespace {

// Actions of the request record this agent carries out.
enum {
  IKD_STOP = -99,
  IKD_EXPAND = 55,
};

const char Recv_problem[] = "*** Issues_kid ... problem receiving";

int Client_socket = 0;
int Vcsd_socket = 0;
int Remote = 0;
char Universe_env[QN_UNIVERSE_ENV_SIZE];
char *Workdir = nullptr;
int Parent_pid = 0;

// Expands the record's text on this host and sends it at once.
int expand_text(qn_request_t *req)
{
  char out[QN_EXPAND_BUF_SIZE];
  expand_path(req->filename, out, QN_MODE_LOCAL);
  return qn_send_null_string(Client_socket, out);
}

// The daemon named in the record; 0 when the connection failed.
int attach_vcs_daemon(const qn_request_t *req)
{
  if (Vcsd_socket != 0) {
    dprintf("IKD: Socket to Vcs Daemon still active!!\n");
    close(Vcsd_socket);
    Vcsd_socket = 0;
  }
  Vcsd_socket = connect_vcs_daemon(req->vcsd_ip, req->vcsd_port);
  if (Vcsd_socket == 0) {
    eprintf("IKD: Vcs Daemon Connect Failure: ip[%s], port[%d]\n", req->vcsd_ip, req->vcsd_port);
    return 0;
  }
  // Commands this agent runs must not hold the daemon connection.
  fcntl(Vcsd_socket, F_SETFD, FD_CLOEXEC);
  return 1;
}

} // namespace

void handle_qn_request()
{
  dprintf("IKD: handle_qn_request()\n");
  qn_request_t req;
  if (recv_qn_request(Client_socket, &req) != 0) {
    eprintf("%s\n", Recv_problem);
    exit(QN_KID_EXIT_RECV);
  }
  qn_send_num(Client_socket, DATA_RESPONSE, 1);
  flush_send_buffer();

  if (req.action == IKD_STOP) {
    close(Client_socket);
    dprintf("(Issues_kid down, do be do down down)\n");
    exit(QN_KID_EXIT_STOP);
  }
  // Texts from the wire end inside their fields.
  req.filename[sizeof req.filename - 1] = '\0';
  req.vcsd_ip[sizeof req.vcsd_ip - 1] = '\0';

  int result = 1;
  bool ready = req.vcsd_port == 0 || attach_vcs_daemon(&req);
  if (ready) {
    switch (req.action) {
    case IKD_EXPAND:
      result = expand_text(&req);
      break;
    default:
      dprintf("IKD: handle_qn_request(): action %d not served\n", req.action);
      result = 1;
      break;
    }
  }
  if (req.response) {
    qn_response_t resp;
    memset(&resp, 0, sizeof resp);
    resp.flag = result;
    send_qn_response(Client_socket, &resp);
  }
}

void disconnect_from_vcs_daemon()
{
  if (Vcsd_socket == 0) {
    dprintf("Received Disconnect From Vcs Daemon, but there was no connection!!\n");
    return;
  }
  shutdown(Vcsd_socket, SHUT_RDWR);
  close(Vcsd_socket);
  Vcsd_socket = 0;
}

int main(int argc, char **argv)
{
  Client_socket = init_kid_of_client(argc, argv, &Remote, Universe_env, &Workdir, &Parent_pid);
  serve_client(Client_socket);
}
