// The server's notice bytes read in-process, with socket pairs playing the
// central server, server_kid and the agent: a ping makes exactly one
// heartbeat to each and no periodic timer, however many pings come at once;
// no action starts before the program's minimum delay; a burst of bytes is
// read whole; every byte of a read counts (an update, a pop-up and an exit
// in one read: the pop-up's issue is asked for before the program ends); a
// failed issue request is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Intrinsic.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "agent_link.h"
#include "app_context.h"
#include "client_server.h"
#include "heartbeat.h"
#include "issues_globals.h"
#include "model_fixture.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"
#include "server_notices.h"
#include "sock_transfer.h"

namespace {

const char Group[] = "++ISSUES++plain";

bool readable(int fd, int timeout_ms)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

class NoticeBytes : public ::testing::Test {
 protected:
  void SetUp() override
  {
    u_.use_here();
    u_.make_group(Group);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(Group), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, server_), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, kid_), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, agent_), 0);
    set_server_sockets(server_[0], kid_[0]);
    qn_adopt_agent_socket(agent_[0]);
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
    set_app_context(app_);
    Min_timeout = 0;
  }
  void TearDown() override
  {
    for (int *pair : {server_, kid_, agent_})
      for (int i = 0; i < 2; i++)
        close(pair[i]);
  }

  void notify(const std::string &bytes)
  {
    ASSERT_EQ(write(kid_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    get_oob(reinterpret_cast<XtPointer>(static_cast<intptr_t>(kid_[0])), nullptr, nullptr);
  }

  // Runs the toolkit's timers until the server's end has something to read
  // (bounded); true when it has.
  bool run_until_server_hears(int bound_ms = 20000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!readable(server_[1], 0)) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      if (XtAppPending(app_) & XtIMTimer)
        XtAppProcessEvent(app_, XtIMTimer);
      else
        poll(nullptr, 0, 5);
    }
    return true;
  }

  // The requests waiting on one end, by their natures.
  std::vector<int> requests_on(int fd)
  {
    std::vector<int> natures;
    while (readable(fd, 0)) {
      request_t head{};
      if (recv_request(fd, &head) != 0)
        break;
      natures.push_back(head.nature);
    }
    return natures;
  }

  qntest::TempUniverse u_;
  int server_[2] = {-1, -1}, kid_[2] = {-1, -1}, agent_[2] = {-1, -1};
  XtAppContext app_ = nullptr;
};

// One ping, or many in one read or in a burst longer than one read's
// buffer: one heartbeat to the server, one to the agent, no periodic timer.
TEST_F(NoticeBytes, PingsMakeOneHeartbeatEachAndNoTimer)
{
  for (const size_t count : {1, 3, 500}) {
    SCOPED_TRACE(std::to_string(count) + " pings");
    ASSERT_EQ(Timer_id, 0u);
    notify(std::string(count, 'B'));
    ASSERT_TRUE(run_until_server_hears());
    EXPECT_FALSE(readable(kid_[0], 0)) << "the whole burst is read";
    // Whatever else might still come would have come within the same turn
    // of the loop: the timers have all run.
    while (XtAppPending(app_) & XtIMTimer)
      XtAppProcessEvent(app_, XtIMTimer);
    EXPECT_EQ(requests_on(server_[1]), std::vector<int>{HEARTBEAT});
    EXPECT_EQ(requests_on(agent_[1]), std::vector<int>{HEARTBEAT});
    EXPECT_EQ(Timer_id, 0u);
  }
}

// With a minimum delay of 300 ms the heartbeat a ping asks for leaves no
// sooner than 300 ms after the byte was read.
TEST_F(NoticeBytes, NoActionStartsBeforeTheMinimumDelay)
{
  Min_timeout = 300;
  const auto read_at = std::chrono::steady_clock::now();
  notify("B");
  ASSERT_TRUE(run_until_server_hears());
  const auto sent_after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - read_at);
  EXPECT_GE(sent_after.count(), 300);
  EXPECT_EQ(requests_on(server_[1]), std::vector<int>{HEARTBEAT});
}

// An update, a pop-up and an exit in one read: the pop-up's issue is asked
// for and received before the exit ends the program with status 0.
TEST_F(NoticeBytes, EveryByteOfAReadCounts)
{
  ASSERT_EQ(qn_send_string(server_[1], "ISSUE-0001"), 0);
  EXPECT_EXIT(notify("EDA"), ::testing::ExitedWithCode(0),
              "\nThe Quarn server has terminated your connection.\nNot much I can do now.  Exiting...\n\n");
  // The child asked for the pop-up's issue before it ended.
  EXPECT_EQ(requests_on(server_[1]), std::vector<int>{GIMME_ISSUE_NUM});
}

// The server closing before it names the pop-up's issue: the failed
// receive is reported and the program goes on.
TEST_F(NoticeBytes, AFailedIssueRequestIsReported)
{
  ::testing::internal::CaptureStderr();
  // The answer is a number, not the string asked for.
  ASSERT_EQ(qn_send_num(server_[1], NUMERIC_RESPONSE, 7), 0);
  notify("D");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("get_oob() - recv_string - GIMME_ISSUE_NUM - "), std::string::npos) << err;
  EXPECT_EQ(requests_on(server_[1]), std::vector<int>{GIMME_ISSUE_NUM});
  // Nothing was armed to open a window.
  EXPECT_FALSE(XtAppPending(app_) & XtIMTimer);
}

} // namespace
