// Test program: the parent of a program under test, which a test kills to
// see the program notice that its parent is gone.
//   qn_parent_probe run <program> <args...>: starts the program and prints
//     "child <pid>".
//   qn_parent_probe kid <server_kid path>: starts the helper with two pipes
//     as the central server does, sends the start port QN_PROBE_PORT, reads
//     the bound port and prints "holder <pid>" and "child <pid> port <port>".
//     The holder process keeps the pipes open after this process dies, so
//     that only the parent's death can end the helper.
// Then it waits until it is killed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
  if (argc < 3)
    return 2;
  if (strcmp(argv[1], "run") == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      execv(argv[2], argv + 2);
      _exit(127);
    }
    printf("child %d\n", static_cast<int>(pid));
    fflush(stdout);
    for (;;)
      pause();
  }
  if (strcmp(argv[1], "kid") != 0)
    return 2;
  int to_kid[2], from_kid[2];
  if (pipe(to_kid) != 0 || pipe(from_kid) != 0)
    return 3;
  std::string rd = std::to_string(to_kid[0]), wr = std::to_string(from_kid[1]);
  pid_t pid = fork();
  if (pid == 0) {
    close(to_kid[1]);
    close(from_kid[0]);
    execl(argv[2], "server_kid", rd.c_str(), wr.c_str(), "NADA", "0", static_cast<char *>(nullptr));
    _exit(127);
  }
  pid_t holder = fork();
  if (holder == 0) {
    // Keeps every pipe end open and does nothing else.
    for (;;)
      pause();
  }
  int port = atoi(getenv("QN_PROBE_PORT") ? getenv("QN_PROBE_PORT") : "0");
  if (write(to_kid[1], &port, sizeof port) != sizeof port)
    return 4;
  int bound = 0;
  if (read(from_kid[0], &bound, sizeof bound) != sizeof bound)
    return 5;
  printf("holder %d\n", static_cast<int>(holder));
  printf("child %d port %d\n", static_cast<int>(pid), bound);
  fflush(stdout);
  for (;;)
    pause();
}
