// Connections to the central server and server_kid, the login manager's
// server directory for remote mode, and version-control daemon sockets.
#include "qn_connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "client_server.h"
#include "connect_steps.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_lm_connect.h"

namespace {

// The login manager that last welcomed a remote-mode request.
char Lm_host[256];
// The port that actually answered, which can lie above the one the caller first asked for.
int Lm_port = 0;
// Tells whether Lm_host and Lm_port hold a real answer. It is set on the first welcome and nothing
// here clears it again.
int Lm_remembered = 0;

// Takes 0 to mean "no socket", the same convention the connection state uses, so calling it on an
// end that was never opened does nothing.
void close_sock(int *sock)
{
  if (*sock > 0)
    close(*sock);
  *sock = 0;
}

// The sockets themselves are kept by the connection state (qn_server_conn).
void close_both()
{
  // Copies are taken because close_sock() zeroes only the variable it is given. The connection
  // state itself is reset by set_server_sockets() below; without that it would go on handing out
  // closed descriptors.
  int server = server_socket(), kid = server_kid_socket();
  close_sock(&server);
  close_sock(&kid);
  set_server_sockets(0, 0);
}

// The server greets with its welcome (or SERVER_FULL) and then the inode of
// the Server_status file it wrote. A receive that fails means there is no
// usable connection, whatever QUARN_IGNORE_INODE says.
int welcome_and_inode(const char *fn, int inode)
{
  info_t info;
  int ret = recv_response(server_socket(), &info);
  if (ret != 0) {
    eprintf("%s ERROR receiving welcome.\n", fn);
    close_both();
    return ret;
  }
  // A full server sends no inode that is waited for here, so this returns before the second
  // receive. The sockets are shut down but stay recorded in the connection state.
  if (info.nature == SERVER_FULL) {
    set_server_connected(0);
    shutdown(server_socket(), SHUT_RDWR);
    shutdown(server_kid_socket(), SHUT_RDWR);
    return QN_CONNECT_REFUSED;
  }
  // Only a welcome marks the process as connected and stores its number. Any other nature except
  // SERVER_FULL falls through to the inode check without touching either.
  if (info.nature == WELCOME_ABOARD) {
    set_server_connected(1);
    set_server_conn_number(info.num);
  }

  info_type_t nature;
  int32_t server_inode = 0;
  ret = qn_recv_num(server_socket(), &nature, &server_inode);
  if (ret != 0) {
    eprintf("%s ERROR receiving inode.\n", fn);
    // Undoes the flag set by the welcome a moment ago, since the greeting counts only when both of
    // its parts have arrived.
    set_server_connected(0);
    close_both();
    return ret;
  }
  // The variable's presence is enough; its value is not looked at. The test comes after the
  // receive, so the inode has been taken off the stream either way.
  if (getenv("QUARN_IGNORE_INODE") != nullptr)
    return 0;
  if (server_inode == inode)
    return 0;
  eprintf("%s ERROR - Server/client status file mismatch.\n", fn);
  eprintf("%s ERROR - Server [%08x] Client [%08x]\n", fn, static_cast<unsigned>(server_inode),
          static_cast<unsigned>(inode));
  // The connected flag and the sockets stay as they are here, unlike in the receive failures
  // above, so a caller that gives up has to disconnect itself.
  return -1;
}

} // namespace

// Takes a single host through socket, optional bind and connect, once for the server and once for
// server_kid, and reads the welcome only when both connects succeeded. A comma in the host hands
// the whole job to connect_mult_server().
int connect_server(const char *host, int port, int kid_port, int inode)
{
  const char *fn = "connect_server():";
  if (host != nullptr && strchr(host, ',') != nullptr) {
    // Whatever code the list variant fails with, even a full server or an inode mismatch, becomes
    // QN_SERVER_UNREACHABLE below. The sockets are closed as well, which matters for the mismatch
    // because welcome_and_inode() leaves them open.
    int ret = connect_mult_server(host, port, kid_port, inode);
    if (ret == 0)
      return 0;
    eperror("*** connect_mult_server");
    set_server_connected(0);
    close_both();
    return QN_SERVER_UNREACHABLE;
  }

  in_addr addr;
  // Both flags are declared ahead of the first goto, because C++ does not allow a jump past an
  // initialisation into the scope of the variable.
  bool server_ok = false;
  bool kid_ok = false;
  if (host == nullptr)
    goto unreachable;
  if (!qn_first_address(host, &addr)) {
    eprintf("%s INFO getNetworkHostInfo() failed for [%s]\n", fn, host);
    goto unreachable;
  }

  {
    // The inner block keeps these initialised locals out of scope at the unreachable label;
    // without it the gotos above would not compile.
    const bool bind_it = qn_binding_wanted();
    std::string ip;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    if (server < 0) {
      eprintf("%s ERROR - socket() failed, errno: [%d]\n", fn, errno);
      eperror("*** connect_server(): Getting the primary server socket");
      close_both();
      return QN_SOCKET_ERROR;
    }
    // Recorded before the connect and with no kid yet, so that close_both() can release this
    // socket if the kid's socket cannot be made.
    set_server_sockets(server, 0);
    if (bind_it && qn_bind_selected(server, &ip) != 0)
      eprintf("connect_server(): INFO bind failed for client IP [%s] on [%d]\n", ip.c_str(), server);
    // A failure does not end the attempt here. The kid is still tried, and the two results are
    // judged together after the block.
    server_ok = qn_connect_to(server, addr, port) == 0;
    if (!server_ok)
      dprintf("%s connect to the server port [%d] failed, errno [%d]\n", fn, port, errno);

    const int kid = socket(AF_INET, SOCK_STREAM, 0);
    if (kid < 0) {
      eprintf("%s INFO - socket() failed, errno: [%d]\n", fn, errno);
      eperror("**** connect_server(): Getting the primary server_kid socket");
      close_both();
      return QN_SOCKET_ERROR;
    }
    set_server_sockets(server, kid);
    if (bind_it && qn_bind_selected(kid, &ip) != 0)
      eprintf("%s INFO bind failed for client IP [%s] on [%d]\n", fn, ip.c_str(), kid);
    kid_ok = qn_connect_to(kid, addr, kid_port) == 0;
  }
  if (server_ok && kid_ok)
    return welcome_and_inode(fn, inode);

// Reached by the gotos and also by falling through when either connect failed, so one good
// connection without the other is closed too.
unreachable:
  eperror("*** connect_server(): Doing the connect");
  close_both();
  return QN_SERVER_UNREACHABLE;
}

// connect_first_answering() picks the address and delivers the connected server socket. On failure
// its code is passed on and nothing has been recorded in the connection state yet.
int connect_mult_server(const char *list, int port, int kid_port, int inode)
{
  const char *fn = "connect_mult_server():";
  in_addr winner_addr{};
  int server = 0;
  int ret = connect_first_answering(fn, list, port, QN_SERVER_UNREACHABLE,
                                    "*** connect_mult_server(): Doing the connect", &server, &winner_addr);
  if (ret != 0)
    return ret;
  set_server_sockets(server, 0);

  const int kid = socket(AF_INET, SOCK_STREAM, 0);
  if (kid < 0) {
    eprintf("%s INFO - socket() failed, errno: [%d]\n", fn, errno);
    eperror("**** connect_mult_server(): Getting the primary server_kid socket");
    close_both();
    return QN_SOCKET_ERROR;
  }
  set_server_sockets(server, kid);
  std::string ip;
  if (qn_binding_wanted())
    qn_bind_selected(kid, &ip);
  // The kid goes to the address that won the server connection, not to the list again, so that
  // both connections end at the same host.
  if (qn_connect_to(kid, winner_addr, kid_port) != 0) {
    eperror("*** connect_mult_server(): Doing the kid connect");
    close_both();
    return QN_SERVER_UNREACHABLE;
  }
  return welcome_and_inode(fn, inode);
}

// Works in three stages: find a port where a login manager greets, ask it about the universe, then
// keep or close the connection. The output arguments are written only when the universe is served.
int get_remote_connect_info(const char *lm_host, int lm_port, const char *universe, char **server_host,
                            char **server_ip, int *server_port, int *kid_port, int *inode)
{
  const char *fn = "get_remote_connect_info():";
  // A wrong mode is only reported; the request goes on.
  if (get_client_mode() != QN_MODE_REMOTE)
    eprintf("%s ERROR - client mode is not QN_MODE_REMOTE [%d]\n", fn, get_client_mode());

  const bool remembered = lm_host == nullptr;
  std::string host;
  if (remembered) {
    if (!Lm_remembered)
      return QN_UNKNOWN_HOST;
    host = Lm_host;
    // The caller's lm_port is ignored in this case, as the remembered port belongs to the
    // remembered host.
    lm_port = Lm_port;
  } else {
    host = lm_host;
  }

  in_addr addr;
  // A dotted address is taken as it stands; only other text goes to the resolver.
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1 && !qn_first_address(host.c_str(), &addr)) {
    eprintf("%s ERROR for getNetworkHostInfo() FAILED for [%s]\n", fn, host.c_str());
    return QN_UNKNOWN_HOST;
  }

  std::string ip;
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    eperror("*** Getting the primary socket (get_remote_connect_info)");
    disconnect_server();
    return QN_SOCKET_ERROR;
  }
  if (qn_bind_selected(sock, &ip) != 0)
    eprintf("%s INFO bind failed for client IP [%s] to conn sock [%d]\n", fn, ip.c_str(), sock);

  // A fresh socket for the next port after a refused or silent one.
  auto renew = [&](const char *why) -> bool {
    // sock is captured by reference, so the loop goes on with the new descriptor. When no new one
    // can be had, the old one is already closed and the caller of renew() just returns.
    close(sock);
    sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
      eperror("*** Getting another primary socket (get_remote_connect_info)");
      disconnect_server();
      return false;
    }
    if (qn_bind_selected(sock, &ip) != 0)
      eprintf("%s INFO (%s) rebind failed for client IP [%s] to conn sock [%d]\n", fn, why, ip.c_str(), sock);
    return true;
  };

  int port = lm_port;
  bool reached = false;
  int last_errno = 0;
  // With lm_port 5000 the ports are 5000, 5011, 5022 and so on up to 5099. The break skips the
  // step, so port still names the one that answered after the loop.
  for (int tries = 0; tries < QN_LM_PORT_TRIES; tries++, port += 11) {
    if (qn_connect_to(sock, addr, port) == 0) {
      fd_set rset;
      FD_ZERO(&rset);
      int n = -1;
      // FD_SET on a descriptor of FD_SETSIZE or more would write beyond the set. Such a socket
      // skips the wait; n stays -1 and it counts as reached.
      if (sock < FD_SETSIZE) {
        FD_SET(sock, &rset);
        timeval tv{QN_LM_WELCOME_WAIT, 0};
        n = select(sock + 1, &rset, nullptr, nullptr, &tv);
      }
      // Only 0, a time-out without a greeting, sends the search to the next port. Data, a closed
      // connection or a failed select() all end the search, and recv_response() below finds out
      // which it was.
      if (n != 0) {
        reached = true;
        break;
      }
      if (!renew("select"))
        return QN_SOCKET_ERROR;
      continue;
    }
    // Saved at once, because the close() and socket() calls that follow may change errno before
    // the final report.
    last_errno = errno;
    if (last_errno == ECONNREFUSED && !renew("ECONNREFUSED"))
      return QN_SOCKET_ERROR;
  }
  if (!reached) {
    close(sock);
    errno = last_errno;
    eperror("*** Doing the connect (get_remote_connect_info)");
    // This acts on the process's server connection, not on sock, which was closed separately
    // above. A failed search for a login manager therefore also ends an existing server
    // connection.
    disconnect_server();
    return QN_LM_UNREACHABLE;
  }

  info_t info;
  int ret = recv_response(sock, &info);
  if (ret != 0) {
    eprintf("%s ERROR receiving welcome.\n", fn);
    close(sock);
    return ret;
  }
  if (info.nature == SERVER_FULL) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return QN_CONNECT_REFUSED;
  }
  if (info.nature == WELCOME_ABOARD) {
    // The host is kept as the text it was asked by, so it is resolved anew next time. The port is
    // the one that answered: asked for 5000 and greeted on 5022, the next call with a null lm_host
    // starts at 5022.
    snprintf(Lm_host, sizeof Lm_host, "%s", host.c_str());
    Lm_port = port;
    Lm_remembered = 1;
  }

  request_t req{GET_DB_SERVER_INFO, 0, 0, 0};
  info_type_t nature;
  int32_t served = 0, sport = 0, skid = 0, sinode = 0;
  char *address = nullptr;
  // The order of the calls is the order of the exchange, and the first failure stops the chain
  // with its code in ret. The address, ports and inode are read only when served is 1; otherwise
  // nothing more is expected.
  if ((ret = send_request(sock, req)) != 0 || (ret = qn_send_string(sock, universe)) != 0 ||
      (ret = qn_recv_num(sock, &nature, &served)) != 0 ||
      (served == 1 && ((ret = qn_recv_null_string(sock, &address)) != 0 ||
                       (ret = qn_recv_num(sock, &nature, &sport)) != 0 ||
                       (ret = qn_recv_num(sock, &nature, &skid)) != 0 ||
                       (ret = qn_recv_num(sock, &nature, &sinode)) != 0))) {
    qn_check_ret("qn_connect", __LINE__, "GET_DB_SERVER_INFO", ret);
    // The address may have arrived before a later receive failed; free() accepts the null it holds
    // otherwise.
    free(address);
    close(sock);
    return ret;
  }

  // Host and address get the same text but as two separate allocations, since the caller frees
  // each of them.
  if (served == 1) {
    *server_host = qn_strdup(address ? address : "");
    *server_ip = address ? address : qn_strdup("");
    *server_port = sport;
    *kid_port = skid;
    *inode = sinode;
    // Kept as the login-manager connection unless the process has one;
    // kept connections subscribe, or the login manager closes them soon.
    char *reason = nullptr;
    const char *prog = get_prog_name();
    // The tests run left to right, so a remembered host or an existing login-manager connection
    // means that no subscription is sent. On success sock now belongs to the connection state and
    // must not be closed here.
    if (!remembered && lm_socket() == 0 && subscribe_lm(sock, universe, prog ? prog : "quarn", &reason) == 0) {
      set_lm_sock(sock);
      return 0;
    }
    // A refused subscription does not spoil the answer: the socket is closed and the call still
    // returns 0.
    free(reason);
  }
  close(sock);
  return served == 1 ? 0 : QN_DB_NOT_SERVED;
}

// Each step runs only if the one before it succeeded. A transfer failure is reported and returned,
// but the server connection is left open.
int popup_issue_request(const char *issue)
{
  request_t req{POPUP_ISSUE, 0, 0, 0};
  const int sock = server_socket();
  int ret = send_request(sock, req);
  if (ret == 0)
    ret = qn_send_string(sock, issue);
  info_type_t nature;
  int32_t status = 0;
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &status);
  if (ret != 0) {
    qn_check_ret("qn_connect", __LINE__, "POPUP_ISSUE", ret);
    return ret;
  }
  return status;
}

int disconnect_server()
{
  if (server_connected()) {
    // The flag decides only between an orderly shutdown and a notice about an incomplete
    // connection; the sockets are closed in both cases.
    set_server_connected(0);
    // shutdown() ends the TCP connection itself, even if another process still holds a copy of the
    // descriptor; close() alone would not.
    if (server_socket() > 0)
      shutdown(server_socket(), SHUT_RDWR);
    if (server_kid_socket() > 0)
      shutdown(server_kid_socket(), SHUT_RDWR);
    dprintf("disconnect_server(): INFO disconnected!\n");
  } else {
    eprintf("disconnect_server(): INFO Removed incomplete connection\n");
  }
  // A half-made connection's sockets are closed too, so none is left behind.
  close_both();
  return 0;
}

// The socket is handed to the caller and never entered in the connection state, so
// disconnect_server() does not close it.
int connect_vcs_daemon(const char *host, int port)
{
  in_addr addr;
  if (host == nullptr || (inet_pton(AF_INET, host, &addr) != 1 && !qn_first_address(host, &addr))) {
    eperror("connect_vcs_daemon(): getNetworkHostInfo() FAILED - QN_HOST_NOT_FOUND");
    return 0;
  }
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    eperror("*** Getting the primary socket - QN_GETTING_SOCKET");
    return 0;
  }
  // The daemon admits only the address its server saw this client come from.
  std::string ip;
  if (qn_binding_wanted() && qn_bind_selected(sock, &ip) != 0)
    eprintf("connect_vcs_daemon(): INFO bind failed for client IP [%s] on [%d]\n", ip.c_str(), sock);
  if (qn_connect_to(sock, addr, port) != 0) {
    eperror("*** Doing the connect - QN_CONNECTION_REFUSED");
    close(sock);
    return 0;
  }
  return sock;
}
