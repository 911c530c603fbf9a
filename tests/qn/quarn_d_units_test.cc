// The administration units as the remote administration daemon uses them:
// this test program links them and stands in for it, serving one tool
// request at a time on a socket pair whose other end plays the tool.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "client_server.h"
#include "db_admin.h"
#include "lm_admin.h"
#include "qn_cipher.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_lm_fixture.h"
#include "qn_lm_connect.h"
#include "qn_session.h"
#include "qn_test_support.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// The daemon's end and the tool's end of a connection.
class ToolLink {
 public:
  // gtest's ASSERT macros return from the enclosing function and so cannot stand in a constructor,
  // which is why a failed socketpair is only recorded with EXPECT here.
  ToolLink()
  {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    daemon = fds[0];
    tool = fds[1];
    // Only the tool's end gets a receive timeout, of 20 seconds: an answer that never comes makes
    // recv_num or recv_text fail instead of hanging the run. The daemon's end has none, so a test
    // has to send every value a unit reads before it calls the unit, which runs on the same
    // thread.
    timeval tv{20, 0};
    setsockopt(tool, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~ToolLink()
  {
    close(daemon);
    close(tool);
  }
  // A failed ASSERT leaves just this helper, not the test that called it; the test goes on and its
  // later checks fail too. A null text is allowed and is used below to stand for an absent value.
  void send(const char *text) { ASSERT_EQ(qn_send_null_string(tool, text), 0); }
  void send_num(int n) { ASSERT_EQ(qn_send_num(tool, DATA_RESPONSE, n), 0); }
  // Returns -12345 when no number can be read, a value that none of the tests expects, so a
  // timeout can't pass for a real answer such as 0 or 768.
  int recv_num()
  {
    info_type_t nature;
    int32_t n = -1;
    return qn_recv_num(tool, &nature, &n) == 0 ? n : -12345;
  }
  // A null string and an empty one both come back as "", so a test can't tell them apart here; a
  // failed receive gives "<failed>". The received buffer belongs to the caller and is freed once
  // copied.
  std::string recv_text()
  {
    char *text = nullptr;
    std::string out = qn_recv_null_string(tool, &text) == 0 ? (text != nullptr ? text : "") : "<failed>";
    free(text);
    return out;
  }
  int daemon = -1;
  int tool = -1;
};

// A site script that records its arguments, one bracketed line each, and
// its standard input, and exits with the status in its directory's
// "exit_with" file.
class RecordingScript {
 public:
  // QUARN_HOME is set for the whole process and outlives this object, so a test that depends on it
  // has to set its own value. The units run inside this process and pass the variable on from
  // there.
  RecordingScript() : home_("qnhome")
  {
    // The script finds its directory from $0, so its records land next to it in scripts/. The
    // redirection around the loop truncates "args" on each run, even when there are no arguments.
    // The terminal check keeps cat from waiting for input when the tests are run by hand, and
    // without an "exit_with" file the status is 0.
    write_file(home_.file("scripts/qn_quarn_d"),
               "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$d/args\"\n"
               "if [ -t 0 ]; then : > \"$d/input\"; else cat > \"$d/input\"; fi\n"
               "exit $(cat \"$d/exit_with\" 2>/dev/null || echo 0)\n",
               0755);
    setenv("QUARN_HOME", home_.path().c_str(), 1);
  }
  std::string home() const { return home_.path(); }
  std::string args() const { return read_file(home_.file("scripts/args")); }
  std::string input() const { return read_file(home_.file("scripts/input")); }
  // The status stays in force for later runs of the script until it is written again; a test that
  // goes on to a successful run has to set it back to 0.
  void exit_with(int status) { write_file(home_.file("scripts/exit_with"), std::to_string(status) + "\n"); }

 private:
  TempDir home_;
};

// Builds the text the script's printf would write. The brackets show where an argument ends: {"my
// group"} gives one line "[my group]", while an argument split at the blank would give "[my]" and
// "[group]".
std::string bracketed(const std::vector<std::string> &args)
{
  std::string out;
  for (const std::string &a : args)
    out += "[" + a + "]\n";
  return out;
}

TEST(QuarnDUnits, SampleGroupsOfAnId)
{
  RecordingScript site;
  const std::string dir = site.home() + "/sample_db/";
  // For id 7 a name has to begin with "7.", end with ".tar.Z" and have something in between.
  // "7.beta.v2.tar.Z" gives "beta.v2", inner dot kept; "7.tar.Z" has nothing between,
  // "7.gamma.tar" lacks the ending, and "77." and "8." are other ids.
  for (const char *name : {"7.alpha.tar.Z", "7.beta.v2.tar.Z", "7.tar.Z", "7.gamma.tar", "77.delta.tar.Z",
                           "8.epsilon.tar.Z", "7.with blank.tar.Z"})
    write_file(dir + name, "");
  ToolLink link;
  link.send("7");
  ASSERT_EQ(give_wizard_groups(link.daemon), 0);
  char **names = nullptr;
  int32_t count = -1;
  ASSERT_EQ(qn_recv_string_array(link.tool, &names, &count), 0);
  std::vector<std::string> got;
  for (int i = 0; names != nullptr && names[i] != nullptr; i++)
    got.emplace_back(names[i]);
  qn_free_string_array(names);
  // The pointer is used again for the second answer, so it is cleared rather than left pointing at
  // freed memory.
  names = nullptr;
  // The vectors are compared position by position, so the order of the names is part of what is
  // checked.
  EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta.v2", "with blank"}));

  // No sample directory: an empty list.
  ToolLink other;
  other.send("9");
  // The home is changed after the id is sent but before the unit runs, so the unit has to look the
  // variable up when it is called. An absent directory must still produce an answer, not silence,
  // or the tool would wait.
  setenv("QUARN_HOME", "/nonexistent/quarn", 1);
  ASSERT_EQ(give_wizard_groups(other.daemon), 0);
  ASSERT_EQ(qn_recv_string_array(other.tool, &names, &count), 0);
  EXPECT_TRUE(names == nullptr || names[0] == nullptr);
  qn_free_string_array(names);
}

TEST(QuarnDUnits, SiteScriptGetsOneArgumentPerValue)
{
  RecordingScript site;
  // A single quote, double quotes, a semicolon and blanks in one value: pasted into a shell
  // command unquoted, it would be split or run as a second command. It has to reach the script as
  // one argument.
  const std::string path = "/srv/it's \"here\";rm -rf x";
  // The members follow the order on the wire: the strings, then the flag as a number, then the
  // strings after it. The last member is what the script must have been given, in its own order.
  struct row_t {
    const char *name;
    int (*serve)(int);
    std::vector<const char *> texts;  // null strings before the flag
    int custom;                       // -1: no flag
    std::vector<const char *> after;  // null strings after the flag
    std::vector<std::string> args;
  };
  // The order sent is not the order passed on. With the flag at 0 the path is still read from the
  // tool but dropped; with 1 the script's command changes to qn_add_custom_group, a "file" or
  // "issue" word precedes the path, and the issues prefix "BG" moves to the end. Null values must
  // become empty arguments, so that those after them keep their places.
  const row_t rows[] = {
      {"group", quarn_add_group, {"f.tar", "my group", "sccs"}, 0, {path.c_str()},
       {"f.tar", "qn_add_group", "admin", "my group", "sccs"}},
      {"custom group", quarn_add_group, {"f.tar", "my group", "sccs"}, 1, {path.c_str()},
       {"f.tar", "qn_add_custom_group", "admin", "my group", "file", path, "sccs"}},
      {"issues group", quarn_add_issues_group, {"f.tar", "bugs", "BG", "sccs"}, 0, {path.c_str()},
       {"f.tar", "qn_add_issues_group", "admin", "bugs", "BG", "sccs"}},
      {"custom issues group", quarn_add_issues_group, {"f.tar", "bugs", "BG", "sccs"}, 1, {path.c_str()},
       {"f.tar", "qn_add_custom_group", "admin", "bugs", "issue", path, "sccs", "BG"}},
      {"absent values", quarn_add_group, {nullptr, nullptr, nullptr}, 0, {nullptr},
       {"", "qn_add_group", "admin", "", ""}},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    ToolLink link;
    for (const char *t : row.texts)
      link.send(t);
    link.send_num(row.custom);
    for (const char *t : row.after)
      link.send(t);
    ASSERT_EQ(row.serve(link.daemon), 0);
    EXPECT_EQ(link.recv_num(), 0);
    EXPECT_EQ(site.args(), bracketed(row.args));
  }
}

TEST(QuarnDUnits, NewDatabasePasswordOnlyOnStandardInput)
{
  RecordingScript site;
  // A status other than 0 shows that the script's result is carried back to the tool.
  site.exit_with(3);
  ToolLink link;
  // The empty third string means no first group and reaches the script as NO_QUARN_GROUP. The
  // fifth is the password: it must be missing from the arguments, where a process listing would
  // show it, and arrive as one line on standard input.
  for (const char *t : {"db.tar", "/srv/new db", "", "sccs", "Db pass;1", "alias one", "-x"})
    link.send(t);
  ASSERT_EQ(quarn_new_db(link.daemon), 0);
  // The answer is the wait status, not the exit code: the code sits in the second byte, so exit 3
  // arrives as 768.
  EXPECT_EQ(link.recv_num(), 3 * 256);
  EXPECT_EQ(site.args(),
            bracketed({"db.tar", "qn_new_database", "admin", "/srv/new db", "NO_QUARN_GROUP", "sccs", "alias one",
                       "-x"}));
  EXPECT_EQ(site.input(), "Db pass;1\n");

  // A named first group is passed as it is; a missing script answers its
  // failure instead of ending anything.
  site.exit_with(0);
  ToolLink named;
  for (const char *t : {"db.tar", "/srv/db2", "first", "sccs", "pw", "", ""})
    named.send(t);
  ASSERT_EQ(quarn_new_db(named.daemon), 0);
  EXPECT_EQ(named.recv_num(), 0);
  EXPECT_EQ(site.args(), bracketed({"db.tar", "qn_new_database", "admin", "/srv/db2", "first", "sccs", "", ""}));

  unlink((site.home() + "/scripts/qn_quarn_d").c_str());
  ToolLink missing;
  for (const char *t : {"f", "g", "sccs"})
    missing.send(t);
  missing.send_num(0);
  missing.send("");
  ASSERT_EQ(quarn_add_group(missing.daemon), 0);
  // 127 is the shell's status for a command that can't be found; as a wait status it is 127 * 256
  // = 32512.
  EXPECT_EQ(missing.recv_num(), 127 * 256);
}

TEST(QuarnDUnits, AdministrationRequestsToTheServer)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  // The commands under test run in this process, so it needs the rig's environment itself. Entries
  // are split at the first '=', which leaves a value that contains '=' whole.
  for (const std::string &var : rig.env.entries()) {
    const size_t eq = var.find('=');
    setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
  }
  ASSERT_EQ(join_server(rig, "Issues"), "");
  // The daemon's own connection is the server's administration monitor.
  const int own = server_socket();
  // Subscribing takes three steps in a fixed order: the request, the server's number saying
  // whether it accepts, then the administrator's name. That name comes back below as the user who
  // set the mode.
  ASSERT_EQ(send_request(own, request_t{ADMIN_SUBSCRIBE, 0, 0, 0}), 0);
  info_type_t nature;
  int32_t accepted = 0;
  ASSERT_EQ(qn_recv_num(own, &nature, &accepted), 0);
  ASSERT_EQ(accepted, 1);
  ASSERT_EQ(qn_send_null_string(own, "admin01"), 0);

  char *text = nullptr;
  size_t size = 0;
  // The stream's buffer may move as it grows; text and size are valid only after a flush or close
  // and until the next write. Hence the fflush before the first look and the fclose before the
  // last.
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(do_db_admin_cmd(ADMIN_HEARTBEAT, out), 0);
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 0);
  // The command must leave the daemon's own connection in place; this is checked again after the
  // later commands, including the one that finds no server.
  EXPECT_EQ(server_socket(), own);
  // Nothing answers the request; the server serves it in its own time. The
  // mode is asked on a connection of its own: the monitor's carries notices.
  int mode = -1;
  char *user = nullptr;
  // Asks on a new connection at each call and reports any failure as false, so that wait_until
  // simply tries again. The name from the last call stays in user for the caller, and the next
  // call frees it.
  auto mode_is = [&](int wanted) {
    free(user);
    user = nullptr;
    WireClient asker;
    if (!asker.open(rig.server_port()) || asker.request(GIMME_ADMIN_MODE) != 0 || asker.recv_num(&mode) != 0)
      return false;
    return qn_recv_null_string(asker.sock(), &user) == 0 && mode == wanted;
  };
  ASSERT_TRUE(wait_until([&] { return mode_is(1); }));
  EXPECT_STREQ(user, "admin01");
  WireClient refused;
  ASSERT_TRUE(refused.open(rig.server_port()));
  std::string reason;
  EXPECT_LE(refused.identify(identity("Issues", 21), &reason), 0);
  EXPECT_NE(reason.find("Admin Mode"), std::string::npos) << reason;

  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_OFF, out), 0);
  EXPECT_EQ(server_socket(), own);
  EXPECT_TRUE(wait_until([&] { return mode_is(0); }));
  // An unknown command still returns 0; the message written to the stream is the only sign of it.
  EXPECT_EQ(do_db_admin_cmd(4711, out), 0);
  fflush(out);
  EXPECT_NE(std::string(text, size).find("do_db_admin_cmd: Invalid command [4711]\n"), std::string::npos);

  // Without the universe, and with no server serving it.
  const std::string universe = getenv("QUARN_UNIVERSE_DIR");
  unsetenv("QUARN_UNIVERSE_DIR");
  // The two failures differ: without the variable the command returns 1, while with a universe
  // that no server serves it returns 0 and explains itself on the stream.
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 1);
  TempDir empty;
  setenv("QUARN_UNIVERSE_DIR", empty.path().c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(server_socket(), own);
  fclose(out);
  EXPECT_NE(std::string(text, size).find("The Quarn database server must be running in order to perform this "
                                         "operation.\n"),
            std::string::npos)
      << text;
  free(text);
  setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
  // The two failed requests must not have reached the running server, whose mode was switched off
  // before them.
  EXPECT_TRUE(mode_is(0));
  free(user);
  leave_server();
}

TEST(QuarnDUnits, UserRequestsRelayedToTheLoginManager)
{
  TempUniverse u;
  LoginManager lm(u);
  // The key is set before start(), and the loop below copies the same environment into this
  // process, so the login manager and the units work with one key.
  lm.env().set("QUARN_CIPHER_KEY", "0123456789abcdef");
  ASSERT_TRUE(lm.start());
  for (const std::string &var : u.env().entries()) {
    const size_t eq = var.find('=');
    setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
  }
  ASSERT_EQ(qn_dir_prep(), 0);
  ToolLink none;
  // Without a connection to the login manager the command returns 20.
  EXPECT_EQ(do_lm_admin_cmd(none.daemon, QUARN_USER_LIST, stderr), 20);

  char *reason = nullptr;
  ASSERT_EQ(connect_lm("quarn_d", "127.0.0.1", lm.port(), &reason), 0) << (reason ? reason : "");
  free(reason);

  ToolLink empty;
  ASSERT_EQ(do_lm_admin_cmd(empty.daemon, QUARN_USER_LIST, stderr), 0);
  EXPECT_EQ(empty.recv_num(), 0);

  // Takes its text by value because the encryption works in place. The length stays the same, so
  // an empty text stays empty, which the update below relies on.
  auto scrambled = [](std::string text) {
    encrypt_socket_data(text.data(), static_cast<int>(text.size()));
    return text;
  };
  ToolLink add;
  // The name and password travel scrambled, the rest in the clear and as text, numbers included:
  // the group, the aging days, then the two flags for a forced change and a lock.
  for (const std::string &t : {scrambled("erin001"), scrambled("Abcdef1!"), std::string("staff01"),
                               std::string("0"), std::string("1"), std::string("1")})
    add.send(t.c_str());
  testing::internal::CaptureStderr();
  ASSERT_EQ(do_lm_admin_cmd(add.daemon, QUARN_ADD_USER, stderr), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Entry for user 'erin001' modified."), std::string::npos) << said;
  EXPECT_EQ(add.recv_num(), 0);

  ToolLink list;
  ASSERT_EQ(do_lm_admin_cmd(list.daemon, QUARN_USER_LIST, stderr), 0);
  // The list starts with the number of users; each user then takes seven fields, in an order that
  // differs from the add request's. They have to be read in this sequence, because strings and
  // numbers are received differently.
  ASSERT_EQ(list.recv_num(), 1);
  EXPECT_EQ(list.recv_text(), scrambled("erin001"));
  EXPECT_EQ(list.recv_text(), "");
  EXPECT_EQ(list.recv_num(), 1);  // must change
  EXPECT_EQ(list.recv_text(), "staff01");
  EXPECT_EQ(list.recv_num(), 0);  // aging days
  EXPECT_EQ(list.recv_num(), 1);  // locked
  // No aging: the expiration is time 0, in local time.
  const time_t zero = 0;
  // Worked out rather than written down, since the date depends on the time zone: in UTC it is
  // "January  1, 1970", west of it "December 31, 1969". %e pads a single digit with a blank.
  char epoch[64];
  strftime(epoch, sizeof epoch, "%B %e, %Y", localtime(&zero));
  EXPECT_EQ(list.recv_text(), epoch);

  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  ToolLink odd;
  EXPECT_EQ(do_lm_admin_cmd(odd.daemon, 4711, out), 0);
  fclose(out);
  EXPECT_NE(std::string(text, size).find("do_lm_admin_cmd: Invalid command [4711]\n"), std::string::npos);
  free(text);

  // Update mode: an empty password keeps the stored one.
  ToolLink modify;
  for (const std::string &t : {scrambled("erin001"), scrambled(""), std::string("staff02"), std::string("30"),
                               std::string("0"), std::string("0")})
    modify.send(t.c_str());
  testing::internal::CaptureStderr();
  ASSERT_EQ(do_lm_admin_cmd(modify.daemon, QUARN_MOD_USER, stderr), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(modify.recv_num(), 0);
  ToolLink changed;
  ASSERT_EQ(do_lm_admin_cmd(changed.daemon, QUARN_USER_LIST, stderr), 0);
  ASSERT_EQ(changed.recv_num(), 1);
  // Skips the name and the empty string to reach the changed fields.
  changed.recv_text();
  changed.recv_text();
  EXPECT_EQ(changed.recv_num(), 0);
  EXPECT_EQ(changed.recv_text(), "staff02");
  EXPECT_EQ(changed.recv_num(), 30);
  EXPECT_EQ(changed.recv_num(), 0);
  LmConnection check;
  // Starts at -1 so that the 0 expected below, for a password that is still valid, must have come
  // from the login manager.
  int valid = -1;
  ASSERT_TRUE(check.open(lm.port()));
  ASSERT_EQ(check.request(VALIDATE_USER), 0);
  ASSERT_EQ(check.send_string(scrambled("erin001")), 0);
  ASSERT_EQ(check.send_string(scrambled("Abcdef1!")), 0);
  ASSERT_EQ(check.recv_num(&valid), 0);
  EXPECT_EQ(valid, 0);
  // Closed before the shutdown is asked for, as an open client would make the login manager
  // refuse.
  check.close();

  ToolLink remove;
  // Unlike the add and update requests, the removal sends the name unscrambled.
  remove.send("erin001");
  ASSERT_EQ(do_lm_admin_cmd(remove.daemon, QUARN_REMOVE_USER, stderr), 0);
  EXPECT_EQ(remove.recv_num(), 0);
  ToolLink after;
  ASSERT_EQ(do_lm_admin_cmd(after.daemon, QUARN_USER_LIST, stderr), 0);
  EXPECT_EQ(after.recv_num(), 0);

  // The shutdown is relayed; with no other client the login manager goes.
  // (It refuses while it still counts a connection that just closed.)
  ToolLink down;
  // Each round relays the shutdown again and then gives the login manager a moment to go. A
  // refusal is therefore just retried until the outer wait runs out.
  EXPECT_TRUE(wait_until([&] {
    EXPECT_EQ(do_lm_admin_cmd(down.daemon, QUARN_LM_DOWN, stderr), 0);
    return wait_until([&] { return !lm.running(); }, 1000);
  }));
  disconnect_lm();
}

// The status answer's counts: the applications of the daemon's own
// database, and of no other.
TEST(QuarnDUnits, ApplicationCountsOfOneDatabase)
{
  // A qn_server line names a universe and opens its section, which runs to the next such line. For
  // /u/one, Issues counts 3: the plain entry, the one inside Tallyport(...) and the one given with
  // a path. IssueVantik, the NADA line and the line with too few fields are left out.
  const char *list[] = {
      "lmhost 100",
      "h /u/one qn_server 1",
      "h ann Issues 2",
      "h ann IssueVantik 3",
      "h ann Tallyport(Issues) 4",
      "h bob Versions 5",
      "h bob Tallyport(Versions) 6",
      "h cy Threads 7",
      "h cy /opt/bin/Issues 8",
      "h dd DururUvoz 9",
      "NADA x Issues 10",
      "h short Issues",
      "h /u/two qn_server 11",
      "h ed Issues 12",
      "h ed Threads 13",
      nullptr,
  };
  struct row_t {
    const char *universe;
    int issues, versions, threads;
  };
  const row_t rows[] = {{"/u/one", 3, 2, 1}, {"/u/two", 1, 0, 1}, {"/u/three", 0, 0, 0}};
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.universe);
    setenv("QUARN_UNIVERSE_DIR", row.universe, 1);
    // Starting at -1 shows that the counts are written even when they are 0, as for /u/three.
    int issues = -1, versions = -1, threads = -1;
    // 15 is the number of entries without the closing null.
    EXPECT_EQ(get_db_counts(const_cast<char **>(list), 15, &issues, &versions, &threads), 0);
    EXPECT_EQ(issues, row.issues);
    EXPECT_EQ(versions, row.versions);
    EXPECT_EQ(threads, row.threads);
  }
}

} // namespace
