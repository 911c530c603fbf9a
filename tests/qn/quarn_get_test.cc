// The command form against a running universe whose daemons keep a real
// SCCS store: the read-only get, the dispatcher's refusals and endings, the
// name printers and the report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../qn_server/server/daemon_program.h"
#include "command_log.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "server_rig.h"
#include "vcsd_borrow.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

// The contents of versions 1.1, 1.2 and 1.3 in order. Only the last holds the SCCS keyword %I%,
// which a read-only get replaces with the version: "two %I%" comes out as "two 1.3".
const char *const Texts[] = {"one\n", "one\ntwo\n", "one\ntwo %I%\nthree\n"};

// An item's description as the tests need it: not checked out, not binary, no branches, keywords
// expanded. The times lie 100 seconds back, so they are never ahead of the clock.
std::string info_text(const std::string &version)
{
  long now = static_cast<long>(time(nullptr)) - 100;
  return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + std::to_string(now) + "\tx\nTIME_CHECKED_IN\t" +
         std::to_string(now) + "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000001\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\n"
         "CHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

// A missing file gives -1, which has all bits set: it fails a check that no write bit is there,
// but would pass one that looks for execute bits. The test of a get therefore checks the write
// bits as well.
int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Files of the temporary directory whose names begin with the prefix.
std::vector<std::string> tmp_files(const std::string &dir, const std::string &prefix)
{
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      out.push_back(e.path().string());
  return out;
}

class QuarnGet : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The groups must exist before the server starts below; their names set the kinds apart:
    // files, issues, threads and projects.
    g_ = rig_.group("G");
    rig_.group("++ISSUES++");
    rig_.group("G##Threads");
    rig_.group("++PROJECT++P");
    // The execute bits on the description file are the ones a get must put on the copy it writes.
    // Version 1.3 is what seed() will have reached, so the description and the store agree by the
    // time a test runs.
    write_file(g_ + "/Info/src/a.c", info_text("1.3"), 0755);
    write_file(rig_.universe + "/DOMAIN_01/++ISSUES++/Info/" + issue12(), info_text("1.1"));
    write_file(rig_.universe + "/DOMAIN_01/G##Threads/Info/T", info_text("1.4"));
    // Both limits have to be in the environment before the server starts, since it is given its
    // variables then.
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    rig_.env.set("QUARN_VCSD_REQ_TO", "6");
    // Two daemons and no more: one not given back would leave a borrower
    // waiting in vain.
    program_ = std::make_unique<DaemonProgram>(rig_, true);
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    // Both daemons must be counted before the program is taken away; the other way round, the
    // second might never come up.
    ASSERT_TRUE(wait_until([&] { return rig_.daemon_pids().size() == 2; }));
    program_->take_away();
    // Copied once the rig is up. The runs use this copy, and a test that needs another variable
    // makes its own, so the rig's environment stays as it was.
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
    // Comes last because it borrows a daemon from the running server.
    seed();
  }

  // The display name of issue 12 in the main issues group.
  static std::string issue12() { return "I...-.12"; }

  // src/a.c at 1.1, 1.2 and 1.3 through this library's own sequences.
  void seed()
  {
    // The sequences are called in this process, not in a client, so the process needs the same
    // directories as the rig. They are set before qn_dir_prep(), and the group and the server
    // connection follow it.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group("G"), 0);
    ASSERT_EQ(join_server(rig_), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig_.u.root() + "/seed";
    write_file(src + "/a.c", Texts[0]);
    // Brings the first text in as version 1.1. The log is shown on failure because that is where
    // these sequences leave their reasons.
    EXPECT_EQ(perform_intro(sock, 0, "a.c", "src", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    // Each round checks out the latest version, compares it with the text before, writes the next
    // one and checks that in: with i = 1 the file holds Texts[0], becomes Texts[1], and the delta
    // on 1.1 makes 1.2; with i = 2 the delta on 1.2 makes 1.3.
    for (int i = 1; i < 3; i++) {
      const std::string dest = src + "/co/src/a.c";
      ASSERT_EQ(perform_edit(sock, 0, "src/a.c", dest.c_str(), "", 0, 0, ""), 0) << read_file(log_filename());
      EXPECT_EQ(read_file(dest), Texts[i - 1]);
      write_file(dest, Texts[i]);
      const std::string rev = "1." + std::to_string(i);
      ASSERT_EQ(perform_delta(sock, 0, "src/a.c", dest.c_str(), rev.c_str(), 0, "step", ""), 0)
          << read_file(log_filename());
    }
    // The daemon goes back before the server is left. With two in all, keeping one would leave the
    // tests a single daemon.
    vcs_daemon_disconnect(sock);
    // Removed so that a test looking for logs left by the client doesn't meet this one.
    unlink(log_filename());
    leave_server();
  }

  // Runs the client in the work directory, where a get without -d puts its file. A test may pass
  // an environment of its own in place of the usual one.
  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "", const Env *env = nullptr)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env != nullptr ? *env : env_, 60000, in, work_);
  }
  std::vector<std::string> logs() { return tmp_files(rig_.u.tmp, "QUARN"); }

  ServerRig rig_;
  std::unique_ptr<DaemonProgram> program_;
  Env env_;
  std::string g_;
  std::string work_;
};

// The two lines that close a failed run, with the command as it was typed.
std::string failed(const std::string &cmd)
{
  return "ERROR!  An error has occurred during the command 'quarn -c " + cmd + "'.\nError in command line.\n";
}

} // namespace

// A get writes the version read-only with the stored execute bits, leaves
// no log behind and gives the daemon back; -z, -d and -v choose the output
// and the version.
TEST_F(QuarnGet, GetWritesTheVersion)
{
  RunResult r = quarn({"-c", "get", "-f", "src/a.c", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The path within the group is kept, so src/ is made below the work directory. The keyword has
  // become the version.
  EXPECT_EQ(read_file(work_ + "/src/a.c"), "one\ntwo 1.3\nthree\n");
  EXPECT_EQ(mode_of(work_ + "/src/a.c") & 0222, 0);
  // These bits come from the description file, which SetUp wrote with mode 0755.
  EXPECT_EQ(mode_of(work_ + "/src/a.c") & 0111, 0111);
  EXPECT_TRUE(logs().empty());
  // Both daemons are free again: two borrowers are served at once.
  EXPECT_EQ(rig_.daemons_ready(2).size(), 2u);

  RunResult z = quarn({"-c", "get", "-f", "src/a.c", "-g", "G", "-z", "-v", "1.1"});
  ASSERT_EQ(z.status, 0) << z.err;
  EXPECT_EQ(z.out, "one\n");
  // The file that the version passes through on its way to standard output must be gone by the
  // end.
  EXPECT_TRUE(tmp_files(rig_.u.tmp, "QNSTO").empty());

  make_dirs(work_ + "/out");
  // With -d the file goes straight into the directory given, without its src/ part, and a slash at
  // the end does no harm.
  RunResult d = quarn({"-c", "get", "-f", "src/a.c", "-g", "G", "-d", "out/", "-v", "1.2"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(read_file(work_ + "/out/a.c"), "one\ntwo\n");

  // The directory is not made for the user: a missing one is refused, without the closing lines of
  // a failed command.
  RunResult nodir = quarn({"-c", "get", "-f", "src/a.c", "-g", "G", "-d", "nodir"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err, "Invalid directory specified.\n");
}

// -z puts the version after what standard output already holds, whether it
// is a file written from its start, one written after other output or one
// opened for appending.
TEST_F(QuarnGet, StandardOutputFile)
{
  const std::string get = bin("quarn") + " -c get -f src/a.c -g G -z -v 1.2";
  const struct {
    const char *line;
    const char *expected;
  } rows[] = {
      {"%s > out.txt", "one\ntwo\n"},
      {"{ printf 'head\\n'; %s; } > out.txt", "head\none\ntwo\n"},
      {"%s >> out.txt", "before\none\ntwo\n"},
  };
  for (const auto &row : rows) {
    // Put back for each row, as the first two truncate the file and only the appending one may
    // keep "before".
    write_file(work_ + "/out.txt", "before\n");
    char line[2048];
    // The row's line is the format itself, and its %s takes the whole get command.
    snprintf(line, sizeof line, row.line, get.c_str());
    RunResult r = run({"/bin/sh", "-c", line}, env_, 60000, "", work_);
    ASSERT_EQ(r.status, 0) << row.line << ": " << r.err;
    EXPECT_EQ(read_file(work_ + "/out.txt"), row.expected) << row.line;
  }
  EXPECT_TRUE(tmp_files(rig_.u.tmp, "QNSTO").empty());
}

// A removed item's version is read from the deleted-items area.
TEST_F(QuarnGet, RemovedItem)
{
  // The deleted-items area repeats the group's layout one level down. The item carries the suffix
  // .77 in both places, on its store file and on its description.
  const std::string archive = g_ + "/Archive";
  // Made beforehand because copy_file doesn't create directories; it throws when it fails, which
  // ends the test there.
  make_dirs(archive + "/Delete/Archive/SCCS/src");
  fs::copy_file(archive + "/SCCS/src/s.a.c", archive + "/Delete/Archive/SCCS/src/s.a.c.77");
  write_file(archive + "/Delete/Info/src/a.c.77", info_text("1.3"));
  RunResult r = quarn({"-c", "get", "-f", "src/a.c.77", "-g", "G/Archive/Delete", "-z", "-v", "1.2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n");
  // Without the suffix the name is not found here, although the item still exists under it in the
  // group proper.
  RunResult absent = quarn({"-c", "get", "-f", "src/a.c", "-g", "G/Archive/Delete", "-z"});
  EXPECT_EQ(absent.status, 255);
  const std::string tail = "Bad file name specified.  File not found in group.\n" + failed("get");
  // Checked first, since the subtraction below is unsigned and would wrap around for a shorter
  // text.
  ASSERT_GE(absent.err.size(), tail.size());
  EXPECT_EQ(absent.err.substr(absent.err.size() - tail.size()), tail) << absent.err;
}

// An existing copy is overwritten only when the user says so; -o asks
// nothing.
TEST_F(QuarnGet, ExistingCopies)
{
  // Mode 0644 makes this a writeable copy, which the question has to mention. Answering "n" is not
  // a failure: the status is 0 and the file stays as it is.
  write_file(work_ + "/src/a.c", "mine\n", 0644);
  RunResult no = quarn({"-c", "get", "-f", "src/a.c", "-g", "G"}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_EQ(no.out, "A WRITEABLE copy of the file already exists.\nShould I overwrite? [y/n] ");
  EXPECT_EQ(read_file(work_ + "/src/a.c"), "mine\n");

  RunResult forced = quarn({"-c", "get", "-f", "src/a.c", "-g", "G", "-o"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "");
  EXPECT_EQ(read_file(work_ + "/src/a.c"), "one\ntwo 1.3\nthree\n");

  // Depends on the forced get before it, which left a read-only copy: the question must now say
  // so.
  RunResult ro = quarn({"-c", "get", "-f", "src/a.c", "-g", "G"}, "y\n");
  EXPECT_EQ(ro.status, 0) << ro.err;
  EXPECT_EQ(ro.out, "A READ-ONLY copy of the file already exists.\nShould I overwrite? [y/n] ");
}

// Refusals of the dispatcher, each followed by the ending's lines.
TEST_F(QuarnGet, Refusals)
{
  struct Row {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The status is 1 or 255 depending on what was refused, but the closing lines are the same. The
  // report in a projects group has no message of its own, just those lines.
  const Row rows[] = {
      {"unknown command", {"-c", "frob", "-f", "a", "-g", "G"}, 1, "Bad command entered: frob\n" + failed("frob")},
      {"unknown group", {"-c", "get", "-f", "a", "-g", "Nope"}, 255,
       "Invalid group 'Nope' specified.\n" + failed("get")},
      {"unknown item", {"-c", "get", "-f", "src/b.c", "-g", "G"}, 255,
       "Bad file name specified.  File not found in group.\n" + failed("get")},
      {"missing description file", {"-c", "get", "-f", "src/a.c", "-g", "G", "-p", "/nonexistent/desc"}, 255,
       "Getting description file: No such file or directory\n" + failed("get")},
      {"report in a projects group", {"-c", "report", "-f", "R", "-g", "++PROJECT++P"}, 1, failed("report")},
      {"issue name outside issues", {"-c", "make_issuename", "-f", "src/a.c", "-g", "G"}, 1,
       "Non-issues group specified\n" + failed("make_issuename")},
      {"script name outside threads", {"-c", "make_threadscriptname", "-f", "src/a.c", "-g", "G"}, 1,
       "Non-threads group specified\n" + failed("make_threadscriptname")},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = quarn(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    // A refused command has nothing to point the user at, so it must not leave a log behind.
    EXPECT_TRUE(logs().empty());
  }

  struct Early {
    const char *name;
    std::vector<std::string> args;
    std::string err;
  };
  // A bad issue is noticed before the command itself begins, so the closing lines are absent. The
  // number is padded with dots to three places in the display name: 12 gives "I...-.12", while 999
  // needs none.
  const Early early[] = {
      {"bad issue number", {"-i", "abc"}, "Invalid issue number 'abc' specified.\n"},
      {"missing issue", {"-i", "999"}, "Issue 'I...-999' does not exist.\n"},
  };
  for (const Early &row : early) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"-c", "get", "-f", "src/a.c", "-g", "G"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.err);
  }
}

// The access list is asked with the command's operation for the group's kind.
TEST_F(QuarnGet, AccessListPerOperation)
{
  const std::string refused = "Sorry, the configured Access_list does not allow you to perform\nthis operation.\n";
  struct Row {
    const char *operation;
    std::vector<std::string> args;
  };
  // The same command asks for another operation depending on the group: get is Readonly for files,
  // Issue_view for issues and Thread_view for threads, and report differs in the same way.
  const Row rows[] = {
      {"Readonly", {"-c", "get", "-f", "src/a.c", "-g", "G"}},
      {"Issue_view", {"-c", "get", "-f", "12", "-g", "++ISSUES++"}},
      {"Thread_view", {"-c", "get", "-f", "T", "-g", "G##Threads"}},
      {"Issue_reports_view", {"-c", "report", "-f", "R", "-g", "++ISSUES++"}},
      {"File_reports_view", {"-c", "report", "-f", "R", "-g", "G"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.operation);
    // Replaces the whole list, so only this row's operation is closed to the user. If the client
    // asked for any other, it would not be refused and the row would fail.
    write_file(rig_.universe + "/Tables/Access_list", std::string(row.operation) + "\tnobody\n");
    RunResult r = quarn(row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused + failed(row.args[1]));
  }
}

// The name printers print without a line end.
TEST_F(QuarnGet, NamePrinters)
{
  RunResult issue = quarn({"-c", "make_issuename", "-f", "12", "-g", "++ISSUES++"});
  EXPECT_EQ(issue.status, 0) << issue.err;
  EXPECT_EQ(issue.out, issue12());
  RunResult script = quarn({"-c", "make_threadscriptname", "-f", "T", "-g", "G##Threads"});
  EXPECT_EQ(script.status, 0) << script.err;
  // Without -v the name takes the latest version from the thread's description, 1.4; a version
  // given with -v takes its place.
  EXPECT_EQ(script.out, "qn_build_T_v1.4");
  RunResult chosen = quarn({"-c", "make_threadscriptname", "-f", "T", "-g", "G##Threads", "-v", "1.2"});
  EXPECT_EQ(chosen.out, "qn_build_T_v1.2");
}

// A READONLY before-script that fails cancels the get: its output is in the
// log the user is pointed at, or its notice is shown instead.
TEST_F(QuarnGet, BeforeScriptFailure)
{
  const std::string script = rig_.u.root() + "/before.sh";
  // Writes its arguments and the action's name to its output, which ends up in the log. With NOTE
  // set it also leaves a notice in the temporary directory, so one script serves both halves of
  // the test.
  write_file(script,
             "#!/bin/sh\necho \"args:$#:$1:$2:$3\"\n"
             "if [ -n \"$NOTE\" ]; then printf 'stop here\\n' > \"$QUARN_TMP/Quarn_notice.$QUARN_PID.4\"; fi\n"
             "echo \"action:$QUARN_ACTION\"\nexit 4\n",
             0755);
  write_file(g_ + "/Tables/Actions", "READONLY.APPLY\t" + script + "\t\n");
  RunResult r = quarn({"-c", "get", "-f", "src/a.c", "-g", "G"});
  // The client ends with the script's own exit status.
  EXPECT_EQ(r.status, 4);
  const std::string head = "ERROR!  Please check the error log file for more details:\n\t\t";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  // The path is the rest of the line after the heading, up to the line end.
  const std::string log = r.err.substr(head.size(), r.err.find('\n', head.size()) - head.size());
  const std::string text = read_file(log);
  // The script is given three arguments: the item, the version chosen and the full path of the
  // file about to be written.
  EXPECT_NE(text.find("args:3:src/a.c:1.3:" + work_ + "/src/a.c\n"), std::string::npos) << text;
  EXPECT_NE(text.find("action:READONLY_BEFORE\n"), std::string::npos) << text;
  EXPECT_FALSE(file_exists(work_ + "/src/a.c"));
  // Removed here because the second half ends by checking that no log is left.
  unlink(log.c_str());

  Env noted = env_;
  // The client hands its environment on to the script, so setting the variable for the one is
  // enough to reach the other.
  noted.set("NOTE", "1");
  RunResult n = quarn({"-c", "get", "-f", "src/a.c", "-g", "G"}, "", &noted);
  EXPECT_EQ(n.status, 4);
  // The notice goes to standard output and takes the place of the pointer to the log, which is
  // then not kept.
  EXPECT_EQ(n.out.rfind("\n*** NOTICE ***\nstop here\n", 0), 0u) << n.out;
  EXPECT_EQ(n.err, "Error in command line.\n");
  EXPECT_TRUE(logs().empty());
}

// A fatal signal is reported and ends the run with 255.
TEST_F(QuarnGet, FatalSignal)
{
  const std::string script = rig_.u.root() + "/wait.sh";
  const std::string ready = rig_.u.root() + "/ready";
  const std::string gate = rig_.u.root() + "/gate";
  // Holds the get at a known point: the script announces itself through "ready" and then waits for
  // "gate". It removes both files once it is let go.
  write_file(script,
             "#!/bin/sh\ntouch '" + ready + "'\nwhile [ ! -e '" + gate + "' ]; do sleep 0.05; done\nrm -f '" +
                 ready + "' '" + gate + "'\n",
             0755);
  write_file(g_ + "/Tables/Actions", "READONLY.APPLY\t" + script + "\t\n");

  Process crashed({bin("quarn"), "-c", "get", "-f", "src/a.c", "-g", "G", "-z"}, env_, work_);
  ASSERT_TRUE(crashed.start());
  // The signal is sent only after the script runs, so the client is surely past its start and in
  // the middle of the get.
  ASSERT_TRUE(wait_until([&] { return file_exists(ready); }));
  crashed.signal(SIGSEGV);
  ASSERT_TRUE(crashed.wait());
  // Opened after the client has ended, so that the script, which may outlive it, leaves its loop
  // instead of waiting on.
  write_file(gate, "");
  EXPECT_EQ(crashed.exit_status(), 255);
  EXPECT_EQ(crashed.err().rfind("\n\nA fatal exception has occurred in quarn!\n", 0), 0u) << crashed.err();
  // 11 is the number of SIGSEGV.
  EXPECT_NE(crashed.err().find("Signal: 11\t"), std::string::npos) << crashed.err();
}

// With no daemon to lend, the server refuses after its waiting time; the
// get fails with the reason in its log. An interrupt while it waits does
// not end the run.
TEST(QuarnGetNoDaemon, ServerRefusesTheDaemon)
{
  ServerRig rig;
  const std::string g = rig.group("G");
  write_file(g + "/Info/a.c", info_text("1.1"));
  rig.env.set("QUARN_VCSD_STARTUP", "2");
  // The server gives up on the request after 6 seconds; the check of the time waited below allows
  // half a second less.
  rig.env.set("QUARN_VCSD_REQ_TO", "6");
  DaemonProgram program(rig, false);
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  TempDir work("qnwork");
  // Taken before the client starts, so the time measured includes its start and can only be longer
  // than the wait itself.
  const auto asked = std::chrono::steady_clock::now();
  Process quarn({bin("quarn"), "-c", "get", "-f", "a.c", "-g", "G"}, rig.env, work.path());
  ASSERT_TRUE(quarn.start());
  // The interrupt must arrive during the wait, and the server's line about queuing is the sign
  // that it has begun. Sent earlier, it might hit the client while it is still starting.
  ASSERT_TRUE(rig.server().wait_for_err("    ...queuing request.\n")) << rig.server().err();
  quarn.signal(SIGINT);
  ASSERT_TRUE(quarn.wait(60000));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_GE(waited, 5.5);
  RunResult r;
  r.status = quarn.exit_status();
  r.err = quarn.err();
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string head = "Server has rejected the request for a Vcs Daemon!\n"
                           "ERROR!  Please check the error log file for more details:\n\t\t";
  // The message follows the time banner of a pause in the output.
  const size_t at = r.err.find(head);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Measured from where the heading was found, not from the start of the text, since other output
  // comes before it.
  const std::string log = r.err.substr(at + head.size(), r.err.find('\n', at + head.size()) - at - head.size());
  EXPECT_NE(read_file(log).find("perform_get(): No Vcs Daemon Connection"), std::string::npos);
  unlink(log.c_str());
  EXPECT_FALSE(file_exists(work.file("a.c")));
}

// A saved report runs by name into <name>.rpt, or onto standard output.
TEST(QuarnReport, WritesTheReport)
{
  ServerRig rig;
  const std::string g = rig.group("++ISSUES++");
  write_file(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t60\n");
  // Two issues are enough to show the order of the rows and the line between them.
  for (const char *n : {"1", "2"})
    write_file(g + "/Info/I...-.." + n,
               "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t1\n"
               "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
               "NUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t0\nATTRIBUTE\tTitle\t\ttitle " +
                   std::string(n) + "\n");
  // The report R names its format, Tabbed, and its filter, All. The filter's order numbers, -1 for
  // the issue and 0 for the title, put the issue column first; the format asks for the heading
  // line, a tab between fields and a line end after each record.
  write_file(rig.universe + "/Report_definitions/Database",
             "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
             "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
             "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
             "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
             "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
             "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
             "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
             "*.++ISSUES++.report_definition.R:\tReport.Format:\tTabbed\n"
             "*.++ISSUES++.report_definition.R:\tReport.FormatLocale:\t1\n"
             "*.++ISSUES++.report_definition.R:\tReport.Filter:\tAll\t1\n"
             "*.++ISSUES++.report_definition.R:\tReport.FilterLocale:\t1\n");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  TempDir work("qnwork");
  const std::string expected = "Issue\tTitle\nI...-..1\ttitle 1\nI...-..2\ttitle 2\n";
  RunResult r = run({bin("quarn"), "-c", "report", "-f", "R", "-g", "++ISSUES++", "-l", "d"}, rig.env, 60000, "",
                    work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(work.file("R.rpt")), expected);
  RunResult z = run({bin("quarn"), "-c", "report", "-f", "R", "-g", "++ISSUES++", "-l", "d", "-z"}, rig.env, 60000,
                    "", work.path());
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_EQ(z.out, expected);
  // The run onto standard output must not leave its temporary file behind.
  EXPECT_TRUE(tmp_files(rig.u.tmp, "QNRPT").empty());

  // The option "-l d" picks the database's definitions, and the message for an unknown name has to
  // say that it looked there.
  RunResult missing = run({bin("quarn"), "-c", "report", "-f", "Nope", "-g", "++ISSUES++", "-l", "d"}, rig.env,
                          60000, "", work.path());
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("Could not find Database report definition for 'Nope'.\n"), std::string::npos)
      << missing.err;
}

// A chart page written from the shell points at the Chart directory of the
// installation the program runs from.
TEST(QuarnReport, ChartPageNamesTheInstallationsChartDirectory)
{
  ServerRig rig;
  const std::string g = rig.group("++ISSUES++");
  write_file(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t60\nONE_OF_MANY\tPriority\tLow,High\n");
  // One Low and two High, in the order of the issue numbers; this is where the chart's values
  // "1,2" below come from.
  const char *const priorities[] = {"Low", "High", "High"};
  for (int n = 1; n <= 3; n++)
    write_file(g + "/Info/I...-.." + std::to_string(n),
               "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t1\n"
               "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
               "NUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t0\nATTRIBUTE\tTitle\t\tt\nATTRIBUTE\tPriority\t\t" +
                   std::string(priorities[n - 1]) + "\n");
  write_file(rig.universe + "/Report_definitions/Database",
             "*.*.report_format.Pie:\tReport.Format:\tPie Chart\n"
             "*.*.report_format.Pie:\tReport.Summary.Count:\t1\n"
             "*.++ISSUES++.report_filter.By priority:\tReportOrder.Priority:\t1\n"
             "*.++ISSUES++.report_filter.By priority:\tTitle:\t0\t*\n"
             "*.++ISSUES++.report_filter.By priority:\tPriority:\t0\tLow, High, \n"
             "*.++ISSUES++.report_definition.Pie:\tReport.Format:\tPie\n"
             "*.++ISSUES++.report_definition.Pie:\tReport.FormatLocale:\t1\n"
             "*.++ISSUES++.report_definition.Pie:\tReport.Filter:\tBy priority\t1\n"
             "*.++ISSUES++.report_definition.Pie:\tReport.FilterLocale:\t1\n");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  TempDir work("qnwork");
  RunResult r = run({bin("quarn"), "-c", "report", "-f", "Pie", "-g", "++ISSUES++", "-l", "d", "-z"}, rig.env, 60000,
                    "", work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The comparison is by text, so the path is built as the page is expected to hold it: the
  // program's directory with links resolved, and a "/.." that stays unresolved.
  const std::string installation = fs::canonical(bin_dir()).string() + "/..";
  EXPECT_NE(r.out.find("\ncodebase=\"" + installation + "/Chart\"\n"), std::string::npos) << r.out;
  // The counts follow the order of the choices, Low and then High. The filter also lists an empty
  // value, but no issue has one, and it gets no number in the page.
  EXPECT_NE(r.out.find("<PARAM name=sampleValues value=\"1,2\">\n"), std::string::npos) << r.out;
}
