#ifndef ADMIN_INSTALL_H
#define ADMIN_INSTALL_H

// A scratch installation for the daemon's requests, beside a ServerRig's
// universe: the installation's bin/quarn_lm (a recording wrapper around a
// set-user-id copy of the real login manager), bin/qn_startup (records its
// call and starts the real central server in the background), and the
// recording site scripts qn_quarn_d and qn_mail_comments. Users of the
// password file are written before a login manager starts. The programs
// the daemon starts are ended by pid when the object goes. A login manager
// the rig starts itself runs from bin/quarn_lm, in place of the wrapper:
// make the installation first.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "passwd_file.h"
#include "qn_dirs.h"
#include "qn_lm_fixture.h"
#include "server_rig.h"
#include "tool_rig.h"

namespace admintest {

using namespace qntest;

struct tool_user_t {
  const char *name;
  const char *password;
  const char *group;
};

// Users of the installation's password file, stored with the credential
// key the login manager starts with (the default); before it starts.
inline void store_users(const ServerRig &rig, const std::vector<tool_user_t> &users)
{
  unsetenv("QUARN_CIPHER_KEY");
  setenv("QUARN_HOME", rig.u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  passwd_list_t *list = nullptr;
  for (const tool_user_t &u : users) {
    passwd_t e;
    set_entry(&e, u.name, u.password, u.group, 0, 0, 0, 0);
    append_passwd_entry(&list, &e);
  }
  ASSERT_EQ(store_passwd_file(list), 0);
  free_passwd_list(&list);
}

// The tool's standard input that names a user and its password.
inline std::string credentials(const tool_user_t &u)
{
  return std::string(u.name) + "\n" + u.password + "\n";
}

class ScratchInstall {
 public:
  // private_namespace: the daemon and all it starts run in a process
  // namespace of their own (see ToolRig::own_namespace), which takes them
  // down at its end; pids written there mean nothing outside.
  explicit ScratchInstall(ServerRig &rig, bool private_namespace = false)
      : rig_(rig), namespaced_(private_namespace)
  {
    const std::string home = rig.u.home;
    records_ = rig.u.root() + "/records";
    make_dirs(records_);
    make_dirs(home + "/bin/lm");
    lm_binary_ = home + "/bin/lm/quarn_lm";
    std::filesystem::copy_file(bin("quarn_lm"), lm_binary_, std::filesystem::copy_options::overwrite_existing);
    chmod(lm_binary_.c_str(), 04755);
    char real[PATH_MAX];
    if (realpath(lm_binary_.c_str(), real) != nullptr)
      lm_binary_ = real;
    write_file(home + "/bin/quarn_lm",
               "#!/bin/sh\n"
               "echo \"quarn_lm $*\" >> \"$QN_TEST_RECORDS/started\"\n"
               "exec \"$QN_TEST_LM\" \"$@\"\n",
               0755);
    write_file(home + "/bin/qn_startup",
               "#!/bin/sh\n"
               "echo \"qn_startup [$*] $QUARN_UNIVERSE_DIR\" >> \"$QN_TEST_RECORDS/started\"\n"
               "cd \"$QN_TEST_ROOT\" || exit 1\n"
               "\"$QN_TEST_SERVER\" < /dev/null >> \"$QN_TEST_RECORDS/server.out\" 2>&1 &\n"
               "echo $! >> \"$QN_TEST_RECORDS/server.pids\"\n",
               0755);
    write_file(home + "/scripts/qn_quarn_d",
               "#!/bin/sh\n"
               "d=\"$QN_TEST_RECORDS\"\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$d/args\"\n"
               "cat > \"$d/input\"\n"
               "echo qn_quarn_d >> \"$d/started\"\n"
               "exit $(cat \"$d/exit_with\" 2>/dev/null || echo 0)\n",
               0755);
    write_file(home + "/scripts/qn_mail_comments",
               "#!/bin/sh\n"
               "d=\"$QN_TEST_RECORDS\"\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$d/mail_args\"\n"
               "echo \"$QUARN_PID\" > \"$d/mail_pid\"\n"
               "cp \"$4\" \"$d/mail_text\"\n"
               "echo qn_mail_comments >> \"$d/started\"\n",
               0755);
  }
  ~ScratchInstall() { stop(); }
  ScratchInstall(const ScratchInstall &) = delete;
  ScratchInstall &operator=(const ScratchInstall &) = delete;

  // The daemon's environment: the universe's, the login manager's, and
  // what the recording programs need.
  Env env() const
  {
    Env e = rig_.env;
    e.set("QUARN_LM_PORT", std::to_string(lm_ports_.base()))
        .set("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1")
        .set("QN_TEST_RECORDS", records_)
        .set("QN_TEST_LM", lm_binary_)
        .set("QN_TEST_SERVER", bin("qn_server"))
        .set("QN_TEST_ROOT", rig_.u.root());
    return e;
  }

  std::string passwd_file() const { return rig_.u.license + "/qn_pwd_file"; }

  // What the recording programs wrote: "started" lists each start.
  std::string record(const std::string &name) const { return read_file(records_ + "/" + name); }
  void remove_record(const std::string &name) const { unlink((records_ + "/" + name).c_str()); }
  // The status qn_quarn_d exits with.
  void script_exits_with(int status) const { write_file(records_ + "/exit_with", std::to_string(status) + "\n"); }
  const std::string &records() const { return records_; }

  // The login manager that runs from this installation's copy (0: none).
  pid_t lm_pid() const
  {
    DIR *d = opendir("/proc");
    if (d == nullptr)
      return 0;
    pid_t found = 0;
    while (struct dirent *e = readdir(d)) {
      char *end = nullptr;
      long pid = strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid <= 0)
        continue;
      char buf[PATH_MAX] = {};
      const std::string link = "/proc/" + std::to_string(pid) + "/exe";
      ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == lm_binary_ && pid_alive(static_cast<pid_t>(pid)))
        found = static_cast<pid_t>(pid);
    }
    closedir(d);
    return found;
  }

  void stop()
  {
    if (!namespaced_) {
      for (const std::string &line : split(record("server.pids"))) {
        pid_t pid = static_cast<pid_t>(atoi(line.c_str()));
        if (pid > 0 && pid_alive(pid)) {
          kill(pid, SIGTERM);
          if (!wait_until([pid] { return !pid_alive(pid); }, 5000))
            kill(pid, SIGKILL);
        }
      }
      remove_record("server.pids");
    }
    if (pid_t lm = lm_pid()) {
      kill(lm, SIGTERM);
      if (!wait_until([lm] { return !pid_alive(lm); }, 5000))
        kill(lm, SIGKILL);
    }
  }

 private:
  static std::vector<std::string> split(const std::string &text)
  {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos)
        end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  ServerRig &rig_;
  // Where a login manager the daemon starts listens: a block of its own,
  // free of the closing connections of earlier tests.
  PortBlock lm_ports_{24};
  bool namespaced_;
  std::string records_;
  std::string lm_binary_;
};

// The usual frame of a request test: the real login manager and, when
// asked, the real central server of the rig's universe, the scratch
// installation, and the daemon whose tool's user is proved (alice, an
// administrator of the universe by its Roles table; bob, a user of no
// role) with the universe selected and its server monitored.
class AdminSession {
 public:
  static constexpr tool_user_t Alice{"alice", "Xq7-wobble", "admins"};
  static constexpr tool_user_t Bob{"bob0001", "Bb7-wobble", "staff"};

  AdminSession() = default;
  ServerRig rig;
  std::unique_ptr<ScratchInstall> inst;
  ToolRig tool;
  // Users of the password file beside alice and bob; set before start.
  std::vector<tool_user_t> more_users;

  // One more daemon for a tool of the same installation; "" or what failed.
  std::string start_other(ToolRig &other, const tool_user_t *user)
  {
    std::string failed = other.start(inst->env(), user != nullptr ? credentials(*user) : "");
    if (failed.empty() && !other.status_until(QUARN_LM_STATUS_REQ, [](int st) { return st > 0; }))
      failed = "no login-manager connection";
    return failed;
  }

  // "" or what failed. With a null user the tool names nobody.
  std::string start(const tool_user_t *user = &Alice, bool server = true, const std::string &debug = "0")
  {
    std::vector<tool_user_t> users = {Alice, Bob};
    users.insert(users.end(), more_users.begin(), more_users.end());
    store_users(rig, users);
    if (::testing::Test::HasFatalFailure())
      return "users not stored";
    write_file(rig.universe + "/Tables/Roles", "QUARN_ADMIN alice\n");
    inst = std::make_unique<ScratchInstall>(rig);
    if (!rig.start_lm())
      return "no login manager";
    if (server && !rig.start_server())
      return "no server: " + rig.server().err();
    std::string failed = tool.start(inst->env(), user != nullptr ? credentials(*user) : "", debug);
    if (!failed.empty())
      return failed;
    if (!tool.status_until(QUARN_LM_STATUS_REQ, [](int s) { return s > 0; }))
      return "no login-manager connection";
    if (!server)
      return "";
    if (tool.select_universe(rig.universe) != -1)
      return "no selection";
    if (!tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }))
      return "no server connection";
    return "";
  }
};

} // namespace admintest

#endif
