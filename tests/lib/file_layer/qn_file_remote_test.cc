// The remote mode of the qn file layer, end to end: the probe program
// (which installs the remote layer) starts the real issues_kid, or the
// stand-in agent where a test needs an agent that misbehaves or answers what
// no real host would, and drives the layer's calls. Also the refusals of
// every program that never installs the remote layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

using Lines = std::vector<std::string>;

// The "= " result lines of a probe run.
Lines results(const std::string &out)
{
  // The output is cut at newlines, and a last line without one still counts. Lines with another
  // start are dropped, so "= fclose 0" gives "fclose 0" and other program output does not disturb
  // the comparison.
  Lines r;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind("= ", 0) == 0)
      r.push_back(line.substr(2));
    at = end + 1;
  }
  return r;
}

int count(const std::string &text, const std::string &what)
{
  int n = 0;
  // The search goes on one character after each hit, so overlapping matches would count
  // separately.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

std::string random_bytes(size_t n, unsigned seed)
{
  // The generator is seeded by the caller, so equal arguments give equal bytes and a failure can
  // be repeated.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char &c : s)
    c = static_cast<char>(gen() & 0xff);
  return s;
}

// One universe, a work directory for the agent's files and a private
// temporary directory for the probe's local copies.
struct Layer {
  TempUniverse u;
  TempDir work{"qnlayer"};
  TempDir copies{"qnlcopy"};
  TempDir logs{"qnllog"};

  std::string file(const std::string &name) const { return work.file(name); }
  std::string log_path() const { return logs.file("agent.log"); }
  // A log that was never written reads as empty, so requests() then gives an empty list and not an
  // error.
  std::string agent_log() const { return file_exists(log_path()) ? read_file(log_path()) : ""; }

  Env env() const
  {
    Env e = u.env();
    // The copies get a directory of their own through TMPDIR, which lets the "copies" command show
    // whether a call left one behind.
    e.set("TMPDIR", copies.path());
    return e;
  }

  // With the real agent.
  RunResult real(const Lines &commands, const Lines &options = {}) const
  {
    // What stands before "--" are options of the probe, and what follows is the list of commands,
    // run in order by one process. The tests therefore compare one list of results for the whole
    // run.
    Lines argv{bin("qn_issues_layer_probe"), "--kid", bin("issues_kid")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), commands.begin(), commands.end());
    return run(argv, env(), 120000);
  }

  // With the stand-in agent behaving as told; no send buffering, so that its
  // log shows only what the layer sent.
  RunResult fake(const std::string &how, const Lines &commands, const Lines &settings = {}) const
  {
    Lines argv{bin("qn_issues_layer_probe"), "--kid", bin("qn_layer_fake_agent"), "--plain", "--kid-env",
               "QN_FAKE_AGENT=" + how, "--kid-env", "QN_FAKE_AGENT_LOG=" + log_path()};
    // Each setting has the form NAME=value and needs its own --kid-env in front. The settings go
    // to the agent's environment, not to the probe's.
    for (const std::string &s : settings) {
      argv.push_back("--kid-env");
      argv.push_back(s);
    }
    argv.push_back("--");
    argv.insert(argv.end(), commands.begin(), commands.end());
    return run(argv, env(), 120000);
  }

  // The request codes the stand-in agent received.
  Lines requests() const
  {
    Lines r;
    std::string log = agent_log();
    for (size_t at = log.find("REQ "); at != std::string::npos; at = log.find("REQ ", at + 1))
      r.push_back(log.substr(at + 4, log.find('\n', at) - at - 4));
    return r;
  }
};

// ---- streams against the real agent

TEST(RemoteStream, ReadGivesTheAgentsBytes)
{
  struct Row {
    const char *name;
    size_t size;
    const char *mode;
  };
  // The sizes lie on both sides of the chunk limit: 1048576 bytes still fit in one chunk, one byte
  // more needs a second. The row's name is also the file's name, and its size is the seed of the
  // contents.
  const Row rows[] = {
    {"empty", 0, "rb"},
    {"one chunk exactly", 1048576, "rb"},
    {"two chunks", 1048577, "rb"},
    {"text mode", 5000, "r"},
  };
  Layer l;
  Lines cmds;
  for (const Row &r : rows) {
    write_file(l.file(r.name), random_bytes(r.size, static_cast<unsigned>(r.size)));
    cmds.insert(cmds.end(), {"read", l.file(r.name), r.mode, l.file(std::string(r.name) + ".out"), "copies"});
  }
  RunResult res = l.real(cmds);
  ASSERT_EQ(res.status, 0) << res.err;
  Lines expect;
  for (const Row &r : rows)
    expect.insert(expect.end(), {"read " + std::to_string(r.size), "fclose 0", "copies 0"});
  EXPECT_EQ(results(res.out), expect) << res.err;
  for (const Row &r : rows)
    EXPECT_EQ(read_file(l.file(std::string(r.name) + ".out")), read_file(l.file(r.name))) << r.name;
}

TEST(RemoteStream, WritesReachTheAgentsFileAtClose)
{
  Layer l;
  std::string f = l.file("notes.txt");
  std::string big = random_bytes(2 * 1048576 + 12345, 7);
  write_file(l.file("big.src"), big);
  RunResult res = l.real({"write", f, "w", "3", "copies", "readlines", f, "r", "write", f, "a", "2", "writefile",
                          l.file("big.bin"), "wb", l.file("big.src"), "copies"});
  ASSERT_EQ(res.status, 0) << res.err;
  // Nothing has reached the agent's file before the close: "w" left it
  // empty, "a" left the three lines.
  EXPECT_EQ(results(res.out), (Lines{"before_close 0", "fclose 0", "copies 0", "readlines 3", "fclose 0",
                                     "before_close 21", "fclose 0", "fclose 0", "copies 0"}))
      << res.err;
  EXPECT_EQ(read_file(f), "line 1\nline 2\nline 3\nline 1\nline 2\n");
  EXPECT_EQ(read_file(l.file("big.bin")), big);
}

TEST(RemoteStream, RewindOfAWriteCopyIsReported)
{
  Layer l;
  // The message about the rewind is looked for on the standard output, where the debug text goes,
  // so the run needs --debug.
  RunResult res = l.real({"rewindwrite", l.file("r.txt")}, {"--debug"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"fclose 0"}));
  EXPECT_NE(res.out.find("qn_rewind(): ERROR - Do not know how to rewind for write.\n"), std::string::npos);
  // The rewind is reported but does not spoil the stream: the close gives 0 and the agent's file
  // has its contents.
  EXPECT_EQ(read_file(l.file("r.txt")), "Xbc");
}

TEST(RemoteStream, CommandOutputOfTheAgentsHost)
{
  Layer l;
  write_file(l.file("dir/beta"), "");
  write_file(l.file("dir/alpha"), "");
  // The numbers in the results are byte counts: "alpha\nbeta\n" has 6 + 5 = 11 bytes and
  // "partial\n" has 8. ls sorts its output, so the order in which the files were made does not
  // matter.
  RunResult res = l.real({"popen", "ls " + l.file("dir"), "r", l.file("ls.out"), "popen", "echo partial; exit 7", "r",
                          l.file("exit.out"), "copies"});
  ASSERT_EQ(res.status, 0) << res.err;
  // The command's exit status does not travel.
  EXPECT_EQ(results(res.out), (Lines{"popen 11", "pclose 0", "popen 8", "pclose 0", "copies 0"})) << res.err;
  EXPECT_EQ(read_file(l.file("ls.out")), "alpha\nbeta\n");
  EXPECT_EQ(read_file(l.file("exit.out")), "partial\n");
}

// ---- modes refused before any traffic

TEST(RemoteStream, BadModesSendNothing)
{
  Layer l;
  std::string f = l.file("x");
  // The stat at the end is there on purpose. Its answer proves that the agent was running and
  // logging, so the lack of other requests in the log means that the bad modes were stopped on
  // this side.
  RunResult res = l.fake("serve", {"read", f, "r+", l.file("o"), "read", f, "", l.file("o"), "read", f, "x",
                                   l.file("o"), "popen", "ls", "", l.file("o"), "popen", "ls", "w", l.file("o"),
                                   "stat", f});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"read NULL", "read NULL", "read NULL", "popen NULL", "popen NULL",
                                     "stat -1 101 102 103 104 105 106 107 108 109 110 111"}));
  // Only the status request reached the agent.
  EXPECT_EQ(l.requests(), (Lines{"1158"})) << l.agent_log();
  EXPECT_NE(res.err.find("qn_fopen(): ERROR - Unrecognized open mode.\n"), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("qn_popen(): ERROR - Unspecified mode\n"), std::string::npos);
  EXPECT_NE(res.err.find("qn_popen(): ERROR - do not know how to handle mode: w\n"), std::string::npos);
}

TEST(RemoteStream, ReadCopyClosesWithoutTheAgent)
{
  Layer l;
  RunResult res = l.fake("serve", {"read", l.file("f"), "r", l.file("o"), "copies"});
  ASSERT_EQ(res.status, 0) << res.err;
  // 16 is the length of the fake agent's one line of data, newline included.
  EXPECT_EQ(results(res.out), (Lines{"read 16", "fclose 0", "copies 0"}));
  EXPECT_EQ(read_file(l.file("o")), "fake agent data\n");
  // A single request, the open, covers the whole life of a read stream: the data is fetched while
  // opening, and the close just drops the local copy. A second code here would mean that the close
  // had gone to the agent.
  EXPECT_EQ(l.requests(), (Lines{"1144"})) << l.agent_log();
  EXPECT_NE(l.agent_log().find("GO 1\nREADY 1\n"), std::string::npos) << l.agent_log();
}

TEST(RemoteStream, FailedAgentCloseGivesMinusOne)
{
  Layer l;
  RunResult res = l.fake("serve", {"write", l.file("f"), "w", "3", "copies"}, {"QN_FAKE_CLOSE_STATUS=-1"});
  ASSERT_EQ(res.status, 0) << res.err;
  // The agent's -1 becomes the result of the close, yet "copies 0" shows that the local copy is
  // removed on this path too.
  EXPECT_EQ(results(res.out), (Lines{"before_close -1", "fclose -1", "copies 0"}));
  // The upload still went: index, open mode and the 21 bytes.
  EXPECT_NE(l.agent_log().find("FCLOSE 9 2 21\n"), std::string::npos) << l.agent_log();
}

TEST(RemoteStream, AgentRefusalsOfACommand)
{
  // Each answer gets a fresh Layer, so logs and leftover copies of one run cannot affect the next.
  // Both answers must look the same to the caller: a null stream.
  for (const char *answer : {"-1", "-2"}) {
    Layer l;
    RunResult res = l.fake("serve", {"popen", "ls", "r", l.file("o"), "copies"},
                           {std::string("QN_FAKE_POPEN_ANSWER=") + answer});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(results(res.out), (Lines{"popen NULL", "copies 0"})) << answer;
  }
}

// ---- local failures after the agent opened its file

TEST(RemoteStream, LocalFailureReleasesTheAgentsFile)
{
  Layer l;
  // The limit on file descriptors makes the local side fail while the agent is already holding its
  // file. It is lifted again before "copies", which has to read a directory itself.
  RunResult res = l.fake("serve", {"limit_fds", "read", l.file("f"), "r", l.file("o"), "write", l.file("g"), "w",
                                   "1", "unlimit_fds", "copies"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"read NULL", "write NULL", "copies 0"}));
  // Read: the copy could not be made, so no download ("GO 0"). Write: the
  // copy could not be opened after the go-ahead ("READY 0").
  std::string log = l.agent_log();
  EXPECT_NE(log.find("FOPEN " + l.file("f") + " r 1\nGO 0\n"), std::string::npos) << log;
  // The two failures come at different steps of the exchange, and the agent has to hear of each
  // one. Otherwise it would wait for the next step or keep the file open.
  EXPECT_NE(log.find("FOPEN " + l.file("g") + " w 2\nGO 1\nREADY 0\n"), std::string::npos) << log;
}

TEST(RemoteStream, RealAgentFreesItsSlotAfterLocalFailures)
{
  // More failures than the agent has slots: each must have been released.
  Layer l;
  // All 520 failures happen in one probe run against one agent. The ordinary write after them is
  // the real check: it can get a slot only if the failed ones gave theirs back.
  RunResult res = l.real({"failwrite", l.file("f"), "520", "write", l.file("f"), "w", "1"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"failwrite 0", "before_close 0", "fclose 0"})) << res.err;
  EXPECT_EQ(read_file(l.file("f")), "line 1\n");
}

// ---- an agent that goes mid-exchange

TEST(RemoteBadAgent, ClosedMidExchangeFailsTheCall)
{
  struct Row {
    const char *how;
    Lines commands;
    Lines expect;
    const char *step;  // the unit and function the failed step reports
    const char *also_err;
  };
  // When the agent goes away the eleven fields are 0. This differs from an agent that answers with
  // a failure, whose numbers are stored.
  const std::string stat_fail = "stat -1 0 0 0 0 0 0 0 0 0 0 0";
  // The plain "hangup" rows take the calls in turn, and the last three break off a read at later
  // steps. In the last row the agent announces 1048577 bytes, one more than the chunk limit of
  // 1048576, and the layer must refuse that instead of reading on.
  const Row rows[] = {
    {"hangup", {"read", "/x", "r", "/dev/null"}, {"read NULL"}, "qn_stream.cc.*qn_fopen", nullptr},
    {"hangup", {"write", "/x", "w", "1"}, {"write NULL"}, "qn_stream.cc.*qn_fopen", nullptr},
    {"hangup", {"popen", "ls", "r", "/dev/null"}, {"popen NULL"}, "qn_stream.cc.*qn_popen", nullptr},
    {"hangup", {"stat", "/x"}, {stat_fail}, "qn_fsys.cc.*qn_stat", nullptr},
    {"hangup",
     {"initstat"},
     {"initstat 0", "consts 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
     "qn_fsys.cc.*init_remote_stat_fields",
     nullptr},
    {"hangup", {"tempnam", "-", "P"}, {"tempnam NULL"}, "qn_fsys.cc.*qn_tempnam", nullptr},
    {"hangup", {"remove", "/x"}, {"remove -1"}, "qn_fsys.cc.*qn_remove", nullptr},
    {"hangup", {"chmod", "/x", "644"}, {"chmod -1"}, "qn_fsys.cc.*qn_chmod", nullptr},
    {"hangup", {"system", "true"}, {"system -1"}, "qn_fsys.cc.*qn_system", nullptr},
    {"index-hangup", {"read", "/x", "r", "/dev/null"}, {"read NULL"}, "qn_stream.cc.*qn_fopen", nullptr},
    {"chunk-hangup", {"read", "/x", "rb", "/dev/null"}, {"read NULL"}, "qn_stream.cc.*qn_fopen", nullptr},
    {"chunk-too-big",
     {"read", "/x", "rb", "/dev/null"},
     {"read NULL"},
     "qn_stream.cc.*qn_fopen",
     "chunk of 1048577 bytes refused"},
  };
  for (const Row &r : rows) {
    Layer l;
    Lines cmds = r.commands;
    // Added to each row, so that a call which failed halfway is also checked for a local copy left
    // behind.
    cmds.push_back("copies");
    RunResult res = l.fake(r.how, cmds);
    std::string name = std::string(r.how) + " " + r.commands[0];
    // The checks in this loop are EXPECT and not ASSERT, so one bad row does not hide the results
    // of those after it. The name in the message tells which row it was.
    EXPECT_EQ(res.status, 0) << name << res.err;
    Lines expect = r.expect;
    expect.push_back("copies 0");
    EXPECT_EQ(results(res.out), expect) << name << res.err;
    // The report must name the source file and function of the step that failed. The return code
    // may be any number from 800 to 899, so the test does not depend on which one a broken
    // connection gives.
    const std::regex line(std::string("CHECK_FILE_RET in ") + r.step + ", ret=8[0-9][0-9]\n");
    EXPECT_TRUE(std::regex_search(res.err, line)) << name << res.err;
    if (r.also_err != nullptr) {
      EXPECT_NE(res.err.find(r.also_err), std::string::npos) << name << res.err;
    }
  }
}

TEST(RemoteBadAgent, ExpansionWithoutAnAgentEndsTheProcess)
{
  Layer l;
  RunResult res = l.fake("hangup", {"expand", "$HOME", "64"});
  // Unlike the calls in the table above, which return a failure, this one ends the probe with
  // status 1. That is why no result line is expected, not even for the expansion itself.
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(results(res.out), Lines{});
  EXPECT_NE(res.err.find("qn_expand_path(): Error receiving okay.\n"), std::string::npos) << res.err;
}

// ---- status and mode constants

TEST(RemoteStatus, AgentsNumbersAreStoredEvenOnFailure)
{
  Layer l;
  RunResult res = l.fake("serve", {"stat", "/missing"});
  ASSERT_EQ(res.status, 0) << res.err;
  // The call fails, yet the eleven numbers sent by the agent are in the record. A caller must go
  // by the return value and not by whether the fields were filled.
  EXPECT_EQ(results(res.out), (Lines{"stat -1 101 102 103 104 105 106 107 108 109 110 111"}));
  EXPECT_NE(l.agent_log().find("STAT /missing\n"), std::string::npos);
}

TEST(RemoteStatus, RealAgentStatusOfAFile)
{
  Layer l;
  write_file(l.file("f"), "12345", 0640);
  struct stat st;
  ASSERT_EQ(::stat(l.file("f").c_str(), &st), 0);
  RunResult res = l.real({"stat", l.file("f"), "stat", l.file("missing")});
  ASSERT_EQ(res.status, 0) << res.err;
  char expect[256];
  // The fields are in the order device, inode, mode, links, user, group, device type, size and the
  // three times. The size is written as a plain 5, the length of the text above. The casts to int
  // cut the wider system types in the way the expected output needs.
  snprintf(expect, sizeof expect, "stat 0 %d %d %d %d %d %d %d 5 %ld %ld %ld", static_cast<int>(st.st_dev),
           static_cast<int>(st.st_ino), static_cast<int>(st.st_mode), static_cast<int>(st.st_nlink),
           static_cast<int>(st.st_uid), static_cast<int>(st.st_gid), static_cast<int>(st.st_rdev),
           static_cast<long>(st.st_atime), static_cast<long>(st.st_mtime), static_cast<long>(st.st_ctime));
  // For a missing file the real agent sends zeros, so here the record is filled with 0 although
  // the exchange itself worked.
  EXPECT_EQ(results(res.out), (Lines{expect, "stat -1 0 0 0 0 0 0 0 0 0 0 0"}));
}

TEST(RemoteStatus, ModeTestsUseTheAgentsConstants)
{
  Layer l;
  // The stand-in sends 3, 6, ... 42 for the permissions and types in the
  // second nibble (format mask 0xF0, directory 0x30).
  RunResult res = l.fake("serve", {"types", "48", "initstat", "types", "48", "types", "16384", "types", "80"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"types 0 0 0 0 0 0", "initstat 1",
                                     "consts 3 6 9 12 15 18 21 24 27 30 33 36 39 42", "types 0 0 1 0 0 0",
                                     "types 0 0 0 0 0 0", "types 0 0 0 0 1 0"}));

  Layer posix;
  // With the real agent the usual values apply: 16384 is a directory, 32768 a regular file, 40960
  // a link and 4096 a fifo.
  res = posix.real({"initstat", "types", "16384", "types", "32768", "types", "40960", "types", "4096"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"initstat 1", "consts 2048 1024 448 256 128 64 56 32 16 8 7 4 2 1",
                                     "types 0 0 1 0 0 0", "types 0 0 0 0 1 0", "types 0 0 0 0 0 1",
                                     "types 1 0 0 0 0 0"}));
}

// ---- file-system calls on the agent's host

TEST(RemoteCalls, ActOnTheAgentsHost)
{
  Layer l;
  write_file(l.file("gone"), "x");
  write_file(l.file("mode"), "x", 0644);
  // The remove and the chmod are each run once with success and once on a missing file, so both
  // results of the agent are seen to travel back. The rename comes last and is refused, which is
  // why the file "mode" can still be examined under its old name below.
  RunResult res = l.real({"tempnam", l.file(""), "PFX", "remove", l.file("gone"), "remove", l.file("gone"), "chmod",
                          l.file("mode"), "600", "chmod", l.file("none"), "600", "system", "touch " + l.file("made"),
                          "system", "exit 3", "rename", l.file("mode"), l.file("renamed")});
  ASSERT_EQ(res.status, 0) << res.err;
  Lines r = results(res.out);
  // The count has to be right before r[0] and the range after it are used, so a wrong one ends the
  // test here.
  ASSERT_EQ(r.size(), 8u) << res.out;
  // The agent's tempnam: a name with the prefix in one of its temporary
  // places, not yet made.
  ASSERT_EQ(r[0].rfind("tempnam ", 0), 0u);
  // The first 8 characters are the word "tempnam" and its blank; the rest is the path.
  std::filesystem::path name = r[0].substr(8);
  EXPECT_EQ(name.filename().string().rfind("PFX", 0), 0u) << r[0];
  EXPECT_TRUE(std::filesystem::is_directory(name.parent_path())) << r[0];
  EXPECT_FALSE(file_exists(name.string()));
  // The raw wait status of the agent's system() travels.
  EXPECT_EQ(Lines(r.begin() + 1, r.end()),
            (Lines{"remove 0", "remove -1", "chmod 0", "chmod -1", "system 0", "system 768", "rename 1"}));
  EXPECT_FALSE(file_exists(l.file("gone")));
  struct stat st;
  ASSERT_EQ(::stat(l.file("mode").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(file_exists(l.file("made")));
  EXPECT_NE(res.err.find("qn_rename: Invalid remote call\n"), std::string::npos);
}

TEST(RemoteCalls, PathExpansionByTheAgent)
{
  Layer l;
  std::string home = l.u.user_home;
  std::string long_text(1100, 'a');
  // Each command gives a text and the size of the buffer for its result. 256 bytes hold the whole
  // path, while 5 leave room for 4 characters and the terminator, and that cut still counts as
  // success. The empty text and the one of 1100 bytes return 1 and leave the buffer as it was.
  RunResult res = l.real({"expand", "$HOME/sub", "256", "expand", "$HOME/sub", "5", "expand", "", "16", "expand",
                          long_text, "16"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"expand 0 guard-ok [" + home + "/sub]", "expand 0 guard-ok [" + home.substr(0, 4) +
                                         "]",
                                     "expand 1 guard-ok [unchanged]", "expand 1 guard-ok [unchanged]"}));
  // The full length in the message is that of the home directory plus the 4 characters of "/sub".
  EXPECT_NE(res.err.find("qn_expand_path(): expanded text of " + std::to_string(home.size() + 4) + " bytes cut to 4\n"),
            std::string::npos)
      << res.err;
  EXPECT_NE(res.err.find("qn_expand_path(): text of 1100 bytes refused"), std::string::npos) << res.err;
}

TEST(RemoteCalls, EmptyExpansionSendsNothing)
{
  Layer l;
  // The stat after the expansion shows that the agent was there to be asked, so its single logged
  // request proves that the empty text never left this side.
  RunResult res = l.fake("serve", {"expand", "", "16", "stat", "/x"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"expand 1 guard-ok [unchanged]", "stat -1 101 102 103 104 105 106 107 108 109 110 111"}));
  EXPECT_EQ(l.requests(), (Lines{"1158"}));
}

TEST(RemoteCalls, GetenvInRemoteClientModeGivesThisHostsValue)
{
  Layer l;
  // The agent gets a home different from this host's, so each result shows whose value was
  // returned.
  TempDir agent_home("qnahome");
  make_dirs(agent_home.file("bin"));
  make_dirs(agent_home.file("scripts"));
  // The number after each name is the flag passed to the call, and "mode" sets the client mode.
  // The first two lookups show the environment before and after the sync. The last one runs after
  // mode 2 and must still give this host's value, which it would not do if the mode had changed.
  RunResult res = l.real({"getenv", "QUARN_HOME", "0", "sync", "getenv", "QUARN_HOME", "0", "mode", "1", "getenv",
                          "QUARN_HOME", "0", "getenv", "QUARN_UNIVERSE_DIR", "0", "getenv", "QUARN_HOME", "1",
                          "getenv", "", "0", "mode", "2", "getenv", "QUARN_HOME", "0"},
                         {"--kid-env", "QUARN_HOME=" + agent_home.path()});
  ASSERT_EQ(res.status, 0) << res.err;
  // After the sync the environment holds the agent's value; remote client
  // mode gives this host's own; flag 1 and an empty name give nothing; mode 2
  // is ignored.
  EXPECT_EQ(results(res.out),
            (Lines{"getenv " + l.u.home, "sync 0", "getenv " + agent_home.path(), "getenv " + l.u.home,
                   "getenv " + l.u.universe, "getenv NULL", "getenv NULL", "getenv " + l.u.home}));
  EXPECT_NE(res.err.find("qn_getenv: Invalid remote call\n"), std::string::npos);
}

// ---- the socket monitor around every exchange

TEST(RemoteMonitor, EveryExchangeTakesAndGivesBackTheSocket)
{
  Layer l;
  write_file(l.file("f"), "data\n");
  // The list holds a command for each kind of exchange, so a call that failed to give the socket
  // back would upset the one after it.
  Lines all{"read",    l.file("f"), "r",         l.file("o"),  "write", l.file("w"), "w",    "1",
            "popen",   "true",      "r",         l.file("p"),  "stat",  l.file("f"), "initstat", "tempnam",
            "-",       "P",         "remove",    l.file("o"),  "chmod", l.file("f"), "644",  "system",
            "true",    "expand",    "$HOME",     "64"};
  // Both steps are needed: the first switches the monitor on, the second adds the socket. An
  // exchange takes the socket out of the monitor and puts it back when done.
  Lines cmds{"monitor_on", "monitor_add"};
  cmds.insert(cmds.end(), all.begin(), all.end());
  cmds.push_back("monitor_remove");
  RunResult res = l.real(cmds);
  ASSERT_EQ(res.status, 0) << res.err;
  Lines r = results(res.out);
  ASSERT_FALSE(r.empty());
  // The 0 means that the socket was still there to be removed, so the last exchange had put it
  // back.
  EXPECT_EQ(r.back(), "monitor_remove 0");
  // The two closes belong to the read and the write; the command stream ends with its own kind of
  // close.
  EXPECT_EQ(std::count(r.begin(), r.end(), "fclose 0"), 2) << res.out;
  // These words are part of the complaint about removing a monitor that does not exist. Finding
  // them would mean that an earlier exchange had not restored it.
  EXPECT_EQ(res.err.find("trying to"), std::string::npos) << res.err;
  EXPECT_EQ(res.err.find("CHECK_FILE_RET"), std::string::npos) << res.err;
}

TEST(RemoteMonitor, FailedRemovalFailsTheCallBeforeAnySend)
{
  Layer l;
  // Switched on but never added: there is nothing to remove.
  RunResult res = l.fake("serve", {"monitor_on", "read", "/f", "r", "/dev/null", "write", "/w", "w", "1", "popen",
                                   "true", "r", "/dev/null", "stat", "/f", "initstat", "tempnam", "-", "P", "remove",
                                   "/f", "chmod", "/f", "644", "system", "true", "expand", "$HOME", "64",
                                   "monitor_remove"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out), (Lines{"read NULL", "write NULL", "popen NULL", "stat -1 0 0 0 0 0 0 0 0 0 0 0",
                                     "initstat 0", "consts 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "tempnam NULL",
                                     "remove -1", "chmod -1", "system -1", "expand 1 guard-ok [unchanged]",
                                     "monitor_remove 1"}));
  // The ten calls of the layer each complain once, and the explicit monitor_remove at the end
  // makes it eleven.
  EXPECT_EQ(count(res.err, "qn_remove_socket_monitor: trying to remove non-existing monitor\n"), 11) << res.err;
  EXPECT_EQ(l.requests(), Lines{}) << l.agent_log();
}

TEST(RemoteMonitor, OffDoesNothing)
{
  Layer l;
  // The monitor is never switched on here. Adding and removing then succeed without effect, in
  // whatever order they come, and an exchange between them works as usual.
  RunResult res = l.fake("serve", {"monitor_remove", "monitor_add", "stat", "/f", "monitor_remove"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(results(res.out),
            (Lines{"monitor_remove 0", "stat -1 101 102 103 104 105 106 107 108 109 110 111", "monitor_remove 0"}));
  EXPECT_EQ(res.err.find("monitor"), std::string::npos) << res.err;
}

// ---- every program that never installs the remote layer

TEST(RefusingBuild, EveryRemoteCallIsRefusedWithItsResult)
{
  TempDir t;
  write_file(t.file("f"), "kept\n");
  RunResult res = run({bin("qn_layer_refuse_probe"), "--debug", "--file", t.file("f")}, Env());
  ASSERT_EQ(res.status, 0) << res.err;
  // Each call has its own refusal value: null for pointers, -1 or 1 where that means failure, and
  // 0 for counts and tests. A caller therefore sees an ordinary failure and needs no special case
  // for programs without the remote layer.
  EXPECT_EQ(results(res.out),
            (Lines{"qn_fopen NULL",   "qn_fclose -1",     "qn_popen NULL",    "qn_pclose -1",     "qn_fgets NULL",
                   "qn_fprintf 0",    "qn_fread 0",       "qn_fwrite 0",      "qn_rewind 0",      "qn_stat -1",
                   "qn_S_ISUID 0",    "qn_S_IRWXU 0",     "qn_S_IXOTH 0",     "qn_S_ISFIFO 0",    "qn_S_ISCHR 0",
                   "qn_S_ISDIR 0",    "qn_S_ISREG 0",     "qn_getpwnam NULL", "qn_getegid 0",     "qn_geteuid 0",
                   "qn_tempnam NULL", "qn_remove -1",     "qn_rename 1",      "qn_chmod -1",      "qn_system -1",
                   "qn_getenv NULL",  "qn_expand_path 1", "expanded unchanged", "qn_scandir 0",  "qn_opendir NULL",
                   "qn_readdir NULL", "qn_closedir -1",   "still_open 1"}));
  // The path also exists on this host, so unchanged contents show that no refused call fell back
  // to the local file.
  EXPECT_EQ(read_file(t.file("f")), "kept\n");

  // Stream calls refuse on the debug output, the others on the error output.
  for (const char *fn : {"qn_fopen", "qn_fclose", "qn_popen", "qn_pclose", "qn_fgets", "qn_fprintf", "qn_fread",
                         "qn_fwrite", "qn_rewind"}) {
    std::string line = std::string(fn) + ": Invalid remote call\n";
    // Both outputs are checked, because a message on the wrong one would still be a change for
    // whoever reads the error output.
    EXPECT_EQ(count(res.out, line), 1) << fn;
    EXPECT_EQ(count(res.err, line), 0) << fn;
  }
  for (const char *fn : {"qn_S_ISUID", "qn_S_IRWXU", "qn_S_IXOTH", "qn_S_ISFIFO", "qn_S_ISCHR", "qn_getpwnam",
                         "qn_getegid", "qn_geteuid", "qn_tempnam", "qn_remove", "qn_rename", "qn_chmod", "qn_system",
                         "qn_getenv", "qn_expand_path", "qn_opendir", "qn_readdir", "qn_closedir", "qn_rewinddir"})
    EXPECT_EQ(count(res.err, std::string(fn) + ": Invalid remote call\n"), 1) << fn;
  // The refused open asks for the status with its own flag, refused too.
  EXPECT_EQ(count(res.err, "qn_stat: Invalid remote call\n"), 2);
  EXPECT_NE(res.out.find("qn_fopen(): ERROR qn_stat failed for " + t.file("f") + " (QN_MODE_REMOTE)\n"),
            std::string::npos);
  // These two return 0 without a message, unlike the other type tests in the list above.
  EXPECT_EQ(count(res.err, "qn_S_ISDIR"), 0);
  EXPECT_EQ(count(res.err, "qn_S_ISREG"), 0);
  EXPECT_EQ(count(res.err, "qn_scandir(): Illegal remote call.\n"), 1);
}

TEST(RefusingBuild, AgentConstantsAreRefused)
{
  RunResult res = run({bin("qn_layer_refuse_probe"), "--agent-constants"}, Env());
  ASSERT_EQ(res.status, 0) << res.err;
  // The 0 tells the caller that no constants were fetched, the same result as for an agent that
  // hangs up.
  EXPECT_EQ(results(res.out), Lines{"init_remote_stat_fields 0"});
  EXPECT_EQ(count(res.err, "init_remote_stat_fields: Invalid remote call\n"), 1) << res.err;
}

TEST(RefusingBuild, StreamRefusalsStayOffTheErrorOutputWithoutDebug)
{
  RunResult res = run({bin("qn_layer_refuse_probe")}, Env());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out.find("Invalid remote call"), std::string::npos);
  EXPECT_EQ(count(res.err, "qn_fopen: Invalid remote call"), 0);
  // Just the stream calls depend on the debug setting. The status refusals still appear, and the
  // second one shows that the open asks for the status without debug as well.
  EXPECT_EQ(count(res.err, "qn_stat: Invalid remote call\n"), 2);
}

} // namespace
