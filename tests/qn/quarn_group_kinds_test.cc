// Commands refused by the kind of their group: the refusal on standard
// output, status 1, and no request after the identification reaches the
// server. The server here is a stand-in that greets, takes both
// identifications and records whatever comes after them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "peer_listen.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Plays the server's half of the login so that a test can see what a client sends afterwards. The
// constructor opens two consecutive ports, status_file() advertises them, and the test writes that
// text into the universe before the first client starts. serve() then handles one client per call,
// while that client is running, and hands back the bytes that followed the identifications. One
// peer serves the whole table of commands, because its listeners stay open until it is destroyed
// while the accepted sockets are closed at the end of each call.
class IdentifyPeer {
 public:
  // A negative descriptor marks a port that could not be opened; ok() reports it and the
  // destructor skips it, so the test must check ok() before using the ports.
  IdentifyPeer() : ports_(2)
  {
    for (int i = 0; i < 2; i++)
      listeners_[i] = peer_listen(ports_.base() + i);
  }
  ~IdentifyPeer()
  {
    for (int fd : listeners_)
      if (fd >= 0)
        close(fd);
  }
  bool ok() const { return listeners_[0] >= 0 && listeners_[1] >= 0; }
  // The two port lines must keep the order of listeners_: with a base of 5000 the client is told
  // 5000 for the server port and 5001 for the kid port.
  std::string status_file() const
  {
    return "QUARN_PORT_NUMBER:\t" + std::to_string(ports_.base()) + "\nQUARN_KID_NUMBER:\t" +
           std::to_string(ports_.base() + 1) + "\nSERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\n";
  }
  // Serves one client: the welcome, both identifications, then everything
  // the client sends on its server connection until it closes (with
  // hang_up, the connections close after the identifications).
  bool serve(std::string *after, bool hang_up = false)
  {
    int s = accept_within(listeners_[0], 20000, 20);
    int k = accept_within(listeners_[1], 20000, 20);
    // The && chain is the order of the talk: welcome and response wait until both connections
    // exist, then the server socket is identified with 12 and the kid socket with 5. The first
    // step that fails stops the rest, and serve() returns false with *after untouched.
    bool ok = s >= 0 && k >= 0 && qn_send_num(s, WELCOME_ABOARD, 7) == 0 && qn_send_num(s, NUMERIC_RESPONSE, 0) == 0 &&
              identified(s, 12) && identified(k, 5);
    // This has to come before the closes below, since it reads until the client ends its side.
    // What arrives on the kid connection after its identification is not recorded.
    if (ok && !hang_up)
      *after = rest(s);
    if (s >= 0)
      close(s);
    if (k >= 0)
      close(k);
    return ok;
  }

 private:
  static bool identified(int sock, int number)
  {
    request_t req{};
    char *id = nullptr;
    // The identity string has to be read before the answer goes out; left in the stream, it would
    // turn up in rest() as if it were a later request. If an earlier step fails, id is still null,
    // which free() accepts.
    bool ok = recv_request(sock, &req) == 0 && req.nature == IDENTIFY && qn_recv_string(sock, &id) == 0 &&
              qn_send_num(sock, NUMERIC_RESPONSE, number) == 0;
    free(id);
    return ok;
  }
  static std::string rest(int sock)
  {
    std::string out;
    char buf[4096];
    ssize_t n;
    // A closed connection (0) and an error (negative) both end the loop, and what was read until
    // then is returned.
    while ((n = recv(sock, buf, sizeof buf, 0)) > 0)
      out.append(buf, static_cast<size_t>(n));
    return out;
  }
  PortBlock ports_;
  int listeners_[2] = {-1, -1};
};

TEST(QuarnGroupKinds, RefusedBeforeAnyRequest)
{
  TempUniverse u;
  IdentifyPeer peer;
  ASSERT_TRUE(peer.ok());
  write_file(u.universe + "/Server_status", peer.status_file());
  Env env = u.env();
  env.set("QUARN_IGNORE_INODE", "1");

  const char *Threads = "G##Threads", *Projects = "++PROJECT++P", *Issues = "++ISSUES++.Ops";
  struct Row {
    const char *cmd;
    const char *group;
    std::string message; // empty: not refused for this kind
  };
  // bump is the odd one out: it is refused for the issues group but goes through for the other two
  // kinds. The last two rows run branch and terminate in the plain group G, which shows that those
  // refusals depend on the group and not on the command.
  const std::vector<Row> rows = {
      {"co", Threads, "Sorry, you can't checkout files in the G##Threads group.\n"},
      {"co", Projects, "Sorry, you can't checkout files in the ++PROJECT++P group.\n"},
      {"co", Issues, "Sorry, you can't checkout files in the ++ISSUES++.Ops group.\n"},
      {"bump", Issues, "Sorry, you can't bump files in the ++ISSUES++.Ops group.\n"},
      {"bump", Threads, ""},
      {"bump", Projects, ""},
      {"branch", Threads, "Sorry, you can't branch files in the G##Threads group.\n"},
      {"branch", Projects, "Sorry, you can't branch files in the ++PROJECT++P group.\n"},
      {"branch", Issues, "Sorry, you can't branch files in the ++ISSUES++.Ops group.\n"},
      {"terminate", Threads, "Sorry, you can't terminate branch files in the G##Threads group.\n"},
      {"terminate", Projects, "Sorry, you can't terminate branch files in the ++PROJECT++P group.\n"},
      {"terminate", Issues, "Sorry, you can't terminate branch files in the ++ISSUES++.Ops group.\n"},
      {"intro", Threads, "Sorry, you can't introduce files in the G##Threads group.\n"},
      {"intro", Projects, "Sorry, you can't introduce files in the ++PROJECT++P group.\n"},
      {"intro", Issues, "Sorry, you can't introduce files in the ++ISSUES++.Ops group.\n"},
      {"new_folder", Threads, "Sorry, you can't create a folder in the G##Threads group.\n"},
      {"new_folder", Projects, "Sorry, you can't create a folder in the ++PROJECT++P group.\n"},
      {"new_folder", Issues, "Sorry, you can't create a folder in the ++ISSUES++.Ops group.\n"},
      {"rename", Threads, "Sorry, you can't rename a file in the G##Threads group.\n"},
      {"rename", Projects, "Sorry, you can't rename a file in the ++PROJECT++P group.\n"},
      {"rename", Issues, "Sorry, you can't rename a file in the ++ISSUES++.Ops group.\n"},
      {"branch", "G", ""},
      {"terminate", "G", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.cmd) + " in " + row.group);
    // One set of options serves every row, so the rows differ in command and group alone.
    Process quarn({bin("quarn"), "-c", row.cmd, "-f", "x", "-g", row.group, "-n", "y", "-t", "t"}, env);
    ASSERT_TRUE(quarn.start());
    std::string after;
    // A command its group does not refuse goes on to ask the server, which
    // is gone by then.
    EXPECT_TRUE(peer.serve(&after, row.message.empty()));
    ASSERT_TRUE(quarn.wait());
    // A command that passes the check is recognised by its next step failing: the peer has hung
    // up, so reading the groups fails and says so on standard error. The exit status is not
    // checked in this case.
    if (row.message.empty()) {
      EXPECT_EQ(quarn.out(), "");
      EXPECT_TRUE(quarn.err().find("Unable to read groups!") != std::string::npos) << quarn.err();
      continue;
    }
    EXPECT_EQ(quarn.exit_status(), 1);
    EXPECT_EQ(quarn.out(), row.message);
    EXPECT_EQ(quarn.err(), "");
    EXPECT_EQ(after, "") << "a request after the identification";
  }
}

} // namespace
