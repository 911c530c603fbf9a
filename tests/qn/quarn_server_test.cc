// The command-line client against a running universe: unknown sub-commands,
// command-form errors, the sub-commands sent to the server, the shutdown
// dialogue, the rc file, and the work directories killed clients leave.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "server_rig.h"

using namespace qntest;

namespace {

// The per-process temporary directories of this account's programs.
std::set<std::string> work_dirs(const std::string &dir)
{
  // An account without a passwd entry gives the prefix "QNTMP_." instead of a null dereference.
  struct passwd *pw = getpwuid(getuid());
  // The closing dot keeps accounts apart: the prefix "QNTMP_al." does not match a directory named
  // "QNTMP_alice.77".
  const std::string prefix = std::string("QNTMP_") + (pw != nullptr ? pw->pw_name : "") + ".";
  std::set<std::string> out;
  // rfind with position 0 can match only at the start of the name, so this is a starts-with test.
  // A missing directory makes the iterator throw, which fails the test.
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      out.insert(e.path().filename().string());
  return out;
}

const std::string Hint = "Use: 'quarn -h' for a list of valid commands.\n";

// The message repeats only the command name, not its options, so callers pass the name the client
// ends up using: "rm" for rm_issue.
std::string Failed(const std::string &cmd)
{
  return "ERROR!  An error has occurred during the command 'quarn -c " + cmd + "'.\n";
}

class QuarnServer : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may take a running
  // server for granted.
  void SetUp() override
  {
    rig_.group("G");
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    env_ = rig_.env;
    env_.set("TZ", "UTC");
  }
  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, 60000, in);
  }
  // Waits until the server counts no connection but the given client's
  // (or, without one, a probe's).
  bool settled(WireClient *own = nullptr) { return rig_.settled(own); }
  // Whether the server still answers.
  bool server_answers()
  {
    // Each call opens a connection of its own, and the chain stops at the first step that fails.
    // Because t starts at 0, a reply that leaves it unset counts as no answer.
    WireClient c;
    int t = 0;
    return c.open(rig_.server_port()) && c.request(SERVER_TIME) == 0 && c.recv_num(&t) == 0 && t > 0;
  }
  ServerRig rig_;
  Env env_;
};

TEST_F(QuarnServer, RefusedCommandLines)
{
  // As a sub-command this must come back whole in the message; as an option value it must not
  // appear there at all.
  const std::string long_arg(10000, 'q');
  struct Row {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // A bare first word is a sub-command, while -c introduces a command that needs a file and a
  // group. The err column is the whole of the error output, so a stray or missing newline fails
  // the row.
  const Row rows[] = {
      {"unknown sub-command", {"frob"}, 1, "Unrecognized command 'frob'.\n" + Hint + "\n"},
      {"help is compared exactly", {"HELP"}, 1, "Unrecognized command 'HELP'.\n" + Hint + "\n"},
      {"a long sub-command", {long_arg}, 1, "Unrecognized command '" + long_arg + "'.\n" + Hint + "\n"},
      {"popup_issue without a number", {"popup_issue"}, 1, "No issue number specified.\n"},
      {"unknown option", {"-c", "co", "-Z"}, 1, "\nInvalid usage.\nUse quarn -h for list of commands.\n"},
      {"option without its argument", {"-c", "co", "-f"}, 1, "\nInvalid usage.\nUse quarn -h for list of commands.\n"},
      {"no command", {"-f", "a", "-g", "G"}, 1, "No -c flag specified.\n" + Hint + "\n"},
      {"neither file nor group", {"-c", "co"}, 1, "No file specified!\nNo group specified!\nPlease try again.\n"},
      {"no group", {"-c", "co", "-f", "a"}, 1, "No group specified!\nPlease try again.\n"},
      {"an issue command has its group", {"-c", "get_issue"}, 1, "No file specified!\nPlease try again.\n"},
      {"rename without a new name", {"-c", "rename", "-f", "a", "-g", "G"}, 1,
       "The \"rename\" command requires a new filename parameter, -n <new_name>.\n"},
      {"rename with an empty new name", {"-c", "rename", "-f", "a", "-g", "G", "-n", ""}, 1,
       "The \"rename\" command requires a new filename parameter, -n <new_name>.\n"},
      // Commands this client does not know reach the dispatcher, which
      // refuses them before it asks the server anything.
      {"a complete command line", {"-c", "frob", "-f", "a", "-g", "G", "-t", "t"}, 1,
       "Bad command entered: frob\n" + Failed("frob") + "Error in command line.\n"},
      // rm_issue is rm on the default issues group, which this universe
      // lacks.
      {"rm_issue is rm", {"-c", "rm_issue", "-f", "12"}, 255,
       "Invalid group '++ISSUES++' specified.\n" + Failed("rm") + "Error in command line.\n"},
      {"long values", {"-c", "frob", "-f", long_arg, "-g", long_arg, "-t", long_arg, "-i", long_arg}, 1,
       "Bad command entered: frob\n" + Failed("frob") + "Error in command line.\n"},
  };
  // Taken before the first run, because the directory may already hold entries that these clients
  // did not make.
  const std::set<std::string> tmp_before = work_dirs(rig_.u.tmp);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = quarn(row.args);
    // The checks in the loop are EXPECTs, so one failing row does not hide the rows after it.
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_EQ(work_dirs(rig_.u.tmp), tmp_before) << "each run removes its temporary directory";
  EXPECT_TRUE(server_answers());
}

TEST_F(QuarnServer, SubCommandsSentToTheServer)
{
  WireClient gui;
  const std::string id = identity("Issues", 41);
  // The second connection is opened with the identity just registered on the first, so this order
  // matters.
  ASSERT_TRUE(gui.open(rig_.server_port()));
  ASSERT_GT(gui.identify(id), 0);
  ASSERT_TRUE(gui.open_kid(rig_.kid_port(), id));

  for (const char *sub : {"peer", "reread"}) {
    SCOPED_TRACE(sub);
    RunResult r = quarn({sub});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // Shows that peer and reread sent this connection nothing, so the byte read after oob can only
  // be the work of oob.
  EXPECT_EQ(gui.kid_byte(300), -1);
  RunResult oob = quarn({"oob"});
  EXPECT_EQ(oob.status, 0) << oob.err;
  EXPECT_EQ(gui.kid_byte(), 'E');

  // The server's debug output is off until the client turns it on.
  EXPECT_TRUE(server_answers());
  // The request just answered was itself activity on a socket, so the missing text means the
  // output is off and not that the server was idle.
  EXPECT_EQ(rig_.server().out().find("Activity on socket"), std::string::npos);
  RunResult debug = quarn({"debug"});
  EXPECT_EQ(debug.status, 0) << debug.err;
  // Gives the server something to report now that the output is on. The report may arrive after
  // the reply, hence the wait on the next line.
  EXPECT_TRUE(server_answers());
  EXPECT_TRUE(rig_.server().wait_for_out("Activity on socket"));
}

TEST_F(QuarnServer, DownAsksWhileOthersAreConnected)
{
  WireClient gui;
  ASSERT_TRUE(gui.open(rig_.server_port()));
  ASSERT_GT(gui.identify(identity("Issues", 42, "alice", "ahost")), 0);
  ASSERT_TRUE(settled(&gui));
  // User, application and host are each padded to eight columns: "alice" gets three blanks,
  // "Issues" two and "ahost" three before the full stop.
  const std::string question = "\nThe following client is currently connected:\n"
                               "alice    is running Issues   on machine ahost   .\n"
                               "\nBringing the server down now will terminate any active application\n"
                               "\nDo you really want to do this? [y/n] ";
  // A plain no, an input that ends at once, and another letter without a newline all leave the
  // server up, and the client still exits with 0.
  for (const char *answer : {"n\n", "", "x"}) {
    SCOPED_TRACE(answer);
    // The client of the previous round may still be counted for a moment and would then change the
    // list in the question.
    ASSERT_TRUE(settled(&gui));
    RunResult r = quarn({"down"}, answer);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, question + "Whew... nothing worse than upset users!\n");
    EXPECT_TRUE(rig_.server().running());
  }
  // The access list may keep a user from stopping the server at all.
  write_file(rig_.universe + "/Tables/Access_list", "Quarn_down\tnobody\n");
  // The input already says yes, yet the output stays empty: the refusal comes before the question
  // is asked. The list takes effect without a restart or a reread.
  RunResult refused = quarn({"stop"}, "y\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Sorry, the configured Access_list does not allow you to perform\nthis operation.\n");
  EXPECT_TRUE(server_answers());
  // With the list still in place the stop below would be refused as well.
  unlink((rig_.universe + "/Tables/Access_list").c_str());

  ASSERT_TRUE(settled(&gui));
  RunResult yes = quarn({"stop"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, question + "Ooookay... but I warned you!\n");
  // The status file is checked only after the server process has ended, since the client may
  // return earlier.
  ASSERT_TRUE(rig_.server().wait(20000));
  EXPECT_FALSE(file_exists(rig_.status_file()));
}

TEST_F(QuarnServer, DownAloneAsksNothing)
{
  ASSERT_TRUE(settled());
  // The answer would decline if a question were asked, so the server going down shows that none
  // was.
  RunResult r = quarn({"down"}, "n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(rig_.server().wait(20000));
  EXPECT_FALSE(file_exists(rig_.status_file()));
}

TEST_F(QuarnServer, RcFile)
{
  struct passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // The file name carries the account name from the passwd entry, so the entry must exist before
  // this line.
  const std::string rc = rig_.u.user_home + "/.quarnrc." + pw->pw_name;
  const std::string on = "Allowing overwrite of writeable files.\n";
  const std::string ro = "Allowing overwrite of readonly files.\n";
  struct Row {
    const char *name;
    std::string text;
    bool writeable, readonly;
  };
  // Only the value "no", in any case, lifts a warning; "never" does not. In the last row "# " and
  // 252 x's make exactly 254 characters, so a reader taking 254 at a time would find the next
  // piece starting right at the key.
  const Row rows[] = {
      {"key, tab, value", "overwrite_warnings\tNO\n", true, false},
      {"key, colon, value in any case", "Overwrite_Readonly_Warnings:\tnO\n", false, true},
      {"the key alone is ignored", "overwrite_warnings\n", false, false},
      {"other values and comments", "# overwrite_warnings\tno\noverwrite_warnings\tnever\n\n", false, false},
      {"a value ends at a tab", "overwrite_warnings\tno\tcomment\n", true, false},
      // Read in pieces, the tail of this line would be a line of its own.
      {"an overlong line is skipped whole", "# " + std::string(252, 'x') + "overwrite_warnings\tno\n", false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(rc, row.text);
    // Without -debug, peer prints nothing; with it the client shows its settings, which is where
    // the rc file becomes visible.
    RunResult r = quarn({"peer", "-debug"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(on) != std::string::npos, row.writeable) << r.out;
    EXPECT_EQ(r.out.find(ro) != std::string::npos, row.readonly) << r.out;
    // Proves that the settings were printed, so a row expecting neither message cannot pass on
    // empty output.
    EXPECT_NE(r.out.find("Universe dir: " + rig_.universe + "\n"), std::string::npos) << r.out;
  }
  // Runs against the rc file the last row left behind, so the overlong line has to stay last in
  // the table.
  RunResult longline = quarn({"peer"});
  EXPECT_NE(longline.err.find("line 1: longer than 254 characters; skipped.\n"), std::string::npos)
      << longline.err;
}

// A client killed (-9) in the middle of a command leaves its work directory
// with what it held; the next client of the user removes it once the
// process has gone. A directory a client kept at its end, for the command
// log it sent the user to, stays with the log.
TEST_F(QuarnServer, WorkDirectoryOfAKilledClientGoesWithTheNextClient)
{
  const std::string g = rig_.universe + "/DOMAIN_01/G";
  for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
    make_dirs(g + area);
  const std::string work = rig_.u.root() + "/work", flags = rig_.u.root() + "/flags";
  make_dirs(work);
  make_dirs(flags);
  const std::string script = rig_.u.root() + "/before.sh";
  // The script reports that it has started, holds the client inside its command until the go file
  // appears, and then reports its own end.
  write_file(script,
             "#!/bin/sh\ntouch " + flags + "/waiting\nwhile [ ! -e " + flags + "/go ]; do sleep 0.05; done\ntouch " +
                 flags + "/ended\n",
             0755);
  write_file(g + "/Tables/Actions", "INTRODUCE.APPLY\t" + script + "\t\n");
  write_file(work + "/a.c", "a\n");
  write_file(work + "/b.c", "b\n");
  // Like quarn(), but started in the work directory, because the commands name their files without
  // a path.
  auto in_work = [&](const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, 60000, "", work);
  };
  const std::set<std::string> before = work_dirs(rig_.u.tmp);

  // Started as a Process and not through run(), since the test must act while the client is still
  // busy.
  Process killed({bin("quarn"), "-c", "intro", "-f", "a.c", "-g", "G"}, env_, work);
  ASSERT_TRUE(killed.start());
  ASSERT_TRUE(wait_until([&] { return file_exists(flags + "/waiting"); })) << killed.err();
  // For user alice and process 4321 this is "QNTMP_alice.4321". USER has to agree with the passwd
  // name that work_dirs() filters by, or the count below finds nothing.
  const std::string left = "QNTMP_" + env_.get("USER") + "." + std::to_string(killed.pid());
  // SIGKILL cannot be caught, so the client gets no chance to clean up after itself.
  killed.signal(SIGKILL);
  // Collects the dead child; until then its process number would still be taken.
  ASSERT_TRUE(killed.wait());
  // Its script, the only process that worked in the directory, ends too.
  write_file(flags + "/go", "");
  ASSERT_TRUE(wait_until([&] { return file_exists(flags + "/ended"); }));
  ASSERT_TRUE(work_dirs(rig_.u.tmp).count(left)) << "the killed client's directory is there";

  // Without an entry the next intro runs no script.
  write_file(g + "/Tables/Actions", "");
  RunResult in = in_work({"-c", "intro", "-f", "b.c", "-g", "G"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_FALSE(work_dirs(rig_.u.tmp).count(left)) << "the next client removed it";

  // Version 7.7 does not exist in the file just introduced, so the command fails and names its
  // log.
  RunResult failed = in_work({"-c", "get", "-f", "b.c", "-g", "G", "-v", "7.7"});
  EXPECT_NE(failed.status, 0) << failed.err;
  const std::string pointer = "ERROR!  Please check the error log file for more details:\n\t\t";
  const size_t at = failed.err.find(pointer);
  ASSERT_NE(at, std::string::npos) << failed.err;
  const size_t from = at + pointer.size();
  // The path runs from the end of the pointer text to the next newline, or to the end of the
  // output if there is none.
  const std::string log = failed.err.substr(from, failed.err.find('\n', from) - from);
  const std::string logged = read_file(log);
  // An empty log would make the comparison after the next client pass without proving anything.
  EXPECT_NE(logged, "");
  RunResult next = in_work({"-c", "get", "-f", "b.c", "-g", "G", "-v", "1.1", "-o"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file(log), logged);
  std::set<std::string> now = work_dirs(rig_.u.tmp);
  for (const std::string &d : before)
    now.erase(d);
  // The killed client's directory was removed and the successful clients cleared their own, which
  // leaves the one from the failed get.
  EXPECT_EQ(now.size(), 1u) << "only the directory kept for its log is left";
}

} // namespace
