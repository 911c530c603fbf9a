// Searching the text panes of many issues: a two-word, all-words search that
// ignores case over 5,000 files of 4 KB, against grep -l -i run once per
// word over the same files (what a user would run by hand), in the same run.
#include "bench_ratio.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "text_match.h"

namespace {

constexpr int Files = 5000;
constexpr size_t File_size = 4096;
const char *const Words[] = {"Timeout", "crash"};

// Pane files with ordinary words; about half hold the first search word,
// a third the second, each written in varying case.
class PaneFiles {
 public:
  PaneFiles()
  {
    char tmpl[] = "/tmp/qnbench_panes_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      perror("mkdtemp");
      exit(1);
    }
    dir_ = tmpl;
    static const char *const vocabulary[] = {
        "the",     "server", "client", "report", "window", "option", "change", "failed", "after",   "before",
        "restart", "module", "release", "user",  "issue",  "state",  "opened", "closed", "network", "memory",
        "disk",    "queue",  "lock",   "thread", "build",  "test",   "patch",  "review", "logged",  "again"};
    std::mt19937 gen(7);
    for (int i = 0; i < Files; i++) {
      std::string text;
      bool first = gen() % 2 == 0, second = gen() % 3 == 0;
      while (text.size() < File_size - 40) {
        text += vocabulary[gen() % (sizeof vocabulary / sizeof vocabulary[0])];
        text += (gen() % 12 == 0) ? ".\n" : " ";
      }
      // The words somewhere in the text, in another case than searched.
      if (first)
        text.insert(gen() % text.size(), " TIMEOUT ");
      if (second)
        text.insert(gen() % text.size(), " Crash ");
      text.resize(File_size, '\n');
      std::string name = "I" + std::to_string(i);
      std::ofstream(dir_ + "/" + name + ".txt", std::ios::binary) << text;
      names_.push_back(name);
      paths_.push_back(dir_ + "/" + name + ".txt");
    }
    entries_.assign(names_.size(), match_list_t{});
    for (size_t i = 0; i < names_.size(); i++) {
      entries_[i].name = names_[i].data();
      entries_[i].text = names_[i].data();
      list_.push_back(&entries_[i]);
    }
    list_.push_back(nullptr);
  }
  ~PaneFiles() { std::filesystem::remove_all(dir_); }

  const std::string &dir() const { return dir_; }
  match_list_t **entries() { return list_.data(); }
  const std::vector<std::string> &paths() const { return paths_; }

 private:
  std::string dir_;
  std::vector<std::string> names_, paths_;
  std::vector<match_list_t> entries_;
  std::vector<match_list_t *> list_;
};

PaneFiles &panes()
{
  static PaneFiles p;
  return p;
}

// grep -l -i word over every file, its output discarded; false when it did
// not run to its end.
bool grep_files(const char *word, const std::vector<std::string> &paths)
{
  std::vector<char *> argv = {const_cast<char *>("grep"), const_cast<char *>("-l"), const_cast<char *>("-i"),
                              const_cast<char *>("--"), const_cast<char *>(word)};
  for (const std::string &p : paths)
    argv.push_back(const_cast<char *>(p.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (FILE *null = fopen("/dev/null", "w"))
      dup2(fileno(null), 1);
    execvp("grep", argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return false;
  // 0: some file matched, 1: none did.
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

void BM_text_match(benchmark::State &state)
{
  PaneFiles &p = panes();
  std::string pattern = std::string(Words[0]) + " " + Words[1];
  clear_terminate_match();
  size_t found = 0;
  for (auto _ : state) {
    match_list_t **out = nullptr;
    text_match(p.dir().c_str(), p.entries(), pattern.c_str(), 1, MATCH_ALL_WORDS, "txt", &out);
    found = 0;
    while (out[found] != nullptr)
      found++;
    free_match_list(out);
  }
  if (found == 0)
    state.SkipWithError("the search found nothing");
  state.counters["found"] = static_cast<double>(found);
}

void BM_grep_per_word(benchmark::State &state)
{
  PaneFiles &p = panes();
  for (auto _ : state)
    for (const char *word : Words)
      if (!grep_files(word, p.paths())) {
        state.SkipWithError("grep did not run");
        return;
      }
}

BENCHMARK(BM_text_match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grep_per_word)->Unit(benchmark::kMillisecond);
QN_BENCH_RATIO("text_match_vs_grep", "BM_text_match", "BM_grep_per_word");

} // namespace

QN_BENCH_MAIN()
