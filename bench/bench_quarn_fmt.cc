// quarn fmt -72 of a 10 MB text against coreutils fmt -s -w 72 of the same
// file, each run as a program with its output into a file, in the same run.
#include "bench_ratio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "server_bench_rig.h"
#include "typed_text.h"

namespace {

constexpr size_t Text_size = 10u << 20;

struct Files {
  std::string dir, text, out;
  bool ok = false;
  Files()
  {
    char tmpl[] = "/tmp/qnbench_quarn_fmt.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    dir = tmpl;
    text = dir + "/text";
    out = dir + "/out";
    ok = write_text_file(text, typed_text(Text_size, 11));
  }
  ~Files()
  {
    if (!dir.empty())
      std::filesystem::remove_all(dir);
  }
};

Files &files()
{
  static Files f;
  return f;
}

// Runs the program with its standard output into the file; true when it
// ended with status 0.
bool run_to_file(const std::vector<std::string> &args, const std::string &out)
{
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0)
      _exit(127);
    close(fd);
    qnbench::exec_args(args);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_bench(benchmark::State &state, const std::vector<std::string> &args, const char *what)
{
  Files &f = files();
  if (!f.ok) {
    state.SkipWithError("the text file could not be made");
    return;
  }
  for (auto _ : state) {
    if (!run_to_file(args, f.out)) {
      state.SkipWithError(what);
      return;
    }
  }
  // A reflow that wrote next to nothing did not reflow.
  if (std::filesystem::file_size(f.out) < Text_size) {
    state.SkipWithError("the output is shorter than the text");
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text_size));
}

void BM_quarn_fmt(benchmark::State &state)
{
  setenv("QUARN_TMP", "/tmp", 0);
  run_bench(state, {qnbench::programs_dir() + "/quarn", "fmt", "-72", files().text}, "quarn fmt failed");
}
BENCHMARK(BM_quarn_fmt)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_coreutils_fmt(benchmark::State &state)
{
  run_bench(state, {"/usr/bin/fmt", "-s", "-w", "72", files().text}, "fmt -s failed");
}
BENCHMARK(BM_coreutils_fmt)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("quarn fmt -72 of 10 MB / fmt -s -w 72 (aim <= 2)", "BM_quarn_fmt/iterations:5/real_time",
               "BM_coreutils_fmt/iterations:5/real_time");

QN_BENCH_MAIN()
