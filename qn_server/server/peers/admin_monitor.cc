// The administration monitor and administration mode. Notices to the
// monitor are one byte, sent straight on its socket so that it never waits
// behind buffered items, and for a change of the client population the
// three client lists after it.
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>

#include "admin_monitor.h"
#include "client_lists.h"
#include "connection_table.h"
#include "qn_diag.h"
#include "server_startup.h"
#include "sock_transfer.h"

int Num_dururuvoz_monitor = 0;
int Admin_mode = 0;
char *Admin_user = nullptr;

namespace {

// A monitor that stops reading holds the server no longer than this: past
// it the serving loop drops the monitor.
const int Notice_wait_seconds = 5;

int monitor_socket()
{
  if (Connection == nullptr)
    return -1;
  for (int i = 0; i < Max_files_open; i++)
    if (Connection[i].connected && Connection[i].dururuvoz_monitor)
      return i;
  return -1;
}

void send_notice_byte(int sock, unsigned char byte)
{
  for (;;) {
    ssize_t n = send(sock, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == 1)
      return;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && qn_wait_ready(sock, POLLOUT) == 0)
      continue;
    break;
  }
  dprintf("notify_dururuvoz: the notice %d did not reach socket %d\n", byte, sock);
}

} // namespace

void notify_dururuvoz()
{
  dprintf("notify_dururuvoz\n");
  int sock = monitor_socket();
  if (sock < 0)
    return;
  // What is buffered for the monitor goes first: the byte must not overtake
  // the lists of an earlier notice.
  flush_send_buffer();
  qn_wait_limit limit(Notice_wait_seconds);
  send_notice_byte(sock, DB_COUNT);
  if (give_clients(sock) == 0)
    flush_send_buffer();
}

void notify_dururuvoz_mode(int on)
{
  int sock = monitor_socket();
  if (sock < 0)
    return;
  flush_send_buffer();
  qn_wait_limit limit(Notice_wait_seconds);
  send_notice_byte(sock, on ? DB_ADMIN_MODE_ON : DB_ADMIN_MODE_OFF);
}

void release_admin_monitor(int sock)
{
  connection_t &c = Connection[sock];
  if (!c.dururuvoz_monitor)
    return;
  Num_dururuvoz_monitor = 0;
  Admin_mode = 0;
  c.dururuvoz_monitor = 0;
  free(Admin_user);
  Admin_user = nullptr;
}
