// Removing a folder of 200 files with one quarn -c rm_folder -q (one
// reservation, every member updated under it) against 200 runs of quarn -c
// rm -q, one per file of a folder of the same kind, in the same run: in five
// rounds of 40 files a side, one folder of each a round in turn. Time
// against time.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "command_log.h"

namespace {

using qnbench::quiet;

const int Files = 200;
const int Rounds = 5;
const int Files_per_round = Files / Rounds;

// The folder of one side's round.
std::string folder(bool whole, int round)
{
  return (whole ? "whole" : "each") + std::to_string(round);
}

const char Info[] = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                    "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                    "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";

// Two folders, whole and each, of Files files with their Info files and
// s-files, in the group before the server loads it.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string work;
  bool ok = false;
  Rig()
  {
    const std::string g = rig.make_group("alpha");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    const std::string seed = rig.root + "/seed.c";
    qnbench::write_text(seed, "int x;\n");
    const std::string first = g + "/Archive/SCCS/s.first.c";
    std::filesystem::create_directories(g + "/Archive/SCCS");
    std::filesystem::create_directories(g + "/Archive/BINARY");
    if (quiet({"/usr/bin/sccs", "admin", "-i" + seed, first}, work) != 0)
      return;
    for (int round = 1; round <= Rounds; round++)
      for (const bool whole : {true, false}) {
        const std::string dir = folder(whole, round);
        for (const char *area : {"/Info/", "/History/", "/Archive/SCCS/", "/Archive/BINARY/"})
          std::filesystem::create_directories(g + area + dir);
        for (int i = 0; i < Files_per_round; i++) {
          const std::string name = "m" + std::to_string(i) + ".c";
          qnbench::write_text(g + "/Info/" + dir + "/" + name, Info);
          std::filesystem::copy_file(first, g + "/Archive/SCCS/" + dir + "/s." + name);
        }
      }
    create_log_file();
    // The server answers its first client only after its load, which here
    // enters an id for each of the 400 files; no round is to pay for it.
    ok = rig.start_lm() && rig.start_server() && rig.loaded();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// One side's round: the whole folder at once, or each file of it by
// itself. A failure text, or "".
std::string remove_round(Rig &r, bool whole, int round)
{
  const std::string quarn = qnbench::programs_dir() + "/quarn";
  if (whole)
    return quiet({quarn, "-c", "rm_folder", "-f", folder(true, round), "-g", "alpha", "-q"}, r.work) != 0
               ? "quarn -c rm_folder failed"
               : "";
  for (int i = 0; i < Files_per_round; i++)
    if (quiet({quarn, "-c", "rm", "-f", folder(false, round) + "/m" + std::to_string(i) + ".c", "-g", "alpha", "-q"},
              r.work) != 0)
      return "quarn -c rm failed";
  return "";
}

// The two sides' rounds in turns (bench_turns.h), the side that goes first
// changing every round, so that a stall of the shared disk is as likely to
// meet either; made once, by the benchmark that runs first.
const qnbench::ProgramClientTurns &turns()
{
  Rig &r = bench_rig();
  static const qnbench::ProgramClientTurns t = qnbench::timed_turns_when(
      r.ok, "the server did not serve", Rounds, [&r](bool whole, int round) { return remove_round(r, whole, round); });
  return t;
}

void BM_rm_folder(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_rm_folder)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_rm_each(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_rm_each)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c rm_folder -q of 200 files / 200 runs of quarn -c rm -q (aim <= 0.3)",
               "BM_rm_folder/iterations:5/manual_time", "BM_rm_each/iterations:5/manual_time");

} // namespace

QN_BENCH_MAIN();
