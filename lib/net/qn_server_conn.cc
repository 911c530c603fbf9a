// Connection state shared by every request function of the library.
#include "qn_server_conn.h"

#include <cstdio>

#include "qn_diag.h"

namespace {

int Server_sock = 0;
int Server_kid_sock = 0;
int Conn_num = 0;
int Connected = 0;
int Server_status = 0;

} // namespace

int server_socket()
{
  return Server_sock;
}

int server_kid_socket()
{
  return Server_kid_sock;
}

int server_socket_for_me()
{
  return Conn_num;
}

// The three values and the flag change together or not at all. A refused pair of sockets is not
// closed here, so it remains the caller's.
void set_db_sock(int sock, int kid_sock, int num)
{
  if (Connected) {
    eprintf("set_db_sock(): ERROR - already connected on [%d]; [%d] not adopted\n", Server_sock, sock);
    return;
  }
  Connected = 1;
  Server_sock = sock;
  Server_kid_sock = kid_sock;
  Conn_num = num;
}

// Has no check for a held connection, unlike set_db_sock, and leaves Connected and Conn_num alone:
// the caller sets those separately.
void set_server_sockets(int sock, int kid_sock)
{
  Server_sock = sock;
  Server_kid_sock = kid_sock;
}

void set_server_conn_number(int num)
{
  Conn_num = num;
}

int server_connected()
{
  return Connected;
}

void set_server_connected(int flag)
{
  Connected = flag;
}

int server_status_flag()
{
  return Server_status;
}

void set_server_status_flag()
{
  Server_status = 1;
}
