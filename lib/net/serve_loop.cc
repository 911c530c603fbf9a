#include "serve_loop.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_parent_watch.h"

namespace {

bool watchable(int fd)
{
  return fd >= 0 && fd < FD_SETSIZE;
}

void watch(int fd, fd_set *set, int *width)
{
  FD_SET(fd, set);
  if (fd >= *width)
    *width = fd + 1;
}

// One connection for the table, close-on-exec so that programs started
// later do not hold it; -1 when none was taken. The table is indexed by
// descriptor, so one beyond it is refused with a line, never dropped unsaid.
int take_connection(const serve_hooks_t &h, int table)
{
  int sock = accept(h.listener, nullptr, nullptr);
  if (sock < 0) {
    char text[200];
    snprintf(text, sizeof text, "%s Accepting", h.name);
    eperror(text);
    return -1;
  }
  if (sock >= table) {
    eprintf("%s Refusing socket %d: beyond the connection table of %d\n", h.name, sock, table);
    close(sock);
    return -1;
  }
  fcntl(sock, F_SETFD, FD_CLOEXEC);
  return sock;
}

// Urgent data keeps a connection in the exception set until it is read: one
// byte from any peer would otherwise end every wait at once.
void drop_urgent(const char *name, int fd)
{
  char byte;
  if (recv(fd, &byte, 1, MSG_OOB | MSG_DONTWAIT) == 1)
    dprintf("%s urgent byte on socket %d dropped\n", name, fd);
}

} // namespace

int serve_loop(const serve_hooks_t &h)
{
  if (!watchable(h.listener)) {
    eprintf("%s Listening socket %d cannot be watched\n", h.name, h.listener);
    return SERVE_SELECT_FAILED;
  }
  const int table = h.table_size < FD_SETSIZE ? h.table_size : FD_SETSIZE;
  // Every connection comes through take_connection: no slot above this one
  // can be open, so the passes look no further.
  int top = -1;
  for (;;) {
    int seconds = 0;
    if (int status = h.wait(&seconds))
      return status;

    fd_set rset, eset;
    FD_ZERO(&rset);
    FD_ZERO(&eset);
    int width = 0;
    watch(h.listener, &rset, &width);
    FD_SET(h.listener, &eset);
    for (int fd : h.wakes)
      if (watchable(fd))
        watch(fd, &rset, &width);
    for (int fd : h.extras)
      if (watchable(fd))
        watch(fd, &rset, &width);
    int last = -1;
    for (int fd = 0; fd <= top; fd++) {
      if (h.is_open(fd)) {
        FD_SET(fd, &rset);
        FD_SET(fd, &eset);
        last = fd;
      }
    }
    top = last;
    if (top >= width)
      width = top + 1;

    timeval tv{seconds, 0};
    int ready = select(width, &rset, nullptr, &eset, &tv);
    const int select_errno = errno;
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
    if (int status = h.tick(pass))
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
    if (ready == 0)
      continue;

    if (FD_ISSET(h.listener, &eset)) {
      eprintf("%s !?!? An exception on the Acceptor!?!?\n", h.name);
      return SERVE_LISTENER_FAULT;
    }
    if (FD_ISSET(h.listener, &rset)) {
      FD_CLR(h.listener, &rset);
      ready--;
      int fd = take_connection(h, table);
      if (fd >= 0) {
        if (fd > top)
          top = fd;
        h.accepted(fd);
      }
    }
    for (int fd : h.extras) {
      if (watchable(fd) && FD_ISSET(fd, &rset)) {
        FD_CLR(fd, &rset);
        ready--;
        if (int status = h.readable(fd))
          return status;
      }
    }
    // A connection served earlier in this pass may have closed another.
    for (int fd = 0; fd <= top && ready > 0; fd++) {
      if (FD_ISSET(fd, &rset)) {
        ready--;
        if (h.is_open(fd))
          if (int status = h.readable(fd))
            return status;
      }
      if (FD_ISSET(fd, &eset)) {
        ready--;
        if (h.is_open(fd))
          drop_urgent(h.name, fd);
      }
    }
  }
}
