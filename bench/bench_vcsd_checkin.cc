// Check-ins through a version-control daemon: 100 revisions of a 2,000-line
// file, 20 lines changed in each, as VCS_COMMAND 10 on one connection to a
// daemon lent by the real server; against CSSC's own get -e and delta of the
// same revisions on a second s-file in the same run. Time against time.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"
#include "vcsd_bench.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "client_server.h"
#include "command_log.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

namespace {

using qnbench::cssc;

const int Lines = 2000;
const int Changed = 20;
const int Revisions = 100;

// Revision r of the text: its own 20 lines changed.
std::string revision(int r)
{
  return qnbench::source_revision(r, Lines, Lines / Changed);
}

struct Rig {
  qnbench::ServerBenchRig rig;
  qnbench::VcsdLink link;
  std::string work;
  bool ok = false;
  Rig()
  {
    rig.make_group("alpha");
    rig.use_store_sccs();
    work = rig.root + "/raw";
    std::filesystem::create_directories(work + "/SCCS");
    create_log_file();
    if (!rig.start_lm() || !rig.start_server())
      return;
    ok = link.open(rig);
  }

  // One version command with a text; its status, -1 when the exchange failed.
  int command(int cmd, const std::string &name, const std::string &rev, const std::string &text)
  {
    vcs_request_t req{};
    req.vcs_cmd = cmd;
    snprintf(req.group_name, sizeof req.group_name, "alpha");
    snprintf(req.rev, sizeof req.rev, "%s", rev.c_str());
    snprintf(req.title, sizeof req.title, "bench");
    snprintf(req.filename, sizeof req.filename, "%s", name.c_str());
    const std::string file = rig.root + "/outgoing";
    qnbench::write_text(file, text);
    info_type_t k;
    int32_t status = -1;
    char *log = nullptr;
    if (send_request(link.daemon, request_t{VCS_COMMAND, 0, 0, 0}) != 0 || send_vcs_request(link.daemon, &req) != 0 ||
        send_vcs_file(link.daemon, file.c_str(), 0, 0) != 0 || qn_recv_num(link.daemon, &k, &status) != 0 ||
        qn_recv_string(link.daemon, &log) != 0)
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

std::vector<std::string> &texts()
{
  static std::vector<std::string> t;
  if (t.empty())
    for (int i = 0; i <= Revisions; i++)
      t.push_back(revision(i));
  return t;
}

void BM_vcsd_checkins(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server or its daemon did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "f" + std::to_string(round++) + ".c";
    if (r.command(13, name, "", texts()[0]) != 0) {
      state.SkipWithError("introduction failed");
      return;
    }
    state.ResumeTiming();
    for (int i = 1; i <= Revisions; i++) {
      if (r.command(10, name, "1." + std::to_string(i), texts()[i]) != 0) {
        state.SkipWithError("a check-in failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_vcsd_checkins)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_raw_cssc_checkins(benchmark::State &state)
{
  Rig &r = bench_rig();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "f" + std::to_string(round++) + ".c";
    const std::string sfile = "SCCS/s." + name;
    qnbench::write_text(r.work + "/" + name, texts()[0]);
    if (cssc(r.work, "admin", {"-i" + name, sfile}) != 0) {
      state.SkipWithError("admin failed");
      return;
    }
    std::filesystem::remove(r.work + "/" + name);
    state.ResumeTiming();
    for (int i = 1; i <= Revisions; i++) {
      if (cssc(r.work, "get", {"-e", sfile}) != 0) {
        state.SkipWithError("get -e failed");
        return;
      }
      qnbench::write_text(r.work + "/" + name, texts()[i]);
      if (cssc(r.work, "delta", {"-ybench", sfile}) != 0) {
        state.SkipWithError("delta failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_raw_cssc_checkins)->Iterations(3)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("100 check-ins of 2,000 lines through the daemon / raw CSSC get -e and delta (aim <= 1.4)",
               "BM_vcsd_checkins/iterations:3", "BM_raw_cssc_checkins/iterations:3");

} // namespace

QN_BENCH_MAIN();
