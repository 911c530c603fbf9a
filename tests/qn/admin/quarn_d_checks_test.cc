// What a tool asks quarn_d before it acts: directories, groups, issue
// prefixes, programs and the protocol version, which anyone may ask; the
// roles and rights of the tool's user, as the requests that need them judge
// them; a table file of the current group; and the directory a proved user
// makes outside every universe.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "admin_install.h"
#include "admin_requests.h"
#include "client_server.h"
#include "qn_dirs.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

// Sends one request and reads its numbers in the order they arrive. If the send fails the list
// stays empty, so a comparison with an expected list fails without waiting for answers that were
// never asked for.
std::vector<int> numbers(ToolRig &tool, int code, int count)
{
  std::vector<int> out;
  if (tool.send_request(code) != 0)
    return out;
  for (int i = 0; i < count; i++)
    out.push_back(tool.answer());
  return out;
}

} // namespace

// The checks of paths, names and versions; no user needs to be proved.
TEST(QuarnDChecks, PathsGroupsPrefixesAndVersions)
{
  ServerRig rig;
  const std::string domain = rig.universe + "/DOMAIN_01";
  rig.group("tools");
  rig.group("++ISSUES++bugs");
  rig.group("++ISSUES++tasks");
  write_file(domain + "/++ISSUES++tasks/Tables/Prefix", "TK\n");
  // The name exists in the domain, but as a plain file, so the group check can't pass on existence
  // alone.
  write_file(domain + "/notes", "a file, not a group\n");
  TempDir d;
  make_dirs(d.file("usable"));
  make_dirs(d.file("closed"));
  chmod(d.file("closed").c_str(), 0555);
  make_dirs(d.file("universe"));
  write_file(d.file("universe/QUARN_UNIVERSE"), "");
  write_file(d.file("plain"), "");
  // These two files set up the ADMIN_CHECK_EXECUTE rows: one has its execute bits set, the other
  // exists without them.
  write_file(d.file("tool.sh"), "#!/bin/sh\n", 0755);
  write_file(d.file("data.txt"), "", 0644);
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");

  struct row_t {
    const char *name;
    int code;
    const char *value;
    int answer;
  };
  // The rows below hold bare c_str() pointers, so the strings need names that outlive the table;
  // pointers into temporaries would dangle before the loop ran.
  const std::string usable = d.file("usable"), closed = d.file("closed"), univ = d.file("universe"),
                    plain = d.file("plain"), missing = d.file("missing"), script = d.file("tool.sh"),
                    data = d.file("data.txt");
  // The sense of the answer depends on the request: groups and programs give 1 for yes and 0 for
  // no, while a usable directory and a matching version give 0. A null directory gets the same 2
  // as a missing one.
  const row_t rows[] = {
      {"usable directory", QUARN_CHECK_DIR, usable.c_str(), 0},
      {"a file", QUARN_CHECK_DIR, plain.c_str(), 1},
      {"missing", QUARN_CHECK_DIR, missing.c_str(), 2},
      {"no write permission", QUARN_CHECK_DIR, closed.c_str(), 3},
      {"a universe already", QUARN_CHECK_DIR, univ.c_str(), 4},
      {"no directory named", QUARN_CHECK_DIR, nullptr, 2},
      {"a group", QUARN_CHECK_GROUP, "tools", 1},
      {"an issues group", QUARN_CHECK_GROUP, "++ISSUES++bugs", 1},
      {"no such group", QUARN_CHECK_GROUP, "gone", 0},
      {"a file of the domain", QUARN_CHECK_GROUP, "notes", 0},
      {"no group named", QUARN_CHECK_GROUP, nullptr, 0},
      {"prefix in no group", QUARN_CHECK_PREFIX, "Q", 0},
      {"empty prefix", QUARN_CHECK_PREFIX, "", 0},
      {"no prefix named", QUARN_CHECK_PREFIX, nullptr, 0},
      {"the protocol's version", VERIFY_VERSION, "v5.4", 0},
      {"program executable", ADMIN_CHECK_EXECUTE, script.c_str(), 1},
      {"not executable", ADMIN_CHECK_EXECUTE, data.c_str(), 0},
      {"nothing to execute", ADMIN_CHECK_EXECUTE, missing.c_str(), 0},
      {"no path named", ADMIN_CHECK_EXECUTE, nullptr, 0},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tool.ask_with(row.code, {row.value}), row.answer);
  }
  // The version must match exactly, so even a trailing space is refused. The cast gives all three
  // elements one type, without which the braced list would not compile.
  for (const char *other : {"v5.3", "v5.4 ", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(other != nullptr ? other : "NULL");
    const int answer = tool.ask_with(VERIFY_VERSION, {other});
    EXPECT_NE(answer, 0);
    EXPECT_NE(answer, -9999);
  }

  // An issues group without a Prefix file uses "I"; only the first
  // character of the prefix asked counts.
  struct prefix_row {
    const char *prefix;
    const char *group;
  };
  // The tasks group's file holds "TK", yet both "T" and "TZ" find it: T is compared with T and the
  // rest is ignored.
  for (const prefix_row &row : {prefix_row{"I", "++ISSUES++bugs"}, prefix_row{"IX", "++ISSUES++bugs"},
                                prefix_row{"T", "++ISSUES++tasks"}, prefix_row{"TZ", "++ISSUES++tasks"}}) {
    SCOPED_TRACE(row.prefix);
    // A found prefix is answered by the number 1 and then the group's name. Both must be read, or
    // the name would be left over for the next request. A 0, as in the table above, has no text
    // after it.
    EXPECT_EQ(tool.ask_with(QUARN_CHECK_PREFIX, {row.prefix}), 1);
    EXPECT_EQ(tool.text_answer(), row.group);
  }

  // This reply is text with no number before it, so the request is sent on its own instead of
  // through ask_with.
  ASSERT_EQ(tool.send_request(GET_VERSION), 0);
  EXPECT_EQ(tool.text_answer(), "v5.4");
  EXPECT_EQ(numbers(tool, CHECK_NT_SERVICE, 2), (std::vector<int>{0, 0}));
  expect_clean(tool.daemon());
}

// The administrator role: a member of %QUARN_ADMIN, the owner of the
// universe's directory, and nobody else; and the two stop rights, which
// the access lists give or take.
TEST(QuarnDChecks, RolesAndRightsOfTheToolUser)
{
  AdminSession s;
  struct stat st;
  ASSERT_EQ(stat(s.rig.universe.c_str(), &st), 0);
  const struct passwd *pw = getpwuid(st.st_uid);
  ASSERT_NE(pw, nullptr);
  // Copied because a later getpwuid call may overwrite its result. The owner entry points into
  // this string, which therefore has to live as long as the entry does.
  const std::string owner_name = pw->pw_name;
  const tool_user_t owner{owner_name.c_str(), "Ow9-wobble", "owners"};
  s.more_users = {owner};
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  ToolRig as_owner, as_bob, as_nobody;
  ASSERT_EQ(s.start_other(as_owner, &owner), "");
  ASSERT_EQ(s.start_other(as_bob, &AdminSession::Bob), "");
  ASSERT_EQ(s.start_other(as_nobody, nullptr), "");

  EXPECT_EQ(s.tool.ask(GET_ADMIN_ROLE), 1);
  EXPECT_EQ(as_owner.ask(GET_ADMIN_ROLE), 1);
  EXPECT_EQ(as_bob.ask(GET_ADMIN_ROLE), 0);
  EXPECT_EQ(as_nobody.ask(GET_ADMIN_ROLE), 0);

  // With no access list written yet, a proved user has both stop rights and an unproved one has
  // neither.
  EXPECT_EQ(numbers(as_bob, GET_DOWN_ROLES, 2), (std::vector<int>{1, 1}));
  EXPECT_EQ(numbers(as_nobody, GET_DOWN_ROLES, 2), (std::vector<int>{0, 0}));
  write_file(s.rig.universe + "/Tables/Access_list", "Quarn_down\talice\n");
  // The universe's list names only alice, so bob loses the first right and keeps the second, which
  // depends on the license directory's list. The running daemon takes up the change without a
  // restart.
  EXPECT_EQ(numbers(as_bob, GET_DOWN_ROLES, 2), (std::vector<int>{0, 1}));
  write_file(s.rig.u.license + "/LM_Access_list", "Quarn_lm_down\talice\n");
  EXPECT_EQ(numbers(as_bob, GET_DOWN_ROLES, 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(numbers(s.tool, GET_DOWN_ROLES, 2), (std::vector<int>{1, 1}));
  // A role written now counts at once.
  write_file(s.rig.universe + "/Tables/Roles", "QUARN_ADMIN alice, bob0001\n");
  EXPECT_EQ(as_bob.ask(GET_ADMIN_ROLE), 1);
  for (ToolRig *t : {&s.tool, &as_owner, &as_bob, &as_nobody})
    expect_clean(t->daemon());
}

// A directory is made once, outside every universe, for a proved user.
TEST(QuarnDChecks, CreateDirectoryOutsideEveryUniverse)
{
  // Bob is used because he has no administrator role by default: being proved is enough to make a
  // directory.
  AdminSession s;
  ASSERT_EQ(s.start(&AdminSession::Bob, false), "");
  ToolRig as_nobody;
  ASSERT_EQ(s.start_other(as_nobody, nullptr), "");
  TempDir d;
  // Two signs of a universe are tried apart: "other" has a DOMAIN_01 directory but no marker file,
  // and "marked" has the marker file but no domain.
  make_dirs(d.file("other/DOMAIN_01"));
  make_dirs(d.file("marked"));
  write_file(d.file("marked/QUARN_UNIVERSE"), "");
  struct row_t {
    const char *name;
    std::string path;
    int answer;
    bool made;
  };
  // Order matters: "again" expects -1 because the row before it made the directory, which must
  // still be there afterwards. The "no parent" row shows that missing parents are not created.
  const row_t rows[] = {
      {"new", d.file("new"), 0, true},
      {"again", d.file("new"), -1, true},
      {"no parent", d.file("none/new"), -1, false},
      {"in the selected universe", s.rig.universe + "/made", -1, false},
      {"in a group of it", s.rig.universe + "/DOMAIN_01/made", -1, false},
      {"below another universe", d.file("other/DOMAIN_01/made"), -1, false},
      {"in a marked universe", d.file("marked/made"), -1, false},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(s.tool.ask_with(QUARN_CREATE_DIR, {row.path.c_str()}), row.answer);
    struct stat st;
    // The disk is checked as well as the answer, so a request that answers -1 but still makes the
    // directory fails the test.
    EXPECT_EQ(stat(row.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), row.made);
  }
  EXPECT_NE(s.tool.daemon().err().find("QUARN_CREATE_DIR refused for bob0001: [" + s.rig.universe + "/made]"),
            std::string::npos)
      << s.tool.daemon().err();
  // The path has the same parent as the "new" row that succeeded, so only the unproved user can
  // account for the refusal.
  EXPECT_EQ(as_nobody.ask_with(QUARN_CREATE_DIR, {d.file("unproved").c_str()}), -1);
  EXPECT_FALSE(file_exists(d.file("unproved")));
  expect_clean(s.tool.daemon());
  expect_clean(as_nobody.daemon());
}

// ADMIN_GET_TABLE_FILE reads a file of the current group's Tables
// directory by its plain name, never one a link or a path leads to.
TEST(QuarnDChecks, TableFileOfTheCurrentGroup)
{
  ServerRig rig;
  const std::string tables = rig.group("tools") + "/Tables";
  write_file(tables + "/Options", "opt one\nopt two\n");
  write_file(rig.universe + "/Tables/Roles", "QUARN_ADMIN alice\n");
  // The target exists and is normally readable, so following the link would return its text
  // instead of a null.
  ASSERT_EQ(symlink("/etc/passwd", (tables + "/Evil").c_str()), 0);
  // The code under test runs in this process, not in a daemon, so the rig's environment has to be
  // set here. Splitting at the first '=' keeps any later one in the value.
  for (const std::string &var : rig.env.entries()) {
    const size_t eq = var.find('=');
    setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
  }
  ASSERT_EQ(qn_dir_prep(), 0);
  // One thread plays both ends: fds[1] is the tool's and fds[0] the server's. The short name and
  // reply wait in the socket buffers until the other end reads them.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A reply that never comes ends the read after 20 seconds instead of hanging the test.
  timeval bound{20, 0};
  setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  // Returns the file's text, "<NULL>" when the server answers with a null string, or "<failed>"
  // when the exchange itself breaks, so a broken connection can't pass for a refusal. The name
  // must be sent before serve_table_file is called, since that call reads it.
  auto fetch = [&](const char *name) {
    if (qn_send_null_string(fds[1], name) != 0 || serve_table_file(fds[0]) != 0)
      return std::string("<failed>");
    char *text = nullptr;
    if (qn_recv_null_string(fds[1], &text) != 0)
      return std::string("<failed>");
    std::string out = text != nullptr ? text : "<NULL>";
    free(text);
    return out;
  };
  EXPECT_EQ(fetch("Options"), "<NULL>");  // no group is current yet
  ASSERT_EQ(qn_set_group("tools"), 0);
  EXPECT_EQ(fetch("Options"), "opt one\nopt two\n");
  // "../Tables/Options" leads back to the file just served, so its refusal comes from the form of
  // the name and not from a missing file.
  for (const char *name : {"Evil", "../Tables/Options", ".", "..", "", "Missing", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fetch(name), "<NULL>");
  }
  EXPECT_EQ(fetch(nullptr), "<NULL>");
  close(fds[0]);
  close(fds[1]);
}
