// Session requests of a client on its server connection.
#include "qn_session.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include "client_answers.h"
#include "client_server.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_host.h"
#include "qn_release.h"
#include "qn_server_conn.h"
#include "sock_transfer.h"

namespace {

// Runs the session requests of a client, mostly as one pattern: send a header with the request
// code, send any arguments, read the answer, and hand results to the caller once the last read has
// succeeded. ask_number serves requests answered by a single number, and tell serves those without
// an answer. The requests share the connection from server_socket(), so an answer left unread
// would be taken by the next request. Identification also uses the server_kid connection, and the
// heartbeat and daemon-release calls also reach the agent when kid_sock() gives one.
const char Module[] = "qn_session";

int send_header(int sock, request_type_t code, int32_t num = 0)
{
  // The number rides in the header itself, as the group number of qn_subscribe does; other
  // requests leave it 0 and send their arguments as separate items.
  return send_request(sock, request_t{code, num, 0, 0});
}

int recv_number(int sock, int32_t *value)
{
  // The kind of the number is received but not examined; only the value is passed on.
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

// A request that is answered by one number.
int ask_number(request_type_t code, const char *who, int32_t *value)
{
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, code), who);
  QN_CHECK_STEP(recv_number(sock, value), who);
  return 0;
}

// A request without an answer leaves at once, buffered or not.
int tell(int sock, request_type_t code, const char *who)
{
  QN_CHECK_STEP(send_header(sock, code), who);
  // With no answer to wait for, no receive would push the buffered header out, so it is flushed
  // here.
  QN_CHECK_STEP(flush_send_buffer(), who);
  return 0;
}

// The user word of the identity: USER cut to its field, blanks as '_'. A
// nameless identity would shift every later word, so an unset or empty
// USER takes the account name of the process.
void identity_user(char *user, size_t size)
{
  const char *u = getenv("USER");
  if (u == nullptr || *u == '\0') {
    // The account entry belongs to the C library and may be overwritten by a later lookup, so the
    // name is copied into the caller's buffer straight away.
    const passwd *pw = getpwuid(getuid());
    u = pw != nullptr && pw->pw_name != nullptr && *pw->pw_name != '\0' ? pw->pw_name : "unknown";
  }
  snprintf(user, size, "%s", u);
  // The identity is split at blanks, so "jo smith" has to travel as the single word "jo_smith".
  for (char *p = user; *p != '\0'; p++)
    if (isspace(static_cast<unsigned char>(*p)))
      *p = '_';
}

int identify_on(int sock, const char *identity, int32_t *number, const char *who)
{
  QN_CHECK_STEP(send_header(sock, IDENTIFY), who);
  QN_CHECK_STEP(qn_send_string(sock, identity), who);
  QN_CHECK_STEP(recv_number(sock, number), who);
  return 0;
}

int suspend_or_resume(request_type_t code, const char *who)
{
  dprintf("%s\n", who);
  // The agent is told first, and a heartbeat follows the code on the same connection. If either
  // step fails, the function returns before the server is told anything.
  if (int agent = kid_sock()) {
    if (int r = tell(agent, code, who))
      return r;
    if (int r = tell(agent, HEARTBEAT, who))
      return r;
  }
  return tell(server_socket(), code, who);
}

} // namespace

// Rewrites the buffer in place, and only when it holds a space character. Null, an empty buffer
// size and names without a space return untouched.
void check_hostname(char *hostname, size_t size)
{
  const char *who = "check_hostname";
  if (hostname == nullptr || size == 0 || strchr(hostname, ' ') == nullptr)
    return;
  dprintf("%s: Found hostname with embedded spaces [%s].\n", who, hostname);
  const char *text = nullptr;
  if (get_client_mode() == QN_MODE_REMOTE) {
    text = get_selected_internet_addr_new();
  } else if (const hostent *h = getNetworkHostInfo(hostname)) {
    // Only an IPv4 address is used. inet_ntoa returns a static buffer that its next call
    // overwrites, so the text is copied into hostname below before anything else converts an
    // address.
    if (h->h_addrtype == AF_INET && h->h_addr_list != nullptr && h->h_addr_list[0] != nullptr)
      text = inet_ntoa(*reinterpret_cast<const in_addr *>(h->h_addr_list[0]));
  }
  if (text != nullptr && *text != '\0') {
    snprintf(hostname, size, "%s", text);
  } else {
    // Reached when no address was found: "my host" becomes "my_host", which keeps its length and
    // so still fits.
    for (char *p = hostname; *p != '\0'; p++)
      if (*p == ' ')
        *p = '_';
  }
  dprintf("%s: Substituting [%s] as hostname\n", who, hostname);
}

// Identifies twice with the same text, first on the server connection and then on the server_kid
// connection. *err_msg is set to a default text at the start, so that every early return for a
// failed transfer already has one; a refusal replaces it and success clears it. The caller owns
// whatever text is left there.
int qn_identify(const char *progname, char **err_msg)
{
  const char *who = "qn_identify";
  *err_msg = qn_strdup("Identify error");

  char host[QN_IDENT_HOST_FIELD] = "";
  if (gethostname(host, sizeof host) != 0 && host[0] == '\0')
    snprintf(host, sizeof host, "localhost"); // every word of the identity must be there
  // gethostname need not terminate a name it had to cut, so the last byte is set by hand before
  // the buffer is read as a string.
  host[sizeof host - 1] = '\0';
  check_hostname(host, sizeof host);
  char user[QN_IDENT_USER_FIELD];
  identity_user(user, sizeof user);
  const char *prog = progname != nullptr && *progname != '\0' ? progname : "Mystery-guest";
  char identity[QN_IDENT_SIZE];
  snprintf(identity, sizeof identity, "%s %s %s %d %s %d", host, user, prog, static_cast<int>(getpid()), QN_RELEASE,
           0);

  int32_t number = 0;
  if (int r = identify_on(server_socket(), identity, &number, who))
    return r;
  // Connection number 0 means refused, and only then does a reason text follow on the connection;
  // it must be read here.
  if (number == 0) {
    char *reason = nullptr;
    int r = qn_recv_string(server_socket(), &reason);
    // A failure is handled by hand instead of through QN_CHECK_STEP, because a text that may
    // already have been received has to be freed before returning. The default error text stays in
    // place.
    if (r != 0) {
      free(reason);
      qn_check_ret(Module, __LINE__, who, r);
      return r;
    }
    free(*err_msg);
    *err_msg = reason;
    return QN_IDENT_REFUSED;
  }
  dprintf("Connection number for this program: %d\n", number);
  if (int r = identify_on(server_kid_socket(), identity, &number, who))
    return r;
  free(*err_msg);
  // On this connection a refusal is not followed by a reason, so a fixed text is supplied.
  if (number == 0) {
    *err_msg = qn_strdup("Error connecting to server_kid");
    return QN_IDENT_REFUSED;
  }
  *err_msg = nullptr;
  return 0;
}

// Over the connection the time is a 32-bit number, which qn_server_seconds turns into time_t; *num
// is written only after the answer has arrived.
int qn_get_server_time(time_t *num)
{
  if (server_status_flag()) {
    *num = time(nullptr);
    return 0;
  }
  int32_t value = 0;
  if (int r = ask_number(SERVER_TIME, "qn_get_server_time", &value))
    return r;
  *num = qn_server_seconds(value);
  return 0;
}

// The list and count are received into locals, so a failed transfer leaves the caller's pointer
// and count as they were.
int qn_get_groups(char ***group, int *num_groups)
{
  const char *who = "qn_get_groups";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GIMME_GROUPS), who);
  char **list = nullptr;
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_string_array(sock, &list, &count), who);
  *group = list;
  *num_groups = count;
  return 0;
}

int qn_subscribe(int group_num)
{
  const char *who = "qn_subscribe";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, SUBSCRIBE, group_num), who);
  // The answer's value is not used, but it is read so that the next request does not find it.
  int32_t ignored = 0;
  QN_CHECK_STEP(recv_number(sock, &ignored), who);
  return 0;
}

int qn_get_clients(char ***clients, int *num_clients, char ***dclients, int *num_dclients, char ***iclients,
                   int *num_iclients)
{
  const char *who = "qn_get_clients";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GIMME_CLIENTS), who);
  char **lists[3] = {nullptr, nullptr, nullptr};
  int32_t counts[3] = {0, 0, 0};
  // The three lists arrive in a fixed order: connected, disconnected, inactive. If one fails, the
  // ones already received are freed too, so the caller gets either all three or none.
  for (int i = 0; i < 3; i++) {
    int r = qn_recv_string_array(sock, &lists[i], &counts[i]);
    if (r != 0) {
      for (char **l : lists)
        qn_free_string_array(l);
      qn_check_ret(Module, __LINE__, who, r);
      return r;
    }
  }
  *clients = lists[0];
  *num_clients = counts[0];
  *dclients = lists[1];
  *num_dclients = counts[1];
  *iclients = lists[2];
  *num_iclients = counts[2];
  return 0;
}

int qn_get_max_num_clients(int *num)
{
  int32_t value = 0;
  if (int r = ask_number(HOW_MANY_MAX_CLIENTS, "qn_get_max_num_clients", &value))
    return r;
  *num = value;
  return 0;
}

int qn_get_num_clients(int *num)
{
  int32_t value = 0;
  if (int r = ask_number(HOW_MANY_OTHER_CLIENTS, "qn_get_num_clients", &value))
    return r;
  *num = value;
  return 0;
}

int qn_get_threads(const char *group, const char *thread_name, char ***threads, int *num_threads)
{
  const char *who = "qn_get_threads";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GIMME_THREADS), who);
  QN_CHECK_STEP(qn_send_string(sock, group), who);
  QN_CHECK_STEP(qn_send_string(sock, thread_name != nullptr ? thread_name : ""), who);
  char **list = nullptr;
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_string_array(sock, &list, &count), who);
  *threads = list;
  *num_threads = count;
  return 0;
}

int qn_get_attr_desc_array(attr_desc_t ***attr_desc_array, int *num)
{
  const char *who = "qn_get_attr_desc_array";
  // The old array is released before anything is sent, so the argument must be null or an array
  // the caller owns. Clearing the pointer at once keeps it from dangling if a later step fails;
  // *num then keeps its old value.
  qn_free_attr_desc_array(*attr_desc_array);
  *attr_desc_array = nullptr;
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GIMME_ATTR_DESC_ARRAY), who);
  attr_desc_t **array = nullptr;
  int count = 0;
  QN_CHECK_STEP(qn_recv_attr_desc_array(sock, &array, &count), who);
  *attr_desc_array = array;
  *num = count;
  return 0;
}

int qn_spawn_remote_kid(const char *kid, const char *hostname, int port_num, const char *universe_dir,
                        int debug_flag, const char *apRemoteIpAddr)
{
  const char *who = "qn_spawn_remote_kid";
  char cmd[QN_REMOTE_KID_CMD_SIZE];
  // The command is one text with tab-separated fields, and a null argument becomes an empty field
  // so that later fields keep their positions.
  int len = snprintf(cmd, sizeof cmd, "qn_remote_kid\t%s\t%s\t%d\t%s\t%d\t%s", kid ? kid : "", hostname ? hostname : "",
                     port_num, universe_dir ? universe_dir : "", debug_flag, apRemoteIpAddr ? apRemoteIpAddr : "");
  // A command cut short would start the agent with other arguments.
  if (len < 0 || static_cast<size_t>(len) >= sizeof cmd) {
    eprintf("%s: ERROR - the command does not fit %d bytes; nothing sent\n", who, QN_REMOTE_KID_CMD_SIZE);
    return QN_ZERO_SEND;
  }
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, SPAWN_REMOTE_KID), who);
  QN_CHECK_STEP(qn_send_string(sock, getenv("USER")), who);
  QN_CHECK_STEP(qn_send_string(sock, cmd), who);
  int32_t answer = 0;
  QN_CHECK_STEP(recv_number(sock, &answer), who);
  // Transfer codes and the server's own answer share this return value, so callers must tell 800
  // to 807 apart from the SPAWN_ results.
  return answer;
}

int qn_get_server_instance(time_t *instance)
{
  int32_t value = 0;
  if (int r = ask_number(SERVER_INSTANCE, "qn_get_server_instance", &value))
    return r;
  *instance = qn_server_seconds(value);
  return 0;
}

int qn_remote_disconnect(int minutes)
{
  const char *who = "qn_remote_disconnect";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, REMOTE_DISCONNECT), who);
  // The minutes follow the header as a separate number instead of riding in it.
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, minutes), who);
  int32_t ignored = 0;
  QN_CHECK_STEP(recv_number(sock, &ignored), who);
  return 0;
}

int qn_request_vcs_daemon(int *port, char **ip)
{
  const char *who = "qn_request_vcs_daemon";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, REQ_VCS_DAEMON), who);
  int32_t daemon_port = 0;
  QN_CHECK_STEP(recv_number(sock, &daemon_port), who);
  char *addr = nullptr;
  // The address follows the port on the connection and is read even when the port is 0. Neither
  // reaches the caller unless both arrived.
  int r = qn_recv_string(sock, &addr);
  if (r != 0) {
    free(addr);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  *port = daemon_port;
  *ip = addr;
  dprintf("%s INFO Got VCS daemon connnect params; ip: [%s] port: [%d]\n", who, addr, daemon_port);
  return 0;
}

int qn_release_vcs_daemon()
{
  const char *who = "qn_release_vcs_daemon";
  dprintf("Releasing VCS Daemon\n");
  // The agent drops its daemon connection before the daemon is lent again.
  if (int agent = kid_sock())
    if (int r = tell(agent, REL_VCS_DAEMON, who))
      return r;
  return tell(server_socket(), REL_VCS_DAEMON, who);
}

int qn_get_admin_mode(int *mode, char **user)
{
  const char *who = "qn_get_admin_mode";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GIMME_ADMIN_MODE), who);
  int32_t value = 0;
  QN_CHECK_STEP(recv_number(sock, &value), who);
  char *name = nullptr;
  // The administrator's name may be null, so the null-capable receive is used and callers must
  // check *user before reading it.
  int r = qn_recv_null_string(sock, &name);
  if (r != 0) {
    free(name);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  *mode = value;
  *user = name;
  return 0;
}

int qnReqSuspendHeartbeatChk()
{
  return suspend_or_resume(STARTING_EXT_APP_EXE, "qnReqSuspendHeartbeatChk");
}

int qnReqResumeHeartbeatChk()
{
  return suspend_or_resume(STOPPING_EXT_APP_EXE, "qnReqResumeHeartbeatChk");
}

int qn_get_error_strings(const char *msg, char **return_str)
{
  const char *who = "qn_get_error_strings";
  int sock = server_socket();
  QN_CHECK_STEP(send_header(sock, GET_ERROR_STRINGS), who);
  char *text = nullptr;
  int r = qn_recv_string(sock, &text);
  if (r != 0) {
    free(text);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  if (msg == nullptr)
    msg = "";
  // The 2 extra bytes hold the newline and the terminator: "ab" and "cde" need 2 + 3 + 2 = 7.
  size_t size = strlen(msg) + strlen(text) + 2;
  auto *out = static_cast<char *>(qn_malloc(static_cast<int>(size)));
  snprintf(out, size, "%s\n%s", msg, text);
  free(text);
  *return_str = out;
  return 0;
}
