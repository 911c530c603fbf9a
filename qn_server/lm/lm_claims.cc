// Claims to serve a universe. A connection that announces a database server
// (SET_DB_SERVER_INFO) is taken at its word only once it has proved, in its
// very next request (DB_SERVER_PROOF), that it holds the installation key,
// and the login manager has then connected back to the announced address
// and port and was greeted there as a central server greets. Until then
// clients are not sent there, its identity as a central server is not
// listed, and it may do what any client may. The claim must name the
// claimer: its first address is the one the connection comes from. A
// universe that a proved, live server holds is given to no other claim.
//
// The check back waits for the greeting, without blocking on the connect,
// at most 2 s after the proof was accepted: that is the longest a claim
// holds the other clients. The proof is answered before the check, so that
// the server is back in its loop, greeting, when the check comes.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "client_server.h"
#include "installation_key.h"
#include "lm_claims.h"
#include "lm_connections.h"
#include "lm_registry.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "lm_claims";

using clock_type = std::chrono::steady_clock;

// How long a claimed server has to greet the connection back.
const std::chrono::milliseconds Greeting_wait(2000);

// The login manager's copy of the key.
qn_installation_key Key;

// A connection's claim between its SET_DB_SERVER_INFO and its proof.
struct claim_t {
  enum state_t { NONE, PENDING, REFUSED } state = NONE;
  std::string universe, hosts;
  int port = 0, kid_port = 0, inode = 0;
  // What the proof request of a refused claim is answered.
  std::string refusal;
};

claim_t Claims[QN_LM_MAX_CONNECTIONS];

bool valid_sock(int sock)
{
  return sock >= 0 && sock < QN_LM_MAX_CONNECTIONS;
}

bool peer_of(int sock, sockaddr_in *peer)
{
  socklen_t len = sizeof *peer;
  *peer = sockaddr_in{};
  return getpeername(sock, reinterpret_cast<sockaddr *>(peer), &len) == 0 && peer->sin_family == AF_INET;
}

// "address:port" of the peer, for the log.
std::string peer_text(int sock)
{
  sockaddr_in peer;
  if (!peer_of(sock, &peer))
    return "unknown peer";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
}

std::string first_of(const std::string &hosts)
{
  return hosts.substr(0, hosts.find(','));
}

bool loopback(const in_addr &a)
{
  return (ntohl(a.s_addr) >> 24) == 127;
}

// An address of one of this host's interfaces.
bool local_address(const in_addr &a)
{
  if (loopback(a))
    return true;
  ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0)
    return false;
  bool found = false;
  for (const ifaddrs *i = all; i != nullptr && !found; i = i->ifa_next)
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
      found = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == a.s_addr;
  freeifaddrs(all);
  return found;
}

// NULL when the first announced address is the claimer's own: the address
// the connection comes from, or for a peer on a loopback address, an
// address of this host. Else why not.
const char *names_claimer(int sock, const std::string &hosts)
{
  sockaddr_in peer;
  if (!peer_of(sock, &peer))
    return "the address it comes from is unknown";
  in_addr first{};
  if (inet_pton(AF_INET, first_of(hosts).c_str(), &first) != 1)
    return "its first address is no IPv4 address";
  if (first.s_addr == peer.sin_addr.s_addr)
    return nullptr;
  if (loopback(peer.sin_addr))
    return local_address(first) ? nullptr : "its first address is none of this host's";
  return "its first address is not the one it comes from";
}

void log_refusal(int sock, const claim_t &c, const char *why)
{
  eprintf("set_db_server_info(): the claim of socket [%d] from [%s] to serve [%s] at [%s] port [%d] is refused: %s\n",
          sock, peer_text(sock).c_str(), c.universe.c_str(), c.hosts.c_str(), c.port, why);
}

std::string refusal_text(const claim_t &c, const char *why)
{
  return "The login manager refused the claim to serve " + c.universe + ": " + why + ".";
}

// The socket of the connection whose listed claim holds the universe,
// other than sock; -1 when none does.
int other_holder(const std::string &universe, int sock)
{
  for (int s = 0; s < Max_files_open && s < QN_LM_MAX_CONNECTIONS; s++) {
    const connection_t &c = Connection[s];
    if (s != sock && c.connected && c.server_db != nullptr && universe == c.server_db)
      return s;
  }
  return -1;
}

// A listed server is stale when its connection has ended (and the close
// waits to be read), or when the new proved claim is for the very address
// and port it announced: only one server listens there, and it is the one
// that just proved itself.
bool stale(int holder, const claim_t &c)
{
  const connection_t &h = Connection[holder];
  pollfd p{holder, POLLIN, 0};
  if (poll(&p, 1, 0) == 1) {
    char byte;
    const ssize_t n = recv(holder, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return true;
  }
  return h.server_port == c.port && first_of(h.server_host != nullptr ? h.server_host : "") == first_of(c.hosts);
}

// NULL when the connection back is greeted as a central server greets (the
// welcome, then one number) before the deadline, else why not. The whole
// greeting is read: a close with bytes unread would reset the server's end,
// which the server reports as an error.
const char *greeted(int probe, clock_type::time_point deadline)
{
  unsigned char greeting[2 * INFO_WIRE_SIZE];
  size_t got = 0;
  while (got < sizeof greeting) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0)
      return "no greeting within 2 s on the connection back";
    pollfd p{probe, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR)
      return strerror(errno);
    if (ready <= 0)
      continue;
    ssize_t n = recv(probe, greeting + got, sizeof greeting - got, MSG_DONTWAIT);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0)
      return "the connection back was closed before a greeting";
    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      return strerror(errno);
  }
  info_t first;
  decode_info(greeting, &first);
  return first.nature == WELCOME_ABOARD ? nullptr : "the connection back was not greeted as a central server greets";
}

// NULL when the announced server greets at the first announced address
// (the one clients try first) and the port, else why not.
const char *check_back(const std::string &hosts, int port)
{
  const clock_type::time_point deadline = clock_type::now() + Greeting_wait;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 1 || port > 65535 || inet_pton(AF_INET, first_of(hosts).c_str(), &to.sin_addr) != 1)
    return "no address and port to connect back to";
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return strerror(errno);
  const char *why = nullptr;
  if (connect(probe, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
    why = strerror(errno);
  else
    why = greeted(probe, deadline);
  close(probe);
  return why;
}

int answer(int sock, int32_t value)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), "DB_SERVER_PROOF");
  return 0;
}

int answer_with_text(int sock, int32_t value, const std::string &text)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), "DB_SERVER_PROOF");
  QN_CHECK_STEP(qn_send_string(sock, text.c_str()), "DB_SERVER_PROOF");
  return 0;
}

// Reads the proof: 0 with its bytes, 1 when it is no data block of 32
// bytes (the stream is out of step), or the transfer code.
int recv_proof(int sock, unsigned char proof[QN_PROOF_SIZE])
{
  info_t head;
  if (int r = recv_response(sock, &head))
    return r;
  if (head.nature != DATA_RESPONSE || head.num != QN_PROOF_SIZE)
    return 1;
  info_type_t nature;
  int32_t packed = -1;
  if (int r = qn_recv_num(sock, &nature, &packed))
    return r;
  if (nature != DATA_RESPONSE || packed != 0)
    return 1;
  return recv_all(sock, proof, QN_PROOF_SIZE, 0);
}

} // namespace

int lm_installation_key(std::string *path, bool *made, std::string *why)
{
  *path = installation_key_path();
  return make_installation_key(*path, &Key, made, why);
}

void lm_take_claim(int sock, const char *universe, const char *hosts, int port, int kid_port, int inode)
{
  if (!valid_sock(sock))
    return;
  lm_claim_lapses(sock);
  claim_t &c = Claims[sock];
  c.universe = universe != nullptr ? universe : "";
  c.hosts = hosts != nullptr ? hosts : "";
  c.port = port;
  c.kid_port = kid_port;
  c.inode = inode;
  const char *why = nullptr;
  if (Connection[sock].server_db != nullptr)
    why = "the server of this connection is listed already";
  else if (c.universe.empty())
    why = "it names no universe";
  else
    why = names_claimer(sock, c.hosts);
  if (why != nullptr) {
    log_refusal(sock, c, why);
    c.state = claim_t::REFUSED;
    c.refusal = refusal_text(c, why);
    return;
  }
  c.state = claim_t::PENDING;
  dprintf("set_db_server_info(): socket [%d] claims [%s]; its proof is awaited\n", sock, c.universe.c_str());
}

// Its failed steps are logged under the registry's name, which served it
// before the claims had a unit of their own.
int set_db_server_info(int sock)
{
  char *universe = nullptr;
  char *hosts = nullptr;
  info_type_t nature;
  int32_t port = 0, kid_port = 0, inode = 0;
  int ret = qn_recv_null_string(sock, &universe);
  if (ret == 0)
    ret = qn_recv_null_string(sock, &hosts);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &port);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &kid_port);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &inode);
  if (ret != 0) {
    qn_check_ret("lm_registry", __LINE__, "SET_DB_SERVER_INFO", ret);
    free(universe);
    free(hosts);
    return ret;
  }
  lm_take_claim(sock, universe, hosts, port, kid_port, inode);
  free(universe);
  free(hosts);
  return 0;
}

void lm_claim_lapses(int sock)
{
  if (!valid_sock(sock))
    return;
  claim_t &c = Claims[sock];
  if (c.state == claim_t::PENDING)
    log_refusal(sock, c, "no proof of installation followed it");
  c = claim_t{};
}

void lm_forget_claim(int sock)
{
  if (valid_sock(sock))
    Claims[sock] = claim_t{};
}

namespace {

// 0 when no live server holds the universe (a stale entry is dropped),
// else -1 with the refusal logged and *refusal its text.
int claim_blocked(int sock, const claim_t &c, std::string *refusal)
{
  const int holder = other_holder(c.universe, sock);
  if (holder < 0)
    return 0;
  if (stale(holder, c)) {
    eprintf("db_server_proof(): the older entry of socket [%d] for [%s] is dropped\n", holder, c.universe.c_str());
    disconnect_lm_socket(holder, "stale server entry");
    return 0;
  }
  char why[96];
  snprintf(why, sizeof why, "the proved server on socket [%d] serves it", holder);
  log_refusal(sock, c, why);
  *refusal = refusal_text(c, why);
  return -1;
}

// The connection back; once greeted, the claim is the connection's entry.
void list_claim(int sock, const claim_t &c)
{
  if (const char *why = check_back(c.hosts, c.port)) {
    log_refusal(sock, c, why);
    return;
  }
  connection_t &conn = Connection[sock];
  free(conn.server_db);
  free(conn.server_host);
  conn.server_db = qn_strdup(c.universe.c_str());
  conn.server_host = qn_strdup(c.hosts.c_str());
  conn.server_port = c.port;
  conn.server_kid_port = c.kid_port;
  conn.inode = c.inode;
  dprintf("set_db_server_info(): socket [%d] serves [%s]\n", sock, c.universe.c_str());
  lm_show_server_identity(sock);
  lm_notify_dururuvoz();
}

// The connection's claim, which leaves it.
claim_t take_claim(int sock)
{
  claim_t c = std::move(Claims[sock]);
  Claims[sock] = claim_t{};
  return c;
}

} // namespace

int lm_list_claim(int sock)
{
  if (!valid_sock(sock) || Claims[sock].state != claim_t::PENDING)
    return -1;
  const claim_t c = take_claim(sock);
  std::string refusal;
  if (claim_blocked(sock, c, &refusal) != 0)
    return -1;
  list_claim(sock, c);
  return 0;
}

int serve_db_server_proof(int sock)
{
  const char *fn = "db_server_proof():";
  if (!valid_sock(sock))
    return 0;
  const claim_t c = take_claim(sock);
  if (c.state == claim_t::NONE) {
    eprintf("%s refused on socket [%d] from [%s]: no claim to serve a universe came before it\n", fn, sock,
            peer_text(sock).c_str());
    return answer_with_text(sock, QN_PROOF_CLAIM_REFUSED,
                            "The login manager refused the proof: no claim to serve a universe came before it.");
  }
  if (c.state == claim_t::REFUSED)
    return answer_with_text(sock, QN_PROOF_CLAIM_REFUSED, c.refusal);

  unsigned char challenge[QN_PROOF_CHALLENGE_SIZE];
  if (new_proof_challenge(challenge) != 0) {
    const char *why = "the login manager has no random bytes for a challenge";
    log_refusal(sock, c, why);
    return answer_with_text(sock, QN_PROOF_CLAIM_REFUSED, refusal_text(c, why));
  }
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), "DB_SERVER_PROOF");
  QN_CHECK_STEP(qn_send_data(sock, sizeof challenge, challenge), "DB_SERVER_PROOF");
  QN_CHECK_STEP(flush_send_buffer(), "DB_SERVER_PROOF");

  unsigned char proof[QN_PROOF_SIZE];
  const int got = recv_proof(sock, proof);
  // A challenge left unanswered past the wait limit: the serving loop
  // drops the connection with its own line.
  if (got == QN_WAIT_LIMIT_PASSED)
    return got;
  if (got != 0) {
    const char *why = got == 1 ? "its proof is no data block of 32 bytes" : "the connection ended before its proof";
    log_refusal(sock, c, why);
    if (got == 1) {
      answer_with_text(sock, QN_PROOF_NOT_ACCEPTED,
                       std::string("The login manager did not accept the proof: ") + why + ".");
      flush_send_buffer();
    }
    // What the peer sends next cannot be told from the rest of its proof.
    disconnect_lm_socket(sock, "malformed proof");
    return 0;
  }
  sockaddr_in peer;
  unsigned char expected[QN_PROOF_SIZE];
  const bool known = peer_of(sock, &peer);
  if (known)
    installation_proof(Key, challenge, c.universe.c_str(), peer, expected);
  if (!known || !proofs_match(proof, expected)) {
    log_refusal(sock, c, "its proof of installation was not made with this installation's key");
    return answer_with_text(sock, QN_PROOF_NOT_ACCEPTED,
                            "The login manager did not accept the proof: it was not made with this "
                            "installation's key.");
  }

  std::string refusal;
  if (claim_blocked(sock, c, &refusal) != 0)
    return answer_with_text(sock, QN_PROOF_CLAIM_REFUSED, refusal);
  eprintf("%s socket [%d] from [%s] proved itself a server of this installation for [%s]\n", fn, sock,
          peer_text(sock).c_str(), c.universe.c_str());
  int ret = answer(sock, QN_PROOF_ACCEPTED);
  if (ret == 0 && (ret = flush_send_buffer()) != 0)
    qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF", ret);
  if (ret != 0)
    return ret;
  list_claim(sock, c);
  return 0;
}
