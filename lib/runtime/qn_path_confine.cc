// Paths from a peer confined to a directory by real path.
#include "qn_path_confine.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "qn_dirs.h"

namespace {

// The real path of an existing entry, "" when it has none.
std::string real_path(const std::string &entry)
{
  char *real = realpath(entry.c_str(), nullptr);
  if (real == nullptr)
    return "";
  std::string out(real);
  free(real);
  return out;
}

// "/u/db2" is not below "/u/db": only a '/' after the root's own name
// continues it.
bool at_or_below(const std::string &real, const std::string &root)
{
  // The root "/" is its own separator: in "/etc" index 1 holds 'e', so the boundary test alone
  // would refuse it.
  return real == root ||
         (real.compare(0, root.size(), root) == 0 && (root == "/" || real[root.size()] == '/'));
}

} // namespace

bool qn_path_inside(const char *path, const char *dir, std::string *confined)
{
  if (path == nullptr || dir == nullptr || *path == '\0' || *dir == '\0')
    return false;
  std::string p(path);
  // A lone "/" is kept, gives an empty last component below and is refused.
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  size_t slash = p.rfind('/');
  // "x" has the parent ".", "/x" has "/", and "/u/a/x" has "/u/a".
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "." || last == "..")
    return false;

  std::string root = real_path(dir);
  std::string real_parent = real_path(parent);
  if (root.empty() || real_parent.empty())
    return false;
  if (!at_or_below(real_parent, root))
    return false;
  // A parent of "/" is replaced by nothing, or the result would start with "//".
  if (confined != nullptr)
    *confined = (real_parent == "/" ? "" : real_parent) + "/" + last;
  return true;
}

bool qn_path_in_universe(const char *path, std::string *confined)
{
  return qn_path_inside(path, qn_universe_dir(), confined);
}

bool qn_file_inside(const char *path, const char *dir, std::string *confined)
{
  std::string entry;
  if (!qn_path_inside(path, dir, &entry))
    return false;
  struct stat st;
  // An entry that does not exist yet keeps the path from qn_path_inside, so a caller can name a
  // file to create.
  if (lstat(entry.c_str(), &st) == 0) {
    std::string real = real_path(entry), root = real_path(dir);
    // A link that leads back to dir itself is refused too, as it names no entry inside.
    if (real.empty() || real == root || !at_or_below(real, root))
      return false;
    entry = real;
  }
  if (confined != nullptr)
    *confined = entry;
  return true;
}

bool qn_servable_file(const char *path, std::string *target)
{
  if (path == nullptr || strlen(path) > QN_PEER_PATH_MAX)
    return false;
  std::string real;
  if (!qn_file_inside(path, qn_universe_dir(), &real) && !qn_file_inside(path, qn_home_dir(), &real))
    return false;
  // Tested on the resolved path, so a link elsewhere in the universe that leads into the license
  // directory is caught as well.
  if (qn_path_inside(real.c_str(), qn_license_dir()))
    return false;
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  *target = real;
  return true;
}
