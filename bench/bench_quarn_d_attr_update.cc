// An edited group definition that renames a state over 10,000 Info files
// (the daemon's whole update: new tables, the Info tree rewritten into a
// new directory and flushed, the swap and the removal of the old tree)
// should take at most about 3 times as long as `cp -a` of the same Info
// directory. The daemon's editor runs in this process on one end of a
// socket pair; a child plays the tool on the other.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "attr_editor.h"
#include "client_server.h"
#include "qn_dirs.h"

namespace {

// Times an edited group definition against a plain recursive copy, both on one group directory
// that is built at first use and shared. Each update forks a child that sends the whole definition
// over a socket pair while admin_put_attr_info serves the other end in this process. It counts
// only when the editor returns 0 and the child has read the answers it expects. Successive updates
// rename one state there and back, so each finds files that hold the old name.
const int Files = 10000;
const char Group[] = "++ISSUES++bench";

// Every file carries a Fixed line in its state history, so the rename has something to change in
// each of them.
std::string info_text(int i)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
         "NUM_STATES\t2\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tOpen\t\t1700000000 alice\n"
         "STATE\t\tFixed\t\t1700000100 bob\nATTRIBUTE\tTitle\t\tissue " +
         std::to_string(i) + "\nATTRIBUTE\tSeverity\t\tHigh\n";
}

struct Rig {
  qnbench::ServerBenchRig rig;
  std::string group_dir;
  bool ok = false;

  Rig()
  {
    group_dir = rig.universe + "/DOMAIN_01/" + Group;
    for (const char *sub : {"/Tables", "/Info"})
      std::filesystem::create_directories(group_dir + sub);
    qnbench::write_text(group_dir + "/Tables/Attributes",
                        "TEXT_FIELD\tTitle\t80\nSTATE\tStatus\tOpen, Fixed, Closed\n"
                        "ONE_OF_MANY\tSeverity\tLow, High\n");
    for (int f = 0; f < 100; f++)
      std::filesystem::create_directories(group_dir + "/Info/f" + std::to_string(f));
    // The files are spread evenly, 100 to a directory: number 1234 becomes Info/f34/I1234.
    for (int i = 0; i < Files; i++)
      qnbench::write_text(group_dir + "/Info/f" + std::to_string(i % 100) + "/I" + std::to_string(i), info_text(i));
    // Flushes the setup's own writes first, so that they do not weigh on the timed runs.
    sync();
    ok = qn_dir_prep() == 0 && qn_set_group(Group) == 0;
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

int send_text(int s, const char *t)
{
  return qn_send_string(s, t);
}

// The tool's side: the definition with the state `from` renamed `to`, then
// every answer read. Exits 0 when the update went through.
[[noreturn]] void tool(int s, const char *from, const char *to)
{
  auto num = [s](int n) { return qn_send_num(s, DATA_RESPONSE, n); };
  int bad = num(1) | num(3);
  struct attr_t {
    int type;
    const char *name, *label;
  };
  const attr_t attrs[] = {{TEXT_FIELD, "TEXT_FIELD", "Title"}, {STATE, "STATE", "Status"},
                          {ONE_OF_MANY, "ONE_OF_MANY", "Severity"}};
  for (const attr_t &a : attrs) {
    bad |= num(a.type) | send_text(s, a.name) | send_text(s, a.label) | send_text(s, a.label);
    for (int n : {0, 0, 0, a.type == TEXT_FIELD ? 80 : 0, 0})
      bad |= num(n);
    for (int i = 0; i < 3; i++)
      bad |= send_text(s, "");
    for (int i = 0; i < 5; i++)
      bad |= num(0);
  }
  // Each pair is the new name, then the old one; they differ only in the middle entry,
  // {"Resolved", "Fixed"} on the first update. The loop below also sends a 1 for that entry where
  // the others send 0.
  const char *states[][2] = {{"Open", "Open"}, {to, from}, {"Closed", "Closed"}};
  const char *severities[] = {"Low", "High"};
  bad |= num(0) | num(0);  // Title: no values, no rules
  bad |= num(3);
  for (int i = 0; i < 3; i++) {
    bad |= send_text(s, states[i][0]) | send_text(s, states[i][1]) | send_text(s, "");
    bad |= num(0) | num(0) | num(i == 1 ? 1 : 0) | send_text(s, "") | num(0);
  }
  bad |= num(0);
  bad |= num(2);
  for (const char *v : severities)
    bad |= send_text(s, v) | send_text(s, v) | send_text(s, "") | num(0) | num(0) | num(0) | send_text(s, "") |
           num(0);
  bad |= num(0);
  bad |= qn_send_null_string(s, nullptr);
  info_type_t nature;
  int32_t verdict = 0, count = 0, last = -1;
  bad |= qn_recv_num(s, &nature, &verdict);
  if (bad == 0 && verdict == 1) {
    bad |= qn_recv_num(s, &nature, &count);
    // The paths come before the final number on the same stream, so all of them must be read to
    // reach it.
    for (int i = 0; bad == 0 && i < count; i++) {
      char *path = nullptr;
      bad |= qn_recv_null_string(s, &path);
      free(path);
    }
  }
  bad |= qn_recv_num(s, &nature, &last);
  // The count must exceed 10,000, so an update that reports too few paths fails. _exit skips the
  // static destructors and stdio buffers this child inherited from the benchmark.
  _exit(bad == 0 && verdict == 1 && count > Files && last == 0 ? 0 : 1);
}

bool update(const char *from, const char *to)
{
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
    return false;
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    tool(pair[1], from, to);
  }
  // With this copy closed, the child holds the only other end, and its early death reaches the
  // editor as an end of stream instead of a hang.
  close(pair[1]);
  int ret = admin_put_attr_info(pair[0]);
  // Closed before the wait, so that a child still reading gets an end of stream and exits.
  close(pair[0]);
  int status = -1;
  waitpid(child, &status, 0);
  return ret == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_rename_state_over_info_files(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the group could not be made");
    return;
  }
  bool forth = true;
  for (auto _ : state) {
    if (!update(forth ? "Fixed" : "Resolved", forth ? "Resolved" : "Fixed")) {
      state.SkipWithError("the update failed");
      return;
    }
    forth = !forth;
  }
}
// An even count leaves the state named Fixed again, which is where a repeated run starts. Real
// time is used because part of the work is done in another process.
BENCHMARK(BM_rename_state_over_info_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_cp_a_of_the_info_directory(benchmark::State &state)
{
  Rig &r = rig();
  const std::string copy = r.group_dir + "/Info.copy";
  const std::string cmd = "cp -a '" + r.group_dir + "/Info' '" + copy + "'";
  for (auto _ : state) {
    if (system(cmd.c_str()) != 0) {
      state.SkipWithError("cp -a failed");
      return;
    }
    // The copy has to go before the next round, or cp would put Info inside the existing
    // directory.
    state.PauseTiming();
    std::filesystem::remove_all(copy);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_cp_a_of_the_info_directory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The suffixes follow from Iterations(4) and UseRealTime above and must change with them.
QN_BENCH_RATIO("rename a state over 10,000 Info files vs cp -a", "BM_rename_state_over_info_files/iterations:4/real_time",
               "BM_cp_a_of_the_info_directory/iterations:4/real_time");

} // namespace

QN_BENCH_MAIN()
