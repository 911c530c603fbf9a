// Host accounts: the exec-service password check and the primary group.
#include "lm_os_accounts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_passwd.h"

namespace {

// EXEC_ACCEPTED doubles as "nothing has failed yet" while exec_login is still sending. In
// validate_user_local only EXEC_REFUSED becomes INVALID_PWD; the last two both end as
// INVALID_INPUT and differ in the text printed.
enum exec_outcome_t {
  EXEC_ACCEPTED,
  EXEC_REFUSED,
  // Not listening, or closed without an answer.
  EXEC_UNREACHABLE,
  EXEC_SILENT,
};

// The longest refusal text kept.
const size_t Refusal_max = 255;

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on every way out of exec_login. It is non-blocking, so
// connect, send and recv return at once and only wait_for spends time. Copying is deleted because
// two owners would close the same number twice.
class Socket {
 public:
  Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket()
  {
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_RDWR);
      close(fd_);
    }
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for the event until the deadline: 1 ready, 0 time is up, -1 error.
int wait_for(int fd, short event, Clock::time_point deadline)
{
  for (;;) {
    // Worked out afresh each round, so a poll cut short by a signal does not lengthen the wait. A
    // rest below one millisecond truncates to 0 and counts as time up.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return 0;
    pollfd p{fd, event, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    if (r > 0)
      return 1;
  }
}

// The exec protocol, client side: an empty text for the error channel (none
// is wanted), the user, the password and the command, each ended by a zero
// byte; the service answers one zero byte to accept, or 1 and a line of
// text to refuse.
exec_outcome_t exec_login(int port, const char *user, const char *passwd, const char *command,
                          std::string *refusal)
{
  // One deadline covers connecting, sending and the answer together, not each step.
  const auto deadline = Clock::now() + std::chrono::seconds(QN_EXEC_WAIT_SECONDS);
  Socket sock;
  if (sock.fd() < 0)
    return EXEC_UNREACHABLE;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS)
      return EXEC_UNREACHABLE;
    // A connect in progress reports its end as writability, whether it worked or failed; SO_ERROR
    // then tells which.
    int w = wait_for(sock.fd(), POLLOUT, deadline);
    if (w == 0)
      return EXEC_SILENT;
    int err = 0;
    socklen_t len = sizeof err;
    if (w < 0 || getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return EXEC_UNREACHABLE;
  }

  // For user "ann", password "pw" and command "c" the message is \0ann\0pw\0c\0, 10 bytes. The
  // leading zero byte is the empty error-channel text.
  std::string message(1, '\0');
  for (const char *text : {user, passwd, command}) {
    message += text;
    message += '\0';
  }
  size_t sent = 0;
  exec_outcome_t outcome = EXEC_ACCEPTED;
  while (sent < message.size() && outcome == EXEC_ACCEPTED) {
    ssize_t n = send(sock.fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The socket's buffer is full or a signal came; the loop resumes from sent, so no byte goes
      // twice.
      int w = wait_for(sock.fd(), POLLOUT, deadline);
      if (w <= 0)
        outcome = w == 0 ? EXEC_SILENT : EXEC_UNREACHABLE;
    } else {
      outcome = EXEC_UNREACHABLE;
    }
  }
  // Wipes the password from this buffer before the outcome is looked at, so a failed send clears
  // it too.
  explicit_bzero(message.data(), message.size());
  if (outcome != EXEC_ACCEPTED)
    return outcome;

  bool first = true;
  for (;;) {
    int w = wait_for(sock.fd(), POLLIN, deadline);
    // Until the first byte arrives, a time-out and an error are told apart. After a non-zero first
    // byte the refusal is settled, and a time-out, error or close only shortens its text.
    if (w <= 0)
      return first ? (w == 0 ? EXEC_SILENT : EXEC_UNREACHABLE) : EXEC_REFUSED;
    char c;
    ssize_t n = recv(sock.fd(), &c, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0)
      return first ? EXEC_UNREACHABLE : EXEC_REFUSED;
    if (first) {
      if (c == '\0')
        return EXEC_ACCEPTED;
      first = false;
      continue;
    }
    if (c == '\n' || refusal->size() >= Refusal_max)
      return EXEC_REFUSED;
    *refusal += c;
  }
}

// The service's port; 0 when none is known.
int exec_port()
{
  // A setting that is present decides alone: "512x" stops strtol at the x and gives 0, without
  // falling back to the services list. An empty value counts as unset.
  if (const char *v = getenv("QUARN_EXEC_PORT"); v != nullptr && *v != '\0') {
    char *end = nullptr;
    long port = strtol(v, &end, 10);
    if (*end == '\0' && port >= 1 && port <= 65535)
      return static_cast<int>(port);
    eprintf("QUARN_EXEC_PORT: expected a port from 1 to 65535, got '%s'\n", v);
    return 0;
  }
  struct servent *service = getservbyname("exec", "tcp");
  // s_port is in network byte order, while exec_login expects a host-order port and converts it
  // itself.
  return service != nullptr ? ntohs(static_cast<uint16_t>(service->s_port)) : 0;
}

int unusable(const char *first_line, const char *user)
{
  eprintf("%s\n", first_line);
  eprintf(" ...Unable to use rexec for user [%s].\n", user);
  return INVALID_INPUT;
}

} // namespace

int validate_user_local(const char *user, const char *passwd)
{
  // Looked up first, so for an unknown account nothing is sent to the service.
  if (getpwnam(user) == nullptr) {
    dprintf("rexec: Invalid user\n");
    return INVALID_USER;
  }
  const int port = exec_port();
  if (port == 0)
    return unusable("Unable to find [exec] service!", user);
  const char *home = getenv("QUARN_HOME");
  // Only the service's verdict on the login matters: exec_login returns at the accepting zero byte
  // and reads none of the command's output.
  const std::string command = std::string(home != nullptr ? home : "") + "/scripts/qn_pwd &";
  dprintf("rexec pwd for user [%s] cmd [%s]\n", user, command.c_str());
  std::string refusal;
  switch (exec_login(port, user, passwd, command.c_str(), &refusal)) {
  case EXEC_ACCEPTED:
    dprintf("rexec pwd for user [%s] was successful\n", user);
    return USER_PWD_VALID;
  case EXEC_REFUSED:
    dprintf("REXEC:\t%s\n", refusal.c_str());
    return INVALID_PWD;
  case EXEC_UNREACHABLE:
    return unusable("Unable to find [exec] service!", user);
  case EXEC_SILENT:
    break;
  }
  return unusable("The [exec] service did not answer in time!", user);
}

int get_group_local(const char *user, char **group)
{
  const char *fn = "get_group_local";
  *group = nullptr;
  struct passwd *account = getpwnam(user);
  if (account == nullptr) {
    dprintf("%s: Invalid user %s\n", fn, user);
    return 1;
  }
  // The entry lives in storage the C library may reuse on the next lookup, hence the copy of its
  // name handed to the caller.
  struct group *entry = getgrgid(account->pw_gid);
  if (entry == nullptr) {
    dprintf("%s: Invalid GroupID [%d] for user [%s]\n", fn, static_cast<int>(account->pw_gid), user);
    return 1;
  }
  *group = qn_strdup(entry->gr_name);
  dprintf("%s:User [%s] belongs to Group [%s]\n", fn, user, *group);
  return 0;
}
