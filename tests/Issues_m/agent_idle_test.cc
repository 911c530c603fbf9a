// The runtime's idle limit and external-application switch, in process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "agent_runtime.h"
#include "client_server.h"

// This program is no agent: the hooks only count their calls.
static int Qn_requests = 0;
static int Vcs_releases = 0;
// The hooks take no arguments and leave nothing but a count, so the socket test can tell which one
// a request reached: HANDLE_QN_REQUEST_FMT the first, REL_VCS_DAEMON the second.
static const agent_hooks_t Counting_hooks = {[] { Qn_requests++; }, [] { Vcs_releases++; }};

TEST(AgentIdle, TimeoutSettingInHours)
{
  struct row_t {
    const char *value;  // nullptr: unset
    int hours;
  };
  // Unset, zero, negative and non-numeric values all give 1 hour, 5 and 12 pass unchanged, and 30
  // is cut to the ceiling of 12.
  const row_t rows[] = {{nullptr, 1}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"5", 5}, {"12", 12}, {"30", 12}};
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      setenv("QUARN_KID_TIMEOUT", r.value, 1);
    else
      unsetenv("QUARN_KID_TIMEOUT");
    EXPECT_EQ(kid_idle_hours(), r.hours);
  }
}

TEST(AgentIdle, ExternalApplicationSuspendsTheTimeout)
{
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Sends and handles one request on the same thread; this works because the socket buffer holds
  // the small request until handle_request reads it.
  auto send_code = [&](request_type_t code) {
    request_t r{};
    r.nature = code;
    ASSERT_EQ(send_request(sv[1], r), 0);
    EXPECT_EQ(handle_request(sv[0], &Counting_hooks), 0);
  };
  EXPECT_EQ(gIsClientSleeping, 0);
  send_code(STARTING_EXT_APP_EXE);
  EXPECT_EQ(gIsClientSleeping, 1);
  send_code(HEARTBEAT);
  EXPECT_EQ(gIsClientSleeping, 1);
  send_code(STOPPING_EXT_APP_EXE);
  EXPECT_EQ(gIsClientSleeping, 0);
  send_code(HANDLE_QN_REQUEST_FMT);
  send_code(REL_VCS_DAEMON);
  EXPECT_EQ(Qn_requests, 1);
  EXPECT_EQ(Vcs_releases, 1);
  // None of them is answered.
  char byte;
  // MSG_DONTWAIT turns an empty socket into -1 at once instead of a hang. sv[0] must still be open
  // here, as a closed peer would give 0.
  EXPECT_EQ(recv(sv[1], &byte, 1, MSG_DONTWAIT), -1);
  close(sv[0]);
  close(sv[1]);
}
