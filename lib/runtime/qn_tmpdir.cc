#include "qn_tmpdir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"

namespace {

constexpr size_t PATH_SIZE = 4096;
// Nobody else's process is meant to write in a work directory.
constexpr mode_t WORK_DIR_MODE = 0700;

int Control_done = 0;
char Tmp_var[PATH_SIZE];
char Temp_var[PATH_SIZE];
char Tmpdir_var[PATH_SIZE];

int Tmp_set = 0;
pid_t Owner_pid = 0;
char Tmp_path[PATH_SIZE];
char Remote_path[PATH_SIZE];
char Kept_path[PATH_SIZE];
char *Tmp_env = nullptr;
// Held (shared) on the work directory for the process's life: a directory
// whose lock can be taken has no process in it, whatever its name says.
int Hold_fd = -1;

// Removes the work directory and its remote area when empty. Called at exit
// and from the fatal-signal report, so only async-signal-safe calls. A
// forked child that exits leaves its parent's directory alone. A directory
// that still holds files is kept on purpose (a command log the user was
// sent to, say) and is marked so, for no later process to take it away.
void remove_work_dirs()
{
  if (!Tmp_set || getpid() != Owner_pid)
    return;
  if (chdir("/tmp") != 0) {
    // rmdir below works from anywhere
  }
  if (Remote_path[0] != '\0')
    rmdir(Remote_path);
  if (rmdir(Tmp_path) != 0 && errno != ENOENT && Kept_path[0] != '\0') {
    int fd = open(Kept_path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
      close(fd);
  }
}

// Takes the shared hold on the work directory; without one the directory
// is still left alone while the process lives (its id is taken as live).
void hold_work_dir()
{
  Hold_fd = open(Tmp_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Hold_fd >= 0 && flock(Hold_fd, LOCK_SH | LOCK_NB) != 0) {
    close(Hold_fd);
    Hold_fd = -1;
  }
}

// Whether the work directory of a process that has gone may go: a real
// directory of this account, no process holding it and not kept on purpose
// at its process's exit. The directory is held (fd, exclusively) from the
// test to its removal; -1 when it may not go.
int open_forsaken(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      faccessat(fd, QN_KEPT_MARK, F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a probe file can be made in the directory.
bool dir_writeable(const char *dir)
{
  std::string probe = dir;
  if (probe.empty() || probe.back() != '/')
    probe += '/';
  probe += "QUARN_TMP." + std::to_string(getpid());
  FILE *fp = fopen(probe.c_str(), "a");
  if (fp == nullptr)
    return false;
  fclose(fp);
  remove(probe.c_str());
  return true;
}

bool make_planned(const std::string &path)
{
  if (path.size() >= PATH_SIZE || mkdir(path.c_str(), WORK_DIR_MODE) != 0)
    return false;
  memcpy(Tmp_path, path.c_str(), path.size() + 1);
  return true;
}

// A fresh, unguessable name under the base: the planned one is taken.
bool make_fallback(const std::string &base)
{
  std::string templ = base + "/" QN_TMP_PREFIX "XXXXXX";
  if (templ.size() >= PATH_SIZE)
    return false;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    return false;
  memcpy(Tmp_path, buf.data(), buf.size());
  return true;
}

void create_remote_workdir()
{
  if (Remote_path[0] == '\0' || mkdir(Remote_path, WORK_DIR_MODE) != 0) {
    eprintf("%s: Unable to create remote work area.\n", "create_remote_workdir");
    eprintf(" ...Unable to create dir [%s/%s].\n", Tmp_path, QN_REMOTE_AREA);
  }
}

} // namespace

void tmpdir_control()
{
  if (Control_done)
    return;
  Control_done = 1;
  const char *qt = getenv("QUARN_TMP");
  if (qt == nullptr)
    return;
  struct stat st;
  int r = stat(qt, &st);
  if (r != 0) {
    eprintf("Invalid QUARN_TMP [%s] (Unable to stat [%d])\n", qt, r);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    eprintf("Invalid QUARN_TMP [%s] (Not a directory)\n", qt);
    return;
  }
  struct {
    const char *name;
    char *buf;
  } vars[] = {{"TMP", Tmp_var}, {"TEMP", Temp_var}, {"TMPDIR", Tmpdir_var}};
  for (const auto &v : vars) {
    if (getenv(v.name) == nullptr)
      continue;
    int n = snprintf(v.buf, PATH_SIZE, "%s=%s", v.name, qt);
    if (n > 0 && static_cast<size_t>(n) < PATH_SIZE)
      putenv(v.buf);
  }
}

const char *set_quarn_tmp(int pid, int remote)
{
  if (Tmp_set) {
    eprintf("set_quarn_tmp(): Already called!\n");
    return Tmp_path;
  }
  if (get_client_mode() == QN_MODE_REMOTE)
    eprintf("set_quarn_tmp(): Shouldn't be called QN_MODE_REMOTE.\n");

  const char *base = getenv("QUARN_TMP");
  if (base == nullptr || *base == '\0')
    base = "/tmp";
  const char *user = getenv("USER");
  if (user == nullptr)
    user = "nobody";
  std::string planned = std::string(base) + "/" QN_TMP_PREFIX "_" + user + "." + std::to_string(pid);
  if (!make_planned(planned) && !make_fallback(base)) {
    eprintf("Unable to create work directory [%s].\n", planned.c_str());
    exit(QN_EXIT_FAILURE);
  }
  int n = snprintf(Remote_path, sizeof Remote_path, "%s/%s", Tmp_path, QN_REMOTE_AREA);
  if (n < 0 || static_cast<size_t>(n) >= sizeof Remote_path)
    Remote_path[0] = '\0';
  n = snprintf(Kept_path, sizeof Kept_path, "%s/%s", Tmp_path, QN_KEPT_MARK);
  if (n < 0 || static_cast<size_t>(n) >= sizeof Kept_path)
    Kept_path[0] = '\0';
  hold_work_dir();
  Tmp_set = 1;
  Owner_pid = getpid();
  atexit(remove_work_dirs);
  qn_set_fatal_cleanup(remove_work_dirs);

  if (!dir_writeable(Tmp_path)) {
    eprintf("\nSorry, the tmp directory [%s] is not writeable.\n\n", Tmp_path);
    exit(QN_EXIT_FAILURE);
  }
  std::string var = std::string("QUARN_TMP=") + Tmp_path;
  Tmp_env = qn_strdup(var.c_str());
  putenv(Tmp_env);

  if (remote)
    create_remote_workdir();
  return Tmp_path;
}

int remove_dead_work_dirs(int tell)
{
  if (Tmp_set)
    return 0;
  const char *base = getenv("QUARN_TMP");
  if (base == nullptr || *base == '\0')
    base = "/tmp";
  const char *user = getenv("USER");
  if (user == nullptr)
    user = "nobody";
  const std::string prefix = std::string(QN_TMP_PREFIX "_") + user + ".";
  DIR *dir = opendir(base);
  if (dir == nullptr)
    return 0;
  std::vector<std::string> gone;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() - prefix.size() > 9 || name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    const long pid = strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    gone.push_back(std::string(base) + "/" + name);
  }
  closedir(dir);
  auto say = [tell](const std::string &text) {
    if (tell)
      eprintf("%s\n", text.c_str());
    else
      dprintf("%s\n", text.c_str());
  };
  int removed = 0;
  for (const std::string &path : gone) {
    const int held = open_forsaken(path);
    if (held < 0)
      continue;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    close(held);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      say("Unable to remove the work directory [" + path + "] of a process that has gone: " + ec.message());
      continue;
    }
    say("Removed the work directory [" + path + "] of a process that has gone");
    removed++;
  }
  return removed;
}

int recreate_quarn_tmp()
{
  if (!Tmp_set) {
    eprintf("QUARN_TMP was never set.  Use set_quarn_tmp().\n");
    return 0;
  }
  return mkdir(Tmp_path, WORK_DIR_MODE) == 0 ? 1 : 0;
}
