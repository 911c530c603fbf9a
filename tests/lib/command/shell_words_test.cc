// The plain form of a command line: what passes is read into exactly the
// words the real shell would hand the program; anything the shell would
// make more of is refused with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qn_shell_quote.h"
#include "shell_words.h"

namespace {

// The words the shell passes for a line, each followed by '|'.
std::string shell_words_of(const std::string &line)
{
  // The shell's printf reuses its format for every argument, so "run '' x" comes back as "run||x|"
  // and an empty word still shows as a bar of its own.
  const std::string cmd = "printf '%s|' " + line;
  FILE *fp = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  // Read by count, not by line, so a newline inside a word, as in the odd value below, comes
  // through unchanged.
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  pclose(fp);
  return out;
}

// Builds the same form as shell_words_of, with a bar after the last word too, so the two strings
// can be compared directly.
std::string joined(const std::vector<std::string> &words)
{
  std::string out;
  for (const std::string &w : words)
    out += w + "|";
  return out;
}

} // namespace

TEST(PlainShellWords, WhatPassesIsWhatTheShellRuns)
{
  // Set in this process's environment, which the shell started by popen inherits, so parser and
  // shell look up the same value. Its space, ';' and '$x' would show up if an expanded value were
  // split or expanded again.
  setenv("QN_WORDS_DIR", "/u/with space;$x", 1);
  unsetenv("QN_WORDS_UNSET");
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
    // An assertion that ends the test here: a line the parser refuses never reaches the real shell
    // below.
    ASSERT_TRUE(plain_shell_words(r.line.c_str(), &words, &why)) << why;
    // Compares word by word, since a word may itself hold '|', as the odd value does, and the
    // joined form alone would blur where it ends.
    EXPECT_EQ(words, r.words);
    EXPECT_EQ(shell_words_of(r.line), joined(words));
  }
}

// These lines are only parsed, never run. Where several characters would be refused, the reason
// names the first: "run $(id)" reports [$], not [(], and a backslash before a line end reports the
// backslash.
TEST(PlainShellWords, AnythingMoreIsRefusedWithItsReason)
{
  struct row_t {
    const char *name;
    const char *line;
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
    // Fresh for each row, so a reason left by the row before cannot satisfy the check.
    std::vector<std::string> words;
    std::string why;
    EXPECT_FALSE(plain_shell_words(r.line, &words, &why));
    EXPECT_EQ(why, r.why);
  }
  std::vector<std::string> words;
  std::string why;
  // A null line gives the same reason as one of blanks only.
  EXPECT_FALSE(plain_shell_words(nullptr, &words, &why));
  EXPECT_EQ(why, "no command");
}
