#ifndef SERVER_BENCH_RIG_H
#define SERVER_BENCH_RIG_H

// A private universe with the real login manager and central server for the
// server benchmarks: programs from the build's bin directory, loopback ports
// of their own, every process stopped by pid at the end.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qnbench {

inline std::string read_all_text(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_text(const std::string &path, const std::string &text, int mode = 0644)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

inline std::string programs_dir()
{
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  std::filesystem::path p(exe);
  return (p.parent_path().parent_path() / "bin").string();
}

inline int connect_port(int port)
{
  for (int i = 0; i < 500; i++) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
      return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Whether nothing holds the loopback port: a bind without SO_REUSEADDR
// fails also over a connection of an earlier run that lingers.
inline bool loopback_port_free(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class ServerBenchRig {
 public:
  ServerBenchRig()
  {
    char templ[] = "/tmp/qnbench.XXXXXX";
    root = mkdtemp(templ);
    chmod(root.c_str(), 0755);
    home = root + "/home";
    universe = root + "/universe";
    for (const std::string &d : {home + "/bin", home + "/scripts", universe + "/DOMAIN_01", root + "/license",
                                 root + "/tmp"})
      std::filesystem::create_directories(d);
    pick_ports();
    write_text(universe + "/DB_Compatibility", "VCSD\n");
    std::filesystem::create_symlink(programs_dir() + "/quarn", home + "/bin/quarn");
    lm_bin = home + "/bin/quarn_lm";
    std::filesystem::copy_file(programs_dir() + "/quarn_lm", lm_bin);
    chmod(lm_bin.c_str(), 04755);
    setenv("QUARN_HOME", home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    setenv("QUARN_ALT_DB_SERVER_IP_ADDRS", "127.0.0.1", 1);
    setenv("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1", 1);
    setenv("QUARN_ALTERNATE_HOSTNAME", "localhost", 1);
    std::string path = programs_dir() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
  }
  ~ServerBenchRig()
  {
    stop_server();
    stop_lm();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A login manager that did not come up is stopped and started again on
  // another block of ports, twice at the most.
  bool start_lm()
  {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0) {
        stop_lm();
        std::error_code ec;
        std::filesystem::remove(root + "/license/License_status", ec);
        pick_ports();
      }
      if (start_lm_once())
        return true;
    }
    return false;
  }
  void stop_lm()
  {
    pid_t lm = find_lm();
    if (lm > 0)
      kill(lm, SIGTERM);
    if (lm_launcher > 0) {
      // Ending the launcher ends its namespace and all in it (--kill-child).
      kill(lm_launcher, SIGKILL);
      waitpid(lm_launcher, nullptr, 0);
      lm_launcher = 0;
    }
  }
  // As root the login manager runs in a private process namespace: a login
  // manager of another run or test on this host would otherwise make it
  // refuse to start as a second instance.
  bool start_lm_once()
  {
    if (geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0) {
      // Named through a variable, so that the shell's command line does not
      // count as a login manager.
      setenv("QN_LM_BIN", lm_bin.c_str(), 1);
      lm_launcher = spawn({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
                           "\"$QN_LM_BIN\"; exec sleep 86400"});
    } else {
      pid_t p = spawn({lm_bin});
      int st;
      waitpid(p, &st, 0);
    }
    // Ready once it has written its status file.
    auto ready = [&] {
      return read_all_text(root + "/license/License_status").find("QUARN_PORT_NUMBER") != std::string::npos &&
             find_lm() > 0;
    };
    // A loaded machine may take a while to start it.
    for (int i = 0; i < 2000 && !ready(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready();
  }
  // Starts qn_server and waits until it listens; false when it did not.
  bool start_server()
  {
    server = spawn({programs_dir() + "/qn_server"});
    for (int i = 0; i < 3000; i++) {
      std::string status = read_all_text(universe + "/Server_status");
      if (status.find("QUARN_KID_NUMBER") != std::string::npos) {
        // A busy port sends the server to a later one.
        size_t at = status.find("QUARN_PORT_NUMBER:\t");
        if (at != std::string::npos)
          port = atoi(status.c_str() + at + strlen("QUARN_PORT_NUMBER:\t"));
        return true;
      }
      int st;
      if (waitpid(server, &st, WNOHANG) == server) {
        server = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits until the server greets a client (its load is done); the socket
  // after the greeting, or -1.
  int wait_greeting()
  {
    int s = connect_port(port);
    if (s < 0)
      return -1;
    struct timeval tv = {120, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char greeting[32];
    if (recv(s, greeting, sizeof greeting, MSG_WAITALL) != 32) {
      close(s);
      return -1;
    }
    return s;
  }
  void stop_server()
  {
    if (server <= 0)
      return;
    kill(server, SIGTERM);
    int st;
    waitpid(server, &st, 0);
    kill(-server, SIGKILL);
    server = 0;
  }
  std::string make_group(const std::string &name)
  {
    std::string g = universe + "/DOMAIN_01/" + name;
    for (const char *sub : {"Archive", "History", "Info", "Tables", "Latest"})
      std::filesystem::create_directories(g + "/" + sub);
    write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t40\n");
    return g;
  }

  std::string root, home, universe, lm_bin;
  int port = 0, lm_port = 0;
  pid_t server = 0;

 private:
  pid_t lm_launcher = 0;

  // Below the usual range of outgoing ports and apart from the tests'
  // ports; a block another run holds is passed over.
  void pick_ports()
  {
    std::mt19937 gen(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)) ^
                     static_cast<unsigned>(port));
    for (int tries = 0; tries < 100; tries++) {
      port = 10000 + static_cast<int>(gen() % 150) * 64;
      lm_port = port + 40;
      if (loopback_port_free(port) && loopback_port_free(port + 1) && loopback_port_free(lm_port))
        break;
    }
    setenv("QUARN_PORT", std::to_string(port).c_str(), 1);
    setenv("QUARN_LM_PORT", std::to_string(lm_port).c_str(), 1);
  }
  pid_t spawn(const std::vector<std::string> &args)
  {
    pid_t p = fork();
    if (p == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(root.c_str()) != 0)
        _exit(126);
      std::vector<char *> argv;
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return p;
  }
  pid_t find_lm() const
  {
    pid_t found = 0;
    DIR *d = opendir("/proc");
    while (struct dirent *e = d ? readdir(d) : nullptr) {
      int pid = atoi(e->d_name);
      if (pid <= 0)
        continue;
      char buf[4096];
      ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == lm_bin)
        found = pid;
    }
    if (d)
      closedir(d);
    return found;
  }
};

} // namespace qnbench

#endif
