// The Text Match page over 5,000 issues with 4 KB panes (two words, letters
// of either case, either pane) behind lighttpd, timed to the end of the
// response, should cost at most 1.3 times a fresh client process that starts
// up as the web program does, fetches the same 5,000 summaries
// (GIMME_SINCE) and runs the same two searches with the library's
// text_match over the group's Latest directory.
#include "bench_ratio.h"
#include "server_bench_rig.h"
#include "web_bench_rig.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_session.h"
#include "qn_startup_opts.h"
#include "qn_sum_types.h"
#include "qn_z_funcs.h"
#include "summary_netform.h"
#include "text_match.h"

namespace {

using namespace qnbench;

constexpr int Issues = 5000;
constexpr size_t Pane_size = 4096;
const char Search_only[] = "--search-client";
const char Words[] = "printer roller";
// Issues whose pane 1 holds "printer" (k % 7 == 0) or pane 2 "ROLLER"
// (k % 11 == 0).
int expected_matches()
{
  int n = 0;
  for (int k = 1; k <= Issues; k++)
    n += k % 7 == 0 || k % 11 == 0;
  return n;
}

// A pane of about 4 KB of plain words, with the word given somewhere in its
// middle when there is one.
std::string pane(int k, const char *word)
{
  static const char *const filler[] = {"the", "report", "page", "stops", "after", "a", "while", "when", "paper",
                                       "feeds", "slowly", "through", "tray", "two", "and", "jams"};
  std::string text;
  for (int i = 0; text.size() < Pane_size; i++) {
    text += filler[(i * 7 + k) % 16];
    text += (i % 12 == 11) ? '\n' : ' ';
    if (word != nullptr && i == 300)
      (text += word) += ' ';
  }
  return text;
}

// The baseline client: the web program's start-up exchanges, the fetch of
// every summary, and the two searches, in a process of its own.
int search_client()
{
  return web_startup_client("search-client", [](attr_desc_t **attr) {
    file_summary_t **table = nullptr;
    int n = 0;
    if (qn_get_summary_array_since(attr, &table, &n, 0, 0) != 0 || n != Issues)
      return 6;
    auto **entries = static_cast<match_list_t **>(calloc(static_cast<size_t>(n) + 1, sizeof(match_list_t *)));
    for (int i = 0; i < n; i++) {
      entries[i] = static_cast<match_list_t *>(calloc(1, sizeof(match_list_t)));
      entries[i]->name = strdup(table[i]->filename);
      entries[i]->text =
          strdup(table[i]->attr_val[0].text_string != nullptr ? table[i]->attr_val[0].text_string : "");
    }
    match_list_t **one = nullptr, **two = nullptr;
    text_match(qn_latest_dir(), entries, Words, 1, MATCH_ANY_WORD, "1", &one);
    text_match(qn_latest_dir(), entries, Words, 1, MATCH_ANY_WORD, "2", &two);
    std::set<std::string> either;
    for (match_list_t **l : {one, two})
      for (int i = 0; l[i] != nullptr; i++)
        either.insert(l[i]->name);
    free_match_list(one);
    free_match_list(two);
    free_match_list(entries);
    for (int i = 0; i < n; i++)
      qn_free_summary_item(attr, table[i]);
    free(table);
    return static_cast<int>(either.size()) == expected_matches() ? 0 : 7;
  });
}

class Web {
 public:
  bool start()
  {
    const std::string g = make_web_issues_group(web.rig);
    for (int k = 1; k <= Issues; k++) {
      const std::string name = web_issue_name(k);
      write_text(g + "/Info/" + name, web_issue_info(k, "The tray jams on page " + std::to_string(k)));
      write_text(g + "/Latest/" + name + ".1", pane(k, k % 7 == 0 ? "printer" : nullptr));
      write_text(g + "/Latest/" + name + ".2", pane(k + 1, k % 11 == 0 ? "ROLLER" : nullptr));
    }
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    if (!web.start("MODE\tEnhanced\n"))
      return false;
    cookie = web.guest_session("bench_web_match");
    if (cookie.empty())
      return false;
    const std::string answer = search();
    const std::string page = body_of(answer);
    const std::string count = std::to_string(expected_matches()) + " matching issues ";
    if (page.find(count) == std::string::npos) {
      fprintf(stderr, "bench_web_match: the page does not show %s:\n%s\n", count.c_str(),
              answer.substr(0, 3000).c_str());
      return false;
    }
    expected_size = page.size();
    return true;
  }
  std::string search() const
  {
    return http_post(web.port, "/cgi-bin/IssueVantik",
                     "Zcmd=match_issues&match_type=Either+Area+%28OR%29&text1=printer+roller&match_key1=OR"
                     "&text2=printer+roller&match_key2=OR",
                     cookie);
  }
  WebBenchRig web;
  std::string cookie;
  size_t expected_size = 0;
};

Web *Served = nullptr;
bool Ready = false;

bool ready(benchmark::State &state)
{
  if (Served == nullptr) {
    Served = new Web();
    Ready = Served->start();
  }
  if (!Ready)
    state.SkipWithError("the servers or lighttpd did not start, or the answers were not the expected ones");
  return Ready;
}

int run_search_client()
{
  const std::string self = programs_dir() + "/../bench/bench_web_match";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(self.c_str(), self.c_str(), Search_only, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void BM_MatchPageThroughLighttpd(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state)
    if (body_of(Served->search()).size() != Served->expected_size) {
      state.SkipWithError("the web interface gave another answer");
      break;
    }
}
BENCHMARK(BM_MatchPageThroughLighttpd)->Iterations(10)->UseRealTime();

void BM_SearchingClient(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state)
    if (int r = run_search_client()) {
      state.SkipWithError(("the search client failed: " + std::to_string(r)).c_str());
      break;
    }
}
BENCHMARK(BM_SearchingClient)->Iterations(10)->UseRealTime();

} // namespace

QN_BENCH_RATIO("Text Match page over 5,000 issues through lighttpd / fetching and searching client",
               "BM_MatchPageThroughLighttpd/iterations:10/real_time", "BM_SearchingClient/iterations:10/real_time");

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], Search_only) == 0)
    return search_client();
  int r = qnbench::run_benchmarks(argc, argv);
  delete Served;
  return r;
}
