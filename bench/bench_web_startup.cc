// The web interface's start-up behind lighttpd: a GET of an unknown command
// without a session (the whole start-up: rules, Server_status, connection,
// groups, subscription, descriptors, password mode; then the answer, which
// the login gate makes the login page, framed by the shipped page files),
// timed to the end of the response, should cost at most 1.3 times a
// static-file GET of the same bytes from the same lighttpd plus a fresh
// process that makes the same start-up exchanges through the library. The
// program's closing pause must not hold the response.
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
#include "qn_passwd.h"
#include "qn_session.h"
#include "qn_startup_opts.h"
#include "qn_z_funcs.h"

namespace {

using namespace qnbench;

const char Startup_only[] = "--startup-client";
const char Unknown_command[] = "/cgi-bin/IssueVantik?Zcmd=bench";
const char Static_page[] = "/Quarn_vk_lib/page.html";

// The baseline client: what the web program exchanges with the server at
// start, through the same library calls, in a process of its own.
int startup_client()
{
  int argc = 1;
  char prog[] = "startup-client";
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
  int num_attr = 0, mode = 0, exists = 0;
  if (index < 0 || qn_subscribe(index) != 0 || qn_set_group("++ISSUES++") != 0 ||
      qn_get_attr_desc_array(&attr, &num_attr) != 0)
    return 5;
  if (qn_pwd_mode(&mode) != 0 || (mode == USE_QN_PASSWD && qn_passwd_file_exists(&exists) != 0))
    return 6;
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
std::string http_get(int port, const std::string &path)
{
  int fd = connect_port(port);
  if (fd < 0)
    return "";
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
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

class Web {
 public:
  bool start()
  {
    rig.make_group("++ISSUES++");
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
    write_text(root + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig.universe + "\n");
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
    // Both answers must be what is timed: the static page holds the bytes of
    // the program's answer.
    expected = body_of(http_get(port, Unknown_command));
    if (expected.find("<FORM") == std::string::npos)
      return false;
    write_text(root + "/Quarn_vk_lib/page.html", expected);
    return body_of(http_get(port, Unknown_command)) == expected &&
           body_of(http_get(port, Static_page)) == expected;
  }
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

int run_startup_client()
{
  const std::string self = programs_dir() + "/../bench/bench_web_startup";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(self.c_str(), self.c_str(), Startup_only, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void BM_UnknownCommandThroughLighttpd(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state)
    if (body_of(http_get(Served->port, Unknown_command)) != Served->expected) {
      state.SkipWithError("the web interface gave another answer");
      break;
    }
}
BENCHMARK(BM_UnknownCommandThroughLighttpd)->Iterations(40)->UseRealTime();

void BM_StaticGetPlusStartupClient(benchmark::State &state)
{
  if (!ready(state))
    return;
  for (auto _ : state) {
    if (body_of(http_get(Served->port, Static_page)) != Served->expected) {
      state.SkipWithError("the static page was not served");
      break;
    }
    if (int r = run_startup_client()) {
      state.SkipWithError(("the start-up client failed: " + std::to_string(r)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_StaticGetPlusStartupClient)->Iterations(40)->UseRealTime();

} // namespace

QN_BENCH_RATIO("web start-up through lighttpd / static GET plus start-up client",
               "BM_UnknownCommandThroughLighttpd/iterations:40/real_time",
               "BM_StaticGetPlusStartupClient/iterations:40/real_time");

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], Startup_only) == 0)
    return startup_client();
  int r = qnbench::run_benchmarks(argc, argv);
  delete Served;
  return r;
}
