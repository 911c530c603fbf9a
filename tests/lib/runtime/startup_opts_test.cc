// Start-up of the client programs: the GUI's options, the run-control file
// name, and reading a real Server_status in a temporary universe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "qn_dirs.h"
#include "qn_server_status.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The value of a "key: value" line of the probe's output, "(missing)" when absent.
std::string field(const std::string &out, const std::string &key)
{
  std::string tag = key + ": ";
  // The newline in front ties the key to the start of a line, so "port" does not match inside "kid
  // port". rfind() takes the last such line if a key is printed more than once. The compare below
  // handles a key on the very first line, which has no newline before it.
  size_t at = out.rfind("\n" + tag);
  if (at != std::string::npos)
    at += 1;
  else if (out.compare(0, tag.size(), tag) == 0)
    at = 0;
  else
    return "(missing)";
  // If the last line has no newline, end is npos. The count below is then still larger than what
  // is left, and substr() stops at the end of the text.
  size_t end = out.find('\n', at);
  return out.substr(at + tag.size(), end - at - tag.size());
}

// The first word selects what the probe does, and the options under test follow it.
RunResult cmdline(const std::vector<std::string> &args, const Env &env)
{
  std::vector<std::string> argv{bin("qn_startup_probe"), "cmdline"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

// Kept in one place because two tests expect it with different program names: "prog" for the
// option parser, the probe's full path for the client start-up.
std::string usage_line(const std::string &prog)
{
  return "    " + prog +
         " [-universe <universe_dir>] [-rc <filename>] [-group <group>] [-remote] [-debug] [-log <filename>]\n";
}

// Cut to unsigned because the status reader hands the inode back through an int. Both sides of a
// comparison must lose the same high bits. A file that cannot be read by stat() gives 0.
unsigned inode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_ino) : 0;
}

// What one read of Server_status gave.
struct ReadResult {
  // A pointer the reader left null shows up here as the text "(null)", so rows can compare plain
  // strings.
  int result;
  std::string host, ip;
  int port, kid_port, inode;
};

ReadResult read_status(const std::string &universe)
{
  char *host = nullptr, *ip = nullptr;
  ReadResult r{};
  // A number that no test file holds, so a value the reader never wrote can be told from one it
  // read, including 0.
  r.port = r.kid_port = r.inode = -7;
  r.result = process_server_file("tester", &host, &ip, universe.c_str(), &r.port, &r.kid_port, &r.inode);
  r.host = host ? host : "(null)";
  r.ip = ip ? ip : "(null)";
  // The reader hands over strings that the caller must free, so they are copied into the result
  // first. free() accepts the null pointers of values that were not found.
  free(host);
  free(ip);
  return r;
}

} // namespace

// ---------------------------------------------------------------- GUI options

TEST(StartupOptions, RecognisedOptionsLeaveTheRestForTheToolkit)
{
  Env env;
  // With the variable unset, the "env universe" checked below can come from nothing but the
  // option.
  env.unset("QUARN_UNIVERSE_DIR");
  RunResult r = cmdline({"-debug", "-universe", "/u/db", "-xrm", "foo"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  // Of six words, "-debug", "-universe" and its value are taken out. The program name, "-xrm" and
  // "foo" remain, moved together, and a null pointer must follow them as in a normal argv.
  EXPECT_EQ(field(r.out, "argc"), "3");
  EXPECT_EQ(field(r.out, "argv[0]"), "prog");
  EXPECT_EQ(field(r.out, "argv[1]"), "-xrm");
  EXPECT_EQ(field(r.out, "argv[2]"), "foo");
  EXPECT_EQ(field(r.out, "argv[3]"), "(null)");
  EXPECT_EQ(field(r.out, "prog"), "prog");
  EXPECT_EQ(field(r.out, "debug"), "1");
  EXPECT_EQ(field(r.out, "universe"), "/u/db");
  EXPECT_EQ(field(r.out, "env universe"), "/u/db");
  EXPECT_EQ(field(r.out, "rc"), "(null)");
  EXPECT_EQ(field(r.out, "group"), "(null)");
  EXPECT_EQ(field(r.out, "mode"), "local");
}

TEST(StartupOptions, UniverseChoice)
{
  // In remote mode the universe is handed to the caller but the environment is left alone: with
  // "/other" set and "/u/db" given, the caller gets "/u/db" and the variable stays "/other". The
  // second row puts -remote after -universe, so the export cannot be decided while -universe is
  // being read. In local mode the option beats the variable, and the choice is exported.
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *env_universe;  // nullptr: unset
    const char *universe;      // what the caller gets
    const char *exported;      // QUARN_UNIVERSE_DIR afterwards
    const char *mode;
  } cases[] = {
      {"remote records but does not export", {"-remote", "-universe", "/u/db"}, "/other", "/u/db", "/other", "remote"},
      {"remote after the universe", {"-universe", "/u/db", "-remote"}, nullptr, "/u/db", "(null)", "remote"},
      {"remote without a universe", {"-remote"}, "/other", "(null)", "/other", "remote"},
      {"local from the environment", {}, "/env/db", "/env/db", "/env/db", "local"},
      {"local, nothing known", {}, nullptr, "(caller)", "(null)", "local"},
      {"option over the environment", {"-universe", "/u/db"}, "/env/db", "/u/db", "/u/db", "local"},
      {"later universe wins", {"-universe", "/a", "-universe", "/b"}, nullptr, "/b", "/b", "local"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    if (c.env_universe)
      env.set("QUARN_UNIVERSE_DIR", c.env_universe);
    else
      env.unset("QUARN_UNIVERSE_DIR");
    RunResult r = cmdline(c.args, env);
    // A failed assertion here ends the whole test, so the rows after it are not run. The
    // expectations below let the loop go on.
    ASSERT_EQ(r.status, 0) << r.err;
    // The rows use nothing but known options, so just the program name may be left.
    EXPECT_EQ(field(r.out, "argc"), "1");
    EXPECT_EQ(field(r.out, "universe"), c.universe);
    EXPECT_EQ(field(r.out, "env universe"), c.exported);
    EXPECT_EQ(field(r.out, "mode"), c.mode);
  }
}

TEST(StartupOptions, LaterValuesReplaceEarlierOnesAndWholeWordsOnly)
{
  TempDir dir;
  std::string log1 = dir.file("first.log"), log2 = dir.file("second.log");
  Env env;
  // "-debugx" and "-universes" begin like known options but must pass through as they are, with
  // "x", which makes an argc of 4. The repeated -group and -rc show that the last value counts.
  RunResult r = cmdline({"-group", "g1", "-debugx", "-rc", "r1", "-log", log1, "-group", "g2", "x", "-rc", "r2",
                         "-log", log2, "-universes"},
                        env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(field(r.out, "group"), "g2");
  EXPECT_EQ(field(r.out, "rc"), "r2");
  EXPECT_EQ(field(r.out, "argc"), "4");
  EXPECT_EQ(field(r.out, "argv[1]"), "-debugx");
  EXPECT_EQ(field(r.out, "argv[2]"), "x");
  EXPECT_EQ(field(r.out, "argv[3]"), "-universes");
  EXPECT_EQ(field(r.out, "debug"), "0");
  // The first log file is opened at once; a second -log changes nothing.
  EXPECT_EQ(field(r.out, "logging"), "1");
  EXPECT_TRUE(file_exists(log1));
  EXPECT_FALSE(file_exists(log2));
}

TEST(StartupOptions, OptionWithoutItsValueShowsUsage)
{
  // The option stands last, so its value is missing. The words before it are valid, which shows
  // that the error is noticed even after other options were accepted.
  for (const char *opt : {"-log", "-universe", "-group", "-rc"}) {
    SCOPED_TRACE(opt);
    Env env;
    RunResult r = cmdline({"-debug", "-xrm", opt}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nUsage:\n" + usage_line("prog") + "\n"), std::string::npos) << r.err;
    // Nothing on standard output means the program ended inside the option parser, before the
    // probe could print what it had got.
    EXPECT_EQ(r.out, "");
  }
}

// ---------------------------------------------------------------- run-control file

TEST(StartupOptions, RunControlFileName)
{
  TempDir cwd;
  // An rc of "/home/jdoe/.quarnrc.jdoe" is the home directory, the fixed name, and a dot with the
  // user. An empty or unset user drops the dot too. A name given beforehand is kept unchanged,
  // whatever the user is.
  struct Case {
    const char *name;
    const char *home;  // nullptr: unset
    const char *user;  // nullptr: unset
    const char *preset;
    std::string rc;
    std::string home_after;
  } cases[] = {
      {"user appended", "/home/jdoe", "jdoe", nullptr, "/home/jdoe/.quarnrc.jdoe", "/home/jdoe"},
      {"empty user", "/home/jdoe", "", nullptr, "/home/jdoe/.quarnrc", "/home/jdoe"},
      {"no user", "/home/jdoe", nullptr, nullptr, "/home/jdoe/.quarnrc", "/home/jdoe"},
      {"given name kept", "/home/jdoe", "jdoe", "/etc/my.rc", "/etc/my.rc", "/home/jdoe"},
      {"no home: the current directory", nullptr, "jdoe", nullptr, cwd.path() + "/.quarnrc.jdoe", cwd.path()},
      {"empty home: the current directory", "", "jdoe", nullptr, cwd.path() + "/.quarnrc.jdoe", cwd.path()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    // Null and empty are separate cases here: null removes the variable, "" sets it to nothing.
    // Both must lead to the current directory.
    if (c.home)
      env.set("HOME", c.home);
    else
      env.unset("HOME");
    if (c.user)
      env.set("QUARN_USER", c.user);
    else
      env.unset("QUARN_USER");
    std::vector<std::string> argv{bin("qn_startup_probe"), "rc"};
    if (c.preset)
      argv.push_back(c.preset);
    // The probe is started in the temporary directory, so the rows without a home can name the
    // exact path they expect.
    RunResult r = run(argv, env, 60000, "", cwd.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "rc"), c.rc);
    // When the home directory was missing, the current directory must also be put into HOME, not
    // just used for the file name.
    EXPECT_EQ(field(r.out, "HOME"), c.home_after);
  }
}

// ---------------------------------------------------------------- Server_status

TEST(ServerStatus, ClientStartupReadsTheRealFile)
{
  TempUniverse u;
  std::string path = u.universe + "/Server_status";
  // The server's own form (key, colon, tab), a tab-only line, comments, an
  // empty line, and a last line without its newline.
  write_file(path,
             "SERVER_HOST_IP:\t127.0.0.1,127.0.0.2\n"
             "SERVER_HOSTNAME\tdbhost\n"
             "QUARN_PORT_NUMBER:\t16152\n"
             "#\n# Invoked 2024/01/02,03:04:05\n#\n"
             "\n"
             "QUARN_KID_NUMBER:\t16153");
  Env env = u.env();
  // This ends up as the suffix of the run-control file checked below.
  env.set("QUARN_USER", "jdoe");
  RunResult r = run({bin("qn_startup_probe"), "psyched"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(field(r.out, "result"), "0");
  // The name is the path the probe was started with, directories included, unlike the fixed "prog"
  // of the option tests.
  EXPECT_EQ(field(r.out, "prog"), bin("qn_startup_probe"));
  EXPECT_EQ(field(r.out, "universe"), u.universe);
  EXPECT_EQ(field(r.out, "host"), "dbhost");
  EXPECT_EQ(field(r.out, "ip"), "127.0.0.1,127.0.0.2");
  EXPECT_EQ(field(r.out, "port"), "16152");
  // This value comes from the line without a newline. Cutting the last character blindly would
  // give 1615.
  EXPECT_EQ(field(r.out, "kid port"), "16153");
  // The inode identifies the very file that was read, so it is compared with the one on disk.
  EXPECT_EQ(field(r.out, "inode"), std::to_string(inode_of(path)));
  EXPECT_EQ(field(r.out, "rc"), u.user_home + "/.quarnrc.jdoe");
  EXPECT_EQ(r.err, "");
}

TEST(ServerStatus, UnknownKeyEndsTheProgram)
{
  TempUniverse u;
  std::string path = u.universe + "/Server_status";
  // The unknown key stands third of four lines: the two ports before it must be kept and the host
  // name after it must not be read.
  write_file(path, "QUARN_PORT_NUMBER:\t4100\nQUARN_KID_NUMBER:\t4101\nSERVER_COLOUR:\tblue\nSERVER_HOSTNAME:\th\n");
  RunResult r = run({bin("qn_startup_probe"), "psyched"}, u.env());
  // An unknown key is fatal for a starting client, unlike the missing file and missing universe
  // tested below, which end with status 0. The result is still printed before the exit.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(field(r.out, "result"), "203");
  // Values before the bad line stay; nothing after it is read.
  EXPECT_EQ(field(r.out, "port"), "4100");
  EXPECT_EQ(field(r.out, "kid port"), "4101");
  EXPECT_EQ(field(r.out, "host"), "(null)");
  EXPECT_EQ(r.out.find("went on"), std::string::npos);
  EXPECT_NE(r.err.find("The file '" + path + "' is malformed.\n"
                       "I have no idea what 'SERVER_COLOUR' is.\n"
                       "Please contact your Quarn Administrator.\n"),
            std::string::npos)
      << r.err;
}

TEST(ServerStatus, MissingFileIsReportedAndTheProgramGoesOn)
{
  TempUniverse u;
  // The fresh universe has no Server_status. The start-up returns 202 with a message, and the
  // probe then carries on to its last line.
  RunResult r = run({bin("qn_startup_probe"), "psyched"}, u.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(field(r.out, "result"), "202");
  EXPECT_NE(r.out.find("went on\n"), std::string::npos);
  EXPECT_NE(r.err.find("Sorry, the Quarn server doesn't appear to be up.\n"
                       "I couldn't open its status file: " +
                       u.universe + "/Server_status\n"),
            std::string::npos)
      << r.err;
}

TEST(ServerStatus, NoUniverseShowsHowToGiveOne)
{
  Env env;
  // With no variable and no option there is no universe at all, which has its own code, 201, apart
  // from the 202 of a file that cannot be opened.
  env.unset("QUARN_UNIVERSE_DIR");
  RunResult r = run({bin("qn_startup_probe"), "psyched"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(field(r.out, "result"), "201");
  EXPECT_NE(r.out.find("went on\n"), std::string::npos);
  EXPECT_NE(r.err.find("Sorry, but I somehow need to know where the Quarn\n"
                       "universe is;  the env var 'QUARN_UNIVERSE_DIR'\n"
                       "is preferred, but you could use the command line if\n"
                       "you think that's better.\n"
                       "\nUsage:\n" +
                       usage_line(bin("qn_startup_probe")) + "\n"),
            std::string::npos)
      << r.err;
}

TEST(ServerStatus, LineForms)
{
  // A list of 100 addresses: 1092 characters of addresses and 99 commas make 1191. The assertion
  // below guards this length, so that shortening the list by accident does not turn the long-line
  // row into an ordinary one.
  std::string many;
  for (int i = 1; i <= 100; i++)
    many += (i > 1 ? "," : "") + ("10.0.100." + std::to_string(i));
  ASSERT_GT(many.size(), 1100u);
  // The expected values tell what was read before a line stopped the reader. In "key without a
  // value" the first port is 1, the second stays -7 and the host stays "(null)", as reading ends
  // at the bad line. In "value ends at a tab" the blank and the colon inside the value are kept
  // and the text after the tab is dropped.
  struct Case {
    const char *name;
    std::string text;
    int result;
    std::string host, ip;
    int port, kid_port;
  } cases[] = {
      {"colon and tab", "SERVER_HOST_IP:\t10.1.2.3\n", 0, "(null)", "10.1.2.3", -7, -7},
      {"colon only", "SERVER_HOST_IP:10.1.2.3\n", 0, "(null)", "10.1.2.3", -7, -7},
      {"tab only", "SERVER_HOST_IP\t10.1.2.3\n", 0, "(null)", "10.1.2.3", -7, -7},
      {"value ends at a tab", "SERVER_HOSTNAME:\tdb host:1\tnote\n", 0, "db host:1", "(null)", -7, -7},
      {"comments and empty lines", "#QUARN_PORT_NUMBER:\t1\n\n#\nQUARN_PORT_NUMBER:\t2\n", 0, "(null)", "(null)", 2,
       -7},
      {"last line without newline keeps its digits", "QUARN_PORT_NUMBER:\t16152\nQUARN_KID_NUMBER:\t16163", 0,
       "(null)", "(null)", 16152, 16163},
      {"a later line replaces", "SERVER_HOSTNAME:\ta\nSERVER_HOSTNAME:\tb\n", 0, "b", "(null)", -7, -7},
      {"over-long address list read whole", "SERVER_HOST_IP:\t" + many + "\nQUARN_PORT_NUMBER:\t5\n", 0, "(null)",
       many, 5, -7},
      {"unknown key after the ports", "QUARN_PORT_NUMBER:\t1\nQUARN_KID_NUMBER:\t2\nBOGUS:\tx\n", 203, "(null)",
       "(null)", 1, 2},
      {"key without a value", "QUARN_PORT_NUMBER:\t1\nQUARN_KID_NUMBER:\t\nSERVER_HOSTNAME:\th\n", 203, "(null)",
       "(null)", 1, -7},
      {"bare key on the last line", "SERVER_HOSTNAME:\th\nQUARN_KID_NUMBER", 203, "h", "(null)", -7, -7},
      {"empty file", "", 0, "(null)", "(null)", -7, -7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir universe;
    // The reader is given the directory alone and adds this name itself, so the file must be
    // called exactly this.
    std::string path = universe.file("Server_status");
    write_file(path, c.text);
    ReadResult r = read_status(universe.path());
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.ip, c.ip);
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.kid_port, c.kid_port);
    // Checked for the malformed rows too: the inode must be filled in even when the result is 203.
    EXPECT_EQ(static_cast<unsigned>(r.inode), inode_of(path));
  }
}

TEST(ServerStatus, NoUniverseAndNoFile)
{
  // A universe whose directory does not exist is treated like one without a status file.
  ReadResult r = read_status("/nonexistent-quarn-universe");
  EXPECT_EQ(r.result, 202);
  EXPECT_EQ(r.port, -7);
  char *host = nullptr, *ip = nullptr;
  int port = -7, kid = -7, inode = -7;
  // A null universe is a different error from a missing file. The host must stay null, so there is
  // nothing to free.
  EXPECT_EQ(process_server_file("tester", &host, &ip, nullptr, &port, &kid, &inode), 201);
  EXPECT_EQ(host, nullptr);
}

TEST(ServerStatus, ChangeWatchReportsEachChangeOnce)
{
  TempUniverse u;
  // The watch is called in this process and not through a probe, so the directories go into the
  // test's own environment, and they must be there before qn_dir_prep() is called.
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  std::string path = u.universe + "/Server_status";

  // Starts the watch with no time remembered. The test then goes on as one sequence: each call of
  // db_status_file() both answers and remembers, so calls cannot be moved or left out.
  db_reset_timestamp();
  EXPECT_EQ(db_status_file(), 0);  // no file yet
  write_file(path, "QUARN_PORT_NUMBER:\t1\n");
  EXPECT_EQ(db_status_file(), 1);
  EXPECT_EQ(db_status_file(), 0);
  // After a reset the unchanged file counts as new once more, then is quiet again.
  db_reset_timestamp();
  EXPECT_EQ(db_status_file(), 1);
  EXPECT_EQ(db_status_file(), 0);

  // A change in a later second is seen once (the file's clock decides when
  // that second has come).
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  int mode = 0600;
  ASSERT_TRUE(wait_until(
      [&] {
        // Flips the group read bit, so the mode goes between 0640 and 0600 and each chmod() is a
        // real change. That moves the file's change time without touching its content. The
        // variable lives outside the lambda so that the second wait below can carry on from it.
        mode ^= 0040;
        struct stat now;
        return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 && stat(path.c_str(), &now) == 0 &&
               now.st_ctime != before.st_ctime;
      },
      5000, 50));
  // The wait may have changed the file several times, but the watch was not asked in between, so
  // they count as one change.
  EXPECT_EQ(db_status_file(), 1);
  EXPECT_EQ(db_status_file(), 0);

  // A removed file forgets the time, so a new one counts even within the second.
  ASSERT_EQ(unlink(path.c_str()), 0);
  // This call must come between the removal and the new file, as it is the one that notices the
  // file is gone and drops the remembered time.
  EXPECT_EQ(db_status_file(), 0);
  write_file(path, "QUARN_PORT_NUMBER:\t2\n");
  EXPECT_EQ(db_status_file(), 1);
  EXPECT_EQ(db_status_file(), 0);

  // Any change of the time counts, also one within the second (a server
  // writing the file and its helper adding its port a moment later).
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        // The loop repeats because the clock used for file times can move in steps, and a chmod()
        // right after the last change may get the same time. It ends as soon as seconds or
        // nanoseconds differ.
        mode ^= 0040;
        struct stat now;
        return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 && stat(path.c_str(), &now) == 0 &&
               (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
      },
      5000, 1));
  EXPECT_EQ(db_status_file(), 1);
  EXPECT_EQ(db_status_file(), 0);
}

// A program that reads the file again when it changes is told what is wrong
// with it and goes on.
TEST(ServerStatus, MalformedFileReportedWithoutEndingTheProcess)
{
  TempDir universe;
  // The text stops in the middle of a key, as when a reader comes while the file is still being
  // written. The shortened key is unknown, and so the file counts as malformed.
  write_file(universe.file("Server_status"), "SERVER_HOST_IP:\t127.0.0.1\nQUARN_KID_NUM");
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid = 0, inode = 0;
  int code = process_server_file("tester", &host, &ip, universe.path().c_str(), &port, &kid, &inode);
  // Freed before the assertion, which would leave the test at once if it failed.
  free(host);
  free(ip);
  ASSERT_EQ(code, 203);
  testing::internal::CaptureStderr();
  // The call passes nothing but the code, yet the message names the bad key. The library must
  // therefore have kept it from the read above, and the report has to follow that read in the same
  // process.
  server_report_errcode(code);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is malformed.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("I have no idea what 'QUARN_KID_NUM' is.\n"), std::string::npos) << err;
}
