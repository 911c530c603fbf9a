// The server's time as a client asks for it over its server connection, and
// as a server process answers it from its own clock without any traffic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_server_time.h"

using namespace qntest;

namespace {

// One test: the server mark and the adopted connection are process-wide.
TEST(ServerTime, ClientAsksServerAnswersItself)
{
  if (server_status_flag())
    GTEST_SKIP() << "an earlier test of this process marked it as a server";
  TempUniverse u;
  Process peer({bin("qn_session_peer"), "1700000123"}, u.env());
  ASSERT_TRUE(peer.start());
  ASSERT_TRUE(peer.wait_for_out("listening\n"));
  int sock = connect_loopback(u.port());
  ASSERT_GT(sock, 0);
  set_db_sock(sock, 0, 7);
  EXPECT_EQ(server_socket(), sock);
  EXPECT_EQ(server_socket_for_me(), 7);

  time_t t = 0;
  ASSERT_EQ(qn_get_server_time(&t), 0);
  EXPECT_EQ(t, 1700000123);
  ASSERT_TRUE(peer.wait_for_out("request 1102\n"));

  // A server takes its own clock and sends nothing: the peer sees no second
  // request before the groups request that follows.
  set_server_status_flag();
  time_t before = time(nullptr);
  ASSERT_EQ(qn_get_server_time(&t), 0);
  EXPECT_GE(t, before);
  EXPECT_LE(t, time(nullptr));
  char **groups = nullptr;
  int n = -1;
  ASSERT_EQ(qn_get_groups(&groups, &n), 0);
  ASSERT_TRUE(peer.wait_for_out("request 1111\n"));
  EXPECT_EQ(peer.out(), "listening\nrequest 1102\nrequest 1111\n");
  EXPECT_EQ(n, 0);
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups[0], nullptr);
  qn_free_string_array(groups);

  // A peer that has gone: the transfer code and the CHECK_RET report; the
  // caller's values stay as they were.
  peer.stop();
  groups = nullptr;
  n = -1;
  model::Capture err(2);
  int r = qn_get_groups(&groups, &n);
  std::string text = err.text();
  EXPECT_GE(r, 800);
  EXPECT_LE(r, 807);
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_NE(text.find("CHECK_RET in qn_session, line "), std::string::npos) << text;
  EXPECT_NE(text.find(": qn_get_groups, ret=" + std::to_string(r) + "\n"), std::string::npos) << text;
  close(sock);
}

} // namespace
