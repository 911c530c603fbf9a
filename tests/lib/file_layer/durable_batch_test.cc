// Files replaced together: more of them than are held open at once, a batch
// given up before its renames, a rename the destination refuses, and the old
// files the replacements leave to the later removal, done by a remover
// process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "durable_batch.h"
#include "later_removal.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The names in the directory, sorted.
std::vector<std::string> names_in(const std::string &dir)
{
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TEST(DurableBatch, ManyFilesAreSyncedAndPlacedWithTheirOwnBytes)
{
  TempDir dir("qnbatch");
  const int count = 40; // beyond the files held open at once
  DurableBatch batch;
  for (int i = 0; i < count; i++) {
    std::string path = dir.file("f" + std::to_string(100 + i));
    write_file(path, "old");
    int at = batch.open_beside(path);
    ASSERT_EQ(at, i);
    ASSERT_TRUE(batch.write(static_cast<size_t>(at), "new " + std::to_string(i) + "\n"));
  }
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  ASSERT_EQ(ok.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    EXPECT_TRUE(ok[static_cast<size_t>(i)]);
    EXPECT_EQ(read_file(dir.file("f" + std::to_string(100 + i))), "old") << "placed before its rename";
    ASSERT_TRUE(batch.rename_into_place(static_cast<size_t>(i)));
  }
  for (int i = 0; i < count; i++)
    EXPECT_EQ(read_file(dir.file("f" + std::to_string(100 + i))), "new " + std::to_string(i) + "\n");
  finish_removals();
  EXPECT_EQ(names_in(dir.path()).size(), static_cast<size_t>(count)) << "a new file was left beside its destination";
}

TEST(DurableBatch, FilesNotPlacedAreRemovedAndTheirDestinationsKept)
{
  TempDir dir("qnbatch");
  write_file(dir.file("a"), "a0");
  write_file(dir.file("b"), "b0");
  {
    DurableBatch batch;
    ASSERT_EQ(batch.open_beside(dir.file("a")), 0);
    ASSERT_TRUE(batch.write(0, "a1"));
    ASSERT_EQ(batch.open_beside(dir.file("b")), 1);
    ASSERT_TRUE(batch.write(1, "b1"));
    ASSERT_EQ(batch.open_beside(dir.file("c")), 2);
    batch.drop_from(2);
    EXPECT_EQ(batch.size(), 2u);
    std::vector<bool> ok;
    ASSERT_TRUE(batch.sync_all(&ok));
    ASSERT_TRUE(batch.rename_into_place(0));
  }
  EXPECT_EQ(read_file(dir.file("a")), "a1");
  EXPECT_EQ(read_file(dir.file("b")), "b0");
  finish_removals();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(DurableBatch, ARefusedRenameRemovesItsFile)
{
  TempDir dir("qnbatch");
  std::filesystem::create_directories(dir.file("d/inner"));
  DurableBatch batch;
  ASSERT_EQ(batch.open_beside(dir.file("d")), 0);
  ASSERT_TRUE(batch.write(0, "text"));
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  errno = 0;
  EXPECT_FALSE(batch.rename_into_place(0));
  EXPECT_NE(errno, 0);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"d"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("d/inner")));
}

// The old file is left to the later removal; a link at the destination or
// no destination at all is replaced by a plain rename, the link's target
// kept.
TEST(DurableBatch, OldFilesAreLeftToTheLaterRemovalAndLinksAreReplacedThemselves)
{
  TempDir dir("qnbatch");
  write_file(dir.file("target"), "target");
  std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
  write_file(dir.file("plain"), std::string(1 << 20, 'x'));
  DurableBatch batch;
  for (const char *name : {"plain", "link", "fresh"}) {
    int at = batch.open_beside(dir.file(name));
    ASSERT_GE(at, 0);
    ASSERT_TRUE(batch.write(static_cast<size_t>(at), std::string("new ") + name));
  }
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  for (size_t i = 0; i < 3; i++)
    ASSERT_TRUE(batch.rename_into_place(i));
  finish_removals();
  EXPECT_EQ(read_file(dir.file("plain")), "new plain");
  EXPECT_EQ(read_file(dir.file("link")), "new link");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(read_file(dir.file("target")), "target");
  EXPECT_EQ(read_file(dir.file("fresh")), "new fresh");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh", "link", "plain", "target"}));
}

namespace {

// The children of this process.
std::vector<pid_t> children()
{
  std::vector<pid_t> out;
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
  for (pid_t pid; in >> pid;)
    out.push_back(pid);
  return out;
}

// The one child this process has made since `before`; -1 when none.
pid_t new_child(const std::vector<pid_t> &before)
{
  for (pid_t pid : children())
    if (std::find(before.begin(), before.end(), pid) == before.end())
      return pid;
  return -1;
}

} // namespace

// A process that does not defer removes at once. One that defers hands the
// files to its remover, which removes them all in turn; a reader that holds
// one open reads it whole after its removal. A child forked by a deferring
// process removes its own at once, and once the remover is gone the files
// are removed at once again.
TEST(LaterRemoval, DeferredRemovalsAreDoneByTheRemover)
{
  TempDir dir("qnlater");
  write_file(dir.file("now"), "x");
  remove_later(dir.file("now"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("now")));
  EXPECT_EQ(removals_waiting(), 0u);

  const std::vector<pid_t> before = children();
  defer_removals();
  const pid_t remover = new_child(before);
  ASSERT_GT(remover, 0);
  write_file(dir.file("held"), "kept whole");
  FILE *held = fopen(dir.file("held").c_str(), "r");
  ASSERT_NE(held, nullptr);
  remove_later(dir.file("held"));
  for (int i = 0; i < 500; i++) {
    write_file(dir.file("f" + std::to_string(i)), "x");
    remove_later(dir.file("f" + std::to_string(i)));
  }
  finish_removals();
  EXPECT_EQ(removals_waiting(), 0u);
  EXPECT_TRUE(names_in(dir.path()).empty());
  char text[16] = {0};
  EXPECT_EQ(fread(text, 1, sizeof text - 1, held), 10u);
  EXPECT_STREQ(text, "kept whole");
  fclose(held);

  write_file(dir.file("child"), "x");
  pid_t pid = fork();
  if (pid == 0) {
    remove_later(dir.file("child"));
    _exit(std::filesystem::exists(dir.file("child")) || removals_waiting() > 0 ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(kill(remover, SIGKILL), 0);
  ASSERT_EQ(waitpid(remover, &status, 0), remover);
  write_file(dir.file("after"), "x");
  remove_later(dir.file("after"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("after")));
  EXPECT_EQ(removals_waiting(), 0u);
}

// What is still handed over when the process exits is removed before it
// ends, and its remover ends with it.
TEST(LaterRemoval, WaitingFilesGoAtExit)
{
  TempDir dir("qnlater");
  for (int i = 0; i < 200; i++)
    write_file(dir.file("left" + std::to_string(i)), "x");
  pid_t pid = fork();
  if (pid == 0) {
    defer_removals();
    for (int i = 0; i < 200; i++)
      remove_later(dir.file("left" + std::to_string(i)));
    exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A directory handed over goes with its whole tree, by the remover and at
// once alike; a link inside it goes itself, its target stays.
TEST(LaterRemoval, ADirectoryGoesWithItsTree)
{
  TempDir dir("qnlater");
  write_file(dir.file("target"), "stays");
  for (const char *top : {"now", "deferred"}) {
    for (int i = 0; i < 50; i++)
      write_file(dir.file(std::string(top) + "/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "x");
    std::filesystem::create_symlink(dir.file("target"), dir.file(std::string(top) + "/d0/link"));
    std::filesystem::create_directory_symlink(dir.path(), dir.file(std::string(top) + "/up"));
  }
  remove_later(dir.file("now"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("now")));
  pid_t pid = fork();
  if (pid == 0) {
    defer_removals();
    remove_later(dir.file("deferred"));
    finish_removals();
    _exit(std::filesystem::exists(dir.file("deferred")) ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(dir.file("target")), "stays");
}

// A new file made under a name of the caller's, put in place keeping what
// was there under a backup name; without an old file it just takes the
// name; a backup name already taken leaves everything as it was.
TEST(DurableBatch, ExchangeIntoPlaceKeepsTheOldFile)
{
  TempDir dir("qnbatch");
  write_file(dir.file("table"), "old\n");
  DurableBatch batch;
  const int a = batch.open_as(dir.file("table"), dir.file("table.2"));
  const int b = batch.open_as(dir.file("fresh"), dir.file("fresh.2"));
  const int c = batch.open_as(dir.file("other"), dir.file("other.2"));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_LT(batch.open_as(dir.file("table"), dir.file("table.2")), 0);  // exclusive
  ASSERT_TRUE(batch.write(a, "new\n"));
  ASSERT_TRUE(batch.write(b, "born\n"));
  ASSERT_TRUE(batch.write(c, "second\n"));
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  bool had_old = false;
  ASSERT_TRUE(batch.exchange_into_place(a, dir.file("table.1"), &had_old));
  EXPECT_TRUE(had_old);
  EXPECT_EQ(read_file(dir.file("table")), "new\n");
  EXPECT_EQ(read_file(dir.file("table.1")), "old\n");
  ASSERT_TRUE(batch.exchange_into_place(b, dir.file("fresh.1"), &had_old));
  EXPECT_FALSE(had_old);
  EXPECT_EQ(read_file(dir.file("fresh")), "born\n");
  write_file(dir.file("other"), "first\n");
  write_file(dir.file("other.1"), "taken\n");
  EXPECT_FALSE(batch.exchange_into_place(c, dir.file("other.1"), &had_old));
  EXPECT_EQ(read_file(dir.file("other")), "first\n");
  EXPECT_EQ(read_file(dir.file("other.1")), "taken\n");
  EXPECT_EQ(read_file(dir.file("other.2")), "second\n");
  batch.drop_from(0);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh", "other", "other.1", "table", "table.1"}));
}

namespace {

ino_t inode_of(const std::string &path)
{
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t mode_of(const std::string &path)
{
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// An append is one write at the file's end: the file keeps its inode and
// bits, the bytes are there at once, and placing keeps them; a missing file
// is made.
TEST(DurableBatch, AppendsGrowTheFileItselfAndArePlacedWhereTheyAre)
{
  TempDir dir("qnbatch");
  write_file(dir.file("history"), "one\n");
  chmod(dir.file("history").c_str(), 0640);
  const ino_t inode = inode_of(dir.file("history"));
  DurableBatch batch;
  const int a = batch.append(dir.file("history"), "two\n");
  const int b = batch.append(dir.file("fresh"), "first\n");
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  EXPECT_EQ(read_file(dir.file("history")), "one\ntwo\n");
  EXPECT_TRUE(batch.origin(0).existed);
  EXPECT_EQ(batch.origin(0).size, 4);
  EXPECT_FALSE(batch.origin(1).existed);
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  ASSERT_TRUE(batch.rename_into_place(0));
  ASSERT_TRUE(batch.rename_into_place(1));
  batch.drop_from(0);
  EXPECT_EQ(read_file(dir.file("history")), "one\ntwo\n");
  EXPECT_EQ(read_file(dir.file("fresh")), "first\n");
  EXPECT_EQ(inode_of(dir.file("history")), inode);
  EXPECT_EQ(mode_of(dir.file("history")), 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh", "history"}));
}

// Appends not placed when the batch ends are taken back, the newest first:
// a file grown twice is as it was, with its bits; one the append made is
// gone; nothing is left beside them.
TEST(DurableBatch, AppendsNotPlacedAreTakenBack)
{
  TempDir dir("qnbatch");
  write_file(dir.file("activity"), "old line\n");
  chmod(dir.file("activity").c_str(), 0600);
  {
    DurableBatch batch;
    ASSERT_EQ(batch.append(dir.file("activity"), "first\n"), 0);
    ASSERT_EQ(batch.append(dir.file("activity"), "second\n"), 1);
    ASSERT_EQ(batch.append(dir.file("made"), "x\n"), 2);
    EXPECT_EQ(read_file(dir.file("activity")), "old line\nfirst\nsecond\n");
    std::vector<bool> ok;
    ASSERT_TRUE(batch.sync_all(&ok));
  }
  finish_removals();
  EXPECT_EQ(read_file(dir.file("activity")), "old line\n");
  EXPECT_EQ(mode_of(dir.file("activity")), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"activity"});

  write_file(dir.file("kept"), "a\n");
  append_origin before;
  {
    DurableBatch batch;
    ASSERT_EQ(batch.append(dir.file("kept"), "b\n"), 0);
    std::vector<bool> ok;
    ASSERT_TRUE(batch.sync_all(&ok));
    ASSERT_TRUE(batch.rename_into_place(0));
    before = batch.origin(0);
  }
  EXPECT_EQ(read_file(dir.file("kept")), "a\nb\n");
  ASSERT_EQ(take_back_append(dir.file("kept"), before), 0);
  finish_removals();
  EXPECT_EQ(read_file(dir.file("kept")), "a\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"activity", "kept"}));
}

// A link, or a file with a second name, is grown through a copy renamed
// over it, as every record file once was: the link's target and the other
// name keep their bytes. A place that holds no regular file is refused.
TEST(DurableBatch, LinksAndSharedFilesGrowThroughACopy)
{
  TempDir dir("qnbatch");
  write_file(dir.file("target"), "target\n");
  std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
  write_file(dir.file("named"), "named\n");
  std::filesystem::create_hard_link(dir.file("named"), dir.file("other"));
  std::filesystem::create_directories(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  DurableBatch batch;
  const int a = batch.append(dir.file("link"), "more\n");
  const int b = batch.append(dir.file("named"), "more\n");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(read_file(dir.file("target")), "target\n");
  for (const char *refused : {"folder", "fifo"}) {
    errno = 0;
    EXPECT_LT(batch.append(dir.file(refused), "x\n"), 0) << refused;
    EXPECT_NE(errno, 0) << refused;
  }
  std::vector<bool> ok;
  ASSERT_TRUE(batch.sync_all(&ok));
  ASSERT_TRUE(batch.rename_into_place(static_cast<size_t>(a)));
  ASSERT_TRUE(batch.rename_into_place(static_cast<size_t>(b)));
  finish_removals();
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(read_file(dir.file("link")), "target\nmore\n");
  EXPECT_EQ(read_file(dir.file("target")), "target\n");
  EXPECT_EQ(read_file(dir.file("named")), "named\nmore\n");
  EXPECT_EQ(read_file(dir.file("other")), "named\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "folder", "link", "named", "other", "target"}));
}
