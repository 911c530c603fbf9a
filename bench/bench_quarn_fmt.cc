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

namespace {

constexpr size_t Text_size = 10u << 20;

std::string programs_dir()
{
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::filesystem::path exe(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
  return (exe.parent_path().parent_path() / "bin").string();
}

// Paragraphs as users type them: long lines, some indented with blanks or a
// tab, tabs between some words, short lines and empty lines between.
std::string make_text()
{
  static const char *const Words[] = {"the",    "printer", "on",       "third", "floor",   "jams",    "whenever",
                                      "a",      "long",    "report",   "is",    "sent",    "from",    "accounting",
                                      "system", "late",    "in",       "day",   "restart", "helps",   "only",
                                      "queue",  "entries", "remain",   "stuck", "until",   "noon",    "configuration"};
  std::string text;
  text.reserve(Text_size + 1024);
  unsigned seed = 11;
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
    std::string t = make_text();
    FILE *fp = fopen(text.c_str(), "w");
    ok = fp != nullptr && fwrite(t.data(), 1, t.size(), fp) == t.size();
    if (fp != nullptr)
      ok = fclose(fp) == 0 && ok;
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
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
  run_bench(state, {programs_dir() + "/quarn", "fmt", "-72", files().text}, "quarn fmt failed");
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
