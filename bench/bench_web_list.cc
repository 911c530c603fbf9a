// The issue list of 5,000 issues in one page (Zcs 5000) behind lighttpd,
// timed to the end of the response, should cost at most 1.5 times a
// static-file GET of the same bytes from the same lighttpd plus a fresh
// client process that starts up as the web program does and fetches the
// same 5,000 summaries (GIMME_SINCE).
#include "bench_ratio.h"
#include "server_bench_rig.h"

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

// One HTTP/1.0 GET read to the server's close; the whole answer.
std::string http_get(int port, const std::string &path, const std::string &cookie = "")
{
  int fd = connect_port(port);
  if (fd < 0)
    return "";
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                              (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return "";
  }
  std::string answer;
  char buf[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0)
      break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

std::string body_of(const std::string &answer)
{
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string http_post(int port, const std::string &path, const std::string &body)
{
  int fd = connect_port(port);
  if (fd < 0)
    return "";
  const std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0)
        break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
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
    const std::string root = rig.root + "/htdocs";
    std::filesystem::create_directories(root + "/cgi-bin");
    std::filesystem::create_symlink(programs_dir() + "/IssueVantik", root + "/cgi-bin/IssueVantik");
    std::filesystem::copy(QN_WEB_DOCS, root + "/Quarn_vk_lib", std::filesystem::copy_options::recursive);
    // Dates and days on: the page writes every column.
    write_text(root + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig.universe + "\nMODE\tEnhanced\n");
    port = rig.port + 60;
    std::string env;
    for (const char *name : {"QUARN_HOME", "QUARN_LICENSE_DIR", "QUARN_TMP", "QUARN_PORT", "QUARN_LM_PORT",
                             "QUARN_ALT_DB_SERVER_IP_ADDRS", "QUARN_ALT_LM_SERVER_IP_ADDRS",
                             "QUARN_ALTERNATE_HOSTNAME", "PATH"})
      if (const char *value = getenv(name))
        env += std::string(env.empty() ? "" : ", ") + "\"" + name + "\" => \"" + value + "\"";
    write_text(rig.root + "/lighttpd.conf",
               "server.modules = (\"mod_access\", \"mod_setenv\", \"mod_cgi\")\n"
               "server.document-root = \"" + root + "\"\n"
               "server.bind = \"127.0.0.1\"\n"
               "server.port = " + std::to_string(port) + "\n"
               "server.errorlog = \"" + rig.root + "/lighttpd.log\"\n"
               "setenv.set-environment = (" + env + ")\n"
               "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = (\"\" => \"\") }\n");
    lighttpd = fork();
    if (lighttpd == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", (rig.root + "/lighttpd.conf").c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    int fd = connect_port(port);
    if (fd < 0)
      return false;
    close(fd);
    // No password file: a guest's login opens the session the list needs.
    const std::string login = http_post(port, "/cgi-bin/IssueVantik", "Zcmd=check_pwd&userid=guest");
    const size_t at = login.find("Set-Cookie: Zid=");
    if (at == std::string::npos) {
      fprintf(stderr, "bench_web_list: the login opened no session:\n%s\n", login.substr(0, 2000).c_str());
      return false;
    }
    cookie = login.substr(at + 12, login.find(';', at) - at - 12);
    expected = body_of(list());
    if (expected.find(std::to_string(Issues) + " in list") == std::string::npos) {
      fprintf(stderr, "bench_web_list: the list is not the whole group's:\n%s\n", expected.substr(0, 2000).c_str());
      return false;
    }
    write_text(root + "/Quarn_vk_lib/page.html", expected);
    return body_of(http_get(port, Static_page)) == expected;
  }
  std::string list() const { return http_get(port, List_page, cookie); }
  ~Web()
  {
    if (lighttpd > 0) {
      kill(lighttpd, SIGTERM);
      waitpid(lighttpd, nullptr, 0);
    }
  }
  ServerBenchRig rig;
  pid_t lighttpd = 0;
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
