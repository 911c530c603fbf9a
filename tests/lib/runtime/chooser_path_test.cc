// File-chooser paths: joining a tail to a directory, one level up, the
// label of a long directory, and the base directory the process follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

#include "qn_chooser_path.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Rows are named by their place in the table.
const auto row_name = [](const auto &info) { return "Row" + std::to_string(info.index); };

// One joining case, with result as the whole text expected back. A joined path ends in '/', while
// an absolute tail gets none added.
struct AppendRow {
  const char *dir;
  const char *tail;
  const char *result;
};

// gtest finds this by argument-dependent lookup, so it must stay in AppendRow's namespace; without
// it a failing row prints as raw bytes.
void PrintTo(const AppendRow &r, std::ostream *os)
{
  *os << r.dir << " + " << r.tail;
}

// In "/usr/local" + "../bin" the ".." first peels off "local", leaving "/usr/", and then "bin/" is
// added. Add new rows at the end, since one put in the middle renames the tests after it.
const AppendRow kAppend[] = {
    {"/usr/local", "../bin", "/usr/bin/"},
    {"/a/b/", "./c", "/a/b/./c/"},
    {"/x", "/tmp_mnt/home/u", "/home/u"},      // automounter prefix dropped
    {"/tmp_mnt/home/u", "src", "/home/u/src/"},
    {"/tmp_mntx", "a", "/tmp_mntx/a/"},       // only the whole prefix
    {"/a", "/abs/path", "/abs/path"},          // an absolute tail stands alone
    {"/a/b", "c//d/", "/a/b/c/d/"},            // empty components skipped
    {"/a/b", "", "/a/b/"},
    {"/a", "../../..", "/"},                   // never above the root
    {"../", "..", "../../"},
    {"rel", "../x", "x/"},                     // a relative top peels to nothing
};

// The instantiation names this suite Table/AppendDir, so the plain TEST(AppendDir, ...) below,
// with its different fixture class, does not clash.
class AppendDir : public ::testing::TestWithParam<AppendRow> {};

TEST_P(AppendDir, JoinsTail)
{
  char out[QN_PATH_BUF_SIZE];
  append_dir(GetParam().dir, GetParam().tail, out);
  EXPECT_STREQ(out, GetParam().result) << GetParam().dir << " + " << GetParam().tail;
}

INSTANTIATE_TEST_SUITE_P(Table, AppendDir, ::testing::ValuesIn(kAppend), row_name);

TEST(AppendDir, OverlongResultStaysInBuffer)
{
  std::string tail;
  // The tail comes to 10*11 + 90*12 + 500*13 = 7690 characters. It must stay longer than
  // QN_PATH_BUF_SIZE, or nothing is cut and the length check fails.
  for (int i = 0; i < 600; i++)
    tail += "component" + std::to_string(i) + "/";
  char out[QN_PATH_BUF_SIZE + 16];
  // A marker just past the permitted size: text of QN_PATH_BUF_SIZE - 1 characters and its
  // terminator must end right before it.
  out[QN_PATH_BUF_SIZE] = 'Z';
  append_dir("/top", tail.c_str(), out);
  EXPECT_EQ(std::string(out).size(), static_cast<size_t>(QN_PATH_BUF_SIZE - 1));
  EXPECT_EQ(out[QN_PATH_BUF_SIZE], 'Z');
}

TEST(PeelBack, OneLevelUp)
{
  // "../" grows because its parent is one more ".."; "/" has no parent and stays.
  struct {
    const char *in, *out;
  } rows[] = {{"../", "../../"}, {"/a/b/", "/a/"}, {"/a/", "/"}, {"/", "/"}, {"x/", "x/"}, {"abc/", ""}};
  for (const auto &r : rows)
    EXPECT_STREQ(peel_back(r.in), r.out) << r.in;
}

TEST(AbbrevCwd, LongDirectoryKeepsTailFromSlash)
{
  // With its final '/' the path has 61 characters. The last 49 begin inside the a's, and the label
  // moves on to the next '/', before the b's.
  std::string dir = "/aaaaaaaaaaaaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/eeeeeeeeee";
  ASSERT_EQ(dir.size(), 60u);
  EXPECT_STREQ(abbrev_cwd("Dir:", dir.c_str()), "Dir: ..../bbbbbbbbbb/cccccccccc/dddddddddd/eeeeeeeeee/");
  EXPECT_STREQ(abbrev_cwd("Dir:", (dir + "/").c_str()), "Dir: ..../bbbbbbbbbb/cccccccccc/dddddddddd/eeeeeeeeee/");

  // With the final '/' this is 50 characters, one too many; the tail has no earlier '/' to start
  // from, so all 48 x's stay.
  std::string no_slash = "/" + std::string(48, 'x');
  EXPECT_EQ(std::string(abbrev_cwd("Dir:", no_slash.c_str())), "Dir: ...." + std::string(48, 'x') + "/");

  // 48 characters and the final '/' make 49, which is still shown whole.
  std::string exactly = "/" + std::string(47, 'y');
  EXPECT_EQ(std::string(abbrev_cwd("Dir:", exactly.c_str())), "Dir: " + exactly + "/");
  EXPECT_STREQ(abbrev_cwd("In", "/short/"), "In /short/");
}

// Restores the test's own directory.
class BaseDir : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getcwd(start_, sizeof start_), nullptr); }
  void TearDown() override { ASSERT_EQ(chdir(start_), 0); }
  char start_[PATH_MAX];
};

TEST_F(BaseDir, SetFollowsProcessDirectory)
{
  TempDir t;
  make_dirs(t.file("sub"));
  init_base_dir();
  EXPECT_STREQ(base_dir(), start_);

  // The temporary directory may lie behind a link and getcwd reports resolved paths, so the
  // expected text is resolved too.
  char real[PATH_MAX];
  ASSERT_NE(realpath(t.file("sub").c_str(), real), nullptr);
  ASSERT_EQ(set_base_dir(t.file("sub").c_str()), 0);
  EXPECT_STREQ(base_dir(), real);
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_STREQ(now, real);

  // A relative change is recorded as the resulting absolute directory.
  ASSERT_EQ(set_base_dir(".."), 0);
  ASSERT_NE(realpath(t.path().c_str(), real), nullptr);
  EXPECT_STREQ(base_dir(), real);
}

TEST_F(BaseDir, FailedChangeLeavesBoth)
{
  TempDir t;
  init_base_dir();
  std::string missing = t.file("missing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(set_base_dir(missing.c_str()), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SET_BASE_DIR: Unable to chdir to '" + missing + "'\n"), std::string::npos) << err;
  EXPECT_STREQ(base_dir(), start_);
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_STREQ(now, start_);
}

TEST(InitBaseDir, UnreadableDirectoryEndsProcess)
{
  // Run in a child process, because the failing init_base_dir ends the process that calls it.
  TempDir t;
  RunResult r = run({bin("qn_futil_probe"), "init-base-gone", t.file("gone")}, Env(), 60000, "", t.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Oh Oh!!  Can't getwd() in INIT_BASE_DIR().\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ERROR MESSAGE: "), std::string::npos);
  EXPECT_NE(r.err.find("Please contact your Quarn Administrator.\n"), std::string::npos);
  EXPECT_NE(r.err.find("Goodbye...\n\n"), std::string::npos);
}

} // namespace
