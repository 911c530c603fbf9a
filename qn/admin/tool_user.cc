// The administration tool's user: read from standard input at start,
// proved at the login manager over a connection of its own.
#include "tool_user.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_owned.h"
#include "qn_passwd.h"
#include "quarn_d.h"

namespace {

// The two lines, line ends included, fit this; a longer input is refused.
const size_t Input_max = 512;

// One byte more than the longest user that plain_word lets through, for the closing zero.
char User[QN_CREDENTIAL_TEXT_MAX + 1];
char Password[Input_max + 1];
// Set by read_tool_credentials once both lines are copied, cleared by prove_tool_user as soon as
// the login manager has answered. A lost connection leaves it set, so the same user and password
// can be tried again.
bool Pending = false;
bool Proved = false;

void wipe_password()
{
  // explicit_bzero, since a plain memset of a buffer that is not read again may be optimised away.
  explicit_bzero(Password, sizeof Password);
}

int nobody(const char *why)
{
  eprintf("%s: nobody is proved: %s\n", QUARN_D_PROG_ID, why);
  wipe_password();
  return 1;
}

// Reads until two line ends, the end of input, the bound or a full buffer;
// the number of bytes in buf.
size_t read_input(int fd, int wait_ms, char *buf, size_t size)
{
  using clock = std::chrono::steady_clock;
  // One deadline covers the whole input, so bytes that trickle in do not prolong the wait, and the
  // steady clock ignores changes of the system time.
  const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  size_t len = 0;
  int lines = 0;
  while (lines < 2 && len < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR)
      continue;
    // A timeout or a bad descriptor ends the reading. A hang-up goes on to read, which still
    // delivers the bytes left in a pipe before it reports the end.
    if (n <= 0 || (p.revents & POLLNVAL) != 0)
      break;
    ssize_t got = read(fd, buf + len, size - len);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    for (ssize_t i = 0; i < got; i++)
      if (buf[len + static_cast<size_t>(i)] == '\n')
        lines++;
    len += static_cast<size_t>(got);
  }
  return len;
}

// The length bound is what lets the caller copy the word into User unchecked. The cast is needed
// because isgraph is undefined for negative char values.
bool plain_word(const char *text, size_t len)
{
  if (len == 0 || len > QN_CREDENTIAL_TEXT_MAX)
    return false;
  for (size_t i = 0; i < len; i++)
    if (!isgraph(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// A connection to the login manager at one address, greeted; -1 when none.
int open_lm(const char *address, int port, int *code)
{
  struct hostent *entry = getNetworkHostInfo(address);
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    *code = QN_UNKNOWN_HOST;
    return -1;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  memcpy(&sa.sin_addr, entry->h_addr_list[0], sizeof sa.sin_addr);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    *code = QN_SOCKET_ERROR;
    return -1;
  }
  // Bounds the connect and, outside the loop's wait limit, every receive.
  timeval bound{QN_LM_WELCOME_WAIT, 0};
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  info_t welcome{};
  if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    *code = QN_LM_UNREACHABLE;
  } else {
    qn_no_delay(sock);
    *code = recv_response(sock, &welcome);
    if (*code == 0 && welcome.nature != WELCOME_ABOARD)
      *code = QN_WRONG_NATURE;
  }
  // Each failure after the socket was made ends here and closes it, so the caller owns a socket
  // just when the result is not -1.
  if (*code != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

// A lost connection says nothing about the user.
bool transfer_failed(int code)
{
  return code >= QN_SEND_FAILED;
}

} // namespace

int read_tool_credentials(int fd, int wait_ms)
{
  // Both flags fall before anything is read, so a refused input also cancels a user accepted or
  // proved earlier.
  Pending = false;
  Proved = false;
  if (isatty(fd))
    return nobody("standard input is a terminal");
  char buf[Input_max + 1];
  // The buffer takes one byte more than the limit: 513 bytes without a second line end show that
  // the input is too long, not merely incomplete.
  const size_t len = read_input(fd, wait_ms, buf, Input_max + 1);
  // The input is gone from buf on every way out.
  struct wipe {
    char *b;
    ~wipe() { explicit_bzero(b, Input_max + 1); }
  } wiper{buf};

  if (len == 0)
    return nobody("no user and password on standard input");
  // User and Password are kept as C strings, which a zero byte would cut short.
  if (memchr(buf, '\0', len) != nullptr)
    return nobody("a zero byte on standard input");
  const char *end1 = static_cast<const char *>(memchr(buf, '\n', len));
  // The second search covers the bytes after the first line end. For "ann\npw\n" len is 7 and end1
  // is at 3, so 3 bytes are searched and end2 is at 6; the user then has 3 characters and the
  // password 6 - 4 = 2.
  const char *end2 = end1 != nullptr ? static_cast<const char *>(memchr(end1 + 1, '\n', len - (end1 + 1 - buf)))
                                     : nullptr;
  if (end2 == nullptr)
    return nobody(len > Input_max ? "standard input is too long"
                                  : "standard input does not hold two whole lines, a user and a password");
  const size_t user_len = static_cast<size_t>(end1 - buf);
  if (!plain_word(buf, user_len))
    return nobody("the user is not one word of at most 16 characters");
  memcpy(User, buf, user_len);
  User[user_len] = '\0';
  const size_t password_len = static_cast<size_t>(end2 - (end1 + 1));
  memcpy(Password, end1 + 1, password_len);
  Password[password_len] = '\0';
  Pending = true;
  return 0;
}

bool tool_proof_pending()
{
  return Pending;
}

const char *proved_tool_user()
{
  return Proved ? User : nullptr;
}

int prove_tool_user(const char *hosts, int port)
{
  // With nothing pending this is a plain 0, so the call may be repeated at every connection.
  if (!Pending)
    return 0;
  // The proof borrows the library's login-manager connection; one that is
  // held already is the monitor's.
  if (lm_socket() != 0)
    return QN_SOCKET_ERROR;
  // NULL hosts become an empty list, which yields no address and so QN_LM_UNREACHABLE.
  const std::string list = hosts != nullptr ? hosts : "";
  int ret = QN_LM_UNREACHABLE;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    const std::string address = list.substr(start, end - start);
    start = end + 1;
    if (address.empty())
      continue;
    int sock = open_lm(address.c_str(), port, &ret);
    if (sock < 0)
      continue;
    set_lm_sock(sock);
    const int answer = qn_validate_user(User, Password);
    char *group = nullptr;
    // The group is asked for a valid user alone; the 0 otherwise keeps the transfer test below on
    // the answer itself.
    int group_ret = answer == USER_PWD_VALID ? qn_user_group(User, &group) : 0;
    // Disconnected before the results are judged, so no way out of this round, nor the next
    // address, finds the connection still held.
    disconnect_lm();
    qn_owned_text group_text(group);
    // An exchange lost at either question proves nothing, so the next address is asked with the
    // password still in place.
    if (transfer_failed(answer) || transfer_failed(group_ret)) {
      ret = transfer_failed(answer) ? answer : group_ret;
      continue;
    }
    // Any real answer settles the matter, a refusal as well as a success. User stays, because the
    // message below and proved_tool_user need it.
    Pending = false;
    wipe_password();
    if (answer != USER_PWD_VALID) {
      eprintf("%s: user %s not proved (%d)\n", QUARN_D_PROG_ID, User, answer);
      return answer;
    }
    // A missing or empty group does not undo the proof; the user then acts with the group "NONE".
    override_quarn_user(User, group_ret == 0 && group != nullptr && *group != '\0' ? group : "NONE");
    Proved = true;
    dprintf("prove_tool_user: acting for [%s]\n", User);
    return 0;
  }
  // Pending is still set here, and ret holds the last failure met.
  dprintf("prove_tool_user: the login manager could not be asked (%d); asked again at the next connection\n", ret);
  return ret;
}
