// The command-line client's entry without a server: the bare run, version
// and help, time functions, usage errors, the temporary directory, starting
// the servers, and the ways a server can be missing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

// The text built into the program, shown as long as the installation has no VERSION file.
const std::string Version = "Quarn v5.4.01\nAugust 28, 2019\n";
const std::string Hint = "Use: 'quarn -h' for a list of valid commands.\n";

// The time functions work in local time, so the zone is fixed at UTC; without it the expected
// seconds would hold on some machines only.
Env client_env(const TempUniverse &u)
{
  Env e = u.env();
  e.set("TZ", "UTC");
  return e;
}

// Runs the client to its end with a time limit of 60000, giving it the text as standard input and
// the directory, if there is one, to work in.
RunResult quarn(const std::vector<std::string> &args, const Env &env, const std::string &in = "",
                const std::string &dir = "")
{
  std::vector<std::string> argv{bin("quarn")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env, 60000, in, dir);
}

// The help's sections in their order, the file operations' synopses whole.
const std::vector<std::string> Help_marks = {
    "\nPassword functions:\n",
    "\nOther password functions:\n",
    "\nDisplaying a new issue form:\n",
    "\nDisplaying an existing issue form:\n",
    "\nAttribute comparison:\n",
    "\nFile operations:\n"
    "quarn -c ci         -f <file> -g <group> [-d dir] -t <title> [-i <issue[<:issue group>]>] [-p <file>]\n"
    "quarn -c co         -f <file> -g <group> [-d dir] -t <title> [-o] [-i <issue[<:issue group>]>] [-p <file>]\n"
    "quarn -c un_co      -f <file> -g <group>\n"
    "quarn -c intro      -f <file> -g <group> [-b] [-k] [-d folder] [-i <issue[<:issue group>]>]\n"
    "quarn -c branch     -f <file> -g <group> [-v version] -t <title> [-i <issue[<:issue group>]>] [-p <file>]\n"
    "quarn -c terminate  -f <file> -g <group> -v <version>\n"
    "quarn -c get        -f <file> -g <group> [-v version] [[-d dir] [-o] | [-z]]\n"
    "quarn -c get_issue  -f <issue> [-v version] [-g <issue group>] [[-d dir] [-o] | [-z]]\n"
    "quarn -c new_folder -f <folder> -g <group>\n"
    "quarn -c rename     -f <name> -g <group> -n <new_name>\n"
    "quarn -c rm         -f <file> -g <group> [-i <issue[<:issue group>]>] [-q]\n"
    "quarn -c rm_folder  -f <folder> -g <group> [-i <issue[<:issue group>]>] [-q]\n"
    "quarn -c rm_issue   -f <issue> [-g <issue group>] [-q]\n"
    "quarn -c modify_issue  -f <issue> [-g <issue group>] -a <attribute name:attribute value>\n"
    "quarn -c promote    -f <file> -v <version> -s <state> -g <group> [-i <issue[<:issue group>]>]\n"
    "quarn -c promote_issue   -f <issue> -s <state> [-g <issue group>]\n"
    "quarn -c dup        -f <thread> -n <new name> -g <group> -t <title> [-i <issue[<:issue group>]>]\n"
    "quarn -c bump       -f <file> -g <group> -t <title> [-r <new major>] [-i <issue[<:issue group>]>]\n"
    "\n  Options:\n",
    "\nCreating thread scripts:\n",
    "\nComparing two versions of a thread or two different threads:\n",
    "\n Creating a thread\n",
    "\n Thread and project editing:\n",
    "\nReport functions:\n",
    "\nTime functions:\n",
};

TEST(QuarnEntry, BareRunVersionAndHelp)
{
  TempUniverse u;
  Env e = client_env(u);
  RunResult bare = quarn({}, e);
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");
  // The bare run counts as a usage error: everything goes to standard error and standard output
  // stays empty. The built-in text is set off by blank lines, which the site's own text further
  // down doesn't get.
  EXPECT_EQ(bare.err, "\n" + Version + "\n\n" + Hint + "\n");

  RunResult v = quarn({"version"}, e);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, Version + "\n");

  // The installation's VERSION file stands in for the version text.
  write_file(u.home + "/VERSION", "Quarn site build 7");
  bare = quarn({}, e);
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err, "Quarn site build 7\n" + Hint + "\n");

  for (const char *h : {"-h", "help", "-help"}) {
    SCOPED_TRACE(h);
    RunResult r = quarn({h}, e);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 tries the very start of the text and nowhere else, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("Quarn site build 7\nUsage:\n", 0), 0u) << r.out;
    // Each search begins where the last match ended, so a section that is present but out of order
    // counts as missing. After a miss the position stays where it was, and the remaining sections
    // can still be found.
    size_t at = 0;
    for (const std::string &line : Help_marks) {
      size_t next = r.out.find(line, at);
      EXPECT_NE(next, std::string::npos) << line;
      if (next != std::string::npos)
        at = next + line.size();
    }
  }
}

TEST(QuarnEntry, SubCommandsWithoutServer)
{
  TempUniverse u;
  Env e = client_env(u);
  // The client runs as the same user as the test, so the expected name is looked up here rather
  // than written down.
  struct passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // Far longer than a time string can be, it must get the same answer as any unreadable one.
  const std::string long_arg(10000, 'x');
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // A time that can't be read is not an error: it prints -1 and ends with 0. A wrong number of
  // arguments prints the usage on standard error and ends with 1. In UTC, 2019/08/28 03:59:59 is
  // 18136 days and 14399 seconds after the epoch, 18136 * 86400 + 14399 = 1566964799; the
  // two-digit year 99 is read as 1999.
  const Row rows[] = {
      {{"whoami"}, 0, std::string(pw->pw_name) + "\n", ""},
      {{"WhoAmI"}, 0, std::string(pw->pw_name) + "\n", ""},
      {{"qn_time", "2019/08/28,03:59:59"}, 0, "1566964799\n", ""},
      {{"qn_time", "yesterday"}, 0, "-1\n", ""},
      {{"qn_time", long_arg}, 0, "-1\n", ""},
      {{"qn_fmt_time", "0", "%Y"}, 0, "1970\n", ""},
      {{"qn_fmt_time", "1566964799", "%d.%m.%Y %H:%M"}, 0, "28.08.2019 03:59\n", ""},
      {{"qn_time_val", "12/31/99", "%m/%d/%y"}, 0, "946598400\n", ""},
      {{"qn_fmt_time", "0"}, 1, "", "Usage: quarn qn_fmt_time <time val> <time fmt>\n"},
      {{"qn_fmt_time", "0", "%Y", "x"}, 1, "", "Usage: quarn qn_fmt_time <time val> <time fmt>\n"},
      {{"qn_time_val", "12/31/99"}, 1, "", "Usage: quarn qn_time_val <time string> <time fmt>\n"},
      {{"passwd"}, 1, "", "Invalid input.\nUsage:  quarn passwd <user>\n"},
      {{"user_info"}, 1, "", "Invalid input.\nUsage:  quarn user_info <user>\n"},
  };
  for (const Row &row : rows) {
    // Cut to 40 characters, so that the row with the long argument doesn't flood a failure
    // message.
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1].substr(0, 40) : ""));
    RunResult r = quarn(row.args, e);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  RunResult now = quarn({"qn_time"}, e);
  EXPECT_EQ(now.status, 0);
  long t = atol(now.out.c_str());
  // The clock moves on between the client's reading and this one, so a difference of up to 60
  // seconds passes.
  EXPECT_LE(labs(t - static_cast<long>(time(nullptr))), 60) << now.out;
}

TEST(QuarnEntry, EnvironmentAndStartUp)
{
  TempUniverse u;
  const std::string fatal_tail = "] does not exist and/or is not writeable.\n\n";
  {
    SCOPED_TRACE("a temporary directory that is missing");
    Env e = client_env(u);
    // The directory is checked before the command is looked at, so even "version", which needs no
    // temporary files, must fail.
    e.set("QUARN_TMP", u.root() + "/none");
    RunResult r = quarn({"version"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\nFATAL_ERROR: tmp directory [" + u.root() + "/none" + fatal_tail), std::string::npos)
        << r.err;
  }
  {
    SCOPED_TRACE("a temporary directory that is a file");
    // The path exists and can be written, but a plain file is refused with the same message as a
    // missing directory.
    write_file(u.root() + "/plain", "x");
    Env e = client_env(u);
    e.set("QUARN_TMP", u.root() + "/plain");
    RunResult r = quarn({"whoami"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FATAL_ERROR: tmp directory [" + u.root() + "/plain" + fatal_tail), std::string::npos);
  }
  {
    SCOPED_TRACE("no universe");
    Env e = client_env(u);
    // With no universe named, both commands stop before they look for a server, each with wording
    // of its own: the one wants a database to work with, the other one to start.
    e.unset("QUARN_UNIVERSE_DIR");
    RunResult r = quarn({"who"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The environment variable 'QUARN_UNIVERSE_DIR' must\nbe set to the database with which you "
                     "would like to work.\n");
    r = quarn({"start"}, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The environment variable 'QUARN_UNIVERSE_DIR' must\nbe set to the database you wish to "
                     "start.\n");
  }
  {
    SCOPED_TRACE("a working directory that was removed");
    Env e = client_env(u);
    // The shell removes the directory it stands in and then becomes the client through exec, so
    // the client starts with a working directory that no longer exists. The program's path is
    // passed as $0, which spares quoting it inside the command.
    RunResult r = run({"/bin/sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" version",
                       bin("quarn")},
                      e, 60000, "", u.root());
    // The lost directory earns a warning on standard error, but the command is still carried out.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Version + "\n");
    EXPECT_NE(r.err.find("quarn: Working directory ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("] invalid, moving to [/tmp]\n"), std::string::npos) << r.err;
  }
}

TEST(QuarnEntry, WithoutAServer)
{
  TempUniverse u;
  Env e = client_env(u);
  {
    SCOPED_TRACE("no status file");
    RunResult r = quarn({"peer"}, e);
    EXPECT_EQ(r.status, 1) << "nothing was done";
    EXPECT_NE(r.err.find("Sorry, the Quarn server doesn't appear to be up.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("I couldn't open its status file: " + u.universe + "/Server_status\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("the status file of a stopped server");
    // Two ports set aside for this block: nothing listens on them, so the status file reads
    // correctly and the connection itself is what fails.
    PortBlock ports(2);
    write_file(u.universe + "/Server_status", "QUARN_PORT_NUMBER:\t" + std::to_string(ports.base()) +
                                                  "\nQUARN_KID_NUMBER:\t" + std::to_string(ports.base() + 1) +
                                                  "\nSERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\n");
    RunResult r = quarn({"-c", "co", "-f", "a", "-g", "G"}, e);
    // An exit status keeps just the low eight bits: 1001 becomes 1001 - 3 * 256 = 233.
    EXPECT_EQ(r.status, 1001 & 0xff);
    EXPECT_NE(r.err.find("\n\n--------------------------\a\nProblems: connect_server()\n\n"), std::string::npos)
        << r.err;
  }
  {
    SCOPED_TRACE("a malformed status file");
    // The first line has a key the client knows; the second stops it. The message must name the
    // unknown key, and the status is 255.
    write_file(u.universe + "/Server_status", "QUARN_PORT_NUMBER:\t1\nBOGUS_KEY:\t2\n");
    RunResult r = quarn({"debug"}, e);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("I have no idea what 'BOGUS_KEY' is.\n"), std::string::npos) << r.err;
  }
}

// lm_up and start run their program directly: a path with blanks and shell
// characters is one path, and start's program runs detached.
TEST(QuarnEntry, StartingServers)
{
  TempUniverse u;
  // The blanks, quotes and dollar sign in the name would break or change a command line handed to
  // a shell.
  TempDir odd("qn odd 'dir' $x");
  const std::string home = odd.path() + "/home";
  const std::string universe = odd.path() + "/uni verse";
  make_dirs(home + "/bin");
  make_dirs(universe);
  // Kept out of the odd directory on purpose: the path is written into the script between double
  // quotes, where a $x would be expanded.
  const std::string record = u.root() + "/record";
  // Records the path the script was started by, its number of arguments and its own line from
  // /proc. "read" is built into the shell, so no other process is involved. The record is written
  // under another name and then moved, so a test that sees the file sees all of it.
  const std::string stand_in = "#!/bin/sh\n"
                               "read -r stat < /proc/$$/stat\n"
                               "printf '%s|%s|%s\\n' \"$0\" \"$#\" \"$stat\" > \"" +
                               record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n";
  write_file(home + "/bin/quarn_lm", stand_in, 0755);
  write_file(universe + "/qn_startup", stand_in, 0755);
  Env e = client_env(u);
  e.set("QUARN_HOME", home).set("QUARN_UNIVERSE_DIR", universe);

  struct Row {
    const char *cmd;
    std::string program;
    bool detached;
  };
  const Row rows[] = {{"lm_up", home + "/bin/quarn_lm", false},
                      {"LM_UP", home + "/bin/quarn_lm", false},
                      {"start", universe + "/qn_startup", true},
                      {"up", universe + "/qn_startup", true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.cmd);
    // Without this the wait below would end at once on the record of the row before.
    unlink(record.c_str());
    Process p({bin("quarn"), row.cmd}, e);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait(60000));
    EXPECT_EQ(p.exit_status(), 0) << p.err();
    // The client may have ended before a detached program has even started, so its end doesn't
    // mean that the record is there.
    ASSERT_TRUE(wait_until([&] { return file_exists(record); }));
    std::string got = read_file(record);
    // "|0|" means the program got no arguments: the path was not split at its blanks.
    EXPECT_EQ(got.rfind(row.program + "|0|", 0), 0u) << got;
    // /proc/<pid>/stat: pid (comm) state ppid pgrp session ...
    std::string stat = got.substr(row.program.size() + 3);
    // Cutting off the program and the three characters of "|0|" leaves the line from /proc.
    long pid = 0, ppid = 0, pgrp = 0, session = 0;
    // The command name in parentheses may itself hold blanks or parentheses, so the fields are
    // counted from the last ")".
    size_t close_paren = stat.rfind(')');
    ASSERT_NE(close_paren, std::string::npos);
    pid = atol(stat.c_str());
    // Skips the state letter and reads three numbers. From "12 (sh) S 1 12 12" it takes parent 1,
    // process group 12 and session 12.
    ASSERT_EQ(sscanf(stat.c_str() + close_paren + 1, " %*c %ld %ld %ld", &ppid, &pgrp, &session), 3);
    if (row.detached) {
      // A session carries the id of the process that created it, so equal numbers mean that the
      // program leads its own session.
      EXPECT_EQ(session, pid) << "a session of its own, away from the terminal";
      // The detached child says so before it runs the program, so the
      // line is there once the program has run; the parent may have ended
      // before it was written.
      EXPECT_NE(p.err().find("Starting qn_startup\n"), std::string::npos) << p.err();
    }
  }
}

} // namespace
