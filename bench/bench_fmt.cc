// Reflowing a 50 MB text file in place at width 80 against fold -s -w 80 of
// the same file into a file, in the same run.
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qn_diag.h"
#include "qn_fmt.h"
#include "typed_text.h"

namespace {

constexpr size_t Text_size = 50u << 20;

// Owns a temporary directory with the source text, the copy that qn_fmt overwrites and the output
// of fold. The source is written once and only read afterwards, so both sides start from the same
// bytes.
struct Files {
  std::string dir;
  std::string original, work, folded;
  bool ok = false;
  Files()
  {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qnbench_fmt.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    dir = tmpl;
    original = dir + "/original";
    work = dir + "/work";
    folded = dir + "/folded";
    ok = write_text_file(original, typed_text(Text_size, 7));
  }
  ~Files()
  {
    // dir is empty when mkdtemp failed, and then there is nothing to remove.
    if (!dir.empty())
      std::filesystem::remove_all(dir);
  }
  // Puts the unformatted text back before each reflow; otherwise the second iteration would reflow
  // lines that are already wrapped. A failed copy is returned as false, not thrown.
  bool restore() const
  {
    std::error_code ec;
    std::filesystem::copy_file(original, work, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }
};

Files &files()
{
  static Files f;
  return f;
}

void BM_qn_fmt_in_place(benchmark::State &state)
{
  Files &f = files();
  if (!f.ok) {
    state.SkipWithError("the text file could not be made");
    return;
  }
  for (auto _ : state) {
    // The copy of 50 MB and the size check further down stay outside the measured time.
    state.PauseTiming();
    bool restored = f.restore();
    state.ResumeTiming();
    if (!restored) {
      state.SkipWithError("the text file could not be copied");
      return;
    }
    qn_fmt(f.work.c_str(), 80, 8, 0, QN_FMT_FILE);
    state.PauseTiming();
    // A reflow that failed leaves the file as it was.
    bool changed = std::filesystem::file_size(f.work) != std::filesystem::file_size(f.original);
    state.ResumeTiming();
    if (!changed) {
      state.SkipWithError("qn_fmt left the file as it was");
      return;
    }
  }
  // Counts input bytes, 52,428,800 an iteration, whatever the length of the output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text_size));
}
BENCHMARK(BM_qn_fmt_in_place)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_fold_to_file(benchmark::State &state)
{
  Files &f = files();
  if (!f.ok) {
    state.SkipWithError("the text file could not be made");
    return;
  }
  std::string cmd = "fold -s -w 80 '" + f.original + "' > '" + f.folded + "'";
  // fold runs in a child process, so the wall time chosen by UseRealTime below is what captures
  // its work.
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) {
      state.SkipWithError("fold failed");
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text_size));
}
BENCHMARK(BM_fold_to_file)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// The "iterations:5" in both names comes from Iterations(5) above; change them together.
QN_BENCH_RATIO("qn_fmt of 50 MB in place / fold -s -w 80 into a file (aim <= 2)",
               "BM_qn_fmt_in_place/iterations:5/real_time", "BM_fold_to_file/iterations:5/real_time");

QN_BENCH_MAIN()
