#ifndef MODEL_FIXTURE_H
#define MODEL_FIXTURE_H

// Shared by the data-model tests: a temporary universe made current for this
// test process, table files written into a group, the process's standard
// error and output captured (time banners removed), and descriptor arrays
// released at the end.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"
#include "qn_sum_types.h"
#include "qn_test_support.h"

namespace model {

inline std::string strip_banners(const std::string &text)
{
  static const std::regex banner(R"(\n\*\*\*\*\*  \d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2} \*\*\*\*\*\n)");
  return std::regex_replace(text, banner, "");
}

// Captures a standard stream (fd 2 or 1) into a file until text() is called.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd)
  {
    fflush(fd == 2 ? stderr : stdout);
    path_ = dir_.file("capture");
    saved_ = dup(fd_);
    int f = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(f, fd_);
    close(f);
  }
  ~Capture() { restore(); }
  std::string text()
  {
    restore();
    return strip_banners(qntest::read_file(path_));
  }
 private:
  void restore()
  {
    if (saved_ < 0)
      return;
    fflush(fd_ == 2 ? stderr : stdout);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int fd_;
  qntest::TempDir dir_{"qncap"};
  std::string path_;
  int saved_ = -1;
};

// A universe made current for this process, with the server flag set so
// that new items take the local clock.
class Universe {
 public:
  Universe()
  {
    setenv("QUARN_UNIVERSE_DIR", u_.universe.c_str(), 1);
    setenv("QUARN_HOME", u_.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u_.license.c_str(), 1);
    setenv("QUARN_TMP", u_.tmp.c_str(), 1);
    EXPECT_EQ(qn_dir_prep(), 0);
    set_server_status_flag();
  }
  // Makes the group (with its directories) current; returns its directory.
  std::string group(const std::string &name)
  {
    std::string dir = u_.make_group(name);
    qn_set_group(name.c_str());
    return dir;
  }
  std::string tables() const { return qn_table_dir(); }
  void table_file(const std::string &name, const std::string &text, int mode = 0644) const
  {
    qntest::write_file(tables() + "/" + name, text, mode);
  }
  const qntest::TempUniverse &u() const { return u_; }
 private:
  qntest::TempUniverse u_;
};

// Owns a descriptor array.
struct Descs {
  attr_desc_t **a = nullptr;
  int n = 0;
  ~Descs() { qn_free_attr_desc_array(a); }
  attr_desc_t *operator[](int i) const { return a[i]; }
  int read(int issues, int track = 0) { return qn_read_attr_desc_array(&a, &n, issues, track); }
};

} // namespace model

#endif
