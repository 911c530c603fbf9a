// Whole-length transfers: the send buffer, the scrambled socket, the
// results for a gone or stalled peer, peeks, and the pipe transfers.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "sock_transfer.h"
#include "wire_test_util.h"

using namespace wiretest;

namespace {

// Byte i is start + 7 * i modulo 256, a sequence that repeats only after 256 bytes. Lost, doubled
// or shifted pieces therefore show, and different start values tell the pieces apart.
std::string pattern(size_t n, unsigned char start)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++)
    s[i] = static_cast<char>(start + i * 7);
  return s;
}

// What the wire should carry for one scrambled byte: its bits rotated right by two. The shift to
// the left is done in int, and the cast drops what went above eight bits. 0x01 becomes 0x40 and
// 0x80 becomes 0x20.
unsigned char rotr2(unsigned char c)
{
  return static_cast<unsigned char>((c >> 2) | (c << 6));
}

} // namespace

TEST(WireTransfer, BufferedSendsWaitForATrigger)
{
  struct Row {
    const char *name;
    // Runs the trigger on the buffered socket pair (a) and a second pair (b).
    std::function<void(SocketPair &a, SocketPair &b)> trigger;
    size_t a_far_bytes;  // what the far end of a then finds
    size_t b_far_bytes;
  };
  // Three small pieces of 16, 17 and 16 bytes, 49 in all. They are sent one by one and must arrive
  // as one unbroken run.
  const std::string first = pattern(16, 1) + pattern(17, 2) + pattern(16, 3);
  const std::vector<Row> rows = {
      {"a receive flushes",
       [](SocketPair &a, SocketPair &) {
         // The byte is put there first so that recv_all finds its data and does not wait.
         char c;
         ASSERT_TRUE(write_raw(a.far_end, "!"));
         ASSERT_EQ(recv_all(a.near_end, &c, 1, 0), 0);
       },
       49, 0},
      {"a send to another socket flushes",
       [](SocketPair &, SocketPair &b) { ASSERT_EQ(send_all(b.near_end, "four", 4, 0), 0); }, 49, 0},
      {"an overflowing send flushes and is held",
       [](SocketPair &a, SocketPair &) {
         // 49 + 4090 = 4139 bytes do not fit the buffer together, but 4090 alone do. The old bytes
         // go out and the new ones take their place, so the far end sees 49 and not 4139.
         std::string more = pattern(4090, 9);
         ASSERT_EQ(send_all(a.near_end, more.data(), 4090, 0), 0);
       },
       49, 0},
      {"a 5000-byte send flushes and goes direct",
       [](SocketPair &a, SocketPair &) {
         // Too big to be held at all. The 49 waiting bytes must leave before it, or the stream
         // would be out of order.
         std::string big = pattern(5000, 5);
         ASSERT_EQ(send_all(a.near_end, big.data(), 5000, 0), 0);
       },
       49 + 5000, 0},
      {"an explicit flush", [](SocketPair &, SocketPair &) { ASSERT_EQ(flush_send_buffer(), 0); }, 49, 0},
      {"turning buffering off flushes", [](SocketPair &, SocketPair &) { ASSERT_EQ(buffer_send_data_disable(), 0); },
       49, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    SwitchesOff off;
    SocketPair a, b;
    ASSERT_EQ(buffer_send_data_enable(), 1);
    ASSERT_EQ(send_all(a.near_end, first.data(), 16, 0), 0);
    ASSERT_EQ(send_all(a.near_end, first.data() + 16, 17, 0), 0);
    ASSERT_EQ(send_all(a.near_end, first.data() + 33, 16, 0), 0);
    char c;
    // The three sends reported success, yet nothing has reached the peer. MSG_DONTWAIT is needed
    // because a blocking read would wait here for ever.
    ASSERT_EQ(recv(a.far_end, &c, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    row.trigger(a, b);
    std::string got = drain(a.far_end);
    ASSERT_EQ(got.size(), row.a_far_bytes);
    EXPECT_TRUE(got.substr(0, 49) == first);
    if (got.size() > 49) {
      EXPECT_TRUE(got.substr(49) == pattern(5000, 5));
    }
    // Is 0 even where b was sent to: its four bytes pushed out those of a and are now held
    // themselves.
    EXPECT_EQ(drain(b.far_end).size(), row.b_far_bytes);
  }
}

TEST(WireTransfer, ZeroAndNegativeLengths)
{
  SwitchesOff off;
  SocketPair p;
  char c = 0;
  testing::internal::CaptureStderr();
  // Zero and negative lengths share one result; the message on stderr tells which length was
  // passed.
  EXPECT_EQ(send_all(p.near_end, &c, 0, 0), QN_ZERO_SEND);
  EXPECT_EQ(send_all(p.near_end, &c, -4, 0), QN_ZERO_SEND);
  EXPECT_EQ(recv_all(p.near_end, &c, 0, 0), QN_ZERO_RECV);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("send_all: len == 0 !?\n"), std::string::npos);
  EXPECT_NE(err.find("send_all: len == -4 !?\n"), std::string::npos);
  EXPECT_NE(err.find("recv_all: len == 0 !?\n"), std::string::npos);

  // With buffering on a zero-length send is taken and sends nothing; a
  // negative one is still refused.
  buffer_send_data_enable();
  // A caller that can send an empty piece thus gets a different result depending on the buffering
  // switch.
  EXPECT_EQ(send_all(p.near_end, &c, 0, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(send_all(p.near_end, &c, -1, 0), QN_ZERO_SEND);
  testing::internal::GetCapturedStderr();
  // Succeeds with nothing to send: neither the empty nor the refused call left anything in the
  // buffer.
  EXPECT_EQ(flush_send_buffer(), 0);
  EXPECT_EQ(drain(p.far_end).size(), 0u);
}

TEST(WireTransfer, FailedImplicitFlushIsReturnedToItsSocket)
{
  SwitchesOff off;
  SocketPair a, b;
  buffer_send_data_enable();
  // Returns 0 because the bytes were merely stored. A failure to deliver them can come out only in
  // a later call.
  ASSERT_EQ(send_all(a.near_end, "lost bytes", 10, 0), 0);
  a.close_far();
  testing::internal::CaptureStderr();
  // The flush of a's bytes fails on the way; b's send is not blamed.
  EXPECT_EQ(send_all(b.near_end, "fine", 4, 0), 0);
  // The next transfer on a reports it.
  char c;
  // A receive that returns a send result. The stored failure is reported ahead of the read, which
  // for a closed peer would give QN_NOTHING_RECEIVED.
  EXPECT_EQ(recv_all(a.near_end, &c, 1, 0), QN_SEND_FAILED);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("flush_send_buffer, errno ["), std::string::npos);
  // Sends the bytes held for b. The result 0 also shows that the failure on a was handed out once
  // and is not repeated.
  EXPECT_EQ(flush_send_buffer(), 0);
  EXPECT_EQ(drain(b.far_end), "fine");
}

TEST(WireTransfer, FailedFlushIsNotBlamedOnAReusedDescriptor)
{
  SwitchesOff off;
  SocketPair b;
  // Outlives the inner block, so the descriptor number of a can be compared after a is gone. b is
  // created outside the block and keeps its own number in use.
  int number;
  {
    SocketPair a;
    number = a.near_end;
    buffer_send_data_enable();
    ASSERT_EQ(send_all(a.near_end, "lost", 4, 0), 0);
    a.close_far();
    testing::internal::CaptureStderr();
    // Makes the flush of a's bytes fail, and nothing on a picks up that result before its
    // descriptor is given back.
    EXPECT_EQ(send_all(b.near_end, "x", 1, 0), 0);
    testing::internal::GetCapturedStderr();
  }
  // The lowest free descriptor numbers are reused by the next connection.
  SocketPair fresh;
  // The condition the test rests on. With another number the send below would succeed whether or
  // not the old failure was still remembered.
  ASSERT_EQ(fresh.near_end, number);
  EXPECT_EQ(send_all(fresh.near_end, "new", 3, 0), 0);
  EXPECT_EQ(flush_send_buffer(), 0);
  EXPECT_EQ(drain(fresh.far_end), "new");
}

TEST(WireTransfer, ScrambledBytesAreRotatedOnTheWire)
{
  SwitchesOff off;
  SocketPair p;
  encrypt_data_enable(p.near_end);
  // The length is given because the text contains a zero byte. Rotated by two, 01 80 03 FF 00 41
  // becomes 40 20 C0 FF 00 50; FF and 00 look the same either way.
  const std::string plain("\x01\x80\x03\xFF\x00\x41", 6);
  ASSERT_EQ(send_all(p.near_end, plain.data(), 6, 0), 0);
  EXPECT_EQ(hex(drain(p.far_end)), "4020C0FF0050");

  // And unscrambled on the way in.
  ASSERT_TRUE(write_raw(p.far_end, unhex("4020C0FF0050")));
  char back[6];
  ASSERT_EQ(recv_all(p.near_end, back, 6, 0), 0);
  EXPECT_EQ(std::string(back, 6), plain);
}

TEST(WireTransfer, OnlyOneSocketIsScrambled)
{
  SwitchesOff off;
  // 5 and 7 serve as bare numbers here, nothing is sent on them. Enabling returns the socket that
  // was scrambled before, or 0 for none, and disabling returns the one it switched off.
  EXPECT_EQ(encrypt_data_enable(5), 0);
  EXPECT_EQ(encrypt_data_enable(7), 5);
  EXPECT_EQ(encrypt_data_disable(), 7);
  EXPECT_EQ(encrypt_data_disable(), 0);

  SocketPair first, second;
  encrypt_data_enable(first.near_end);
  // Enabling the second socket takes scrambling away from the first, whose byte then goes out as
  // plain 01 while the second's becomes 40.
  EXPECT_EQ(encrypt_data_enable(second.near_end), first.near_end);
  ASSERT_EQ(send_all(first.near_end, "\x01", 1, 0), 0);
  ASSERT_EQ(send_all(second.near_end, "\x01", 1, 0), 0);
  EXPECT_EQ(hex(drain(first.far_end)), "01");
  EXPECT_EQ(hex(drain(second.far_end)), "40");
}

TEST(WireTransfer, ScrambledLargeSendLeavesCallerBytesAlone)
{
  SwitchesOff off;
  const std::string original = pattern(70000, 3);
  struct Row {
    const char *name;
    int expected;
  };
  // One row for each way out of send_all: complete, failed and stalled. The caller's buffer must
  // be unchanged after all three, not just after success.
  for (const Row &row : {Row{"sent", 0}, Row{"peer gone", QN_SEND_FAILED}, Row{"peer stalled", QN_NOTHING_SENT}}) {
    SCOPED_TRACE(row.name);
    SocketPair p;
    int big = 1 << 20;
    // Room for all 70000 bytes, since nobody reads the far end until send_all has returned.
    setsockopt(p.near_end, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    std::string buf = original;
    size_t total = buf.size();
    if (row.expected == QN_SEND_FAILED)
      p.close_far();
    if (row.expected == QN_NOTHING_SENT) {
      // Fill the socket so that nothing more goes; no back-off pauses.
      int small = 4096;
      setsockopt(p.near_end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      set_nonblocking(p.near_end);
      setenv("QUARN_SEND_BACKOFF_MS", "0", 1);
      // Four megabytes against a small send buffer and a peer that does not read, so the socket
      // must refuse further bytes before the end.
      buf = std::string(4 << 20, 'z');
      total = buf.size();
    }
    std::string copy = buf;
    encrypt_data_enable(p.near_end);
    testing::internal::CaptureStderr();
    int r = send_all(p.near_end, buf.data(), static_cast<int32_t>(total), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Done before the pair closes, so that a later socket with the same number does not find
    // itself scrambled.
    encrypt_data_disable();
    EXPECT_EQ(r, row.expected);
    EXPECT_TRUE(buf == copy) << "caller's bytes changed";
    if (row.expected == 0) {
      std::string wire = read_exact(p.far_end, total);
      ASSERT_EQ(wire.size(), total);
      bool all_rotated = true;
      // Collects the comparison in one flag, so that a broken transfer gives one failure and not
      // up to 70000.
      for (size_t i = 0; i < total; i++)
        all_rotated = all_rotated && static_cast<unsigned char>(wire[i]) == rotr2(static_cast<unsigned char>(copy[i]));
      EXPECT_TRUE(all_rotated);
    }
    if (row.expected == QN_NOTHING_SENT) {
      // The first part of the data can have gone out before the socket filled up. The result
      // therefore means that the send stalled, not that the peer got no byte.
      EXPECT_NE(err.find("send_all() - ZIP!\n"), std::string::npos);
    }
  }
}

TEST(WireTransfer, GonePeer)
{
  SwitchesOff off;
  SocketPair p;
  p.close_far();
  char buf[16];
  // Receives find nothing, at once.
  EXPECT_EQ(recv_all(p.near_end, buf, 16, 0), QN_NOTHING_RECEIVED);
  // Sends fail with a result, not with SIGPIPE.
  testing::internal::CaptureStderr();
  EXPECT_EQ(send_all(p.near_end, "data", 4, 0), QN_SEND_FAILED);
  std::string err = testing::internal::GetCapturedStderr();
  // The message carries the platform's own number for EPIPE, so the expected text is built from
  // the constant.
  EXPECT_NE(err.find("send_all, errno [" + std::to_string(EPIPE) + "]"), std::string::npos) << err;
}

TEST(WireTransfer, PeekLeavesTheBytes)
{
  SwitchesOff off;
  SocketPair p;
  ASSERT_TRUE(write_raw(p.far_end, "hello"));
  // Six zeroed bytes for five letters, so that a terminator is in place for the string comparison.
  char buf[6] = {};
  ASSERT_EQ(recv_all(p.near_end, buf, 5, MSG_PEEK), 0);
  EXPECT_STREQ(buf, "hello");
  // Wiped so that the second comparison can pass only if the plain receive delivers the letters
  // again.
  memset(buf, 0, sizeof buf);
  ASSERT_EQ(recv_all(p.near_end, buf, 5, 0), 0);
  EXPECT_STREQ(buf, "hello");

  // A peek for more than a closed peer left ends, it does not spin.
  ASSERT_TRUE(write_raw(p.far_end, "hi"));
  p.close_far();
  // A peek takes nothing away, so repeating it would show the same two bytes each time and never
  // reach five. The two bytes remain for the plain receive that follows.
  EXPECT_EQ(recv_all(p.near_end, buf, 5, MSG_PEEK), QN_NOTHING_RECEIVED);
  // A one-byte peek on a closed connection is how a service sees it gone.
  EXPECT_EQ(recv_all(p.near_end, buf, 2, 0), 0);
  EXPECT_EQ(recv_all(p.near_end, buf, 1, MSG_PEEK), QN_NOTHING_RECEIVED);
}

TEST(WireTransfer, WouldSendBlockTable)
{
  // result and the running total are changed through pointers, so a row gives each of them before
  // and after the call. expected_return is 1 where the send would have blocked.
  struct Row {
    const char *name;
    int result, err, total_before, step;
    int expected_return, result_after, total_after;
  };
  // For a blocked send -1 turns into 0 and the step is added to the total: 500 + 100 = 600. With
  // EBADF the -1 stays for the caller to see, and the total falls from 700 to 0.
  const Row rows[] = {
      {"a sent result changes nothing", 12, 0, 300, 100, 0, 12, 300},
      {"a blocked send counts as nothing sent", -1, EAGAIN, 0, 100, 1, 0, 100},
      {"the pause grows by one step", -1, EWOULDBLOCK, 500, 100, 1, 0, 600},
      {"another error resets the total", -1, EBADF, 700, 100, 0, -1, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    int result = row.result, total = row.total_before;
    errno = row.err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wouldSendBlock(&result, &total, row.step), row.expected_return);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, row.result_after);
    EXPECT_EQ(total, row.total_after);
    // A blocked send is an ordinary event and stays silent; the message belongs to the real error
    // alone.
    EXPECT_EQ(err.find("wouldSendBlock(): ERROR - send() failure; errno: [") != std::string::npos,
              row.err == EBADF);
  }
}

TEST(WireTransfer, PipeTransfers)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = pattern(300, 11);
  // The pipe calls return the number of bytes moved, unlike send_all and recv_all, which return 0
  // for success. 300 bytes fit in the pipe, so writing before anyone reads does not block.
  EXPECT_EQ(write_all(fds[1], text.data(), 300), 300);
  std::string back(300, '\0');
  EXPECT_EQ(read_all(fds[0], back.data(), 300), 300);
  EXPECT_TRUE(back == text);

  testing::internal::CaptureStderr();
  EXPECT_EQ(write_all(fds[1], text.data(), 0), 0);
  EXPECT_EQ(read_all(fds[0], back.data(), -1), 0);
  // With the last write end closed the pipe is at its end, so the read below returns 0 and does
  // not wait.
  close(fds[1]);
  EXPECT_EQ(read_all(fds[0], back.data(), 10), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("write_all: len == 0 !?\n"), std::string::npos);
  EXPECT_NE(err.find("read_all: len == -1 !?\n"), std::string::npos);
  EXPECT_NE(err.find("read_all: ZIP!\n"), std::string::npos);
  close(fds[0]);

  // A reader that has gone: a write error, not a signal death.
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Ignoring
  // it lets the write fail with an error that write_all can return; the old handler is put back
  // afterwards.
  auto old = signal(SIGPIPE, SIG_IGN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_all(fds[1], "x", 1), QN_SEND_FAILED);
  testing::internal::GetCapturedStderr();
  signal(SIGPIPE, old);
  close(fds[1]);
}
