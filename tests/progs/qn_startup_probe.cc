// Test program for the start-up options and the Server_status reader.
//   qn_startup_probe cmdline <args...>  process_cmdline over "prog <args...>"
//   qn_startup_probe psyched            get_psyched, then the error handler
//   qn_startup_probe rc [name]          get_rc_filename, preset with name
// Prints what it learnt, one "key: value" line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_server_status.h"
#include "qn_startup_opts.h"

namespace {

const char *show(const char *text)
{
  return text ? text : "(null)";
}

int do_cmdline(int argc, char **argv)
{
  std::vector<char *> args;
  args.push_back(const_cast<char *>("prog"));
  for (int i = 2; i < argc; i++)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;
  // Static, so what the library hands out stays reachable until the end.
  static char *prog = nullptr;
  static char *rc = nullptr;
  static char *universe = const_cast<char *>("(caller)");
  int r = process_cmdline(&n, args.data(), &prog, &rc, &universe);
  printf("result: %d\n", r);
  printf("argc: %d\n", n);
  for (int i = 0; i <= n; i++)
    printf("argv[%d]: %s\n", i, show(args[i]));
  printf("prog: %s\n", show(prog));
  printf("rc: %s\n", show(rc));
  printf("universe: %s\n", show(universe));
  printf("env universe: %s\n", show(getenv("QUARN_UNIVERSE_DIR")));
  printf("group: %s\n", show(startup_group()));
  printf("debug: %d\n", debug() ? 1 : 0);
  printf("mode: %s\n", get_client_mode() == QN_MODE_REMOTE ? "remote" : "local");
  printf("logging: %d\n", logging());
  return 0;
}

int do_psyched(int argc, char **argv)
{
  static char *prog = nullptr, *host = nullptr, *ip = nullptr, *rc = nullptr, *universe = nullptr;
  int port = -7, kid_port = -7, inode = -7;
  int r = get_psyched(&argc, argv, &prog, &host, &ip, &rc, &universe, &port, &kid_port, &inode);
  printf("result: %d\n", r);
  printf("prog: %s\n", show(prog));
  printf("host: %s\n", show(host));
  printf("ip: %s\n", show(ip));
  printf("rc: %s\n", show(rc));
  printf("universe: %s\n", show(universe));
  printf("port: %d\n", port);
  printf("kid port: %d\n", kid_port);
  printf("inode: %u\n", static_cast<unsigned>(inode));
  fflush(stdout);
  if (r != 0)
    server_handle_errcode(r);
  printf("went on\n");
  return 0;
}

int do_rc(int argc, char **argv)
{
  static char *rc = argc > 2 ? argv[2] : nullptr;
  get_rc_filename(&rc);
  printf("rc: %s\n", show(rc));
  printf("HOME: %s\n", show(getenv("HOME")));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    return 2;
  if (strcmp(argv[1], "cmdline") == 0)
    return do_cmdline(argc, argv);
  if (strcmp(argv[1], "psyched") == 0)
    return do_psyched(argc, argv);
  if (strcmp(argv[1], "rc") == 0)
    return do_rc(argc, argv);
  return 2;
}
