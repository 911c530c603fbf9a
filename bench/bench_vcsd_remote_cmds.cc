// Remote commands through a version-control daemon: 200 EXEC_REMOTE_CMD of
// "true" on one connection to a daemon lent by the real server, against
// 200 runs of sh -c true started by this process in the same run. Time
// against time.
#include "bench_ratio.h"
#include "server_bench_rig.h"
#include "vcsd_bench.h"

#include <spawn.h>
#include <sys/wait.h>

#include "client_server.h"
#include "command_log.h"
#include "sock_transfer.h"

extern char **environ;

namespace {

const int Runs = 200;

struct Rig {
  qnbench::ServerBenchRig rig;
  qnbench::VcsdLink link;
  bool ok = false;
  Rig()
  {
    rig.make_group("alpha");
    create_log_file();
    if (!rig.start_lm() || !rig.start_server())
      return;
    ok = link.open(rig);
  }

  // One remote command; its exit status, -1 when the exchange failed.
  int remote(const char *cmd)
  {
    info_type_t k;
    int32_t status = -1, notice = -1;
    char *log = nullptr;
    if (send_request(link.daemon, request_t{EXEC_REMOTE_CMD, 0, 0, 0}) != 0 || qn_send_string(link.daemon, cmd) != 0 ||
        qn_send_string(link.daemon, "alpha") != 0 || qn_send_string(link.daemon, "bench") != 0 ||
        qn_recv_num(link.daemon, &k, &status) != 0 || qn_recv_string(link.daemon, &log) != 0 ||
        qn_recv_num(link.daemon, &k, &notice) != 0 || notice != 0)
      status = -1;
    free(log);
    return status;
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_vcsd_remote_true(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server or its daemon did not serve");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < Runs; i++)
      if (r.remote("true") != 0) {
        state.SkipWithError("a remote command failed");
        return;
      }
}
BENCHMARK(BM_vcsd_remote_true)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_local_sh_true(benchmark::State &state)
{
  char sh[] = "sh", c[] = "-c", t[] = "true";
  char *argv[] = {sh, c, t, nullptr};
  for (auto _ : state)
    for (int i = 0; i < Runs; i++) {
      pid_t pid = 0;
      int st = 0;
      if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &st, 0) != pid ||
          !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        state.SkipWithError("sh -c true failed");
        return;
      }
    }
}
BENCHMARK(BM_local_sh_true)->Iterations(3)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("200 remote commands of true through the daemon / 200 local sh -c true (aim <= 2)",
               "BM_vcsd_remote_true/iterations:3", "BM_local_sh_true/iterations:3");

} // namespace

QN_BENCH_MAIN();
