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

#include "lm_launch.h"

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
    write_text(universe + "/DB_Compatibility", "VCSD\n");
    std::filesystem::create_symlink(programs_dir() + "/quarn", home + "/bin/quarn");
    lm_bin = home + "/bin/quarn_lm";
    std::filesystem::copy_file(programs_dir() + "/quarn_lm", lm_bin);
    chmod(lm_bin.c_str(), 04755);
    lm_ = LmLauncher(lm_bin, root + "/license", root);
    lm_.ports = pick_port_block(0);
    port = lm_.ports.server;
    lm_port = lm_.ports.lm;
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
  // The login manager on the ports picked; one that does not come up is
  // started again on another block of free ports, twice at the most.
  bool start_lm()
  {
    const bool up = lm_.start();
    port = lm_.ports.server;
    lm_port = lm_.ports.lm;
    return up;
  }
  void stop_lm() { lm_.stop(); }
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
  // Whether the server greets a client, its load done; the connection is
  // closed again.
  bool loaded()
  {
    const int s = wait_greeting();
    if (s >= 0)
      close(s);
    return s >= 0;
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
    // An empty report scripts table: without one the program stops at
    // start-up to say it cannot open it.
    write_text(g + "/Tables/Reports", "");
    return g;
  }

  // The store's version programs: the build's qn_sccs, named by the
  // universe's qn_vcs script.
  void use_store_sccs()
  {
    std::filesystem::create_symlink(programs_dir() + "/qn_sccs", home + "/bin/qn_sccs");
    write_text(home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n", 0755);
  }

  std::string root, home, universe, lm_bin;
  int port = 0, lm_port = 0;
  pid_t server = 0;

 private:
  LmLauncher lm_;

  pid_t spawn(const std::vector<std::string> &args) { return spawn_quiet(args, root); }
};

} // namespace qnbench

#endif
