// Removing a folder of 200 files with one quarn -c rm_folder -q (one
// reservation, every member updated under it) against 200 runs of quarn -c
// rm -q, one per file of a folder of the same kind, in the same run. Time
// against time.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "command_log.h"

namespace {

using qnbench::quiet;

const int Files = 200;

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
    for (const char *folder : {"whole", "each"}) {
      for (const char *area : {"/Info/", "/History/", "/Archive/SCCS/", "/Archive/BINARY/"})
        std::filesystem::create_directories(g + area + folder);
      for (int i = 0; i < Files; i++) {
        const std::string name = "m" + std::to_string(i) + ".c";
        qnbench::write_text(g + "/Info/" + folder + "/" + name, Info);
        std::filesystem::copy_file(first, g + "/Archive/SCCS/" + folder + "/s." + name);
      }
    }
    create_log_file();
    ok = rig.start_lm() && rig.start_server();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_rm_folder(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not serve");
    return;
  }
  for (auto _ : state)
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "rm_folder", "-f", "whole", "-g", "alpha", "-q"}, r.work) !=
        0) {
      state.SkipWithError("quarn -c rm_folder failed");
      return;
    }
}
BENCHMARK(BM_rm_folder)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_rm_each(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not serve");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < Files; i++)
      if (quiet({qnbench::programs_dir() + "/quarn", "-c", "rm", "-f", "each/m" + std::to_string(i) + ".c", "-g",
                 "alpha", "-q"},
                r.work) != 0) {
        state.SkipWithError("quarn -c rm failed");
        return;
      }
}
BENCHMARK(BM_rm_each)->Iterations(1)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c rm_folder -q of 200 files / 200 runs of quarn -c rm -q (aim <= 0.3)",
               "BM_rm_folder/iterations:1", "BM_rm_each/iterations:1");

} // namespace

QN_BENCH_MAIN();
