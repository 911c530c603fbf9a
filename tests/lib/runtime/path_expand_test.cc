// Path expansion by our own parser: variables, home directories, escapes
// and blanks; command notation is never run.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qn_client_mode.h"
#include "qn_path_expand.h"
#include "qn_test_support.h"

namespace {

// Rows are named by their place in the table.
const auto row_name = [](const auto &info) { return "Row" + std::to_string(info.index); };

// Sets variables for one test and puts the former values back.
class EnvGuard {
 public:
  // A null value means unset. The former value is stored at the first call for a name and not at
  // later ones, so setting a variable twice in a test still restores what stood before the guard.
  void set(const std::string &name, const char *value)
  {
    if (!saved_.count(name)) {
      const char *old = getenv(name.c_str());
      // Keeps "was unset" (nullopt) apart from "was empty", and copies the text because the
      // pointer from getenv() may not survive the setenv() below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~EnvGuard()
  {
    for (auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string expand(const std::string &text, int mode = QN_MODE_LOCAL)
{
  // expand_path() gets a writable copy because it cuts trailing blanks in the text it is given. A
  // vector built from a string's characters has no terminator, hence the push_back below.
  std::vector<char> in(text.begin(), text.end());
  in.push_back('\0');
  char out[QN_EXPAND_BUF_SIZE];
  expand_path(in.data(), out, mode);
  return out;
}

struct ExpandRow {
  const char *text;
  const char *result;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's text in place of its raw
// bytes.
void PrintTo(const ExpandRow &r, std::ostream *os)
{
  *os << '"' << r.text << '"';
}

// Each row is run under the variables set in SetUp(). A new row in the middle renumbers the test
// names after it, since row_name uses the index.
const ExpandRow kExpand[] = {
    {"~/src", "/home/u/src"},
    {"~", "/home/u/"},
    {"\\~/src", "~/src"},
    {"${HOME}x", "/home/ux"},
    {"$HOME/a", "/home/u/a"},
    {"$NOSUCH_QN_VAR/a", "$NOSUCH_QN_VAR/a"},
    {"${NOSUCH_QN_VAR}/a", "${NOSUCH_QN_VAR}/a"},
    {"$QN_T_VAL$QN_T_VAL", "valval"},
    {"$QN_T_TILDE/x", "/home/u/t/x"},   // a value beginning with ~ is expanded too
    {"a\\$HOME", "a$HOME"},
    {"a\\\\b", "a\\b"},
    {"end\\", "end"},
    {"$", "$"},
    {"a$/b", "a$/b"},
    {"${HOME", "${HOME"},
    {"${}", "${}"},
    {"x~/y", "x~/y"},                   // only a leading tilde
    {"~nosuchuser_qn/x", "~nosuchuser_qn/x"},
    {"a  ", "a"},
    {" \t\n lead", "lead"},
    {"", ""},
    {"   ", ""},
    // Command notation is text: nothing is run, nothing is removed.
    {"$(id)", "$(id)"},
    {"`id`", "`id`"},
    {"$(touch /tmp/qn_never) `touch /tmp/qn_never`;x", "$(touch /tmp/qn_never) `touch /tmp/qn_never`;x"},
    {"*.c ?", "*.c ?"},
    {"$QN_T_CMD", "$(id)"},             // values are not expanded again
};

class ExpandPath : public ::testing::TestWithParam<ExpandRow> {
 protected:
  void SetUp() override
  {
    env_.set("HOME", "/home/u");
    env_.set("QN_T_VAL", "val");
    env_.set("QN_T_TILDE", "~/t");
    env_.set("QN_T_CMD", "$(id)");
    // Unset on purpose, so the rows that keep an unknown reference as written do not depend on the
    // environment of whoever runs the tests.
    env_.set("NOSUCH_QN_VAR", nullptr);
  }
  EnvGuard env_;
};

TEST_P(ExpandPath, LocalExpansion)
{
  EXPECT_EQ(expand(GetParam().text), GetParam().result) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, ExpandPath, ::testing::ValuesIn(kExpand), row_name);

TEST(ExpandPathOther, UserHomeAndUnsetHome)
{
  // The ~name form is checked against the password entry of the running user, not against HOME. A
  // bare name gets a slash at its end, like a bare tilde in the table.
  struct passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::string name = pw->pw_name, dir = pw->pw_dir;
  EXPECT_EQ(expand("~" + name + "/x"), dir + "/x");
  EXPECT_EQ(expand("~" + name), dir + "/");

  EnvGuard env;
  // With HOME unset there is nothing to put in place of the tilde, and the text must come back as
  // it was.
  env.set("HOME", nullptr);
  EXPECT_EQ(expand("~/x"), "~/x");
}

TEST(ExpandPathOther, TrailingBlanksLeaveCallersText)
{
  EnvGuard env;
  env.set("HOME", "/home/u");
  // Leading blanks are skipped in the result but stay in the caller's text. The trailing blank,
  // tab and newline are cut from both, so the caller's array itself gets shorter.
  char text[] = "  ~/a b \t\n";
  char out[QN_EXPAND_BUF_SIZE];
  expand_path(text, out, QN_MODE_LOCAL);
  EXPECT_STREQ(out, "/home/u/a b");
  EXPECT_STREQ(text, "  ~/a b");
}

TEST(ExpandPathOther, LongResultBounded)
{
  EnvGuard env;
  // Two values of 3000 and a slash make 6001 characters. The checks below need a buffer size from
  // 3002 to 6002: large enough for the first value and the slash, small enough for the result to
  // be cut.
  env.set("QN_T_LONG", std::string(3000, 'v').c_str());
  std::string out = expand("$QN_T_LONG/$QN_T_LONG");
  EXPECT_EQ(out.size(), static_cast<size_t>(QN_EXPAND_BUF_SIZE - 1));
  EXPECT_EQ(out.substr(0, 3001), std::string(3000, 'v') + "/");
}

TEST(ExpandPathOther, RemoteModeIsRefusedHere)
{
  // This build has no agent: nothing is expanded locally in its place.
  testing::internal::CaptureStderr();
  // The capture keeps the refusal's message out of the test log. Its wording is not checked, just
  // the empty result.
  EXPECT_EQ(expand("$HOME", QN_MODE_REMOTE), "");
  testing::internal::GetCapturedStderr();
}

TEST(ExpandEmailAddr, JoinsWithCommaBlank)
{
  EnvGuard env;
  env.set("QN_T_LIST", "c@z,d@w");
  struct {
    const char *list, *result;
  } rows[] = {
      {"a@x, b@y  c@z,,d@w", "a@x, b@y, c@z, d@w"},
      {"  solo@x  ", "solo@x"},
      {"a@x $QN_T_LIST", "a@x, c@z, d@w"},
      {"", ""},
      {" , ,", ""},
  };
  for (const auto &r : rows) {
    // A fresh string for each row, since the function takes writable text. Blanks and commas both
    // separate addresses, and empty entries drop out: "c@z,,d@w" gives two addresses.
    std::string in = r.list;
    char out[QN_EXPAND_BUF_SIZE];
    expand_email_addr(in.data(), out, QN_MODE_LOCAL);
    EXPECT_STREQ(out, r.result) << r.list;
  }
}

TEST(ExpandEmailAddr, ManyAddressesNeverCutOne)
{
  std::string list;
  // The list comes to 9890 characters, and the test has a point only while that is more than the
  // buffer holds.
  for (int i = 0; i < 1000; i++)
    list += "user" + std::to_string(i) + "@h ";
  std::vector<char> in(list.begin(), list.end());
  in.push_back('\0');
  char out[QN_EXPAND_BUF_SIZE + 8];
  // A mark in the first byte past the stated size. If it changes, the function wrote beyond its
  // limit.
  out[QN_EXPAND_BUF_SIZE] = 'Z';
  expand_email_addr(in.data(), out, QN_MODE_LOCAL);
  std::string got = out;
  EXPECT_LT(got.size(), static_cast<size_t>(QN_EXPAND_BUF_SIZE));
  EXPECT_EQ(out[QN_EXPAND_BUF_SIZE], 'Z');
  EXPECT_EQ(got.substr(got.size() - 2), "@h"); // ends with a whole address
}

} // namespace
