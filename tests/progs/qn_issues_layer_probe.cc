// Drives the remote mode of the qn file layer the way the
// Issues GUI does: listens on loopback, starts an agent that connects back,
// does the start-up handshake, then runs the commands given and prints one
// result line per step, each starting with "= ".
//
//   qn_issues_layer_probe --kid PROGRAM [--kid-env NAME=VALUE]... [--debug]
//                         [--plain] -- COMMAND...
//
// --plain leaves send buffering off (the GUI switches it on after the
// handshake). Commands and their words:
//   read PATH MODE OUT      qn_fopen, qn_fread all into OUT, qn_fclose
//   readlines PATH MODE     qn_fopen, count lines with qn_fgets, qn_fclose
//   write PATH MODE N       qn_fopen, N lines through qn_fprintf, the size of
//                           PATH on this host before qn_fclose, qn_fclose
//   writefile PATH MODE SRC qn_fopen, SRC through qn_fwrite, qn_fclose
//   rewindwrite PATH        "w", "abc", qn_rewind, "X", qn_fclose
//   failwrite PATH N        N times qn_fopen "w" with no descriptor to spare
//   popen CMD MODE OUT      qn_popen, read all into OUT, qn_pclose
//   stat PATH               qn_stat: result and the 11 fields
//   initstat                init_remote_stat_fields and the 14 constants
//   types MODE              the 6 type tests of a decimal mode, flag 1
//   tempnam DIR PFX         ("-" for NULL)
//   remove PATH | chmod PATH OCTAL | system CMD | rename OLD NEW
//   sync                    qn_sync_remote_env
//   mode N                  set_client_mode
//   getenv NAME FLAG
//   expand TEXT SIZE        qn_expand_path into a buffer of SIZE bytes
//   monitor_on | monitor_add | monitor_remove
//   copies                  local copies ("QNL_*") left in $TMPDIR
//   limit_fds | unlimit_fds no new descriptor can be opened / again can
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_remote_env.h"
#include "qn_socket_monitor.h"
#include "sock_transfer.h"

namespace {

rlimit Saved_limit;

void result(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void result(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fputs("= ", stdout);
  vfprintf(stdout, fmt, ap);
  fputc('\n', stdout);
  va_end(ap);
  fflush(stdout);
}

const char *opt(const std::string &s)
{
  return s == "-" ? nullptr : s.c_str();
}

long local_size(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int count_copies()
{
  const char *dir = getenv("TMPDIR");
  DIR *d = opendir(dir != nullptr ? dir : "/tmp");
  if (d == nullptr)
    return -1;
  int n = 0;
  while (struct dirent *e = readdir(d))
    if (strncmp(e->d_name, "QNL_", 4) == 0)
      n++;
  closedir(d);
  return n;
}

void limit_fds()
{
  getrlimit(RLIMIT_NOFILE, &Saved_limit);
  int lowest = dup(0);
  close(lowest);
  rlimit r = Saved_limit;
  r.rlim_cur = static_cast<rlim_t>(lowest);
  setrlimit(RLIMIT_NOFILE, &r);
}

void unlimit_fds()
{
  setrlimit(RLIMIT_NOFILE, &Saved_limit);
}

void cmd_read(const std::string &path, const std::string &mode, const std::string &out)
{
  FILE *fp = qn_fopen(path.c_str(), mode.c_str(), QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("read NULL");
    return;
  }
  FILE *o = fopen(out.c_str(), "wb");
  std::vector<char> buf(65536);
  long total = 0;
  size_t n;
  while ((n = qn_fread(buf.data(), 1, buf.size(), fp, QN_MODE_REMOTE)) > 0) {
    if (o != nullptr)
      fwrite(buf.data(), 1, n, o);
    total += static_cast<long>(n);
  }
  if (o != nullptr)
    fclose(o);
  result("read %ld", total);
  result("fclose %d", qn_fclose(fp, QN_MODE_REMOTE));
}

void cmd_readlines(const std::string &path, const std::string &mode)
{
  FILE *fp = qn_fopen(path.c_str(), mode.c_str(), QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("readlines NULL");
    return;
  }
  char line[4096];
  int n = 0;
  while (qn_fgets(line, sizeof line, fp, QN_MODE_REMOTE) != nullptr)
    n++;
  result("readlines %d", n);
  result("fclose %d", qn_fclose(fp, QN_MODE_REMOTE));
}

void cmd_write(const std::string &path, const std::string &mode, int lines)
{
  FILE *fp = qn_fopen(path.c_str(), mode.c_str(), QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("write NULL");
    return;
  }
  for (int i = 1; i <= lines; i++)
    qn_fprintf(QN_MODE_REMOTE, fp, "line %d\n", i);
  result("before_close %ld", local_size(path));
  result("fclose %d", qn_fclose(fp, QN_MODE_REMOTE));
}

void cmd_writefile(const std::string &path, const std::string &mode, const std::string &src)
{
  FILE *fp = qn_fopen(path.c_str(), mode.c_str(), QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("writefile NULL");
    return;
  }
  FILE *in = fopen(src.c_str(), "rb");
  std::vector<char> buf(65536);
  size_t n;
  while (in != nullptr && (n = fread(buf.data(), 1, buf.size(), in)) > 0)
    qn_fwrite(buf.data(), 1, n, fp, QN_MODE_REMOTE);
  if (in != nullptr)
    fclose(in);
  result("fclose %d", qn_fclose(fp, QN_MODE_REMOTE));
}

void cmd_rewindwrite(const std::string &path)
{
  FILE *fp = qn_fopen(path.c_str(), "w", QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("rewindwrite NULL");
    return;
  }
  qn_fprintf(QN_MODE_REMOTE, fp, "abc");
  qn_rewind(fp, QN_MODE_REMOTE);
  qn_fprintf(QN_MODE_REMOTE, fp, "X");
  result("fclose %d", qn_fclose(fp, QN_MODE_REMOTE));
}

void cmd_failwrite(const std::string &path, int times)
{
  int opened = 0;
  for (int i = 0; i < times; i++) {
    limit_fds();
    FILE *fp = qn_fopen(path.c_str(), "w", QN_MODE_REMOTE);
    unlimit_fds();
    if (fp != nullptr) {
      opened++;
      qn_fclose(fp, QN_MODE_REMOTE);
    }
  }
  result("failwrite %d", opened);
}

void cmd_popen(const std::string &command, const std::string &mode, const std::string &out)
{
  FILE *fp = qn_popen(command.c_str(), mode.c_str(), QN_MODE_REMOTE);
  if (fp == nullptr) {
    result("popen NULL");
    return;
  }
  FILE *o = fopen(out.c_str(), "wb");
  char buf[4096];
  long total = 0;
  size_t n;
  while ((n = qn_fread(buf, 1, sizeof buf, fp, QN_MODE_REMOTE)) > 0) {
    if (o != nullptr)
      fwrite(buf, 1, n, o);
    total += static_cast<long>(n);
  }
  if (o != nullptr)
    fclose(o);
  result("popen %ld", total);
  result("pclose %d", qn_pclose(fp, QN_MODE_REMOTE));
}

void cmd_stat(const std::string &path)
{
  struct qn_stat st;
  memset(&st, 0, sizeof st);
  int r = qn_stat(path.c_str(), &st, QN_MODE_REMOTE);
  result("stat %d %d %d %d %d %d %d %d %d %ld %ld %ld", r, st.st_dev, st.st_ino, static_cast<int>(st.st_mode),
         st.st_nlink, st.st_uid, st.st_gid, st.st_rdev, st.st_size, static_cast<long>(st.qn_st_atime),
         static_cast<long>(st.qn_st_mtime), static_cast<long>(st.qn_st_ctime));
}

void cmd_initstat()
{
  result("initstat %d", init_remote_stat_fields());
  const int r = QN_MODE_REMOTE;
  result("consts %d %d %d %d %d %d %d %d %d %d %d %d %d %d", qn_S_ISUID(r), qn_S_ISGID(r), qn_S_IRWXU(r),
         qn_S_IRUSR(r), qn_S_IWUSR(r), qn_S_IXUSR(r), qn_S_IRWXG(r), qn_S_IRGRP(r), qn_S_IWGRP(r), qn_S_IXGRP(r),
         qn_S_IRWXO(r), qn_S_IROTH(r), qn_S_IWOTH(r), qn_S_IXOTH(r));
}

void cmd_types(const std::string &mode)
{
  auto m = static_cast<mode_t>(strtoul(mode.c_str(), nullptr, 10));
  const int r = QN_MODE_REMOTE;
  result("types %d %d %d %d %d %d", qn_S_ISFIFO(m, r), qn_S_ISCHR(m, r), qn_S_ISDIR(m, r), qn_S_ISBLK(m, r),
         qn_S_ISREG(m, r), qn_S_ISLNK(m, r));
}

void cmd_expand(const std::string &text, const std::string &size)
{
  size_t n = strtoul(size.c_str(), nullptr, 10);
  // Guard bytes after the buffer show a write past its end.
  std::string buf(n + 8, '#');
  snprintf(buf.data(), n, "%s", "unchanged");
  int r = qn_expand_path(text.c_str(), buf.data(), n);
  bool guard_ok = buf.compare(n, 8, "########") == 0;
  result("expand %d %s [%s]", r, guard_ok ? "guard-ok" : "guard-broken", buf.c_str());
}

// The GUI's side of the start-up handshake; the agent's socket, or -1.
int start_agent(const std::string &kid, const std::vector<std::string> &kid_env, int debug_flag)
{
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    perror("probe: listen");
    return -1;
  }
  std::string port = std::to_string(ntohs(a.sin_port));
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  std::string debug_word = std::to_string(debug_flag);
  pid_t pid = fork();
  if (pid == 0) {
    close(ls);
    for (const std::string &e : kid_env)
      putenv(strdup(e.c_str()));
    execl(kid.c_str(), kid.c_str(), "127.0.0.1", port.c_str(), universe != nullptr ? universe : ".",
          debug_word.c_str(), "127.0.0.1", static_cast<char *>(nullptr));
    perror("probe: exec");
    _exit(127);
  }
  // Waits for the connection while the agent lives, at most 20 s.
  bool ready = false;
  for (int waited = 0; pid > 0 && waited < 20000 && !ready; waited += 100) {
    pollfd p{ls, POLLIN, 0};
    ready = poll(&p, 1, 100) == 1;
    if (!ready && waitpid(pid, nullptr, WNOHANG) == pid)
      break;
  }
  if (!ready) {
    fprintf(stderr, "probe: the agent did not connect\n");
    return -1;
  }
  int s = accept(ls, nullptr, nullptr);
  close(ls);
  if (s < 0)
    return -1;
  // A peer that stops answering fails the step instead of hanging the test.
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Exchanges of small items, each answered: no waiting for more to send.
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  info_type_t nature;
  int32_t agent_pid = 0;
  if (qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
    fprintf(stderr, "probe: handshake failed\n");
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  std::string kid;
  std::vector<std::string> kid_env;
  int debug_flag = 0;
  bool buffered = true;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kid" && i + 1 < argc) {
      kid = argv[++i];
    } else if (a == "--kid-env" && i + 1 < argc) {
      kid_env.push_back(argv[++i]);
    } else if (a == "--debug") {
      debug_flag = 1;
    } else if (a == "--plain") {
      buffered = false;
    } else if (a == "--") {
      i++;
      break;
    } else {
      fprintf(stderr, "probe: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  set_debug(debug_flag);
  // This program plays the Issues GUI: its remote calls go to the agent.
  qn_install_remote_layer();
  int sock = start_agent(kid, kid_env, debug_flag);
  if (sock < 0)
    return 3;
  set_kid_socket(sock);
  if (buffered) {
    request_t req{};
    req.nature = BUFFER_DATA_REQ;
    send_request(sock, req);
    buffer_send_data_enable();
  }

  const std::map<std::string, int> arity = {
    {"read", 3},     {"readlines", 2},   {"write", 3},   {"writefile", 3},    {"rewindwrite", 1},
    {"failwrite", 2}, {"popen", 3},      {"stat", 1},    {"initstat", 0},     {"types", 1},
    {"tempnam", 2},  {"remove", 1},      {"chmod", 2},   {"system", 1},       {"rename", 2},
    {"sync", 0},     {"mode", 1},        {"getenv", 2},  {"expand", 2},       {"monitor_on", 0},
    {"monitor_add", 0}, {"monitor_remove", 0}, {"copies", 0}, {"limit_fds", 0}, {"unlimit_fds", 0},
  };
  while (i < argc) {
    std::string verb = argv[i++];
    auto it = arity.find(verb);
    if (it == arity.end() || i + it->second > argc) {
      fprintf(stderr, "probe: bad command %s\n", verb.c_str());
      return 2;
    }
    std::vector<std::string> w(argv + i, argv + i + it->second);
    i += it->second;
    if (verb == "read") {
      cmd_read(w[0], w[1], w[2]);
    } else if (verb == "readlines") {
      cmd_readlines(w[0], w[1]);
    } else if (verb == "write") {
      cmd_write(w[0], w[1], atoi(w[2].c_str()));
    } else if (verb == "writefile") {
      cmd_writefile(w[0], w[1], w[2]);
    } else if (verb == "rewindwrite") {
      cmd_rewindwrite(w[0]);
    } else if (verb == "failwrite") {
      cmd_failwrite(w[0], atoi(w[1].c_str()));
    } else if (verb == "popen") {
      cmd_popen(w[0], w[1], w[2]);
    } else if (verb == "stat") {
      cmd_stat(w[0]);
    } else if (verb == "initstat") {
      cmd_initstat();
    } else if (verb == "types") {
      cmd_types(w[0]);
    } else if (verb == "tempnam") {
      char *name = qn_tempnam(opt(w[0]), opt(w[1]), QN_MODE_REMOTE);
      result("tempnam %s", name != nullptr ? name : "NULL");
      free(name);
    } else if (verb == "remove") {
      result("remove %d", qn_remove(w[0].c_str(), QN_MODE_REMOTE));
    } else if (verb == "chmod") {
      auto m = static_cast<mode_t>(strtoul(w[1].c_str(), nullptr, 8));
      result("chmod %d", qn_chmod(w[0].c_str(), m, QN_MODE_REMOTE));
    } else if (verb == "system") {
      result("system %d", qn_system(w[0].c_str(), QN_MODE_REMOTE));
    } else if (verb == "rename") {
      result("rename %d", qn_rename(w[0].c_str(), w[1].c_str(), QN_MODE_REMOTE));
    } else if (verb == "sync") {
      result("sync %d", qn_sync_remote_env());
    } else if (verb == "mode") {
      set_client_mode(atoi(w[0].c_str()));
    } else if (verb == "getenv") {
      char *v = qn_getenv(opt(w[0]), atoi(w[1].c_str()));
      result("getenv %s", v != nullptr ? v : "NULL");
    } else if (verb == "expand") {
      cmd_expand(w[0], w[1]);
    } else if (verb == "monitor_on") {
      enable_socket_monitor();
    } else if (verb == "monitor_add") {
      qn_add_socket_monitor();
    } else if (verb == "monitor_remove") {
      result("monitor_remove %d", qn_remove_socket_monitor());
    } else if (verb == "copies") {
      result("copies %d", count_copies());
    } else if (verb == "limit_fds") {
      limit_fds();
    } else if (verb == "unlimit_fds") {
      unlimit_fds();
    }
  }
  flush_send_buffer();
  close(sock);
  // The agent notices the closed connection and ends.
  int status;
  while (wait(&status) > 0) {
  }
  return 0;
}
