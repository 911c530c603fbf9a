#include "serve_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "qn_diag.h"
#include "qn_parent_watch.h"
#include "sock_transfer.h"

namespace {

bool watchable(int fd)
{
  return fd >= 0 && fd < FD_SETSIZE;
}

// A descriptor of the program's own; 0 stands for none, as -1 does.
bool watchable_extra(int fd)
{
  return fd > 0 && fd < FD_SETSIZE;
}

void watch(int fd, fd_set *set, int *width)
{
  FD_SET(fd, set);
  if (fd >= *width)
    *width = fd + 1;
}

struct loop_t {
  loop_t(const serve_hooks_t &hooks, int table_size) : h(hooks), table(table_size) {}
  const serve_hooks_t &h;
  int table;
  // No slot above it is open: every connection comes through
  // take_connection, so the passes look no further.
  int top = -1;
  // When each slot's connection was accepted.
  std::vector<time_t> accepted_at;
  // Since when each slot's request has stayed half sent (0: it has not).
  std::vector<time_t> half_since;
  // Where a connection's bytes are taken in.
  std::vector<unsigned char> peeked;
  // Held open so that a newcomer can be taken and refused when the process
  // has no descriptor left: one left waiting would keep the listener ready.
  int reserve = -1;
};

// Runs one piece of the program's work under the wait limit, its answers
// gathered in the send buffer so that an answer of many items leaves in as
// few segments as its size allows. A connection that ran out of the limit
// is dropped with one line; served names the connection the work was for
// (-1: none), whose line is written even when the program has closed it
// already.
template <typename Work>
int limited(loop_t &l, int served, Work work)
{
  qn_wait_limit limit(SERVE_REQUEST_LIMIT);
  buffer_send_data_enable();
  int status = work();
  flush_send_buffer();
  for (int fd : limit.failed) {
    bool open = fd >= 0 && fd < l.table && l.h.is_open(fd);
    if (!open && fd != served)
      continue;
    eprintf("%s Dropping socket %d: its peer held a transfer past the time limit\n", l.h.name, fd);
    if (open && l.h.drop != nullptr)
      l.h.drop(fd, "request past the time limit");
  }
  return status;
}

void drop(loop_t &l, int fd, const char *why)
{
  limited(l, -1, [&] {
    l.h.drop(fd, why);
    return 0;
  });
}

bool unidentified(const loop_t &l, int fd)
{
  return l.h.identified != nullptr && l.h.drop != nullptr && l.h.is_open(fd) && !l.h.identified(fd);
}

// Closes the oldest connection that has not identified itself; false when
// there is none.
bool make_room(loop_t &l)
{
  int oldest = -1;
  for (int fd = 0; fd <= l.top; fd++)
    if (unidentified(l, fd) && (oldest < 0 || l.accepted_at[fd] < l.accepted_at[oldest]))
      oldest = fd;
  if (oldest < 0)
    return false;
  eprintf("%s Closing socket %d, the oldest not identified, to make room for a new connection\n", l.h.name, oldest);
  drop(l, oldest, "room for a new connection");
  return true;
}

// The reserve descriptor, above the table when the process may go there,
// so that it keeps no slot from a connection.
int open_reserve(int table)
{
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int high = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, table) : -1;
  if (high < 0)
    return fd;
  close(fd);
  return high;
}

// A newcomer when the process has no descriptor for it: taken on the
// reserve's descriptor and closed at once.
void refuse_without_descriptor(loop_t &l, int listener)
{
  if (l.reserve >= 0) {
    close(l.reserve);
    int sock = accept(listener, nullptr, nullptr);
    if (sock >= 0)
      close(sock);
    l.reserve = open_reserve(l.table);
  }
  eprintf("%s Refusing a connection: no descriptor left and every connection identified\n", l.h.name);
}

// One connection for the table, close-on-exec so that programs started
// later do not hold it, and without delay for small answers; -1 when none
// was taken. The table is indexed by descriptor, so one beyond it is
// refused with a line, never dropped unsaid, unless an unidentified
// connection gives way to it.
int take_connection(loop_t &l, int listener)
{
  int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (sock < 0 && (errno == EMFILE || errno == ENFILE)) {
    if (!make_room(l)) {
      refuse_without_descriptor(l, listener);
      return -1;
    }
    sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (sock < 0) {
    char text[200];
    snprintf(text, sizeof text, "%s Accepting", l.h.name);
    eperror(text);
    return -1;
  }
  if (sock >= l.table && make_room(l)) {
    // The slot just emptied is the lowest free descriptor.
    int moved = fcntl(sock, F_DUPFD_CLOEXEC, 0);
    if (moved >= 0) {
      close(sock);
      sock = moved;
    }
  }
  if (sock >= l.table) {
    eprintf("%s Refusing socket %d: beyond the connection table of %d\n", l.h.name, sock, l.table);
    close(sock);
    return -1;
  }
  int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  l.accepted_at[sock] = time(nullptr);
  l.half_since[sock] = 0;
  qn_drop_held(sock);
  return sock;
}

// What a readable connection holds.
enum arrival_t {
  ARRIVED_NOTHING, // nothing (the request before took it all)
  ARRIVED_HALF,    // the start of a request
  ARRIVED_WHOLE,   // a whole request, or as much of one as is looked at
  ARRIVED_END,     // the peer ended the connection or it failed
};

// Whether the bytes held for the connection make a request to serve.
bool whole_held(loop_t &l, int fd, size_t *n)
{
  const char *held = qn_held_bytes(fd, n);
  return *n > 0 && (*n >= SERVE_PEEK_MAX || l.h.whole(fd, reinterpret_cast<const unsigned char *>(held), *n));
}

// Takes in what has come for the connection (the kernel keeps none of a
// half request, whose unread bytes would hold its window shut) and tells
// what the connection holds.
arrival_t arrival(loop_t &l, int fd)
{
  size_t n = 0;
  if (whole_held(l, fd, &n))
    return ARRIVED_WHOLE;
  bool ended = false;
  ssize_t r;
  do {
    r = recv(fd, l.peeked.data(), SERVE_PEEK_MAX - n, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    if (qn_hold_bytes(fd, reinterpret_cast<const char *>(l.peeked.data()), static_cast<size_t>(r)) != 0)
      ended = true;
    // They may be a password.
    explicit_bzero(l.peeked.data(), static_cast<size_t>(r));
  }
  if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
    ended = true;
  if (whole_held(l, fd, &n))
    return ARRIVED_WHOLE;
  // A peer that has gone is served: its end is what is left to read.
  if (n == 0 || ended)
    return ended ? ARRIVED_END : ARRIVED_NOTHING;
  if (l.half_since[fd] == 0)
    l.half_since[fd] = time(nullptr);
  return ARRIVED_HALF;
}

// Urgent data keeps a connection in the exception set until it is read: one
// byte from any peer would otherwise end every wait at once.
void drop_urgent(const char *name, int fd)
{
  char byte;
  if (recv(fd, &byte, 1, MSG_OOB | MSG_DONTWAIT) == 1)
    dprintf("%s urgent byte on socket %d dropped\n", name, fd);
}

// The held answers whose time has come are sent; a connection the program
// ended meanwhile is left alone.
void release_due(loop_t &l)
{
  const int64_t now = serve_clock_ms();
  for (int fd = 0; fd <= l.top; fd++) {
    if (!l.h.is_open(fd))
      continue;
    const int64_t until = l.h.held_until(fd);
    if (until == 0 || until > now)
      continue;
    limited(l, fd, [&] {
      l.h.release(fd);
      return 0;
    });
  }
}

// What a sweep of the connections found: when the next time limit and the
// next held answer fall due (0: none), and the connections that hold a
// whole request already.
struct sweep_t {
  time_t next_due = 0;
  int64_t next_release = 0;
  std::vector<int> due_now;
};

// The sweep before a wait: connections past their time limits are dropped,
// the others are put in the sets to watch (one whose answer is held only in
// the exception set), and l.top becomes the highest one still open.
void sweep(loop_t &l, time_t now, fd_set *rset, fd_set *eset, sweep_t *out)
{
  int last = -1;
  for (int fd = 0; fd <= l.top; fd++) {
    if (!l.h.is_open(fd)) {
      if (l.half_since[fd] != 0 || l.h.whole != nullptr) {
        l.half_since[fd] = 0;
        qn_drop_held(fd);
      }
      continue;
    }
    if (l.half_since[fd] != 0) {
      time_t due = l.half_since[fd] + SERVE_REQUEST_LIMIT;
      if (due <= now) {
        eprintf("%s Dropping socket %d: its peer held a transfer past the time limit\n", l.h.name, fd);
        l.half_since[fd] = 0;
        drop(l, fd, "request past the time limit");
        continue;
      }
      if (out->next_due == 0 || due < out->next_due)
        out->next_due = due;
    }
    if (unidentified(l, fd)) {
      time_t due = l.accepted_at[fd] + SERVE_IDENTIFY_LIMIT;
      if (due <= now) {
        eprintf("%s Closing socket %d: not identified within %d s\n", l.h.name, fd, SERVE_IDENTIFY_LIMIT);
        drop(l, fd, "not identified in time");
        continue;
      }
      if (out->next_due == 0 || due < out->next_due)
        out->next_due = due;
    }
    // A connection whose answer is held is not read meanwhile: what it
    // sends next waits for the answer.
    const int64_t until = l.h.held_until != nullptr ? l.h.held_until(fd) : 0;
    if (until != 0) {
      if (out->next_release == 0 || until < out->next_release)
        out->next_release = until;
      FD_SET(fd, eset);
      last = fd;
      continue;
    }
    // A whole request taken in already, left for this pass when the
    // last one had served its turns, is served without a wait.
    size_t held = 0;
    if (l.h.whole != nullptr && whole_held(l, fd, &held))
      out->due_now.push_back(fd);
    FD_SET(fd, rset);
    FD_SET(fd, eset);
    last = fd;
  }
  l.top = last;
}

// Serves the ready connections of a pass; 0, or the status that ends the
// loop.
int serve_ready(loop_t &l, fd_set *rset, fd_set *eset, int ready)
{
  // A connection served earlier in this pass may have closed another.
  for (int fd = 0; fd <= l.top && ready > 0; fd++) {
    if (FD_ISSET(fd, rset)) {
      ready--;
      // A request sent right behind the one served (a daemon given back
      // and the next one asked for) is served at once, without another
      // wait; a few at most, so that the others' turn comes soon.
      const int turns = l.h.whole != nullptr && l.h.turns > 1 ? l.h.turns : 1;
      for (int turn = 0; turn < turns && l.h.is_open(fd); turn++) {
        if (l.h.whole != nullptr) {
          arrival_t got = arrival(l, fd);
          if (got == ARRIVED_NOTHING || got == ARRIVED_HALF)
            break;
          l.half_since[fd] = 0;
        }
        if (int status = limited(l, fd, [&] { return l.h.readable(fd); }))
          return status;
        if (l.h.whole != nullptr && !l.h.is_open(fd))
          qn_drop_held(fd);
        // Its answer held, the connection's next request waits for it.
        if (l.h.held_until != nullptr && l.h.is_open(fd) && l.h.held_until(fd) != 0)
          break;
      }
    }
    if (FD_ISSET(fd, eset)) {
      ready--;
      if (l.h.is_open(fd))
        drop_urgent(l.h.name, fd);
    }
  }
  return 0;
}

} // namespace

int64_t serve_clock_ms()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int serve_loop(const serve_hooks_t &h)
{
  const bool listening = h.listener >= 0;
  // The listeners, each on one of the program's addresses.
  std::vector<int> listeners;
  if (listening)
    listeners.push_back(h.listener);
  for (int fd : h.more_listeners)
    if (listening && fd > 0)
      listeners.push_back(fd);
  for (int fd : listeners)
    if (!watchable(fd)) {
      eprintf("%s Listening socket %d cannot be watched\n", h.name, fd);
      return SERVE_SELECT_FAILED;
    }
  loop_t l(h, h.table_size < FD_SETSIZE ? h.table_size : FD_SETSIZE);
  l.accepted_at.assign(static_cast<size_t>(l.table), 0);
  l.half_since.assign(static_cast<size_t>(l.table), 0);
  if (h.whole != nullptr)
    l.peeked.resize(SERVE_PEEK_MAX);
  if (listening)
    l.reserve = open_reserve(l.table);
  struct reserve_closer {
    loop_t &l;
    ~reserve_closer()
    {
      if (l.reserve >= 0)
        close(l.reserve);
    }
  } closer{l};

  for (;;) {
    int seconds = 0;
    if (int status = limited(l, -1, [&] { return h.wait(&seconds); }))
      return status;

    fd_set rset, eset;
    FD_ZERO(&rset);
    FD_ZERO(&eset);
    int width = 0;
    for (int fd : listeners) {
      watch(fd, &rset, &width);
      FD_SET(fd, &eset);
    }
    for (int fd : h.wakes)
      if (watchable(fd))
        watch(fd, &rset, &width);
    for (int fd : h.extras)
      if (watchable_extra(fd))
        watch(fd, &rset, &width);
    // The sweep of connections that did not identify in time, and the wait
    // cut short so that the next one is closed on time.
    const time_t now = time(nullptr);
    const int64_t now_ms = serve_clock_ms();
    sweep_t swept;
    sweep(l, now, &rset, &eset, &swept);
    const time_t next_due = swept.next_due;
    const int64_t next_release = swept.next_release;
    const std::vector<int> &due_now = swept.due_now;
    if (l.top >= width)
      width = l.top + 1;
    if (next_due != 0 && next_due - now < seconds)
      seconds = static_cast<int>(next_due - now);
    int64_t wait_ms = due_now.empty() ? static_cast<int64_t>(seconds) * 1000 : 0;
    if (next_release != 0 && next_release - now_ms < wait_ms)
      wait_ms = next_release > now_ms ? next_release - now_ms : 0;

    timeval tv{static_cast<time_t>(wait_ms / 1000), static_cast<suseconds_t>(wait_ms % 1000 * 1000)};
    int ready = select(width, &rset, nullptr, &eset, &tv);
    const int select_errno = errno;
    for (int fd : due_now)
      if (ready >= 0 && !FD_ISSET(fd, &rset)) {
        FD_SET(fd, &rset);
        ready++;
      }
    serve_pass_t pass{time(nullptr), ready == 0, false, false};
    for (int fd : h.wakes) {
      if (ready > 0 && watchable(fd) && FD_ISSET(fd, &rset)) {
        // Drained before the tick asks what woke it: a signal noted
        // meanwhile leaves a byte for the next wait.
        qn_drain_wake(fd);
        FD_CLR(fd, &rset);
        ready--;
        pass.woken = true;
      }
    }
    pass.busy = ready > 0;
    if (int status = limited(l, -1, [&] { return h.tick(pass); }))
      return status;
    if (ready < 0) {
      if (select_errno == EINTR)
        continue;
      errno = select_errno;
      char text[200];
      snprintf(text, sizeof text, "%s Within select!", h.name);
      eperror(text);
      return SERVE_SELECT_FAILED;
    }
    if (next_release != 0)
      release_due(l);
    if (ready == 0)
      continue;

    for (int listener : listeners)
      if (FD_ISSET(listener, &eset)) {
        eprintf("%s !?!? An exception on the Acceptor!?!?\n", h.name);
        return SERVE_LISTENER_FAULT;
      }
    for (int listener : listeners) {
      if (!FD_ISSET(listener, &rset))
        continue;
      FD_CLR(listener, &rset);
      ready--;
      int fd = take_connection(l, listener);
      if (fd >= 0) {
        if (fd > l.top)
          l.top = fd;
        // A slot emptied to make room must not be served in this pass.
        FD_CLR(fd, &rset);
        FD_CLR(fd, &eset);
        limited(l, fd, [&] {
          h.accepted(fd);
          return 0;
        });
      }
    }
    for (int fd : h.extras) {
      if (watchable_extra(fd) && FD_ISSET(fd, &rset)) {
        FD_CLR(fd, &rset);
        ready--;
        if (int status = limited(l, -1, [&] { return h.readable(fd); }))
          return status;
      }
    }
    // A connection served earlier in this pass may have closed another.
    if (int status = serve_ready(l, &rset, &eset, ready))
      return status;
  }
}
