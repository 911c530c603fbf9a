// The daemon's editors of a group's choice files and of whole table files
// (Actions, Roles, the access lists, the login manager's License.conf),
// and its listings of groups, glyphs, directory files and report
// definitions, against a small universe of the rig's. The files on disk,
// the login manager's own reading of its settings and the daemon's rights
// answers are the evidence.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "admin_install.h"
#include "attr_fixture.h"
#include "qn_lm_fixture.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

using items_t = std::vector<std::string>;

// A string array the daemon answers, as "a:<count>" then "s:" items.
items_t read_array(int sock)
{
  char **array = nullptr;
  int32_t n = 0;
  if (qn_recv_string_array(sock, &array, &n) != 0)
    return {"<failed>"};
  items_t out{"a:" + std::to_string(n)};
  for (int i = 0; i < n; i++)
    out.push_back("s:" + std::string(array[i]));
  qn_free_string_array(array);
  return out;
}

int send_array(int sock, const std::vector<std::string> &items)
{
  std::vector<const char *> array;
  for (const std::string &s : items)
    array.push_back(s.c_str());
  array.push_back(nullptr);
  return qn_send_string_array(sock, array.data());
}

// Files of a directory whose names look like a time-stamped backup.
std::vector<std::string> backups(const std::string &dir)
{
  std::vector<std::string> out;
  const std::regex backup(".*\\.[0-9]{6,}$");
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (std::regex_match(e->d_name, backup) || strstr(e->d_name, ".qnd") != nullptr)
        out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

// The account that owns the login manager's directory, as a tool user.
std::string owner_of(const std::string &dir)
{
  struct stat st;
  if (stat(dir.c_str(), &st) != 0)
    return "";
  const struct passwd *pw = getpwuid(st.st_uid);
  return pw != nullptr ? pw->pw_name : "";
}

// The frame: the login manager, alice's daemon (an administrator by the
// universe's Roles) with the universe selected, three groups with Tables,
// a log file of the daemon's work directory.
struct Editors {
  AdminSession s;
  std::string domain, log, owner;
  tool_user_t lm_owner{};

  std::string start(bool server = false)
  {
    owner = owner_of(s.rig.u.license);
    lm_owner = tool_user_t{owner.c_str(), "Ow7-wobble", "admins"};
    s.more_users.push_back(lm_owner);
    domain = s.rig.universe + "/DOMAIN_01";
    for (const char *g : {"doc", "+x", "++ISSUES++crm"})
      make_dirs(domain + "/" + g + "/Tables");
    log = s.rig.u.tmp + "/editor.log";
    std::string failed = s.start(&AdminSession::Alice, server);
    if (failed.empty() && !server && s.tool.select_universe(s.rig.universe) != -1)
      failed = "no selection";
    return failed;
  }
  std::string tables(const std::string &group) const { return domain + "/" + group + "/Tables"; }
  ToolRig &tool() { return s.tool; }

  // GET_ATTRVALFILE_INFO: the count, then per file its name and choices,
  // then per file its labels.
  items_t get_choice_files(const char *group)
  {
    if (tool().send_request(QUARN_GET_ATTRVALFILE_INFO) != 0 || qn_send_string(tool().sock(), group) != 0)
      return {"<not sent>"};
    info_type_t nature;
    int32_t n = 0;
    if (qn_recv_num(tool().sock(), &nature, &n) != 0 || nature != DATA_RESPONSE)
      return {"<failed>"};
    items_t out{"c:" + std::to_string(n)};
    for (int i = 0; i < 2 * n; i++) {
      if (i < n)
        out.push_back(read_text(tool().sock()));
      for (const std::string &item : read_array(tool().sock()))
        out.push_back(item);
    }
    return out;
  }
  bool put_choice_files(ToolRig &t, const char *group, const std::vector<std::pair<std::string, items_t>> &files)
  {
    if (t.send_request(QUARN_PUT_ATTRVALFILE_INFO) != 0 || qn_send_string(t.sock(), group) != 0 ||
        t.send_number(static_cast<int>(files.size())) != 0)
      return false;
    for (const auto &[name, choices] : files)
      if (qn_send_string(t.sock(), name.c_str()) != 0 || send_array(t.sock(), choices) != 0)
        return false;
    return true;
  }

  // A table editor's GET: per entry its fields, until the closing 0.
  items_t get_entries(ToolRig &t, int code, const char *group, int fields)
  {
    if (t.send_request(code) != 0 || t.send_text(group) != 0)
      return {"<not sent>"};
    items_t out;
    for (;;) {
      const std::string more = read_number(t.sock());
      out.push_back(more);
      if (more != "n:1" || out.size() > 10000)
        return out;
      for (int f = 0; f < fields; f++)
        out.push_back(read_text(t.sock()));
    }
  }
  // A table editor's PUT: the first answer, then (after 1) the last.
  items_t put_entries(ToolRig &t, int code, const char *group, const std::vector<items_t> &entries,
                      const char *log_path)
  {
    if (t.send_request(code) != 0 || t.send_text(log_path) != 0 || t.send_text(group) != 0)
      return {"<not sent>"};
    items_t out{read_number(t.sock())};
    if (out[0] != "n:1")
      return out;
    if (t.send_number(static_cast<int>(entries.size())) != 0)
      return {"<not sent>"};
    for (const items_t &e : entries)
      for (const std::string &field : e)
        if (qn_send_string(t.sock(), field.c_str()) != 0)
          return {"<not sent>"};
    out.push_back(read_number(t.sock()));
    return out;
  }
  items_t put_entries(int code, const char *group, const std::vector<items_t> &entries)
  {
    return put_entries(tool(), code, group, entries, log.c_str());
  }
  int check(int code, const char *group)
  {
    if (tool().send_request(code) != 0 || tool().send_text(group) != 0)
      return -9999;
    return number_of(read_number(tool().sock()));
  }
};

} // namespace

// The choice files a group's Attributes file references, with their
// choices and the attributes that use them; the files the tool sends back,
// written whole in the choice-file form; names that are no plain file
// name never written.
TEST(QuarnDChoiceFiles, ReadAndWriteTheReferencedFiles)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  const std::string t = e.tables("doc");
  write_file(t + "/Attributes", "# the choices\n"
                                "ONE_OF_MANY\tSeverity\tfile:sev, Low\n"
                                "  X_OF_MANY\tImpact\tFILE:sev  \n"
                                "TEXT_FIELD\tTitle\tfile:other\n"
                                "STATE\tStatus\tOpen, file:states\n");
  write_file(t + "/sev", "High,\nMedium\n");
  EXPECT_EQ(e.get_choice_files("doc"),
            (items_t{"c:2", "s:sev", "a:2", "s:High", "s:Medium", "s:states", "a:0", "a:2", "s:Severity",
                     "s:Impact", "a:1", "s:Status"}));
  // No Attributes file: 0 and the reason.
  EXPECT_EQ(e.get_choice_files("+x"), items_t{"c:0"});
  EXPECT_TRUE(e.tool().daemon().wait_for_err("get_attrvalfile_info(): Unable to open Attributes file [" +
                                             e.tables("+x") + "/Attributes] for read.\n"))
      << e.tool().daemon().err();
  // Names that are no group: nothing read.
  for (const char *bad : {"..", "doc/../doc", "missing"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(e.get_choice_files(bad), items_t{"c:0"});
  }

  const std::string outside = e.s.rig.u.root() + "/outside";
  write_file(outside, "keep\n");
  std::vector<std::string> many;
  for (int i = 0; i < 10000; i++)
    many.push_back("v" + std::to_string(i));
  ASSERT_TRUE(e.put_choice_files(e.tool(), "doc",
                                 {{"sev", {"a", "b", "c"}},
                                  {"states", {"100%", "two words", "tab\there"}},
                                  {"a/b", {"x"}},
                                  {"..", {"x"}},
                                  {"../../../outside", {"x"}},
                                  {"empty", {}},
                                  {"many", many}}));
  // Nothing is answered: the next request is served at once.
  EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
  EXPECT_EQ(read_file(t + "/sev"), "a,\nb,\nc\n");
  EXPECT_EQ(read_file(t + "/states"), "100%,\ntwo words,\ntab here\n");
  EXPECT_TRUE(file_exists(t + "/empty"));
  EXPECT_EQ(read_file(t + "/empty"), "");
  EXPECT_EQ(e.get_choice_files("doc")[2], "a:3");
  const std::string many_text = read_file(t + "/many");
  EXPECT_EQ(std::count(many_text.begin(), many_text.end(), '\n'), 10000);
  EXPECT_FALSE(file_exists(t + "/a"));
  std::set<std::string> in_group;
  if (DIR *d = opendir((e.domain + "/doc").c_str())) {
    while (struct dirent *entry = readdir(d))
      in_group.insert(entry->d_name);
    closedir(d);
  }
  EXPECT_EQ(in_group, (std::set<std::string>{".", "..", "Tables"}));
  EXPECT_EQ(read_file(outside), "keep\n");
  EXPECT_EQ(backups(t), std::vector<std::string>{});

  // A count of 0: nothing more read, nothing answered.
  ASSERT_EQ(e.tool().send_request(QUARN_PUT_ATTRVALFILE_INFO), 0);
  ASSERT_EQ(qn_send_string(e.tool().sock(), "doc"), 0);
  ASSERT_EQ(e.tool().send_number(0), 0);
  EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
  // Counts of -1 and 10^9: a size error, nothing written, the daemon goes on.
  for (int bad : {-1, 1000000000}) {
    SCOPED_TRACE(bad);
    ASSERT_EQ(e.tool().send_request(QUARN_PUT_ATTRVALFILE_INFO), 0);
    ASSERT_EQ(qn_send_string(e.tool().sock(), "doc"), 0);
    ASSERT_EQ(e.tool().send_number(bad), 0);
    EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
  }
  // A transfer cut after the first file: nothing written.
  {
    ToolRig cut;
    ASSERT_EQ(e.s.start_other(cut, &AdminSession::Alice), "");
    ASSERT_EQ(cut.select_universe(e.s.rig.universe), -1);
    ASSERT_EQ(cut.send_request(QUARN_PUT_ATTRVALFILE_INFO), 0);
    ASSERT_EQ(qn_send_string(cut.sock(), "doc"), 0);
    ASSERT_EQ(cut.send_number(2), 0);
    ASSERT_EQ(qn_send_string(cut.sock(), "sev"), 0);
    ASSERT_EQ(send_array(cut.sock(), {"cut"}), 0);
    shutdown(cut.sock(), SHUT_WR);
    EXPECT_NE(cut.end_status(), -1000);
    EXPECT_EQ(read_file(t + "/sev"), "a,\nb,\nc\n");
    expect_clean(cut.daemon());
  }
  // Bob, of no role: refused, read whole, nothing written.
  {
    ToolRig bob;
    ASSERT_EQ(e.s.start_other(bob, &AdminSession::Bob), "");
    ASSERT_EQ(bob.select_universe(e.s.rig.universe), -1);
    ASSERT_TRUE(e.put_choice_files(bob, "doc", {{"sev", {"bob"}}}));
    EXPECT_EQ(bob.ask(QUARN_DB_STATUS_REQ), -1);
    EXPECT_TRUE(bob.daemon().wait_for_err("QUARN_PUT_ATTRVALFILE_INFO refused for bob0001\n"));
    EXPECT_EQ(read_file(t + "/sev"), "a,\nb,\nc\n");
    expect_clean(bob.daemon());
  }
  expect_clean(e.tool().daemon());
}

// One table over the three editors of entry tables: a read of the file's
// entries, a write of new ones (one TAB-separated line each, the log's
// title, "Updating" and "complete" lines, no backup left), the write of no
// entry that takes the table away, and a log path that is a link.
TEST(QuarnDTableEditors, ActionsRolesAndAccessLists)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  const std::string long_script(5000, 's');
  struct row_t {
    const char *name;
    int check, get, put, fields;
    const char *group;
    std::string file, text;
    items_t read;
    std::vector<items_t> entries;
    std::string written, title, updating, complete;
  };
  const std::string doc = e.tables("doc");
  const row_t rows[] = {
      {"Actions", CHECK_ACTION_FILE, ADMIN_GET_ACTIONS, ADMIN_PUT_ACTIONS, 3, "doc", doc + "/Actions",
       "# scripts\nmodify\tbefore.sh\tafter.sh -v\n\nhalf\n  create  pre " + long_script + "  \n",
       {"n:1", "s:modify", "s:before.sh", "s:after.sh -v", "n:1", "s:create", "s:pre", "s:" + long_script, "n:0"},
       {{"modify", "b.sh", "a.sh -x"}, {"new\tline", "x\ry", "z\nw"}},
       "modify\tb.sh\ta.sh -x\nnew line\tx y\tz w\n", "Actions File Update Log\n\n\n",
       "\n\tUpdating actions file " + doc + "/Actions\n", "\nActions file update complete\n"},
      {"Roles", CHECK_ROLE_FILE, ADMIN_GET_ROLES, ADMIN_PUT_ROLES, 2, "doc", doc + "/Roles",
       "QUARN_ADMIN alice\nDEV bob carol\nlonely\n", {"n:1", "s:QUARN_ADMIN", "s:alice", "n:1", "s:DEV",
                                                      "s:bob carol", "n:0"},
       {{"QUARN_ADMIN", "alice"}, {"QA", "dave\terin"}}, "QUARN_ADMIN\talice\nQA\tdave erin\n",
       "Roles Update Log\n\n\n", "\n\tUpdating roles file " + doc + "/Roles\n", "\nRoles file update complete\n"},
      {"Access_list", CHECK_ACCESS_LIST_FILE, ADMIN_GET_ACCESS_LIST, ADMIN_PUT_ACCESS_LIST, 2, "", 
       e.s.rig.universe + "/Tables/Access_list", "", {}, {{"Quarn_down", "alice"}},
       "Quarn_down\talice\n", "Access List Update Log\n\n\n",
       "\n\tUpdating access list file " + e.s.rig.universe + "/Tables/Access_list\n",
       "\nAccess list reloaded\n\n\nAccess list file update complete\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(e.check(row.check, row.group), 1);
    write_file(row.file, row.text);
    if (!row.read.empty()) {
      EXPECT_EQ(e.get_entries(e.tool(), row.get, row.group, row.fields), row.read);
    }
    EXPECT_EQ(e.put_entries(row.put, row.group, row.entries), (items_t{"n:1", "n:1"}));
    EXPECT_EQ(read_file(row.file), row.written);
    const std::string log = read_file(e.log);
    EXPECT_EQ(log, row.title + row.updating + row.complete);
    const std::string dir = row.file.substr(0, row.file.rfind('/'));
    EXPECT_EQ(backups(dir), std::vector<std::string>{});
    // No entry: the table is gone.
    EXPECT_EQ(e.put_entries(row.put, row.group, {}), (items_t{"n:1", "n:1"}));
    EXPECT_FALSE(file_exists(row.file));
    // A log path that is a link: no log, the update goes on.
    const std::string elsewhere = e.s.rig.u.root() + "/elsewhere";
    write_file(elsewhere, "untouched\n");
    const std::string link = e.s.rig.u.tmp + "/link.log";
    unlink(link.c_str());
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    EXPECT_EQ(e.put_entries(e.tool(), row.put, row.group, row.entries, link.c_str()), (items_t{"n:1", "n:1"}));
    EXPECT_EQ(read_file(row.file), row.written);
    EXPECT_EQ(read_file(elsewhere), "untouched\n");
  }
  // A missing file reads as no entry.
  unlink((doc + "/Actions").c_str());
  EXPECT_EQ(e.get_entries(e.tool(), ADMIN_GET_ACTIONS, "doc", 3), items_t{"n:0"});
  // Entry counts of -1 and 10^9: a size error, the table as it was.
  for (int bad : {-1, 1000000000}) {
    SCOPED_TRACE(bad);
    ASSERT_EQ(e.tool().send_request(ADMIN_PUT_ROLES), 0);
    ASSERT_EQ(e.tool().send_text(e.log.c_str()), 0);
    ASSERT_EQ(e.tool().send_text("doc"), 0);
    ASSERT_EQ(read_number(e.tool().sock()), "n:1");
    ASSERT_EQ(e.tool().send_number(bad), 0);
    EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
    EXPECT_EQ(read_file(doc + "/Roles"), "QUARN_ADMIN\talice\nQA\tdave erin\n");
    EXPECT_EQ(backups(doc), std::vector<std::string>{});
  }
  // A transfer cut inside the entries: the old table, whole; no backup.
  {
    ToolRig cut;
    ASSERT_EQ(e.s.start_other(cut, &AdminSession::Alice), "");
    ASSERT_EQ(cut.select_universe(e.s.rig.universe), -1);
    ASSERT_EQ(cut.send_request(ADMIN_PUT_ROLES), 0);
    ASSERT_EQ(cut.send_text(e.log.c_str()), 0);
    ASSERT_EQ(cut.send_text("doc"), 0);
    ASSERT_EQ(read_number(cut.sock()), "n:1");
    ASSERT_EQ(cut.send_number(3), 0);
    ASSERT_EQ(qn_send_string(cut.sock(), "ONLY"), 0);
    shutdown(cut.sock(), SHUT_WR);
    EXPECT_NE(cut.end_status(), -1000);
    EXPECT_EQ(read_file(doc + "/Roles"), "QUARN_ADMIN\talice\nQA\tdave erin\n");
    EXPECT_EQ(backups(doc), std::vector<std::string>{});
    expect_clean(cut.daemon());
  }
  // Bob, of no role, may not write them: 0 and nothing more.
  {
    ToolRig bob;
    ASSERT_EQ(e.s.start_other(bob, &AdminSession::Bob), "");
    ASSERT_EQ(bob.select_universe(e.s.rig.universe), -1);
    EXPECT_EQ(e.put_entries(bob, ADMIN_PUT_ROLES, "doc", {{"X", "bob"}}, e.log.c_str()), items_t{"n:0"});
    EXPECT_EQ(bob.ask(QUARN_DB_STATUS_REQ), -1);
    EXPECT_EQ(read_file(doc + "/Roles"), "QUARN_ADMIN\talice\nQA\tdave erin\n");
    expect_clean(bob.daemon());
  }
  expect_clean(e.tool().daemon());
}

// Where each editor's file lies for no group, a group (made current) and
// the login manager (the current group unchanged).
TEST(QuarnDTableEditors, FileLocations)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  const std::string universe_tables = e.s.rig.universe + "/Tables";
  struct row_t {
    const char *name;
    int put;
    const char *group;
    std::string file;
    bool lm_owner;
  };
  const row_t rows[] = {
      {"Roles, no group", ADMIN_PUT_ROLES, "", universe_tables + "/Roles", false},
      {"Roles, NULL group", ADMIN_PUT_ROLES, nullptr, universe_tables + "/Roles", false},
      {"Roles, a group", ADMIN_PUT_ROLES, "+x", e.tables("+x") + "/Roles", false},
      // The login manager's: the current group's, which the row above made +x.
      {"Roles, the login manager", ADMIN_PUT_ROLES, " ;;LM;; ", e.tables("+x") + "/Roles", false},
      {"Actions, no group: the current one", ADMIN_PUT_ACTIONS, "", e.tables("+x") + "/Actions", false},
      {"Actions, a group", ADMIN_PUT_ACTIONS, "doc", e.tables("doc") + "/Actions", false},
      {"Access_list, no group", ADMIN_PUT_ACCESS_LIST, "", universe_tables + "/Access_list", false},
      {"Access_list, a group", ADMIN_PUT_ACCESS_LIST, "++ISSUES++crm", e.tables("++ISSUES++crm") + "/Access_list",
       false},
      {"Access_list, the login manager", ADMIN_PUT_ACCESS_LIST, " ;;LM;; ", e.s.rig.u.license + "/LM_Access_list",
       true},
      // The group stays ++ISSUES++crm after the login manager's list.
      {"Actions after the login manager's list", ADMIN_PUT_ACTIONS, nullptr,
       e.tables("++ISSUES++crm") + "/Actions", false},
  };
  ToolRig owner;
  ASSERT_EQ(e.s.start_other(owner, &e.lm_owner), "");
  ASSERT_EQ(owner.select_universe(e.s.rig.universe), -1);
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // The first field keeps alice an administrator of the universe's Roles.
    const items_t entry = row.put == ADMIN_PUT_ACTIONS ? items_t{"modify", "b", "a"} : items_t{"QUARN_ADMIN", "alice"};
    if (row.lm_owner) {
      // Alice does not own the login manager's directory: refused there.
      if (e.owner != "alice") {
        EXPECT_EQ(e.put_entries(row.put, row.group, {entry}), items_t{"n:0"});
      }
      EXPECT_FALSE(file_exists(row.file));
      EXPECT_EQ(e.put_entries(owner, row.put, row.group, {entry}, e.log.c_str()), (items_t{"n:1", "n:1"}));
    } else {
      EXPECT_EQ(e.put_entries(row.put, row.group, {entry}), (items_t{"n:1", "n:1"}));
    }
    EXPECT_NE(read_file(row.file).find(entry[0] + "\t"), std::string::npos) << read_file(row.file);
  }
  // Groups that are none: nothing written, 0.
  for (const char *bad : {"..", "a/b", "missing"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(e.put_entries(ADMIN_PUT_ROLES, bad, {{"QUARN_ADMIN", "alice"}}), items_t{"n:0"});
    EXPECT_EQ(e.check(CHECK_ROLE_FILE, bad), 0);
    EXPECT_EQ(e.get_entries(e.tool(), ADMIN_GET_ROLES, bad, 2), items_t{"n:0"});
  }
  expect_clean(owner.daemon());
  expect_clean(e.tool().daemon());
}

// The access list as the tool sees it: every operation of the group's kind
// with the file's who-lists; a new list rules the daemon's own answers at
// once.
TEST(QuarnDTableEditors, AccessListsListEveryOperationAndRuleAtOnce)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  auto operations = [&](ToolRig &t, const char *group) {
    std::map<std::string, std::string> out;
    if (t.send_request(ADMIN_GET_ACCESS_LIST) != 0 || t.send_text(group) != 0)
      return out;
    const int n = number_of(read_number(t.sock()));
    for (int i = 0; i < n; i++) {
      const std::string op = read_text(t.sock());
      out[op] = read_text(t.sock());
    }
    return out;
  };
  write_file(e.tables("++ISSUES++crm") + "/Access_list", "Issue_modify\tbob0001\n");
  const auto issues = operations(e.tool(), "++ISSUES++crm");
  for (const char *op : {"s:ISSUE_CREATE", "s:ISSUE_VIEW", "s:ISSUE_VIEW_FILE_ATTACH_HISTORY"})
    EXPECT_EQ(issues.count(op), 1u) << op;
  ASSERT_EQ(issues.count("s:ISSUE_MODIFY"), 1u);
  EXPECT_NE(issues.at("s:ISSUE_MODIFY").find("bob0001"), std::string::npos);
  EXPECT_EQ(issues.count("s:CHECKIN"), 0u);
  EXPECT_EQ(issues.count("s:ADD_USER"), 0u);
  const auto lm = operations(e.tool(), " ;;LM;; ");
  for (const char *op : {"s:ADD_USER", "s:MODIFY_USER", "s:REMOVE_USER", "s:SET_PASSWD_AGING", "s:LOCKOUT_USER"})
    EXPECT_EQ(lm.count(op), 1u) << op;
  EXPECT_EQ(lm.count("s:ISSUE_CREATE"), 0u);

  // The login manager's owner grants itself the user operations: its
  // daemon answers by the new list at once.
  ToolRig owner;
  ASSERT_EQ(e.s.start_other(owner, &e.lm_owner), "");
  ASSERT_EQ(owner.select_universe(e.s.rig.universe), -1);
  auto user_roles = [&] {
    std::string out;
    if (owner.send_request(GET_USER_ROLES) != 0)
      return std::string("<failed>");
    for (int i = 0; i < 5; i++)
      out += std::to_string(owner.answer());
    return out;
  };
  // Without a rule the first three are refused, the other two allowed.
  EXPECT_EQ(user_roles(), "00011");
  EXPECT_EQ(e.put_entries(owner, ADMIN_PUT_ACCESS_LIST, " ;;LM;; ",
                          {{"Add_user", e.owner}, {"set_passwd_aging", "bob0001\tcarol"}}, e.log.c_str()),
            (items_t{"n:1", "n:1"}));
  EXPECT_EQ(read_file(e.s.rig.u.license + "/LM_Access_list"),
            "Add_user\t" + e.owner + "\nset_passwd_aging\tbob0001 carol\n");
  EXPECT_NE(read_file(e.log).find("\nAccess list reloaded\n"), std::string::npos);
  EXPECT_EQ(user_roles(), "10001");
  expect_clean(owner.daemon());
  expect_clean(e.tool().daemon());
}

// The login manager's settings: read by their keywords, written with the
// lines the daemon does not manage kept and the client time-out last, so
// that the central server's reader still finds it; the restarted login
// manager follows the new mode.
TEST(QuarnDTableEditors, LoginManagerSettings)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  const std::string conf = e.s.rig.u.license + "/License.conf";
  auto get = [&] {
    if (e.tool().send_request(ADMIN_GET_LM_CONF) != 0)
      return std::string("<failed>");
    std::string out;
    for (int i = 0; i < 3; i++)
      out += read_number(e.tool().sock()) + " ";
    return out;
  };
  auto put = [&](ToolRig &t, int debug, int autologin, int mode) {
    return t.send_request(ADMIN_PUT_LM_CONF) == 0 && t.send_text(e.log.c_str()) == 0 && t.send_number(debug) == 0 &&
           t.send_number(autologin) == 0 && t.send_number(mode) == 0;
  };
  EXPECT_EQ(get(), "n:0 n:0 n:0 ");
  write_file(conf, "debug\n# LOCAL_AND_QUARN_PASSWORD_FILES\n  LOCAL_PASSWORD_FILE\n");
  EXPECT_EQ(get(), "n:1 n:0 n:1 ");
  ASSERT_EQ(e.tool().send_request(ADMIN_CHECK_LM_CONF), 0);
  EXPECT_EQ(read_number(e.tool().sock()), "n:1");

  ToolRig owner;
  ASSERT_EQ(e.s.start_other(owner, &e.lm_owner), "");
  write_file(conf, "# site settings\nCLIENT_TIMEOUT=600\nDEBUG\nQUARN_PASSWORD_FILE\n");
  ASSERT_TRUE(put(owner, 0, 1, 2));
  EXPECT_EQ(owner.ask(QUARN_DB_STATUS_REQ), -2);  // nothing answered
  EXPECT_EQ(read_file(conf), "AUTOLOGIN\nLOCAL_AND_QUARN_PASSWORD_FILES\n# site settings\nCLIENT_TIMEOUT=600\n");
  EXPECT_EQ(get(), "n:0 n:1 n:2 ");
  const std::string log = read_file(e.log);
  EXPECT_NE(log.find("\n\tUpdating License.conf file " + conf + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("update complete"), std::string::npos) << log;
  EXPECT_EQ(backups(e.s.rig.u.license), std::vector<std::string>{});
  // The report reads the time-out the rewritten file kept.
  const std::string report = e.s.rig.u.tmp + "/info.txt";
  ASSERT_EQ(e.tool().ask_with(QUARN_LM_INFO_REQ, {report.c_str()}), 1);
  EXPECT_NE(read_file(report).find("The Client time out is set to: 600 Seconds."), std::string::npos)
      << read_file(report);

  // Mode 3: a log line, the file as it was. Alice, not the owner: refused.
  const std::string before = read_file(conf);
  ASSERT_TRUE(put(owner, 1, 1, 3));
  EXPECT_EQ(owner.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_EQ(read_file(conf), before);
  EXPECT_NE(read_file(e.log).find("Invalid password mode [3]"), std::string::npos) << read_file(e.log);
  if (e.owner != "alice") {
    ASSERT_TRUE(put(e.tool(), 1, 0, 0));
    EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
    EXPECT_EQ(read_file(conf), before);
    EXPECT_TRUE(e.tool().daemon().wait_for_err("put_lm_conf refused for alice\n"));
  }
  expect_clean(owner.daemon());
  owner.close_tool();
  EXPECT_NE(owner.end_status(), -1000);

  // The restarted login manager reads the new mode.
  e.tool().close_tool();
  EXPECT_NE(e.tool().end_status(), -1000);
  e.s.inst->stop();
  ASSERT_TRUE(e.s.rig.lm().terminate());
  ASSERT_TRUE(e.s.rig.start_lm()) << e.s.rig.lm().err();
  LmConnection c;
  int mode = -1;
  ASSERT_TRUE(c.open(e.s.rig.lm().port()));
  ASSERT_EQ(c.request(GET_PWD_MODE), 0);
  ASSERT_EQ(c.recv_num(&mode), 0);
  EXPECT_EQ(mode, 2);
}

// The listings: groups in the servers' order, glyphs, a directory's files
// by prefix, the report definitions, which are read and written whole.
TEST(QuarnDListings, GroupsGlyphsFilesAndReportDefinitions)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  write_file(e.domain + "/.hidden/x", "");
  write_file(e.domain + "/plain-file", "not a group\n");
  ASSERT_EQ(e.tool().send_request(ADMIN_GIMME_GROUPS), 0);
  EXPECT_EQ(read_array(e.tool().sock()), (items_t{"a:3", "s:doc", "s:++ISSUES++crm", "s:+x"}));

  const std::string glyphs = e.s.rig.u.home + "/glyphs";
  auto listing = [&](int code, const std::vector<std::string> &args) {
    if (e.tool().send_request(code) != 0)
      return items_t{"<not sent>"};
    for (const std::string &a : args)
      if (qn_send_string(e.tool().sock(), a.c_str()) != 0)
        return items_t{"<not sent>"};
    items_t out{read_number(e.tool().sock())};
    if (out[0] != "n:0")
      for (const std::string &item : read_array(e.tool().sock()))
        out.push_back(item);
    return out;
  };
  // The default row pictures the installation holds are set aside: the
  // listing starts from a directory without pictures.
  for (const char *glyph : {"file.xbm", "folder_closed.xbm", "folder_open.xbm", "folder_up.xbm", "file_unknown.xbm",
                            "empty.xbm", "paperclip.xbm"})
    ASSERT_EQ(unlink((glyphs + "/" + glyph).c_str()), 0) << glyph;
  EXPECT_EQ(listing(ADMIN_BITMAP_LIST, {}), items_t{"n:0"});
  write_file(glyphs + "/x.xbm", "");
  write_file(glyphs + "/a.xbm.old", "old");
  write_file(glyphs + "/.b.xbm", "hidden");
  write_file(glyphs + "/.xbm", "short");
  make_dirs(glyphs + "/dir.xbm");
  EXPECT_EQ(listing(ADMIN_BITMAP_LIST, {}), items_t{"n:0"});
  write_file(glyphs + "/y.xbm", "#define y_width 1\n");
  write_file(glyphs + "/+z.xbm", "#define z_width 1\n");
  write_file(glyphs + "/b.xbm", "#define b_width 1\n");
  EXPECT_EQ(listing(ADMIN_BITMAP_LIST, {}), (items_t{"n:1", "a:3", "s:b.xbm", "s:y.xbm", "s:+z.xbm"}));

  const std::string dir = e.s.rig.u.tmp + "/listed";
  write_file(dir + "/one", "1");
  write_file(dir + "/two", "2");
  write_file(dir + "/empty", "");
  make_dirs(dir + "/sub");
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {dir, ""}), (items_t{"n:1", "a:2", "s:one", "s:two"}));
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {dir, "tw"}), (items_t{"n:1", "a:1", "s:two"}));
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {dir, "zz"}), items_t{"n:0"});
  EXPECT_TRUE(e.tool().daemon().wait_for_err("get_dir_list(): No files\n"));
  // Only inside the universe, the installation or the daemon's work
  // directories.
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {e.tables("doc"), ""}), items_t{"n:0"});
  write_file(e.tables("doc") + "/Attributes", "TEXT_FIELD\tT\t8\n");
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {e.tables("doc"), ""}), (items_t{"n:1", "a:1", "s:Attributes"}));
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {e.s.rig.u.home + "/glyphs", "y"}), (items_t{"n:1", "a:1", "s:y.xbm"}));
  for (const std::string &outside : {std::string("/etc"), e.s.rig.u.license, dir + "/../../..", std::string("/")}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {outside, ""}), items_t{"n:0"});
  }
  ASSERT_EQ(symlink("/etc", (e.s.rig.u.tmp + "/etc-link").c_str()), 0);
  EXPECT_EQ(listing(ADMIN_GET_DIR_LIST, {e.s.rig.u.tmp + "/etc-link", ""}), items_t{"n:0"});

  const std::string defs = e.s.rig.universe + "/Report_definitions";
  EXPECT_EQ(listing(ADMIN_RPT_DEFS_LIST, {}), items_t{"n:0"});
  make_dirs(defs);
  EXPECT_EQ(listing(ADMIN_RPT_DEFS_LIST, {}), items_t{"n:0"});
  EXPECT_TRUE(e.tool().daemon().wait_for_err("admin_rpt_defs_list(): No report definitions found\n"));
  write_file(defs + "/Database", "shared reports\n");
  write_file(defs + "/definitions.admin", "");
  write_file(defs + "/definitions.admin.BAK", "old\n");
  // The count, then the names.
  EXPECT_EQ(listing(ADMIN_RPT_DEFS_LIST, {}), (items_t{"n:2", "a:2", "s:Database", "s:definitions.admin"}));

  auto read_def = [&](const char *name) {
    if (e.tool().send_request(ADMIN_RPT_DEF_READ) != 0 || qn_send_string(e.tool().sock(), name) != 0)
      return items_t{"<not sent>"};
    items_t out{read_number(e.tool().sock())};
    if (out[0] == "n:0")
      out.push_back(read_text(e.tool().sock()));
    return out;
  };
  EXPECT_EQ(read_def("Database"), (items_t{"n:0", "s:shared reports\n"}));
  EXPECT_EQ(read_def("definitions.admin"), (items_t{"n:0", "s:"}));
  for (const char *bad : {"missing", "../Tables/Roles", "..", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read_def(bad), items_t{"n:1"});
  }
  auto write_def = [&](ToolRig &t, const char *name, const std::string &text) {
    if (t.send_request(ADMIN_RPT_DEF_WRITE) != 0 || qn_send_string(t.sock(), name) != 0)
      return items_t{"<not sent>"};
    items_t out{read_number(t.sock())};
    if (out[0] == "n:0" && qn_send_string(t.sock(), text.c_str()) == 0)
      out.push_back(read_number(t.sock()));
    return out;
  };
  const std::string big(5 * 1024 * 1024, 'r');
  EXPECT_EQ(write_def(e.tool(), "Database", big), (items_t{"n:0", "n:0"}));
  EXPECT_EQ(read_file(defs + "/Database"), big);
  EXPECT_EQ(write_def(e.tool(), "Database", "new text\n"), (items_t{"n:0", "n:0"}));
  EXPECT_EQ(read_file(defs + "/Database"), "new text\n");
  EXPECT_EQ(write_def(e.tool(), "a/b", "x"), items_t{"n:3"});
  EXPECT_EQ(e.tool().ask(QUARN_DB_STATUS_REQ), -1);
  // The tool gone after the first 0: the old file as it was.
  {
    ToolRig cut;
    ASSERT_EQ(e.s.start_other(cut, &AdminSession::Alice), "");
    ASSERT_EQ(cut.select_universe(e.s.rig.universe), -1);
    ASSERT_EQ(cut.send_request(ADMIN_RPT_DEF_WRITE), 0);
    ASSERT_EQ(qn_send_string(cut.sock(), "Database"), 0);
    ASSERT_EQ(read_number(cut.sock()), "n:0");
    cut.close_tool();
    EXPECT_NE(cut.end_status(), -1000);
    EXPECT_EQ(read_file(defs + "/Database"), "new text\n");
    expect_clean(cut.daemon());
  }
  // Bob, of no role: 3 and nothing more.
  {
    ToolRig bob;
    ASSERT_EQ(e.s.start_other(bob, &AdminSession::Bob), "");
    ASSERT_EQ(bob.select_universe(e.s.rig.universe), -1);
    EXPECT_EQ(write_def(bob, "Database", "bob"), items_t{"n:3"});
    EXPECT_EQ(bob.ask(QUARN_DB_STATUS_REQ), -1);
    EXPECT_EQ(read_file(defs + "/Database"), "new text\n");
    expect_clean(bob.daemon());
  }
  EXPECT_EQ(backups(defs), std::vector<std::string>{});
  expect_clean(e.tool().daemon());
}

// A reader loading Access_list, Roles, Actions and Database over and over
// while each is written 50 times never finds one missing or other than
// whole.
TEST(QuarnDTableEditors, ReadersNeverSeeAMissingOrHalfTable)
{
  Editors e;
  ASSERT_EQ(e.start(), "");
  const std::string doc = e.tables("doc"), defs = e.s.rig.universe + "/Report_definitions";
  make_dirs(defs);
  // Each file's two versions: the written entries and their text.
  struct version_t {
    std::vector<items_t> entries;
    std::string text;
  };
  std::string long_who(3000, 'w');
  const version_t roles[2] = {{{{"QUARN_ADMIN", "alice"}}, "QUARN_ADMIN\talice\n"},
                              {{{"QUARN_ADMIN", "alice " + long_who}, {"DEV", "bob"}},
                               "QUARN_ADMIN\talice " + long_who + "\nDEV\tbob\n"}};
  const version_t actions[2] = {{{{"modify", "b", "a"}}, "modify\tb\ta\n"},
                                {{{"modify", "b2", long_who}, {"create", "c", "d"}}, "modify\tb2\t" + long_who + "\ncreate\tc\td\n"}};
  const version_t access[2] = {{{{"Issue_view", "alice"}}, "Issue_view\talice\n"},
                               {{{"Issue_view", long_who}, {"Issue_create", "bob"}},
                                "Issue_view\t" + long_who + "\nIssue_create\tbob\n"}};
  const std::string database[2] = {"definitions one\n", std::string(200000, 'd') + "\n"};
  write_file(doc + "/Roles", roles[0].text);
  write_file(doc + "/Actions", actions[0].text);
  write_file(doc + "/Access_list", access[0].text);
  write_file(defs + "/Database", database[0]);

  const std::string report = e.s.rig.u.root() + "/reader.out";
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const std::map<std::string, std::set<std::string>> allowed = {
        {doc + "/Roles", {roles[0].text, roles[1].text}},
        {doc + "/Actions", {actions[0].text, actions[1].text}},
        {doc + "/Access_list", {access[0].text, access[1].text}},
        {defs + "/Database", {database[0], database[1]}}};
    long rounds = 0;
    std::string failure;
    for (;;) {
      for (const auto &[path, texts] : allowed) {
        FILE *fp = fopen(path.c_str(), "r");
        if (fp == nullptr) {
          failure = "missing: " + path;
          break;
        }
        std::string text;
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
          text.append(buf, n);
        fclose(fp);
        if (texts.count(text) == 0) {
          failure = "not whole: " + path;
          break;
        }
      }
      rounds++;
      FILE *out = fopen((report + ".new").c_str(), "w");
      if (out != nullptr) {
        fprintf(out, "%ld\n%s", rounds, failure.c_str());
        fclose(out);
        rename((report + ".new").c_str(), report.c_str());
      }
      if (!failure.empty())
        _exit(1);
    }
  }
  for (int i = 0; i < 50; i++) {
    SCOPED_TRACE(i);
    const int v = (i + 1) % 2;
    EXPECT_EQ(e.put_entries(ADMIN_PUT_ROLES, "doc", roles[v].entries), (items_t{"n:1", "n:1"}));
    EXPECT_EQ(e.put_entries(ADMIN_PUT_ACTIONS, "doc", actions[v].entries), (items_t{"n:1", "n:1"}));
    EXPECT_EQ(e.put_entries(ADMIN_PUT_ACCESS_LIST, "doc", access[v].entries), (items_t{"n:1", "n:1"}));
    ASSERT_EQ(e.tool().send_request(ADMIN_RPT_DEF_WRITE), 0);
    ASSERT_EQ(qn_send_string(e.tool().sock(), "Database"), 0);
    ASSERT_EQ(read_number(e.tool().sock()), "n:0");
    ASSERT_EQ(qn_send_string(e.tool().sock(), database[v].c_str()), 0);
    ASSERT_EQ(read_number(e.tool().sock()), "n:0");
  }
  kill(reader, SIGKILL);
  int status = 0;
  waitpid(reader, &status, 0);
  const std::string said = read_file(report);
  EXPECT_GT(atol(said.c_str()), 50) << said;
  EXPECT_EQ(said.find('\n') + 1, said.size()) << said;
  EXPECT_EQ(read_file(doc + "/Roles"), roles[0].text);
  EXPECT_EQ(backups(doc), std::vector<std::string>{});
  expect_clean(e.tool().daemon());
}
