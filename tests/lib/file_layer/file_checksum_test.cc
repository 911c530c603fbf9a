// CRC-32 of work files against the published check value and zlib.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <random>
#include <string>

#include "file_checksum.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// A helper with a return value cannot use the ASSERT macros, which return void, so a failed call
// is recorded with its path and the test goes on to compare the sum.
unsigned int crc_of(const std::string &path)
{
  // The nonzero start makes a call that stores nothing show up, above all for the empty file,
  // whose right sum is 0.
  unsigned int sum = 0xDEADBEEF;
  EXPECT_EQ(checksum_file(path.c_str(), &sum), 0) << path;
  return sum;
}

} // namespace

TEST(FileChecksum, KnownValues)
{
  TempDir dir("qncrc");
  write_file(dir.file("check"), "123456789");
  write_file(dir.file("empty"), "");
  EXPECT_EQ(crc_of(dir.file("check")), 0xCBF43926u);
  EXPECT_EQ(crc_of(dir.file("empty")), 0u);
}

// Random contents and sizes, including bytes beyond ASCII and sizes that are
// not multiples of anything.
TEST(FileChecksum, AgreesWithZlib)
{
  TempDir dir("qncrc");
  std::mt19937 gen(4711);
  for (size_t size : {1u, 3u, 255u, 4096u, 65537u, 1000003u}) {
    std::string data(size, '\0');
    for (char &c : data)
      c = static_cast<char>(gen() & 0xFF);
    write_file(dir.file("r"), data);
    // The inner call with Z_NULL gives zlib's starting value, and the outer one runs over the data
    // from there.
    const uLong want = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.data()),
                             static_cast<uInt>(data.size()));
    EXPECT_EQ(crc_of(dir.file("r")), static_cast<unsigned int>(want)) << size;
    unsigned int buf = 0;
    ASSERT_EQ(checksum_buffer(reinterpret_cast<const unsigned char *>(data.data()), data.size(), &buf), 0);
    EXPECT_EQ(buf, static_cast<unsigned int>(want));
  }
}

TEST(FileChecksum, UnusableFiles)
{
  TempDir dir("qncrc");
  // The 7 is a marker: it must survive the missing file, which is reported as 1, while an
  // unreadable one gives -1.
  unsigned int sum = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(checksum_file(dir.file("x").c_str(), &sum), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "checksum_file(): " + dir.file("x") + " does not exist.\n");
  EXPECT_EQ(sum, 7u);

  // A directory can be examined but not read whole.
  testing::internal::CaptureStderr();
  EXPECT_EQ(checksum_file(dir.path().c_str(), &sum), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(FileChecksum, CheckinFlag)
{
  // The flag must still be off here, so an earlier test in this process may not leave it set.
  EXPECT_EQ(checkin_allowed(), 0);
  set_checkin_allowed();
  EXPECT_EQ(checkin_allowed(), 1);
  set_checkin_disallowed();
  EXPECT_EQ(checkin_allowed(), 0);
}
