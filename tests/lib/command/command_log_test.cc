// The command log and the shell quoting that every command line relies on,
// and the reading of a plain command line back into its words: commands run
// through the real shell, and the log is read back byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_argv.h"
#include "command_log.h"
#include "qn_shell_quote.h"
#include "qn_test_support.h"
#include "shell_words.h"

using namespace qntest;

namespace {

// The arguments the shell hands a program for a command line, each followed
// by '|'.
std::string through_shell(const std::string &words)
{
  // printf repeats its format for each argument, so the words a 'b c' come back as "a|b c|". The
  // words go in unquoted on purpose: their parsing by the shell is what is being tested.
  std::string cmd = "printf '%s|' " + words;
  FILE *fp = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  // Reads by length, so line breaks inside an argument are kept as they are.
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  pclose(fp);
  return out;
}

// Puts words in the form that through_shell returns, so {"run", ""} becomes "run||" and an empty
// word stays visible.
std::string joined(const std::vector<std::string> &words)
{
  std::string out;
  for (const std::string &w : words)
    out += w + "|";
  return out;
}

TEST(ShellQuote, EveryValueReachesTheCommandUnchangedAsOneWord)
{
  TempDir t;
  // A file that exists only if one of the touch commands hidden in the values was run.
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
    // The X behind the value proves where the word ended: a value that was split would add a '|'
    // inside it, and one that swallowed the rest of the line would lose "|X|".
    EXPECT_EQ(through_shell(shell_quote(v.c_str()) + " X"), v + "|X|") << v;
  }
  EXPECT_FALSE(file_exists(canary));
  // A null value becomes an empty word instead of vanishing, so the words after it keep their
  // positions.
  EXPECT_EQ(shell_quote(nullptr), "''");
  // Inside single quotes nothing can be escaped, so a quote in the value closes the string, adds
  // an escaped quote and opens it again.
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
  // Reads whichever log is current; after another create_log_file it is the new one.
  std::string log() const { return read_file(log_filename()); }
  TempDir t;
  std::string tmp;
};

TEST_F(CommandLog, ExitStatusOutputAndOutcomeAreLogged)
{
  create_log_file();
  const std::string name = log_filename();
  // rfind with position 0 tests just the start of the name, whose ending is not fixed.
  EXPECT_EQ(name.rfind(tmp + "/QUARN", 0), 0u) << name;
  // Returns the exit status of the command, while its standard output and error both go to the
  // log.
  EXPECT_EQ(do_cmd("echo out; echo err >&2; exit 3"), 3);
  // A record is the command line, its output and the outcome. The next command's record is
  // appended, as the second comparison shows.
  EXPECT_EQ(log(), "\n****- 'echo out; echo err >&2; exit 3'\nout\nerr\n\n****- 'EXITED - 3'\n");
  EXPECT_EQ(do_cmd("true"), 0);
  EXPECT_EQ(log(), "\n****- 'echo out; echo err >&2; exit 3'\nout\nerr\n\n****- 'EXITED - 3'\n"
                   "\n****- 'true'\n\n****- 'EXITED - 0'\n");
}

TEST_F(CommandLog, CommandKilledBySignalGivesThree)
{
  create_log_file();
  // $$ is the shell's own process id, so the shell kills itself. The result is the fixed
  // QN_CMD_SIGNALED; which signal it was can be read from the log alone.
  EXPECT_EQ(do_cmd("kill -9 $$"), QN_CMD_SIGNALED);
  EXPECT_EQ(log(), "\n****- 'kill -9 $$'\n\n****- 'SIGNALED - 9'\n");
}

TEST_F(CommandLog, LogIsMadeNewAndStaysPrivateToTheOwner)
{
  // With no mask the mode seen below is the one the log was created with. Under a usual mask of
  // 022, a file created with 0666 would show 0644 too.
  const mode_t old = umask(0);
  create_log_file();
  const std::string first = log_filename();
  struct stat st;
  // lstat does not follow a symbolic link, so the regular-file check is about the name itself.
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  do_cmd("echo x");
  // Records a command that was run by other means: the line and its return value are logged, and
  // nothing is started.
  log_cmd("ran elsewhere", 7);
  // Looked at again because appending must not widen the mode.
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
  // The directory does not exist, so no log can be made there and the name falls back to the
  // working directory.
  setenv("QUARN_TMP", t.file("missing").c_str(), 1);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The fallback name is relative, so the test moves into its own directory first and the log does
  // not land where the tests were started.
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  create_log_file();
  const std::string name = log_filename();
  EXPECT_EQ(do_cmd("exit 0"), 0);
  // Read by its full path, which does not depend on the working directory that the next line
  // changes back.
  const std::string text = read_file(tmp + "/QUARN_LOG." + std::to_string(getpid()));
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(name, "./QUARN_LOG." + std::to_string(getpid()));
  EXPECT_EQ(text, "\n****- 'exit 0'\n\n****- 'EXITED - 0'\n");
}

// A command before any log was chosen has no log to go to: the shell
// refuses the line, so the command does not run and its failure is the
// result; no log is made for it.
TEST_F(CommandLog, CommandBeforeAnyLogWasChosenIsNotRun)
{
  const std::string canary = t.file("ran");
  // Run in a process of its own, because other tests here have already chosen a log and that
  // choice lasts for the process.
  RunResult r = run({bin("qn_cmdlog_probe"), "run", "touch " + canary + "; echo kept; exit 5"},
                    Env().set("QUARN_TMP", tmp));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("result ", 0), 0u) << r.out;
  // Neither 0 nor 5 may come back: 0 would report success, and 5 would mean that the command had
  // run to its own exit.
  EXPECT_NE(r.out.rfind("result 0\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.rfind("result 5\n", 0), 0u) << r.out;
  // The probe prints the log's name after "log ", and the name is still empty.
  EXPECT_NE(r.out.find("\nlog \n"), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(canary));
  EXPECT_EQ(r.out.find("kept"), std::string::npos);
  EXPECT_NE(r.err.find("append_to_log(): Unable to open ''"), std::string::npos) << r.err;
  for (const auto &e : std::filesystem::directory_iterator(tmp))
    EXPECT_NE(e.path().filename().string().rfind("QUARN", 0), 0u) << e.path();
}

// A command started from its words: the log shows the line it is given, the
// program gets each word unchanged, and its end reads as from the shell.
TEST_F(CommandLog, CommandStartedFromItsWordsLogsTheShownLine)
{
  create_log_file();
  const std::string canary = t.file("ran");
  const std::string backquoted = "`touch " + canary + "`";
  // For sh -c the word after the script becomes $0, so "$@" starts at "a b". The remaining words
  // hold a blank, a variable, nothing at all and a command substitution, which a second pass
  // through a shell would change.
  const char *const words[] = {"/bin/sh", "-c", "printf '%s|' \"$@\"; echo err >&2; exit 4", "sh", "a b", "$HOME",
                               "", backquoted.c_str(), nullptr};
  const std::string expected_words = "a b|$HOME||" + backquoted + "|err\n";
  // The first argument is used for the log alone; the program is started from the words.
  EXPECT_EQ(do_cmd_argv_shown("shown line", words), 4);
  EXPECT_EQ(log(), "\n****- 'shown line'\n" + expected_words + "\n****- 'EXITED - 4'\n");
  EXPECT_FALSE(file_exists(canary));
}

TEST_F(CommandLog, CommandStartedFromItsWordsEndsAsFromTheShell)
{
  // The blank in the path would split it in two if the words were joined into a command line.
  const std::string script = t.file("plain script");
  // Without a #! line the system refuses to start the file directly; a shell runs such a file
  // itself, and the same is expected here.
  write_file(script, "echo from a script without an interpreter line\nexit 6\n");
  chmod(script.c_str(), 0755);
  const std::string not_executable = t.file("not executable");
  // A valid script that lacks just the execute permission, so the 126 comes from the mode and not
  // from the content.
  write_file(not_executable, "#!/bin/sh\nexit 0\n");
  chmod(not_executable.c_str(), 0644);
  struct Case {
    const char *what;
    std::vector<std::string> words;
    int result;
    // What the log holds between the line and the outcome, including the message for a program
    // that could not be started.
    std::string output;
    std::string outcome;
  } cases[] = {
      {"no such program", {"quarn_no_such_program"}, 127, "quarn_no_such_program: not found\n", "EXITED - 127"},
      {"not executable", {not_executable}, 126, not_executable + ": Permission denied\n", "EXITED - 126"},
      {"script without #!", {script}, 6, "from a script without an interpreter line\n", "EXITED - 6"},
      {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, QN_CMD_SIGNALED, "", "SIGNALED - 9"},
  };
  for (const Case &c : cases) {
    // A new log for each case, so that the whole file can be compared with one record.
    create_log_file();
    std::vector<const char *> argv;
    // The pointers lead into the strings of the case, which stay unchanged while the command runs.
    for (const std::string &w : c.words)
      argv.push_back(w.c_str());
    // The end of the words is marked by a null pointer; no count is passed.
    argv.push_back(nullptr);
    EXPECT_EQ(do_cmd_argv_shown("line", argv.data()), c.result) << c.what;
    EXPECT_EQ(log(), "\n****- 'line'\n" + c.output + "\n****- '" + c.outcome + "'\n") << c.what;
  }
}

} // namespace

TEST(PlainShellWords, WhatPassesIsWhatTheShellRuns)
{
  // The value holds a blank, a semicolon and a dollar sign: within double quotes it must come
  // through as part of one word, neither split nor expanded again.
  setenv("QN_WORDS_DIR", "/u/with space;$x", 1);
  unsetenv("QN_WORDS_UNSET");
  // Characters that are refused or special outside quotes, gathered to show that quoting makes
  // them plain text.
  const std::string odd = "it's $(id) `id` \"q\" ; | & > < * ? [a] ~ # \\ \n end";
  struct row_t {
    const char *name;
    std::string line;
    std::vector<std::string> words;
  } rows[] = {
    {"plain words", "qn_vk_script a/b.c 12 x=y,z:w@h%p+q-r", {"qn_vk_script", "a/b.c", "12", "x=y,z:w@h%p+q-r"}},
    {"blanks and tabs apart", "  run \t one  two\t", {"run", "one", "two"}},
    {"a quoted value of every character", "run " + shell_quote(odd.c_str()), {"run", odd}},
    {"an empty quoted word", "run '' x", {"run", "", "x"}},
    {"pieces of one word", "run a'b c'\\'d", {"run", "ab c'd"}},
    {"a backslash before an operator", "run \\; \\$HOME", {"run", ";", "$HOME"}},
    {"a variable in double quotes", "run \"$QN_WORDS_DIR\"'/QN_REPORT.7'", {"run", "/u/with space;$x/QN_REPORT.7"}},
    {"an unset variable", "run \"$QN_WORDS_UNSET\"", {"run", ""}},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> words;
    std::string why;
    ASSERT_TRUE(plain_shell_words(r.line.c_str(), &words, &why)) << why;
    EXPECT_EQ(words, r.words);
    // The same line goes through the real shell. This keeps the expected words honest: a line that
    // the function accepts must mean to the shell exactly what the function read.
    EXPECT_EQ(through_shell(r.line), joined(words));
  }
}

// What is refused are the constructs that would need a shell to carry them out; the reason names
// what stopped the reading.
TEST(PlainShellWords, AnythingMoreIsRefusedWithItsReason)
{
  struct row_t {
    const char *name;
    const char *line;
    // A character in brackets is the first one that stopped the reading: "run $(id)" is refused
    // for the [$], not for the parenthesis after it.
    const char *why;
  } rows[] = {
    {"a second command", "run a; id", "[;] outside quotes"},
    {"a pipe", "run a | sh", "[|] outside quotes"},
    {"in the background", "run a & id", "[&] outside quotes"},
    {"a redirection", "run a > /etc/x", "[>] outside quotes"},
    {"an input redirection", "run < /etc/x", "[<] outside quotes"},
    {"a command substitution", "run $(id)", "[$] outside quotes"},
    {"an old command substitution", "run `id`", "[`] outside quotes"},
    {"a bare variable", "run $HOME", "[$] outside quotes"},
    {"a pattern", "run /etc/*", "[*] outside quotes"},
    {"a home directory", "run ~root", "[~] outside quotes"},
    {"a comment", "run #x", "[#] outside quotes"},
    {"a subshell", "(id)", "[(] outside quotes"},
    {"a line end", "run a\nid", "a line end outside quotes"},
    {"a control character", "run a\rb", "a control character outside quotes"},
    {"a quote left open", "run 'a", "a quote that is not closed"},
    {"a substitution in double quotes", "run \"$(id)\"", "double quotes around anything but one variable"},
    {"text beside a variable in double quotes", "run \"$HOME/x\"", "double quotes around anything but one variable"},
    {"a braced variable", "run \"${HOME}\"", "double quotes around anything but one variable"},
    {"a line continued", "run a\\\nb", "[\\] outside quotes"},
    {"nothing", " \t", "no command"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // New for each row, so that neither words nor a reason are carried over from the row before.
    std::vector<std::string> words;
    std::string why;
    EXPECT_FALSE(plain_shell_words(r.line, &words, &why));
    EXPECT_EQ(why, r.why);
  }
  std::vector<std::string> words;
  std::string why;
  // A null line is refused like a blank one, with the same reason, so callers need no check of
  // their own.
  EXPECT_FALSE(plain_shell_words(nullptr, &words, &why));
  EXPECT_EQ(why, "no command");
}
