// A modification of an issue posted through lighttpd to the web program
// (a new version in the store, the History, the Latest panes and the list
// page that follows) against `quarn -c modify_issue` making the same change
// to a second issue, in the same run, on the real servers with their
// daemons on a CSSC store. Aim: at most 1.5.
#include "bench_ratio.h"
#include "cssc_bench.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

using qnbench::quiet;

const char Group[] = "++ISSUES++";
const char Web_issue[] = "I...-.12";
const char Client_issue[] = "I...-.13";
const int Rounds = 100;
const char *const Priorities[] = {"Low", "Medium", "High"};

std::string info_form(const char *priority)
{
  return std::string("LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                     "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                     "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                     "STATE\t\tNew\t\t2026/01/01,10:00:00 bench\nATTRIBUTE\tTitle\t\tthe printer jams\n"
                     "ATTRIBUTE\tPriority\t\t") +
         priority + "\n";
}

std::string problem()
{
  std::string text;
  for (int i = 0; i < 30; i++)
    text += "The widget fails on line " + std::to_string(i) + " when the input is empty.\n";
  return text;
}

std::string issue_text()
{
  return info_form("Low") + "\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\n" + problem() +
         "#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#\nnot yet\n";
}

std::string encoded(const std::string &text)
{
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

// One HTTP/1.0 POST read to the server's close; the whole answer.
std::string http_post(int port, const std::string &body, const std::string &cookie = "")
{
  int fd = qnbench::connect_port(port);
  if (fd < 0)
    return "";
  const std::string request = "POST /cgi-bin/IssueVantik HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" +
                              (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body;
  std::string answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0)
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

struct Rig {
  qnbench::ServerBenchRig rig;
  std::string group, work;
  pid_t lighttpd = 0;
  int port = 0;
  std::string cookie;
  int web_version = 1;
  bool ok = false;

  Rig()
  {
    group = rig.make_group(Group);
    qnbench::write_text(group + "/Tables/Attributes",
                        "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open\nONE_OF_MANY\tPriority\tLow,Medium,High\n"
                        "TEXT_PANE\tTEXT1\tProblem\nTEXT_PANE\tTEXT2\tSolution\n");
    std::filesystem::create_directories(group + "/Latest");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    work = rig.root + "/work";
    std::filesystem::create_directories(work);
    auto text = [](int) { return issue_text(); };
    for (const char *issue : {Web_issue, Client_issue}) {
      if (!qnbench::build_sfile(group + "/Archive", issue, 1, text))
        return;
      qnbench::write_text(group + "/Info/" + issue, info_form("Low"));
      for (int pane = 1; pane <= 2; pane++)
        qnbench::write_text(group + "/Latest/" + issue + "." + std::to_string(pane), pane == 1 ? problem() : "not yet\n");
    }
    if (!rig.start_lm() || !rig.start_server())
      return;
    int server = rig.wait_greeting();
    if (server < 0)
      return;
    close(server);
    ok = start_web();
  }

  bool start_web()
  {
    const std::string root = rig.root + "/htdocs";
    std::filesystem::create_directories(root + "/cgi-bin");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/IssueVantik", root + "/cgi-bin/IssueVantik");
    std::filesystem::copy(QN_WEB_DOCS, root + "/Quarn_vk_lib", std::filesystem::copy_options::recursive);
    qnbench::write_text(root + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig.universe + "\n");
    port = rig.port + 60;
    std::string env;
    for (const char *name : {"QUARN_HOME", "QUARN_LICENSE_DIR", "QUARN_TMP", "QUARN_PORT", "QUARN_LM_PORT",
                             "QUARN_ALT_DB_SERVER_IP_ADDRS", "QUARN_ALT_LM_SERVER_IP_ADDRS",
                             "QUARN_ALTERNATE_HOSTNAME", "PATH"})
      if (const char *value = getenv(name))
        env += std::string(env.empty() ? "" : ", ") + "\"" + name + "\" => \"" + value + "\"";
    qnbench::write_text(rig.root + "/lighttpd.conf",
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
    int fd = qnbench::connect_port(port);
    if (fd < 0)
      return false;
    close(fd);
    const std::string login = http_post(port, "Zcmd=check_pwd&userid=guest");
    const size_t at = login.find("Set-Cookie: Zid=");
    if (at == std::string::npos) {
      fprintf(stderr, "bench_web_submit: the login opened no session:\n%s\n", login.substr(0, 2000).c_str());
      return false;
    }
    cookie = login.substr(at + 12, login.find(';', at) - at - 12);
    return true;
  }

  // One modification as the issue's form sends it; whether the list that
  // follows came.
  bool post_modification(const char *priority)
  {
    const std::string body = std::string("Zcmd=modissue&issue_name=") + encoded(Web_issue) +
                             "&latest_version=1." + std::to_string(web_version) +
                             "&Title=the+printer+jams&State=New&Priority=" + priority +
                             "&%7ETEXT1%7E=" + encoded(problem()) + "&%7ETEXT2%7E=not+yet";
    const std::string answer = http_post(port, body, cookie);
    if (answer.find(" in list</H3>") == std::string::npos) {
      fprintf(stderr, "bench_web_submit: the modification failed:\n%s\n", answer.substr(0, 3000).c_str());
      return false;
    }
    web_version++;
    return true;
  }

  ~Rig()
  {
    if (lighttpd > 0) {
      kill(lighttpd, SIGTERM);
      waitpid(lighttpd, nullptr, 0);
    }
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_WebModificationThroughLighttpd(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, their daemons, CSSC or lighttpd did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state)
    if (!r.post_modification(Priorities[++round % 3])) {
      state.SkipWithError("the web modification failed");
      return;
    }
}
BENCHMARK(BM_WebModificationThroughLighttpd)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_quarn_modify_issue(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, their daemons, CSSC or lighttpd did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    const std::string pair = std::string("Priority:") + Priorities[++round % 3];
    if (quiet({qnbench::programs_dir() + "/quarn", "-c", "modify_issue", "-f", "13", "-a", pair}, r.work) != 0) {
      state.SkipWithError("quarn -c modify_issue failed");
      return;
    }
  }
}
BENCHMARK(BM_quarn_modify_issue)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseRealTime();

QN_BENCH_RATIO("one modification posted through lighttpd / one quarn -c modify_issue run (aim <= 1.5)",
               "BM_WebModificationThroughLighttpd/iterations:100/real_time",
               "BM_quarn_modify_issue/iterations:100/real_time");

} // namespace

QN_BENCH_MAIN();
