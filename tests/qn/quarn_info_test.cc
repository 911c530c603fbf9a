// The command-line client's info report: the served databases, their
// applications and the client time-out.
#include <gtest/gtest.h>

#include <string>

#include "server_rig.h"

using namespace qntest;

// Runs the client's info command against a real login manager and compares the printed text. The
// first test takes one report with the manager alone and a second after a server and two clients
// have joined, so the difference between the two comes from the server. The time-out test keeps
// one manager running and replaces License.conf between reports, which means that a change must
// show without a restart. The last test leaves the manager out altogether.
TEST(QuarnInfo, ListsTheServedDatabaseAndItsApplications)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  RunResult none = run({bin("quarn"), "info"}, rig.env);
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("These are the Client Connections(may still show automatically disconnected clients): "
                          "\n------------\n"),
            std::string::npos)
      << none.out;
  EXPECT_EQ(none.out.find("\nDatabase '"), std::string::npos);

  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  // Both connections must stay open until the second report has been taken, or the count of two
  // would not hold. The order of the identify() calls matches the expected numbering, Issues as 1
  // and Versions as 2.
  WireClient a, b;
  ASSERT_TRUE(a.open(rig.server_port()));
  ASSERT_TRUE(b.open(rig.server_port()));
  ASSERT_GT(a.identify(identity("Issues", 11)), 0);
  ASSERT_GT(b.identify(identity("Versions", 12)), 0);
  RunResult r = run({bin("quarn"), "info"}, rig.env);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nDatabase '" + rig.universe + "',\nis active on "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("qn_server pid = " + std::to_string(rig.server().pid()) + "\n"), std::string::npos) << r.out;
  // The application name is padded to a column: "Issues" is followed by three spaces and
  // "Versions" by one, nine characters in both cases.
  EXPECT_NE(r.out.find("\t  1 -   tester is running Issues   on machine testhost, pid = 11\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\t  2 -   tester is running Versions on machine testhost, pid = 12\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nThere are 2 applications connected.\n\n"), std::string::npos);
}

TEST(QuarnInfo, ClientTimeoutAsReported)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start());
  struct row_t {
    const char *name;
    const char *conf;  // nullptr: no License.conf
    std::string line;
  };
  const std::string none = "There is no Client time out set. Clients will not automatically disconnect from the "
                           "server for inactivity.\n\n";
  // The wording differs by case: the 300 second lines have no colon after "set to", the others do.
  // A value of 100 is raised to 300, 999999 is cut to 86400, and -5 counts as no time-out. The
  // setting also disappears when AUTOLOGIN follows it, but survives a following SSH_REMOTE_AUTH
  // line.
  const row_t rows[] = {
    {"missing", nullptr, "The Client time out is set to 300 Seconds.\n\n"},
    {"lower-case key", "client_timeout=600\n", "The Client time out is set to: 600 Seconds.\n\n"},
    {"another setting after it", "CLIENT_TIMEOUT=600\nAUTOLOGIN\n", none},
    {"the server's ssh login switch after it", "CLIENT_TIMEOUT=600\nSSH_REMOTE_AUTH yes\n",
     "The Client time out is set to: 600 Seconds.\n\n"},
    {"the ssh login switch alone", "ssh_remote_auth no\n", none},
    {"below the least", "CLIENT_TIMEOUT=100\n", "The Client time out is set to 300 Seconds.\n\n"},
    {"above a day", "CLIENT_TIMEOUT=999999\n", "The Client time out is set to: 86400 Seconds.\n\n"},
    {"negative", "CLIENT_TIMEOUT=-5\n", none},
  };
  std::string conf = u.license + "/License.conf";
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // Removing the file first keeps a row with a null conf from seeing the previous row's
    // settings.
    unlink(conf.c_str());
    if (r.conf != nullptr)
      write_file(conf, r.conf);
    RunResult res = run({bin("quarn"), "info"}, u.env());
    EXPECT_NE(res.out.find(r.line), std::string::npos) << res.out << res.err;
  }
}

TEST(QuarnInfo, WithoutLoginManagerNothingOnStandardOutput)
{
  TempUniverse u;
  // The status file is written by hand and names the port of a manager that was not started, so
  // the client finds an address but nobody to answer there.
  write_file(u.license + "/License_status", "QUARN_PORT_NUMBER:\t" + std::to_string(u.lm_port()) +
                                                "\nLICENSE_HOST_IP:\t127.0.0.1\n");
  RunResult r = run({bin("quarn"), "info"}, u.env());
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("***** - quarn\n"), std::string::npos) << r.err;
}
