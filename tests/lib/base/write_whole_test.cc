// Writing all of a buffer: through a pipe that takes it in parts, and the
// failures, which keep their cause in errno.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "qn_write_whole.h"

namespace {

TEST(WriteWhole, APipeGetsEveryByteOfALargeBuffer)
{
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Larger than a pipe holds, so that the writes are partial.
  std::string text;
  for (int i = 0; text.size() < 1000000; i++)
    text += std::to_string(i) + "\n";
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
      got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(qn_write_whole(p[1], text));
  close(p[1]);
  reader.join();
  close(p[0]);
  EXPECT_EQ(got, text);
}

TEST(WriteWhole, FailuresKeepTheirCause)
{
  struct Row {
    const char *what;
    int fd;
    int errno_value;
  };
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Row rows[] = {{"a full device", full, ENOSPC}, {"no descriptor", -1, EBADF}};
  for (const Row &r : rows) {
    errno = 0;
    EXPECT_FALSE(qn_write_whole(r.fd, "abc", 3)) << r.what;
    EXPECT_EQ(errno, r.errno_value) << r.what;
  }
  close(full);
  EXPECT_TRUE(qn_write_whole(-1, "", 0));
}

} // namespace
