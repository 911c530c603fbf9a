// The GUI's heartbeat against two socket peers standing for the central
// server and the agent, with the toolkit's timers recorded as they are armed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <X11/Intrinsic.h>

#include <csignal>
#include <string>
#include <vector>

#include "app_context.h"
#include "heartbeat.h"
#include "model_fixture.h"
#include "qn_file.h"
#include "qn_server_conn.h"
#include "wire_test_util.h"

namespace {

// One XtAppAddTimeOut call with the id it returned. Keeping proc and data lets a test run the
// callback by hand instead of waiting out the interval, which Xt counts in milliseconds: 100000 is
// 100 seconds.
struct ArmedTimer {
  unsigned long interval;
  XtTimerCallbackProc proc;
  XtPointer data;
  XtIntervalId id;
};

// In the order of arming, so Armed[1] is the timer that followed Armed[0]. Both vectors outlive a
// test and are cleared in SetUp.
std::vector<ArmedTimer> Armed;
std::vector<XtIntervalId> Removed;

} // namespace

// The toolkit's own timer calls, watched on their way.
XtIntervalId XtAppAddTimeOut(XtAppContext ctx, unsigned long interval, XtTimerCallbackProc proc, XtPointer data)
{
  using add_fn = XtIntervalId (*)(XtAppContext, unsigned long, XtTimerCallbackProc, XtPointer);
  static auto real = reinterpret_cast<add_fn>(dlsym(RTLD_NEXT, "XtAppAddTimeOut"));
  // The real call comes first because only it yields the id. The timer is truly registered with
  // the toolkit.
  XtIntervalId id = real(ctx, interval, proc, data);
  Armed.push_back({interval, proc, data, id});
  return id;
}

void XtRemoveTimeOut(XtIntervalId id)
{
  using remove_fn = void (*)(XtIntervalId);
  static auto real = reinterpret_cast<remove_fn>(dlsym(RTLD_NEXT, "XtRemoveTimeOut"));
  Removed.push_back(id);
  real(id);
}

namespace {

using wiretest::drain;
using wiretest::hex;
using wiretest::SocketPair;

// The length 4 is given because the literal starts with a zero byte: without it the string would
// end up empty. With the 20 zero bytes a beat is 24 bytes long.
const std::string Heartbeat_bytes = hex(std::string("\x00\x00\x04\x61", 4) + std::string(20, '\0'));

class Heartbeat : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Writing to a socket whose far end is closed raises SIGPIPE, which would end the whole test
    // program before the failed send could be reported.
    signal(SIGPIPE, SIG_IGN);
    XtToolkitInitialize();
    ctx_ = XtCreateApplicationContext();
    set_app_context(ctx_);
    // The code under test writes to the near ends, and the tests read what arrived at the far
    // ends.
    set_server_sockets(server_.near_end, 0);
    set_kid_socket(agent_.near_end);
    Armed.clear();
    Removed.clear();
    // A value left by an earlier test would name a timer of a context already destroyed.
    Timer_id = 0;
  }
  void TearDown() override
  {
    // Must come before the context is destroyed, as it removes the pending timer from it.
    disable_heartbeat();
    set_server_sockets(0, 0);
    set_kid_socket(0);
    XtDestroyApplicationContext(ctx_);
  }

  XtAppContext ctx_ = nullptr;
  SocketPair server_;
  SocketPair agent_;
};

TEST_F(Heartbeat, EachBeatGoesToServerAndAgentAndOnlyARearmArmsOneTimer)
{
  send_heartbeat(1);
  // Draining after each beat means that every comparison covers one beat only.
  EXPECT_EQ(hex(drain(server_.far_end)), Heartbeat_bytes);
  EXPECT_EQ(hex(drain(agent_.far_end)), Heartbeat_bytes);
  // ASSERT, since the next lines index the vector.
  ASSERT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Armed[0].interval, 100000u);
  EXPECT_EQ(Timer_id, Armed[0].id);

  // The ping's heartbeat: the same bytes, no further timer.
  send_heartbeat(0);
  EXPECT_EQ(hex(drain(server_.far_end)), Heartbeat_bytes);
  EXPECT_EQ(hex(drain(agent_.far_end)), Heartbeat_bytes);
  EXPECT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Timer_id, Armed[0].id);

  // The timer's own run beats and arms the next one, in place of itself.
  XtIntervalId fired = Armed[0].id;
  // No event loop runs here, so the callback is called as the toolkit would call it. It gets the
  // address of a local copy of the id, because arming the next timer grows Armed and may move its
  // elements.
  Armed[0].proc(Armed[0].data, &fired);
  EXPECT_EQ(hex(drain(server_.far_end)), Heartbeat_bytes);
  EXPECT_EQ(hex(drain(agent_.far_end)), Heartbeat_bytes);
  ASSERT_EQ(Armed.size(), 2u);
  EXPECT_EQ(Armed[1].interval, 100000u);
  EXPECT_EQ(Timer_id, Armed[1].id);
  // The spent timer was not removed a second time.
  EXPECT_TRUE(Removed.empty());

  disable_heartbeat();
  EXPECT_EQ(Timer_id, 0u);
  // Only the second id is removed, as the first belonged to the timer that had already run.
  EXPECT_EQ(Removed, std::vector<XtIntervalId>{Armed[1].id});
}

TEST_F(Heartbeat, EnableArmsThePeriodicBeatWithoutSendingAnything)
{
  enable_heartbeat();
  ASSERT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Armed[0].interval, 100000u);
  EXPECT_EQ(drain(server_.far_end), "");
  EXPECT_EQ(drain(agent_.far_end), "");
}

TEST_F(Heartbeat, AFailedSendToTheServerEndsThePeriodicBeat)
{
  enable_heartbeat();
  ASSERT_EQ(Armed.size(), 1u);
  server_.close_far();

  // Descriptor 2 is standard error; the capture has to stand before the beat that writes the
  // message.
  model::Capture err(2);
  XtIntervalId fired = Armed[0].id;
  Armed[0].proc(Armed[0].data, &fired);
  std::string text = err.text();
  EXPECT_NE(text.find("send_heartbeat() - send_request(server_sock) - 800\n"), std::string::npos) << text;
  // The agent still hears it; no timer follows.
  EXPECT_EQ(hex(drain(agent_.far_end)), Heartbeat_bytes);
  // The one entry is the timer from enable_heartbeat; a rearm would have made it two.
  EXPECT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Timer_id, 0u);
}

TEST_F(Heartbeat, AFailedSendToTheAgentIsReportedAndTheBeatGoesOn)
{
  agent_.close_far();
  model::Capture err(2);
  send_heartbeat(1);
  std::string text = err.text();
  EXPECT_NE(text.find("send_heartbeat() - send_request(kid_sock) - 800\n"), std::string::npos) << text;
  EXPECT_EQ(hex(drain(server_.far_end)), Heartbeat_bytes);
  // Nothing was armed before this beat, so the one entry shows that send_heartbeat(1) armed its
  // timer despite the failed send.
  EXPECT_EQ(Armed.size(), 1u);
}

TEST_F(Heartbeat, WithoutAnAgentOnlyTheServerHearsIt)
{
  // Zero stands for no agent: the send is skipped without a message, unlike the closed peer in the
  // test above.
  set_kid_socket(0);
  model::Capture err(2);
  send_heartbeat(1);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(hex(drain(server_.far_end)), Heartbeat_bytes);
  EXPECT_EQ(Armed.size(), 1u);
}

} // namespace
