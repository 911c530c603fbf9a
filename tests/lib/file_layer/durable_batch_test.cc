// Files replaced together: more of them than are held open at once, a batch
// given up before its renames, and a rename the destination refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "durable_batch.h"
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
