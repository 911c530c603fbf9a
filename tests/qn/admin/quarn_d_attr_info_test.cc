// The editor of a group's definition through the daemon: the definition as
// the tool reads it, the check of the group's files, and edited definitions
// sent back, against a fixture universe of an issues group with every kind
// of attribute and 300 issues in folders and a versions group with
// promoters. The group's files on disk are the evidence.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin_install.h"
#include "attr_fixture.h"
#include "group_session.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

#ifdef QN_FAIL_AT_CALL
const char Shim[] = QN_FAIL_AT_CALL;
#else
const char Shim[] = "";
#endif

// The editor's frame: the fixture groups in the rig's universe, the login
// manager and (when asked) the server, alice's daemon with the universe
// selected.
struct EditorSession {
  AdminSession s;
  std::string domain, issues, versions, log;

  std::string start(bool server = false)
  {
    make_fixture_groups(s.rig.universe);
    domain = s.rig.universe + "/DOMAIN_01";
    issues = domain + "/" + Issues_group;
    versions = domain + "/" + Versions_group;
    log = s.rig.u.tmp + "/update.log";
    std::string failed = s.start(&AdminSession::Alice, server);
    if (failed.empty() && !server && s.tool.select_universe(s.rig.universe) != -1)
      failed = "no selection";
    return failed;
  }
  std::string tables(const std::string &group = Issues_group) const { return domain + "/" + group + "/Tables"; }

  std::vector<std::string> get(ToolRig &tool, const std::string &group, int issues_flag)
  {
    if (tool.send_request(ADMIN_GET_ATTR_INFO) != 0 || qn_send_string(tool.sock(), group.c_str()) != 0 ||
        tool.send_number(issues_flag) != 0)
      return {"<failed>"};
    return read_get_answer(tool.sock(), issues_flag);
  }
  std::vector<attr_spec> definition(const std::string &group, int issues_flag)
  {
    return specs_from_answer(get(s.tool, group, issues_flag), issues_flag);
  }
  // Sends the definition back; the answers: the verdict, then the entry
  // count and each entry's path, then the final number.
  std::vector<std::string> put(ToolRig &tool, int issues_flag, const std::vector<attr_spec> &specs,
                               const char *log_path)
  {
    if (!send_definition(tool.sock(), issues_flag, specs, log_path))
      return {"<not sent>"};
    std::vector<std::string> out{read_number(tool.sock())};
    if (out[0] != "n:1") {
      out.push_back(read_number(tool.sock()));
      return out;
    }
    out.push_back(read_number(tool.sock()));
    for (int i = 0, n = number_of(out.back()); i < n; i++)
      out.push_back(read_text(tool.sock()));
    out.push_back(read_number(tool.sock()));
    return out;
  }
  std::vector<std::string> put(int issues_flag, const std::vector<attr_spec> &specs)
  {
    return put(s.tool, issues_flag, specs, log.c_str());
  }
};

// Every entry below the directory with its text (links as "-> target") and
// mode, for a byte-for-byte comparison.
void snapshot(const std::string &dir, const std::string &rel, std::map<std::string, std::string> *out)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name, key = rel + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    const std::string mode = " " + std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) {
      char target[4096] = {};
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      (*out)[key] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*out)[key + "/"] = mode;
      snapshot(path, key + "/", out);
    } else {
      (*out)[key] = mode + read_file(path);
    }
  }
  closedir(d);
}

std::map<std::string, std::string> group_files(const std::string &group_dir)
{
  std::map<std::string, std::string> out;
  snapshot(group_dir, "", &out);
  return out;
}

// The mode of every entry below the directory; a link's target instead.
std::map<std::string, std::string> modes(const std::string &dir)
{
  std::map<std::string, std::string> out;
  snapshot(dir, "", &out);
  for (auto &[name, text] : out)
    text = text.compare(0, 3, "-> ") == 0 ? text : text.substr(0, text.find(' ', 1));
  return out;
}

// The walk of the directory as the tool is told it: depth first in the
// directory's own order, a link listed and not entered.
void walk(const std::string &dir, const std::string &rel, std::vector<std::string> *out)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    out->push_back("s:" + rel + name);
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      walk(dir + "/" + name, rel + name + "/", out);
  }
  closedir(d);
}

// Names below the directory that end with one of the suffixes.
std::vector<std::string> leftovers(const std::string &dir)
{
  std::vector<std::string> found;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return found;
  while (struct dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    size_t dot = n.rfind('.');
    if (dot != std::string::npos && dot + 1 < n.size() &&
        n.find_first_not_of("0123456789", dot + 1) == std::string::npos)
      found.push_back(n);
  }
  closedir(d);
  return found;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

int value_index(const attr_spec &a, const std::string &value)
{
  for (size_t i = 0; i < a.values.size(); i++)
    if (a.values[i].value == value)
      return static_cast<int>(i);
  return -1;
}

attr_spec &by_label(std::vector<attr_spec> &specs, const std::string &label)
{
  for (attr_spec &a : specs)
    if (a.label == label)
      return a;
  ADD_FAILURE() << "no attribute " << label;
  return specs.front();
}

// The edit of the rename test: the state Fixed becomes Resolved (and so do
// its glyph's and the permissions' mentions), Platform loses Mac.
void rename_fixed_drop_mac(std::vector<attr_spec> &specs, const std::string &from = "Fixed",
                           const std::string &to = "Resolved")
{
  attr_spec &status = by_label(specs, "Status");
  const int fixed = value_index(status, from);
  ASSERT_GE(fixed, 0);
  status.values[static_cast<size_t>(fixed)].value = to;
  status.values[static_cast<size_t>(fixed)].rename_flag = 1;
  for (value_spec &v : status.values)
    if (v.has_permissions)
      v.permissions[static_cast<size_t>(fixed)][0] = to;
  attr_spec &platform = by_label(specs, "Platform");
  const int mac = value_index(platform, "Mac");
  if (mac >= 0)
    platform.values[static_cast<size_t>(mac)].delete_flag = 1;
}

// Sets a directory read-only for this process, also for root (immutable).
struct ReadOnlyDir {
  std::string path;
  bool immutable = false;
  explicit ReadOnlyDir(const std::string &p) : path(p)
  {
    if (geteuid() == 0) {
      int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0)
        close(fd);
    } else {
      chmod(p.c_str(), 0555);
    }
  }
  ~ReadOnlyDir()
  {
    if (immutable) {
      int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0)
        close(fd);
    }
    chmod(path.c_str(), 0755);
  }
  bool ok() const { return geteuid() != 0 || immutable; }
};

const char *const Success_log_end = "\n\n\nDatabase update successful\n\nDatabase updates complete";

} // namespace

// The definition as the tool reads it: exactly the items of the Part's
// sequence, for each kind of attribute, the three tables of an issues
// group (a malformed Bitmaps line reported and left out) and a versions
// group's promoters; an unreadable definition is 0 and nothing more.
TEST(QuarnDAttrInfo, GetAnswersTheDefinition)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  const std::vector<std::string> expected_issues = {
      "n:7",
      "n:93", "s:Title", "n:80",
      "n:95", "s:Status", "n:3", "s:Open", "s:states", "s:Fixed", "s:states", "s:Closed", "s:states",
      "n:92", "s:Platform", "n:4", "s:Linux", "s:", "s:Mac", "s:plats", "s:Win", "s:plats", "s:Bsd", "s:plats",
      "n:90", "s:Severity", "n:3", "s:Low", "s:", "s:Medium", "s:", "s:High", "s:",
      "n:94", "s:Urgent", "n:1",
      "n:98", "s:Note", "s:Read the manual",
      "n:99", "s:Due", "s:%m/%d/%Y", "n:3", "n:1", "n:1", "n:0", "n:1",
      // Bitmaps
      "n:1", "s:Status", "s:Open", "s:open.xbm", "n:1", "s:Status", "s:Fixed", "s:fixed.xbm",
      "n:1", "s:Severity", "s:High", "s:high.xbm", "n:0",
      // Insensitive
      "n:1", "s:Status", "s:Closed", "s:*", "s:Title", "n:0",
      // Permissions
      "n:1", "s:Open", "s:Open", "s:*", "s:", "n:1", "s:Open", "s:Fixed", "s:alice", "s:alice@example.org",
      "n:1", "s:Open", "s:Closed", "s:%QUARN_ADMIN", "s:boss@example.org", "n:0"};
  EXPECT_EQ(e.get(e.s.tool, Issues_group, 1), expected_issues);
  EXPECT_TRUE(e.s.tool.daemon().wait_for_err("process_bitmaps_file(): Line 3 of '" + e.tables() + "/Bitmaps'\n"
                                             "   is malformed... (so I'm ignoring it)\n"))
      << e.s.tool.daemon().err();

  const std::vector<std::string> expected_versions = {
      "n:2", "n:90", "s:filetype", "n:3", "s:c", "s:", "s:h", "s:", "s:doc", "s:",
      "n:94", "s:Reviewed", "n:0",
      "n:0",  // no Bitmaps
      "s:alice,bob"};
  EXPECT_EQ(e.get(e.s.tool, Versions_group, 0), expected_versions);
  EXPECT_TRUE(e.s.tool.daemon().wait_for_err("Error: unable to open [" + e.tables(Versions_group) +
                                             "/Bitmaps] for read\n"));
  // Without a Promoters file: NULL.
  unlink((e.tables(Versions_group) + "/Promoters").c_str());
  EXPECT_EQ(e.get(e.s.tool, Versions_group, 0).back(), "s:<NULL>");

  // An Attributes file that cannot be read: 0 and nothing more.
  unlink((e.tables(Versions_group) + "/Attributes").c_str());
  EXPECT_EQ(e.get(e.s.tool, Versions_group, 0), std::vector<std::string>{"n:0"});
  EXPECT_TRUE(e.s.tool.silent());
  EXPECT_EQ(e.s.tool.ask(QUARN_DB_STATUS_REQ), -1);
  expect_clean(e.s.tool.daemon());
}

// Whether the group's files may be rewritten: yes for the fixture; not
// with a read-only Tables directory; not, with the owner's name, when
// another account owns Info; and for names that are no group.
TEST(QuarnDAttrInfo, CheckAttributeFiles)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  auto check = [&](const char *group) {
    std::vector<std::string> out;
    if (e.s.tool.send_request(CHECK_ATTRIBUTE_FILES) != 0 || e.s.tool.send_text(group) != 0)
      return out;
    out.push_back(read_number(e.s.tool.sock()));
    out.push_back(read_text(e.s.tool.sock()));
    return out;
  };
  const std::vector<std::string> yes{"n:1", "s:<NULL>"}, no{"n:0", "s:<NULL>"};
  EXPECT_EQ(check(Issues_group), yes);
  // No group named: the current one (the issues group, made current above).
  EXPECT_EQ(check(nullptr), yes);
  EXPECT_EQ(check(""), yes);
  for (const char *bad : {"..", ".", "a/b", "../DOMAIN_01", "missing", "/etc"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(check(bad), no);
  }
  {
    ReadOnlyDir closed(e.tables());
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(check(Issues_group), no);
  }
  EXPECT_EQ(check(Issues_group), yes);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((e.issues + "/Info").c_str(), 65534, 65534), 0);
    const struct passwd *pw = getpwuid(65534);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(check(Issues_group), (std::vector<std::string>{"n:0", "s:" + std::string(pw->pw_name)}));
    ASSERT_EQ(chown((e.issues + "/Info").c_str(), 0, 0), 0);
  }
  // No Info directory at all.
  rename((e.issues + "/Info").c_str(), (e.issues + "/Info.away").c_str());
  EXPECT_EQ(check(Issues_group), no);
  expect_clean(e.s.tool.daemon());
}

// The definition sent back as it was read: 1, no entries, 0; the tables
// hold exactly what the writers make of it, no new or backup file stays,
// and the log tells each table and the success.
TEST(QuarnDAttrInfo, UnchangedDefinitionIsWrittenBack)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  const auto info_before = group_files(e.issues + "/Info");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  ASSERT_EQ(specs.size(), 7u);
  EXPECT_EQ(e.put(1, specs), (std::vector<std::string>{"n:1", "n:0", "n:0"}));

  const std::string t = e.tables();
  // The BINARY line is gone: the reader gives the tool no descriptor of it.
  EXPECT_EQ(read_file(t + "/Attributes"), "TEXT_FIELD\tTitle\t80\n"
                                          "STATE\tStatus\tfile:states\n"
                                          "X_OF_MANY\tPlatform\tLinux, file:plats\n"
                                          "ONE_OF_MANY\tSeverity\tLow, Medium, High\n"
                                          "CHECK_BOX\tUrgent\tYes\n"
                                          "LABEL\tNote\tRead the manual\n"
                                          "TIME_STAMP\tDue\t%m/%d/%Y\tI=3,P=Y,R=N,U=Y,W=Y\n");
  EXPECT_EQ(read_file(t + "/states"), "Open\nFixed\nClosed\n");
  EXPECT_EQ(read_file(t + "/plats"), "Mac\nWin\nBsd\n");
  EXPECT_EQ(read_file(t + "/Bitmaps"), "Status\tOpen\topen.xbm\nStatus\tFixed\tfixed.xbm\n\nSeverity\tHigh\thigh.xbm\n\n");
  EXPECT_EQ(read_file(t + "/Insensitive"), "Status\tClosed\t*\tTitle\n\n");
  EXPECT_EQ(read_file(t + "/Permissions"), "Open\tOpen\t*\t\nOpen\tFixed\talice\talice@example.org\n"
                                           "Open\tClosed\t%QUARN_ADMIN\tboss@example.org\n\n");
  EXPECT_EQ(leftovers(t), std::vector<std::string>{});
  EXPECT_EQ(leftovers(e.issues), std::vector<std::string>{});
  EXPECT_EQ(group_files(e.issues + "/Info"), info_before);

  std::string expected_log = "Database Update Log\n\n\n";
  for (const char *name : {"Attributes", "states", "plats", "Bitmaps", "Insensitive", "Permissions"})
    expected_log += "\n\tUpdating table file " + t + "/" + name;
  expected_log += Success_log_end;
  EXPECT_EQ(read_file(e.log), expected_log);
  struct stat st;
  ASSERT_EQ(stat(e.log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // What the writers made reads back as the same definition.
  EXPECT_EQ(e.get(e.s.tool, Issues_group, 1).size(), Issues_get_items);
  expect_clean(e.s.tool.daemon());
}

// A state value renamed and a many-of-many value deleted: the count and
// every Info path in walk order; the Info lines, the Attributes line and
// the choice files follow; every file and folder keeps its mode, links
// stay links, a line of 5,000 characters stays whole, no Info.T remains.
TEST(QuarnDAttrInfo, RenamedAndDeletedValuesRewriteTheInfoFiles)
{
  EditorSession e;
  const std::string long_title(5000, 'T');
  ASSERT_EQ(e.start(), "");
  const std::string info = e.issues + "/Info";
  write_file(info + "/" + issue_path(5), replaced(issue_info(5), "issue number 5", long_title));
  ASSERT_EQ(symlink("I0001", (info + "/f1/alias").c_str()), 0);
  ASSERT_EQ(symlink("f2", (info + "/latest").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (info + "/f4/outside").c_str()), 0);
  std::vector<std::string> paths;
  walk(info, "", &paths);
  const auto before = modes(info);

  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  std::vector<std::string> expected{"n:1", "n:" + std::to_string(paths.size())};
  expected.insert(expected.end(), paths.begin(), paths.end());
  expected.push_back("n:0");
  EXPECT_EQ(e.put(1, specs), expected);

  EXPECT_EQ(modes(info), before);
  for (int i = 1; i <= Fixture_issues; i++) {
    SCOPED_TRACE(i);
    std::string want = issue_info(i);
    if (i == 5)
      want = replaced(want, "issue number 5", long_title);
    want = replaced(want, "STATE\t\tFixed\t\t", "STATE\tResolved\t");
    want = replaced(want, "ATTRIBUTE\tPlatform\t\tLinux, Mac, Win, ", "ATTRIBUTE\tPlatform\tLinux,Win,");
    want = replaced(want, "ATTRIBUTE\tPlatform\t\tMac, ", "ATTRIBUTE\tPlatform\t");
    EXPECT_EQ(read_file(info + "/" + issue_path(i)), want);
  }
  char target[64] = {};
  ASSERT_GT(readlink((info + "/latest").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "f2");
  EXPECT_EQ(read_file(e.tables() + "/Attributes").find("Mac"), std::string::npos);
  EXPECT_NE(read_file(e.tables() + "/Attributes").find("X_OF_MANY\tPlatform\tLinux, file:plats\n"), std::string::npos);
  EXPECT_EQ(read_file(e.tables() + "/plats"), "Win\nBsd\n");
  EXPECT_EQ(read_file(e.tables() + "/states"), "Open\nResolved\nClosed\n");
  EXPECT_NE(read_file(e.tables() + "/Bitmaps").find("Status\tResolved\tfixed.xbm\n"), std::string::npos);
  EXPECT_NE(read_file(e.tables() + "/Permissions").find("Open\tResolved\talice\t"), std::string::npos);
  EXPECT_EQ(leftovers(e.issues), std::vector<std::string>{});
  EXPECT_EQ(leftovers(e.tables()), std::vector<std::string>{});
  EXPECT_NE(read_file(e.log).find("\n\tUpdating info files " + info + "\n"), std::string::npos);
  // The old tree goes soon after, out of the way meanwhile.
  auto old_trees = [&] {
    int n = 0;
    DIR *d = opendir(e.issues.c_str());
    while (d != nullptr && readdir(d) != nullptr)
      n++;
    if (d != nullptr)
      closedir(d);
    return n;
  };
  const int entries = old_trees();
  EXPECT_TRUE(wait_until([&] { return file_exists(e.issues + "/Info") && old_trees() == 2 + 5; }, 30000)) << entries;
  EXPECT_NE(read_file(e.log).find(Success_log_end), std::string::npos) << read_file(e.log);
  expect_clean(e.s.tool.daemon());
}

// A versions group: its promoters one per line; no Insensitive or
// Permissions file is written or swapped.
TEST(QuarnDAttrInfo, VersionsGroupWritesPromoters)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  write_file(e.tables(Versions_group) + "/Permissions", "left\talone\t*\n");
  std::vector<attr_spec> specs = e.definition(Versions_group, 0);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].promoters, "alice,bob");
  specs[0].promoters = "alice,carol\tcat,dave";
  EXPECT_EQ(e.put(0, specs), (std::vector<std::string>{"n:1", "n:0", "n:0"}));
  EXPECT_EQ(read_file(e.tables(Versions_group) + "/Promoters"), "alice\ncarol cat\ndave\n");
  EXPECT_EQ(read_file(e.tables(Versions_group) + "/Attributes"), "ONE_OF_MANY\tfiletype\tc, h, doc\n"
                                                                 "CHECK_BOX\tReviewed\tNo\n");
  EXPECT_EQ(read_file(e.tables(Versions_group) + "/Permissions"), "left\talone\t*\n");
  EXPECT_FALSE(file_exists(e.tables(Versions_group) + "/Insensitive"));
  // Bitmaps had none and gets none: an absent table that would be empty
  // stays absent.
  EXPECT_FALSE(file_exists(e.tables(Versions_group) + "/Bitmaps"));
  EXPECT_EQ(leftovers(e.tables(Versions_group)), std::vector<std::string>{});
  const std::string log = read_file(e.log);
  EXPECT_EQ(log.find("Insensitive"), std::string::npos);
  EXPECT_EQ(log.find("Permissions"), std::string::npos);
  EXPECT_NE(log.find("\n\tUpdating table file " + e.tables(Versions_group) + "/Promoters"), std::string::npos);
  expect_clean(e.s.tool.daemon());
}

// A group without Attributes: not verified, the reason in the log,
// nothing changed.
TEST(QuarnDAttrInfo, MissingAttributesFileIsNotVerified)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  unlink((e.tables() + "/Attributes").c_str());
  const auto before = group_files(e.issues);
  EXPECT_EQ(e.put(1, specs), (std::vector<std::string>{"n:0", "n:0"}));
  EXPECT_EQ(group_files(e.issues), before);
  const std::string log = read_file(e.log);
  EXPECT_NE(log.find("Error: Unable to stat table file [" + e.tables() + "/Attributes]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors occurred\n\nDatabase updates complete"), std::string::npos) << log;
  expect_clean(e.s.tool.daemon());
}

// A swap whose Nth rename fails, for every rename the swap makes: every
// table and the Info tree are as they were, byte for byte, and the log
// ends with the failure; past the last rename the update goes through.
TEST(QuarnDAttrInfo, FailedSwapPutsEverythingBack)
{
  if (std::string(Shim).empty())
    GTEST_SKIP() << "the shim is not built";
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  const auto before = group_files(e.issues);
  const char *asan = getenv("ASAN_OPTIONS");
  bool went_through = false;
  for (int n = 1; n <= 20 && !went_through; n++) {
    SCOPED_TRACE("rename " + std::to_string(n));
    Env env = e.s.inst->env();
    env.set("LD_PRELOAD", Shim)
        .set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") +
                                 "verify_asan_link_order=0")
        .set("QN_FAIL_PROGRAM", "quarn_d")
        .set("QN_FAIL_AT", "rename:" + std::to_string(n))
        .set("QN_FAIL_DIR", e.issues);
    ToolRig tool;
    ASSERT_EQ(tool.start(env, credentials(AdminSession::Alice)), "");
    ASSERT_TRUE(tool.status_until(QUARN_LM_STATUS_REQ, [](int st) { return st > 0; }));
    ASSERT_EQ(tool.select_universe(e.s.rig.universe), -1);
    ASSERT_EQ(e.get(tool, Issues_group, 1).size(), Issues_get_items);
    const std::vector<std::string> answers = e.put(tool, 1, specs, e.log.c_str());
    ASSERT_EQ(answers.front(), "n:1");
    const std::string log = read_file(e.log);
    if (log.find(Success_log_end) != std::string::npos) {
      went_through = true;
      EXPECT_GE(n, 12);  // two renames per table and choice file, two for Info
      EXPECT_EQ(read_file(e.tables() + "/states"), "Open\nResolved\nClosed\n");
      break;
    }
    EXPECT_NE(log.find("Errors occurred\n\nDatabase updates complete"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Unable to move "), std::string::npos) << log;
    EXPECT_EQ(group_files(e.issues), before);
    expect_clean(tool.daemon());
  }
  EXPECT_TRUE(went_through);
}

// A reader loading the group's tables and Info files over and over while
// 20 updates rename a state back and forth never finds one missing or
// other than whole.
TEST(QuarnDAttrInfo, ReadersNeverSeeAMissingOrHalfFile)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  std::vector<attr_spec> forth = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(forth);
  ASSERT_EQ(e.put(1, forth).front(), "n:1");
  ASSERT_NE(read_file(e.log).find(Success_log_end), std::string::npos);
  // The way back renames the state only (Mac is gone).
  std::vector<attr_spec> back = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(back, "Resolved", "Fixed");

  const std::string t = e.tables(), info = e.issues + "/Info";
  const std::set<std::string> states = {"Open\nFixed\nClosed\n", "Open\nResolved\nClosed\n"};
  const std::string attributes = read_file(t + "/Attributes");
  std::map<std::string, std::set<std::string>> infos;
  for (int i = 1; i <= Fixture_issues; i += 7) {
    const std::string now = read_file(info + "/" + issue_path(i));
    infos[issue_path(i)] = {now, replaced(now, "STATE\tResolved\t", "STATE\tFixed\t")};
  }
  const std::string report = e.s.rig.u.root() + "/reader.out";
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    long rounds = 0;
    std::string failure;
    for (;;) {
      auto whole = [&](const std::string &path, const std::set<std::string> &allowed) {
        FILE *fp = fopen(path.c_str(), "r");
        if (fp == nullptr) {
          failure = "missing: " + path;
          return;
        }
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
          text.append(buf, n);
        fclose(fp);
        if (allowed.count(text) == 0)
          failure = "not whole: " + path + "\n" + text;
      };
      whole(t + "/Attributes", {attributes});
      whole(t + "/states", states);
      for (const auto &[name, allowed] : infos)
        whole(info + "/" + name, allowed);
      rounds++;
      // Replaced whole, so that the report read after the kill is whole.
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
  for (int i = 0; i < 20; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.put(1, i % 2 == 0 ? back : forth).front(), "n:1");
    EXPECT_NE(read_file(e.log).find(Success_log_end), std::string::npos) << read_file(e.log);
  }
  kill(reader, SIGKILL);
  int status = 0;
  waitpid(reader, &status, 0);
  const std::string said = read_file(report);
  EXPECT_GT(atol(said.c_str()), 20) << said;
  EXPECT_EQ(said.find('\n') + 1, said.size()) << said;
  EXPECT_EQ(read_file(t + "/states"), "Open\nResolved\nClosed\n");
  expect_clean(e.s.tool.daemon());
}

// While the server serves clients outside administration mode an update
// is refused with a log line; in administration mode it goes through, and
// the restarted server gives a client the new descriptors and values.
TEST(QuarnDAttrInfo, UpdatesWaitForAdministrationMode)
{
  EditorSession e;
  ASSERT_EQ(e.start(true), "");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  const auto before = group_files(e.issues);
  {
    GroupSession client(e.s.rig, Issues_group);
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(e.put(1, specs), (std::vector<std::string>{"n:0", "n:0"}));
    EXPECT_NE(read_file(e.log).find("Error: the database server is not in administration mode\n"), std::string::npos)
        << read_file(e.log);
    EXPECT_EQ(group_files(e.issues), before);
  }
  e.s.tool.notices(200);
  ASSERT_EQ(e.s.tool.send_request(ADMIN_MODE_ON), 0);
  ASSERT_TRUE(e.s.tool.expect_notices("F", "ABCDE"));
  const std::vector<std::string> answers = e.put(1, specs);
  ASSERT_EQ(answers.front(), "n:1");
  EXPECT_EQ(answers.back(), "n:0");
  EXPECT_NE(read_file(e.log).find(Success_log_end), std::string::npos) << read_file(e.log);

  e.s.rig.stop_server();
  ASSERT_TRUE(e.s.rig.start_server()) << e.s.rig.server().err();
  GroupSession client(e.s.rig, Issues_group);
  ASSERT_TRUE(client.ok()) << client.error();
  const attr_desc_t *status = nullptr;
  for (int i = 0; i < client.num(); i++)
    if (client.attr()[i]->type == STATE)
      status = client.attr()[i];
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->l_info->num_choices, 3);
  EXPECT_STREQ(status->l_info->choice_string[1], "Resolved");
  file_summary_t *item = client.item(issue_path(2));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->num_states, 2);
  ASSERT_NE(item->blessed_version, nullptr);
  ASSERT_NE(item->blessed_version[1], nullptr);
  EXPECT_STREQ(item->blessed_version[1], "1700000100 bob (e-mail)");
  expect_clean(e.s.tool.daemon());
}

// Bad input: definitions cut short at every kind of stage, counts out of
// range, and groups that are none; each is refused before any file is
// touched and the daemon goes on.
TEST(QuarnDAttrInfo, BadDefinitionsTouchNothing)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  const auto before = group_files(e.issues);
  std::vector<std::string> tags;
  const std::vector<wire_step> steps = definition_items(1, specs, e.log.c_str(), &tags);
  ASSERT_EQ(tags.size(), steps.size());
  // Cut after the first item of each part: the issues flag, the count,
  // inside the first attribute, at the first value count, inside a value,
  // inside a permission list, inside the rules, and before the log path.
  std::vector<size_t> cuts;
  for (const char *part : {"issues", "count", "attr", "values", "value", "permission", "rules", "rule", "log"}) {
    size_t at = 0;
    while (at < tags.size() && tags[at] != part)
      at++;
    ASSERT_LT(at, tags.size()) << part;
    cuts.push_back(at + 1 < steps.size() ? at + 1 : at);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(steps.size()));
    ASSERT_GT(cut, 0u);
    ToolRig tool;
    ASSERT_EQ(e.s.start_other(tool, &AdminSession::Alice), "");
    ASSERT_EQ(tool.select_universe(e.s.rig.universe), -1);
    ASSERT_EQ(e.get(tool, Issues_group, 1).size(), Issues_get_items);
    unlink(e.log.c_str());
    ASSERT_EQ(tool.send_request(ADMIN_PUT_ATTR_INFO), 0);
    for (size_t i = 0; i < cut; i++)
      ASSERT_EQ(steps[i](tool.sock()), 0);
    shutdown(tool.sock(), SHUT_WR);
    EXPECT_NE(tool.end_status(), -1000);
    EXPECT_NE(tool.daemon().err().find("CHECK_RET in "), std::string::npos) << tool.daemon().err();
    EXPECT_FALSE(file_exists(e.log));
    EXPECT_EQ(group_files(e.issues), before);
    expect_clean(tool.daemon());
  }

  // Counts of -1 and 10^9 where the attributes, the values and the rules
  // are counted: a size error at once, and the next request is served.
  std::vector<std::string> one_tags;
  const std::vector<wire_step> one = definition_items(1, {attr(TEXT_FIELD, "Title")}, nullptr, &one_tags);
  auto first = [&](const char *part) {
    size_t at = 0;
    while (at < one_tags.size() && one_tags[at] != part)
      at++;
    return at;
  };
  for (const char *part : {"count", "values", "rules"})
    for (int bad : {-1, 1000000000}) {
      SCOPED_TRACE(std::string(part) + " " + std::to_string(bad));
      ASSERT_EQ(e.s.tool.send_request(ADMIN_PUT_ATTR_INFO), 0);
      for (size_t i = 0; i < first(part); i++)
        ASSERT_EQ(one[i](e.s.tool.sock()), 0);
      ASSERT_EQ(e.s.tool.send_number(bad), 0);
      EXPECT_EQ(e.s.tool.ask(QUARN_DB_STATUS_REQ), -1);
    }
  EXPECT_NE(e.s.tool.daemon().err().find("ADMIN_PUT_ATTR_INFO, ret=803"), std::string::npos) << e.s.tool.daemon().err();

  // Names that are no group: 0 and nothing read.
  for (const char *bad : {"..", "a/b", "missing", "/tmp"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(e.get(e.s.tool, bad, 1), std::vector<std::string>{"n:0"});
  }
  EXPECT_EQ(group_files(e.issues), before);
  expect_clean(e.s.tool.daemon());
}

// A definition whose own names would reach outside the group's files, or
// an update with no group made current: not verified, nothing written.
TEST(QuarnDAttrInfo, UnsafeNamesAreNotVerified)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  const std::string outside = e.s.rig.u.root() + "/outside";
  write_file(outside, "keep\n");
  // No group current yet: the selection cleared it.
  EXPECT_EQ(e.put(1, {attr(TEXT_FIELD, "Title")}), (std::vector<std::string>{"n:0", "n:0"}));
  EXPECT_NE(read_file(e.log).find("is no group directory of the universe"), std::string::npos) << read_file(e.log);

  std::vector<attr_spec> base = e.definition(Issues_group, 1);
  const auto before = group_files(e.issues);
  struct row_t {
    const char *name;
    std::function<void(std::vector<attr_spec> &)> edit;
    const char *line;
  };
  const row_t rows[] = {
      {"choice file with a slash", [](std::vector<attr_spec> &s) { s[1].values[0].file = "../../outside"; },
       "Error: Invalid choice file name [../../outside]"},
      {"choice file ..", [](std::vector<attr_spec> &s) { s[1].values[0].file = ".."; },
       "Error: Invalid choice file name [..]"},
      {"choice file naming a table", [](std::vector<attr_spec> &s) { s[1].values[0].file = "Attributes"; },
       "Error: Invalid choice file name [Attributes]"},
      {"rule naming no attribute", [](std::vector<attr_spec> &s) { s[1].rules[0].index = 40; },
       "Error: Insensitive rule 1 of [Status] names no attribute (40)"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<attr_spec> specs = base;
    row.edit(specs);
    EXPECT_EQ(e.put(1, specs), (std::vector<std::string>{"n:0", "n:0"}));
    EXPECT_NE(read_file(e.log).find(row.line), std::string::npos) << read_file(e.log);
    EXPECT_EQ(group_files(e.issues), before);
  }
  // A table that is a link is not replaced through it.
  ASSERT_EQ(rename((e.tables() + "/Bitmaps").c_str(), outside.c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (e.tables() + "/Bitmaps").c_str()), 0);
  const std::string kept = read_file(outside);
  EXPECT_EQ(e.put(1, base), (std::vector<std::string>{"n:0", "n:0"}));
  EXPECT_NE(read_file(e.log).find("Error: Unable to move table file [" + e.tables() + "/Bitmaps]"), std::string::npos);
  EXPECT_EQ(read_file(outside), kept);
  // Texts with TAB, CR and LF are written flattened.
  unlink((e.tables() + "/Bitmaps").c_str());
  std::vector<attr_spec> specs = base;
  specs[0].label = "Title\twith\nbreaks\r";
  EXPECT_EQ(e.put(1, specs).front(), "n:1");
  EXPECT_NE(read_file(e.tables() + "/Attributes").find("TEXT_FIELD\tTitle with breaks \t80\n"), std::string::npos)
      << read_file(e.tables() + "/Attributes");
  expect_clean(e.s.tool.daemon());
}

// A proved user without the administrator role: the definition is read
// whole, not verified, nothing written, and the refusal named.
TEST(QuarnDAttrInfo, WritesNeedTheAdministratorRole)
{
  EditorSession e;
  ASSERT_EQ(e.start(), "");
  std::vector<attr_spec> specs = e.definition(Issues_group, 1);
  rename_fixed_drop_mac(specs);
  const auto before = group_files(e.issues);
  ToolRig as_bob;
  ASSERT_EQ(e.s.start_other(as_bob, &AdminSession::Bob), "");
  ASSERT_EQ(as_bob.select_universe(e.s.rig.universe), -1);
  ASSERT_EQ(e.get(as_bob, Issues_group, 1).size(), Issues_get_items);
  EXPECT_EQ(e.put(as_bob, 1, specs, e.log.c_str()), (std::vector<std::string>{"n:0", "n:0"}));
  EXPECT_TRUE(as_bob.daemon().wait_for_err("DururUvoz: ADMIN_PUT_ATTR_INFO refused for bob0001\n"));
  EXPECT_EQ(as_bob.ask(QUARN_DB_STATUS_REQ), -1);
  EXPECT_EQ(group_files(e.issues), before);
  EXPECT_FALSE(file_exists(e.log));
  expect_clean(as_bob.daemon());
}
