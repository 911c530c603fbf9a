// One request on a daemon connection: the header, then the remote file
// layer's handler for its code, or the daemon's own. A closed client
// connection is dropped; a closed server connection ends the daemon.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

#include "agent_file_service.h"
#include "client_server.h"
#include "qn_errors.h"
#include "item_env.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_remote.h"
#include "vcsd_state.h"
#include "vcsd_version.h"

namespace {

struct vcsd_handler_t {
  int code;
  int (*handler)(int sock);
};

// The daemon's own requests. For each, the header's number switches this
// connection's scrambling on (not 0) or off for the exchange that follows.
// A handler that fails (a transfer or size error) ends that connection:
// the daemon serves the next borrower.
const vcsd_handler_t Vcsd_handlers[] = {
  {EXEC_REMOTE_CMD, handle_exec_remote_cmd},
  {KID_PUTENV, take_kid_env},
  {VCS_COMMAND, handle_vcs_command},
  {WWW_EXEC_REMOTE_SCRIPT, handle_exec_remote_script},
};

} // namespace

void drop_connection(int sock)
{
  const bool server = sock == server_socket();
  shutdown(sock, SHUT_RDWR);
  close(sock);
  if (!server)
    close_files_of(sock);
  if (sock < Max_files_open) {
    if (!server && Connection[sock].connected) {
      Connection[sock].connected = 0;
      Connection[sock].requested = 0;
      Num_connected--;
    }
    free(Connection[sock].id_string);
    Connection[sock].id_string = nullptr;
  }
  dprintf("Vcsd [%d]: handle_vcs_incoming: %s on %d has disconnected!", Our_pid, server ? "Server" : "Client", sock);
  if (!server) {
    client_closed(sock);
    return;
  }
  // The server shrinks its pool by closing a daemon's connection.
  if (Num_connected > 0)
    eprintf("Vcsd [%d]: handle_vcs_incoming(), [%d] Clients still connected!\n", Our_pid, Num_connected);
  exit(VCSD_EXIT_OK);
}

int recv_kid_request(int sock, request_t *request, int *count)
{
  // A header always travels plain, whichever connection the last exchange
  // scrambled.
  int scrambled = encrypt_data_disable();
  unsigned char wire[REQUEST_WIRE_SIZE];
  int32_t got = 0;
  int r = recv_all_counted(sock, wire, REQUEST_WIRE_SIZE, 0, &got);
  if (scrambled != 0)
    encrypt_data_enable(scrambled);
  if (r != 0) {
    // A peer gone between requests closed; one gone inside a header failed.
    *count = r == QN_NOTHING_RECEIVED && got == 0 ? 0 : -1;
    return *count;
  }
  decode_request(wire, request);
  *count = REQUEST_WIRE_SIZE;
  return *count;
}

int handle_vcs_incoming(int sock)
{
  if (sock == server_socket()) {
    serve_server_connection();
    return 0;
  }
  request_t req{};
  int count = 0;
  recv_kid_request(sock, &req, &count);
  if (debug()) {
    char when[32];
    time_t now = time(nullptr);
    struct tm tmv;
    strftime(when, sizeof when, "%H:%M:%S", localtime_r(&now, &tmv));
    dprintf("Vcsd [%d]: %s handle_vcs_incoming: Activity on %d...", Our_pid, when, sock);
  }
  if (count != REQUEST_WIRE_SIZE) {
    if (count < 0)
      dprintf("Vcsd [%d]: handle_vcs_incoming(), socket %d, err - %d", Our_pid, sock, count);
    drop_connection(sock);
    return 0;
  }
  if (sock < Max_files_open)
    Connection[sock].requested = 1;
  if (handle_qn_layer(sock, req.nature) != 0)
    return 0;
  int code = static_cast<int>(req.nature);
  for (const vcsd_handler_t &h : Vcsd_handlers) {
    if (h.code != code)
      continue;
    if (req.num != 0)
      encrypt_data_enable(sock);
    else
      encrypt_data_disable();
    if (int ret = h.handler(sock)) {
      eprintf("Vcsd [%d]: handle_vcs_incoming: request %d on socket %d failed - %d\n", Our_pid, code, sock, ret);
      drop_connection(sock);
    }
    return 0;
  }
  dprintf("Vcsd [%d]: HUH?!  %d", Our_pid, code);
  eprintf("Vcsd [%d]: handle_vcs_incoming: The client on socket %d just\n", Our_pid, sock);
  eprintf("           sent a bizzarre request... %d\n", code);
  return 0;
}
