// Modifications through the real central server (reserve, update with one
// linked issue, complete: its History, Activity and Info files each replaced
// durably) against the ceiling of durable replacement: a plain loop that
// writes, flushes to disk and renames the same three files with the same
// bytes.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_connect.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "summary_netform.h"

namespace {

const int Modifications = 300;

std::string info_text()
{
  return "LATEST_VERSION\t1.2\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000012\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

struct ModRig {
  qnbench::ServerBenchRig rig;
  std::string src, iss;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **items = nullptr;
  // The three files as they were before the first modification.
  std::string info0, history0, activity0;
  bool ok = false;

  ModRig()
  {
    src = rig.make_group("src");
    iss = rig.make_group("++ISSUES++");
    std::filesystem::create_directories(iss + "/Activity");
    qnbench::write_text(src + "/Info/a.c", info_text());
    qnbench::write_text(src + "/History/a.c", std::string(2000, 'h') + "\n\n");
    qnbench::write_text(iss + "/Info/QN0001", info_text() + "ATTRIBUTE\tTitle\t\tbench\n");
    qnbench::write_text(iss + "/Activity/QN0001", std::string(2000, 'a') + "\n");
    info0 = qnbench::read_all_text(src + "/Info/a.c");
    history0 = qnbench::read_all_text(src + "/History/a.c");
    activity0 = qnbench::read_all_text(iss + "/Activity/QN0001");
    if (!rig.start_lm() || !rig.start_server())
      return;
    int num = 0;
    ok = qnbench::join_group(rig, "Issues", "src", &attr, &num_attr) &&
         qn_get_summary_array_since(attr, &items, &num, 0, 0) == 0 && num == 1;
  }
  ~ModRig()
  {
    qn_free_summary_array(attr, items);
    qn_free_attr_desc_array(attr);
  }
};

ModRig &mod_rig()
{
  static ModRig r;
  return r;
}

char Reason[] = "MODIFY\tbench\t1.2\tOpen";
char Note[] = "#a note of the change";
char Issue[] = "QN0001 ++ISSUES++";

void BM_server_modification(benchmark::State &state)
{
  ModRig &r = mod_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  char *reasons[] = {Reason, Note, nullptr};
  char *issues[] = {Issue, nullptr};
  for (auto _ : state) {
    int result = -99;
    if (qn_mod_request(r.items, r.attr, r.num_attr, &result) != 0 || result != 0 ||
        qn_mod_update(r.items[0], r.attr, r.num_attr, reasons, issues) != 0 || qn_mod_complete() != 0) {
      state.SkipWithError("a modification failed");
      return;
    }
  }
}
BENCHMARK(BM_server_modification)->Iterations(Modifications)->UseRealTime();

// Writes the bytes through a new file beside the path, flushed to disk and
// renamed over it.
bool durable_replace(const std::string &path, const std::string &bytes)
{
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0)
    return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// The same three files, beginning as the server's did, growing by entries of
// the same length.
void BM_durable_replace(benchmark::State &state)
{
  ModRig &r = mod_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  std::string dir = r.rig.root + "/plain";
  std::filesystem::create_directories(dir);
  std::string info = r.info0, history = r.history0, activity = r.activity0;
  const std::string entry = std::string(Reason) + "\t2024/01/01,00:00:00\n" + Note + "\n##ISSUE:\t" + Issue + "\n\n";
  const std::string line = std::string(Reason) + "\t2024/01/01,00:00:00\tsrc\ta.c\t12\n";
  for (auto _ : state) {
    history += entry;
    activity += line;
    if (!durable_replace(dir + "/History", history) || !durable_replace(dir + "/Info", info) ||
        !durable_replace(dir + "/Activity", activity)) {
      state.SkipWithError("a plain replacement failed");
      return;
    }
  }
}
BENCHMARK(BM_durable_replace)->Iterations(Modifications)->UseRealTime();

QN_BENCH_RATE_RATIO("server modifications / durable replacement of their three files (aim >= 0.8)",
                    "BM_server_modification/iterations:300/real_time", "BM_durable_replace/iterations:300/real_time");

} // namespace

QN_BENCH_MAIN()
