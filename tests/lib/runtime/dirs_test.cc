// Start-up directories and user identity, seen from a real program and the
// shell it starts.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qn_test_support.h"
#include "startup_probe_env.h"

using namespace qntest;
using startuptest::get;
using startuptest::shell_env;

namespace {

// Runs qn_probe_startup in a child process with a list of steps and checks its exit status, its
// printed values, its error text and the environment seen by the shell it starts. The steps act in
// the order given and share one process, so a "prep" or "group=" step affects the ones after it,
// while each new startup() call begins afresh. The output is read in two halves: values() takes
// the probe's own lines and shell_env() the shell's block. Error text is compared through
// err_is(), which requires this dated banner first.
const std::string Banner = R"(\n\*\*\*\*\*  \d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2} \*\*\*\*\*\n)";

// The steps become the probe's arguments unchanged and in order, so their order in the vector is
// the order of the calls under test.
RunResult startup(const std::vector<std::string> &steps, const Env &env)
{
  std::vector<std::string> argv{bin("qn_probe_startup")};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return run(argv, env);
}

// "name=value" lines the probe printed (outside the shell's block).
std::map<std::string, std::string> values(const std::string &out)
{
  std::map<std::string, std::string> v;
  std::istringstream in(out);
  std::string line;
  bool in_env = false;
  // The shell's block also holds name=value lines, so in_env keeps them out of the map. Lines are
  // split at the first '=', which lets a value contain more of them, and a name printed twice
  // keeps its last value.
  while (std::getline(in, line)) {
    if (line == "--- env")
      in_env = true;
    else if (line.rfind("--- end", 0) == 0)
      in_env = false;
    else if (!in_env && line.find('=') != std::string::npos)
      v[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  return v;
}

// True when err is one banner followed by exactly text. The banner's date varies, so it is matched
// by pattern and cut off by its length; what remains must be equal to the last byte, so an extra
// message makes this false.
bool err_is(const std::string &err, const std::string &text)
{
  std::string rest;
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("^" + Banner)))
    return false;
  return err.substr(static_cast<size_t>(m.length(0))) == text;
}

// The closing part of the message for a failed start-up check, which follows the sentence naming
// the variable. The comparison is exact, so the bell character and the program's own name belong
// to it.
const std::string Error_900 = "\n\n--------------------------\a\nqn_probe_startup: start-up check failed\n\n"
                              "The necessary UNIX environment variables do not appear to be set.\n"
                              "Perhaps you are not sourcing the proper startup files.  Contact your QUARN\n"
                              "administrator for assistance.\n";

// An id without an account or group on this machine, for the identity
// fall-backs; the tests that need one run as root.
const unsigned Stranger = 54321;

// Also no login session: with one, the system names its user instead.
bool can_be_stranger()
{
  // 4294967295 is the user id -1 as an unsigned 32-bit number, which Linux shows here for a
  // process without a login session.
  std::string login_uid = read_file("/proc/self/loginuid");
  bool no_session = login_uid.empty() || login_uid == "4294967295";
  // Root is needed for the probe to take on the id, and the id must be unknown both as a user and
  // as a group, since the two fall-backs are tested together.
  return no_session && geteuid() == 0 && getpwuid(Stranger) == nullptr && getgrgid(Stranger) == nullptr;
}

// Builds the step that makes the probe run under the unknown user id: "ids=54321:54321" by
// default, or "ids=54321:1" when group 1 is asked for.
std::string stranger_ids(unsigned gid = Stranger)
{
  return "ids=" + std::to_string(Stranger) + ":" + std::to_string(gid);
}

} // namespace

TEST(StartupCheck, MissingVariableNamesOnlyTheFirst)
{
  // The first row lacks two variables but expects one name, which fixes that the universe is
  // checked before the home. The last row fixes that an empty value counts as missing.
  struct Row {
    const char *name;
    std::vector<std::string> unset;
    std::vector<std::string> empty;
    const char *reported;
  } rows[] = {
    {"universe and home", {"QUARN_UNIVERSE_DIR", "QUARN_HOME"}, {}, "QUARN_UNIVERSE_DIR"},
    {"home", {"QUARN_HOME"}, {}, "QUARN_HOME"},
    {"license", {"QUARN_LICENSE_DIR"}, {}, "QUARN_LICENSE_DIR"},
    {"empty universe", {}, {"QUARN_UNIVERSE_DIR"}, "QUARN_UNIVERSE_DIR"},
  };
  for (const Row &row : rows) {
    TempUniverse u;
    // Starts from a complete environment, so the variables a row takes away are the sole reason
    // for the failure.
    Env env = u.env();
    for (const std::string &v : row.unset)
      env.unset(v);
    for (const std::string &v : row.empty)
      env.set(v, "");
    RunResult r = startup({"prep", "get=home"}, env);
    // An exit status keeps the low eight bits: 900 - 3*256 = 132.
    EXPECT_EQ(r.status, 900 & 0xff) << row.name;
    EXPECT_TRUE(err_is(r.err, std::string("The environment variable '") + row.reported + "' must\n" +
                                  "be set in order for this program to run.  Sorry.\n" + Error_900))
        << row.name << "\n" << r.err;
    // No "home=" line follows, so the program ended at the failed check and did not reach the next
    // step.
    EXPECT_EQ(r.out, "prep=900\n") << row.name;
  }
}

TEST(StartupCheck, GetterBeforePrepEndsTheProgram)
{
  TempUniverse u;
  // One process for each getter, because the first one called too early ends the program and would
  // hide the others.
  for (const char *getter : {"home", "universe", "passwd", "group", "attach:tasks", "groupname"}) {
    RunResult r = startup({std::string("get=") + getter}, u.env());
    EXPECT_EQ(r.status, 251) << getter;
    EXPECT_TRUE(err_is(r.err, "ARE YOU INSANE!?!?   Do a sanity check!\n")) << getter << "\n" << r.err;
    EXPECT_EQ(r.out, "") << getter;
  }
  // The name of the latest directory is available without "prep", unlike the getters above.
  RunResult r = startup({"get=latestname"}, u.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "latestname=Latest\n");
}

TEST(Directories, PathsBeforeAndAfterTheGroup)
{
  TempUniverse u;
  // What the group's path getters return before a group is set: a text in place of a path, not an
  // error. The group's name itself is then empty.
  const std::string none = "YOU_NEVER_SET_THE_GROUP_NAME!";
  const std::string dom = u.universe + "/DOMAIN_01";
  std::vector<std::string> getters = {"group", "archive", "history", "info", "tables", "latest", "glyphs",
                                      "groupname"};
  std::vector<std::string> steps = {"prep",         "get=home",   "get=universe", "get=mapping", "get=license",
                                    "get=passwd",   "get=domain", "get=attach:bugs", "get=activity:bugs",
                                    "get=objects:bugs"};
  for (const std::string &g : getters)
    steps.push_back("get=" + g);
  RunResult before = startup(steps, u.env());
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.err, "");
  auto v = values(before.out);
  std::map<std::string, std::string> expected = {
    {"home", u.home},
    {"universe", u.universe},
    {"mapping", u.universe + "/Mapping"},
    {"license", u.license},
    {"passwd", u.license + "/qn_pwd_file"},
    {"domain", dom},
    {"attach:bugs", dom + "/bugs/Attachments"},
    {"activity:bugs", dom + "/bugs/Activity"},
    {"objects:bugs", dom + "/bugs/Objects"},
    {"group", none},
    {"archive", none},
    {"history", none},
    {"info", none},
    {"tables", none},
    {"latest", none},
    {"glyphs", none},
    {"groupname", ""},
  };
  for (const auto &[k, want] : expected)
    EXPECT_EQ(get(v, k), want) << k;

  // Put right after "prep", so that the group is set before the getters run. The rest of the list
  // is the same as in the first run.
  steps.insert(steps.begin() + 1, "group=tasks");
  RunResult after = startup(steps, u.env());
  ASSERT_EQ(after.status, 0) << after.err;
  v = values(after.out);
  EXPECT_EQ(get(v, "set_group"), "0");
  // The map of the first run is reused and just the group's entries are replaced, so the loop
  // below also proves that setting a group leaves home, license, domain and the bugs paths as they
  // were.
  expected["group"] = dom + "/tasks";
  for (const char *sub : {"archive:Archive", "history:History", "info:Info", "tables:Tables", "latest:Latest",
                          "glyphs:Glyphs"}) {
    // "archive:Archive" gives the getter's name before the colon and the directory's name after
    // it, here dom + "/tasks/Archive".
    std::string s = sub;
    expected[s.substr(0, s.find(':'))] = dom + "/tasks/" + s.substr(s.find(':') + 1);
  }
  expected["groupname"] = "tasks";
  // The issues-group paths follow the group asked for, not the current one.
  for (const auto &[k, want] : expected)
    EXPECT_EQ(get(v, k), want) << k;
}

TEST(Directories, ShellSeesGroupDomainAndUser)
{
  TempUniverse u;
  Env env = u.env();
  // Removed first, so that the values found in the shell can only have been set by the program.
  env.unset("QUARN_GROUP").unset("QUARN_DOMAIN");
  RunResult r = startup({"prep", "group=tasks", "override=jdoe:staff", "env"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  auto sh = shell_env(r.out);
  EXPECT_EQ(get(sh, "QUARN_GROUP"), "tasks");
  EXPECT_EQ(get(sh, "QUARN_DOMAIN"), "DOMAIN_01");
  EXPECT_EQ(get(sh, "USER"), "jdoe");
  EXPECT_EQ(get(sh, "QUARN_USER"), "jdoe");
  EXPECT_EQ(get(sh, "LOGNAME"), "jdoe");
  EXPECT_EQ(get(sh, "QUARN_USER_GROUP"), "staff");
}

TEST(Directories, OverlongGroupChangesNothing)
{
  TempUniverse u;
  std::string huge(5000, 'g');
  // A valid group comes first, so that the getters after the refused one can show that the old
  // name, paths and exported variable all survive.
  RunResult r = startup({"prep", "group=tasks", "group=" + huge, "get=group", "get=info", "get=groupname", "env"},
                        u.env());
  ASSERT_EQ(r.status, 0);
  auto v = values(r.out);
  // "set_group=0\n" is 12 characters long, so the refusal must be printed directly after the
  // success. The raw output is searched because values() keeps just the last of two set_group
  // lines.
  EXPECT_EQ(r.out.find("set_group=-1\n"), r.out.find("set_group=0\n") + 12);
  EXPECT_EQ(get(v, "group"), u.universe + "/DOMAIN_01/tasks");
  EXPECT_EQ(get(v, "info"), u.universe + "/DOMAIN_01/tasks/Info");
  EXPECT_EQ(get(v, "groupname"), "tasks");
  EXPECT_EQ(get(shell_env(r.out), "QUARN_GROUP"), "tasks");
  // The message quotes the first 64 characters of the name and marks the cut with "...".
  EXPECT_NE(r.err.find("qn_set_group: Group name '" + huge.substr(0, 64) + "...' is too long.\n"),
            std::string::npos);
}

TEST(UserIdentity, FallsBackToTheEnvironment)
{
  if (!can_be_stranger())
    GTEST_SKIP() << "needs root, no login session and a free id " << Stranger;
  // Printed in each row, since both system lookups fail for the unknown id before the environment
  // is tried.
  const std::string lost = "\nFailed to find pw name entry...\nFailed to get login name...\n"
                           "Having difficulty determining who you are!\n\n";
  // A missing optional means the variable is not set at all, which differs from "": the last row
  // shows that an empty USER still wins over LOGNAME, and then no user is exported although the
  // status is 0.
  struct Row {
    const char *name;
    std::optional<std::string> user, logname;
    int status;
    std::optional<std::string> exported; // QUARN_USER seen by the shell
    std::string err_tail;
  } rows[] = {
    {"USER wins", "jdoe", "jlog", 0, "jdoe", ""},
    {"LOGNAME next", std::nullopt, "jlog", 0, "jlog", ""},
    {"neither", std::nullopt, std::nullopt, 1, std::nullopt, "Sorry, unable to determine user name.\n"},
    {"empty USER", "", "jlog", 0, std::nullopt, "set_quarn_user_env(): Quarn user null or empty!\n"},
  };
  for (const Row &row : rows) {
    Env env;
    env.unset("USER").unset("LOGNAME");
    if (row.user)
      env.set("USER", *row.user);
    if (row.logname)
      env.set("LOGNAME", *row.logname);
    // The ids must change before "determine", which looks the user up by them.
    RunResult r = startup({stranger_ids(), "determine", "env"}, env);
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.err;
    EXPECT_TRUE(err_is(r.err, lost + row.err_tail)) << row.name << "\n" << r.err;
    auto sh = shell_env(r.out);
    // When exported has no value, the shell must not have the variable at all.
    EXPECT_EQ(get(sh, "QUARN_USER"), row.exported) << row.name;
    if (row.exported) {
      EXPECT_EQ(get(sh, "USER"), row.exported) << row.name;
      EXPECT_EQ(get(sh, "LOGNAME"), row.exported) << row.name;
      // The unknown group id has no name on this machine, hence NONE.
      EXPECT_EQ(get(sh, "QUARN_USER_GROUP"), "NONE") << row.name;
    }
  }
}

TEST(UserIdentity, GroupFromEffectiveGid)
{
  if (!can_be_stranger())
    GTEST_SKIP() << "needs root, no login session and a free id " << Stranger;
  // Any group with a name on this machine will do.
  struct group *gr = getgrgid(1);
  if (gr == nullptr)
    GTEST_SKIP() << "no group with id 1";
  // Copied because getgrgid returns storage that a later lookup may overwrite.
  std::string name = gr->gr_name;
  Env env;
  env.set("USER", "jdoe");
  // The user id has no account, so the group's name cannot come from an account record and must
  // come from group id 1.
  RunResult r = startup({stranger_ids(1), "determine", "env"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get(shell_env(r.out), "QUARN_USER_GROUP"), name);
}

TEST(UserIdentity, RemoteModeUsesTheEnvironment)
{
  // No account lookup in remote mode; a process whose group id is 0 has
  // the group NONE.
  Env env;
  env.set("USER", "jdoe");
  RunResult r = startup({"remote", "determine", "env"}, env);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(err_is(r.err, "get_loginname(): Invalid remote usage!\n")) << r.err;
  auto sh = shell_env(r.out);
  EXPECT_EQ(get(sh, "QUARN_USER"), "jdoe");
  std::string group = "NONE";
  // The child inherits this process's effective group id, so the expected name is worked out from
  // it here; an id without a name also gives NONE.
  struct group *gr = getegid() != 0 ? getgrgid(getegid()) : nullptr;
  if (gr != nullptr)
    group = gr->gr_name;
  EXPECT_EQ(get(sh, "QUARN_USER_GROUP"), group);
}

TEST(UserIdentity, DeterminedOnceOverriddenAnyTime)
{
  Env env;
  env.set("USER", "jdoe");
  // The second "determine" only adds a message and changes nothing, while "override" replaces the
  // user and group already set. Both messages stand under a single banner.
  RunResult r = startup({"remote", "determine", "determine", "override=kim:dev", "env"}, env);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(err_is(r.err, "get_loginname(): Invalid remote usage!\n"
                            "determine_quarn_user(): Quarn user already set!\n"))
      << r.err;
  auto sh = shell_env(r.out);
  EXPECT_EQ(get(sh, "USER"), "kim");
  EXPECT_EQ(get(sh, "QUARN_USER"), "kim");
  EXPECT_EQ(get(sh, "LOGNAME"), "kim");
  EXPECT_EQ(get(sh, "QUARN_USER_GROUP"), "dev");
}

TEST(UserIdentity, NameLengthLimits)
{
  // Each pair lies on both sides of a limit: 31 and 46 characters are accepted, 32 and 47 are not.
  // The outcomes differ: a user name too long exports nothing, not even the valid group, while a
  // group name too long is replaced by NONE and the user is kept.
  const std::string u31(31, 'u'), u32(32, 'u'), g46(46, 'g'), g47(47, 'g');
  struct Row {
    std::string user, group;
    std::optional<std::string> user_seen, group_seen;
    std::string err;
  } rows[] = {
    {u31, g46, u31, g46, ""},
    {u32, "dev", std::nullopt, std::nullopt,
     "set_quarn_user_env(): Quarn user name '" + u32 + "' is longer than 31 characters!\n"},
    {"jdoe", g47, "jdoe", "NONE",
     "set_quarn_user_env(): Group name '" + g47 + "' is longer than 46 characters; using NONE.\n"},
  };
  for (const Row &row : rows) {
    Env env;
    env.unset("USER").unset("LOGNAME");
    RunResult r = startup({"setuser=" + row.user + ":" + row.group, "env"}, env);
    ASSERT_EQ(r.status, 0);
    // Checked apart, since err_is demands a banner and a run without messages prints none.
    if (row.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_TRUE(err_is(r.err, row.err)) << r.err;
    auto sh = shell_env(r.out);
    EXPECT_EQ(get(sh, "QUARN_USER"), row.user_seen) << row.user;
    EXPECT_EQ(get(sh, "USER"), row.user_seen) << row.user;
    EXPECT_EQ(get(sh, "QUARN_USER_GROUP"), row.group_seen) << row.user;
  }
}

TEST(UserIdentity, HomeAndGroupOfUser)
{
  // Expected values come from this machine's own databases.
  std::string root_group = "NONE";
  struct passwd *pw = getpwnam("root");
  struct group *gr = pw ? getgrgid(pw->pw_gid) : nullptr;
  if (gr != nullptr)
    root_group = gr->gr_name;
  Env env;
  env.set("HOME", "/home/jdoe");
  RunResult r = startup({"home", "gfu=root", "gfu=qn-no-such-user"}, env);
  ASSERT_EQ(r.status, 0);
  // An unknown user gives NONE too, so the caller cannot tell it from a user whose group has no
  // name.
  EXPECT_EQ(r.out, "home=/home/jdoe\ngfu=" + root_group + "\ngfu=NONE\n");
  env.unset("HOME");
  // Without HOME the step prints a fixed text and not an empty value.
  EXPECT_EQ(startup({"home"}, env).out, "home=-NO_HOME_DIR-\n");
}
