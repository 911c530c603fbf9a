// The file framing between a version-control daemon and its client, over a
// socket pair: what goes out byte for byte, and what each side does with a
// file it cannot read or write and with a size it must refuse.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "client_server.h"
#include "command_log.h"
#include "qn_errors.h"
#include "qn_test_support.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

using namespace qntest;

namespace {

class VcsFileTransfer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    timeval tv{10, 0};
    setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setenv("QUARN_TMP", dir.path().c_str(), 1);
    create_log_file();
  }
  void TearDown() override
  {
    close(fds[0]);
    close(fds[1]);
  }
  // The next number on the receiving end.
  int32_t number()
  {
    info_type_t nature;
    int32_t n = -1;
    EXPECT_EQ(qn_recv_num(fds[1], &nature, &n), 0);
    return n;
  }
  TempDir dir{"qnvfile"};
  int fds[2];
};

} // namespace

TEST_F(VcsFileTransfer, FilesArriveWhole)
{
  struct {
    const char *what;
    std::string bytes;
    int binary;
    int with_status;
  } rows[] = {
      {"text", "one\ntwo\n", 0, 0},
      {"binary with status", std::string("\0\1\2\377x", 5), 1, 1},
      {"empty", "", 0, 1},
      {"over a block", std::string(60000, 'q'), 1, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    write_file(dir.file("out"), row.bytes);
    ASSERT_EQ(send_vcs_file(fds[0], dir.file("out").c_str(), row.binary, row.with_status), 0);
    if (row.with_status) {
      EXPECT_EQ(number(), 0);
    }
    char *err = nullptr;
    ASSERT_EQ(recv_vcs_file(fds[1], dir.file("in").c_str(), row.binary, &err), 0);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(read_file(dir.file("in")), row.bytes);
  }
}

TEST_F(VcsFileTransfer, LocalFailuresAreReported)
{
  // A file that is not there: nothing goes out, the log says why.
  const std::string missing = dir.file("missing");
  EXPECT_NE(send_vcs_file(fds[0], missing.c_str(), 0, 1), 0);
  EXPECT_NE(read_file(log_filename()).find("File stat error - " + missing), std::string::npos);
  char b;
  EXPECT_EQ(recv(fds[1], &b, 1, MSG_DONTWAIT), -1);

  // A destination that cannot be written: the bytes are taken, 1 and the
  // message come back.
  write_file(dir.file("out"), "abc");
  ASSERT_EQ(send_vcs_file(fds[0], dir.file("out").c_str(), 0, 0), 0);
  const std::string bad = dir.file("no/such/dir/file");
  char *err = nullptr;
  EXPECT_EQ(recv_vcs_file(fds[1], bad.c_str(), 0, &err), 1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(err), "File open/write error - " + bad);
  free(err);
}

TEST_F(VcsFileTransfer, SizesAreChecked)
{
  char *err = nullptr;
  ASSERT_EQ(qn_send_num(fds[0], NUMERIC_RESPONSE, -5), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(recv_vcs_file(fds[1], dir.file("in").c_str(), 0, &err), QN_WRONG_SIZE);
  // A block of another size than announced.
  ASSERT_EQ(qn_send_num(fds[0], NUMERIC_RESPONSE, 10), 0);
  ASSERT_EQ(qn_send_data(fds[0], 4, "abcd"), 0);
  EXPECT_EQ(recv_vcs_file(fds[1], dir.file("in2").c_str(), 0, &err), QN_WRONG_SIZE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, nullptr);
  EXPECT_FALSE(file_exists(dir.file("in")));
  EXPECT_FALSE(file_exists(dir.file("in2")));
}

TEST_F(VcsFileTransfer, LargeFilesArriveWholeInPieces)
{
  std::string big;
  for (int i = 0; big.size() < 700000; i++)
    big += "line " + std::to_string(i) + "\n";
  write_file(dir.file("big"), big);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    if (compressed)
      compress_data_enable(fds[0]);
    int sent = -1;
    std::thread sender([&] { sent = send_vcs_file(fds[0], dir.file("big").c_str(), 0, 1); });
    EXPECT_EQ(number(), 0);
    char *err = nullptr;
    const std::string in = dir.file(compressed ? "in_packed" : "in_plain");
    EXPECT_EQ(recv_vcs_file(fds[1], in.c_str(), 0, &err), 0);
    sender.join();
    compress_data_disable(fds[0]);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(read_file(in) == big);
  }
}

TEST_F(VcsFileTransfer, ABrokenTransferLeavesNoPartFile)
{
  // The peer announces 600000 bytes and goes after 300000 of them: a new
  // destination is not left behind, an old one keeps its text.
  write_file(dir.file("old"), "old text\n");
  for (const char *name : {"new", "old"}) {
    SCOPED_TRACE(name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::thread sender([&] {
      qn_send_num(pair[0], NUMERIC_RESPONSE, 600000);
      qn_send_num(pair[0], DATA_RESPONSE, 600000);
      qn_send_num(pair[0], DATA_RESPONSE, 0);
      const std::string half(300000, 'h');
      send_all(pair[0], half.data(), static_cast<int32_t>(half.size()), 0);
      close(pair[0]);
    });
    char *err = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_NE(recv_vcs_file(pair[1], dir.file(name).c_str(), 0, &err), 0);
    testing::internal::GetCapturedStderr();
    sender.join();
    close(pair[1]);
    EXPECT_EQ(err, nullptr);
    if (std::string(name) == "new")
      EXPECT_FALSE(file_exists(dir.file(name)));
    else
      EXPECT_EQ(read_file(dir.file(name)), "old text\n");
  }
}
