// Messages, the names a sub-command is given, and where they lead.
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcs_store.h"

// Prints the failures of sub-commands and turns the names they are given into paths. Store names
// are checked as text alone and joined below the store's root; a destination is checked as text,
// then its directory is resolved on disk, so symbolic links count by where they lead. A refusal
// travels as a reason string, empty when the name is accepted.
int store_fail(const store_args &a, const std::string &path, const std::string &reason)
{
  fprintf(stderr, "%s: %s: %s\n", a.sub, path.c_str(), reason.c_str());
  return STORE_FAILED;
}

// Reads errno as it stands, so a caller that cleans up first must save and restore it, as
// copy_file does around its unlink.
int store_fail_errno(const store_args &a, const std::string &path)
{
  return store_fail(a, path, strerror(errno));
}

std::string store_components(const char *name, bool may_be_top, std::vector<std::string> &parts)
{
  parts.clear();
  if (name == nullptr || *name == '\0')
    return "empty name";
  if (*name == '/')
    return "absolute name refused";
  std::string text = name;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty())
      return "empty name component";
    if (part == "..")
      return "'..' component refused";
    // Dropping "." makes "./a/./b" give {a, b}, while "a//b" and "a/" were refused above for an
    // empty component.
    if (part != ".")
      parts.push_back(part);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  if (parts.empty() && !may_be_top)
    return "name of the store itself refused";
  return "";
}

std::string new_name_refusal(const char *name)
{
  for (const char *p = name; *p != '\0'; p++) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as negative and fail
    // the control character test.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\'' || c < 0x20 || c == 0x7f)
      return "new name with a single quote, newline or control character refused";
  }
  return "";
}

std::string store_path(const store_args &a, const std::vector<std::string> &parts)
{
  std::string path = std::string(a.archive) + "/" STORE_DIR_NAME;
  for (const std::string &p : parts)
    path += "/" + p;
  return path;
}

int confined_destination(const store_args &a, store_file *out)
{
  const std::string dest = a.new_name;
  std::string why = dest.empty() ? "empty destination" : new_name_refusal(a.new_name);
  const size_t slash = dest.rfind('/');
  const std::string last = slash == std::string::npos ? dest : dest.substr(slash + 1);
  if (why.empty() && (last.empty() || last == "." || last == ".."))
    why = "destination names no file";
  for (size_t start = 0; why.empty() && start <= dest.size();) {
    size_t end = dest.find('/', start);
    if (end == std::string::npos)
      end = dest.size();
    if (dest.compare(start, end - start, "..") == 0)
      why = "'..' component refused";
    start = end + 1;
  }
  if (!why.empty())
    return store_fail(a, dest, why);

  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
  char real_dir[PATH_MAX];
  if (realpath(dir.c_str(), real_dir) == nullptr)
    return store_fail_errno(a, dir);
  char real_archive[PATH_MAX];
  if (realpath(a.archive, real_archive) == nullptr)
    return store_fail_errno(a, a.archive);
  std::string group = real_archive;
  // The group is the archive's parent: "/srv/g/arch" gives "/srv/g", and "/arch" gives an empty
  // string, which admits every absolute path.
  group.erase(group.rfind('/'));
  const std::string inside = std::string(real_dir);
  // The added slash keeps a sibling such as "/srv/g2" from matching "/srv/g".
  if (inside != group && inside.compare(0, group.size() + 1, group + "/") != 0)
    return store_fail(a, dest, "destination outside the group directory " + (group.empty() ? "/" : group));
  out->dir = inside;
  out->base = last;
  return 0;
}
