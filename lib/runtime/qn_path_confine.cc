// Paths from a peer confined to a directory by real path.
#include "qn_path_confine.h"

#include <cstdlib>

#include "qn_dirs.h"

namespace {

// The real path of an existing directory, "" when it has none.
std::string real_dir(const std::string &dir)
{
  char *real = realpath(dir.c_str(), nullptr);
  if (real == nullptr)
    return "";
  std::string out(real);
  free(real);
  return out;
}

} // namespace

bool qn_path_inside(const char *path, const char *dir, std::string *confined)
{
  if (path == nullptr || dir == nullptr || *path == '\0' || *dir == '\0')
    return false;
  std::string p(path);
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "." || last == "..")
    return false;

  std::string root = real_dir(dir);
  std::string real_parent = real_dir(parent);
  if (root.empty() || real_parent.empty())
    return false;
  // "/u/db2" is not inside "/u/db": only a '/' after the root's own name
  // continues it.
  bool inside = real_parent == root ||
                (real_parent.compare(0, root.size(), root) == 0 &&
                 (root == "/" || real_parent[root.size()] == '/'));
  if (!inside)
    return false;
  if (confined != nullptr)
    *confined = (real_parent == "/" ? "" : real_parent) + "/" + last;
  return true;
}

bool qn_path_in_universe(const char *path, std::string *confined)
{
  return qn_path_inside(path, qn_universe_dir(), confined);
}
