// The login manager's requests: one table of served codes and who may send
// each (lm_request_table.def), the old codes still answered, and the opening
// of connections.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "lm_claims.h"
#include "lm_connections.h"
#include "lm_dispatch.h"
#include "lm_heartbeats.h"
#include "lm_peers.h"
#include "lm_registry.h"
#include "lm_server_units.h"
#include "lm_user_requests.h"
#include "login_throttle.h"
#include "peer_account.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_time.h"
#include "request_rights.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

// Serves one request per call of handle_lm_incoming(): it reads the request, finds its row in
// Requests, checks the sender's right and calls the row's handler, which receives further items
// and sends the answer itself. What a connection has achieved lives in its Connection slot:
// lm_open_connection() resets the slot, serve_subscribe() sets the flag lacks_right() reads, and
// serve_identify() marks the registration. A slot must be opened before its first request, because
// it may still hold what an earlier user of the same socket number left. Connections are ended
// through disconnect_lm_socket().
const char Module[] = "lm_dispatch";

// The old protocol's VALIDATE_USER; it carries nothing that can be checked.
const int OLD_VALIDATE_USER = 510;


const char *identity_of(int sock)
{
  return Connection[sock].id_string != nullptr ? Connection[sock].id_string : "NULL";
}

// The number may still sit in the send buffer on return, so callers that close or exit next flush
// first.
int answer(int sock, int32_t value, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), what);
  return 0;
}

bool show_heartbeats()
{
  return debug() || getenv("QUARN_SHOW_HEARTBEAT") != nullptr;
}

// ------------------------------------------------------------ handlers

int serve_how_many(int sock)
{
  // The asking connection is in this count too, since lm_open_connection() counted it.
  return answer(sock, Num_connected, "HOW_MANY_OTHER_CLIENTS");
}

int serve_server_time(int sock)
{
  return answer(sock, static_cast<int32_t>(time(nullptr)), "SERVER_TIME");
}

int serve_subscribe(int sock)
{
  connection_t &c = Connection[sock];
  char *identity = nullptr;
  QN_CHECK_STEP(qn_recv_string(sock, &identity), "SUBSCRIBE");
  // An identity of 1500 characters gets its terminator at index 1023 and so keeps its first 1023.
  if (strlen(identity) > QN_LM_ID_MAX)
    identity[QN_LM_ID_MAX] = '\0';
  int result = verify_version(identity);
  // The identity is handed over whether or not the version passed. It is neither used nor freed
  // here afterwards.
  lm_take_identity(sock, identity);
  // Written on both outcomes, so a later SUBSCRIBE that fails takes back the right an earlier one
  // gave.
  c.subscribed = result == 0;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, result), "SUBSCRIBE");
  if (result == 0) {
    // The second number carries nothing a client uses.
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), "SUBSCRIBE");
    return 0;
  }
  char *text = get_error_strings("Subscription error of the client to the Quarn login manager.");
  int ret = qn_send_string(sock, text);
  free(text);
  // The refusal must be flushed before the disconnect, or it could be lost in the buffer.
  flush_send_buffer();
  disconnect_lm_socket(sock, "refused subscription");
  return ret;
}

int serve_max_clients(int sock)
{
  return answer(sock, Max_files_open, "HOW_MANY_MAX_CLIENTS");
}

int serve_toggle_debug(int)
{
  toggle_debug();
  // QUARN_DEBUG_ALL holds debugging on.
  if (getenv("QUARN_DEBUG_ALL") != nullptr)
    set_debug(1);
  dprintf("Golly!\n");
  return 0;
}

int serve_identify(int sock)
{
  // The heartbeat check runs before the registration, so whatever connections it ends are gone
  // when this one registers. Setting QUARN_IGNORE_HEARTBEAT to any value, even an empty one, skips
  // it.
  if (getenv("QUARN_IGNORE_HEARTBEAT") == nullptr)
    check_for_heartbeats(disconnect_lm_socket);
  int number = 0;
  // A null identity means no registration: the flag stays as it was, and the client is still sent
  // the number.
  char *identity = register_lm_client(sock, &number);
  if (identity != nullptr) {
    Connection[sock].registered = 1;
    dprintf("IDENTIFY <%s>\n", identity);
  }
  // The identity goes whether or not the answer does.
  free(identity);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, number), "IDENTIFY");
  return 0;
}

int serve_gimme_clients(int sock)
{
  return send_client_list(sock);
}

int serve_lm_down(int sock)
{
  // The asker counts itself. With 3 connected and 1 monitor the difference is 2 and the answer is
  // 1, a refusal; with 2 connected and 1 monitor it is 1 and the login manager goes down.
  if (Num_connected - Num_dururuvoz_monitor >= 2)
    return answer(sock, 1, "QUARN_LM_DOWN");
  int ret = answer(sock, 0, "QUARN_LM_DOWN");
  // exit() follows, so an answer left in the buffer would not reach the asker.
  flush_send_buffer();
  eprintf("%s: %s asked to go down by [%s]\n", qn_timestring(-1), My_name, identity_of(sock));
  exit(1);
  return ret;
}

int serve_de_register(int sock)
{
  de_register_lm_client(sock);
  return 0;
}

// Only logs: handle_lm_incoming() has already recorded the heartbeat before it calls a handler.
int serve_heartbeat(int sock)
{
  if (show_heartbeats())
    cprintf("%s  Server heart beat - %s\n", qn_timestring(-1), identity_of(sock));
  return 0;
}

// Gives a code a row without any effect. With no row, the code would be taken as invalid and the
// connection ended.
int serve_nothing(int)
{
  return 0;
}

int serve_passwd_file_exists(int sock)
{
  struct stat st;
  // An empty file counts as missing. The size is read only after stat() has succeeded, as st is
  // not set otherwise.
  int exists = stat(qn_passwd_file(), &st) == 0 && st.st_size != 0;
  return answer(sock, exists, "PASSWD_FILE_EXISTS");
}

int serve_get_pwd_mode(int sock)
{
  dprintf("Password mode [%d]\n", get_password_mode());
  return answer(sock, get_password_mode(), "GET_PWD_MODE");
}

int serve_admin_heartbeat(int sock)
{
  info_type_t nature;
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), "ADMIN_HEARTBEAT");
  // The number comes from the peer and is used as an index, so it is checked against the table's
  // Max_files_open slots first. A number out of range or of an unconnected slot is ignored without
  // an answer.
  if (n >= 0 && n < Max_files_open && Connection[n].connected) {
    heartbeat(n);
    if (show_heartbeats())
      cprintf("%s  Amin heart beat - %s\n", qn_timestring(-1), identity_of(n));
  }
  return 0;
}

int serve_get_autologin(int sock)
{
  return answer(sock, 0, "QUARN_GET_AUTOLOGIN");
}

int serve_get_pid(int sock)
{
  return answer(sock, getpid(), "GET_PID");
}

int serve_get_lm_info(int sock)
{
  char *hosts = nullptr;
  int port = 0;
  int ret = get_lm_info(&hosts, &port);
  // A string goes out even when the lookup fails, so the client waiting for one is not left
  // hanging.
  QN_CHECK_STEP(qn_send_string(sock, ret == 0 && hosts != nullptr ? hosts : "LMHostUnknown"), "GET_LM_INFO");
  return 0;
}

int serve_old_validate_user(int sock)
{
  char *ignored = nullptr;
  // The string is read only to clear it from the stream; left there, it would be taken for the
  // next request.
  QN_CHECK_STEP(qn_recv_string(sock, &ignored), "VALIDATE_USER (old)");
  free(ignored);
  return answer(sock, INVALID_INPUT, "VALIDATE_USER (old)");
}

// One row of the request table. The right is checked before serve is called, and refusal tells
// refuse() what the peer gets instead; the name is used in log lines.
struct lm_request_t {
  int code;
  const char *name;
  int (*serve)(int sock);
  request_right_t right;
  request_refusal_t refusal;
};

// The macro adds the prefixes, so a row written with the right HOST gets QN_RIGHT_HOST. Codes must
// be unique, because find_request() returns the first match.
const lm_request_t Requests[] = {
#define QN_LM_REQUEST(code, name, serve, right, refusal) {code, name, serve, QN_RIGHT_##right, QN_REFUSE_##refusal},
#include "lm_request_table.def"
#undef QN_LM_REQUEST
};

// Codes of the old protocol, 700 below today's, served as today's.
const int Old_codes[] = {401, 403, 416, 473, 511, 514, 517, 582};

const lm_request_t *find_request(int code)
{
  for (const lm_request_t &r : Requests)
    if (r.code == code)
      return &r;
  return nullptr;
}

// Why the connection may not send a request of this right; NULL when it may.
const char *lacks_right(int sock, request_right_t right)
{
  switch (right) {
  case QN_RIGHT_ANYONE:
    return nullptr;
  case QN_RIGHT_IDENTIFIED:
    return Connection[sock].subscribed ? nullptr : "not subscribed";
  case QN_RIGHT_HOST_OR_REGISTERED:
    // This test alone decides. The host check below it only picks the wording of the refusal.
    if (lm_admin_peer(sock))
      return nullptr;
    return lm_peer_on_host(sock) ? "from another account of this host and not a registered server"
                                 : "not from this host and not a registered server";
  case QN_RIGHT_HOST:
    if (!lm_peer_on_host(sock))
      return "not from this host";
    return peer_is_own_account(sock) ? nullptr : "from another account of this host";
  // These rights are not granted here: a row that names one is refused to every sender.
  case QN_RIGHT_LOCAL_DAEMON:
  case QN_RIGHT_PROVED:
  case QN_RIGHT_ADMIN:
    break;
  }
  return "no such right is served here";
}

// The refusal keeps the peer's stream in step (request_rights.h).
int refuse(int sock, const lm_request_t &request, const char *why)
{
  eprintf("%s: %s refused to [%s] on socket [%d]: %s\n", My_name, request.name, identity_of(sock), sock, why);
  switch (request.refusal) {
  case QN_REFUSE_KEEP:
    return 0;
  case QN_REFUSE_ANSWER_1:
    return answer(sock, 1, request.name);
  case QN_REFUSE_ANSWER_1_CLOSE:
    // A failed send skips the flush but still goes on to the disconnect.
    if (answer(sock, 1, request.name) == 0)
      flush_send_buffer();
    break;
  case QN_REFUSE_CLOSE:
    break;
  }
  return disconnect_lm_socket(sock, "request refused");
}

} // namespace

// Resets every field a former user of the socket number may have left, then greets. Call it once
// per connection, since it raises Num_connected each time. Strings are freed before they are
// replaced; in a fresh table they are null, which free() accepts.
void lm_open_connection(int sock)
{
  connection_t &c = Connection[sock];
  Num_connected++;
  c.connected = 1;
  c.dururuvoz_monitor = 0;
  free(c.id_string);
  c.id_string = qn_strdup("UNIDENTIFIED-CLIENT");
  free(c.server_db);
  c.server_db = nullptr;
  free(c.server_host);
  c.server_host = nullptr;
  free(c.server_id);
  c.server_id = nullptr;
  c.server_port = c.server_kid_port = c.inode = 0;
  c.mnLegacyClient = 0;
  c.subscribed = 0;
  c.registered = 0;
  c.group = 0;
  c.last_heartbeat = time(nullptr);
  // A password matched on an earlier connection with this socket number must not count for the new
  // one.
  c.validated_user[0] = '\0';
  login_throttle_forget(sock);
  lm_forget_claim(sock);
  alloc_client_list(sock);
  // The greeting tells the client its socket number. If sending fails, that is only logged and the
  // slot stays marked connected.
  int ret = qn_send_num(sock, WELCOME_ABOARD, sock);
  if (ret != 0)
    qn_check_ret(Module, __LINE__, "WELCOME_ABOARD", ret);
}

int verify_version(const char *identity)
{
  // Older messages are cleared so that the text logged below belongs to this check.
  clear_error_strings();
  if (verify_admin_version(identity) == 0)
    return 0;
  char *text = get_error_strings("");
  eprintf("%s\n%s\n", identity != nullptr ? identity : "(null)", text);
  free(text);
  return 1;
}

// Returns 0 when a string was taken off the stream, 1 when the next item is something else and 2
// when the peek failed. After 1 or 2 nothing has been consumed, so the caller can read a request
// as usual.
int consumePasswordString(int sock)
{
  const char *fn = "consumePasswordString():";
  unsigned char header[INFO_WIRE_SIZE];
  // MSG_PEEK leaves the header in the socket, where qn_recv_string() or recv_request() reads it
  // again.
  int ret = recv_all(sock, header, sizeof header, MSG_PEEK);
  if (ret != 0) {
    dprintf("%s INFO recv_all() returned [%d]\n", fn, errno);
    dprintf("%s INFO Peek failed\n", fn);
    return 2;
  }
  info_t peeked;
  decode_info(header, &peeked);
  if (peeked.nature != STRING_RESPONSE) {
    dprintf("%s INFO Password not present [%d]\n", fn, static_cast<int>(peeked.nature));
    return 1;
  }
  dprintf("%s INFO Consuming password from presumed 4.3c Quarn client\n", fn);
  char *password = nullptr;
  QN_CHECK_STEP(qn_recv_string(sock, &password), "consumePasswordString");
  // explicit_bzero() is used because a compiler may drop a plain memset() just before free().
  if (password != nullptr)
    explicit_bzero(password, strlen(password));
  free(password);
  return 0;
}

void dumpConnInfoForLegacyClient(int sock)
{
  const char *fn = "dumpConnInfoForLegacyClient():";
  char sip[64] = {}, cip[64] = {};
  int sport = 0, cport = 0;
  if (getConnectionInfo(sock, 0, sip, cip, &sport, &cport) != 0) {
    dprintf("%s INFO getConnectionInfo() FAILED\n", fn);
    return;
  }
  eprintf("%s ### Connect info for client making invalid request: S @[%s][%d] <-> C @ [%s][%d]; conn sock [%d] ###\n",
          fn, sip, sport, cip, cport, sock);
}

int handle_lm_incoming(int sock)
{
  const char *fn = "handle_lm_incoming():";
  connection_t &c = Connection[sock];
  // The flag stays set after a password was taken, so each later activity on this connection is
  // peeked at first.
  if (c.mnLegacyClient) {
    dprintf("%s Trying to consume password string from possible 4.3c Quarn client\n", fn);
    if (consumePasswordString(sock) == 0) {
      dprintf("%s INFO Consumed password; no request present\n", fn);
      return 0;
    }
  }

  request_t req;
  int ret = recv_request(sock, &req);
  dprintf("%s %s Activity on socket [%d] for [%d] from [%s]\n", qn_timestring(-1), fn, sock, req.nature,
          identity_of(sock));
  if (ret != 0) {
    // A normal end needs no line; one past the time limit has the loop's.
    if (ret != QN_NOTHING_RECEIVED && ret != QN_WAIT_LIMIT_PASSED) {
      eprintf("%s ERROR on socket [%d]; recv nothing\n", fn, sock);
      eperror(fn);
    }
    disconnect_lm_socket(sock, "recv nothing");
    return 0;
  }

  // Any request that was read counts as a sign of life, even one refused or unknown below.
  heartbeat(sock);
  int code = req.nature;
  if (code == OLD_VALIDATE_USER)
    c.mnLegacyClient = 1;

  bool old = code == OLD_VALIDATE_USER;
  for (int o : Old_codes)
    if (code == o)
      old = true;
  // Code 511 is looked up as 1211, while 510 is looked up under its own number. An old code that
  // has a row is still served after the warnings.
  const lm_request_t *request = find_request(old && code != OLD_VALIDATE_USER ? code + 700 : code);
  if (old) {
    eprintf("%s ### WARNING - LM %s [%d] request is INVALID\n", fn, request ? request->name : "?", code);
    eprintf("%s ### WARNING - Potential Server/Client version mismatch ###\n", fn);
    dumpConnInfoForLegacyClient(sock);
  }
  // How many items follow an unknown code cannot be told, so the stream cannot be kept in step and
  // the connection is ended.
  if (request == nullptr) {
    eprintf("%s ### WARNING - LM [%d] request is INVALID\n", fn, code);
    eprintf("%s ### WARNING - Potential Server/Client version mismatch ###\n", fn);
    dumpConnInfoForLegacyClient(sock);
    eprintf("%s ### Killing client connection to Quarn LM ###\n", fn);
    disconnect_lm_socket(sock, "invalid request");
    return 0;
  }
  // A claim to serve a universe is proved by the very next request or not at all.
  if (request->code != DB_SERVER_PROOF)
    lm_claim_lapses(sock);
  // The claim has lapsed by now even if this request is refused. The handler has not run yet, so
  // items the request carries are still unread; the row's refusal must suit that.
  if (const char *why = lacks_right(sock, request->right))
    return refuse(sock, *request, why);
  return request->serve(sock);
}
