// The central server's start-up, Server_status, the helper process and the
// exit path, with the real login manager and server_kid.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemon_program.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;

namespace {

// Each text follows the one before it in the output.
void expect_in_order(const std::string &out, const std::vector<std::string> &parts)
{
  // Each search begins where the previous match ended, so matches cannot overlap and a text that
  // stands only before its predecessor counts as missing. A failed ASSERT_NE returns from this
  // helper alone; the calling test is marked failed but runs on.
  size_t at = 0;
  for (const std::string &p : parts) {
    size_t found = out.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: [" << p << "] in\n" << out;
    at = found + p.size();
  }
}

// Splits at newlines and drops them. A newline at the very end adds no empty last line, while
// blank lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without a newline is taken up to the end of the text. For "a\nb" the second
    // search fails, nl becomes 3, "b" is stored, and start becomes 4, which ends the loop.
    if (nl == std::string::npos)
      nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A process's argument vector.
std::vector<std::string> args_of(int pid)
{
  // The kernel puts a zero byte after each argument, so an argument with blanks stays whole and an
  // empty one is kept as an empty string.
  std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (size_t at = 0; at < cmdline.size();) {
    size_t z = cmdline.find('\0', at);
    args.push_back(cmdline.substr(at, z - at));
    at = z + 1;
  }
  return args;
}

} // namespace

TEST(ServerMain, StartsRegistersAndStopsOnTerm)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  expect_in_order(rig.server().out(), {"\nqn_server startup in progress.  One moment please...\n",
                                       "\ninit_sockets: (QN_SERVER) Communications connection established...\n\n",
                                       "Loading the database...\n", "\n\nQuarn Database Server v5.4\n",
                                       "qn_server ready to serve!\n"});

  // The last of the seven lines checked below carries the helper's port, so the file is read only
  // after the rig reports a port for it.
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  std::vector<std::string> lines = lines_of(read_file(rig.status_file()));
  ASSERT_EQ(lines.size(), 7u) << read_file(rig.status_file());
  EXPECT_EQ(lines[0], "SERVER_HOST_IP:\t127.0.0.1");
  EXPECT_EQ(lines[1], "SERVER_HOSTNAME:\tlocalhost");
  EXPECT_EQ(lines[2], "QUARN_PORT_NUMBER:\t" + std::to_string(rig.u.port()));
  EXPECT_EQ(lines[3], "#");
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest of
  // the line is left unchecked.
  EXPECT_EQ(lines[4].rfind("# Invoked ", 0), 0u);
  EXPECT_EQ(lines[5], "#");
  EXPECT_EQ(lines[6], "QUARN_KID_NUMBER:\t" + std::to_string(rig.u.port() + 1));

  // The status file's inode is taken while the server runs; the login manager's answer below has
  // to name the same file.
  struct stat st;
  ASSERT_EQ(stat(rig.status_file().c_str(), &st), 0);
  {
    LmConnection lm;
    ASSERT_TRUE(lm.open(rig.lm().port()));
    ASSERT_EQ(lm.subscribe(lm_identity("quarn")), 0);
    ASSERT_EQ(lm.request(GET_DB_SERVER_INFO), 0);
    ASSERT_EQ(lm.send_null_string(rig.universe.c_str()), 0);
    // The answer is a plain sequence: the served flag, the address text, the port, the helper's
    // port and the inode. Each receive takes the next item, so the calls must keep this order.
    int served = -1, port = 0, kid = 0, inode = 0;
    ASSERT_EQ(lm.recv_num(&served), 0);
    ASSERT_EQ(served, 1);
    std::string addrs;
    bool is_null = true;
    ASSERT_EQ(lm.recv_null_string(&addrs, &is_null), 0);
    EXPECT_EQ(addrs, "127.0.0.1");
    ASSERT_EQ(lm.recv_num(&port), 0);
    ASSERT_EQ(lm.recv_num(&kid), 0);
    ASSERT_EQ(lm.recv_num(&inode), 0);
    EXPECT_EQ(port, rig.u.port());
    EXPECT_EQ(kid, rig.u.port() + 1);
    // The inode travels as a signed int. Going through unsigned first stops sign extension into
    // the wider ino_t: 3000000000 arrives as -1294967296 and becomes 3000000000 again.
    EXPECT_EQ(static_cast<ino_t>(static_cast<unsigned>(inode)), st.st_ino);
  }

  // The helper's command line, exactly.
  int kid = rig.kid_pid();
  // The pid is kept because it is needed once more after the server has gone, to see that the
  // helper ended too.
  ASSERT_GT(kid, 0);
  std::vector<std::string> args = args_of(kid);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "server_kid");
  // The descriptor numbers vary, so only their form is checked: turning the text into a number and
  // back must change nothing. "7" passes, while "07", "x" and an empty argument fail.
  for (int i : {1, 2})
    EXPECT_EQ(args[i], std::to_string(atoi(args[i].c_str()))) << "descriptor argument " << i;
  EXPECT_EQ(args[3], "NADA");
  EXPECT_EQ(args[4], "0");

  // SIGHUP changes nothing.
  rig.server().signal(SIGHUP);
  WireClient probe;
  ASSERT_TRUE(probe.open(rig.server_port()));
  probe.close();
  EXPECT_TRUE(rig.server().running());

  rig.server().signal(SIGTERM);
  ASSERT_TRUE(rig.server().wait(20000));
  // Status 1 is the expected result of an end by SIGTERM, so it does not mean that the cleanup
  // failed; the three texts below show that it ran to its end.
  EXPECT_EQ(rig.server().exit_status(), 1);
  expect_in_order(rig.server().err(), {"Asked to terminate.\n", "Doing cleanup...\n", "\ncleanup complete\n"});
  EXPECT_FALSE(file_exists(rig.status_file()));
  // The helper may outlive the server for a moment, so its end is polled for instead of being
  // checked once.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(kid); }));
  LmConnection lm;
  ASSERT_TRUE(lm.open(rig.lm().port()));
  ASSERT_EQ(lm.subscribe(lm_identity("quarn")), 0);
  EXPECT_TRUE(wait_until([&] {
    int served = -1;
    return lm.request(GET_DB_SERVER_INFO) == 0 && lm.send_null_string(rig.universe.c_str()) == 0 &&
           lm.recv_num(&served) == 0 && served == 0;
  }));
}

TEST(ServerMain, SecondStartOnAServedUniverseIsRefused)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  RunResult r = rig.run_server(rig.env);
  // An exit code of -1 shows up as 255, since only the low eight bits reach the parent. The
  // refusal that rests on Server_status alone, tested in OldStatusFileShowsTheRunningServer, ends
  // with 1, so the status tells the two refusals apart.
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("It appears that the database:\n"), std::string::npos) << r.err;
  expect_in_order(r.out, {"\t'" + rig.universe + "'\n", "is already being served.  ",
                          "If you don't believe that this is true,\n", "please contact your Quarn administrator.\n",
                          "\nHit return to exit.  "});
  // The refused start must leave the first server alone, including the status file that both would
  // use.
  EXPECT_TRUE(rig.server().running());
  EXPECT_TRUE(file_exists(rig.status_file()));
}

// A peer that only says it serves the universe, and holds its connection
// to the login manager, keeps neither the real server from starting nor the
// clients from finding it: its claim is never checked.
TEST(ServerMain, UncheckedClaimDoesNotKeepTheServerOut)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  LmConnection squatter;
  ASSERT_TRUE(squatter.open(rig.lm().port()));
  ASSERT_EQ(squatter.subscribe(lm_server_identity(rig.universe)), 0);
  int nobody = 0;
  {
    ServerStandIn gone;
    nobody = gone.port();
  }
  ASSERT_EQ(squatter.announce(rig.universe, "127.0.0.1", nobody), 0);
  ASSERT_EQ(squatter.sync(), 0);

  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  LmConnection lm;
  ASSERT_TRUE(lm.open(rig.lm().port()));
  int served = -1, port = 0;
  std::string addrs;
  bool is_null = true;
  ASSERT_EQ(lm.request(GET_DB_SERVER_INFO), 0);
  ASSERT_EQ(lm.send_null_string(rig.universe.c_str()), 0);
  ASSERT_EQ(lm.recv_num(&served), 0);
  ASSERT_EQ(served, 1);
  ASSERT_EQ(lm.recv_null_string(&addrs, &is_null), 0);
  ASSERT_EQ(lm.recv_num(&port), 0);
  // Both the squatter and the real server have named a port for this universe; the answer must
  // carry the real one's.
  EXPECT_EQ(port, rig.server_port());
  // The squatter's connection still answers at the end, so the real server did not get in merely
  // because the claimant had disconnected.
  EXPECT_EQ(squatter.sync(), 0);
}

// The old Server_status alone shows the running server, also for a universe
// path far longer than 80 bytes.
TEST(ServerMain, OldStatusFileShowsTheRunningServer)
{
  ServerRig rig(std::string(120, 'u'));
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  // A report that lists another universe only: the file check decides.
  TempDir home2("qnhome");
  make_dirs(home2.path() + "/bin");
  write_file(home2.path() + "/bin/quarn", "#!/bin/sh\necho \"Database '/somewhere/else',\"\n", 0755);
  // The fake report program is set in a copy of the environment, so only the second start sees it.
  Env e = rig.env;
  e.set("QUARN_HOME", home2.path());
  RunResult r = rig.run_server(e);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("It appears that the database:\n"), std::string::npos);
  EXPECT_TRUE(rig.server().running());
}

TEST(ServerMain, StaleOrBrokenStatusFilesAllowStartUp)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  // Two neighbouring ports with different roles: nothing is opened here on base(), while base() +
  // 1 gets the mute listener.
  PortBlock dead(2);
  // A listener that accepts and never greets.
  int mute = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(dead.base() + 1));
  ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // accept() is never called. The kernel completes connections from the backlog by itself, so a
  // connect succeeds and only the missing greeting can tell the server that nobody answers.
  ASSERT_EQ(listen(mute, 4), 0);
  std::string port = std::to_string(dead.base());
  struct row_t {
    const char *name;
    std::string text;
    // When true, start-up must also print that it could not connect to the server named in the
    // file.
    bool no_listener_line;
  };
  // The rows go from a well-formed file whose port is dead, through a file cut off after three
  // lines, overlong lines and a port that is no number, to a port that connects but stays silent.
  const row_t rows[] = {
    {"no listener", "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\t" + port +
                        "\n#\n# Invoked x\n#\nQUARN_KID_NUMBER:\t1\n", true},
    {"three lines", "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\t" + port + "\n", true},
    {"long lines", std::string(5000, 'x') + "\n" + std::string(300, 'y') + ":\t" + std::string(300, 'z') + "\n", true},
    {"port not a number", "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\tabc\n", true},
    {"mute listener", "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\t" +
                          std::to_string(dead.base() + 1) + "\n#\n#\n#\nQUARN_KID_NUMBER:\t1\n", true},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // Written anew for each row, because the server started in the row before put its own
    // Server_status in this place.
    write_file(rig.status_file(), r.text);
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    if (r.no_listener_line) {
      EXPECT_NE(rig.server().out().find("\nThere is a Server_status file but I could not connect to the associated "
                                        "server\nallowing normal startup!!!"),
                std::string::npos)
          << rig.server().out();
    }
    // The port named in the old file has no influence; the server takes its configured one.
    EXPECT_EQ(rig.server_port(), rig.u.port());
    // Without this stop the next row would meet a live server on the same universe.
    rig.stop_server();
  }
  close(mute);
}

TEST(ServerMain, BusyPortMovesElevenHigher)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // This lets the bind succeed even if closed connections still linger on the port.
  setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Binding the wildcard address occupies the port on every local IPv4 address, whichever one the
  // server tries.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(rig.u.port()));
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // The listen is needed as well as the bind: on Linux two sockets that both set SO_REUSEADDR can
  // bind one port as long as neither of them listens.
  ASSERT_EQ(listen(busy, 1), 0);
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  // The helper's port follows the port really obtained, not the configured one. With 16000
  // configured and busy, the server ends up on 16011 and the helper on 16012.
  EXPECT_EQ(rig.server_port(), rig.u.port() + 11);
  EXPECT_EQ(rig.kid_port(), rig.u.port() + 12);
  LmConnection lm;
  ASSERT_TRUE(lm.open(rig.lm().port()));
  ASSERT_EQ(lm.subscribe(lm_identity("quarn")), 0);
  ASSERT_EQ(lm.request(GET_DB_SERVER_INFO), 0);
  ASSERT_EQ(lm.send_null_string(rig.universe.c_str()), 0);
  int served = 0, port = 0;
  std::string addrs;
  bool is_null;
  ASSERT_EQ(lm.recv_num(&served), 0);
  ASSERT_EQ(served, 1);
  ASSERT_EQ(lm.recv_null_string(&addrs, &is_null), 0);
  ASSERT_EQ(lm.recv_num(&port), 0);
  // Clients find the server through this answer, so the login manager must have been told the
  // moved port.
  EXPECT_EQ(port, rig.u.port() + 11);
  close(busy);
}

TEST(ServerMain, CompatibilityFileIsChecked)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  const std::string file = rig.universe + "/DB_Compatibility";
  struct row_t {
    const char *name;
    const char *text;  // nullptr: no file
    int status;        // -1: serves
    // A text that the error output must contain. It stays unused for a row that serves.
    std::string err;
  };
  // Comment lines are skipped but still counted, and case does not matter for the value. A file
  // without the value is refused, and so is one that has the value and then an unknown word.
  const row_t rows[] = {
    {"missing", nullptr, 1,
     "\nThe following file does not exist:\n\t" + file + "\n\nThis generally means that the database has not been\n"
     "properly upgraded.  Please review the RELEASE_NOTES for\nadditional information.\n\n"},
    {"comment and lower case", "# what this database can do\nvcsd\n", -1, ""},
    {"unknown word", "VCSD\nFOO\n", 1, "\nThe value 'FOO' on line 2 of the file\n\t" + file + "\nis not a valid value.\n"},
    {"only comments", "# one\n#\n", 1, "\nThe value VCSD was not found in:\n\t" + file + "\n"},
    {"long line", nullptr, 1, "is not a valid value.\n"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // Removing the file first makes the "missing" row true whatever the universe held before, and
    // keeps one row's text from reaching the next. A failure because no file exists does not
    // matter.
    unlink(file.c_str());
    if (r.text != nullptr)
      write_file(file, r.text);
    // This text is built at run time, so the row itself holds nullptr and is recognised by its
    // name. The good first line makes sure that the refusal comes from the 5000 characters after
    // it.
    if (std::string(r.name) == "long line")
      write_file(file, "VCSD\n" + std::string(5000, 'Q') + "\n");
    // A row that serves needs start_server(), because run_server() hands back the exit status of a
    // server that has ended.
    if (r.status < 0) {
      ASSERT_TRUE(rig.start_server()) << rig.server().err();
      rig.stop_server();
      continue;
    }
    RunResult res = rig.run_server(rig.env);
    EXPECT_EQ(res.status, r.status);
    EXPECT_NE(res.err.find(r.err), std::string::npos) << res.err;
    EXPECT_EQ(res.out.find("ready to serve!"), std::string::npos);
  }
}

TEST(ServerMain, InterruptEndsWithItsLine)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server());
  rig.server().signal(SIGINT);
  ASSERT_TRUE(rig.server().wait(20000));
  EXPECT_EQ(rig.server().exit_status(), 1);
  // The \a is the bell character and is part of the expected output.
  EXPECT_NE(rig.server().err().find("\n--  FINE!  After all I've done for you!\a\n"), std::string::npos);
  EXPECT_FALSE(file_exists(rig.status_file()));
}

// The installation path reaches the shell quoted: blanks, quotes and a
// dollar sign in it change nothing.
TEST(ServerMain, BacklogWarningAndCleanupScript)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  std::string mark = rig.u.root() + "/cleaned";
  // The characters strain different kinds of shell quoting: the apostrophe ends single quotes, the
  // double quote ends double quotes, and the dollar sign and backquotes are expanded inside double
  // quotes.
  std::string home = rig.u.root() + "/the \"odd\" install's $HOME `x`";
  make_dirs(home + "/bin");
  // The real report program has to be reachable under the new home, since start-up runs bin/quarn
  // from there.
  ASSERT_EQ(symlink(bin("quarn").c_str(), (home + "/bin/quarn").c_str()), 0);
  write_file(home + "/scripts/qn_cleanup_tmp", "#!/bin/sh\necho done > '" + mark + "'\n", 0755);
  rig.env.set("QUARN_HOME", home);
  // A backlog of 0 brings a warning but does not stop the start.
  rig.env.set("QUARN_SOCK_LISTEN_BACKLOG", "0").set("QUARN_USE_TMP_CLEANUP_SCRIPT", "1");
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  EXPECT_NE(rig.server().err().find("init_sockets(): WARNING - QUARN_SOCK_LISTEN_BACKLOG  parameter looks bogus [0]\n"),
            std::string::npos);
  // Together with the check after the exit this places the script: it has not run when the server
  // is ready, and it has run once the server is gone.
  EXPECT_FALSE(file_exists(mark));
  rig.server().signal(SIGTERM);
  ASSERT_TRUE(rig.server().wait(20000));
  EXPECT_EQ(read_file(mark), "done\n");
}

TEST(ServerMain, BadSettingsAndReportsStopCleanly)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  // The bad port goes into a copy, so the later starts in this test still have a usable one.
  Env e = rig.env;
  e.set("QUARN_PORT", "sixteen");
  RunResult r = rig.run_server(e);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("QUARN_PORT 'sixteen' is not a port number"), std::string::npos) << r.err;

  // A report of garbage lists no database: start-up goes on.
  TempDir home2("qnhome");
  make_dirs(home2.path() + "/bin");
  // The fake report gives up to 3000 random bytes without zero bytes, then a database line with an
  // empty name, then a 5000-digit line of 4999 zeros and a 7. The random part differs from run to
  // run.
  write_file(home2.path() + "/bin/quarn",
             "#!/bin/sh\nhead -c 3000 /dev/urandom | tr -d '\\000'\necho\necho \"Database ''\"\n" +
                 std::string("printf '%05000d\\n' 7\n"),
             0755);
  rig.env.set("QUARN_HOME", home2.path());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  rig.stop_server();

  // No report at all: the login manager cannot be asked.
  write_file(home2.path() + "/bin/quarn", "#!/bin/sh\nexit 3\n", 0755);
  // rig.env still points to home2, so this start runs the script that was just replaced.
  r = rig.run_server(rig.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("startup in progress"), std::string::npos);
}

namespace {

// Giving files to another user needs root, and both callers skip themselves first when they lack
// it. The owner argument has the form "65534:65534", which sets user and group in one go.
void chown_tree(const std::string &path, uid_t uid, gid_t gid)
{
  run({"/bin/chown", "-R", std::to_string(uid) + ":" + std::to_string(gid), path}, Env(), 20000);
}

// The Uid and Gid lines of a process.
std::string ids_of(int pid)
{
  // Each of the two lines lists four ids: real, effective, saved and file system. Keeping them
  // whole lets one string comparison cover all eight.
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  std::string out;
  for (const std::string &l : lines_of(status))
    if (l.rfind("Uid:", 0) == 0 || l.rfind("Gid:", 0) == 0)
      out += l + "\n";
  return out;
}

// 65534 is the usual id of nobody on Linux. The tests below also spell the number out in expected
// texts and setpriv arguments, so a change here has to be made there too.
const uid_t Other_uid = 65534;
const gid_t Other_gid = 65534;

} // namespace

TEST(ServerMain, RootStartBecomesTheUniverseOwner)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "switching users needs a start as root";
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  // The server gives up root during start-up and must still be able to pass through this directory
  // to reach the universe.
  chmod(rig.u.root().c_str(), 0755);
  chown_tree(rig.universe, Other_uid, Other_gid);
  chown_tree(rig.u.tmp, Other_uid, Other_gid);
  // The installation key is the account's the server becomes.
  ASSERT_EQ(chown(rig.lm().key_file().c_str(), Other_uid, Other_gid), 0);
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  EXPECT_NE(rig.server().out().find("Running as root attempting to setuid to [65534]"), std::string::npos);
  std::string ids = ids_of(rig.server().pid());
  // All four ids must have changed. A saved id left at 0 would let the process take root back.
  EXPECT_EQ(ids, "Uid:\t65534\t65534\t65534\t65534\nGid:\t65534\t65534\t65534\t65534\n");
  ASSERT_TRUE(wait_until([&] { return rig.kid_pid() != 0; }));
  EXPECT_EQ(ids_of(rig.kid_pid()), ids);
  // The daemons server_kid starts, and so whatever they run, are the owner's too.
  ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 4; })) << rig.server().err();
  for (int pid : rig.daemon_pids())
    EXPECT_EQ(ids_of(pid), ids) << pid;
}

TEST(ServerMain, AnotherUsersUniverseIsRefused)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "starting as a second user needs a start as root";
  // No login manager is started here: the ownership refusal comes out without one.
  ServerRig rig;
  // The universe stays root's; the server starts as nobody.
  chmod(rig.u.root().c_str(), 0755);
  RunResult r = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", bin("qn_server")},
                    rig.env, 30000, "", "/");
  // setpriv replaces itself with the server, so this is the server's own exit status.
  EXPECT_EQ(r.status, 1);
  expect_in_order(r.out, {"\n\nAttempt to run " + bin("qn_server") + " as [65534]\nyet the",
                          " $QUARN_UNIVERSE_DIR is owned by [0]\n\n",
                          "Database server aborting due to ownership problem.  Please\n",
                          "consult your Quarn administrator.\n"});
}

// A root start that cannot become the owner stops instead of serving as root.
TEST(ServerMain, RootThatCannotSwitchStops)
{
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs a start as root and setpriv";
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  chmod(rig.u.root().c_str(), 0755);
  chown_tree(rig.universe, Other_uid, Other_gid);
  // Root without the rights to change its user and group.
  RunResult r = run({"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-setuid,-setgid,-setpcap",
                     bin("qn_server")},
                    rig.env, 30000, "", "/");
  // The process above still has user id 0 but lacks the capabilities to change ids. On exec, root
  // regains what its inheritable and bounding sets hold, which is why the command line trims both.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Running as root attempting to setuid to [65534]"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Database server aborting rather than serving as root.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("startup in progress"), std::string::npos);
}

// server_kid started at once, with the first daemon order after the load:
// the real daemons come up on the ports after server_kid's, join the server
// and serve; they end with the server.
TEST(ServerMain, FirstDaemonsJoinTheServer)
{
  ServerRig rig;
  rig.group("alpha");
  DaemonProgram daemon_program(rig, true);
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  // Only the first batch: borrowing all four would grow the pool.
  ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 4; }));
  // The daemon program is taken away only after four daemons are running; any earlier and the
  // first batch might not have started.
  daemon_program.take_away();
  const int kid = rig.kid_port();
  std::vector<int> lent = rig.daemons_ready(4);
  ASSERT_EQ(lent.size(), 4u) << rig.server().err();
  // The daemons may become ready in any order, so the ports are sorted before the comparison. With
  // the server on port P, the helper has P+1 and the daemons P+2 to P+5.
  std::sort(lent.begin(), lent.end());
  EXPECT_EQ(lent, (std::vector<int>{kid + 1, kid + 2, kid + 3, kid + 4}));

  // Each daemon's command line: its first port, the server's address and
  // port, server_kid's port, no debug.
  std::vector<int> pids = rig.daemon_pids();
  ASSERT_EQ(pids.size(), 4u);
  std::vector<int> first_ports;
  for (int pid : pids) {
    std::vector<std::string> args = args_of(pid);
    ASSERT_EQ(args.size(), 6u);
    // Only the part after the last slash counts. Without a slash rfind gives npos, and npos + 1 is
    // 0, so the whole name is compared.
    EXPECT_EQ(args[0].substr(args[0].rfind('/') + 1), "qn_vcsd");
    EXPECT_EQ(args[2], "127.0.0.1");
    EXPECT_EQ(args[3], std::to_string(rig.server_port()));
    EXPECT_EQ(args[4], std::to_string(kid));
    EXPECT_EQ(args[5], "0");
    first_ports.push_back(atoi(args[1].c_str()));
  }
  std::sort(first_ports.begin(), first_ports.end());
  EXPECT_EQ(first_ports, lent);

  // A lent daemon serves its client directly.
  WireClient borrower;
  ASSERT_TRUE(borrower.open(rig.server_port()));
  ASSERT_EQ(borrower.identify(identity("QuarnGroupServerAgent", 9300)), 1);
  int port = 0;
  std::string address;
  ASSERT_EQ(borrower.request(REQ_VCS_DAEMON), 0);
  ASSERT_EQ(borrower.recv_num(&port), 0);
  ASSERT_EQ(borrower.recv_string(&address), 0);
  ASSERT_NE(std::find(lent.begin(), lent.end(), port), lent.end());
  int d = connect_loopback(port);
  ASSERT_GE(d, 0);
  // A daemon that stays silent then fails the test after ten seconds of waiting instead of hanging
  // it.
  timeval tv{10, 0};
  setsockopt(d, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  request_t req{};
  req.nature = STAT_REQ;
  ASSERT_EQ(send_request(d, req), 0);
  ASSERT_EQ(qn_send_null_string(d, rig.universe.c_str()), 0);
  // The initialiser sets only the first element to -1 and the others to 0. A zero in fields[0]
  // must therefore have come from the daemon.
  int32_t fields[12] = {-1};
  for (int32_t &f : fields) {
    info_type_t nature;
    ASSERT_EQ(qn_recv_num(d, &nature, &f), 0);
  }
  EXPECT_EQ(fields[0], 0);
  // The request asked about the universe, which is a directory, so the mode in the fourth number
  // must say so.
  EXPECT_TRUE(S_ISDIR(static_cast<mode_t>(fields[3])));
  close(d);
  borrower.close();

  // Daemons are neither counted nor listed as clients.
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  ASSERT_EQ(c.identify(identity("DururUvoz")), 1);
  // The count is polled because the server may not yet have noticed that the borrower left. The
  // expected 1 is this client itself, as the list below shows; counting the four daemons as well
  // would give 5.
  EXPECT_TRUE(wait_until([&] {
    int n = -1;
    return c.request(HOW_MANY_OTHER_CLIENTS) == 0 && c.recv_num(&n) == 0 && n == 1;
  }));
  std::vector<std::string> listed;
  ASSERT_EQ(c.request(GIMME_CLIENTS), 0);
  ASSERT_EQ(c.recv_array(&listed), 0);
  EXPECT_EQ(listed, (std::vector<std::string>{identity("DururUvoz")}));

  rig.server().signal(SIGTERM);
  ASSERT_TRUE(rig.server().wait(20000));
  // The pids were collected while the daemons ran, and each daemon gets time to follow the
  // server's end.
  for (int pid : pids)
    EXPECT_TRUE(wait_until([&] { return !pid_alive(pid); })) << pid;
}

// A helper that ends without telling its port stops the start-up cleanly.
TEST(ServerMain, HelperWithoutPortAnswerStopsStartUp)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  TempDir fake("qnkid");
  write_file(fake.file("server_kid"), "#!/bin/sh\nexit 0\n", 0755);
  Env e = rig.env;
  // The fake directory goes first in PATH, so the search for server_kid finds the script there,
  // while the rest of the path stays usable.
  e.set("PATH", fake.path() + ":" + rig.env.get("PATH"));
  RunResult r = rig.run_server(e);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("server_kid did not answer with its port; start-up stops.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Loading the database"), std::string::npos);
  EXPECT_FALSE(file_exists(rig.status_file()));
}

// The helper's end ends an idle server at once, as a failed notice would:
// no server lives on that no client can fully use.
TEST(ServerMain, HelperThatEndsEndsTheServer)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  // Waiting for the helper and its four daemons lets start-up work settle, so that the kill meets
  // an idle server.
  ASSERT_TRUE(wait_until([&] { return rig.kid_pid() != 0 && rig.daemon_pids().size() == 4; }));
  // SIGKILL cannot be caught, so the helper has no chance to announce its end.
  ASSERT_EQ(kill(rig.kid_pid(), SIGKILL), 0);
  // Well within the idle wait of a minute that the server begins with.
  ASSERT_TRUE(rig.server().wait(10000)) << rig.server().err();
  EXPECT_EQ(rig.server().exit_status(), 1);
  EXPECT_NE(rig.server().err().find("qn_server: server_kid has ended; the server stops.\n"), std::string::npos)
      << rig.server().err();
  EXPECT_NE(rig.server().err().find("\ncleanup complete\n"), std::string::npos);
  EXPECT_FALSE(file_exists(rig.status_file()));
}

// Server_status that cannot be written: nobody is served, and the status
// says so and why.
TEST(ServerMain, StatusFileThatCannotBeWrittenStops)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  // A directory in the file's place makes opening it for writing fail even for root, whom file
  // permissions would not stop. The inner directory keeps it from being empty, so a plain rmdir
  // cannot clear it away either.
  make_dirs(rig.status_file() + "/in_the_way");
  RunResult r = rig.run_server(rig.env);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The number and the text are built from EISDIR at run time, so the test does not depend on
  // their exact values on the platform.
  expect_in_order(r.err, {"qn_server: Unable to open '" + rig.status_file() + "'\n",
                          rig.status_file() + ": (" + std::to_string(EISDIR) + ") " + strerror(EISDIR) + "\n",
                          "Sorry... nobody is getting served this time.\n\n"});
  EXPECT_EQ(r.out.find("Loading the database"), std::string::npos);
}
