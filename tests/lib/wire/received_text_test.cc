// A received text: present and absent texts, the undoing of the socket
// scrambling (an absent one stays absent) and the credential bound.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "client_server.h"
#include "qn_cipher.h"
#include "received_text.h"

namespace {

// A connected pair within one process: the test sends on fd[0] and receives on fd[1], and both
// ends close with the object.
struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair()
  {
    close(fd[0]);
    close(fd[1]);
  }
};

// The four texts are sent before the first is read, so they must fit the socket's buffer, and the
// receives must follow the order of the sends.
TEST(ReceivedText, PresentAbsentAndScrambledTexts)
{
  Pair p;
  char scrambled[] = "s3cret";
  // Rotating a byte gives zero only for zero, so the scrambled text keeps its length and still
  // ends where it did.
  encrypt_socket_data(scrambled, static_cast<int>(strlen(scrambled)));
  ASSERT_EQ(qn_send_string(p.fd[0], "alice"), 0);
  ASSERT_EQ(qn_send_null_string(p.fd[0], nullptr), 0);
  ASSERT_EQ(qn_send_string(p.fd[0], scrambled), 0);
  ASSERT_EQ(qn_send_string(p.fd[0], "a-name-longer-than-sixteen"), 0);

  ReceivedText user, absent, password(true), long_name;
  ASSERT_EQ(user.receive(p.fd[1]), 0);
  ASSERT_EQ(absent.receive_null(p.fd[1]), 0);
  ASSERT_EQ(password.receive(p.fd[1]), 0);
  ASSERT_EQ(long_name.receive(p.fd[1]), 0);

  EXPECT_STREQ(user.get(), "alice");
  EXPECT_EQ(user.str(), "alice");
  EXPECT_FALSE(user.empty());
  EXPECT_FALSE(user.oversized());

  absent.unscramble();
  EXPECT_EQ(absent.get(), nullptr);
  EXPECT_STREQ(absent.c_str(), "");
  EXPECT_TRUE(absent.empty());
  // An absent text counts as oversized, so one bound check turns away both cases.
  EXPECT_TRUE(absent.oversized());

  password.unscramble();
  EXPECT_STREQ(password.get(), "s3cret");
  EXPECT_TRUE(long_name.oversized());
}

} // namespace
