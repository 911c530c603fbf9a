#ifndef REMOTE_UNIVERSE_H
#define REMOTE_UNIVERSE_H

// A universe served as from another host: a private network whose lo also
// carries 10.77.0.1 and 10.77.0.2; the login manager (with its password
// file), the central server, its server_kid and daemons on the first, and
// the environment for a GUI program in remote mode on the second, which the
// servers take for another host. The installation's launcher starts the
// agents from the home's bin directory, where the agents are linked.
//
// Declare it before the test's display (GuiDisplay keeps the network it
// finds) and start it in SetUp; skip the test when unavailable() says why.
//
// Header only: the tests that use it link the test support library.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "private_network.h"
#include "server_rig.h"
#include "user_rig.h"

namespace qntest {

class RemoteUniverse {
 public:
  static constexpr const char *Server_address = "10.77.0.1";
  static constexpr const char *Gui_address = "10.77.0.2";

  RemoteUniverse()
  {
    // The servers announce and listen on the address the other host
    // reaches them on.
    rig.lm_settings = {{"QUARN_ALT_LM_SERVER_IP_ADDRS", Server_address}};
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", Server_address);
    std::error_code ec;
    for (const char *agent : {"issues_kid", "versions_kid", "threads_kid"})
      std::filesystem::create_symlink(bin(agent), rig.u.home + "/bin/" + agent, ec);
  }
  // The agents run in sessions of their own and end when their program
  // does; any still here once the test's programs are gone is stopped.
  ~RemoteUniverse()
  {
    for (int pid : agents())
      if (!wait_until([pid] { return !pid_alive(pid); }, 5000))
        kill(pid, SIGKILL);
  }
  RemoteUniverse(const RemoteUniverse &) = delete;
  RemoteUniverse &operator=(const RemoteUniverse &) = delete;

  const std::string &unavailable() const { return net.unavailable(); }

  // Writes the users (none: no password file), then starts the login
  // manager and the server (which serves on the first address only, where
  // the rig's loopback helpers do not reach it).
  ::testing::AssertionResult start(const std::vector<usertest::user_t> &users = {})
  {
    if (!users.empty())
      if (auto r = usertest::store_users(rig, users); !r)
        return r;
    if (!rig.start_lm())
      return ::testing::AssertionFailure() << "the login manager did not start: " << rig.lm().err();
    if (!rig.start_server())
      return ::testing::AssertionFailure() << "the server did not start: " << rig.server().err();
    return ::testing::AssertionSuccess();
  }

  // A GUI program's environment in remote mode: its own home, the second
  // address for its connections, no universe of its own.
  Env gui_env(const std::string &home) const
  {
    Env e = rig.env;
    e.set("HOME", home);
    e.set("QUARN_ALT_CLIENT_IP_ADDR", Gui_address);
    e.unset("QUARN_UNIVERSE_DIR");
    return e;
  }
  int lm_port() { return rig.lm().port(); }

  // The live agents working on this universe: the processes whose name is
  // an agent's and whose arguments name the universe.
  std::vector<int> agents() const
  {
    std::vector<int> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const std::string comm = read_file("/proc/" + pid + "/comm");
      if (comm != "issues_kid\n" && comm != "versions_kid\n" && comm != "threads_kid\n")
        continue;
      std::string args = read_file("/proc/" + pid + "/cmdline");
      if ((args + '\0').find('\0' + rig.universe + '\0') != std::string::npos && pid_alive(stoi(pid)))
        out.push_back(stoi(pid));
    }
    return out;
  }

  PrivateNetwork net;
  ServerRig rig;
};

} // namespace qntest

#endif
