// Whole work files between a GUI and its agent's host, end to end: the GUI
// stand-in (linked with the Issues build) listens, starts the real
// issues_kid, or the stand-in agent where a test must see the wire or needs
// an agent that misbehaves, and copies files, fixes permissions and names
// the remote work directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gui_probe.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

std::string random_bytes(size_t n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char &c : s)
    c = static_cast<char>(gen() & 0xff);
  return s;
}

int count(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

int mode_of(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::set<std::string> entries(const std::string &dir)
{
  std::set<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

// A universe, a local directory for the GUI's copies and one on the
// "remote" side, and the GUI stand-in.
struct Copies {
  TempUniverse u;
  TempDir local{"qnrflocal"};
  TempDir remote{"qnrfremote"};
  TempDir logs{"qnrflog"};
  GuiProbe probe{u};

  std::string l(const std::string &name) const { return local.file(name); }
  std::string r(const std::string &name) const { return remote.file(name); }
  std::string listen_line() const { return "listen " + std::to_string(probe.base()) + " 127.0.0.1"; }

  // With the stand-in agent, its log in the log directory.
  RunResult fake(const Lines &commands, const Lines &settings = {}) const
  {
    Lines kid_env{"QN_FAKE_AGENT=serve", "QN_FAKE_AGENT_LOG=" + logs.file("agent.log")};
    kid_env.insert(kid_env.end(), settings.begin(), settings.end());
    return probe.run(commands, kid_env, "qn_layer_fake_agent");
  }
  // The copy requests and blocks the stand-in agent logged.
  Lines wire() const
  {
    Lines out;
    std::string log = file_exists(logs.file("agent.log")) ? read_file(logs.file("agent.log")) : "";
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      for (const char *kind : {"PUT ", "GET ", "BLOCK ", "END"})
        if (line.rfind(kind, 0) == 0 && line != "END peer gone")
          out.push_back(line);
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
  }
};

} // namespace

// The agent's temporary directory names the remote work directory once the
// environment is synced; without one the call fails and asks again later.
TEST(RemoteWorkFiles, WorkDirectoryFollowsTheAgentsTmp)
{
  Copies c;
  Env e = c.probe.env();
  e.unset("QUARN_TMP");
  RunResult res = c.probe.run_with(e, {"workdir", "sync", "workdir", "workdir"}, {"QUARN_TMP=" + c.u.tmp});
  ASSERT_EQ(res.status, 0) << res.err;
  const std::string dir = c.u.tmp + "/QN_REMOTE";
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "workdir NULL", "sync 0", "workdir " + dir, "workdir " + dir}))
      << res.err;
  EXPECT_EQ(count(res.err, "set_remote_workdir: Unable to determine tmp directory.\n"), 1) << res.err;

  // An empty value names no directory (it would be the top of the file system).
  res = c.probe.run_with(e, {"sync", "workdir"}, {"QUARN_TMP="});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "sync 0", "workdir NULL"})) << res.err;
}

// A binary file goes to the agent's host and comes back byte for byte; an
// existing local copy is replaced but keeps its permission bits; empty and
// text files too. The monitor is out of the event loop during each copy and
// back afterwards.
TEST(RemoteWorkFiles, FilesRoundTripThroughTheAgent)
{
  Copies c;
  const std::string bytes = random_bytes(300000, 28);
  write_file(c.l("src.bin"), bytes);
  write_file(c.l("back.bin"), "older local copy\n", 0640);
  write_file(c.l("empty"), "");
  std::string text;
  for (int i = 0; i < 5000; i++)
    text += "line " + std::to_string(i) + "\n";
  write_file(c.l("notes.txt"), text);

  RunResult res = c.probe.run({"monitor_on", "monitor_add",
                               "put", c.l("src.bin"), c.r("remote.bin"), "1",
                               "get", c.l("back.bin"), c.r("remote.bin"), "1",
                               "put", c.l("empty"), c.r("empty"), "1",
                               "get", c.l("empty.back"), c.r("empty"), "1",
                               "put", c.l("notes.txt"), c.r("notes.txt"), "0",
                               "get", c.l("notes.back"), c.r("notes.txt"), "0",
                               "monitor_remove"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "put 0", "get 0", "put 0", "get 0", "put 0", "get 0",
                                          "monitor_remove 0"}))
      << res.err;
  EXPECT_TRUE(read_file(c.r("remote.bin")) == bytes);
  EXPECT_TRUE(read_file(c.l("back.bin")) == bytes);
  EXPECT_EQ(mode_of(c.l("back.bin")), 0640);
  EXPECT_TRUE(file_exists(c.r("empty")));
  EXPECT_EQ(read_file(c.l("empty.back")), "");
  EXPECT_TRUE(read_file(c.l("notes.back")) == text);
  // Every removal found the monitor in place and every return put it back.
  EXPECT_EQ(res.err.find("socket_monitor"), std::string::npos) << res.err;
  // Nothing is left beside the copies.
  EXPECT_EQ(entries(c.local.path()),
            (std::set<std::string>{"src.bin", "back.bin", "empty", "empty.back", "notes.txt", "notes.back"}));
}

// Failures on either host answer 1 with the message, leave a local file
// already there as it was, leave nothing beside it, and give the monitor
// back.
TEST(RemoteWorkFiles, RefusalsAndLocalFailures)
{
  Copies c;
  write_file(c.l("keep"), "keep me\n");
  write_file(c.l("src"), "data\n");
  const std::string missing_dir = c.r("no/such/dir/f");
  struct Row {
    const char *name;
    Lines command;
    std::string message;
  };
  const Row rows[] = {
    {"local file missing", {"put", c.l("absent"), c.r("f"), "1"},
     "put_file_remote: Unable to stat file [" + c.l("absent") + "].\n"},
    {"agent cannot write", {"put", c.l("src"), missing_dir, "1"},
     "put_file_remote: Failure to open destination file [" + missing_dir + "].\n"},
    {"agent cannot read", {"get", c.l("keep"), c.r("absent"), "1"},
     "get_file_remote: Failure to open source file [" + c.r("absent") + "].\n"},
    {"local directory missing", {"get", c.l("no/dir/f"), c.r("absent"), "1"},
     "get_file_remote: Unable to open file [" + c.l("no/dir/f") + "] for write.\n"},
  };
  Lines commands{"monitor_on", "monitor_add"};
  Lines expect{c.listen_line()};
  for (const Row &r : rows) {
    commands.insert(commands.end(), r.command.begin(), r.command.end());
    expect.push_back(r.command[0] + " 1");
  }
  commands.push_back("monitor_remove");
  expect.push_back("monitor_remove 0");
  RunResult res = c.probe.run(commands);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), expect) << res.err;
  for (const Row &r : rows)
    EXPECT_EQ(count(res.err, r.message), 1) << r.name << "\n" << res.err;
  EXPECT_EQ(res.err.find("socket_monitor"), std::string::npos) << res.err;
  EXPECT_EQ(read_file(c.l("keep")), "keep me\n");
  EXPECT_EQ(entries(c.local.path()), (std::set<std::string>{"keep", "src"}));
}

// A copy takes the agent socket out of the event loop before it sends
// anything: with no watch to take out it fails at once. Afterwards the watch
// is back in place.
TEST(RemoteWorkFiles, CopiesHoldTheSocketMonitor)
{
  Copies c;
  write_file(c.l("src"), "data\n");
  RunResult res = c.fake({"monitor_on", "put", c.l("src"), "/r/first", "1", "get", c.l("dest"), "/r/first", "1",
                          "monitor_add", "put", c.l("src"), "/r/second", "1", "monitor_remove", "monitor_add", "get",
                          c.l("dest"), "/r/second", "1", "monitor_remove", "monitor_remove"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "put 1", "get 1", "put 0", "monitor_remove 0", "get 0",
                                          "monitor_remove 0", "monitor_remove 1"}))
      << res.err;
  EXPECT_EQ(count(res.err, "qn_remove_socket_monitor: trying to remove non-existing monitor\n"), 3) << res.err;
  EXPECT_EQ(c.wire(), (Lines{"PUT /r/second 1", "BLOCK 5", "END", "GET /r/second 1"}));
  EXPECT_EQ(read_file(c.l("dest")), std::string(16, 'g'));
}

// What crosses the wire: upload blocks of at most 131,072 bytes, an empty
// file as the number 0 alone after the status, and the path and binary flag
// of each request.
TEST(RemoteWorkFiles, UploadBlocksOnTheWire)
{
  Copies c;
  write_file(c.l("big"), random_bytes(300000, 3));
  write_file(c.l("small"), "12345");
  write_file(c.l("empty"), "");
  RunResult res = c.fake({"put", c.l("big"), "/r/big", "1", "put", c.l("small"), "/r/small", "0", "put", c.l("empty"),
                          "/r/empty", "1"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "put 0", "put 0", "put 0"})) << res.err;
  EXPECT_EQ(c.wire(), (Lines{"PUT /r/big 1", "BLOCK 131072", "BLOCK 131072", "BLOCK 37856", "END", "PUT /r/small 0",
                             "BLOCK 5", "END", "PUT /r/empty 1", "END"}));
}

// Download blocks up to the buffer are taken; a block number outside
// 1..1,048,576, a copy cut off by the agent, or a refusal leave the local
// file as it was and nothing beside it.
TEST(RemoteWorkFiles, DownloadsAreWholeOrNothing)
{
  struct Row {
    const char *name;
    const char *blocks;
    const char *answer;
    bool taken;
    const char *message;
  };
  const Row rows[] = {
    {"largest block and a small one", "1048576,5", "0", true, ""},
    {"negative block number", "-1", "0", false,
     "get_file_remote: ERROR - block of -1 bytes refused; at most 1048576\n"},
    {"block over the buffer", "1048577", "0", false,
     "get_file_remote: ERROR - block of 1048577 bytes refused; at most 1048576\n"},
    {"agent gone inside the copy", "1000,hangup", "0", false, "CHECK_RET in get_file_remote"},
    {"agent refuses", "16", "1", false, "get_file_remote: Failure to open source file [/r/file].\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Copies c;
    write_file(c.l("dest"), "the local copy\n");
    RunResult res = c.fake({"get", c.l("dest"), "/r/file", "1"},
                           {std::string("QN_FAKE_GET_BLOCKS=") + r.blocks, std::string("QN_FAKE_COPY_ANSWER=") + r.answer});
    ASSERT_EQ(res.status, 0) << res.err;
    Lines got = result_lines(res.out);
    ASSERT_EQ(got.size(), 2u) << res.out << res.err;
    if (r.taken) {
      EXPECT_EQ(got[1], "get 0");
      EXPECT_TRUE(read_file(c.l("dest")) == std::string(1048581, 'g'));
    } else {
      EXPECT_NE(got[1], "get 0");
      EXPECT_EQ(read_file(c.l("dest")), "the local copy\n");
      EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    }
    EXPECT_EQ(entries(c.local.path()), (std::set<std::string>{"dest"}));
  }
}

// The local copy takes the remote file's execute bits, and loses its write
// bits when read-only; a failed status read or mode change is reported and
// nothing else changes.
TEST(RemoteWorkFiles, LocalCopyTakesTheRemotePermissions)
{
  Copies c;
  for (const char *f : {"ro", "rw", "own"})
    write_file(c.l(f), "x\n", std::string(f) == "own" ? 0600 : 0644);
  RunResult res = c.probe.run({"initstat", "perms", c.l("ro"), "755", "1", "perms", c.l("rw"), "644", "0", "perms",
                               c.l("own"), "700", "0", "perms", "/proc/self/status", "755", "0", "perms",
                               c.l("absent"), "755", "0", "perms", c.l("rw"), "711", "1"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(result_lines(res.out), (Lines{c.listen_line(), "initstat 1", "perms 555", "perms 644", "perms 700",
                                          "perms 444", "perms none", "perms 555"}))
      << res.err;
  EXPECT_NE(res.err.find("probe(): qn_chmod failure on file [/proc/self/status]...\n"
                         "\tUnable to apply proper file permissions.\n"),
            std::string::npos)
      << res.err;
  EXPECT_NE(res.err.find("probe(): qn_stat failure on file [" + c.l("absent") + "]...\n"
                         "\tUnable to apply proper file permissions.\n"),
            std::string::npos)
      << res.err;
}
