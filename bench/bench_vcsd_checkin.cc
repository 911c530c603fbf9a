// Check-ins through a version-control daemon: 100 revisions of a 2,000-line
// file, 20 lines changed in each, as VCS_COMMAND 10 on one connection to a
// daemon lent by the real server; against CSSC's own get -e and delta of the
// same revisions on a second s-file in the same run, one check-in of each in
// turn. Time against time.
#include "bench_ratio.h"
#include "bench_turns.h"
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

// The s-file of the raw side, made from the first text by CSSC's admin.
bool raw_admin(Rig &r, const std::string &name)
{
  qnbench::write_text(r.work + "/" + name, texts()[0]);
  if (cssc(r.work, "admin", {"-i" + name, "SCCS/s." + name}) != 0)
    return false;
  std::filesystem::remove(r.work + "/" + name);
  return true;
}

// Revision i by CSSC's own get -e and delta.
bool raw_checkin(Rig &r, const std::string &name, int i)
{
  const std::string sfile = "SCCS/s." + name;
  if (cssc(r.work, "get", {"-e", sfile}) != 0)
    return false;
  qnbench::write_text(r.work + "/" + name, texts()[static_cast<size_t>(i)]);
  return cssc(r.work, "delta", {"-ybench", sfile}) == 0;
}

// The daemon's check-ins and CSSC's in turns (bench_turns.h), Files files
// of Revisions revisions on each side: each round one revision of each, the
// side that goes first changing every round, so that a stall of the shared
// disk is as likely to meet either; made once, by the benchmark that runs
// first.
const int Files = 3;

const qnbench::ProgramClientTurns &turns()
{
  static const qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = bench_rig();
    if (!r.ok) {
      made.failed = "the server or its daemon did not serve";
      return made;
    }
    for (int f = 0; f < Files; f++)
      if (r.command(13, "f" + std::to_string(f) + ".c", "", texts()[0]) != 0 ||
          !raw_admin(r, "f" + std::to_string(f) + ".c")) {
        made.failed = "introduction failed";
        return made;
      }
    made.make_timed(Files * Revisions, true, [&r](bool daemon, int round) {
      const std::string name = "f" + std::to_string((round - 1) / Revisions) + ".c";
      const int i = (round - 1) % Revisions + 1;
      const bool ok = daemon ? r.command(10, name, "1." + std::to_string(i), texts()[static_cast<size_t>(i)]) == 0
                             : raw_checkin(r, name, i);
      return std::string(ok ? "" : daemon ? "a check-in failed" : "get -e or delta failed");
    });
    return made;
  }();
  return t;
}

void BM_vcsd_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_vcsd_checkins)->Iterations(Files * Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_raw_cssc_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_raw_cssc_checkins)->Iterations(Files * Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("100 check-ins of 2,000 lines through the daemon / raw CSSC get -e and delta (aim <= 1.4)",
               "BM_vcsd_checkins/iterations:300/manual_time", "BM_raw_cssc_checkins/iterations:300/manual_time");

} // namespace

QN_BENCH_MAIN();
