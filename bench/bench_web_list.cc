// The issue list of 5,000 issues in one page (Zcs 5000) behind lighttpd,
// timed to the end of the response, should cost at most 1.5 times a
// static-file GET of the same bytes from the same lighttpd plus a fresh
// client process that starts up as the web program does and fetches the
// same 5,000 summaries (GIMME_SINCE).
#include "bench_ratio.h"
#include "server_bench_rig.h"
#include "web_bench_rig.h"

#include <poll.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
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
  int argc = 1;
  char prog[] = "fetch-client";
  char *argv[] = {prog, nullptr};
  char *name = nullptr, *host = nullptr, *ip = nullptr, *rc = nullptr, *universe = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  if (get_psyched(&argc, argv, &name, &host, &ip, &rc, &universe, &port, &kid_port, &inode) != 0)
    return 1;
  if (connect_server(ip != nullptr ? ip : host, port, kid_port, inode) != 0 || qn_z_connection() != 0)
    return 2;
  if (qn_dir_prep() != 0)
    return 3;
  char **groups = nullptr;
  int count = 0, index = -1;
  if (qn_read_groups(&groups, &count) != 0)
    return 4;
  for (int i = 0; i < count; i++)
    if (strcmp(groups[i], "++ISSUES++") == 0)
      index = i;
  qn_free_string_array(groups);
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  if (index < 0 || qn_subscribe(index) != 0 || qn_set_group("++ISSUES++") != 0 ||
      qn_get_attr_desc_array(&attr, &num_attr) != 0)
    return 5;
  file_summary_t **table = nullptr;
  int n = 0;
  if (qn_get_summary_array_since(attr, &table, &n, 0, 0) != 0 || n != Issues)
    return 6;
  for (int i = 0; i < n; i++)
    qn_free_summary_item(attr, table[i]);
  free(table);
  qn_free_attr_desc_array(attr);
  disconnect_server();
  free(name);
  free(host);
  free(ip);
  free(rc);
  free(universe);
  return 0;
}

class Web {
 public:
  bool start()
  {
    const std::string g = rig.make_group("++ISSUES++");
    write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t60\nONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                                          "STATE\tState\tnew,open,fixed\n");
    const char *severity[] = {"Low", "Medium", "High"};
    for (int k = 1; k <= Issues; k++) {
      // The display name of issue k ("I...-..7", "I..4-321").
      char name[32];
      if (k >= 1000)
        snprintf(name, sizeof name, "I%3d-%03d", k / 1000, k % 1000);
      else
        snprintf(name, sizeof name, "I...-%3d", k);
      for (char *p = name; *p != '\0'; p++)
        if (*p == ' ')
          *p = '.';
      std::string info = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(1700000000 + k * 60) +
                         "\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\n"
                         "IS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
                         "NUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                         "STATE\t\tnew\t\t2024/01/01,10:00:00 ann\n";
      info += "ATTRIBUTE\tTitle\t\tThe printer jams on page " + std::to_string(k) + " of the report\n";
      info += std::string("ATTRIBUTE\tSeverity\t\t") + severity[k % 3] + "\n";
      write_text(g + "/Info/" + name, info);
    }
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    if (!rig.start_lm() || !rig.start_server())
      return false;
    int greeted = rig.wait_greeting();
    if (greeted < 0)
      return false;
    close(greeted);
    // Dates and days on: the page writes every column.
    if (!serve.start(rig, QN_WEB_DOCS, "UNIVERSE\t" + rig.universe + "\nMODE\tEnhanced\n"))
      return false;
    port = serve.port;
    const std::string root = serve.root;
    // No password file: a guest's login opens the session the list needs.
    cookie = serve.guest_cookie();
    if (cookie.empty()) {
      fprintf(stderr, "bench_web_list: the login opened no session\n");
      return false;
    }
    expected = body_of(list());
    if (expected.find(std::to_string(Issues) + " in list") == std::string::npos) {
      fprintf(stderr, "bench_web_list: the list is not the whole group's:\n%s\n", expected.substr(0, 2000).c_str());
      return false;
    }
    write_text(root + "/Quarn_vk_lib/page.html", expected);
    return body_of(http_get(port, Static_page)) == expected;
  }
  std::string list() const { return http_get(port, List_page, cookie); }
  ServerBenchRig rig;
  WebServe serve;
  int port = 0;
  std::string cookie;
  std::string expected;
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

int run_fetch_client()
{
  const std::string self = programs_dir() + "/../bench/bench_web_list";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(self.c_str(), self.c_str(), Fetch_only, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void BM_ListPageThroughLighttpd(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state)
    if (body_of(Served->list()).size() != Served->expected.size()) {
      state.SkipWithError("the web interface gave another answer");
      break;
    }
}
BENCHMARK(BM_ListPageThroughLighttpd)->Iterations(20)->UseRealTime();

void BM_StaticGetPlusFetchClient(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state) {
    if (body_of(http_get(Served->port, Static_page)) != Served->expected) {
      state.SkipWithError("the static page was not served");
      break;
    }
    if (int r = run_fetch_client()) {
      state.SkipWithError(("the fetch client failed: " + std::to_string(r)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_StaticGetPlusFetchClient)->Iterations(20)->UseRealTime();

} // namespace

QN_BENCH_RATIO("5,000-issue list page through lighttpd / static GET plus fetching client",
               "BM_ListPageThroughLighttpd/iterations:20/real_time",
               "BM_StaticGetPlusFetchClient/iterations:20/real_time");

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], Fetch_only) == 0)
    return fetch_client();
  int r = qnbench::run_benchmarks(argc, argv);
  delete Served;
  return r;
}
