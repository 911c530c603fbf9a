// Test program: user and password requests from a process of its own, with
// the start-up options that turn on debugging and the log file.
//   qn_passwd_probe [-debug] [-log <file>] lm|server <port> <user> <password> <group>
// Connects to 127.0.0.1:<port> as its login-manager or server connection,
// validates the user, sets the password, sets the user, validates again, and
// prints "results <r1> <r2> <r3> <r4>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_server_conn.h"
#include "qn_startup_opts.h"

namespace {

int connect_to(int port)
{
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0)
    return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

} // namespace

int main(int argc, char **argv)
{
  char *prog = nullptr, *rc = nullptr, *universe = nullptr;
  process_cmdline(&argc, argv, &prog, &rc, &universe);
  free(prog);
  free(rc);
  free(universe);
  if (argc != 6 || (strcmp(argv[1], "lm") != 0 && strcmp(argv[1], "server") != 0)) {
    fprintf(stderr, "usage: qn_passwd_probe [-debug] [-log <file>] lm|server <port> <user> <password> <group>\n");
    return 2;
  }
  int sock = connect_to(atoi(argv[2]));
  if (sock < 0) {
    perror("qn_passwd_probe: connect");
    return 2;
  }
  if (strcmp(argv[1], "lm") == 0)
    set_lm_sock(sock);
  else
    set_db_sock(sock, 0, 1);
  const char *user = argv[3], *password = argv[4], *group = argv[5];
  int r1 = qn_validate_user(user, password);
  int r2 = qn_set_passwd(user, password, group);
  int r3 = qn_set_user(user, password, group, 30, 0, 1);
  int r4 = qn_validate_user(user, password);
  printf("results %d %d %d %d\n", r1, r2, r3, r4);
  fflush(stdout);
  close_log();
  return 0;
}
