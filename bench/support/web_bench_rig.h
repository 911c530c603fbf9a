#ifndef QN_BENCH_WEB_RIG_H
#define QN_BENCH_WEB_RIG_H

// The web interface behind a real lighttpd for the web benchmarks: the
// servers of a private universe, the shipped page files and the web program
// under cgi-bin, lighttpd on a port of the universe's block; plain HTTP/1.0
// requests read to the server's close; and the baseline client, a process
// of its own that makes the web program's start-up exchanges through the
// library.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_z_funcs.h"
#include "server_bench_rig.h"

namespace qnbench {

// Sends the request and reads the answer to the server's close (wait_ms
// without a byte ends it); the whole answer, "" when nothing could be sent.
inline std::string http_exchange(int port, const std::string &request, int wait_ms = 30000)
{
  int fd = connect_port(port);
  if (fd < 0)
    return "";
  std::string answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0)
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

inline std::string cookie_line(const std::string &cookie)
{
  return cookie.empty() ? "" : "Cookie: " + cookie + "\r\n";
}

inline std::string http_get(int port, const std::string &path, const std::string &cookie = "")
{
  return http_exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + cookie_line(cookie) + "\r\n");
}

inline std::string http_post(int port, const std::string &path, const std::string &body,
                             const std::string &cookie = "", int wait_ms = 30000)
{
  return http_exchange(port,
                       "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n" + cookie_line(cookie) + "\r\n" + body,
                       wait_ms);
}

inline std::string body_of(const std::string &answer)
{
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A page with its login form's token (new in every login page) written as
// zeros, so that two answers of the same page compare equal.
inline std::string without_login_token(std::string page)
{
  const std::string field = "NAME=\"Zlogin\" VALUE=\"";
  const size_t at = page.find(field);
  if (at == std::string::npos)
    return page;
  const size_t from = at + field.size(), end = page.find('"', from);
  if (end != std::string::npos)
    page.replace(from, end - from, end - from, '0');
  return page;
}

class WebBenchRig {
 public:
  // The servers, then the document root with the web program and the
  // shipped page files, its rules (the universe, then the extra lines),
  // and lighttpd; false when one of them did not start.
  bool start(const std::string &extra_rules = "")
  {
    if (!rig.start_lm() || !rig.start_server())
      return false;
    int greeted = rig.wait_greeting();
    if (greeted < 0)
      return false;
    close(greeted);
    std::filesystem::create_directories(docs() + "/cgi-bin");
    std::filesystem::create_symlink(programs_dir() + "/IssueVantik", docs() + "/cgi-bin/IssueVantik");
    std::filesystem::copy(QN_WEB_DOCS, docs() + "/Quarn_vk_lib", std::filesystem::copy_options::recursive);
    write_text(docs() + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig.universe + "\n" + extra_rules);
    port = rig.port + 60;
    std::string env;
    for (const char *name : {"QUARN_HOME", "QUARN_LICENSE_DIR", "QUARN_TMP", "QUARN_PORT", "QUARN_LM_PORT",
                             "QUARN_ALT_DB_SERVER_IP_ADDRS", "QUARN_ALT_LM_SERVER_IP_ADDRS",
                             "QUARN_ALTERNATE_HOSTNAME", "PATH"})
      if (const char *value = getenv(name))
        env += std::string(env.empty() ? "" : ", ") + "\"" + name + "\" => \"" + value + "\"";
    write_text(rig.root + "/lighttpd.conf",
               "server.modules = (\"mod_access\", \"mod_setenv\", \"mod_cgi\")\n"
               "server.document-root = \"" + docs() + "\"\n"
               "server.bind = \"127.0.0.1\"\n"
               "server.port = " + std::to_string(port) + "\n"
               "server.errorlog = \"" + rig.root + "/lighttpd.log\"\n"
               "setenv.set-environment = (" + env + ")\n"
               "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = (\"\" => \"\") }\n");
    lighttpd = spawn_quiet({"/usr/sbin/lighttpd", "-D", "-f", rig.root + "/lighttpd.conf"}, rig.root);
    int fd = connect_port(port);
    if (fd < 0)
      return false;
    close(fd);
    return true;
  }
  std::string docs() const { return rig.root + "/htdocs"; }
  // A guest's login where there is no password file (QUARN_ALLOW_GUEST set
  // before the start): the session's cookie, "" after a message naming the
  // program when it opened none.
  std::string guest_session(const char *program) const
  {
    // The login form's token, as the site's own browser brings it: the same
    // text as field and cookie.
    const std::string token = "00112233445566778899aabbccddeeff";
    const std::string login =
        http_post(port, "/cgi-bin/IssueVantik", "Zcmd=check_pwd&userid=guest&Zlogin=" + token, "Zlogin=" + token);
    const size_t at = login.find("Set-Cookie: Zid=");
    if (at == std::string::npos) {
      fprintf(stderr, "%s: the login opened no session:\n%s\n", program, login.substr(0, 2000).c_str());
      return "";
    }
    return login.substr(at + 12, login.find(';', at) - at - 12);
  }
  ~WebBenchRig()
  {
    if (lighttpd > 0) {
      kill(lighttpd, SIGTERM);
      waitpid(lighttpd, nullptr, 0);
    }
  }

  ServerBenchRig rig;
  pid_t lighttpd = 0;
  int port = 0;
};

// The issues group of the web benchmarks: its attributes file, with a
// title, a severity and a state.
inline std::string make_web_issues_group(ServerBenchRig &rig)
{
  const std::string g = rig.make_group("++ISSUES++");
  write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t60\nONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                                        "STATE\tState\tnew,open,fixed\n");
  return g;
}

// The display name of issue k ("I...-..7", "I..4-321").
inline std::string web_issue_name(int k)
{
  char name[32];
  if (k >= 1000)
    snprintf(name, sizeof name, "I%3d-%03d", k / 1000, k % 1000);
  else
    snprintf(name, sizeof name, "I...-%3d", k);
  for (char *p = name; *p != '\0'; p++)
    if (*p == ' ')
      *p = '.';
  return name;
}

// The Info file of issue k of that group: in state new, last changed a
// minute later than issue k - 1, with the title given and a severity by k.
inline std::string web_issue_info(int k, const std::string &title)
{
  static const char *const severity[] = {"Low", "Medium", "High"};
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(1700000000 + k * 60) +
         "\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\n"
         "IS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
         "NUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tnew\t\t2024/01/01,10:00:00 ann\n"
         "ATTRIBUTE\tTitle\t\t" + title + "\nATTRIBUTE\tSeverity\t\t" + severity[k % 3] + "\n";
}

// The baseline client's start-up, as the web program makes it: the
// connection, the groups, the subscription to ++ISSUES++ and its
// descriptors; then more(descriptors), which answers 0 or its own failure.
// 0, or the number of the step that failed.
inline int web_startup_client(const char *name, const std::function<int(attr_desc_t **attr)> &more)
{
  int argc = 1;
  std::string prog = name;
  char *argv[] = {prog.data(), nullptr};
  char *user = nullptr, *host = nullptr, *ip = nullptr, *rc = nullptr, *universe = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  if (get_psyched(&argc, argv, &user, &host, &ip, &rc, &universe, &port, &kid_port, &inode) != 0)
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
  const int failed = more(attr);
  qn_free_attr_desc_array(attr);
  disconnect_server();
  free(user);
  free(host);
  free(ip);
  free(rc);
  free(universe);
  return failed;
}

// This benchmark program run again with the one argument that makes it the
// baseline client, its output dropped; its exit status, 128 when it did
// not exit.
inline int run_bench_client(const char *program, const char *flag)
{
  const std::string self = programs_dir() + "/../bench/" + program;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(self.c_str(), self.c_str(), flag, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The one web a benchmark program serves (Web: a class with bool start()),
// made and started by the first benchmark that asks for it, and stopped
// after the runs.
template <typename Web>
struct ServedWeb {
  static inline std::unique_ptr<Web> web;
  static inline bool up = false;

  // The web, or nullptr with the benchmark skipped when it did not start.
  static Web *ready(benchmark::State &state)
  {
    if (!web) {
      web = std::make_unique<Web>();
      up = web->start();
    }
    if (!up)
      state.SkipWithError("the servers or lighttpd did not start, or the answers were not the expected ones");
    return up ? web.get() : nullptr;
  }

  // The program's main: the baseline client when run as one (flag), else
  // the benchmarks.
  static int main(int argc, char **argv, const char *flag, int (*client)())
  {
    if (argc == 2 && strcmp(argv[1], flag) == 0)
      return client();
    int r = run_benchmarks(argc, argv);
    web.reset();
    return r;
  }
};

// The baseline's iterations: the static page, whose body must be the
// expected one, then the baseline client (this program run with flag),
// which must end with 0.
inline void static_get_plus_client(benchmark::State &state, int port, const char *page, const std::string &expected,
                                   const char *program, const char *flag, const char *client)
{
  for (auto _ : state) {
    if (body_of(http_get(port, page)) != expected) {
      state.SkipWithError("the static page was not served");
      break;
    }
    if (int r = run_bench_client(program, flag)) {
      state.SkipWithError(("the " + std::string(client) + " failed: " + std::to_string(r)).c_str());
      break;
    }
  }
}

} // namespace qnbench

#endif
