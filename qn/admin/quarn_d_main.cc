// quarn_d: started for an administration tool with the tool's address, the
// port it listens on and a debug flag; connects back to it and serves it
// until it goes or asks the daemon to end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "admin_paths.h"
#include "qn_futil.h"
#include "quarn_d.h"

int main(int argc, char **argv)
{
  const char *prog = argc > 0 && argv[0] != nullptr ? argv[0] : "quarn_d";
  // It acts with the rights of the account that started it, never with
  // those of a file's owner: nothing more runs with borrowed rights, not
  // even the handlers of the process's end.
  if (getuid() != geteuid() || getgid() != getegid()) {
    fprintf(stderr, "%s: will not run with set-user-id or set-group-id rights\n", prog);
    _exit(QUARN_D_EXIT_FATAL);
  }
  if (argc < 4) {
    char *base = basename(prog);
    fprintf(stderr, "Usage: %s <host> <port> <debug>\n", base);
    free(base);
    return QUARN_D_EXIT_FATAL;
  }
  const char *work_dir = nullptr;
  int parent_pid = 0;
  Client_socket = init_quarn_daemon(argc, argv, &work_dir, &parent_pid);
  note_output_dirs(work_dir);
  serve_admin_client(Client_socket);
}
