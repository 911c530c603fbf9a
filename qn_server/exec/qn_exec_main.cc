// qn_exec: starts a universe's central server with the rights of the
// database's owner. Installed set-user-id and set-group-id in the
// installation's bin directory and owned by that owner, it runs nothing but
// the qn_server beside its own file:
//   qn_exec <path>/qn_server [server arguments] ["&"]
// A last "&" starts the server in the background and ends at once with 0;
// otherwise it waits and ends as the server did.
//
// What runs is decided by the running executable, never by argument 0 or
// the caller's environment: the server runs wholly as the owner (real,
// effective and saved ids, the file's group alone), with the descriptors
// above 2 closed, the environment of exec_env.h, and without a shell.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec_env.h"
#include "qn_diag.h"

extern char **environ;

namespace {

enum {
  EXEC_REFUSED = 1,
  EXEC_STOPPED = 2,
  EXEC_SIGNALED = 3,
  EXEC_UNKNOWN = 4,
  EXEC_NOT_STARTED = 127,
};

const char Server_name[] = "qn_server";

// The last path component, trailing '/' ignored.
std::string last_component(const char *path)
{
  std::string p = path;
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parent_of(const std::string &path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file this process runs from (not the name it was started by).
bool own_file(std::string *path)
{
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return false;
  path->assign(buf, static_cast<size_t>(n));
  return true;
}

// A file or directory of the owner or root that others cannot write.
bool owners(const std::string &path, uid_t owner, bool want_dir)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return false;
  return (st.st_uid == owner || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0;
}

// The file's set-id bits and owner; 0, or EXEC_REFUSED after the message.
int check_own_file(const char *prog, const std::string &self, struct stat *st)
{
  if (stat("/proc/self/exe", st) != 0) {
    eprintf("%s: unable to access!\n", self.empty() ? prog : self.c_str());
    return EXEC_REFUSED;
  }
  if ((st->st_mode & S_ISUID) == 0) {
    eprintf("\n%s is not S-UID!\n\n", self.c_str());
    eprintf("To correct this problem do the following as the ");
    eprintf("owner of the database:\n");
    eprintf("\tchmod ug+s %s\n\n", self.c_str());
    return EXEC_REFUSED;
  }
  if ((st->st_mode & S_ISGID) == 0) {
    eprintf("%s: is not S-GID!\n", self.c_str());
    return EXEC_REFUSED;
  }
  if (st->st_uid == 0) {
    eprintf("%s: belongs to root; it must belong to the owner of the database\n", self.c_str());
    return EXEC_REFUSED;
  }
  return 0;
}

// Becomes the owner wholly, then checks that nothing of the caller's ids is
// left. A process that is not root cannot drop supplementary groups: they
// must be none but the file's group already.
int become_owner(const exec_owner_t &owner)
{
  const gid_t gid = owner.gid;
  setgroups(1, &gid); // fails unless privileged; checked below
  if (setresgid(gid, gid, gid) != 0 || setresuid(owner.uid, owner.uid, owner.uid) != 0) {
    const int e = errno;
    eprintf("qn_exec: unable to run as the owner (%d) and group (%d) of the database: %s\n",
            static_cast<int>(owner.uid), static_cast<int>(gid), strerror(e));
    return EXEC_REFUSED;
  }
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != owner.uid || eu != owner.uid ||
      su != owner.uid || rg != gid || eg != gid || sg != gid) {
    eprintf("qn_exec: the ids did not change to the owner (%d) and group (%d) of the database\n",
            static_cast<int>(owner.uid), static_cast<int>(gid));
    return EXEC_REFUSED;
  }
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
  if (count < 0 || getgroups(count, groups.data()) != count) {
    eperror("qn_exec: getgroups");
    return EXEC_REFUSED;
  }
  for (gid_t g : groups)
    if (g != gid) {
      eprintf("qn_exec: the caller's supplementary group %d would stay with the server, and only root can "
              "drop it; nothing run\n",
              static_cast<int>(g));
      return EXEC_REFUSED;
    }
  return 0;
}

// Standard input, output and error stay open (on /dev/null when the caller
// had closed them), so that no file the server opens takes their place;
// everything above them is closed.
void settle_descriptors()
{
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  if (close_range(3, ~0U, 0) != 0) {
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); fd++)
      close(static_cast<int>(fd));
  }
}

// The server's end as qn_exec's status.
int server_result(int status)
{
  char text[64];
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSTOPPED(status)) {
    snprintf(text, sizeof text, "STOPPED - %d", WSTOPSIG(status));
    eperror(text);
    return EXEC_STOPPED;
  }
  if (WIFSIGNALED(status)) {
    snprintf(text, sizeof text, "SIGNALED - %d", WTERMSIG(status));
    eperror(text);
    return EXEC_SIGNALED;
  }
  snprintf(text, sizeof text, "UNKNOWN - %d", status);
  eperror(text);
  return EXEC_UNKNOWN;
}

} // namespace

int main(int argc, char **argv)
{
  const char *prog = argc > 0 && argv[0] != nullptr ? argv[0] : "qn_exec";
  if (argc < 2) {
    eprintf("%s: no command to run!\n", prog);
    return EXEC_REFUSED;
  }
  const std::string command = last_component(argv[1]);
  if (command != Server_name) {
    eprintf("%s: invalid command!\n", command.c_str());
    return EXEC_REFUSED;
  }

  std::string self;
  struct stat st;
  if (!own_file(&self)) {
    eprintf("%s: unable to access!\n", prog);
    return EXEC_REFUSED;
  }
  if (int r = check_own_file(prog, self, &st))
    return r;
  const exec_owner_t owner{st.st_uid, st.st_gid};

  // The server's arguments; a last "&" asks for the background.
  std::vector<std::string> args(argv + 2, argv + argc);
  const bool background = !args.empty() && args.back() == "&";
  if (background)
    args.pop_back();
  for (const std::string &a : args)
    if (a == "-log") {
      eprintf("qn_exec: -log is refused: the server would open that file with the owner's rights\n");
      return EXEC_REFUSED;
    }

  if (int r = become_owner(owner))
    return r;

  const std::string bin = parent_of(self);
  const std::string home = parent_of(bin);
  const std::string server = bin + "/" + Server_name;
  if (!owners(bin, owner.uid, true) || !owners(home, owner.uid, true)) {
    eprintf("qn_exec: %s and %s must be directories of the owner of the database or root that others cannot "
            "write\n",
            home.c_str(), bin.c_str());
    return EXEC_REFUSED;
  }
  if (!owners(server, owner.uid, false)) {
    eprintf("qn_exec: %s must be a file of the owner of the database or root that others cannot write\n",
            server.c_str());
    return EXEC_REFUSED;
  }
  std::vector<std::string> env_list;
  if (server_environment(owner, home, environ, &env_list) != 0)
    return EXEC_REFUSED;

  std::vector<char *> server_argv;
  server_argv.push_back(const_cast<char *>(server.c_str()));
  for (std::string &a : args)
    server_argv.push_back(a.data());
  server_argv.push_back(nullptr);
  std::vector<char *> server_env;
  for (std::string &e : env_list)
    server_env.push_back(e.data());
  server_env.push_back(nullptr);

  fflush(nullptr);
  settle_descriptors();
  const pid_t pid = fork();
  if (pid < 0) {
    eperror("qn_exec: fork");
    return EXEC_REFUSED;
  }
  if (pid == 0) {
    execve(server.c_str(), server_argv.data(), server_env.data());
    _exit(EXEC_NOT_STARTED);
  }
  if (background)
    return 0;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, WUNTRACED);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    eperror("qn_exec: waitpid");
    return EXEC_UNKNOWN;
  }
  return server_result(status);
}
