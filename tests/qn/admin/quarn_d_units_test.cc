// The command-line client's administration units as quarn_d serves them to
// its tool: the sample groups, the site script's group and database
// creation, the central server's administration mode and the count of the
// applications connected to the universe; and the units' own answers to
// what the daemon never asks of them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_install.h"
#include "client_server.h"
#include "db_admin.h"
#include "lm_admin.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_lm_connect.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

std::string bracketed(const std::vector<std::string> &args)
{
  std::string out;
  for (const std::string &a : args)
    out += "[" + a + "]\n";
  return out;
}

std::string real(const std::string &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

std::vector<std::string> string_array(int sock)
{
  char **names = nullptr;
  int32_t count = -1;
  std::vector<std::string> got;
  if (qn_recv_string_array(sock, &names, &count) != 0)
    return {"<failed>"};
  for (int i = 0; names != nullptr && names[i] != nullptr; i++)
    got.emplace_back(names[i]);
  qn_free_string_array(names);
  return got;
}

} // namespace

// Anyone may ask; the names come from the installation's sample_db.
TEST(QuarnDUnits, SampleGroupsOfAnId)
{
  TempUniverse u;
  const std::string dir = u.home + "/sample_db/";
  for (const char *name : {"7.alpha.tar.Z", "7.beta.v2.tar.Z", "7.tar.Z", "7.gamma.tar", "77.delta.tar.Z",
                           "8.epsilon.tar.Z", "7.with blank.tar.Z"})
    write_file(dir + name, "");
  ToolRig tool;
  ASSERT_EQ(tool.start(u.env()), "");
  ASSERT_EQ(tool.send_request(GIVE_WIZARD_GROUPS), 0);
  ASSERT_EQ(tool.send_text("7"), 0);
  EXPECT_EQ(string_array(tool.sock()), (std::vector<std::string>{"alpha", "beta.v2", "with blank"}));

  // No sample directory: an empty list.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(tool.send_request(GIVE_WIZARD_GROUPS), 0);
  ASSERT_EQ(tool.send_text("9"), 0);
  EXPECT_EQ(string_array(tool.sock()), std::vector<std::string>{});
  expect_clean(tool.daemon());
}

// The group operations of an administrator: every value is one argument of
// its own, whatever it holds; the output file is the one the daemon made in
// its work directory.
TEST(QuarnDUnits, SiteScriptGetsOneArgumentPerValue)
{
  AdminSession s;
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  const std::string out = real(s.rig.u.tmp) + "/f.tar";
  const std::string path = "/srv/it's \"here\";rm -rf x";
  struct row_t {
    const char *name;
    int code;
    std::vector<const char *> texts;  // null strings before the flag
    int custom;
    std::vector<std::string> args;
  };
  const row_t rows[] = {
      {"group", QUARN_ADD_GROUP, {"f.tar", "my group", "sccs"}, 0, {out, "qn_add_group", "admin", "my group", "sccs"}},
      {"custom group", QUARN_ADD_GROUP, {"f.tar", "my group", "sccs"}, 1,
       {out, "qn_add_custom_group", "admin", "my group", "file", path, "sccs"}},
      {"issues group", QUARN_ADD_ISSUES_GROUP, {"f.tar", "bugs", "BG", "sccs"}, 0,
       {out, "qn_add_issues_group", "admin", "bugs", "BG", "sccs"}},
      {"custom issues group", QUARN_ADD_ISSUES_GROUP, {"f.tar", "bugs", "BG", "sccs"}, 1,
       {out, "qn_add_custom_group", "admin", "bugs", "issue", path, "sccs", "BG"}},
      {"absent values", QUARN_ADD_GROUP, {out.c_str(), nullptr, nullptr}, 0, {out, "qn_add_group", "admin", "", ""}},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(s.tool.send_request(row.code), 0);
    for (const char *t : row.texts)
      ASSERT_EQ(s.tool.send_text(t), 0);
    ASSERT_EQ(s.tool.send_number(row.custom), 0);
    ASSERT_EQ(s.tool.send_text(row.custom != 0 || row.code == QUARN_ADD_GROUP ? path.c_str() : nullptr), 0);
    EXPECT_EQ(s.tool.answer(), 0) << s.tool.daemon().err();
    EXPECT_EQ(s.inst->record("args"), bracketed(row.args));
  }
  const std::string five_runs = "qn_quarn_d\nqn_quarn_d\nqn_quarn_d\nqn_quarn_d\nqn_quarn_d\n";
  EXPECT_EQ(s.inst->record("started"), five_runs);

  // No output file: the script is not run.
  ASSERT_EQ(s.tool.send_request(QUARN_ADD_GROUP), 0);
  for (const char *t : {static_cast<const char *>(nullptr), "g1", "sccs"})
    ASSERT_EQ(s.tool.send_text(t), 0);
  ASSERT_EQ(s.tool.send_number(0), 0);
  ASSERT_EQ(s.tool.send_text(nullptr), 0);
  EXPECT_EQ(s.tool.answer(), 256);
  EXPECT_EQ(s.inst->record("started"), five_runs);
  expect_clean(s.tool.daemon());
}

// A new database: the empty first group becomes NO_QUARN_GROUP and the
// password reaches the script on its standard input only, also with debug
// output on; the script's exit status comes back as its wait status.
TEST(QuarnDUnits, NewDatabasePasswordOnlyOnStandardInput)
{
  AdminSession s;
  ASSERT_EQ(s.start(&AdminSession::Bob, false, "1"), "");
  const std::string out = real(s.rig.u.tmp) + "/db.tar";
  s.inst->script_exits_with(3);
  EXPECT_EQ(s.tool.ask_with(QUARN_NEW_DB, {"db.tar", "/srv/new db", "", "sccs", "Db pass;1", "alias one", "-x"}),
            3 * 256);
  EXPECT_EQ(s.inst->record("args"),
            bracketed({out, "qn_new_database", "admin", "/srv/new db", "NO_QUARN_GROUP", "sccs", "alias one", "-x"}));
  EXPECT_EQ(s.inst->record("input"), "Db pass;1\n");

  // A named first group is passed as it is.
  s.inst->script_exits_with(0);
  EXPECT_EQ(s.tool.ask_with(QUARN_NEW_DB, {"db.tar", "/srv/db2", "first", "sccs", "pw", "", ""}), 0);
  EXPECT_EQ(s.inst->record("args"), bracketed({out, "qn_new_database", "admin", "/srv/db2", "first", "sccs", "", ""}));
  for (const std::string &text : {s.tool.daemon().out(), s.tool.daemon().err()})
    EXPECT_EQ(text.find("Db pass"), std::string::npos) << text;

  // A missing script answers its failure instead of ending anything.
  unlink((s.rig.u.home + "/scripts/qn_quarn_d").c_str());
  EXPECT_EQ(s.tool.ask_with(QUARN_NEW_DB, {"db.tar", "/srv/db3", "g", "sccs", "pw", "", ""}), 127 * 256);
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);
  expect_clean(s.tool.daemon());
}

// Administration mode is set at the server over a connection of its own:
// the daemon's monitor connection stays and hears the mode's notices.
TEST(QuarnDUnits, AdministrationModeOfTheServer)
{
  AdminSession s;
  ASSERT_EQ(s.start(), "");
  const int monitor = s.tool.ask(QUARN_DB_STATUS_REQ);
  int mode = -1;
  std::string user;
  auto mode_is = [&](int wanted) {
    WireClient asker;
    char *named = nullptr;
    if (!asker.open(s.rig.server_port()) || asker.request(GIMME_ADMIN_MODE) != 0 || asker.recv_num(&mode) != 0 ||
        qn_recv_null_string(asker.sock(), &named) != 0)
      return false;
    user = named != nullptr ? named : "";
    free(named);
    return mode == wanted;
  };
  s.tool.notices(300);
  ASSERT_EQ(s.tool.send_request(ADMIN_MODE_ON), 0);
  EXPECT_TRUE(s.tool.silent());
  ASSERT_TRUE(wait_until([&] { return mode_is(1); }));
  EXPECT_EQ(user, "alice");
  std::string seen;
  EXPECT_TRUE(s.tool.expect_notices("F", "D", &seen)) << seen;
  WireClient refused;
  ASSERT_TRUE(refused.open(s.rig.server_port()));
  std::string reason;
  EXPECT_LE(refused.identify(identity("Issues", 21), &reason), 0);
  EXPECT_NE(reason.find("Admin Mode"), std::string::npos) << reason;

  ASSERT_EQ(s.tool.send_request(ADMIN_MODE_OFF), 0);
  EXPECT_TRUE(wait_until([&] { return mode_is(0); }));
  EXPECT_TRUE(s.tool.expect_notices("G", "D", &seen)) << seen;
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), monitor);
  expect_clean(s.tool.daemon());
}

// The counts of QUARN_DB_COUNTS: the applications of the daemon's own
// database in the login manager's client list, and of no other.
TEST(QuarnDUnits, ApplicationCountsOfOneDatabase)
{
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
    int issues = -1, versions = -1, threads = -1;
    EXPECT_EQ(get_db_counts(const_cast<char **>(list), 15, &issues, &versions, &threads), 0);
    EXPECT_EQ(issues, row.issues);
    EXPECT_EQ(versions, row.versions);
    EXPECT_EQ(threads, row.threads);
  }
}

// The same counts through the daemon, from the real login manager's list
// as its notices bring it.
TEST(QuarnDUnits, ApplicationCountsThroughTheDaemon)
{
  AdminSession s;
  ASSERT_EQ(s.start(), "");
  auto counts = [&] {
    std::vector<int> n;
    if (s.tool.send_request(QUARN_DB_COUNTS) != 0)
      return n;
    for (int i = 0; i < 3; i++)
      n.push_back(s.tool.answer());
    return n;
  };
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0}));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (const char *program : {"Issues", "Issues", "Versions", "Threads", "quarn"}) {
    clients.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(clients.back()->open(s.rig.server_port()));
    ASSERT_GT(clients.back()->identify(identity(program, 30 + static_cast<int>(clients.size()))), 0);
  }
  EXPECT_TRUE(wait_until([&] { return counts() == std::vector<int>{2, 1, 1}; })) << s.tool.daemon().err();
  clients.clear();
  EXPECT_TRUE(wait_until([&] { return counts() == std::vector<int>{0, 0, 0}; }));
  expect_clean(s.tool.daemon());
}

// What only a caller other than the daemon meets: codes the units do not
// serve, no universe, no server or login manager to talk to; and the
// caller's own login-manager connection, parked while a request goes over
// one of its own, is its connection again afterwards.
TEST(QuarnDUnits, OwnAnswersOfTheUnits)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  for (const std::string &var : rig.env.entries()) {
    const size_t eq = var.find('=');
    setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
  }
  setenv("QUARN_LM_PORT", rig.lm().env().get("QUARN_LM_PORT").c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval bound{20, 0};
  setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(do_lm_admin_cmd(fds[0], QUARN_USER_LIST, out), 20);

  char *reason = nullptr;
  ASSERT_EQ(connect_lm("quarn_d", "127.0.0.1", rig.lm().port(), &reason), 0) << (reason ? reason : "");
  free(reason);
  const int own = lm_socket();
  EXPECT_EQ(do_lm_admin_cmd(fds[0], QUARN_USER_LIST, out), 0);
  info_type_t nature;
  int32_t count = -1;
  EXPECT_EQ(qn_recv_num(fds[1], &nature, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lm_socket(), own);
  EXPECT_EQ(do_lm_admin_cmd(fds[0], 4711, out), 0);
  EXPECT_EQ(do_db_admin_cmd(4711, out), 0);
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 0);
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_OFF, out), 0);
  const std::string universe = rig.universe;
  unsetenv("QUARN_UNIVERSE_DIR");
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 1);
  TempDir empty;
  setenv("QUARN_UNIVERSE_DIR", empty.path().c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(do_db_admin_cmd(ADMIN_MODE_ON, out), 0);
  testing::internal::GetCapturedStderr();
  fclose(out);
  const std::string said(text, size);
  free(text);
  for (const char *line : {"do_lm_admin_cmd: Invalid command [4711]\n", "do_db_admin_cmd: Invalid command [4711]\n",
                           "The Quarn database server must be running in order to perform this operation.\n"})
    EXPECT_NE(said.find(line), std::string::npos) << said;
  disconnect_lm();
  setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
  close(fds[0]);
  close(fds[1]);
}
