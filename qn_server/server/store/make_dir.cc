// Path creation used throughout the server.
#include "make_dir.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"

namespace {

// mkdir is subject to the creation mask; the mode is set again afterwards.
int create(const std::string &path, mode_t mode)
{
  int ret = mkdir(path.c_str(), mode);
  if (ret != 0)
    return ret;
  // With a mask of 022 a mode of 0775 would come out of mkdir as 0755; this call restores the full
  // mode.
  return qn_chmod(path.c_str(), mode, QN_MODE_LOCAL);
}

}  // namespace

int make_dir(const char *path, mode_t mode)
{
  if (path == nullptr)
    return 1;
  std::string text(path);
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t slash = text.find('/', pos);
    if (slash == std::string::npos)
      slash = text.size();
    // Empty pieces are dropped, so "/a//b/" yields just "a" and "b".
    if (slash > pos)
      parts.push_back(text.substr(pos, slash - pos));
    pos = slash + 1;
  }
  if (parts.empty())
    return 1;

  std::string built = text[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    // An absolute path already starts with "/", so the first part gets no separator of its own.
    if (i > 0)
      built += "/";
    built += parts[i];
    struct qn_stat st;
    if (qn_stat(built.c_str(), &st, QN_MODE_LOCAL) != 0) {
      // Only the first part stops here on an error other than a missing entry; for deeper parts
      // the creation is tried and its own error is reported.
      if (i == 0 && errno != ENOENT) {
        eprintf("make_dir() - stat error on %s\n", built.c_str());
        eperror("make_dir()");
        return -1;
      }
      int ret = create(built, mode);
      if (ret != 0) {
        // Made by someone else meanwhile: as good as made here.
        if (errno == EEXIST && qn_stat(built.c_str(), &st, QN_MODE_LOCAL) == 0 &&
            S_ISDIR(st.st_mode))
          continue;
        eprintf("make_dir() - error creating %s - ", built.c_str());
        eperror("");
        // Directories created for earlier parts of the path are left in place.
        return ret;
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      eprintf("make_dir() - %s is not a directory.\n", i == 0 ? built.c_str() : parts[i].c_str());
      return 1;
    }
    if (i > 0)
      dprintf("%s exists.  Okay.\n", built.c_str());
  }
  return 0;
}
