// Starting a GUI's agent on this host: the installation's launcher
// qn_remote_kid, run as the server's own user with the GUI's fields, the
// user's name and group as its arguments. No shell sees the GUI's text, only
// the three tool agents may be asked for, only for the user the asking
// connection proved, and only to connect back to that connection's own
// address for this server's universe.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "connection_table.h"
#include "lm_link.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_session.h"
#include "remote_kid_start.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "remote_kid_funcs";

// Fields of the command after the launcher's own that reach the launcher.
const size_t Launcher_fields = 6;

const char *const Agents[] = {"issues_kid", "versions_kid", "threads_kid"};

std::string launcher_path()
{
  return std::string(qn_home_dir()) + "/scripts/qn_remote_kid";
}

// The command's tab-separated fields; an empty field keeps its place.
std::vector<std::string> fields(const char *command)
{
  std::vector<std::string> out;
  const char *p = command;
  for (;;) {
    const char *tab = strchr(p, '\t');
    if (tab == nullptr) {
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, static_cast<size_t>(tab - p));
    p = tab + 1;
  }
}

// Why the connection may not start an agent for this user; empty when it
// may: the user must be the one the connection proved. The identity names
// its user with blanks as '_'.
std::string user_refusal(int sock, const char *user)
{
  const char *proved = acting_user(sock);
  if (*proved == '\0')
    return "SPAWN_REMOTE_KID: only a client that proved its user may start an agent.\n";
  std::string wanted = user;
  for (char &ch : wanted)
    if (isspace(static_cast<unsigned char>(ch)))
      ch = '_';
  std::string have = proved;
  for (char &ch : have)
    if (isspace(static_cast<unsigned char>(ch)))
      ch = '_';
  if (wanted.empty() || wanted.size() >= QN_IDENT_USER_FIELD || wanted != have)
    return "SPAWN_REMOTE_KID: an agent is started only for the user this client proved.\n";
  return "";
}

// The agent connects back to the GUI that asked, binds where that GUI
// reached this server and works on this server's universe: the command
// names the asking connection's own addresses and the server's universe, or
// it is refused.
std::string place_refusal(int sock, const std::vector<std::string> &f)
{
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char from[INET_ADDRSTRLEN] = "";
  if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
      inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from) == nullptr)
    return "SPAWN_REMOTE_KID: the asking client's address is unknown.\n";
  const std::string gui = f.size() > 2 ? f[2] : "", universe = f.size() > 4 ? f[4] : "",
                    bind_to = f.size() > 6 ? f[6] : "";
  if (gui != from)
    return "SPAWN_REMOTE_KID: the agent would connect to [" + gui.substr(0, 64) + "], not to the asking client [" +
           from + "].\n";
  const char *own = Connection[sock].own_address;
  if (bind_to != own)
    return "SPAWN_REMOTE_KID: the agent would bind [" + bind_to.substr(0, 64) + "], not the address [" + own +
           "] the client reached this server on.\n";
  char *mine = realpath(qn_universe_dir(), nullptr);
  char *named = universe.empty() ? nullptr : realpath(universe.c_str(), nullptr);
  const bool same = mine != nullptr && named != nullptr && strcmp(mine, named) == 0;
  free(mine);
  free(named);
  if (!same)
    return "SPAWN_REMOTE_KID: the agent would work on [" + universe.substr(0, 200) +
           "], which is not this server's universe.\n";
  return "";
}

std::string agent_refusal(const char *command)
{
  if (strlen(command) >= QN_REMOTE_KID_CMD_SIZE)
    return "SPAWN_REMOTE_KID: the command is longer than " + std::to_string(QN_REMOTE_KID_CMD_SIZE - 1) +
           " characters.\n";
  std::vector<std::string> f = fields(command);
  if (f.size() >= 2)
    for (const char *agent : Agents)
      if (f[1] == agent)
        return "";
  return "SPAWN_REMOTE_KID: the command names no agent this server starts (issues_kid, versions_kid, "
         "threads_kid).\n";
}

// The launcher is there and its execute bit for the server's effective user
// is set: the owner's when the user owns it, else the group's when the
// group is the effective group, else the others'.
std::string launcher_refusal(const std::string &path)
{
  struct qn_stat st;
  if (qn_stat(path.c_str(), &st, QN_MODE_LOCAL) != 0)
    return path + " is missing\n";
  const uid_t euid = geteuid();
  int bit = qn_S_IXOTH(QN_MODE_LOCAL);
  if (static_cast<uid_t>(st.st_uid) == euid)
    bit = qn_S_IXUSR(QN_MODE_LOCAL);
  else if (static_cast<gid_t>(st.st_gid) == getegid())
    bit = qn_S_IXGRP(QN_MODE_LOCAL);
  if ((static_cast<int>(st.st_mode) & bit) != 0)
    return "";
  const passwd *pw = getpwuid(euid);
  const char *login = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "UNKNOWN";
  return path + " does not have execute permission for " + login + "\n";
}

void refuse(const std::string &text)
{
  eprintf("%s", text.c_str());
  append_error_string(text.c_str());
}

// The child keeps only its standard streams: the server's clients, its
// login-manager connection and its pipes are not the launcher's.
void close_inherited()
{
  if (close_range(3, ~0U, 0) == 0)
    return;
  rlimit rl{};
  const int top = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? static_cast<int>(rl.rlim_cur)
                                                                                       : 65536;
  for (int fd = 3; fd < top; fd++)
    close(fd);
}

[[noreturn]] void become_launcher(char *const argv[], const char *command)
{
  dprintf("fork() is successful, ...continuing as child [%d].\n", static_cast<int>(getpid()));
  // The agent is the user's and serves its GUI for the GUI's whole life: in
  // a session of its own, a signal to the server's process group (a stop or
  // restart of the server, an interrupt at its terminal) does not take it.
  setsid();
  for (int sig = 1; sig <= 64; sig++)
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  fflush(nullptr);
  close_inherited();
  execvp(argv[0], argv);
  eprintf("\nexecvp() in the child failed...\n  ...[%s]\n\n", command);
  _exit(255);
}

} // namespace

int fork_remote_kid_cmd(const char *user, const char *command)
{
  dprintf("Attempting to exec [%s].\n", command);
  std::vector<std::string> args{launcher_path()};
  dprintf("  arg [%s]\n", args.back().c_str());
  std::vector<std::string> f = fields(command);
  for (size_t i = 1; i < f.size() && i <= Launcher_fields; i++) {
    args.push_back(f[i]);
    dprintf("  arg [%s]\n", args.back().c_str());
  }
  args.emplace_back(user);
  dprintf("  arg [%s]\n", args.back().c_str());
  char *group = nullptr;
  if (relay_user_group(user, &group) == 0 && group != nullptr)
    args.emplace_back(group);
  else
    args.emplace_back("NONE");
  free(group);
  dprintf("  arg [%s]\n", args.back().c_str());

  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // Nothing buffered may be written twice, by the server and by the child.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::string text = "\nfork() failed...\n  ...[";
    for (const std::string &a : args)
      text += a + " ";
    text += "]\n";
    refuse(text);
    return -1;
  }
  if (pid == 0)
    become_launcher(argv.data(), command);
  dprintf("fork() is successful, ...continuing as parent.\n");
  return 1;
}

int do_remote_spawn_kid(int sock, const request_t *)
{
  const char *who = "do_remote_spawn_kid";
  char *user = nullptr, *command = nullptr;
  int r = qn_recv_string(sock, &user);
  if (r == 0)
    r = qn_recv_string(sock, &command);
  const std::string user_text = user != nullptr ? user : "", command_text = command != nullptr ? command : "";
  free(user);
  free(command);
  QN_CHECK_STEP(r, who);

  clear_error_strings();
  int32_t result = SPAWN_SUCCESS;
  if (std::string why = user_refusal(sock, user_text.c_str()); !why.empty()) {
    refuse(why);
    result = SPAWN_INVALID_USER;
  } else if (std::string why = agent_refusal(command_text.c_str()); !why.empty()) {
    refuse(why);
    result = SPAWN_FILE_ERROR;
  } else if (std::string why = place_refusal(sock, fields(command_text.c_str())); !why.empty()) {
    refuse(why);
    result = SPAWN_FILE_ERROR;
  } else if (std::string why = launcher_refusal(launcher_path()); !why.empty()) {
    refuse(why);
    result = SPAWN_FILE_ERROR;
  } else if (fork_remote_kid_cmd(user_text.c_str(), command_text.c_str()) != 1) {
    result = SPAWN_WD_ERROR;
  } else {
    // The agent runs on this host: a daemon lent to this client must admit
    // it too.
    Connection[sock].spawned_agent = 1;
  }
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, result), who);
  return 0;
}
