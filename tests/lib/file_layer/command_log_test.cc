// The command log: outcomes of commands that exit, die by a signal or write
// output, the log chosen when a caller chose none, quoting, and the log's
// mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command_log.h"
#include "model_fixture.h"

using qntest::read_file;
using qntest::TempDir;

namespace {

class CommandLog : public ::testing::Test {
 protected:
  // A temporary directory whose name a shell would split.
  void SetUp() override
  {
    tmp_ = dir_.file("tmp dir 'q'");
    qntest::make_dirs(tmp_, 0700);
    setenv("QUARN_TMP", tmp_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QUARN_TMP"); }
  TempDir dir_;
  std::string tmp_;
};

TEST_F(CommandLog, Outcomes)
{
  struct Row {
    const char *name;
    const char *cmd;
    int result;
    std::string log;
  };
  const Row rows[] = {
      {"exit code", "exit 3", 3, "\n****- 'exit 3'\n\n****- 'EXITED - 3'\n"},
      {"output and errors", "echo out; echo err >&2", 0,
       "\n****- 'echo out; echo err >&2'\nout\nerr\n\n****- 'EXITED - 0'\n"},
      {"killed by a signal", "kill -9 $$", 3, "\n****- 'kill -9 $$'\n\n****- 'SIGNALED - 9'\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    create_log_file();
    std::string log = log_filename();
    EXPECT_EQ(log.rfind(tmp_ + "/QUARN", 0), 0u) << log;
    model::Capture err(2);
    EXPECT_EQ(do_cmd(row.cmd), row.result);
    err.text();
    EXPECT_EQ(read_file(log), row.log);
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    unlink(log.c_str());
  }
}

TEST_F(CommandLog, LogCmdAndQuoting)
{
  create_log_file();
  std::string log = log_filename();
  log_cmd("cp a b", 1);
  // Every argument arrives whole, whatever it holds.
  std::string args = qn_shell_quote("it's a $HOME `x`") + " " + qn_shell_quote("") + " " + qn_shell_quote("\"\\");
  EXPECT_EQ(do_cmd(("printf '[%s]' " + args).c_str()), 0);
  EXPECT_EQ(read_file(log), "\n****- 'cp a b'\nReturned: 1\n\n****- 'printf '[%s]' " + args +
                                "'\n[it's a $HOME `x`][][\"\\]\n****- 'EXITED - 0'\n");
  unlink(log.c_str());
}

} // namespace
