// The command log and the shell quoting that every command line relies on:
// commands run through the real shell, and the log is read back byte for
// byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_log.h"
#include "qn_shell_quote.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The arguments the shell hands a program for a command line, each followed
// by '|'.
std::string through_shell(const std::string &words)
{
  std::string cmd = "printf '%s|' " + words;
  FILE *fp = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  pclose(fp);
  return out;
}

TEST(ShellQuote, EveryValueReachesTheCommandUnchangedAsOneWord)
{
  TempDir t;
  const std::string canary = t.file("ran");
  const std::string values[] = {
      "plain",
      "",
      "two words",
      "it's",
      "'",
      "''",
      "\"double\"",
      "$HOME ${PATH}",
      "`touch " + canary + "`",
      "$(touch " + canary + ")",
      "a;touch " + canary,
      "back\\slash\\",
      "line\nbreak",
      "*",
      "--option",
  };
  for (const std::string &v : values) {
    EXPECT_EQ(through_shell(shell_quote(v.c_str()) + " X"), v + "|X|") << v;
  }
  EXPECT_FALSE(file_exists(canary));
  EXPECT_EQ(shell_quote(nullptr), "''");
  EXPECT_EQ(shell_quote("a'b"), "'a'\\''b'");
}

// A private QUARN_TMP for each test; the log is made in it.
class CommandLog : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A directory name the shell would split and expand if the log's path
    // went onto the command line unquoted.
    tmp = t.file("it's a $dir");
    make_dirs(tmp);
    setenv("QUARN_TMP", tmp.c_str(), 1);
  }
  std::string log() const { return read_file(log_filename()); }
  TempDir t;
  std::string tmp;
};

TEST_F(CommandLog, ExitStatusOutputAndOutcomeAreLogged)
{
  create_log_file();
  const std::string name = log_filename();
  EXPECT_EQ(name.rfind(tmp + "/QUARN", 0), 0u) << name;
  EXPECT_EQ(do_cmd("echo out; echo err >&2; exit 3"), 3);
  EXPECT_EQ(log(), "\n****- 'echo out; echo err >&2; exit 3'\nout\nerr\n\n****- 'EXITED - 3'\n");
  EXPECT_EQ(do_cmd("true"), 0);
  EXPECT_EQ(log(), "\n****- 'echo out; echo err >&2; exit 3'\nout\nerr\n\n****- 'EXITED - 3'\n"
                   "\n****- 'true'\n\n****- 'EXITED - 0'\n");
}

TEST_F(CommandLog, CommandKilledBySignalGivesThree)
{
  create_log_file();
  EXPECT_EQ(do_cmd("kill -9 $$"), QN_CMD_SIGNALED);
  EXPECT_EQ(log(), "\n****- 'kill -9 $$'\n\n****- 'SIGNALED - 9'\n");
}

TEST_F(CommandLog, LogIsMadeNewAndStaysPrivateToTheOwner)
{
  const mode_t old = umask(0);
  create_log_file();
  const std::string first = log_filename();
  struct stat st;
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  do_cmd("echo x");
  log_cmd("ran elsewhere", 7);
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(log(), "\n****- 'echo x'\nx\n\n****- 'EXITED - 0'\n\n****- 'ran elsewhere'\nReturned: 7\n");
  // Each operation gets a log of its own.
  create_log_file();
  EXPECT_NE(std::string(log_filename()), first);
  umask(old);
}

TEST_F(CommandLog, WithoutATemporaryNameTheLogIsInTheWorkingDirectory)
{
  setenv("QUARN_TMP", t.file("missing").c_str(), 1);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  create_log_file();
  const std::string name = log_filename();
  EXPECT_EQ(do_cmd("exit 0"), 0);
  const std::string text = read_file(tmp + "/QUARN_LOG." + std::to_string(getpid()));
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(name, "./QUARN_LOG." + std::to_string(getpid()));
  EXPECT_EQ(text, "\n****- 'exit 0'\n\n****- 'EXITED - 0'\n");
}

TEST_F(CommandLog, CommandBeforeAnyLogWasChosenGetsOne)
{
  RunResult r = run({bin("qn_cmdlog_probe"), "run", "echo kept; exit 5"}, Env().set("QUARN_TMP", tmp));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = "result 5\nlog " + tmp + "/QUARN";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  const std::string name = r.out.substr(r.out.find("log ") + 4, r.out.size() - r.out.find("log ") - 5);
  EXPECT_EQ(read_file(name), "\n****- 'echo kept; exit 5'\nkept\n\n****- 'EXITED - 5'\n");
}

} // namespace
