// A read-only get onto standard output by the command-line client (quarn
// -c get -z: server session, a daemon borrowed, the version fetched through
// it and written out) of a 10 MB text version, against CSSC's own get -p -k
// of the same s-file in the same run. Time against time. The get of a
// one-line version shows the part that does not grow with the size: the
// client's start, its session, the borrowed daemon and the store tool.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"
#include "vcsd_bench.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

#include "client_server.h"
#include "command_log.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

namespace {

using qnbench::cssc_dir;
using qnbench::quiet;

const size_t Size = 10 * 1024 * 1024;

struct Rig {
  qnbench::ServerBenchRig rig;
  std::string sfile;
  std::string work;
  bool ok = false;
  Rig()
  {
    const std::string g = rig.make_group("alpha");
    for (const char *item : {"big.txt", "tiny.txt"})
      qnbench::write_text(g + "/Info/" + item,
                          std::string("LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                                      "CHECKSUM\t0\nFILE_ID\t\t00000000") +
                              (item[0] == 'b' ? "1" : "2") +
                              "\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                              "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t0\n");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    sfile = g + "/Archive/SCCS/s.big.txt";
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    create_log_file();
    if (!rig.start_lm() || !rig.start_server())
      return;
    std::string text;
    text.reserve(Size + 100);
    for (int i = 0; text.size() < Size; i++)
      text += "line " + std::to_string(i) + " of a large text version kept under version control\n";
    ok = introduce("big.txt", text) && introduce("tiny.txt", "one line\n");
  }

  // A version introduced through a lent daemon, which is given back after.
  bool introduce(const char *item, const std::string &text)
  {
    qnbench::VcsdLink link;
    if (!link.open(rig))
      return false;
    const std::string file = rig.root + "/" + item;
    qnbench::write_text(file, text);
    vcs_request_t req{};
    req.vcs_cmd = 13;
    snprintf(req.group_name, sizeof req.group_name, "alpha");
    snprintf(req.filename, sizeof req.filename, "%s", item);
    int32_t status = -1;
    char *log = nullptr;
    info_type_t k;
    if (send_request(link.daemon, request_t{VCS_COMMAND, 0, 0, 0}) != 0 || send_vcs_request(link.daemon, &req) != 0 ||
        send_vcs_file(link.daemon, file.c_str(), 0, 0) != 0 || qn_recv_num(link.daemon, &k, &status) != 0 ||
        qn_recv_string(link.daemon, &log) != 0)
      status = -1;
    free(log);
    close(link.daemon);
    link.daemon = -1;
    send_request(link.server, request_t{REL_VCS_DAEMON, 0, 0, 0});
    return status == 0;
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_quarn_get_stdout(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server or its daemon did not serve");
    return;
  }
  for (auto _ : state)
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "get", "-f", "big.txt", "-g", "alpha", "-z"}, r.work) != 0) {
      state.SkipWithError("quarn -c get failed");
      return;
    }
}
BENCHMARK(BM_quarn_get_stdout)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_quarn_get_tiny_stdout(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server or its daemon did not serve");
    return;
  }
  for (auto _ : state)
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "get", "-f", "tiny.txt", "-g", "alpha", "-z"}, r.work) != 0) {
      state.SkipWithError("quarn -c get failed");
      return;
    }
}
BENCHMARK(BM_quarn_get_tiny_stdout)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_raw_cssc_get(benchmark::State &state)
{
  Rig &r = bench_rig();
  for (auto _ : state)
    if (quiet({cssc_dir() + "/get", "-p", "-k", r.sfile}, r.work) != 0) {
      state.SkipWithError("get -p -k failed");
      return;
    }
}
BENCHMARK(BM_raw_cssc_get)->Iterations(5)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c get -z of a 10 MB version / raw CSSC get -p -k (aim <= 1.5)",
               "BM_quarn_get_stdout/iterations:5", "BM_raw_cssc_get/iterations:5");

} // namespace

QN_BENCH_MAIN();
