// The parts of the login gate in-process: when the rules ask for a login
// page, the session's two time-outs from the login manager's settings and
// the rules, the browser's host in the session identity, and the user
// name's first word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi_request.h"
#include "qn_dirs.h"
#include "qn_test_support.h"
#include "rules.h"
#include "web_session.h"

using namespace qntest;

namespace {

// Null stays null and stands for a rule that is not set; other text becomes a heap copy, which
// set_rule() can later free.
char *text_or_null(const char *value)
{
  return value != nullptr ? strdup(value) : nullptr;
}

// The old value is freed before the new one is copied, so the rule must hold null or malloc'ed
// memory, never a literal, and value must not point into the old text.
void set_rule(char **rule, const char *value)
{
  free(*rule);
  *rule = text_or_null(value);
}

TEST(WebSessionParts, WhenALoginPageIsAskedFor)
{
  // The two verify rules count in either case, while FORCE_LOGIN counts only as upper-case YES.
  // With all three at NO, "disconnect" and "disconnected" still ask for the page.
  struct Case {
    const char *verify_user, *verify_password, *force_login, *command;
    bool required;
  } const cases[] = {
      {"YES", "YES", "NO", "list", true},   {"YES", "NO", "NO", "list", true},
      {"No", "Yes", "NO", "list", true},    {"yes", "no", "no", "info", true},
      {"NO", "NO", "NO", "list", false},    {"NO", "NO", "NO", "info", false},
      {"NO", "NO", "YES", "list", true},    {"NO", "NO", "yes", "list", false},
      {"NO", "NO", "NO", "disconnect", true}, {"NO", "NO", "NO", "disconnected", true},
      {nullptr, nullptr, nullptr, "list", false},
  };
  // The rules are globals that outlive the test; the last row leaves all three null again.
  for (const Case &c : cases) {
    set_rule(&R_verify_user, c.verify_user);
    set_rule(&R_verify_password, c.verify_password);
    set_rule(&R_force_login, c.force_login);
    EXPECT_EQ(login_required(c.command), c.required)
        << (c.verify_user ? c.verify_user : "-") << " " << (c.verify_password ? c.verify_password : "-") << " "
        << (c.force_login ? c.force_login : "-") << " " << c.command;
  }
}

TEST(WebSessionParts, TheTwoTimeOuts)
{
  TempUniverse u;
  // The directories go into the environment before qn_dir_prep() runs, and a failure there ends
  // the test before any case.
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  const std::string conf = u.license + "/License.conf";
  // Seconds become minutes rounded up: 601 gives 11, and 999999 would give 16667 but is cut to
  // 1440.
  struct Case {
    const char *name;
    const char *conf; // nullptr: no settings file
    int minutes;
  } const connection[] = {
      {"no settings file: the server's 300 seconds", nullptr, 5},
      {"no time-out set", "AUTOLOGIN\n", 5},
      {"whole minutes", "CLIENT_TIMEOUT=600\n", 10},
      {"a part of a minute counts whole", "CLIENT_TIMEOUT=601\n", 11},
      {"at most a day", "CLIENT_TIMEOUT=999999\n", 1440},
  };
  for (const Case &c : connection) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's settings, so a null conf really means no file; the first round
    // may find nothing to remove.
    unlink(conf.c_str());
    if (c.conf != nullptr)
      write_file(conf, c.conf);
    EXPECT_EQ(session_connection_minutes(), c.minutes);
  }
  // Unset, "0" and "x" give a day, 1440 minutes. Other values are raised to at least the
  // connection's minutes, so "1" beside 11 gives 11 and "-3" beside 5 gives 5; a huge number stops
  // at 2147483647.
  struct Activity {
    const char *rule;
    int connection, minutes;
  } const activity[] = {
      {nullptr, 5, 1440}, {"0", 5, 1440},   {"120", 5, 120}, {"1", 5, 5},
      {"1", 11, 11},      {"-3", 5, 5},     {"x", 5, 1440},  {"99999999999", 5, 2147483647},
  };
  for (const Activity &a : activity) {
    set_rule(&R_activity_timeout, a.rule);
    EXPECT_EQ(session_activity_minutes(a.connection), a.minutes) << (a.rule ? a.rule : "unset") << " " << a.connection;
  }
  // Frees the last case's copy and leaves the rule unset for later tests.
  set_rule(&R_activity_timeout, nullptr);
}

TEST(WebSessionParts, TheBrowsersHostAndTheUsersName)
{
  // The host name wins, then the address, then "(unknown)"; blanks in a name become underscores.
  struct Host {
    const char *remote_host, *remote_addr, *host;
  } const hosts[] = {
      {"client.example", "10.1.2.3", "client.example"},
      {"", "10.1.2.3", "10.1.2.3"},
      {"", "", "(unknown)"},
      {"no such host", "10.1.2.3", "no_such_host"},
  };
  for (const Host &h : hosts) {
    cgiRemoteHost = h.remote_host;
    cgiRemoteAddr = h.remote_addr;
    EXPECT_EQ(session_client_host(), h.host) << h.remote_host << " " << h.remote_addr;
  }
  cgiRemoteHost = cgiRemoteAddr = "";

  // Leading blanks and tabs are skipped and a blank or newline ends the word; null gives an empty
  // word.
  struct Word {
    const char *text, *word;
  } const words[] = {
      {"ann", "ann"}, {"   ann", "ann"}, {"ann bob", "ann"}, {"\tann\nbob", "ann"}, {"", ""}, {"  ", ""},
      {nullptr, ""},
  };
  for (const Word &w : words)
    EXPECT_EQ(first_word(w.text), w.word) << (w.text ? w.text : "NULL");
}

} // namespace
