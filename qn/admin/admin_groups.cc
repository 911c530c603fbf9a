// The groups the table editors work on.
#include "admin_groups.h"

#include <sys/stat.h>

#include <cstring>

#include "admin_paths.h"
#include "qn_dirs.h"
#include "qn_path_confine.h"

namespace {

// Answers whether path is a directory whose real location lies in the universe; a path that isn't
// there passes only when must_exist is false.
bool directory_inside(const std::string &path, const std::string &universe, bool must_exist)
{
  struct stat st;
  // lstat sees a link itself, so a dangling link counts as present and must still pass the checks
  // below.
  if (lstat(path.c_str(), &st) != 0)
    return !must_exist;
  std::string real;
  return qn_file_inside(path.c_str(), universe.c_str(), &real) && stat(real.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

} // namespace

bool is_universe_group(const char *group)
{
  // Checked before the name is joined to the domain directory, so neither a slash nor ".." can
  // lead the path elsewhere.
  if (!plain_file_name(group) || strlen(group) > 255)
    return false;
  const std::string universe = qn_universe_dir();
  if (universe == "NULL")
    return false;
  const std::string dir = std::string(qn_domain_dir()) + "/" + group;
  return directory_inside(dir, universe, true) && directory_inside(dir + "/Tables", universe, false) &&
         directory_inside(dir + "/Info", universe, false);
}

bool select_universe_group(const char *group)
{
  return is_universe_group(group) && qn_set_group(group) == 0;
}

bool current_group_is_universe_group()
{
  const char *group = qn_group_name();
  // The name alone doesn't settle it: the group directory must also be the one under the present
  // domain directory, which fails after a change of universe.
  return group != nullptr && strcmp(group, QN_NO_GROUP_TEXT) != 0 && is_universe_group(group) &&
         std::string(qn_group_dir()) == std::string(qn_domain_dir()) + "/" + group;
}

std::string table_path(const char *name)
{
  return std::string(qn_table_dir()) + "/" + name;
}
