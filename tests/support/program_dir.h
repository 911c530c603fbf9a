#ifndef PROGRAM_DIR_H
#define PROGRAM_DIR_H

// A programs directory of a test's own for a child's PATH: links to the
// build's programs, but for those left out, and programs the test puts there
// under a name (a link to another program, or a script), so that a child
// finds a stand-in, or finds nothing, where it looks a program up.

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

class ProgramDir {
 public:
  explicit ProgramDir(const std::vector<std::string> &left_out = {}) : dir_("qnbin")
  {
    DIR *d = opendir(bin_dir().c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      bool keep = name != "." && name != "..";
      for (const std::string &l : left_out)
        keep = keep && name != l;
      if (keep)
        (void)symlink(bin(name).c_str(), dir_.file(name).c_str());
    }
    if (d)
      closedir(d);
  }
  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  // The program under the name from now on is the target.
  void link(const std::string &name, const std::string &target)
  {
    remove(name);
    (void)symlink(target.c_str(), file(name).c_str());
  }
  // The program under the name from now on is a script with this text.
  void script(const std::string &name, const std::string &text)
  {
    remove(name);
    write_file(file(name), text, 0755);
  }
  void remove(const std::string &name) { unlink(file(name).c_str()); }
  // A PATH of this directory first, then the system's own directories.
  std::string search_path() const { return path() + ":/usr/local/bin:/usr/bin:/bin"; }

 private:
  TempDir dir_;
};

} // namespace qntest

#endif
