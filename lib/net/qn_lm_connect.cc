// The login-manager connection, its status file and the subscriptions.
#include "qn_lm_connect.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "connect_steps.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_host.h"

namespace {

const char Module[] = "qn_lm_connect";

// 0 stands for no socket. Lm_sock can be open while Lm_connected is still 0: between connect() and
// the welcome the connection exists but is not yet a login-manager connection.
int Lm_sock = 0;
int Lm_connected = 0;
// Set only after a successful read, so a failed get_lm_info tries the file again on its next call;
// disconnect_lm clears it.
int Status_read = 0;
int Lm_port = 0;
char *Lm_host = nullptr;
// Change time of the status file as last seen; 0: none.
struct timespec Status_ctime = {0, 0};

std::string status_path()
{
  return std::string(qn_license_dir()) + "/" + QN_LM_STATUS_FILE;
}

// Identity words are separated by blanks, so a blank inside one would move
// every later word (the version would no longer be found).
std::string word(const char *text)
{
  // NULL and empty text both end up as "_", so the number of words in the identity never shrinks;
  // "my host" becomes "my_host".
  std::string w = text != nullptr ? text : "";
  for (char &c : w)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      c = '_';
  return w.empty() ? "_" : w;
}

std::string this_host()
{
  // One byte more than gethostname may fill, and zeroed: a name cut at 64 characters still ends in
  // a NUL.
  char host[64 + 1] = {};
  if (gethostname(host, 64) != 0)
    host[0] = '\0';
  return host;
}

// Six words: host, second, program, process id, protocol version and 0. The second word is the
// universe for subscribe_lm and the user for the monitor. With an empty second word, host alpha,
// program tool and process 4711 give "alpha _ tool 4711 v5.4 0".
std::string identity(const std::string &host, const std::string &second, const char *program)
{
  return word(host.c_str()) + " " + word(second.c_str()) + " " + word(program) + " " +
         std::to_string(getpid()) + " " + QN_PROTOCOL_VERSION + " 0";
}

void drop_socket()
{
  if (Lm_sock > 0)
    close(Lm_sock);
  Lm_sock = 0;
  Lm_connected = 0;
}

// Opens Lm_sock to the first address of the host entry only and reads the item the peer sends on
// its own. On 0 the socket is open but Lm_connected is untouched: take_first_item must judge the
// item next. On an error Lm_sock is 0 again.
int connect_lm_socket(const char *host, int port, info_t *first)
{
  const char *fn = "connect_lm_socket():";
  struct hostent *entry = host != nullptr ? getNetworkHostInfo(host) : nullptr;
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    eperror("*** connect_lm_socket(): getNetworkHostInfo failed");
    return QN_UNKNOWN_HOST;
  }
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // The address is copied out at once, because the entry is only good until the next resolver
  // call.
  memcpy(&sa.sin_addr, entry->h_addr_list[0], sizeof sa.sin_addr);
  sa.sin_port = htons(static_cast<uint16_t>(port));

  Lm_sock = socket(AF_INET, SOCK_STREAM, 0);
  if (Lm_sock < 0) {
    eprintf("%s ERROR - socket() failed, errno: [%d]\n", fn, errno);
    eperror("*** connect_lm_socket(): Getting the primary socket");
    // The -1 of a failed socket() must not stay here, since lm_socket() promises 0 for no
    // connection.
    Lm_sock = 0;
    return QN_SOCKET_ERROR;
  }
  qn_no_delay(Lm_sock);
  if (connect(Lm_sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    eprintf("%s ERROR - connect() failed, errno: [%d]\n", fn, errno);
    eperror("*** connect_lm_socket():  Doing the connect");
    drop_socket();
    return QN_LM_UNREACHABLE;
  }
  int ret = recv_response(Lm_sock, first);
  if (ret != 0) {
    eprintf("%s ERROR receiving the welcome.\n", fn);
    drop_socket();
  }
  return ret;
}

// The comma-list counterpart of connect_lm_socket, with the same outcome: an open Lm_sock and its
// first item, or an error and Lm_sock 0. Choosing among the addresses is left to
// connect_first_answering.
int connect_mult_lm_socket(const char *list, int port, info_t *first)
{
  in_addr addr;
  int ret = connect_first_answering("connect_mult_lm_socket():", list, port, QN_LM_UNREACHABLE,
                                    "*** connect_mult_lm_socket(): Doing the connect", &Lm_sock, &addr);
  if (ret != 0) {
    Lm_sock = 0;
    return ret;
  }
  ret = recv_response(Lm_sock, first);
  if (ret != 0) {
    eprintf("connect_mult_lm_socket(): ERROR receiving the welcome.\n");
    drop_socket();
  }
  return ret;
}

// The first item decides: a welcome goes on, SERVER_FULL is a refusal, and
// anything else is no login manager at all.
int take_first_item(const char *fn, const info_t &first)
{
  if (first.nature == WELCOME_ABOARD) {
    Lm_connected = 1;
    return 0;
  }
  if (first.nature == SERVER_FULL) {
    // shutdown ends the connection for every holder of the socket, while the close in drop_socket
    // gives up only this process's descriptor.
    shutdown(Lm_sock, SHUT_RDWR);
    drop_socket();
    return QN_CONNECT_REFUSED;
  }
  eprintf("%s ERROR - expected a welcome, got [%d]\n", fn, first.nature);
  drop_socket();
  return QN_WRONG_NATURE;
}

} // namespace

int lm_socket()
{
  return Lm_sock;
}

// Takes the port and the host from lines of a key, tabs or colons, and a value, in either order.
// Comment lines, empty lines, unknown keys and keys without a value are passed over.
int process_lm_status_file(char **host, int *port)
{
  *host = nullptr;
  *port = 0;
  const std::string path = status_path();
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(path.c_str(), "r", mode);
  if (fp == nullptr)
    return QN_LM_STATUS_MISSING;

  bool have_port = false;
  char line[1024];
  // Reading stops once both values are known, so lines after that are not looked at.
  while ((!have_port || *host == nullptr) && qn_fgets(line, sizeof line, fp, mode) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n')
      line[--len] = '\0';
    if (line[0] == '#' || line[0] == '\0')
      continue;
    // For "QUARN_PORT_NUMBER:", a tab and "5300", key_len is 17, the colon and the tab are skipped
    // and value is "5300". The value ends at the next tab, so a comma list of addresses stays in
    // one piece.
    size_t key_len = strcspn(line, "\t:");
    char *value = line + key_len;
    value += strspn(value, "\t:");
    value[strcspn(value, "\t\n")] = '\0';
    if (*value == '\0')
      continue;
    std::string key(line, key_len);
    if (key == "QUARN_PORT_NUMBER") {
      *port = atoi(value);
      have_port = true;
    } else if (key == "LICENSE_HOST_IP") {
      // A host line repeated before the port line replaces the earlier copy, which would leak
      // without this.
      free(*host);
      *host = qn_strdup(value);
    }
  }
  qn_fclose(fp, mode);
  // Half an answer is none: a host found without a port is freed here, so the caller has nothing
  // to free after an error.
  if (!have_port || *host == nullptr) {
    free(*host);
    *host = nullptr;
    *port = 0;
    return QN_LM_STATUS_MALFORMED;
  }
  return 0;
}

// Serves the cached values while Status_read is set. The host text remains this unit's: the caller
// must not free it, nor use it after disconnect_lm, which frees it.
int get_lm_info(char **host, int *port)
{
  if (!Status_read) {
    free(Lm_host);
    Lm_host = nullptr;
    int ret = process_lm_status_file(&Lm_host, &Lm_port);
    if (ret != 0) {
      *host = nullptr;
      *port = 0;
      return ret;
    }
    Status_read = 1;
  }
  *host = Lm_host;
  *port = Lm_port;
  return 0;
}

int lm_status_file()
{
  const std::string path = status_path();
  struct timespec now = {0, 0};
  if (get_client_mode() == QN_MODE_LOCAL) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // Forgetting the time makes a file that comes back count as changed, even if nobody called
      // while it was being rewritten.
      Status_ctime = {0, 0};
      return 0;
    }
    now = st.st_ctim;
  } else {
    struct qn_stat st;
    if (qn_stat(path.c_str(), &st, QN_MODE_REMOTE) != 0) {
      Status_ctime = {0, 0};
      return 0;
    }
    // Remote mode has whole seconds only; tv_nsec stays 0, so the comparison below rests on the
    // seconds.
    now.tv_sec = st.qn_st_ctime;
  }
  if (now.tv_sec == Status_ctime.tv_sec && now.tv_nsec == Status_ctime.tv_nsec)
    return 0;
  Status_ctime = now;
  return 1;
}

void lm_handle_errcode(int code)
{
  const char *file = QN_LM_STATUS_FILE;
  // Without the variable the message shows its name in place of a directory, which still tells the
  // reader what to set.
  std::string path = getenv("QUARN_LICENSE_DIR") != nullptr
                         ? std::string(getenv("QUARN_LICENSE_DIR")) + "/" + file
                         : std::string("$QUARN_LICENSE_DIR/") + file;
  switch (code) {
  case QN_LM_STATUS_MISSING:
    eprintf("The Quarn login manager does not appear to be configured properly\n");
    eprintf("or is not running: its status file\n");
    eprintf("%s could not be opened.\n", path.c_str());
    break;
  case QN_LM_STATUS_MALFORMED:
    eprintf("The Quarn login manager's status file %s is malformed.\n", path.c_str());
    eprintf("Please contact your Quarn administrator.\n");
    break;
  default:
    eprintf("%s: unknown error code [%d]\n", "lm_handle_errcode", code);
    break;
  }
}

// A comma in host selects the list form. After the welcome, a refusal or transfer error from
// subscribe_lm leaves the socket open and Lm_connected at 1, so the caller ends it with
// disconnect_lm.
int connect_lm(const char *program, const char *host, int port, char **reason)
{
  const char *fn = "connect_lm():";
  *reason = nullptr;
  info_t first;
  int ret = host != nullptr && strchr(host, ',') != nullptr ? connect_mult_lm_socket(host, port, &first)
                                                            : connect_lm_socket(host, port, &first);
  if (ret != 0)
    return ret;
  if ((ret = take_first_item(fn, first)) != 0)
    return ret;

  return subscribe_lm(Lm_sock, qn_universe_dir(), program, reason);
}

// Works on the given socket alone and never touches Lm_sock or Lm_connected. The exchange is
// fixed: request, identity, then the answer number, followed by a reason text if it is not 0 or by
// one more number if it is.
int subscribe_lm(int sock, const char *universe, const char *program, char **reason)
{
  *reason = nullptr;
  const std::string id = identity(this_host(), universe != nullptr ? universe : "", program);
  request_t req{SUBSCRIBE, 0, 0, 0};
  int ret;
  if ((ret = send_request(sock, req)) != 0 || (ret = qn_send_string(sock, id.c_str())) != 0) {
    qn_check_ret(Module, __LINE__, "connect_lm(): SUBSCRIBE", ret);
    return ret;
  }
  info_type_t nature;
  int32_t answer = 0;
  if ((ret = qn_recv_num(sock, &nature, &answer)) != 0) {
    qn_check_ret(Module, __LINE__, "connect_lm(): SUBSCRIBE answer", ret);
    return ret;
  }
  if (answer != 0) {
    if ((ret = qn_recv_string(sock, reason)) != 0) {
      qn_check_ret(Module, __LINE__, "connect_lm(): SUBSCRIBE reason", ret);
      return ret;
    }
    return answer;
  }
  // An accepted subscription carries one more number, which tells a client nothing.
  int32_t unused = 0;
  // Read all the same: left in the stream, it would be taken for the answer to the next request.
  if ((ret = qn_recv_num(sock, &nature, &unused)) != 0) {
    qn_check_ret(Module, __LINE__, "connect_lm(): SUBSCRIBE flag", ret);
    return ret;
  }
  return 0;
}

// Same opening steps as connect_lm, but host goes straight to connect_lm_socket, so a comma list
// is not split. *number is also set on a refusal, *pwd_mode only on success; after a transfer
// error neither is written.
int dururuvoz_connect_lm(const char *program, const char *host, int port, int monitor_flag, int *pwd_mode,
                         int *number)
{
  const char *fn = "dururuvoz_connect_lm():";
  info_t first;
  int ret = connect_lm_socket(host, port, &first);
  if (ret != 0)
    return ret;
  if ((ret = take_first_item(fn, first)) != 0)
    return ret;

  char user[64] = {};
  const char *u = getenv("USER");
  snprintf(user, sizeof user, "%s", u != nullptr ? u : "");
  const std::string id = identity(this_host(), user, program);

  request_t req{ADMIN_SUBSCRIBE, 0, 0, 0};
  info_type_t nature;
  int32_t answer = 0;
  if ((ret = send_request(Lm_sock, req)) != 0 || (ret = qn_send_string(Lm_sock, id.c_str())) != 0 ||
      (ret = qn_recv_num(Lm_sock, &nature, &answer)) != 0) {
    qn_check_ret(Module, __LINE__, "dururuvoz_connect_lm(): ADMIN_SUBSCRIBE", ret);
    return ret;
  }
  if (answer != 0) {
    char *text = nullptr;
    if ((ret = qn_recv_string(Lm_sock, &text)) != 0) {
      qn_check_ret(Module, __LINE__, "dururuvoz_connect_lm(): ADMIN_SUBSCRIBE reason", ret);
      return ret;
    }
    // Unlike subscribe_lm, which hands the reason to its caller, the text is printed and freed
    // here.
    fprintf(stderr, "%s", text);
    free(text);
    *number = first.num;
    return answer;
  }
  int32_t mode = 0;
  // The mode has to be taken in before the monitor flag goes out; both belong to the accepted
  // subscription.
  if ((ret = qn_recv_num(Lm_sock, &nature, &mode)) != 0 ||
      (ret = qn_send_num(Lm_sock, NUMERIC_RESPONSE, monitor_flag)) != 0) {
    qn_check_ret(Module, __LINE__, "dururuvoz_connect_lm(): monitor flag", ret);
    return ret;
  }
  *pwd_mode = mode;
  *number = first.num;
  return 0;
}

// Handles all three states: connected, open without a welcome (reported as incomplete) and no
// socket at all, where only the cached values are reset.
int disconnect_lm()
{
  if (Lm_connected) {
    Lm_connected = 0;
    shutdown(Lm_sock, SHUT_RDWR);
    dprintf("disconnect_lm: Closed existing LM sock conn [%d] by request\n", Lm_sock);
  } else if (Lm_sock > 0) {
    eprintf("disconnect_lm: Closed incomplete conn [%d] by request\n", Lm_sock);
  }
  if (Lm_sock > 0)
    close(Lm_sock);
  Lm_sock = 0;
  Lm_port = 0;
  // The next get_lm_info reads the file again, so a login manager that moved is found at its new
  // address.
  Status_read = 0;
  free(Lm_host);
  Lm_host = nullptr;
  return 0;
}

// The test is on Lm_connected, not on Lm_sock. A refused socket stays open and remains the
// caller's to close.
void set_lm_sock(int sock)
{
  if (Lm_connected) {
    eprintf("set_lm_sock(): Already have active lm connection.\n");
    return;
  }
  Lm_connected = 1;
  Lm_sock = sock;
}

int take_lm_sock()
{
  const int sock = Lm_sock;
  // Clearing both is what lets set_lm_sock accept the socket again later. The cached host and port
  // stay, unlike after disconnect_lm.
  Lm_sock = 0;
  Lm_connected = 0;
  return sock;
}
