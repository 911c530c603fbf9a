#ifndef TEXT_FIXTURE_H
#define TEXT_FIXTURE_H

// Shared by the text formatter tests: golden files, a directory's entries,
// standard input taken from a file, and a size limit on written files that
// makes a write fail part-way.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "qn_test_support.h"

namespace texttest {

inline std::string golden(const std::string &name)
{
  return qntest::read_file(qntest::source_dir() + "/tests/lib/text/golden/" + name);
}

inline std::set<std::string> entries(const std::string &dir)
{
  std::set<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d != nullptr ? readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      out.insert(e->d_name);
  if (d != nullptr)
    closedir(d);
  return out;
}

inline mode_t mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Standard input reads the file while the object lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string &path)
  {
    saved_ = dup(0);
    int f = open(path.c_str(), O_RDONLY);
    dup2(f, 0);
    close(f);
    clearerr(stdin);
  }
  ~StdinFrom()
  {
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }
 private:
  int saved_;
};

// Files this process writes may not grow past the limit while the object
// lives (a write beyond it fails with EFBIG instead of a signal); the limit
// holds for root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

} // namespace texttest

#endif
