// Branching by the command-line client: quarn -c branch of a file of 100
// revisions (each run makes a new branch of the latest trunk version: the
// store's edit and delta, the branch item's introduction and the trunk's
// update), against CSSC's own get -e -b and delta of the same branch on a
// copy of the s-file in the same run.
#include "bench_ratio.h"
#include "quarn_cli_rig.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

namespace {

using qnbench::build_sfile;
using qnbench::cssc;
using qnbench::quiet;

const int Lines = 2000;
const int Revisions = 100;
const int Branches = 10;

// Revision r of the text: one line in twenty changed.
std::string revision(int r)
{
  return qnbench::source_revision(r, Lines, 20);
}

struct Rig : qnbench::QuarnCliRig {
  bool ok = false;
  Rig()
  {
    std::filesystem::create_directories(raw + "/SCCS");
    const std::string archive = group + "/Archive";
    if (!build_sfile(archive, "br.c", Revisions, revision))
      return;
    // The copy CSSC works on by itself, with branches allowed as the store
    // allows them on its own s-file.
    std::filesystem::copy_file(archive + "/SCCS/s.br.c", raw + "/SCCS/s.br.c");
    if (cssc(raw, "admin", {"-fb", "SCCS/s.br.c"}) != 0)
      return;
    qnbench::write_text(group + "/Info/br.c", qnbench::item_info(Revisions, 1));
    ok = start();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_quarn_branch(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemon or CSSC did not serve");
    return;
  }
  for (auto _ : state)
    if (r.quarn({"-c", "branch", "-f", "br.c", "-g", "alpha", "-t", "bench"}) != 0) {
      state.SkipWithError("quarn -c branch failed");
      return;
    }
}
BENCHMARK(BM_quarn_branch)->Iterations(Branches)->Unit(benchmark::kMillisecond);

void BM_raw_cssc_branch(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("CSSC did not serve");
    return;
  }
  const std::string version = "-r1." + std::to_string(Revisions);
  for (auto _ : state) {
    if (cssc(r.raw, "get", {"-e", "-b", version, "SCCS/s.br.c"}) != 0) {
      state.SkipWithError("get -e -b failed");
      return;
    }
    if (cssc(r.raw, "delta", {"-ybench", "SCCS/s.br.c"}) != 0) {
      state.SkipWithError("delta failed");
      return;
    }
  }
}
BENCHMARK(BM_raw_cssc_branch)->Iterations(Branches)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("quarn -c branch of 100 revisions / raw CSSC get -e -b and delta (aim <= 1.6)",
               "BM_quarn_branch/iterations:10", "BM_raw_cssc_branch/iterations:10");

} // namespace

QN_BENCH_MAIN();
