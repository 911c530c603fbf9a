// The user and password commands of the command-line client against the
// real login manager: values given as arguments, questions answered on a
// terminal, and what the password file then holds.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <signal.h>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_lm_fixture.h"
#include "qn_passwd.h"
#include "qn_test_support.h"
#include "pty_session.h"

using namespace qntest;

namespace {

// Drives the built quarn program as a child process and checks its exit status, its output and
// what the login manager answers afterwards. The QuarnUsers fixture starts a login manager in its
// own temporary universe for each test and gives it and the client the same cipher key. Commands
// run either through quarn(), with piped input and captured output, or through terminal(), where a
// test waits for a prompt before it types the answer. validate() goes round the client and asks
// the manager directly, so a stored password is confirmed independently of what the client
// printed.
const char Key[] = "a1b2c3d4e5f60718";
// AccessListDecides compares this with the whole of standard error, so both line breaks count and
// no other text may be printed.
const char Refused[] = "Sorry, the configured Access_list does not allow you to perform\nthis operation.\n";
// Ends without a full stop: the checks on piped runs append ".\n" themselves, while the terminal
// tests wait for this part alone.
const char Rule[] = "The password must be between 8 and 16 characters and contain at least 1 Upper case, 1 numeric "
                    "and one special char";
// The question add_user asks; passwd asks New_password instead, so the two are not interchangeable
// in expect().
const char Initial[] = "Initial Password: (Min 8 Chars, Max 16 chars, must contain at least 1 Upper case, 1 numeric "
                       "and one special char): ";
const char New_password[] = "Please enter your new password: (Min 8 Chars, Max 16 chars, must contain at least 1 "
                            "Upper case, 1 numeric and one special char): ";
// Follows a refused password. End of input here is an offered way out and gives status 0, unlike
// at the other questions in EndOfInputAtEachQuestion.
const char Try_or_quit[] = "Press Enter to try again or use CTL-D to exit.";
// The form for a new user. In update mode the bracket shows the stored value instead, such as [Y],
// so this text does not match there.
const char Force_add[] = "Force the user to change their password\nat the next login [Y/N]: ";
// Also what user_info prints for a user it cannot find while the file still holds other records;
// see LockAgeAndRemove.
const char No_file[] = "The password file appears to be empty or non-existent\n";

// Takes the string by value because encrypt_socket_data changes the bytes in place; the caller's
// text stays readable and the length stays the same.
std::string scrambled(std::string text)
{
  encrypt_socket_data(text.data(), static_cast<int>(text.size()));
  return text;
}

// A date as the records show it, for a time this many days from now.
std::string date_in_days(int days)
{
  // Days are steps of 86400 seconds from now, turned into a date in the local time zone, so calls
  // just before and just after midnight give different dates.
  time_t t = time(nullptr) + static_cast<time_t>(days) * 86400;
  char buf[64];
  // %e pads a one-digit day with a blank, so day 5 stands two blanks after the month name. The
  // comparisons are exact and depend on it.
  strftime(buf, sizeof buf, "%B %e, %Y", localtime(&t));
  return buf;
}

// The block user_info prints for one record.
std::string record_block(const std::string &user, const std::string &group, bool must_change, int days,
                         const std::string &expiry, bool locked)
{
  char name[32];
  // Pads a short name to 16 characters and cuts a longer one there: "alice01" is followed by 9
  // blanks before the line ends.
  snprintf(name, sizeof name, "%-16.16s", user.c_str());
  std::string out = "~~~~~~~~~~~~~~~~~~\nUser: " + std::string(name) + "\n~~~~~~~~~~~~~~~~~~\n";
  out += "\t Group: " + group + "\n";
  out += std::string("\t Force user to change password at next login: ") + (must_change ? "Yes" : "No") + "\n";
  // Zero days means no aging. The record then shows ALWAYS VALID and N/A, and the expiry argument
  // is ignored, which is why callers pass "" for it.
  out += "\t Number of days the password is valid: " + (days != 0 ? std::to_string(days) : "ALWAYS VALID") + "\n";
  out += "\t Password Expiration: " + (days != 0 ? expiry : "N/A") + "\n";
  // The blank line belongs to the record; comparisons with the whole output of user_info fail
  // without it.
  out += std::string("\t Locked: ") + (locked ? "Yes" : "No") + "\n\n";
  return out;
}

// Holds the universe, the login manager and the client's environment of one test. Accounts do not
// carry over between tests, so a test adds the users it needs itself.
class QuarnUsers : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test talks to a manager that did
  // not start.
  void SetUp() override
  {
    // Must come before start(): a running process does not see later changes to the environment it
    // was started with.
    lm_.env().set("QUARN_CIPHER_KEY", Key);
    ASSERT_TRUE(lm_.start()) << lm_.err();
    env_ = u_.env();
    // The client's environment is a separate object, so the key has to be set in it too; user
    // names and passwords travel scrambled between the two programs.
    env_.set("QUARN_CIPHER_KEY", Key);
    // Grants go to the user named in the client's environment. lockout_user and set_passwd_aging
    // get no line of their own, yet the tests expect them to work with these three.
    grant("Add_user\t" + env_.get("USER") + "\nModify_user\t" + env_.get("USER") + "\nRemove_user\t" +
          env_.get("USER") + "\n");
  }

  // Replaces the whole list, so a test can also take rights away with it. A line is a command, a
  // tab and a user; the manager is not restarted for a new list to count.
  void grant(const std::string &rules) { write_file(u_.license + "/LM_Access_list", rules); }

  // Runs the client without a terminal. With the default empty input a question meets end of input
  // at once instead of waiting for an answer.
  RunResult quarn(std::vector<std::string> args, const std::string &input = "")
  {
    args.insert(args.begin(), bin("quarn"));
    return run(args, env_, 60000, input);
  }

  std::unique_ptr<PtySession> terminal(std::vector<std::string> args)
  {
    args.insert(args.begin(), bin("quarn"));
    auto s = std::make_unique<PtySession>(args, env_);
    // EXPECT and not ASSERT, because a fatal assertion can only return from a void function. The
    // session is handed back even when the start failed.
    EXPECT_TRUE(s->start());
    return s;
  }

  // VALIDATE_USER straight to the login manager.
  int validate(const std::string &user, const std::string &password)
  {
    LmConnection c;
    int answer = -1;
    // The order of the calls is the order of the exchange: request code, user, password, then the
    // answer. The first step that fails ends the chain, and -1 reports that no answer was
    // obtained.
    if (!c.open(lm_.port()) || c.request(VALIDATE_USER) != 0 || c.send_string(scrambled(user)) != 0 ||
        c.send_string(scrambled(password)) != 0 || c.recv_num(&answer) != 0)
      return -1;
    return answer;
  }

  // The defaults make an unlocked account without must-change or aging, in group staff01. A failed
  // assertion returns from this helper only; the calling test goes on.
  void add(const std::string &user, const std::string &password, const std::string &must_change = "0",
           const std::string &aging = "0", const std::string &lock = "0")
  {
    RunResult r = quarn({"add_user", user, "staff01", password, must_change, aging, lock});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempUniverse u_;
  // Declared after u_ because it is built from it; destruction runs the other way round, so the
  // manager goes before its universe.
  LoginManager lm_{u_};
  Env env_;
};

// Follows an account with aging and one without from the command line to the printed record, both
// singly and in the full listing.
TEST_F(QuarnUsers, AddUserWithEveryValueGivenAndItsRecord)
{
  // The date is taken before and after the command. If midnight passes in between, the record may
  // carry either one, and both are accepted below.
  const std::string before = date_in_days(30);
  RunResult r = quarn({"add_user", "alice01", "staff01", "Abcdef1!", "0", "30", "0"});
  const std::string after = date_in_days(30);
  EXPECT_EQ(r.status, 0) << r.err;
  // The success line goes to standard error and says "modified" for a new user too, so the refusal
  // tests can look for the absence of that word.
  EXPECT_NE(r.err.find("Entry for user 'alice01' modified.\n"), std::string::npos) << r.err;

  RunResult info = quarn({"user_info", "alice01"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.out == record_block("alice01", "staff01", false, 30, before, false) ||
              info.out == record_block("alice01", "staff01", false, 30, after, false))
      << info.out;
  EXPECT_EQ(validate("alice01", "Abcdef1!"), USER_PWD_VALID);

  add("bob0001", "Abcdef1!");
  info = quarn({"user_info", "bob0001"});
  EXPECT_EQ(info.out, record_block("bob0001", "staff01", false, 0, "", false));

  RunResult all = quarn({"passwd_info"});
  EXPECT_EQ(all.status, 0);
  // Looked for by name only, since this record's date may be either of the two above; the record
  // without aging has no date and is compared whole.
  EXPECT_NE(all.out.find("User: alice01"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(record_block("bob0001", "staff01", false, 0, "", false)), std::string::npos) << all.out;
}

// Each row spoils one value and leaves the rest acceptable, so the message can be tied to that
// value. alice01 has to exist first for the row about an existing user.
TEST_F(QuarnUsers, RefusalsOfGivenValues)
{
  add("alice01", "Abcdef1!");
  struct row_t {
    const char *name;
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  // The values are user, group, password, must-change, aging and lock. Names of 5 and of 16
  // characters are both refused, so the limits themselves lie outside the range; a group of 4 is
  // refused, while 5 is taken at the end of this test.
  const row_t rows[] = {
      {"existing user", {"alice01", "staff01", "Abcdef1!", "0", "0", "0"}, "Sorry, user alice01 already exists.\n", 1},
      {"name of 5", {"abcde", "staff01", "Abcdef1!", "0", "0", "0"},
       "The user name must be greater than 5 and less than 16 characters in length", 1},
      {"name of 16", {"abcdefghijklmnop", "staff01", "Abcdef1!", "0", "0", "0"},
       "The user name must be greater than 5 and less than 16 characters in length", 1},
      {"group of 4", {"carol01", "abcd", "Abcdef1!", "0", "0", "0"},
       "The group name must be between 5 and 16 characters in length.", 1},
      {"empty password", {"carol01", "staff01", "", "0", "0", "0"}, "The password must be specified.\n", 1},
      {"empty-password marker", {"carol01", "staff01", "_dl_gbk_", "0", "0", "0"},
       "Illegal password specified.  Please try again.", 1},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "add_user");
    // The newline answers the "Press Enter" prompt that follows a refusal. After it the input is
    // at its end, so the command stops with status 1 instead of waiting.
    RunResult r = quarn(args, "\n");
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    // Both streams are joined because the table does not say on which one a message appears.
    EXPECT_NE((r.out + r.err).find(row.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("modified"), std::string::npos) << r.err;
  }
  RunResult r = quarn({"add_user", "alice01", "staff01", "Abcdef1!", "0", "0", "0"}, "\n");
  EXPECT_NE(r.out.find("Press Enter to try again"), std::string::npos) << r.out;
  // The rows for carol01 must have stored nothing, so her record cannot be found.
  EXPECT_EQ(quarn({"user_info", "carol01"}).status, 1);

  // A given password that breaks the rule: Enter asks for one, anything
  // else ends the command refused, with nothing sent.
  r = quarn({"add_user", "carol01", "staff01", "Abcdef1~", "0", "0", "0"}, "x\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(std::string(Rule) + ".\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(Try_or_quit), std::string::npos) << r.out;
  EXPECT_EQ(quarn({"user_info", "carol01"}).status, 1);

  // A five-character group, as existing installations have, is taken.
  add("dave001", "Abcdef1!");
  // An empty password is accepted by modify_user and keeps the stored one, whereas add_user
  // refused it in the table above.
  r = quarn({"modify_user", "dave001", "staff", "", "0", "0", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(quarn({"user_info", "dave001"}).out.find("\t Group: staff\n"), std::string::npos);
}

TEST_F(QuarnUsers, AccessListDecides)
{
  // Overwrites the grants from SetUp: the list now has no line for adding or removing, and its one
  // right belongs to another user.
  grant("Modify_user\tnobody\n");
  RunResult r = quarn({"add_user", "alice01", "staff01", "Abcdef1!", "0", "30", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Refused);
  // Asked of the manager itself, to show that the refused command stored no record.
  EXPECT_EQ(validate("alice01", "Abcdef1!"), INVALID_USER);
  // alice01 was not created, yet the answer is the refusal and not "does not exist": the right is
  // checked before the user is looked up.
  r = quarn({"remove_user", "alice01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Refused);
}

// The password argument "-" reads the password as one line of standard
// input, for add_user and modify_user; without such a line nothing is sent.
// A password given as an argument is wiped from the argument memory that
// every local user sees in the process list at once, and still works.
TEST_F(QuarnUsers, APasswordFromStandardInputOrHiddenFromTheProcessList)
{
  RunResult r = quarn({"add_user", "alice01", "staff01", "-", "0", "0", "0"}, "Abcdef1!\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(validate("alice01", "Abcdef1!"), USER_PWD_VALID);
  // Changes group and password in one command; afterwards the new password must be valid and the
  // old one wrong, not merely both accepted.
  r = quarn({"modify_user", "alice01", "staff02", "-", "0", "0", "0"}, "Newpass2#\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(validate("alice01", "Newpass2#"), USER_PWD_VALID);
  EXPECT_EQ(validate("alice01", "Abcdef1!"), INVALID_PWD);

  struct row_t {
    const char *name;
    std::string input;
    // The long line has 303 characters and does contain a capital, a digit and a special
    // character, so read as a whole it breaks the rule by its length. upgrade_password_file treats
    // such a line differently and keeps its start.
    std::string message;
  } const refused[] = {
      {"no line at all", "", "No password line came on standard input.\n"},
      {"a line of 300 characters", std::string(300, 'A') + "1a!\n", std::string(Rule) + ".\n"},
  };
  for (const row_t &row : refused) {
    SCOPED_TRACE(row.name);
    r = quarn({"add_user", "bobby01", "staff01", "-", "0", "0", "0"}, row.input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(validate("bobby01", "Abcdef1!"), INVALID_USER);
  }

  // The argument form, asked for the rest on a terminal: while it waits
  // there the process list shows no password.
  auto s = terminal({"add_user", "carol01", "staff01", "Hidden#77"});
  // The first question has to be on the screen before /proc is read; earlier the client might not
  // yet have reached the point where it wipes the argument.
  ASSERT_TRUE(s->expect(Force_add)) << s->transcript();
  std::string cmdline = read_file("/proc/" + std::to_string(s->pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find("Hidden#77"), std::string::npos) << cmdline;
  // Guards the check above: an empty or unreadable cmdline would hold no password either, but it
  // would not hold the user name.
  EXPECT_NE(cmdline.find("carol01"), std::string::npos) << cmdline;
  s->type("n\n");
  ASSERT_TRUE(s->expect("Allow for password aging [Y/N]: ")) << s->transcript();
  s->type("n\n");
  // Answering n to aging leads straight to the lock question; the number of days is not asked.
  ASSERT_TRUE(s->expect("Lock the account [Y/N]: ")) << s->transcript();
  s->type("n\n");
  ASSERT_TRUE(s->wait()) << s->transcript();
  EXPECT_EQ(s->exit_status(), 0) << s->transcript();
  EXPECT_EQ(validate("carol01", "Hidden#77"), USER_PWD_VALID);
}

// Walks through the dialog three ways: leaving at the first question, a full entry with refused
// passwords on the way, and an update of the record that entry made.
TEST_F(QuarnUsers, AddUserAskedOnTheTerminal)
{
  auto quit = terminal({"add_user"});
  ASSERT_TRUE(quit->expect("User to add [q to quit]: ")) << quit->transcript();
  // Leaving with q is no error: status 0, and no account is stored.
  quit->type("q\n");
  ASSERT_TRUE(quit->wait());
  EXPECT_EQ(quit->exit_status(), 0);
  EXPECT_EQ(validate("carol01", "Secret1!x"), INVALID_USER);

  auto s = terminal({"add_user"});
  // The screen is cleared before a question by its control sequence.
  ASSERT_TRUE(s->expect("\033[H\033[2JUser to add [q to quit]: "));
  s->type("carol01\n");
  ASSERT_TRUE(s->expect("Group name (Use CTL-D to exit): "));
  s->type("staff01\n");
  // Refused passwords: no special character, 17 characters, no capital
  // or digit; each refusal offers another try.
  for (const char *weak : {"Abcdef1~", "Abcdefghijklmno1!", "abcdefgh"}) {
    SCOPED_TRACE(weak);
    ASSERT_TRUE(s->expect(Initial)) << s->transcript();
    // Checked at the prompt, before anything is typed, because a password typed while the echo is
    // on would already be on the screen.
    EXPECT_FALSE(s->echo_on());
    s->type(std::string(weak) + "\n");
    ASSERT_TRUE(s->expect(Rule)) << s->transcript();
    ASSERT_TRUE(s->expect(Try_or_quit));
    s->type("\n");
  }
  ASSERT_TRUE(s->expect(Initial));
  s->type("Secret1!x\n");
  ASSERT_TRUE(s->expect("Confirm Password: "));
  EXPECT_FALSE(s->echo_on());
  // One character differs. After a mismatch the dialog goes back to the first password question,
  // not to the confirmation, so both have to be typed again.
  s->type("Secret1!y\n");
  ASSERT_TRUE(s->expect("The passwords do not match."));
  ASSERT_TRUE(s->expect(Try_or_quit));
  s->type("\n");
  ASSERT_TRUE(s->expect(Initial));
  s->type("Secret1!x\n");
  ASSERT_TRUE(s->expect("Confirm Password: "));
  s->type("Secret1!x\n");
  ASSERT_TRUE(s->expect(Force_add)) << s->transcript();
  // The echo must be back for the questions that follow, whose answers are not secret.
  EXPECT_TRUE(s->echo_on());
  s->type("y\n");
  ASSERT_TRUE(s->expect("Allow for password aging [Y/N]: "));
  s->type("y\n");
  // Asked because aging was answered with y.
  ASSERT_TRUE(s->expect("Number of days password is valid [ 1-365 ]: "));
  s->type("45\n");
  ASSERT_TRUE(s->expect("Lock the account [Y/N]: "));
  s->type("n\n");
  ASSERT_TRUE(s->expect("Entry for user 'carol01' modified.")) << s->transcript();
  ASSERT_TRUE(s->wait());
  EXPECT_EQ(s->exit_status(), 0);
  // The transcript holds what the terminal displayed, so a hit would mean that a typed password
  // was echoed or printed, including the refused ones.
  for (const char *typed : {"Abcdef1~", "Abcdefghijklmno1!", "abcdefgh", "Secret1!x", "Secret1!y"})
    EXPECT_EQ(s->transcript().find(typed), std::string::npos) << typed;

  // The password is right, but the flag set by the y above changes the answer from USER_PWD_VALID
  // to USER_PWD_MUST_CHANGE.
  EXPECT_EQ(validate("carol01", "Secret1!x"), USER_PWD_MUST_CHANGE);
  const std::string expiry = date_in_days(45);
  EXPECT_EQ(quarn({"user_info", "carol01"}).out, record_block("carol01", "staff01", true, 45, expiry, false));

  // Update mode: Enter keeps must-change, aging and lock; an empty given
  // password keeps the stored one.
  auto m = terminal({"modify_user", "carol01", "staff01", ""});
  // The brackets now show what the entry above stored: Y for must-change, Y for aging, 45 days and
  // N for the lock.
  ASSERT_TRUE(m->expect("Force the user to change their password\nat the next login [Y]: ")) << m->transcript();
  m->type("\n");
  ASSERT_TRUE(m->expect("Allow for password aging [Y]: "));
  m->type("\n");
  ASSERT_TRUE(m->expect("Number of days password is valid [1-365 (45)]: "));
  m->type("\n");
  ASSERT_TRUE(m->expect("Lock the account [N]: "));
  m->type("\n");
  ASSERT_TRUE(m->expect("Entry for user 'carol01' modified."));
  ASSERT_TRUE(m->wait());
  EXPECT_EQ(m->exit_status(), 0);
  // The same block as before the update, so pressing Enter four times has changed nothing in the
  // record, its expiry date included.
  EXPECT_EQ(quarn({"user_info", "carol01"}).out, record_block("carol01", "staff01", true, 45, expiry, false));
  EXPECT_EQ(validate("carol01", "Secret1!x"), USER_PWD_MUST_CHANGE);
}

// End of input at any question ends the command, never hangs it, and
// leaves the terminal echoing.
TEST_F(QuarnUsers, EndOfInputAtEachQuestion)
{
  // The building blocks of the rows: a prompt to wait for and the answer to type. weak and
  // password share a prompt and differ in what follows it.
  const std::pair<std::string, std::string> user{"User to add [q to quit]: ", "carol01\n"},
      group{"Group name (Use CTL-D to exit): ", "staff01\n"}, password{Initial, "Secret1!x\n"},
      weak{Initial, "weak\n"}, confirm{"Confirm Password: ", "Secret1!x\n"};
  struct row_t {
    const char *name;
    std::vector<std::pair<std::string, std::string>> answers;  // question, answer
    std::string last_prompt;
    int status;
  };
  // Each row answers its questions in order and then ends the input at last_prompt. Status is 1
  // except after a weak password, where CTL-D is the way out that the prompt itself offers.
  const row_t rows[] = {
      {"user", {}, "User to add [q to quit]: ", 1},
      {"group", {user}, "Group name (Use CTL-D to exit): ", 1},
      {"password", {user, group}, Initial, 1},
      {"confirmation", {user, group, password}, "Confirm Password: ", 1},
      {"after a weak password", {user, group, weak}, Try_or_quit, 0},
      {"must-change", {user, group, password, confirm}, Force_add, 1},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    auto s = terminal({"add_user"});
    for (const auto &[question, answer] : row.answers) {
      ASSERT_TRUE(s->expect(question)) << s->transcript();
      s->type(answer);
    }
    ASSERT_TRUE(s->expect(row.last_prompt)) << s->transcript();
    // Sent after the last prompt has appeared, so that it reaches that question and not an earlier
    // one.
    s->end_input();
    ASSERT_TRUE(s->wait()) << s->transcript();
    EXPECT_EQ(s->exit_status(), row.status) << s->transcript();
    // Asked after the client has ended, so it shows the state in which the terminal is left to
    // whoever uses it next.
    EXPECT_TRUE(s->echo_on());
    EXPECT_EQ(s->transcript().find("modified"), std::string::npos);
    EXPECT_EQ(s->transcript().find("Secret1!x"), std::string::npos);
  }
  // One check after the whole table: none of the six broken-off dialogs may have created the
  // account.
  EXPECT_EQ(validate("carol01", "Secret1!x"), INVALID_USER);
}

// A client killed while the echo is off would leave the user's terminal silent, so the echo is
// checked before and after each signal.
TEST_F(QuarnUsers, SignalAtAPasswordQuestionRestoresTheEcho)
{
  add("alice01", "Abcdef1!");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto s = terminal({"passwd", "alice01"});
    ASSERT_TRUE(s->expect("Please enter your current password: "));
    EXPECT_FALSE(s->echo_on());
    s->signal(sig);
    ASSERT_TRUE(s->wait());
    // The client has to die of the signal itself and not turn it into an ordinary exit status, so
    // that its parent can tell what ended it.
    EXPECT_EQ(s->term_signal(), sig);
    EXPECT_TRUE(s->echo_on());
  }
}

TEST_F(QuarnUsers, PasswdAsksTheCurrentPasswordFourTimesAtMost)
{
  add("alice01", "Abcdef1!");
  auto s = terminal({"passwd", "alice01"});
  // Each of the four wrong entries gets its own message; the closing message follows the fourth
  // without a fifth question.
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(s->expect("Please enter your current password: ")) << s->transcript();
    s->type("Wrong1!pw\n");
    ASSERT_TRUE(s->expect("Password invalid."));
  }
  ASSERT_TRUE(s->expect("Invalid Password entered to many times. Nice try!"));
  ASSERT_TRUE(s->wait());
  EXPECT_EQ(s->exit_status(), 2);
  // Too many wrong tries end the client but do not lock the account: a lock would be answered with
  // ACCT_LOCKED.
  EXPECT_EQ(validate("alice01", "Abcdef1!"), USER_PWD_VALID);

  // Run without a terminal and without input: an unknown user is reported before a password could
  // be given.
  RunResult unknown = quarn({"passwd", "nobody01"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Sorry, user nobody01 does not exist.\n"), std::string::npos) << unknown.err;
}

TEST_F(QuarnUsers, PasswdChangesThePassword)
{
  // Created with must-change set, so that the end of the test can show the flag going away with
  // the change.
  add("alice01", "Abcdef1!", "1");
  auto s = terminal({"passwd", "alice01"});
  ASSERT_TRUE(s->expect("Please enter your current password: "));
  s->type("Abcdef1!\n");
  ASSERT_TRUE(s->expect(New_password)) << s->transcript();
  // This password meets the rule and is refused for being the current one, with a message of its
  // own.
  s->type("Abcdef1!\n");
  ASSERT_TRUE(s->expect("Password must not be the same as your current password. Press enter to try again."));
  s->type("\n");
  ASSERT_TRUE(s->expect(New_password));
  // Long enough and with a digit, but without a capital or a special character.
  s->type("abcdefgh1\n");
  ASSERT_TRUE(s->expect(Rule));
  ASSERT_TRUE(s->expect("Press Enter to try again"));
  s->type("\n");
  ASSERT_TRUE(s->expect(New_password));
  s->type("Newpass2#\n");
  ASSERT_TRUE(s->expect("Confirm Password: "));
  s->type("Newpass3#\n");
  // No Enter is expected here, unlike after the two refusals above: the question for the new
  // password follows directly.
  ASSERT_TRUE(s->expect("The passwords input do not match.\n  Please reinput your password again.\n"));
  ASSERT_TRUE(s->expect(New_password));
  s->type("Newpass2#\n");
  ASSERT_TRUE(s->expect("Confirm Password: "));
  s->type("Newpass2#\n");
  ASSERT_TRUE(s->expect("User modified.")) << s->transcript();
  ASSERT_TRUE(s->wait());
  EXPECT_EQ(s->exit_status(), 0);
  for (const char *typed : {"Abcdef1!", "abcdefgh1", "Newpass2#", "Newpass3#"})
    EXPECT_EQ(s->transcript().find(typed), std::string::npos) << typed;
  // The change also clears the must-change flag.
  EXPECT_EQ(validate("alice01", "Newpass2#"), USER_PWD_VALID);
  EXPECT_EQ(validate("alice01", "Abcdef1!"), INVALID_PWD);
}

TEST_F(QuarnUsers, LockedAccountChangesItsPasswordOnlyWithTheRightOne)
{
  add("alice01", "Abcdef1!", "0", "0", "1");
  struct row_t {
    const char *current;
    const char *fresh;
    const char *ending;
    int status;
  };
  // On a locked account a wrong current password is not reported at once; the dialog runs to the
  // end and then fails. The wrong entry comes first, so the second row also shows that it left the
  // stored password as it was.
  const row_t rows[] = {
      {"Wrong1!pw", "Other9$pw", "User not modified.", 1},
      {"Abcdef1!", "Newpass2#", "User modified.", 0},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.current);
    auto s = terminal({"passwd", "alice01"});
    ASSERT_TRUE(s->expect("Please enter your current password: "));
    s->type(std::string(row.current) + "\n");
    ASSERT_TRUE(s->expect(New_password)) << s->transcript();
    s->type(std::string(row.fresh) + "\n");
    ASSERT_TRUE(s->expect("Confirm Password: "));
    s->type(std::string(row.fresh) + "\n");
    ASSERT_TRUE(s->expect(row.ending)) << s->transcript();
    ASSERT_TRUE(s->wait());
    EXPECT_EQ(s->exit_status(), row.status);
  }
  // The lock has to be lifted first, since a locked account answers ACCT_LOCKED even to the right
  // password.
  EXPECT_EQ(quarn({"lockout_user", "alice01", "0"}).status, 0);
  EXPECT_EQ(validate("alice01", "Newpass2#"), USER_PWD_VALID);
}

TEST_F(QuarnUsers, LockAgeAndRemove)
{
  add("alice01", "Abcdef1!", "1", "30");
  const std::string expiry = date_in_days(30);
  RunResult r = quarn({"lockout_user", "alice01", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(quarn({"user_info", "alice01"}).out, record_block("alice01", "staff01", true, 30, expiry, true));
  // The account is both locked and due for a change; the lock decides the answer. Unlocking brings
  // the must-change answer back, so locking did not clear that flag.
  EXPECT_EQ(validate("alice01", "Abcdef1!"), ACCT_LOCKED);
  EXPECT_EQ(quarn({"lockout_user", "alice01", "0"}).status, 0);
  EXPECT_EQ(validate("alice01", "Abcdef1!"), USER_PWD_MUST_CHANGE);

  r = quarn({"set_passwd_aging", "alice01", "60"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(quarn({"user_info", "alice01"}).out,
            record_block("alice01", "staff01", true, 60, date_in_days(60), false));
  EXPECT_EQ(validate("alice01", "Abcdef1!"), USER_PWD_MUST_CHANGE);

  for (const char *cmd : {"remove_user", "lockout_user", "set_passwd_aging"}) {
    SCOPED_TRACE(cmd);
    // "bob" is shorter than add_user allows for a name, but these commands report a missing user
    // and not a bad length. remove_user gets a value too many here and still answers the same.
    r = quarn({cmd, "bob", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Sorry, user bob does not exist.\n"), std::string::npos) << r.err;
  }

  // A second account, so that removing alice01 is seen to leave other records alone and the file
  // is not yet empty.
  add("bob0001", "Abcdef1!");
  r = quarn({"remove_user", "alice01"});
  EXPECT_EQ(r.status, 0) << r.err;
  RunResult gone = quarn({"user_info", "alice01"});
  EXPECT_EQ(gone.status, 1);
  // bob0001 is still in the file; the text about an empty file is also the answer for one user who
  // is not found.
  EXPECT_EQ(gone.err, No_file);
  EXPECT_EQ(validate("alice01", "Abcdef1!"), INVALID_USER);
  EXPECT_EQ(validate("bob0001", "Abcdef1!"), USER_PWD_VALID);
  EXPECT_EQ(quarn({"remove_user", "bob0001"}).status, 0);
  RunResult empty = quarn({"passwd_info"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, No_file);
}

TEST_F(QuarnUsers, AskedUserOfTheOneValueCommands)
{
  add("alice01", "Abcdef1!");
  // The empty first line is no name, so the next line is taken as the user; y then answers the
  // lock question.
  RunResult r = quarn({"lockout_user"}, "\nalice01\ny\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("User to set lockout status [q to quit]: "), std::string::npos) << r.out;
  // Output that is no terminal gets no control sequences.
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
  EXPECT_NE(quarn({"user_info", "alice01"}).out.find("\t Locked: Yes\n"), std::string::npos);
  r = quarn({"remove_user"}, "q\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("User to remove [q to quit]: "), std::string::npos) << r.out;
  // alice01 must still be there after q at the question for the user to remove.
  EXPECT_EQ(quarn({"user_info", "alice01"}).status, 0);
}

TEST_F(QuarnUsers, UpgradePasswordFileReadsThePasswordFromStandardInput)
{
  // The limits of add_user do not hold here: "u" and "grp" are too short for it, and the password
  // has no special character. The 1 stands last and comes back as must-change, while in add_user
  // the last value is the lock.
  RunResult r = quarn({"upgrade_password_file", "u", "grp", "0", "0", "1"}, "Xyz12345\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Entry for user 'u' modified.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Xyz12345"), std::string::npos);
  EXPECT_EQ(validate("u", "Xyz12345"), USER_PWD_MUST_CHANGE);
  EXPECT_NE(quarn({"user_info", "u"}).out.find("\t Group: grp\n"), std::string::npos);

  // A 300-byte line: its first 16 characters are the password.
  const std::string long_line(300, 'k');
  r = quarn({"upgrade_password_file", "longpw", "grp", "0", "0", "0"}, long_line + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The remaining 284 characters are dropped, not refused, and 16 equal lower-case letters are
  // accepted although they break the rule of add_user.
  EXPECT_EQ(validate("longpw", std::string(16, 'k')), USER_PWD_VALID);

  struct row_t {
    const char *name;
    std::string input;
  };
  // These two are refused even by this lenient command: no password at all, and the text that
  // marks an empty one.
  const row_t refused[] = {{"no line", ""}, {"empty-password marker", "_dl_gbk_\n"}};
  for (const row_t &row : refused) {
    SCOPED_TRACE(row.name);
    r = quarn({"upgrade_password_file", "v", "grp", "0", "0", "0"}, row.input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(validate("v", "_dl_gbk_"), INVALID_USER);
  }
}

} // namespace
