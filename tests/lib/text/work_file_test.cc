// The formatters' working file: private from its creation whatever the
// umask, a fresh name when one is taken, and gone unless it replaced its
// target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qn_client_mode.h"
#include "text_fixture.h"
#include "work_file.h"

using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
using namespace texttest;

namespace {

// Checks WorkFile in a private directory, first for files that are dropped and then for one that
// replaces a target. Umask sets the process's mask and puts the old one back on leaving the scope,
// so a test can choose the mask without affecting later ones.
class Umask {
 public:
  explicit Umask(mode_t m) : old_(umask(m)) {}
  ~Umask() { umask(old_); }
 private:
  mode_t old_;
};

TEST(WorkFile, PrivateFreshAndRemoved)
{
  // With no bits masked, the 0600 seen below must come from create() itself.
  Umask open_umask(0);
  TempDir dir("qnwork");
  std::string name = "QN_FMT." + std::to_string(getpid());
  write_file(dir.file(name), "left by an earlier process\n");
  {
    WorkFile first(QN_MODE_LOCAL);
    WorkFile second(QN_MODE_LOCAL);
    ASSERT_TRUE(first.create(dir.path()));
    ASSERT_TRUE(second.create(dir.path()));
    // The plain name is taken by the leftover file, and ".1" still exists when the second is
    // created.
    EXPECT_EQ(first.path(), dir.file(name + ".1"));
    EXPECT_EQ(second.path(), dir.file(name + ".2"));
    EXPECT_EQ(mode_of(first.path()), 0600u);
    first.write("new text\n");
    EXPECT_EQ(first.close(), true);
  }
  // Closing does not keep a file: both went with their objects, and the leftover was not touched.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{name});
  EXPECT_EQ(read_file(dir.file(name)), "left by an earlier process\n");
}

TEST(WorkFile, ReplaceKeepsTheTargetsBits)
{
  TempDir dir("qnworkrep");
  std::string target = dir.file("target");
  write_file(target, "old\n", 0751);
  WorkFile work(QN_MODE_LOCAL);
  ASSERT_TRUE(work.create(dir.path()));
  work.write("new\n");
  EXPECT_EQ(work.replace(target), 0);
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(mode_of(target), 0751u);
  // The object still lives here, so its working name vanished through replace() and not through
  // the destructor.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"target"});
}

} // namespace
