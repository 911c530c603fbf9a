// The command form's option record, and the tail every server run takes:
// the mail sender's identity and the variables scripts see.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd_form.h"
#include "model_fixture.h"
#include "quarn_startup.h"

namespace {

// Parses a command line (program name first).
int parse(std::vector<std::string> args, cmd_opts_t *o)
{
  // Static, so that the strings outlive the call and a record that points into them can still be
  // read by the caller. The next parse replaces them, so check one record's texts before parsing
  // again.
  static std::vector<std::string> keep;
  keep = std::move(args);
  std::vector<char *> argv;
  // The pointers are taken once keep has its final contents; changing it after this would leave
  // them dangling.
  for (std::string &a : keep)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_cmd_form(static_cast<int>(keep.size()), argv.data(), o);
}

TEST(CmdForm, Options)
{
  // Set empty first, so that the check below would notice the blanks and the tab if they reached
  // the variable.
  setenv("QUARN_TITLE", "", 1);
  cmd_opts_t o;
  ASSERT_EQ(parse({"quarn", "-c", "co", "-f", "a.c", "-g", "G", "-t", " \t ", "-v", "1.2", "-v", "1.3", "-r", "1.4",
                   "-i", "12", "-i", "7:Ops", "-k", "-b", "-o", "-q", "-m", "-z", "-n", "new", "-d", "dir", "-s",
                   "Open", "-p", "desc", "-e", "a@b", "-a", "Pri:High", "-y", "prof", "-h", "/home/x"},
                  &o),
            0);
  EXPECT_STREQ(o.cmd, "co");
  EXPECT_STREQ(o.file, "a.c");
  EXPECT_EQ(o.file2, nullptr);
  EXPECT_STREQ(o.group, "G");
  EXPECT_EQ(o.title, nullptr) << "a title of blanks and tabs is no title";
  EXPECT_STREQ(getenv("QUARN_TITLE"), "");
  // -r fills the same slots as -v: 1.2 comes first, 1.3 second, then 1.4 from -r takes the place
  // of 1.3.
  EXPECT_STREQ(o.version, "1.2");
  EXPECT_STREQ(o.version2, "1.4") << "a third version replaces the second";
  // Each -i appends its value and one blank, so the list ends in a blank too.
  EXPECT_EQ(o.issues, "12 7:Ops ");
  EXPECT_EQ(o.expand_keywords, 0);
  // One each for -b, -o, -q, -m and -z.
  EXPECT_EQ(o.binary + o.overwrite + o.no_query + o.multiples + o.to_stdout, 5);
  EXPECT_STREQ(o.new_name, "new");
  EXPECT_STREQ(o.dir, "dir");
  EXPECT_STREQ(o.state, "Open");
  EXPECT_STREQ(o.desc_file, "desc");
  EXPECT_STREQ(o.email, "a@b");
  EXPECT_STREQ(o.attr_pair, "Pri:High");
  EXPECT_STREQ(o.profile, "prof");
  EXPECT_STREQ(o.remote_home, "/home/x");
  // The command line has no -l, so this is the default.
  EXPECT_STREQ(o.locale, "b");

  // Parses into the same record without clearing it: the null version and expand_keywords back at
  // 1 show that parsing resets those fields.
  ASSERT_EQ(parse({"quarn", "-c", "thread_compare", "-f", "T1", "-f", "T2", "-t", " x ", "-l", "d"}, &o), 0);
  EXPECT_STREQ(o.file2, "T2");
  EXPECT_STREQ(o.title, " x ");
  EXPECT_STREQ(getenv("QUARN_TITLE"), " x ");
  EXPECT_EQ(o.version, nullptr);
  EXPECT_EQ(o.expand_keywords, 1);
  EXPECT_STREQ(o.locale, "d");
}

TEST(CmdForm, InvalidUsage)
{
  // An unknown option, then a known one without its value; both return 1 and print the same text.
  for (std::vector<std::string> args : {std::vector<std::string>{"quarn", "-c", "co", "-Z"},
                                        std::vector<std::string>{"quarn", "-c", "co", "-f"}}) {
    SCOPED_TRACE(args.back());
    cmd_opts_t o;
    model::Capture err(2);
    EXPECT_EQ(parse(args, &o), 1);
    EXPECT_EQ(err.text(), "\nInvalid usage.\nUse quarn -h for list of commands.\n");
  }
}

// The start-up remembers USER before the identity is set from the account
// that runs the program; -e gives it back only to a mail gateway.
TEST(CmdForm, MailSenderIdentity)
{
  struct passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // Copied, since a later getpwuid call may overwrite the record pw points to.
  const std::string account = pw->pw_name;
  setenv("USER", "mailsender", 1);
  char prog[] = "quarn";
  char *argv[] = {prog, nullptr};
  quarn_startup(1, argv);
  EXPECT_STREQ(start_user(), "mailsender");
  EXPECT_EQ(std::string(getenv("USER")), account);

  // With the account not in the list, -e only prints the notice, and USER and QUARN_USER hold the
  // account.
  setenv("QUARN_MAIL_GATEWAY_USERS", "mailer,other", 1);
  {
    model::Capture err(2);
    common_tail("a@b.c");
    EXPECT_EQ(err.text(), "quarn: -e ignored, running as " + account + "\n");
    EXPECT_EQ(std::string(getenv("USER")), account);
    EXPECT_EQ(std::string(getenv("QUARN_USER")), account);
  }
  EXPECT_STREQ(getenv("QUARN_CMD_LINE"), "1");
  EXPECT_EQ(std::string(getenv("QUARN_PID")), std::to_string(getpid()));

  // The account now follows a comma and a blank and still matches. The variables then get the
  // remembered mailsender, not the address given to common_tail.
  setenv("QUARN_MAIL_GATEWAY_USERS", ("mailer, " + account).c_str(), 1);
  {
    model::Capture err(2);
    common_tail("a@b.c");
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_STREQ(getenv("USER"), "mailsender");
  EXPECT_STREQ(getenv("QUARN_USER"), "mailsender");
  EXPECT_STREQ(getenv("LOGNAME"), "mailsender");
  unsetenv("QUARN_MAIL_GATEWAY_USERS");
}

} // namespace

namespace {

// What a checked command line names: issue commands get their group's full
// name and the issue's display name.
TEST(CmdForm, Targets)
{
  model::Universe u;
  u.group("++ISSUES++.Ops");
  struct Row {
    std::vector<std::string> args;
    const char *cmd, *group, *file, *file2;
  };
  // An issue number is padded with dots to six places, with a hyphen before the last three: 1234
  // becomes I..1-234 and 7 becomes I...-..7. get_issue and rm_issue turn into get and rm, and the
  // group Ops into ++ISSUES++.Ops. For rename the -n name becomes file2, even with a second -f.
  const Row rows[] = {
      {{"-c", "get_issue", "-f", "12"}, "get", "++ISSUES++", "I...-.12", nullptr},
      {{"-c", "rm_issue", "-f", "1234", "-g", "Ops"}, "rm", "++ISSUES++.Ops", "I..1-234", nullptr},
      {{"-c", "promote_issue", "-f", "I...-.12", "-g", "++ISSUES++.Ops"}, "promote_issue", "++ISSUES++.Ops",
       "I...-.12", nullptr},
      // A name that holds the marker elsewhere is taken as given, and is no
      // issues group.
      {{"-c", "modify_issue", "-f", "0", "-g", "x++ISSUES++"}, "modify_issue", "x++ISSUES++", "0", nullptr},
      {{"-c", "report", "-f", "R", "-g", "++ISSUES++"}, "report", "++ISSUES++", "R", nullptr},
      {{"-c", "get", "-f", "7", "-g", "++ISSUES++"}, "get", "++ISSUES++", "I...-..7", nullptr},
      {{"-c", "co", "-f", "src/a.c", "-g", "G"}, "co", "G", "src/a.c", nullptr},
      {{"-c", "rename", "-f", "a", "-g", "G", "-n", "b", "-f", "c"}, "rename", "G", "a", "b"},
      {{"-c", "thread_compare", "-f", "T1", "-f", "T2", "-g", "G"}, "thread_compare", "G", "T1", "T2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[1]);
    std::vector<std::string> args{"quarn"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    cmd_opts_t o;
    ASSERT_EQ(parse(args, &o), 0);
    cmd_target_t t;
    ASSERT_EQ(prepare_cmd_form(o, &t), 0);
    EXPECT_EQ(t.cmd, row.cmd);
    EXPECT_EQ(t.group, row.group);
    EXPECT_EQ(t.file, row.file);
    // Two null pointers count as equal here, so a row with nullptr demands that no second file is
    // set.
    EXPECT_STREQ(t.file2, row.file2);
  }
}

} // namespace
