// A thread made with quarn -c new_thread from a list of 2,000 files (each
// line checked against the file's Info and History files) against reading
// the same 2,000 Info and History files with one cat, in the same run. Time
// against time.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>

namespace {

using qnbench::quiet;

const int Files = 2000;

// A file's Info and a History of five check-ins, as the server writes them.
std::string info_text(int id)
{
  char num[16];
  snprintf(num, sizeof num, "%09d", id);
  return std::string("LATEST_VERSION\t1.5\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                     "CHECKSUM\t0\nFILE_ID\t\t") +
         num + "\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
               "NUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

std::string history_text()
{
  std::string h = "INTRODUCE\tbench\t1.1\tActive\t2026/01/01,10:00:00\n##TITLE:  Introduced file via command line.\n";
  for (int v = 2; v <= 5; v++)
    h += "CHECK-OUT\tbench\t1." + std::to_string(v - 1) + "\tActive\t2026/01/01,10:00:00\n##TITLE:  edit\n"
         "##NOTES: CHECKED OUT TO: /home/bench/work\nCHECK-IN\tbench\t1." + std::to_string(v) +
         "\tActive\t2026/01/01,10:00:00\n##TITLE:  edit\n##NOTES: CHECKED IN FROM: /home/bench/work\n";
  return h;
}

// The file group alpha with Files files, its threads group and the list.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string work;
  std::vector<std::string> files; // every Info and History path
  bool ok = false;
  Rig()
  {
    const std::string g = rig.make_group("alpha");
    const std::string t = rig.make_group("alpha##Threads");
    std::filesystem::create_directories(t + "/Archive/SCCS");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    const std::string history = history_text();
    std::string list = "# every file at 1.3\n";
    for (int i = 0; i < Files; i++) {
      const std::string name = "src/f" + std::to_string(i) + ".c";
      qnbench::write_text(g + "/Info/" + name, info_text(i + 1));
      qnbench::write_text(g + "/History/" + name, history);
      files.push_back(g + "/Info/" + name);
      files.push_back(g + "/History/" + name);
      list += "+ " + name + "\t1.3\n";
    }
    qnbench::write_text(work + "/list", list);
    ok = rig.start_lm() && rig.start_server() && rig.loaded();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_new_thread(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not serve");
    return;
  }
  static int n = 0;
  for (auto _ : state)
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "new_thread", "-f", "T" + std::to_string(n++), "-g",
               "alpha", "-n", "list"},
              r.work) != 0) {
      state.SkipWithError("quarn -c new_thread failed");
      return;
    }
}
BENCHMARK(BM_new_thread)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_cat_files(benchmark::State &state)
{
  Rig &r = bench_rig();
  std::vector<std::string> args{"/bin/cat"};
  args.insert(args.end(), r.files.begin(), r.files.end());
  for (auto _ : state)
    if (quiet(args, r.work) != 0) {
      state.SkipWithError("cat failed");
      return;
    }
}
BENCHMARK(BM_cat_files)->Iterations(3)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c new_thread from 2,000 files / cat of their Info and History files (aim <= 3)",
               "BM_new_thread/iterations:3", "BM_cat_files/iterations:3");

} // namespace

QN_BENCH_MAIN();
