// The command-line client's reports of the login manager and the central
// server, and the login manager's shutdown, against the real programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_admin.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// Counts the places where part begins, overlapping ones included. Tests use it where the number of
// matches matters and not just their presence.
size_t count_of(const std::string &text, const std::string &part)
{
  size_t n = 0;
  // The search resumes one character after the last match, not past its end, so "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// A second central server, of another universe, beside a rig's.
class SecondServer {
 public:
  // Lays out the universe on disk and the environment only; no process runs until start().
  explicit SecondServer(ServerRig &rig) : rig_(rig)
  {
    universe = rig.u.root() + "/second_universe";
    make_dirs(universe + "/DOMAIN_01");
    write_file(universe + "/DB_Compatibility", "# capabilities\nVCSD\n");
    env = rig.env;
    // env is a copy of the rig's with the universe and port replaced, so both servers use the
    // rig's login manager while keeping their own directories and ports.
    env.set("QUARN_UNIVERSE_DIR", universe).set("QUARN_PORT", std::to_string(ports_.base()));
  }
  // Succeeds in two stages: the process prints that it is ready, then the login manager confirms
  // that it serves this universe.
  bool start()
  {
    server_ = std::make_unique<Process>(std::vector<std::string>{bin("qn_server")}, env, rig_.u.root());
    if (!server_->start() || !server_->wait_for_out("ready to serve!", 30000))
      return false;
    // Served once the login manager has checked the claim.
    return wait_until([this] {
      // Each attempt uses a new connection. served begins at -1, so an exchange that breaks off
      // halfway is not taken for a yes.
      LmConnection c;
      int served = -1;
      return c.open(rig_.lm().port()) && c.request(GET_DB_SERVER_INFO) == 0 &&
             c.send_null_string(universe.c_str()) == 0 && c.recv_num(&served) == 0 && served == 1;
    });
  }
  // Valid only after start() has been called, since that is where the process object is created. A
  // failed start still leaves it there for its error output.
  Process &server() { return *server_; }
  // Reads the port from the status file in the universe; 0 means the line is not there.
  int port() const
  {
    std::string text = read_file(universe + "/Server_status");
    size_t at = text.find("QUARN_PORT_NUMBER:\t");
    // 19 is the length of "QUARN_PORT_NUMBER:" (18) plus the tab, so atoi begins at the first
    // digit and stops at the end of the line.
    return at == std::string::npos ? 0 : atoi(text.c_str() + at + 19);
  }
  std::string universe;
  Env env;

 private:
  // Held by reference: the rig has to be declared before the second server and outlive it.
  ServerRig &rig_;
  PortBlock ports_;
  std::unique_ptr<Process> server_;
};

// Two servers share one login manager, with two clients on the first and one on the second, and a
// single report has to cover both.
TEST(QuarnLmAdmin, InfoOverTwoDatabases)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  SecondServer second(rig);
  ASSERT_TRUE(second.start()) << second.server().err();

  // The clients stay open to the end of the test, because the report counts live connections.
  WireClient a, b, c;
  ASSERT_TRUE(a.open(rig.server_port()));
  ASSERT_TRUE(b.open(rig.server_port()));
  ASSERT_TRUE(c.open(second.port()));
  ASSERT_GT(a.identify(identity("Issues", 11)), 0);
  ASSERT_GT(b.identify(identity("Versions", 12)), 0);
  ASSERT_GT(c.identify(identity("Threads", 13)), 0);

  RunResult r;
  // Repeats the command until all three clients are counted. r keeps the last run, so the checks
  // below all look at that same report.
  ASSERT_TRUE(wait_until([&] {
    r = run({bin("quarn"), "info"}, rig.env);
    return r.out.find("There are 3 applications connected.") != std::string::npos;
  })) << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("The Client time out is set to 300 Seconds.\n\n"), std::string::npos) << r.out;
  for (const auto &[universe, pid] : {std::pair{rig.universe, rig.server().pid()},
                                      std::pair{second.universe, second.server().pid()}}) {
    SCOPED_TRACE(universe);
    EXPECT_NE(r.out.find("\nDatabase '" + universe + "',\nis active on "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("qn_server pid = " + std::to_string(pid) + "\n"), std::string::npos) << r.out;
  }
  // Two databases are parted by a single separator line.
  EXPECT_EQ(count_of(r.out, "\n----\n"), 1u) << r.out;
  // Each database numbers its applications from 1.
  EXPECT_EQ(count_of(r.out, "\t  1 - "), 2u) << r.out;
  // Only the first server has a second client, so number 2 appears once.
  EXPECT_EQ(count_of(r.out, "\t  2 - "), 1u) << r.out;
  // The program name fills eight columns: "Threads" has seven letters, hence two spaces before
  // "on".
  EXPECT_NE(r.out.find("\t  1 -   tester is running Threads  on machine testhost, pid = 13\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nThere are 3 applications connected.\n\n"), std::string::npos);
}

// The same command is tried twice, first with a client connected and then after it has gone, so
// the connection alone decides the outcome.
TEST(QuarnLmAdmin, LmDownRefusedWhileClientsAreConnected)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start());
  {
    // The connection lives as long as this block; closing it at the brace is what lets the later
    // shutdown succeed.
    LmConnection client;
    ASSERT_TRUE(client.open(lm.port()));
    ASSERT_EQ(client.sync(), 0);
    RunResult r = run({bin("quarn"), "lm_down"}, u.env());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Request ignored.\nUse 'quarn info' for details\n"), std::string::npos) << r.err;
    // A refusal must leave both the process and its status file in place.
    EXPECT_TRUE(lm.running());
    EXPECT_TRUE(file_exists(lm.status_file()));
  }
  RunResult r;
  // The login manager notices the closed connection at its own pace.
  ASSERT_TRUE(wait_until([&] {
    // A run that is still refused is simply tried again; the first that returns 0 ends the wait
    // and is the one checked below.
    r = run({bin("quarn"), "lm_down"}, u.env());
    return r.status == 0;
  })) << r.err;
  EXPECT_EQ(r.err.find("Request ignored."), std::string::npos) << r.err;
  // The process end and the file's removal are waited for, as the command may return before either
  // has happened.
  EXPECT_TRUE(wait_until([&] { return !lm.running() && !file_exists(lm.status_file()); }));
}

// Two different failures: with no status file the command does not know where to connect, and with
// a stale one it knows but finds nobody there.
TEST(QuarnLmAdmin, LmDownWithoutALoginManager)
{
  TempUniverse u;
  RunResult none = run({bin("quarn"), "lm_down"}, u.env());
  // 255 is how an exit code of -1 appears, since only the low eight bits are kept.
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("status file"), std::string::npos) << none.err;

  // A status file left behind by a login manager that is gone.
  write_file(u.license + "/License_status", "QUARN_PORT_NUMBER:\t" + std::to_string(u.lm_port()) +
                                                "\nLICENSE_HOST_IP:\t127.0.0.1\n");
  // No login manager was started in this test, so the port named in the file has none behind it.
  RunResult stale = run({bin("quarn"), "lm_down"}, u.env());
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("***** - quarn\n"), std::string::npos) << stale.err;
  EXPECT_NE(stale.err.find("must be running"), std::string::npos) << stale.err;
}

TEST(QuarnLmAdmin, WhoListsTheServersClients)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  // The server's own daemons are not listed once they have joined it.
  ASSERT_TRUE(rig.settled());
  // The whole output is compared, so a daemon of the server showing up in the list would fail
  // here.
  RunResult alone = run({bin("quarn"), "who"}, rig.env);
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "Connections: \n\nThere are no connections to the server.\n");

  WireClient a;
  ASSERT_TRUE(a.open(rig.server_port()));
  ASSERT_GT(a.identify(identity("Issues", 11, "alice01", "hostone")), 0);
  // Both command names must give the same report.
  for (const char *cmd : {"who", "clients"}) {
    SCOPED_TRACE(cmd);
    RunResult r = run({bin("quarn"), cmd}, rig.env);
    EXPECT_EQ(r.status, 0) << r.err;
    // User, program and host are each padded to eight columns, which puts a space between
    // "hostone" and the full stop.
    EXPECT_EQ(r.out, "Connections: \n\nalice01  is running Issues   on machine hostone .\n");
  }
}

// The report's forms for each list, run here on lists made by hand.
TEST(QuarnLmAdmin, ConnectionsReportForms)
{
  // Each entry holds host, user, program and pid, parted by tabs or spaces. report is the whole
  // expected text.
  struct row_t {
    const char *name;
    std::vector<const char *> active, disconnected, inactive;
    std::string report;
  };
  // A slot that begins with NADA is empty and is not reported, even though the counts passed
  // include it. A program given with its path is shown by its last part: /opt/q/bin/Versions
  // becomes Versions.
  const row_t rows[] = {
      {"nothing", {}, {}, {}, "Connections: \n\nThere are no connections to the server.\n"},
      {"empty slots only", {"NADA x y 1"}, {"NADA"}, {}, "Connections: \n\nThere are no connections to the server.\n"},
      {"one disconnected, no active",
       {},
       {"h2 bob /opt/q/bin/Versions 7"},
       {},
       "Connections: \n\nbob      is running Versions on machine h2      .(disconnected)\n"},
      {"each kind",
       {"h1\tann\t/usr/bin/Issues\t5"},
       {"h2 bob Versions 7"},
       {"h3 carl Threads 9"},
       "Connections: \n\nann      is running Issues   on machine h1      .\n"
       "bob      is running Versions on machine h2      .(disconnected)\n"
       "carl     is running Threads  on machine h3      .(inactive)\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // Takes the list by value and closes it with a null pointer. The counts passed below come from
    // the row itself, so they leave the terminator out.
    auto array = [](std::vector<const char *> v) {
      v.push_back(nullptr);
      return v;
    };
    std::vector<const char *> a = array(row.active), d = array(row.disconnected), i = array(row.inactive);
    char *text = nullptr;
    size_t size = 0;
    // The stream writes to a buffer that it allocates itself; text and size can be relied on only
    // after a flush or close.
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(show_quarn_who(out, const_cast<char **>(a.data()), static_cast<int>(row.active.size()),
                             const_cast<char **>(d.data()), static_cast<int>(row.disconnected.size()),
                             const_cast<char **>(i.data()), static_cast<int>(row.inactive.size())),
              0);
    // Closing comes before the comparison because it sets text and size; the buffer then belongs
    // to the caller, hence the free below.
    fclose(out);
    EXPECT_EQ(std::string(text, size), row.report);
    free(text);
  }
}

} // namespace
