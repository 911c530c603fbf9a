// Paths named by the tool: the daemon's output files and the checks of
// names and directories.
#include "admin_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_path_confine.h"

namespace {

const char Universe_mark[] = "QUARN_UNIVERSE";

// Real paths, set by note_output_dirs; while it is empty, no output file can be opened.
std::vector<std::string> Output_dirs;
// The real paths of the output files written so far.
std::set<std::string> Written;

std::string current_dir()
{
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// The directory of the output dirs that holds the path, confined there.
bool confine_output(const char *path, std::string *confined)
{
  if (path == nullptr || *path == '\0' || strlen(path) > QN_PEER_PATH_MAX)
    return false;
  // The first directory that holds the path wins, so the work directory is tried before the
  // temporary one.
  for (const std::string &dir : Output_dirs)
    if (qn_path_inside(path, dir.c_str(), confined))
      return true;
  return false;
}

// Shortens a path for messages: one of 250 characters shows its first 200 and "...".
std::string shown(const char *path)
{
  if (path == nullptr)
    return "(none)";
  std::string p(path);
  return p.size() > 200 ? p.substr(0, 200) + "..." : p;
}

int open_confined(const std::string &target)
{
  // Non-blocking, so that a FIFO planted there cannot hold the daemon;
  // without following a link in the last component.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  struct stat st;
  // The checks look at the opened descriptor, so a later change of the name can't affect them.
  // Emptying comes last, after the type and owner tests, so another account's file keeps its
  // contents; that is also why open has no O_TRUNC.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    // Set after close, which could change errno, so the caller reports one reason whichever check
    // failed.
    errno = EPERM;
    return -1;
  }
  // Non-blocking mode was needed only for the open; later writes should block normally.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool is_dir(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
  // lstat, so even a dangling link counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

} // namespace

void note_output_dirs(const char *work_dir)
{
  Output_dirs.clear();
  std::string work = work_dir != nullptr ? work_dir : current_dir();
  const char *tmp = getenv("QUARN_TMP");
  for (const std::string &dir : {work, std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")}) {
    char *real = realpath(dir.c_str(), nullptr);
    // A directory that can't be resolved is left out, and no file can then be opened in it.
    if (real != nullptr)
      Output_dirs.emplace_back(real);
    free(real);
  }
}

output_file_t open_output_file(const char *path, std::string *confined)
{
  std::string target;
  int fd = -1;
  if (confine_output(path, &target))
    fd = open_confined(target);
  if (fd < 0) {
    eprintf("%s: the output file [%s] cannot be opened: %s\n", "quarn_d", shown(path).c_str(),
            target.empty() ? "not in the daemon's work directory or QUARN_TMP" : strerror(errno));
    return nullptr;
  }
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    close(fd);
    return nullptr;
  }
  // Recorded only once the stream exists; daemon_output_file accepts no path missing from this
  // set.
  Written.insert(target);
  if (confined != nullptr)
    *confined = target;
  return output_file_t(fp);
}

bool script_output_file(const char *path, std::string *use)
{
  // The stream closes on return, leaving an empty file for the script to write by name.
  output_file_t fp = open_output_file(path, use);
  return fp != nullptr;
}

bool daemon_output_file(const char *path, std::string *target)
{
  if (path == nullptr || strlen(path) > QN_PEER_PATH_MAX)
    return false;
  for (const std::string &dir : Output_dirs) {
    std::string real;
    // Lying in an output directory isn't enough: the real path must also be one that
    // open_output_file recorded.
    if (!qn_file_inside(path, dir.c_str(), &real) || Written.count(real) == 0)
      continue;
    struct stat st;
    if (lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      *target = real;
      return true;
    }
  }
  return false;
}

bool listable_dir(const char *path, std::string *real)
{
  if (path == nullptr || *path == '\0' || strlen(path) > QN_PEER_PATH_MAX)
    return false;
  // Links and ".." are resolved first, so the prefix comparison below works on real paths; a
  // missing directory fails here.
  char *resolved = realpath(path, nullptr);
  if (resolved == nullptr)
    return false;
  const std::string dir = resolved;
  free(resolved);
  std::vector<std::string> roots = Output_dirs;
  // Resolved anew at each call, since the selected universe can change; the text "NULL" stands for
  // no directory.
  for (const char *root : {qn_universe_dir(), qn_home_dir()}) {
    if (root == nullptr || strcmp(root, "NULL") == 0)
      continue;
    char *r = realpath(root, nullptr);
    if (r != nullptr)
      roots.emplace_back(r);
    free(r);
  }
  // The character after the prefix must be a slash: root /srv/qn admits /srv/qn/a but not
  // /srv/qn2. The root "/" already ends in one, so it is exempt.
  for (const std::string &root : roots)
    if (dir == root || (dir.compare(0, root.size(), root) == 0 && (root == "/" || dir[root.size()] == '/'))) {
      *real = dir;
      return true;
    }
  return false;
}

bool plain_file_name(const char *name)
{
  return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
         strcmp(name, "..") != 0;
}

bool inside_a_universe(const char *path)
{
  if (path == nullptr || *path == '\0')
    return false;
  std::string p(path);
  // Without this the last slash would not mark the parent: "/a/b//" becomes "/a/b" with parent
  // "/a". A bare "b" gives ".", and "/b" gives "/".
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  // The parent is resolved, not the path, because the directory itself is still to be made.
  char *real = realpath(parent.c_str(), nullptr);
  if (real == nullptr)
    return false;
  std::string dir = real;
  free(real);
  const std::string universe = qn_universe_dir();
  if (universe != "NULL" && qn_path_inside(p.c_str(), universe.c_str()))
    return true;
  // Climbs from the real parent to the root, for /a/b testing /a/b, /a and "/"; the path is
  // absolute, so the loop ends at "/".
  for (;;) {
    const std::string base = dir == "/" ? "" : dir;
    if (exists(base + "/" + Universe_mark) || is_dir(base + "/" + QN_DOMAIN_NAME))
      return true;
    if (dir == "/")
      return false;
    size_t cut = dir.rfind('/');
    dir = cut == 0 ? "/" : dir.substr(0, cut);
  }
}
