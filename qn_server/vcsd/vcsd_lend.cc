// Whom the daemon serves. The server lends it to one client at a time: on
// the daemon's own server connection it names the addresses that client may
// connect from, the user it proved and whether it runs as root or the
// owner on the server's host (VCSD_LEND), and later takes the daemon back
// (VCSD_RETURN). Any other connection, or a second one of the borrower, is
// closed unanswered; nothing one borrower set reaches the next.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "client_server.h"
#include "item_env.h"
#include "peer_account.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_server_conn.h"
#include "sock_transfer.h"
#include "vcsd_state.h"

extern char **environ;

namespace {

enum {
  // How long a connection that came before its lend record waits for it.
  LEND_WAIT_MS = 2000,
  // Addresses one lend may name: the borrower's, and its agent's.
  LEND_MAX_ADDRESSES = 4,
  // While no client is connected, records wait in the server connection
  // until this many bytes have gathered (some hundred records), or until a
  // client comes; the end of the connection wakes the daemon at once.
  LEND_BACKLOG_BYTES = 16384,
};

bool Lent = false;
std::vector<in_addr_t> Lent_from;
std::string Lent_user;
bool Lent_privileged = false;
borrower_t Borrower;
// The one client connection, -1 when none is open.
int Client = -1;
// The environment as serving began, owned here for good (never destroyed,
// not even at exit): the environment points into it after every restore.
std::vector<char *> &Startup_env = *new std::vector<char *>;

// The bytes that make the server connection readable: 1 while records
// must be read as they come, LEND_BACKLOG_BYTES while they may wait.
int Server_low_mark = 1;
// Records are being read: a client connection a return closes leaves the
// mark to whoever reads them, who may still wait for the next record.
bool Taking = false;

// A record changes nothing until a client connects, or while one is
// connected: only then is each read at once. Otherwise the daemon would wake
// twice for every loan its borrower makes, though whom it admits is read
// anyway, from every record sent so far, when the next connection comes.
// Records are always read with the mark at 1, so that a wait for the rest of
// one never waits for more bytes than the server sent.
void watch_records(bool each)
{
  const int mark = each ? 1 : LEND_BACKLOG_BYTES;
  if (mark == Server_low_mark)
    return;
  if (setsockopt(server_socket(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0)
    Server_low_mark = mark;
  else
    eprintf("Vcsd [%d]: server connection's low mark stays at %d: %s\n", Our_pid, Server_low_mark, strerror(errno));
}

void unlend()
{
  Lent = false;
  Lent_from.clear();
  Lent_user.clear();
  Lent_privileged = false;
}

// The lend record's user and flag, after its addresses; 0 or the transfer
// code.
int lend_borrower(int server, std::string *user, bool *privileged)
{
  char *text = nullptr;
  int ret = qn_recv_string(server, &text);
  if (ret == 0)
    *user = text != nullptr ? text : "";
  free(text);
  info_type_t nature;
  int32_t flag = 0;
  if (ret == 0)
    ret = qn_recv_num(server, &nature, &flag);
  *privileged = flag == 1;
  return ret;
}

// The addresses of a lend record, or false (with a line) when one is not a
// dotted address.
bool lend_addresses(char **texts, int32_t count, std::vector<in_addr_t> *out)
{
  if (count < 1 || count > LEND_MAX_ADDRESSES) {
    eprintf("Vcsd [%d]: lend record ignored: %d addresses\n", Our_pid, count);
    return false;
  }
  for (int32_t i = 0; i < count; i++) {
    in_addr addr;
    if (strlen(texts[i]) >= INET_ADDRSTRLEN || inet_pton(AF_INET, texts[i], &addr) != 1) {
      eprintf("Vcsd [%d]: lend record ignored: bad address [%.40s%s]\n", Our_pid, texts[i],
              strlen(texts[i]) > 40 ? "..." : "");
      return false;
    }
    out->push_back(addr.s_addr);
  }
  return true;
}

// One record from the server connection; false when the connection is gone
// or out of step.
bool take_record()
{
  const int server = server_socket();
  request_t req{};
  int count = 0;
  recv_kid_request(server, &req, &count);
  if (count != REQUEST_WIRE_SIZE)
    return false;
  switch (req.nature) {
  case VCSD_LEND: {
    char **texts = nullptr;
    int32_t n = 0;
    std::string user;
    bool privileged = false;
    int ret = qn_recv_string_array(server, &texts, &n);
    if (ret == 0)
      ret = lend_borrower(server, &user, &privileged);
    unlend();
    if (ret != 0) {
      qn_free_string_array(texts);
      eprintf("Vcsd [%d]: lend record unreadable - %d\n", Our_pid, ret);
      return false;
    }
    std::vector<in_addr_t> from;
    if (lend_addresses(texts, n, &from)) {
      Lent = true;
      Lent_from = from;
      Lent_user = user;
      Lent_privileged = privileged;
      dprintf("Vcsd [%d]: lent to [%s] at [%s]%s%s\n", Our_pid, user.c_str(), texts[0], n > 1 ? " and more" : "",
              privileged ? ", its owner" : "");
    }
    qn_free_string_array(texts);
    return true;
  }
  case VCSD_RETURN:
    dprintf("Vcsd [%d]: given back\n", Our_pid);
    unlend();
    if (Client >= 0)
      drop_connection(Client);
    return true;
  default:
    // Nothing else travels this way; what follows the header is unknown.
    eprintf("Vcsd [%d]: request %d on the server connection ignored\n", Our_pid, static_cast<int>(req.nature));
    return true;
  }
}

// Takes the records the server has sent: those waiting now, and, with a
// wait, those that come until the daemon is lent or the wait is over. A
// server connection that is gone ends the daemon.
void take_records(int wait_ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int left = 0;
    if (wait_ms > 0 && !Lent) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      left = ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
    }
    pollfd p{server_socket(), POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return;
    if (!take_record())
      drop_connection(server_socket());
  }
}

// Whether the open client connection has ended without the daemon having
// read its end: a borrower that closes and at once connects again must not
// find the daemon busy with the connection it left.
bool client_ended()
{
  return connection_ended(Client);
}

const char *refusal(int sock, std::string *from)
{
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char text[INET_ADDRSTRLEN] = "?";
  const bool known = getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
                     peer.sin_family == AF_INET && inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr;
  *from = text;
  // What the server sent before it answered the borrower decides.
  take_records(0);
  if (!Lent)
    take_records(LEND_WAIT_MS);
  if (!Lent)
    return "not lent";
  bool named = false;
  for (in_addr_t a : Lent_from)
    named = named || (known && a == peer.sin_addr.s_addr);
  if (!named)
    return "wrong address";
  if (Client >= 0 && client_ended())
    drop_connection(Client);
  if (Client >= 0)
    return "busy";
  return nullptr;
}

} // namespace

bool connection_ended(int sock)
{
  char byte;
  ssize_t n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void serve_server_connection()
{
  watch_records(true);
  Taking = true;
  take_records(0);
  Taking = false;
  watch_records(Client >= 0);
}

bool admit_client(int sock)
{
  watch_records(true);
  Taking = true;
  std::string from;
  const char *why = refusal(sock, &from);
  Taking = false;
  if (why == nullptr) {
    Client = sock;
    Borrower.user = Lent_user;
    Borrower.host = from;
    // Named by the server, and this very connection's end is theirs: a
    // process of another account of this host that came first is served
    // as the borrower's user, never as the daemon itself.
    Borrower.privileged = Lent_privileged && peer_is_own_account(sock) == 1;
    return true;
  }
  eprintf("Vcsd [%d]: refused connection from %s: %s\n", Our_pid, from.c_str(), why);
  close(sock);
  watch_records(Client >= 0);
  return false;
}

void client_closed(int sock)
{
  if (sock != Client)
    return;
  Client = -1;
  Borrower = borrower_t{};
  if (!Taking)
    watch_records(false);
  // The descriptor may come back for the next borrower, who starts plain.
  encrypt_data_disable();
  forget_env();
  clearenv();
  for (char *text : Startup_env)
    putenv(text);
}

const borrower_t &borrower()
{
  return Borrower;
}

void keep_startup_env()
{
  for (char **e = environ; e != nullptr && *e != nullptr; e++)
    Startup_env.push_back(qn_strdup(*e));
}
