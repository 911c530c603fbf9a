#ifndef WEB_BENCH_RIG_H
#define WEB_BENCH_RIG_H

// The web program behind a real lighttpd for benchmarks: a document root
// with the shipped documents tree and cgi-bin/IssueVantik, served on
// 127.0.0.1 with the universe's QUARN_ variables set for the program; and
// plain HTTP/1.0 exchanges with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "server_bench_rig.h"

namespace qnbench {

// One HTTP/1.0 exchange read to the server's close; the whole answer.
inline std::string http_exchange(int port, const std::string &request)
{
  int fd = connect_port(port);
  if (fd < 0)
    return "";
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

inline std::string http_get(int port, const std::string &path, const std::string &cookie = "")
{
  return http_exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                 (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
}

inline std::string http_post(int port, const std::string &path, const std::string &body,
                             const std::string &cookie = "")
{
  return http_exchange(port, "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n" +
                                 (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body);
}

inline std::string body_of(const std::string &answer)
{
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// lighttpd before the web program of a rig's universe.
class WebServe {
 public:
  ~WebServe() { stop(); }
  // Serves <rig.root>/htdocs on the rig's port + 60 with the documents tree
  // `docs` and the rules text; true once the port answers.
  bool start(const ServerBenchRig &rig, const std::string &docs, const std::string &rules)
  {
    root = rig.root + "/htdocs";
    std::filesystem::create_directories(root + "/cgi-bin");
    std::filesystem::create_symlink(programs_dir() + "/IssueVantik", root + "/cgi-bin/IssueVantik");
    std::filesystem::copy(docs, root + "/Quarn_vk_lib", std::filesystem::copy_options::recursive);
    write_text(root + "/Quarn_vk_lib/rules", rules);
    port = rig.port + 60;
    std::string env;
    for (const char *name : {"QUARN_HOME", "QUARN_LICENSE_DIR", "QUARN_TMP", "QUARN_PORT", "QUARN_LM_PORT",
                             "QUARN_ALT_DB_SERVER_IP_ADDRS", "QUARN_ALT_LM_SERVER_IP_ADDRS",
                             "QUARN_ALTERNATE_HOSTNAME", "PATH"})
      if (const char *value = getenv(name))
        env += std::string(env.empty() ? "" : ", ") + "\"" + name + "\" => \"" + value + "\"";
    const std::string conf = rig.root + "/lighttpd.conf";
    write_text(conf, "server.modules = (\"mod_access\", \"mod_setenv\", \"mod_cgi\")\n"
                     "server.document-root = \"" + root + "\"\n"
                     "server.bind = \"127.0.0.1\"\n"
                     "server.port = " + std::to_string(port) + "\n"
                     "server.errorlog = \"" + rig.root + "/lighttpd.log\"\n"
                     "setenv.set-environment = (" + env + ")\n"
                     "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = (\"\" => \"\") }\n");
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", conf.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int fd = connect_port(port);
    if (fd < 0)
      return false;
    close(fd);
    return true;
  }
  void stop()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }
  // A guest's login (no password file): the cookie "Zid=..." of its
  // session, or "" when it opened none.
  std::string guest_cookie() const
  {
    const std::string login = http_post(port, "/cgi-bin/IssueVantik", "Zcmd=check_pwd&userid=guest");
    const size_t at = login.find("Set-Cookie: Zid=");
    if (at == std::string::npos)
      return "";
    return login.substr(at + 12, login.find(';', at) - at - 12);
  }

  std::string root;
  int port = 0;
  pid_t pid = 0;
};

} // namespace qnbench

#endif
