// Path creation: every missing component is made with the mode asked for,
// existing directories are left alone, and a plain file in the way stops it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "make_dir.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

mode_t mode_of(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return 0;
  return st.st_mode & 07777;
}

TEST(MakeDir, MakesEveryMissingComponentWithTheMode)
{
  TempDir dir;
  make_dirs(dir.file("a"));
  chmod(dir.file("a").c_str(), 0700);
  // The creation mask must not take bits away from the mode asked for.
  mode_t old = umask(077);
  int ret = make_dir(dir.file("a/b/c/d").c_str(), 0755);
  umask(old);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(mode_of(dir.file("a")), 0700u) << "an existing directory keeps its mode";
  EXPECT_EQ(mode_of(dir.file("a/b")), 0755u);
  EXPECT_EQ(mode_of(dir.file("a/b/c/d")), 0755u);
  // All there already: nothing to do.
  EXPECT_EQ(make_dir(dir.file("a/b/c/d").c_str(), 0700), 0);
  EXPECT_EQ(mode_of(dir.file("a/b/c/d")), 0755u);
  // Doubled and trailing slashes name the same directories.
  EXPECT_EQ(make_dir((dir.file("a") + "//b/e/").c_str(), 0750), 0);
  EXPECT_EQ(mode_of(dir.file("a/b/e")), 0750u);
}

TEST(MakeDir, AFileInTheWayIsNamedAndNothingBelowIsMade)
{
  TempDir dir;
  make_dirs(dir.file("a"));
  write_file(dir.file("a/b"), "x");
  testing::internal::CaptureStderr();
  int ret = make_dir(dir.file("a/b/c").c_str(), 0755);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ret, 1);
  EXPECT_NE(err.find("make_dir() - b is not a directory.\n"), std::string::npos) << err;
  EXPECT_EQ(mode_of(dir.file("a/b/c")), 0u);
}

TEST(MakeDir, RelativePathsAndPathsWithoutComponents)
{
  TempDir dir;
  std::string here = dir.file("work");
  make_dirs(here);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
  int ret = make_dir("x/y", 0755);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(mode_of(here + "/x/y"), 0755u);
  for (const char *none : {"", "/", "///"})
    EXPECT_EQ(make_dir(none, 0755), 1) << "[" << none << "]";
}

TEST(MakeDir, AComponentThatCannotBeMadeGivesTheCallsFailure)
{
  TempDir dir;
  make_dirs(dir.file("a"));
  // A link to itself can be neither read nor replaced by a directory.
  ASSERT_EQ(symlink("loop", dir.file("a/loop").c_str()), 0);
  testing::internal::CaptureStderr();
  int ret = make_dir(dir.file("a/loop/y").c_str(), 0755);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ret, -1);
  EXPECT_NE(err.find("make_dir() - error creating " + dir.file("a/loop")), std::string::npos) << err;
}

}  // namespace
