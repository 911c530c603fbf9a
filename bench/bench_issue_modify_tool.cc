// One issue modification end to end, process start to exit: qn_issue_modify
// applying an issue file to one issue against `quarn -c modify_issue`
// changing a second issue the same way (one attribute, one new version),
// in the same run, on the real server with its daemons on a CSSC store.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

namespace {

using qnbench::quiet;

const char Group[] = "++ISSUES++";
// Each side changes its own issue, so the runs of `quarn` do not move the version number that the
// tool's next run must name.
const char Tool_issue[] = "I...-.12";
const char Client_issue[] = "I...-.13";
// Also spelled out as iterations:20 in the row names given to QN_BENCH_RATIO below, so change both
// together.
const int Rounds = 20;

const char *const Priorities[] = {"Low", "Medium", "High"};

std::string info_form(int version, const char *priority)
{
  return "LATEST_VERSION\t1." + std::to_string(version) +
         "\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\n"
         "IS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\n"
         "NUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t2026/01/01,10:00:00 bench\n"
         "ATTRIBUTE\tTitle\t\tthe printer jams\nATTRIBUTE\tPriority\t\t" +
         priority + "\n";
}

// The same form as the Info file, then a separator line before each of the two panes. The version
// and priority are the only parts that differ between rounds.
std::string issue_text(int version, const char *priority)
{
  std::string text = info_form(version, priority) + "\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\n";
  for (int i = 0; i < 30; i++)
    text += "The widget fails on line " + std::to_string(i) + " when the input is empty.\n";
  text += "#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#\nnot yet\n";
  return text;
}

struct Rig {
  qnbench::ServerBenchRig rig;
  std::string group, work;
  // The minor number of the version the tool's next run starts from. It lives in the shared rig,
  // so it carries on if the benchmark function is called again.
  int tool_version = 1;
  int round = 0;
  bool ok = false;
  Rig()
  {
    group = rig.make_group(Group);
    // The priorities listed here must cover those in Priorities, and the attribute names must
    // match the ATTRIBUTE lines of info_form.
    qnbench::write_text(group + "/Tables/Attributes",
                        "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open\nONE_OF_MANY\tPriority\tLow,Medium,High\n"
                        "TEXT_PANE\tTEXT1\tProblem\nTEXT_PANE\tTEXT2\tSolution\n");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    // Must come before the servers start below, as a process gets its environment when it is
    // started.
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    auto text = [](int) { return issue_text(1, "Low"); };
    for (const char *issue : {Tool_issue, Client_issue}) {
      // An early return leaves ok false, and both benchmarks then report an error instead of
      // timing.
      if (!qnbench::build_sfile(group + "/Archive", issue, 1, text))
        return;
      qnbench::write_text(group + "/Info/" + issue, info_form(1, "Low"));
    }
    ok = rig.start_lm() && rig.start_server() && rig.loaded();
  }
};

Rig &bench_rig()
{
  // Built on the first call, before either timing loop, and shared by both benchmarks.
  static Rig r;
  return r;
}

void BM_qn_issue_modify(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemons or CSSC did not serve");
    return;
  }
  for (auto _ : state) {
    // Writing the input file is kept out of the measured time.
    state.PauseTiming();
    const std::string file = r.work + "/new.issue";
    const char *priority = Priorities[r.round++ % 3];
    qnbench::write_text(file, issue_text(r.tool_version, priority));
    const std::string version = "1." + std::to_string(r.tool_version);
    state.ResumeTiming();
    if (quiet({qnbench::programs_dir() + "/qn_issue_modify", file, Tool_issue, version, "MODIFY"}, r.work) != 0) {
      state.SkipWithError("qn_issue_modify failed");
      return;
    }
    // Counted only after a successful run: after 1.1 is modified, the next file and argument both
    // say 1.2.
    r.tool_version++;
  }
}
// Wall time, because the work happens in child processes and this process's own CPU time would
// miss it.
BENCHMARK(BM_qn_issue_modify)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_quarn_modify_issue(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemons or CSSC did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    // The increment comes first, so the values run Medium, High, Low, Medium: the first already
    // differs from the stored Low, and each differs from the one before.
    const std::string pair = std::string("Priority:") + Priorities[++round % 3];
    // The 13 is the number in Client_issue. No version is passed, so this side keeps no version
    // count.
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "modify_issue", "-f", "13", "-a", pair}, r.work) != 0) {
      state.SkipWithError("quarn -c modify_issue failed");
      return;
    }
  }
}
BENCHMARK(BM_quarn_modify_issue)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// These names must equal the reported ones: function name, then the iteration count, then
// real_time, which UseRealTime adds.
QN_BENCH_RATIO("one qn_issue_modify run / one quarn -c modify_issue run (aim <= 1.5)",
               "BM_qn_issue_modify/iterations:20/real_time", "BM_quarn_modify_issue/iterations:20/real_time");

} // namespace

QN_BENCH_MAIN();
