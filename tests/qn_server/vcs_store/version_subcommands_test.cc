// qn_sccs's version sub-commands run directly (no shell) in a work
// directory, on s-files of the real GNU CSSC: the hazards of CSSC it guards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

class VersionTool : public ::testing::Test {
 protected:
  VersionTool() : d_("qnvtool")
  {
    archive = d_.file("Archive");
    work = d_.file("work");
    make_dirs(archive + "/SCCS");
    make_dirs(work);
  }
  RunResult tool(const std::vector<std::string> &args, const Env &env = Env())
  {
    std::vector<std::string> argv{bin("qn_sccs"), "-d", archive};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env, 60000, "", work);
  }
  RunResult cssc(const std::string &prog, const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{cssc_dir() + "/" + prog};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, Env(), 60000, "", work);
  }
  // Enters a text as <folder>/<name>.
  void enter(const std::string &name, const std::string &text, const std::string &folder = "src")
  {
    write_file(work + "/" + name, text);
    RunResult r = tool({"-p", folder, "enter", name});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string sfile(const std::string &name, const std::string &folder = "src")
  {
    return archive + "/SCCS/" + folder + "/s." + name;
  }
  std::string sact(const std::string &name) { return cssc("sact", {sfile(name)}).out; }

  TempDir d_;
  std::string archive;
  std::string work;
};

pid_t ended_pid()
{
  pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

} // namespace

// A lock or an edit record left by a killed command is cleared with a line,
// and the command goes through.
TEST_F(VersionTool, LeftoversOfKilledCommandsAreCleared)
{
  enter("a.c", "one\n");
  const pid_t dead = ended_pid();
  write_file(archive + "/SCCS/src/z.a.c", std::to_string(dead));
  RunResult got = tool({"-p", "src", "-n", work + "/copy", "get", "a.c"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("removed the lock of process " + std::to_string(dead)), std::string::npos) << got.err;
  EXPECT_EQ(read_file(work + "/copy"), "one\n");
  EXPECT_FALSE(file_exists(archive + "/SCCS/src/z.a.c"));

  // Left by a request of another user: CSSC's unget would not take it.
  write_file(archive + "/SCCS/src/p.a.c", "1.1 1.2 someone_else 26/01/02 03:04:05\n");
  ASSERT_NE(sact("a.c").find("someone_else"), std::string::npos);
  RunResult again = tool({"-p", "src", "-r", "1.1", "co", "a.c"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("cleared the stale edit of 1.1 (new delta 1.2)"), std::string::npos) << again.err;
  EXPECT_EQ(sact("a.c").find("1.1 1.2 "), 0u) << sact("a.c");
  EXPECT_EQ(sact("a.c").find("someone_else"), std::string::npos) << sact("a.c");
  EXPECT_EQ(sact("a.c").find('\n'), sact("a.c").size() - 1) << "one pending edit only";
}

// An edit of a version that another follows on its line would start a
// branch (a delta a cut-off command left, landed after its records were
// settled): it is refused and changes nothing. An edit of the newest
// version goes through.
TEST_F(VersionTool, EditOfAVersionWithASuccessorIsRefused)
{
  enter("a.c", "one\n");
  ASSERT_EQ(tool({"-p", "src", "-r", "1.1", "co", "a.c"}).status, 0);
  write_file(work + "/a.c", "one\ntwo\n");
  RunResult ci = tool({"-p", "src", "-t", "x", "-r", "1.1", "ci", "a.c"});
  ASSERT_EQ(ci.status, 0) << ci.err;
  const std::string before = read_file(sfile("a.c"));
  for (const char *sub : {"co", "get_edit"}) {
    SCOPED_TRACE(sub);
    RunResult old = tool({"-p", "src", "-r", "1.1", sub, "a.c"});
    EXPECT_NE(old.status, 0);
    EXPECT_NE(old.err.find("the edit of 1.1 would start a branch: 1.2 follows it"), std::string::npos) << old.err;
    EXPECT_EQ(read_file(sfile("a.c")), before);
    EXPECT_EQ(sact("a.c"), "");
  }
  RunResult tip = tool({"-p", "src", "-r", "1.2", "co", "a.c"});
  EXPECT_EQ(tip.status, 0) << tip.err;
  EXPECT_EQ(sact("a.c").find("1.2 1.3 "), 0u) << sact("a.c");
}

// A CSSC program that hangs is stopped at the time limit, with what it
// started, and the command fails.
TEST_F(VersionTool, HungProgramIsStoppedAtTheLimit)
{
  enter("h.c", "one\n");
  TempDir fake("qnfakecssc");
  for (const char *p : {"admin", "delta", "prs", "sact", "unget", "val"})
    fs::create_symlink(cssc_dir() + "/" + p, fake.file(p));
  const std::string marker = fake.file("sleeper.pid");
  write_file(fake.file("get"), "#!/bin/sh\nsleep 120 &\necho $! > " + marker + "\nwait\n", 0755);
  Env env;
  env.set("QUARN_CSSC_DIR", fake.path()).set("QUARN_SCCS_TIME_LIMIT", "1");
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = tool({"-p", "src", "get", "h.c"}, env);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("did not end within 1 s; stopped"), std::string::npos) << r.err;
  EXPECT_LT(took, std::chrono::seconds(30));
  ASSERT_TRUE(file_exists(marker));
  const pid_t sleeper = std::stoi(read_file(marker));
  EXPECT_TRUE(wait_until([&] { return !pid_alive(sleeper); }, 5000));
}

// A get whose output tells of a damaged s-file fails and leaves no copy.
TEST_F(VersionTool, DamagedSfileFailsItsGet)
{
  enter("d.c", "aaa\nbbb\n");
  std::string s = read_file(sfile("d.c"));
  s.replace(s.find("aaa\n"), 4, "aab\n");
  fs::permissions(sfile("d.c"), fs::perms::owner_write, fs::perm_options::add);
  write_file(sfile("d.c"), s, 0444);
  RunResult r = tool({"-p", "src", "-n", work + "/out", "get", "d.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("bad checksum"), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(work + "/out"));
}

// A branch sets the branch flag of an s-file made without it; a failing
// branch_ci or ci_bump takes its own pending edit back.
TEST_F(VersionTool, BranchFlagAndFailedCheckInsUndoTheirEdit)
{
  make_dirs(archive + "/SCCS/src");
  write_file(work + "/b.c", "one\n");
  ASSERT_EQ(cssc("admin", {"-ib.c", sfile("b.c")}).status, 0);
  fs::remove(work + "/b.c");
  ASSERT_EQ(cssc("prs", {"-d:FL:", sfile("b.c")}).out.find("branch"), std::string::npos);
  RunResult br = tool({"-p", "src", "-r", "1.1", "branch", "b.c"});
  ASSERT_EQ(br.status, 0) << br.err;
  EXPECT_NE(br.out.find("new delta 1.1.1.1"), std::string::npos) << br.out;
  EXPECT_NE(cssc("prs", {"-d:FL:", sfile("b.c")}).out.find("branch"), std::string::npos);

  write_file(work + "/b.c", std::string("a\0b\n", 4));
  RunResult bad = tool({"-p", "src", "-t", "x", "-r", "1.1.1.1", "branch_ci", "b.c"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("b.c: text holds a NUL byte or a line starting with byte 001 and cannot be checked in"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(sact("b.c"), "");

  ASSERT_EQ(tool({"-p", "src", "-r", "1.1", "co", "b.c"}).status, 0);
  write_file(work + "/b.c", "\001x\n");
  RunResult bump = tool({"-p", "src", "-t", "x", "-r", "1.1", "-R", "3", "ci_bump", "b.c"});
  EXPECT_EQ(bump.status, 1) << bump.out << bump.err;
  EXPECT_EQ(sact("b.c"), "");
  EXPECT_EQ(cssc("val", {sfile("b.c")}).status, 0);
}

// Names CSSC's delta would mangle are refused before anything runs; so are
// versions that are not version ids.
TEST_F(VersionTool, UnsafeNamesAndVersionsAreRefused)
{
  enter("ok.c", "one\n");
  struct {
    const char *what;
    std::vector<std::string> args;
  } rows[] = {
      {"single quote", {"-p", "src", "get", "it's.c"}},
      {"newline", {"-p", "src", "get", "a\nb.c"}},
      {"control byte", {"-p", "src", "get", "a\033b.c"}},
      {"quote in folder", {"-p", "sr'c", "get", "ok.c"}},
      {"dot-dot", {"-p", "../..", "get", "ok.c"}},
      {"command in version", {"-p", "src", "-r", "1.1;touch X", "get", "ok.c"}},
      {"release not a number", {"-p", "src", "-r", "1.1", "-R", "2;id", "ci_bump", "ok.c"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    RunResult r = tool(row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(file_exists(work + "/X"));
  }
  EXPECT_EQ(sact("ok.c"), "");
}
