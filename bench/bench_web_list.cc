// The issue list of 5,000 issues in one page (Zcs 5000) behind lighttpd,
// timed to the end of the response, should cost at most 1.5 times a
// static-file GET of the same bytes from the same lighttpd plus a fresh
// client process that starts up as the web program does and fetches the
// same 5,000 summaries (GIMME_SINCE). A second pair sets the page against
// the static file of its bytes alone, from the same lighttpd, both read to
// the end of the response and timed in turns.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "web_bench_rig.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_sum_types.h"
#include "summary_netform.h"

namespace {

using namespace qnbench;

constexpr int Issues = 5000;
const char Fetch_only[] = "--fetch-client";
const char List_page[] = "/cgi-bin/IssueVantik?Zcmd=list&Zcs=5000&Zdate_mod=YES&Zdays=YES";
const char Static_page[] = "/Quarn_vk_lib/page.html";

// The baseline client: the web program's start-up exchanges and the fetch
// of every summary, through the same library calls, in a process of its own.
int fetch_client()
{
  return web_startup_client("fetch-client", [](attr_desc_t **attr) {
    file_summary_t **table = nullptr;
    int n = 0;
    if (qn_get_summary_array_since(attr, &table, &n, 0, 0) != 0 || n != Issues)
      return 6;
    for (int i = 0; i < n; i++)
      qn_free_summary_item(attr, table[i]);
    free(table);
    return 0;
  });
}

class Web {
 public:
  bool start()
  {
    const std::string g = make_web_issues_group(web.rig);
    for (int k = 1; k <= Issues; k++)
      write_text(g + "/Info/" + web_issue_name(k),
                 web_issue_info(k, "The printer jams on page " + std::to_string(k) + " of the report"));
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    // Dates and days on: the page writes every column.
    if (!web.start("MODE\tEnhanced\n"))
      return false;
    port = web.port;
    // No password file: a guest's login opens the session the list needs.
    cookie = web.guest_session("bench_web_list");
    if (cookie.empty())
      return false;
    expected = body_of(list());
    if (expected.find(std::to_string(Issues) + " in list") == std::string::npos) {
      fprintf(stderr, "bench_web_list: the list is not the whole group's:\n%s\n", expected.substr(0, 2000).c_str());
      return false;
    }
    write_text(web.docs() + "/Quarn_vk_lib/page.html", expected);
    return body_of(http_get(port, Static_page)) == expected;
  }
  std::string list() const { return http_get(port, List_page, cookie); }
  WebBenchRig web;
  int port = 0;
  std::string cookie;
  std::string expected;
};

using Served = ServedWeb<Web>;

void BM_ListPageThroughLighttpd(benchmark::State &state)
{
  const Web *web = Served::ready(state);
  if (web == nullptr)
    return;
  for (auto _ : state)
    if (body_of(web->list()).size() != web->expected.size()) {
      state.SkipWithError("the web interface gave another answer");
      break;
    }
}
BENCHMARK(BM_ListPageThroughLighttpd)->Iterations(20)->UseRealTime();

void BM_StaticGetPlusFetchClient(benchmark::State &state)
{
  if (const Web *web = Served::ready(state))
    static_get_plus_client(state, web->port, Static_page, web->expected, "bench_web_list", Fetch_only, "fetch client");
}
BENCHMARK(BM_StaticGetPlusFetchClient)->Iterations(20)->UseRealTime();

// One GET of the list page or of the static file of its bytes, timed to
// the end of the response; false when the body is not the page's (the
// page's own by its size: an issue's age in days grows by one every minute
// for one issue or another).
bool page_or_static(const Web &web, bool page, double *seconds)
{
  const auto from = std::chrono::steady_clock::now();
  const std::string answer = page ? web.list() : http_get(web.port, Static_page);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const std::string body = body_of(answer);
  return page ? body.size() == web.expected.size() : body == web.expected;
}

void run_in_turns(benchmark::State &state, bool page)
{
  const Web *web = Served::ready(state);
  if (web == nullptr)
    return;
  qnbench::time_in_turns(state, page, 10,
                         [web](bool side, double *seconds) { return page_or_static(*web, side, seconds); },
                         "the web interface or lighttpd gave another answer");
}

void BM_ListPageInTurns(benchmark::State &state)
{
  run_in_turns(state, true);
}
BENCHMARK(BM_ListPageInTurns)->Apply(qnbench::median_of_five_runs);

void BM_StaticFileOfThePage(benchmark::State &state)
{
  run_in_turns(state, false);
}
BENCHMARK(BM_StaticFileOfThePage)->Apply(qnbench::median_of_five_runs);

} // namespace

QN_BENCH_RATIO("5,000-issue list page through lighttpd / static GET plus fetching client",
               "BM_ListPageThroughLighttpd/iterations:20/real_time",
               "BM_StaticGetPlusFetchClient/iterations:20/real_time");
QN_BENCH_RATIO("5,000-issue list page through lighttpd / a static file of the same bytes through it (aim <= 5)",
               "BM_ListPageInTurns/iterations:1/repeats:5/manual_time_median",
               "BM_StaticFileOfThePage/iterations:1/repeats:5/manual_time_median");

int main(int argc, char **argv)
{
  return Served::main(argc, argv, Fetch_only, fetch_client);
}
