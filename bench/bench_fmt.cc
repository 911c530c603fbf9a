// Reflowing a 50 MB text file in place at width 80 against fold -s -w 80 of
// the same file into a file, in the same run.
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qn_diag.h"
#include "qn_fmt.h"

namespace {

constexpr size_t Text_size = 50u << 20;

bool write_text(const std::string &path, const std::string &text)
{
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
  return fclose(fp) == 0 && ok;
}

// Issue descriptions as users write them: paragraphs typed as one long
// line, some indented, some with tabs, short lines and blank lines between.
std::string make_text()
{
  static const char *const Words[] = {"the",     "printer", "on",      "third",  "floor",   "jams",  "whenever",
                                      "a",       "long",    "report",  "is",     "sent",    "from",  "accounting",
                                      "system",  "late",    "in",      "day",    "restart", "helps", "only",
                                      "briefly", "queue",   "entries", "remain", "stuck",   "until", "noon"};
  std::string text;
  text.reserve(Text_size + 1024);
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (text.size() < Text_size) {
    unsigned kind = next(10);
    if (kind == 0) {
      text += "\n";
      continue;
    }
    if (kind == 1)
      text += "    ";
    else if (kind == 2)
      text += "\t";
    unsigned words = kind == 3 ? 3 + next(6) : 20 + next(120);
    for (unsigned w = 0; w < words; w++) {
      text += Words[next(sizeof Words / sizeof Words[0])];
      text += w + 1 < words ? (next(15) == 0 ? "\t" : " ") : "\n";
    }
  }
  return text;
}

struct Files {
  std::string dir;
  std::string original, work, folded;
  bool ok = false;
  Files()
  {
    char tmpl[] = "/tmp/qnbench_fmt.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    dir = tmpl;
    original = dir + "/original";
    work = dir + "/work";
    folded = dir + "/folded";
    ok = write_text(original, make_text());
  }
  ~Files()
  {
    if (!dir.empty())
      std::filesystem::remove_all(dir);
  }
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
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) {
      state.SkipWithError("fold failed");
      return;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text_size));
}
BENCHMARK(BM_fold_to_file)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("qn_fmt of 50 MB in place / fold -s -w 80 into a file (aim <= 2)",
               "BM_qn_fmt_in_place/iterations:5/real_time", "BM_fold_to_file/iterations:5/real_time");

QN_BENCH_MAIN()
