// The serving side's wait limit: a peer that stalls inside an item, drips
// bytes, or never reads gets 808 within the limit, however it spaces its
// bytes; only time spent waiting counts; nested limits; and the one report
// a peer's normal end of connection does not get.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_server.h"
#include "qn_errors.h"
#include "sock_transfer.h"
#include "wire_test_util.h"

using namespace wiretest;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes one byte to fd every gap_ms until stopped.
class Dripper {
 public:
  Dripper(int fd, int gap_ms)
      : thread_([this, fd, gap_ms] {
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
            if (!stop_ && !write_raw(fd, "x"))
              return;
          }
        })
  {
  }
  ~Dripper()
  {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace

// Each row a peer's stall and the transfer it holds. Under a one-second
// limit every one ends with 808, names the descriptor, and writes nothing:
// the report belongs to whoever set the limit.
TEST(WireWaitLimit, EveryStallEndsWithinTheLimit)
{
  struct Row {
    const char *name;
    std::function<void(SocketPair &)> stall;  // before the transfer
    int gap_ms;                               // a byte every gap_ms meanwhile (0: none)
    std::function<int(int)> transfer;
  };
  const std::string big(8 << 20, 'b');
  const std::vector<Row> rows = {
      {"half an item header", [](SocketPair &p) { ASSERT_TRUE(write_raw(p.far_end, std::string(10, '\0'))); }, 0,
       [](int s) {
         info_type_t k;
         int32_t n;
         return qn_recv_num(s, &k, &n);
       }},
      {"a byte every 300 ms: each gap within the limit, all of them not", [](SocketPair &) {}, 300,
       [](int s) {
         char *text = nullptr;
         int r = qn_recv_string(s, &text);
         free(text);
         return r;
       }},
      {"a peer that never reads", [](SocketPair &) {}, 0,
       [&big](int s) { return qn_send_data(s, static_cast<int32_t>(big.size()), big.data()); }},
      {"a peek for more than is there", [](SocketPair &p) { ASSERT_TRUE(write_raw(p.far_end, "abc")); }, 0,
       [](int s) {
         char buf[16];
         return recv_all(s, buf, sizeof buf, MSG_PEEK);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SwitchesOff off;
    SocketPair p;
    row.stall(p);
    std::unique_ptr<Dripper> drip;
    if (row.gap_ms > 0)
      drip = std::make_unique<Dripper>(p.far_end, row.gap_ms);
    testing::internal::CaptureStderr();
    auto start = Clock::now();
    int result;
    std::vector<int> failed;
    {
      qn_wait_limit limit(1);
      result = row.transfer(p.near_end);
      failed = limit.failed;
    }
    double took = seconds_since(start);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, QN_WAIT_LIMIT_PASSED);
    EXPECT_EQ(failed, std::vector<int>{p.near_end});
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(err.find("CHECK_RET"), std::string::npos) << err;
    EXPECT_EQ(qn_current_wait_limit(), nullptr);
  }
}

// Work between the waits is not counted: a limit spent on nothing but
// computing still lets a transfer through whose bytes are there, and a
// limit only ends a transfer that has to wait.
TEST(WireWaitLimit, OnlyWaitingCounts)
{
  SwitchesOff off;
  SocketPair p;
  qn_wait_limit limit(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  ASSERT_TRUE(write_raw(p.far_end, header(NUMERIC_RESPONSE, 42)));
  info_type_t k;
  int32_t n = 0;
  ASSERT_EQ(qn_recv_num(p.near_end, &k, &n), 0);
  EXPECT_EQ(n, 42);
  // Half a second of waiting for bytes that come leaves half of the limit.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_raw(p.far_end, header(NUMERIC_RESPONSE, 7));
  });
  ASSERT_EQ(qn_recv_num(p.near_end, &k, &n), 0);
  late.join();
  EXPECT_EQ(n, 7);
  EXPECT_GT(limit.left_ns, 0);
  EXPECT_LT(limit.left_ns, 600000000LL);
  EXPECT_TRUE(limit.failed.empty());
}

// The innermost limit is the one in force; its waits cost the outer one
// nothing, and a descriptor that failed under it is named to both.
TEST(WireWaitLimit, InnerLimitReplacesTheOuterAndNamesItsFailures)
{
  SwitchesOff off;
  SocketPair a, b;
  qn_wait_limit outer(1);
  {
    qn_wait_limit inner(3);
    EXPECT_EQ(qn_current_wait_limit(), &inner);
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      write_raw(a.far_end, header(NUMERIC_RESPONSE, 1));
    });
    info_type_t k;
    int32_t n = 0;
    EXPECT_EQ(qn_recv_num(a.near_end, &k, &n), 0);
    late.join();
    EXPECT_EQ(n, 1);
  }
  EXPECT_EQ(qn_current_wait_limit(), &outer);
  EXPECT_GT(outer.left_ns, 900000000LL);
  {
    qn_wait_limit inner(0);
    char c;
    EXPECT_EQ(recv_all(b.near_end, &c, 1, 0), QN_WAIT_LIMIT_PASSED);
    EXPECT_TRUE(inner.failed_on(b.near_end));
  }
  EXPECT_EQ(outer.failed, std::vector<int>{b.near_end});
}

// Without a limit nothing changes: a ready test waits for nothing, and a
// receive waits for its bytes however long they take.
TEST(WireWaitLimit, NoLimitNoChange)
{
  SwitchesOff off;
  SocketPair p;
  ASSERT_EQ(qn_current_wait_limit(), nullptr);
  EXPECT_EQ(qn_wait_ready(p.near_end, POLLIN), 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    write_raw(p.far_end, header(NUMERIC_RESPONSE, 5));
  });
  info_type_t k;
  int32_t n = 0;
  EXPECT_EQ(qn_recv_num(p.near_end, &k, &n), 0);
  late.join();
  EXPECT_EQ(n, 5);
}

// A peer that ends its connection between requests is the normal end: no
// report. One that ends inside a header is reported.
TEST(WireWaitLimit, NormalEndOfConnectionIsNotReported)
{
  struct Row {
    const char *name;
    std::string sent;  // before the peer closes
    bool reported;
  };
  const Row rows[] = {
      {"closed between requests", "", false},
      {"closed inside a header", std::string(10, '\0'), true},
  };
  for (bool limited : {false, true}) {
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.name) + (limited ? ", under a limit" : ""));
      SwitchesOff off;
      SocketPair p;
      ASSERT_TRUE(write_raw(p.far_end, row.sent));
      p.close_far();
      std::unique_ptr<qn_wait_limit> limit;
      if (limited)
        limit = std::make_unique<qn_wait_limit>(5);
      testing::internal::CaptureStderr();
      request_t req{};
      EXPECT_EQ(recv_request(p.near_end, &req), QN_NOTHING_RECEIVED);
      std::string err = testing::internal::GetCapturedStderr();
      if (row.reported)
        EXPECT_NE(err.find("CHECK_RET in wire_items"), std::string::npos) << err;
      else
        EXPECT_EQ(err, "");
    }
  }
}
