// Moves of an item's database files, each undone when a later step fails.
#include "item_moves.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_log.h"
#include "connection_table.h"
#include "make_dir.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "vcs_tool.h"

namespace {

using rename_list = std::vector<std::pair<std::string, std::string>>;

// Sends one text both to eprintf and to the error text. The "%s" keeps a percent sign in a path
// from being read as a format.
void reason(const char *text)
{
  eprintf("%s", text);
  append_error_string(text);
}

// Tests the half-open range [from, to) of s. With dots allowed, "1.2" passes while ".1" and "1."
// fail, since a dot may not stand at either end.
bool digits(const std::string &s, size_t from, size_t to, bool dots)
{
  // An empty range is refused first, which also keeps s[to - 1] below from reading outside the
  // range.
  if (from >= to)
    return false;
  for (size_t i = from; i < to; i++) {
    char c = s[i];
    if (c >= '0' && c <= '9')
      continue;
    if (!dots || c != '.')
      return false;
  }
  return s[from] != '.' && s[to - 1] != '.';
}

// The directory part of an item name, "" for a top-level one.
std::string folder_of(const std::string &name)
{
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

// A folder under a root: the root itself for "".
std::string under(const std::string &root, const std::string &folder)
{
  std::string path = root;
  if (!folder.empty())
    path.append(1, '/').append(folder);
  return path;
}

std::string last_of(const std::string &name)
{
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool exists(const std::string &path)
{
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing entry.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The binary copies of a renamed item follow it under its new name; a
// renamed folder takes its whole BINARY directory. false after the reason.
bool move_binary_copies(const std::string &old_group, const std::string &old_name, const std::string &new_group,
                        const std::string &new_name, int folder, rename_list *moved)
{
  const std::string domain = qn_domain_dir();
  const std::string old_root = domain + "/" + old_group + "/Archive/BINARY";
  const std::string new_root = domain + "/" + new_group + "/Archive/BINARY";
  // The renames are collected before anything is touched, so an item without copies returns early
  // and no BINARY folder is made for it.
  std::vector<std::pair<std::string, std::string>> todo;
  std::string new_dir;
  if (folder) {
    const std::string from = old_root + "/" + old_name;
    // A folder without a BINARY directory has nothing to move, which counts as success.
    if (!exists(from))
      return true;
    todo.emplace_back(from, new_root + "/" + new_name);
    new_dir = new_root + "/" + folder_of(new_name);
  } else {
    const std::string old_dir = under(old_root, folder_of(old_name));
    new_dir = under(new_root, folder_of(new_name));
    const std::string old_base = last_of(old_name), new_base = last_of(new_name);
    for (const std::string &entry : binary_copies(old_dir.c_str(), old_base.c_str(), 0))
      todo.emplace_back(old_dir + "/" + entry, new_dir + "/" + new_base + entry.substr(old_base.size()));
  }
  if (todo.empty())
    return true;
  // rename does not create missing folders, so the target's folder must exist before the first
  // rename.
  if (make_dir(new_dir.c_str(), 0755) != 0) {
    char text[8300];
    snprintf(text, sizeof text, "Error creating %s\n", new_dir.c_str());
    reason(text);
    return false;
  }
  for (const auto &[from, to] : todo) {
    if (rename_entry(from.c_str(), to.c_str()) != 0) {
      eperror("Binary rename");
      char text[16500];
      snprintf(text, sizeof text, "Error renaming %s to %s\n", from.c_str(), to.c_str());
      reason(text);
      undo_renames(*moved);
      return false;
    }
    // A pair is added after its rename has succeeded, so the list holds just what an undo has to
    // put back.
    moved->emplace_back(from, to);
  }
  return true;
}

} // namespace

int rename_entry(const char *from, const char *to)
{
  // RENAME_NOREPLACE makes the kernel test and rename in one step; an existing target gives EEXIST
  // and stays untouched.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
  // A file system without the flag: test, then rename.
  if (exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

// Returns bare entry names, not paths, in the order readdir gives them. A directory that cannot be
// opened yields an empty list.
std::vector<std::string> binary_copies(const char *dir, const char *base, int branch)
{
  std::vector<std::string> found;
  DIR *d = opendir(dir);
  if (d == nullptr)
    return found;
  const size_t n = strlen(base);
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    // The shortest match is the base, a separator, one digit and ".Z", hence n + 4. Testing the
    // size first keeps the later compare and name[n] within the string.
    if (name.size() < n + 4 || name.compare(0, n, base) != 0 || name.compare(name.size() - 2, 2, ".Z") != 0)
      continue;
    const size_t end = name.size() - 2;
    if (branch ? name[n] == '.' && digits(name, n + 1, end, false) : name[n] == '@' && digits(name, n + 1, end, true))
      found.push_back(name);
  }
  closedir(d);
  return found;
}

int move_binary_files(const char *base, const char *old_dir, const char *new_dir, time_t when, int branch,
                      rename_list *moved)
{
  const size_t ol = strlen(old_dir), nl = strlen(new_dir);
  const char *old_sep = ol > 0 && old_dir[ol - 1] == '/' ? "" : "/";
  const char *new_sep = nl > 0 && new_dir[nl - 1] == '/' ? "" : "/";
  // The list is complete before the first rename, so the renames cannot disturb the directory
  // scan. An entry that fails is passed over and the rest still move.
  for (const std::string &entry : binary_copies(old_dir, base, branch)) {
    std::string from = std::string(old_dir) + old_sep + entry;
    std::string to = std::string(new_dir) + new_sep + entry + "." + std::to_string(static_cast<long>(when));
    if (rename_entry(from.c_str(), to.c_str()) != 0) {
      eperror("move_binary_files()");
      eprintf("move_binary_files() - Error renaming %s to %s\n", from.c_str(), to.c_str());
      continue;
    }
    if (moved != nullptr)
      moved->emplace_back(from, to);
  }
  return 0;
}

// Going back through rename_entry means that an entry which has since appeared under the old name
// is not overwritten. A failed step is logged and the remaining ones are still tried.
void undo_renames(const rename_list &moved)
{
  for (auto it = moved.rbegin(); it != moved.rend(); ++it)
    if (rename_entry(it->second.c_str(), it->first.c_str()) != 0) {
      eperror("undo");
      eprintf("ERROR unable to move %s back to %s\n", it->second.c_str(), it->first.c_str());
    }
}

// The archive goes last because the list of renames does not cover the tool's work: when the tool
// fails, the earlier steps can be put back by plain renames.
int move_db_files(const char *old_group, const char *old_name, const char *new_group, const char *new_name,
                  int folder)
{
  create_log_file();
  const std::string domain = qn_domain_dir();
  const std::string old_info = domain + "/" + old_group + "/Info/" + old_name;
  const std::string new_info = domain + "/" + new_group + "/Info/" + new_name;
  const std::string old_hist = domain + "/" + old_group + "/History/" + old_name;
  const std::string new_hist = domain + "/" + new_group + "/History/" + new_name;
  rename_list moved;

  // Info is required: if it is missing or the new name is taken, the move ends here with nothing
  // to undo.
  if (rename_entry(old_info.c_str(), new_info.c_str()) != 0) {
    int r = -1;
    eperror("Info rename");
    char text[16500];
    snprintf(text, sizeof text, "Error renaming %s to %s\n", old_info.c_str(), new_info.c_str());
    reason(text);
    return r;
  }
  moved.emplace_back(old_info, new_info);
  // An item that was never changed has no History yet.
  if (exists(old_hist)) {
    if (rename_entry(old_hist.c_str(), new_hist.c_str()) != 0) {
      eperror("History rename");
      char text[16500];
      snprintf(text, sizeof text, "Error renaming %s to %s\n", old_hist.c_str(), new_hist.c_str());
      reason(text);
      undo_renames(moved);
      return -1;
    }
    moved.emplace_back(old_hist, new_hist);
  }
  if (!move_binary_copies(old_group, old_name, new_group, new_name, folder, &moved)) {
    undo_renames(moved);
    return -1;
  }

  const std::string archive = domain + "/" + old_group + "/Archive";
  // The new name is passed before the old one, the reverse of this function's own parameters.
  int r = vcs_rename(old_group, archive.c_str(), new_name, old_name, folder ? 1 : 0);
  if (r != 0) {
    // The tool's result is not an errno value, so one left by an earlier call, such as ENOENT from
    // the History test, is cleared before logging.
    errno = 0;
    eprintf("Vcs rename: the tool ended with %d\n", r);
    undo_renames(moved);
    char text[4200];
    snprintf(text, sizeof text, "Rename error see file %s for more information\n", log_filename());
    reason(text);
    return r;
  }
  // The log is removed on success; after a tool failure it stays, because the error text names it.
  unlink(log_filename());
  return 0;
}
