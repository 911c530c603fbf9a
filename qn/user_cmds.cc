// User and password commands of the command-line client.
#include "user_cmds.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_lists.h"
#include "passwd_file.h"
#include "passwd_remote.h"
#include "qn_diag.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_time.h"
#include "quarn_startup.h"
#include "term_input.h"

namespace {

// Stored in place of an empty password: never a password of its own.
const char Empty_marker[] = "_dl_gbk_";
const char Date_format[] = "%B %e, %Y";

// Ends without a full stop so that each use can finish it: the one-shot refusals in
// choose_password add ".", while the typed loop prints it as it stands.
const char Rule_text[] = "The password must be between 8 and 16 characters and contain at least 1 Upper case, 1 "
                         "numeric and one special char";
const char Enter_or_quit[] = "Press Enter to try again or use CTL-D to exit.\n";

// Lengths are in bytes and both ends are allowed: a name has 6 to 15, a group 5 to
// QN_PASSWD_TEXT_MAX. AGING_MAX is in days. CURRENT_TRIES counts the wrong current passwords
// change_passwd takes: the fourth one ends the command.
enum {
  NAME_MIN = 6,
  NAME_MAX = 15,
  GROUP_MIN = 5,
  GROUP_MAX = QN_PASSWD_TEXT_MAX,
  AGING_MAX = 365,
  CURRENT_TRIES = 4,
};

// Returns 1 so that a command can report the missing connection and fail in one statement.
// Commands test lm_socket() for 0 before they load the user list, because UserList::load hands
// that socket on.
int no_login_manager()
{
  fprintf(stderr, "No connection to the login manager (quarn_lm) could be made.\n");
  return 1;
}

// End of input where a name, group or answer was asked.
[[noreturn]] void input_ended()
{
  fputc('\n', stdout);
  fflush(stdout);
  // exit runs the atexit handlers, so a password argument taken over by hide_password_argument is
  // still wiped on this path.
  exit(QUARN_USAGE);
}

// Returns a line that may be empty, which callers treat as "ask again" or "keep the stored value".
// End of input never comes back as an empty line, because the process ends here instead.
std::string answer_or_end()
{
  std::string line;
  if (!read_answer(&line))
    input_ended();
  return line;
}

// A password's first 16 characters, as they are compared and sent; wiped
// when it goes.
class Password {
 public:
  Password() = default;
  explicit Password(const char *text) { set(text); }
  ~Password() { explicit_bzero(text_, sizeof text_); }
  // Not copyable, so a password held here has one owner and one buffer to wipe.
  Password(const Password &) = delete;
  Password &operator=(const Password &) = delete;
  void set(const char *text)
  {
    // The whole field is zeroed first, so a shorter password leaves no tail of a longer one and
    // the copied text is followed by zero bytes. This needs QN_PASSWD_FIELD_SIZE to be larger than
    // QN_PASSWD_TEXT_MAX, or a full-length password would have no terminator.
    explicit_bzero(text_, sizeof text_);
    const char *from = text != nullptr ? text : "";
    memcpy(text_, from, strnlen(from, QN_PASSWD_TEXT_MAX));
  }
  const char *text() const { return text_; }
  bool empty() const { return text_[0] == '\0'; }
  // Compares within the same limit that set() copies, so characters past it have no say in the
  // result.
  bool same_as(const char *other) const { return strncmp(text_, other, QN_PASSWD_TEXT_MAX) == 0; }

 private:
  char text_[QN_PASSWD_FIELD_SIZE] = {};
};

bool is_marker(const char *password)
{
  // The marker has 8 characters, so its terminator lies within the compared length and only the
  // exact text matches: "_dl_gbk_x" is an ordinary password here.
  return strncmp(password, Empty_marker, QN_PASSWD_TEXT_MAX) == 0;
}

// The login manager's user list; its passwords are empty.
class UserList {
 public:
  UserList() = default;
  ~UserList() { free_passwd_list(&list_); }
  // A copy would hold the same list pointer, and both destructors would free it.
  UserList(const UserList &) = delete;
  UserList &operator=(const UserList &) = delete;
  int load() { return load_passwd_file_remote(lm_socket(), &list_); }
  const passwd_t *find(const std::string &user) const { return find_passwd_entry(list_, user.c_str()); }
  const passwd_list_t *head() const { return list_; }

 private:
  passwd_list_t *list_ = nullptr;
};

// Only the first letter counts: "y", "Yes" and "yellow" all agree, and an empty answer is a no.
bool yes(const std::string &answer)
{
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

const char *yes_no(int flag)
{
  return flag ? "Y" : "N";
}

// A whole number in text; false for anything else.
bool whole_number(const char *text, int *value)
{
  // Without this test an empty text would pass as 0, since strtol reads nothing and leaves end at
  // the terminator.
  if (text == nullptr || *text == '\0')
    return false;
  char *end = nullptr;
  // strtol skips leading blanks and takes a sign, so " 30" and "+30" are 30. "30d" stops at the
  // "d" and is refused by the test on *end.
  long n = strtol(text, &end, 10);
  // The range keeps the cast to int exact. A number too large for long comes back as LONG_MAX or
  // LONG_MIN and is refused here too. On any refusal *value stays untouched.
  if (*end != '\0' || n < -1000000 || n > 1000000)
    return false;
  *value = static_cast<int>(n);
  return true;
}

// A user's name asked until one is given: "" when the user quit with "q".
std::string ask_user_name(const char *prompt)
{
  for (;;) {
    fputc('\n', stdout);
    ask(prompt);
    std::string name = answer_or_end();
    // Blank answers go round the loop again, so the empty string returned for "q" can't be
    // confused with an empty name.
    if (!name.empty())
      return name == "q" ? "" : name;
  }
}

// Ignores what read_enter reports, so the caller goes on whatever was typed. again_after is the
// variant whose answer can end the command.
void wait_enter(const char *hint)
{
  ask(hint);
  read_enter();
}

bool name_length_ok(const std::string &name)
{
  // choose_user cuts a given name to QN_PASSWD_TEXT_MAX characters before this test. As NAME_MAX
  // is lower, an overlong name is still refused and not quietly shortened.
  return name.size() >= NAME_MIN && name.size() <= NAME_MAX;
}

void refuse_name_length()
{
  fprintf(stderr, "The user name must be greater than 5 and less than 16 characters in length\n");
  wait_enter("Press Enter to try again\n");
}

bool group_length_ok(const std::string &group)
{
  // GROUP_MAX is also the length choose_group cuts a given group to, so a longer group argument is
  // shortened and accepted, while a longer typed one is refused.
  return group.size() >= GROUP_MIN && group.size() <= GROUP_MAX;
}

// modify_user_from turns STEP_QUIT into exit value 0, as the user chose to leave, and STEP_REFUSED
// into 1.
enum step_t { STEP_DONE, STEP_QUIT, STEP_REFUSED };

// The user to add or update, with the stored record in update mode.
step_t choose_user(const UserList &users, const char *given, user_mode_t mode, std::string *name,
                   passwd_t *stored)
{
  const bool add = mode == USER_ADD_MODE;
  // Only a typed name can be corrected, so the loop repeats just for those. A given name would
  // fail the same test each time round, hence the STEP_REFUSED returns below.
  for (;;) {
    if (given != nullptr) {
      *name = std::string(given).substr(0, QN_PASSWD_TEXT_MAX);
    } else {
      clear_terminal();
      ask(add ? "User to add [q to quit]: " : "User to update [q to quit]: ");
      *name = answer_or_end();
      if (name->empty())
        continue;
      if (*name == "q")
        return STEP_QUIT;
    }
    if (!name_length_ok(*name)) {
      refuse_name_length();
      if (given != nullptr)
        return STEP_REFUSED;
      continue;
    }
    const passwd_t *entry = users.find(*name);
    // Catches both wrong cases in one test: adding a name that exists (true == true) and updating
    // one that doesn't (false == false). Past this point entry is set only in update mode, so
    // *stored is left alone when adding.
    if (add == (entry != nullptr)) {
      fprintf(stderr, add ? "Sorry, user %s already exists.\n" : "Sorry, user %s does not exist.\n", name->c_str());
      wait_enter("Press Enter to try again\n");
      if (given != nullptr)
        return STEP_REFUSED;
      continue;
    }
    if (entry != nullptr)
      *stored = *entry;
    return STEP_DONE;
  }
}

step_t choose_group(const char *given, std::string *group)
{
  for (;;) {
    if (given != nullptr) {
      *group = std::string(given).substr(0, GROUP_MAX);
    } else {
      clear_terminal();
      ask("Group name (Use CTL-D to exit): ");
      *group = answer_or_end();
    }
    if (group_length_ok(*group))
      return STEP_DONE;
    fprintf(stderr, "The group name must be between 5 and 16 characters in length.\n");
    ask(Enter_or_quit);
    // Enter is awaited for a given group as well, but the answer matters only for a typed one,
    // where end of input quits and anything else asks again.
    enter_answer_t a = read_enter();
    if (given != nullptr)
      return STEP_REFUSED;
    if (a == ANSWER_END)
      return STEP_QUIT;
  }
}

// A refusal at the password step: Enter asks again, anything else quits.
bool again_after(const char *message, const char *hint)
{
  fprintf(stderr, "%s\n", message);
  ask(hint);
  return read_enter() == ANSWER_ENTER;
}

// The password to send: *keep set in update mode when the stored one stays.
// A given "-" stands for one line of standard input, read without echo on a
// terminal, so that a script's password never shows in the process list.
step_t choose_password(const char *given, user_mode_t mode, bool input_allowed, Password *chosen, bool *keep)
{
  *keep = false;
  // Declared at function level because given may be pointed at its text below and is read until
  // the checks on it are done.
  SecretLine from_input;
  // Where input_allowed is false, as through modify_user, "-" is an ordinary password text and has
  // to pass the strength test like any other.
  if (input_allowed && given != nullptr && strcmp(given, QN_PASSWORD_FROM_INPUT) == 0) {
    if (!ask_secret("", &from_input)) {
      fprintf(stderr, "No password line came on standard input.\n");
      return STEP_REFUSED;
    }
    // An overlong line is refused outright, since cutting it would set a password other than the
    // one supplied.
    if (from_input.overflow()) {
      from_input.clear();
      fprintf(stderr, "%s.\n", Rule_text);
      return STEP_REFUSED;
    }
    given = from_input.text();
  }
  if (given != nullptr) {
    // An empty password means "keep the stored one" in update mode, which lockout_user and
    // set_user_aging rely on. A new user has nothing to keep, so adding is refused. An empty line
    // read for "-" takes the same path.
    if (*given == '\0') {
      if (mode == USER_ADD_MODE) {
        fprintf(stderr, "The password must be specified.\n  Please reinput your password again.\n");
        return STEP_REFUSED;
      }
      *keep = true;
      return STEP_DONE;
    }
    // The strength test would turn the marker down as well, as it has no upper case letter or
    // digit, but that path offers a retry. Here the command ends at once.
    if (is_marker(given)) {
      fprintf(stderr, "Illegal password specified.  Please try again.\n");
      return STEP_REFUSED;
    }
    // A weak given password isn't final: Enter drops it and falls through to the typed dialogue
    // below, and only declining ends in STEP_REFUSED.
    if (testPasswordStrength(given)) {
      chosen->set(given);
      return STEP_DONE;
    }
    // Not asking again is no choice to quit: the password the command was
    // given stays refused.
    if (!again_after((std::string(Rule_text) + ".").c_str(), Enter_or_quit))
      return STEP_REFUSED;
  }
  SecretLine typed;
  // One round asks for a password, checks it, and asks again to confirm. Each rejection clears
  // typed before waiting or looping, so the rejected text isn't kept while the user decides. End
  // of input at either prompt ends the process, whereas declining a retry returns STEP_QUIT.
  for (;;) {
    clear_terminal();
    bool got = ask_secret("Initial Password: (Min 8 Chars, Max 16 chars, must contain at least 1 Upper case, 1 "
                          "numeric and one special char): ",
                          &typed);
    if (!got)
      input_ended();
    if (typed.empty()) {
      typed.clear();
      if (!again_after("Password must be specified.  Please try again.",
                       "Press Enter to to enter a password or use CTL-D to exit\n"))
        return STEP_QUIT;
      continue;
    }
    if (is_marker(typed.text())) {
      typed.clear();
      fprintf(stderr, "Illegal password specified.  Please try again.\n");
      continue;
    }
    // The overflow flag is tested first, so a line that was too long is refused however its text
    // would score.
    const bool strong = !typed.overflow() && testPasswordStrength(typed.text());
    if (!strong) {
      typed.clear();
      if (!again_after(Rule_text, Enter_or_quit))
        return STEP_QUIT;
      continue;
    }
    // The choice moves to chosen because typed is reused for the confirmation; the two are
    // compared afterwards.
    chosen->set(typed.text());
    typed.clear();
    clear_terminal();
    got = ask_secret("Confirm Password: ", &typed);
    if (!got)
      input_ended();
    const bool same = chosen->same_as(typed.text());
    typed.clear();
    if (same)
      return STEP_DONE;
    // The unconfirmed choice is wiped before asking whether to go on, so chosen never leaves this
    // function holding it.
    chosen->set("");
    if (!again_after("The passwords do not match.", Enter_or_quit))
      return STEP_QUIT;
  }
}

// A yes-or-no question; in update mode an empty answer keeps the flag.
int ask_flag(const char *add_prompt, const char *update_format, user_mode_t mode, int stored)
{
  // update_format goes to printf and must hold exactly one %s, filled with "Y" or "N" for the
  // stored flag. When adding, an empty answer counts as no.
  clear_terminal();
  if (mode == USER_ADD_MODE) {
    ask(add_prompt);
  } else {
    printf(update_format, yes_no(stored));
    // The prompt has no newline at its end, so it must be flushed to show before the answer is
    // read.
    fflush(stdout);
  }
  std::string a = answer_or_end();
  if (mode == USER_UPDATE_MODE && a.empty())
    return stored;
  return yes(a) ? 1 : 0;
}

int choose_aging(const char *given, user_mode_t mode, int stored)
{
  int days = 0;
  // A given value from 0 to 365 is taken without questions, 0 meaning that the password doesn't
  // expire. A missing value, "abc" or "400" isn't refused but leads to the questions below.
  if (whole_number(given, &days) && days >= 0 && days <= AGING_MAX)
    return days;
  const bool add = mode == USER_ADD_MODE;
  for (;;) {
    clear_terminal();
    if (add) {
      ask("Allow for password aging [Y/N]: ");
    } else {
      printf("Allow for password aging [%s]: ", yes_no(stored != 0));
      fflush(stdout);
    }
    std::string a = answer_or_end();
    // An empty answer when updating is replaced by the stored setting and then runs through the
    // same tests as a typed one. When adding it stays empty; a[0] is then the terminator, neither
    // test matches, and the question comes again.
    if (!add && a.empty())
      a = yes_no(stored != 0);
    if (a[0] == 'N' || a[0] == 'n')
      return 0;
    if (!yes(a))
      continue;
    if (add) {
      ask("Number of days password is valid [ 1-365 ]: ");
    } else {
      printf("Number of days password is valid [1-365 (%d)]: ", stored);
      fflush(stdout);
    }
    std::string n = answer_or_end();
    // With 90 days stored, pressing Enter at both questions returns 90.
    if (!add && n.empty())
      return stored;
    // Zero isn't accepted here, because answering N above is the way to ask for no aging. A bad
    // count starts again from the first question.
    if (whole_number(n.c_str(), &days) && days >= 1 && days <= AGING_MAX)
      return days;
  }
}

void print_user(const passwd_t *u)
{
  printf("~~~~~~~~~~~~~~~~~~\n");
  // Pads and cuts to 16 characters, so the name prints within bounds even if it fills its field.
  printf("User: %-16.16s\n", u->username);
  printf("~~~~~~~~~~~~~~~~~~\n");
  printf("\t Group: %s\n", u->group);
  printf("\t Force user to change password at next login: %s\n", u->passwd_must_change ? "Yes" : "No");
  // num_days of 0 marks a password without expiry, so the expiration time is formatted only for
  // other values.
  if (u->num_days != 0)
    printf("\t Number of days the password is valid: %d\n", u->num_days);
  else
    printf("\t Number of days the password is valid: %s\n", "ALWAYS VALID");
  if (u->num_days != 0) {
    // The formatted date belongs to this function and is freed after printing; a null result
    // prints as an empty date.
    char *date = qn_fmt_time(u->expiration, Date_format);
    printf("\t Password Expiration: %s\n", date != nullptr ? date : "");
    free(date);
  } else {
    printf("\t Password Expiration: %s\n", "N/A");
  }
  printf("\t Locked: %s\n\n", u->locked ? "Yes" : "No");
}

// The record of a known user, for the commands that change one value.
int find_record(const char *user, const char *prompt, passwd_t *record, bool *quit)
{
  *quit = false;
  // On success the caller must look at *quit before using the record: quitting also returns 0 but
  // leaves *record unfilled. The record is copied out because the list is freed when this function
  // returns.
  if (lm_socket() == 0)
    return no_login_manager();
  UserList users;
  if (int r = users.load())
    return r;
  std::string name;
  if (user != nullptr) {
    name = std::string(user).substr(0, QN_PASSWD_TEXT_MAX);
  } else {
    name = ask_user_name(prompt);
    if (name.empty()) {
      *quit = true;
      return 0;
    }
  }
  const passwd_t *entry = users.find(name);
  if (entry == nullptr) {
    fprintf(stderr, "Sorry, user %s does not exist.\n", name.c_str());
    return 1;
  }
  *record = *entry;
  return 0;
}

} // namespace

int testPasswordStrength(const char *password)
{
  // The password must not be null. All four classes are needed, lower case included, along with 8
  // to QN_PASSWD_TEXT_MAX characters: "Abcdef1!" passes with 8, "ABCDEF1!" fails for want of a
  // lower case letter.
  bool lower = false, upper = false, digit = false, special = false;
  size_t n = 0;
  for (const char *p = password; *p != '\0'; p++, n++) {
    // Read as unsigned so that bytes above 127 don't turn negative. They add to the length but
    // belong to no class.
    const int c = static_cast<unsigned char>(*p);
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
    digit |= c >= '0' && c <= '9';
    // In ASCII these ranges leave out the space (32) and the characters { | } ~ (123 to 126), so
    // "Abcdef1~" has no special character.
    special |= (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96);
  }
  return lower && upper && digit && special && n >= 8 && n <= QN_PASSWD_TEXT_MAX ? 1 : 0;
}

namespace {

// modify_user; input_allowed: a password "-" is a line of standard input
// (the command line's add_user and modify_user).
int modify_user_from(const char *user, const char *group, const char *password, const char *must_change,
                     const char *aging, const char *lock, user_mode_t mode, bool input_allowed)
{
  // Works in a fixed order: user, group, password, change flag, aging, lock, then a single
  // qn_set_user call. Leaving at any earlier step therefore changes nothing on the login manager.
  if (lm_socket() == 0)
    return no_login_manager();
  const bool add = mode == USER_ADD_MODE;
  std::string name, grp;
  passwd_t stored{};
  {
    // The block frees the user list before the remaining questions; only the name and the copied
    // record are needed from here on.
    UserList users;
    if (int r = users.load())
      return r;
    step_t s = choose_user(users, user, mode, &name, &stored);
    if (s != STEP_DONE)
      return s == STEP_QUIT ? 0 : 1;
  }
  // The stored record is used below just for its flags and days, so its password field is cleared
  // right away.
  explicit_bzero(stored.passwd, sizeof stored.passwd);
  step_t s = choose_group(group, &grp);
  if (s != STEP_DONE)
    return s == STEP_QUIT ? 0 : 1;

  Password chosen;
  bool keep = false;
  s = choose_password(password, mode, input_allowed, &chosen, &keep);
  if (s != STEP_DONE)
    return s == STEP_QUIT ? 0 : 1;

  // Adding starts from 0, updating from the stored flag. A given must_change sets the flag only if
  // it begins with "1"; any other text clears it, and null asks.
  int change = add ? 0 : stored.passwd_must_change;
  if (must_change != nullptr)
    change = must_change[0] == '1';
  else
    change = ask_flag("Force the user to change their password\nat the next login [Y/N]: ",
                      "Force the user to change their password\nat the next login [%s]: ", mode, change);

  int days = add ? 0 : stored.num_days;
  // Without this access right neither the aging argument nor a question is considered: a new user
  // gets 0 and an existing one keeps the stored days. The lock below follows the same pattern with
  // its own right.
  if (user_on_access_list("set_passwd_aging"))
    days = choose_aging(aging, mode, days);

  int locked = add ? 0 : stored.locked;
  if (user_on_access_list("Lockout_user")) {
    if (lock != nullptr)
      locked = lock[0] == '1';
    else
      locked = ask_flag("Lock the account [Y/N]: ", "Lock the account [%s]: ", mode, locked);
  }

  // The password is left out of these diagnostics; keep it that way when adding fields.
  dprintf("Here is what we are sending:\n");
  dprintf("The username is: %s\n", name.c_str());
  dprintf("The group is: %s\n", grp.c_str());
  dprintf("The aging is: %d\n", days);
  dprintf("The lock is: %d\n", locked);
  dprintf("The change is: %d\n", change);

  // The request carries the whole record, so values that weren't changed must be sent again. When
  // the stored password stays, an empty one is sent.
  int r = qn_set_user(name.c_str(), keep ? "" : chosen.text(), grp.c_str(), days, locked, change);
  fprintf(stderr, r == 0 ? "Entry for user '%s' modified.\n" : "Entry for user '%s' not modified.\n", name.c_str());
  return r;
}

} // namespace

int modify_user(const char *user, const char *group, const char *password, const char *must_change,
                const char *aging, const char *lock, user_mode_t mode)
{
  // Passes false for input_allowed, so this entry never reads a password from standard input.
  return modify_user_from(user, group, password, must_change, aging, lock, mode, false);
}

namespace {

// The password argument, moved out of the argument memory the process list
// shows; wiped when the process ends.
std::string Password_argument;

void wipe_password_argument()
{
  // Wipes the string's current size, so the string must not be shortened after
  // hide_password_argument filled it.
  explicit_bzero(Password_argument.data(), Password_argument.size());
}

} // namespace

void hide_password_argument(int argc, char **argv)
{
  // The password is the fourth argument, after command, user and group, so argv[4] exists only
  // from an argc of 5. Command names match in any letter case.
  if (argc < 5 || argv[1] == nullptr ||
      (strcasecmp(argv[1], "add_user") != 0 && strcasecmp(argv[1], "modify_user") != 0))
    return;
  char *shown = argv[4];
  // The copy has to come before the wipe, which zeroes the very bytes being copied.
  Password_argument = shown;
  explicit_bzero(shown, strlen(shown));
  // Later code still finds the password in argv[4], now in the string's buffer. Assigning to
  // Password_argument after this could leave argv[4] dangling.
  argv[4] = Password_argument.data();
  // Exit handlers run in reverse order of registration, so the wipe happens before the string,
  // constructed earlier, is destroyed.
  atexit(wipe_password_argument);
}

int add_user(const char *user, const char *group, const char *password, const char *must_change,
             const char *aging, const char *lock)
{
  // Passes true for input_allowed, so a password of "-" is read from standard input.
  return modify_user_from(user, group, password, must_change, aging, lock, USER_ADD_MODE, true);
}

int update_user(const char *user, const char *group, const char *password, const char *must_change,
                const char *aging, const char *lock)
{
  return modify_user_from(user, group, password, must_change, aging, lock, USER_UPDATE_MODE, true);
}

int lockout_user(const char *user, const char *lock)
{
  // Changes one value by sending the whole record again through modify_user. The stored group,
  // change flag and days are handed over as arguments so that they aren't asked for, and the empty
  // password keeps the stored one. A null lock is asked for.
  passwd_t record{};
  bool quit = false;
  if (int r = find_record(user, "User to set lockout status [q to quit]: ", &record, &quit))
    return r;
  if (quit)
    return 0;
  // modify_user takes its values as text. 90 stored days become "90", which choose_aging accepts
  // without a question.
  const std::string days = std::to_string(record.num_days);
  return modify_user(record.username, record.group, "", record.passwd_must_change ? "1" : "0", days.c_str(), lock,
                     USER_UPDATE_MODE);
}

int set_user_aging(const char *user, const char *aging)
{
  passwd_t record{};
  bool quit = false;
  if (int r = find_record(user, "User to set password aging on [q to quit]: ", &record, &quit))
    return r;
  if (quit)
    return 0;
  // The counterpart of lockout_user: here the stored lock is handed back and aging is the new
  // value. If aging is null or out of range, choose_aging asks for it.
  return modify_user(record.username, record.group, "", record.passwd_must_change ? "1" : "0", aging,
                     record.locked ? "1" : "0", USER_UPDATE_MODE);
}

int remove_user(const char *user)
{
  if (lm_socket() == 0)
    return no_login_manager();
  std::string name;
  {
    UserList users;
    if (int r = users.load())
      return r;
    // A typed unknown name is asked for again, while a given one ends the command with 1.
    for (;;) {
      if (user != nullptr) {
        name = std::string(user).substr(0, QN_PASSWD_TEXT_MAX);
      } else {
        name = ask_user_name("User to remove [q to quit]: ");
        if (name.empty())
          return 0;
      }
      if (users.find(name) != nullptr)
        break;
      fprintf(stderr, "Sorry, user %s does not exist.\n", name.c_str());
      if (user != nullptr)
        return 1;
    }
  }
  // Removal is an ordinary set request: the marker as password together with the
  // QN_DELETE_ME_GROUP group stands for deletion. modify_user refuses the marker as a password, so
  // that pair is sent only from here.
  int r = qn_set_user(name.c_str(), Empty_marker, QN_DELETE_ME_GROUP, 0, 0, 0);
  if (r != 0)
    fprintf(stderr, "User %s record not updated.\n", name.c_str());
  return r;
}

int change_passwd(const char *user)
{
  clear_terminal();
  if (user == nullptr || *user == '\0') {
    fprintf(stderr, "No username specified.\n");
    return 1;
  }
  if (lm_socket() == 0)
    return no_login_manager();
  const std::string name = std::string(user).substr(0, QN_PASSWD_TEXT_MAX);
  {
    // Checks that the user exists before any password is asked; the list is freed at the end of
    // the block.
    UserList users;
    if (int r = users.load())
      return r;
    if (users.find(name) == nullptr) {
      fprintf(stderr, "Sorry, user %s does not exist.\n", name.c_str());
      return 1;
    }
  }

  // Every typed password passes through this one buffer.
  SecretLine typed;
  Password current;
  char *group = nullptr;
  // Only INVALID_PWD goes round again. With CURRENT_TRIES at 4, wrong passwords 1 to 3 ask once
  // more and the fourth returns 2.
  for (int tries = 1;; tries++) {
    if (!ask_secret("Please enter your current password: ", &typed))
      input_ended();
    current.set(typed.text());
    typed.clear();
    int v = qn_validate_user(name.c_str(), current.text());
    if (v == INVALID_PWD) {
      fprintf(stderr, "Password invalid.\n");
      if (tries < CURRENT_TRIES)
        continue;
      fprintf(stderr, "Invalid Password entered to many times. Nice try!\n");
      return 2;
    }
    if (v == INVALID_INPUT) {
      fprintf(stderr, "Input error.\n");
      return 5;
    }
    if (v == INVALID_USER) {
      fprintf(stderr, "User %s not found.\n", name.c_str());
      return 1;
    }
    // These three results let the change go on; any other is returned to the caller unchanged.
    if (v != USER_PWD_VALID && v != USER_PWD_MUST_CHANGE && v != ACCT_LOCKED)
      return v;
    // The group is fetched because qn_set_passwd below takes it along with the new password.
    int r = qn_user_group(name.c_str(), &group);
    if (r != 0) {
      fprintf(stderr, "Error determining user group for %s\n", name.c_str());
      // group starts as null, so freeing it is valid even if the call failed before setting it.
      free(group);
      return r;
    }
    break;
  }
  const std::string grp = group != nullptr ? group : "";
  free(group);

  Password fresh;
  for (;;) {
    clear_terminal();
    if (!ask_secret("Please enter your new password: (Min 8 Chars, Max 16 chars, must contain at least 1 Upper "
                    "case, 1 numeric and one special char): ",
                    &typed))
      input_ended();
    // The first rule broken gives the message: empty, then equal to the current password, then
    // length and strength. current is kept in memory for this comparison.
    const char *refusal = nullptr;
    if (typed.empty())
      refusal = "Password must be specified. Press enter to try again.\n";
    else if (current.same_as(typed.text()))
      refusal = "Password must not be the same as your current password. Press enter to try again.\n";
    else if (typed.overflow() || !testPasswordStrength(typed.text()))
      refusal = "The password must be between 8 and 16 characters and contain at least 1 Upper case, 1 numeric and "
                "one special char\nPress Enter to try again\n";
    if (refusal != nullptr) {
      typed.clear();
      fputs(refusal, stderr);
      read_enter();
      continue;
    }
    fresh.set(typed.text());
    typed.clear();
    clear_terminal();
    if (!ask_secret("Confirm Password: ", &typed))
      input_ended();
    // After a mismatch the loop asks for the new password again, not for the current one, which
    // stays accepted.
    const bool same = fresh.same_as(typed.text());
    typed.clear();
    if (same)
      break;
    fprintf(stderr, "The passwords input do not match.\n  Please reinput your password again.\n");
  }

  int r = qn_set_passwd(name.c_str(), fresh.text(), grp.c_str());
  fprintf(stderr, r == 0 ? "User modified.\n" : "User not modified.\n");
  return r;
}

int user_info(const char *user)
{
  // A missing name fails without a message, unlike the other failures here.
  if (user == nullptr)
    return 1;
  if (lm_socket() == 0)
    return no_login_manager();
  UserList users;
  // A failed load and an unknown user both end in a null entry and so share one message. users
  // must live until print_user is done with the entry.
  const passwd_t *entry = users.load() == 0 ? users.find(user) : nullptr;
  if (entry == nullptr) {
    fprintf(stderr, "The password file appears to be empty or non-existent\n");
    return 1;
  }
  print_user(entry);
  return 0;
}

int show_passwd_info()
{
  if (lm_socket() == 0)
    return no_login_manager();
  UserList users;
  // The load is tested first, so the list head is looked at only after a successful load; an empty
  // list is reported like a failed one.
  if (users.load() != 0 || users.head() == nullptr) {
    fprintf(stderr, "The password file appears to be empty or non-existent\n");
    return 1;
  }
  for (const passwd_list_t *node = users.head(); node != nullptr; node = node->next)
    print_user(node->entry);
  return 0;
}

int upGradePasswordFile(const char *user, const char *group, const char *aging, const char *lock,
                        const char *must_change)
{
  // Takes the password from one line of standard input and the other values from the arguments,
  // then sends them without asking anything or loading the user list.
  SecretLine typed;
  if (!ask_secret("", &typed)) {
    fprintf(stderr, "No password for user '%s' on standard input.\n", user != nullptr ? user : "");
    return 1;
  }
  // No strength test follows here, so this check alone keeps the marker from being sent as a
  // password.
  if (is_marker(typed.text())) {
    fprintf(stderr, "Illegal password specified.  Please try again.\n");
    return 1;
  }
  // Keeps at most QN_PASSWD_TEXT_MAX characters of the line.
  Password password(typed.text());
  typed.clear();
  dprintf("Here is what we are sending:\n");
  dprintf("The username is: %s\n", user != nullptr ? user : "");
  dprintf("The group is: %s\n", group != nullptr ? group : "");
  dprintf("The aging is: %s\n", aging != nullptr ? aging : "");
  dprintf("The lock is: %s\n", lock != nullptr ? lock : "");
  dprintf("The change is: %s\n", must_change != nullptr ? must_change : "");
  // A null or non-numeric text becomes 0. Unlike whole_number, atoi ignores what follows the
  // digits, so "30d" is sent as 30.
  auto number = [](const char *text) { return text != nullptr ? atoi(text) : 0; };
  int r = qn_set_user(user, password.text(), group != nullptr ? group : "", number(aging), number(lock),
                      number(must_change));
  fprintf(stderr, r == 0 ? "Entry for user '%s' modified.\n" : "Entry for user '%s' not modified.\n",
          user != nullptr ? user : "");
  return r;
}
