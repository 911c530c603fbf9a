/*
 * Keeps a record per socket descriptor of failed password checks and delays the answer to each
 * failure. login_hold_failure counts the failure and stores the answer with its due time,
 * login_held_until reports that time, and login_release sends the answer and tells whether the
 * connection must end. Descriptors are reused, so login_throttle_forget has to run between two
 * connections or the next client inherits the old count. The table is shared by the whole process
 * without a lock, so the calls belong on one thread.
 */
#include "login_throttle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_passwd.h"
#include "serve_loop.h"
#include "sock_transfer.h"

namespace {

// One connection's failed checks and its held answer.
struct throttle_t {
  int failures = 0;
  int64_t until = 0;  // 0: no answer held
  int32_t answer = 0;
  std::string who;    // the request the held answer is for
};

// Indexed by descriptor, grown as descriptors come.
std::vector<throttle_t> Table;

throttle_t *slot(int fd, bool grow)
{
  if (fd < 0 || fd >= FD_SETSIZE)
    return nullptr;
  if (static_cast<size_t>(fd) >= Table.size()) {
    if (!grow)
      return nullptr;
    // Growing may move the table, so a pointer from slot is good only until the next call that
    // grows it.
    Table.resize(static_cast<size_t>(fd) + 1);
  }
  return &Table[static_cast<size_t>(fd)];
}

std::string peer_of(int fd)
{
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char ip[INET_ADDRSTRLEN] = "unknown";
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.sin_family == AF_INET)
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  return ip;
}

// A user name as a log line may carry it: no line end or other control
// character, and not more than a credential field and a little.
std::string shown_user(const char *user)
{
  std::string out;
  for (const char *p = user != nullptr ? user : ""; *p != '\0' && out.size() < 40; p++)
    out += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f ? '?' : *p;
  return out;
}

} // namespace

int login_failure_wait(int failures)
{
  if (failures <= 0)
    return 0;
  // Returning early for high counts also keeps the shift below small: 1 to 4 failures give 1, 2, 4
  // and 8.
  if (failures >= 5)
    return LOGIN_WAIT_MAX;
  const int wait = 1 << (failures - 1);
  return wait < LOGIN_WAIT_MAX ? wait : LOGIN_WAIT_MAX;
}

bool login_check_failed(int result)
{
  // A password that must be changed was still the right one, so it is no failure.
  return result != USER_PWD_VALID && result != USER_PWD_MUST_CHANGE;
}

void login_throttle_forget(int fd)
{
  if (throttle_t *t = slot(fd, false))
    *t = throttle_t{};
}

void login_hold_failure(int fd, const char *who, const char *user, int32_t answer)
{
  throttle_t *t = slot(fd, true);
  if (t == nullptr)
    return;
  t->failures++;
  const int wait = login_failure_wait(t->failures);
  eprintf("%s: failed password check %d of %d for user [%s] from [%s] on socket [%d]; the answer waits %d s\n", who,
          t->failures, LOGIN_FAILURES_MAX, shown_user(user).c_str(), peer_of(fd).c_str(), fd, wait);
  t->until = serve_clock_ms() + static_cast<int64_t>(wait) * 1000;
  t->answer = answer;
  t->who = who;
}

int64_t login_held_until(int fd)
{
  const throttle_t *t = slot(fd, false);
  return t != nullptr ? t->until : 0;
}

bool login_release(int fd)
{
  throttle_t *t = slot(fd, false);
  if (t == nullptr || t->until == 0)
    return false;
  // Cleared before the send, so the answer is released once even if sending fails.
  t->until = 0;
  int r = qn_send_num(fd, NUMERIC_RESPONSE, t->answer);
  if (r == 0)
    r = flush_send_buffer();
  if (r != 0) {
    qn_check_ret("login_throttle", __LINE__, t->who.c_str(), r);
    return true;
  }
  if (t->failures < LOGIN_FAILURES_MAX)
    return false;
  eprintf("%s: closing socket [%d] from [%s] after %d failed password checks\n", t->who.c_str(), fd,
          peer_of(fd).c_str(), t->failures);
  return true;
}
