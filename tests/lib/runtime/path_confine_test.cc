// Paths from a peer confined to a directory: by real path, at a '/'
// boundary, with a link as last component taken as itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "qn_path_confine.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Builds small directory trees with links in and out of them and asks whether a path stays inside
// the directory "db". The two functions differ in the last component: qn_path_inside resolves the
// parent and keeps the last name as it is, while qn_file_inside also follows an existing last
// entry. Expected paths are built on real(u), because the temporary directory may itself lie
// behind a link. An empty result from real() means the path could not be resolved.
std::string real(const std::string &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

TEST(PathConfine, InsideByRealPath)
{
  TempDir top("qnconf");
  const std::string u = top.file("db"), out = top.file("outside");
  make_dirs(u + "/sub");
  // Shares its first letters with "db", so a plain prefix comparison would wrongly take it as
  // inside.
  make_dirs(top.file("db2"));
  make_dirs(out);
  write_file(u + "/a.txt", "a");
  write_file(out + "/secret", "s");
  ASSERT_EQ(symlink(out.c_str(), (u + "/link_out").c_str()), 0);
  ASSERT_EQ(symlink((u + "/sub").c_str(), (u + "/link_in").c_str()), 0);
  ASSERT_EQ(symlink((out + "/secret").c_str(), (u + "/file_link").c_str()), 0);
  ASSERT_EQ(symlink(u.c_str(), top.file("db_link").c_str()), 0);
  const std::string ru = real(u);

  // For "link_in/x" the parent resolves to ru + "/sub" and "x" is added, giving ru + "/sub/x"; "x"
  // itself need not exist, but its parent must. A path that comes out as the directory itself is
  // refused.
  struct Case {
    const char *name;
    std::string path;
    std::string confined; // "" when refused
  } cases[] = {
      {"a file", u + "/a.txt", ru + "/a.txt"},
      {"a new name", u + "/sub/new", ru + "/sub/new"},
      {"dot-dot that stays inside", u + "/sub/../a.txt", ru + "/a.txt"},
      {"through a link inside", u + "/link_in/x", ru + "/sub/x"},
      {"a link as last component is the link", u + "/file_link", ru + "/file_link"},
      {"a link pointing out, as last component", u + "/link_out", ru + "/link_out"},
      {"trailing slashes", u + "/sub//", ru + "/sub"},
      {"through the universe's own link", top.file("db_link") + "/a.txt", ru + "/a.txt"},
      {"dot-dot out", u + "/../outside/secret", ""},
      {"through a link pointing out", u + "/link_out/secret", ""},
      {"a sibling sharing the prefix", top.file("db2") + "/x", ""},
      {"the universe itself", u, ""},
      {"dot", u + "/.", ""},
      {"dot-dot", u + "/sub/..", ""},
      {"a missing parent", u + "/none/x", ""},
      {"empty", "", ""},
      {"root", "/", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal must leave the caller's string as it was, which this preset text reveals.
    std::string confined = "unchanged";
    bool inside = qn_path_inside(c.path.c_str(), u.c_str(), &confined);
    EXPECT_EQ(inside, !c.confined.empty());
    EXPECT_EQ(confined, inside ? c.confined : "unchanged");
  }
  // The output argument may be left out. A null path and a base directory that does not exist are
  // both refused.
  EXPECT_FALSE(qn_path_inside(nullptr, u.c_str()));
  EXPECT_FALSE(qn_path_inside((u + "/a.txt").c_str(), top.file("missing").c_str()));
}

// For a file to read or replace, an existing entry is followed to its end:
// a link inside that leads out is refused, one that stays inside names its
// target.
TEST(PathConfine, FilesFollowedToTheirEnd)
{
  TempDir top("qnconf");
  const std::string u = top.file("db"), out = top.file("outside");
  make_dirs(u + "/sub");
  make_dirs(out);
  write_file(u + "/a.txt", "a");
  write_file(out + "/secret", "s");
  ASSERT_EQ(symlink((out + "/secret").c_str(), (u + "/file_link").c_str()), 0);
  ASSERT_EQ(symlink((u + "/a.txt").c_str(), (u + "/sub/in_link").c_str()), 0);
  // Followed in two steps, chain to sub/in_link to a.txt, so the confined path names a.txt and not
  // a link.
  ASSERT_EQ(symlink((u + "/sub/in_link").c_str(), (u + "/chain").c_str()), 0);
  // The entry exists although its target does not, so it is refused, unlike a new name that has no
  // entry yet.
  ASSERT_EQ(symlink((out + "/none").c_str(), (u + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink(u.c_str(), (u + "/sub/root_link").c_str()), 0);
  const std::string ru = real(u);

  struct Case {
    const char *name;
    std::string path;
    std::string confined; // "" when refused
  } cases[] = {
      {"a file", u + "/a.txt", ru + "/a.txt"},
      {"a new name", u + "/sub/new", ru + "/sub/new"},
      {"a link that stays inside", u + "/sub/in_link", ru + "/a.txt"},
      {"a chain of links inside", u + "/chain", ru + "/a.txt"},
      {"a link that leads out", u + "/file_link", ""},
      {"a dangling link", u + "/dangling", ""},
      {"a link to the directory itself", u + "/sub/root_link", ""},
      {"dot-dot out", u + "/../outside/secret", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string confined = "unchanged";
    bool inside = qn_file_inside(c.path.c_str(), u.c_str(), &confined);
    EXPECT_EQ(inside, !c.confined.empty());
    EXPECT_EQ(confined, inside ? c.confined : "unchanged");
  }
}

// A relative path is taken from the working directory.
TEST(PathConfine, RelativePaths)
{
  TempDir top("qnconf");
  const std::string u = top.file("db");
  make_dirs(u + "/sub");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((u + "/sub").c_str()), 0);
  std::string confined;
  // The answers are collected first and the working directory is restored before they are checked,
  // so a failed check cannot leave later tests in the temporary directory. From db/sub, "../x" is
  // db/x and still inside, while "../../x" lies beside db.
  bool name_inside = qn_path_inside("x", u.c_str(), &confined);
  bool up_inside = qn_path_inside("../x", u.c_str());
  bool out = qn_path_inside("../../x", u.c_str());
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(name_inside);
  EXPECT_EQ(confined, real(u) + "/sub/x");
  EXPECT_TRUE(up_inside);
  EXPECT_FALSE(out);
}

} // namespace
