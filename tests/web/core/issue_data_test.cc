// The web's start-up and issue data in-process against the real central
// server: one issue by name, the issue table fetched and merged, and a new
// issue with the site's PRELOAD values.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cgi_request.h"
#include "issue_data.h"
#include "qn_dirs.h"
#include "rules.h"
#include "server_rig.h"
#include "vk_startup.h"

using namespace qntest;

namespace {

// The tests rely on this order: Title is attribute 0, Severity 1, Urgent 2 and State 3. Within
// Severity, Low, Medium and High have the indexes 0, 1 and 2.
const char *const Attributes =
    "TEXT_FIELD\tTitle\t40\n"
    "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
    "CHECK_BOX\tUrgent\tyes\n"
    "STATE\tState\tnew,open,closed\n";

// Builds the text of one issue's Info file. NUM_STATES is fixed at 1 to match the single STATE
// line, and the attribute labels have to agree with those in Attributes.
std::string info(const std::string &title, const std::string &severity, bool terminated)
{
  return "LATEST_VERSION\t1.2\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" +
         std::string(terminated ? "1" : "0") +
         "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tnew\t\t2023/11/01,10:00:00 ann\n"
         "ATTRIBUTE\tTitle\t\t" + title + "\nATTRIBUTE\tSeverity\t\t" + severity + "\nATTRIBUTE\tUrgent\t\t0\n";
}

// The names of an array, sorted.
std::vector<std::string> names(file_summary_t **array)
{
  std::vector<std::string> out;
  // A null array counts as an empty one. Sorting afterwards frees the comparisons from the order
  // in which issues arrive.
  for (int i = 0; array != nullptr && array[i] != nullptr; i++)
    out.emplace_back(array[i]->filename);
  std::sort(out.begin(), out.end());
  return out;
}

// The web program's start-up, run in this process against the rig's
// universe; the page goes to a file of the test's own.
class IssueData : public ::testing::Test {
 protected:
  // One server serves all tests of the suite, so the tables and issues are written before it
  // starts, and a test that changes files in the universe has to put them back.
  static void SetUpTestSuite()
  {
    rig = new ServerRig();
    write_file(rig->universe + "/DOMAIN_01/++ISSUES++/Tables/Attributes", Attributes);
    const std::string g = rig->group("++ISSUES++");
    write_file(g + "/Info/I...-..1", info("Crash on start", "High", false));
    // The terminated issue: get_info() has to treat it like one that does not exist.
    write_file(g + "/Info/I...-..2", info("Gone for good", "Low", true));
    write_file(g + "/Info/I...-..3", info("Menu cut short", "Medium", false));
    // A second group, without the attribute table or issues written above, for the test that
    // PRELOAD stays with the main group.
    rig->group("++ISSUES++.other");
    make_dirs(rig->universe + "/Vantik");
    ASSERT_TRUE(rig->start_lm());
    ASSERT_TRUE(rig->start_server()) << rig->server().out() << rig->server().err();
  }
  static void TearDownTestSuite()
  {
    delete rig;
    rig = nullptr;
  }
  // Repeats the program's start for each test: rules file and environment first, then the request
  // globals read from them, then the output stream, and only then vk_startup() and init_data().
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    root_ = std::make_unique<TempDir>("qnwebdata");
    write_file(root_->path() + "/Quarn_vk_lib/rules", "UNIVERSE\t" + rig->universe + "\n");
    // Just the rig's QUARN_ variables are copied into this process; the rest of its environment
    // stays as it is.
    for (const std::string &entry : rig->env.entries()) {
      size_t eq = entry.find('=');
      if (entry.rfind("QUARN_", 0) == 0)
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    setenv("DOCUMENT_ROOT", root_->path().c_str(), 1);
    setenv("REQUEST_METHOD", "GET", 1);
    // An empty query keeps fields from a caller's environment out of the test.
    setenv("QUERY_STRING", "", 1);
    cgiInitHexValues();
    cgiReadEnvironment();
    page_ = tmpfile();
    cgiOutput = page_;
    int argc = 1;
    char prog[] = "IssueVantik";
    char *argv[] = {prog, nullptr};
    vk_startup(&argc, argv);
    init_data();
  }
  void TearDown() override
  {
    leave_server();
    // Cleared before the file is closed, so that cgiOutput does not point at a closed stream.
    cgiOutput = nullptr;
    fclose(page_);
    qn_free_summary_array(Attr_descs, Issue_table);
    // The next test has to start without a table, since update_issue_table() merges into one that
    // is there. Freeing the entries needs the attribute descriptors, so that is done first.
    Issue_table = nullptr;
    Issue_count = 0;
  }
  std::string vantik() const { return rig->universe + "/Vantik"; }
  std::vector<std::string> vantik_files() const
  {
    std::vector<std::string> out;
    DIR *d = opendir(vantik().c_str());
    // A directory that cannot be opened gives an empty list. Names starting with a dot, such as
    // "." and "..", are left out.
    while (struct dirent *e = d != nullptr ? readdir(d) : nullptr)
      if (e->d_name[0] != '.')
        out.emplace_back(e->d_name);
    if (d != nullptr)
      closedir(d);
    return out;
  }
  static ServerRig *rig;
  std::unique_ptr<TempDir> root_;
  FILE *page_ = nullptr;
};

ServerRig *IssueData::rig = nullptr;

// Finds the attribute by label. The result is used directly as a subscript, so init_data() must
// have loaded a table with this label; without it the result is -1.
int severity_index()
{
  for (int i = 0; i < Attr_count; i++)
    if (strcmp(Attr_descs[i]->label, "Severity") == 0)
      return i;
  return -1;
}

TEST_F(IssueData, StartUpLeavesTheGroupsDescriptors)
{
  EXPECT_EQ(Attr_count, 4);
  ASSERT_EQ(State_count, 3);
  EXPECT_STREQ(State_choices[0], "new");
  EXPECT_STREQ(State_choices[2], "closed");
  EXPECT_STREQ(qn_group_name(), "++ISSUES++");
  // The rules file in SetUp() names just the universe, so this is the value in force when no rule
  // sets it.
  EXPECT_EQ(Settings.cluster_size, 20);
}

TEST_F(IssueData, OneIssueByName)
{
  struct Case {
    const char *name;
    int result;
  } cases[] = {{"I...-..1", 1}, {"I...-..3", 1}, {"I...-..2", 0}, {"I...-999", 0}, {"", 0}, {"../Info", 0}};
  for (const Case &c : cases) {
    // Null beforehand, so the check in the else branch shows that a failed lookup hands out no
    // item.
    file_summary_t *item = nullptr;
    EXPECT_EQ(get_info(c.name, &item), c.result) << c.name;
    if (c.result == 1) {
      ASSERT_NE(item, nullptr) << c.name;
      EXPECT_STREQ(item->filename, c.name);
      EXPECT_STREQ(item->latest_version, "1.2");
      qn_free_summary_item(Attr_descs, item);
    } else {
      EXPECT_EQ(item, nullptr) << c.name;
    }
  }
  file_summary_t *item = nullptr;
  ASSERT_EQ(get_info("I...-..1", &item), 1);
  // "High" is the third of Low, Medium, High, hence index 2.
  EXPECT_EQ(item->attr_val[severity_index()].oom_index, 2);
  EXPECT_STREQ(item->attr_val[0].text_string, "Crash on start");
  qn_free_summary_item(Attr_descs, item);
}

TEST_F(IssueData, TheTableIsFetchedThenMerged)
{
  ASSERT_EQ(update_issue_table(), 0);
  const std::vector<std::string> all = names(Issue_table);
  EXPECT_EQ(Issue_count, static_cast<int>(all.size()));
  ASSERT_GE(all.size(), 2u);
  EXPECT_NE(std::find(all.begin(), all.end(), "I...-..1"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "I...-..3"), all.end());

  // An issue this run lost track of comes back as new; the others are
  // replaced by what the server sends, not added twice (a terminated one
  // counts as new again).
  file_summary_t *lost = Issue_table[0];
  // The name is copied because the item that holds it is freed before the comparison.
  const std::string lost_name = lost->filename;
  // Closes the gap at the front; the last step moves the closing null down too. Issue_count is not
  // touched here and has to equal the full number again after the update.
  for (int i = 0; Issue_table[i] != nullptr; i++)
    Issue_table[i] = Issue_table[i + 1];
  qn_free_summary_item(Attr_descs, lost);
  ASSERT_EQ(update_issue_table(), 0);
  EXPECT_EQ(names(Issue_table), all);
  EXPECT_EQ(Issue_count, static_cast<int>(all.size()));
  for (int i = 0; i < Issue_count; i++)
    EXPECT_EQ(Issue_table[i]->merge_result,
              Issue_table[i]->filename == lost_name || Issue_table[i]->is_terminated ? NEW_GUY : MODIFIED)
        << Issue_table[i]->filename;
}

TEST_F(IssueData, ANewIssueAndItsPreloadedValues)
{
  const std::string tables = rig->universe + "/DOMAIN_01/++ISSUES++/Tables";
  const std::string seen = root_->file("preload.seen");
  // The script first notes the path it was given, which proves that it ran and with which file,
  // then overwrites that file with a preset. The doubled backslashes leave the tab and newline for
  // the shell's printf to make.
  write_file(root_->file("preload_high"),
             "#!/bin/sh\necho \"$QUARN_PRELOAD\" > " + seen + "\nprintf 'Severity\\tHigh\\n' > \"$QUARN_PRELOAD\"\n",
             0755);
  // Writes the same preset as the other script before it fails, so a severity of 0 can come only
  // from its exit status being heeded.
  write_file(root_->file("preload_fails"),
             "#!/bin/sh\necho \"$QUARN_PRELOAD\" > " + seen + "\nprintf 'Severity\\tHigh\\n' > \"$QUARN_PRELOAD\"\n"
             "exit 3\n",
             0755);
  struct Case {
    const char *name;
    std::string actions; // "" for no Actions file
    int severity;
    bool ran;
  } cases[] = {
      {"no PRELOAD script", "", 0, false},
      {"a script presets the value", "PRELOAD\t" + root_->file("preload_high") + "\tn/a\n", 2, true},
      {"a failing script leaves the defaults", "preload\t" + root_->file("preload_fails") + "\tn/a\n", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unlink((tables + "/Actions").c_str());
    // Removed for each case; a file left by the case before would look as if the script had run.
    unlink(seen.c_str());
    if (!c.actions.empty())
      write_file(tables + "/Actions", c.actions);
    file_summary_t *item = nullptr;
    ASSERT_EQ(make_new_item(&item), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->filename, "NADA");
    EXPECT_STREQ(item->latest_version, "1.1");
    EXPECT_EQ(item->time_checked_in, -1);
    EXPECT_EQ(item->merge_result, NEW_GUY);
    EXPECT_EQ(item->num_states, 1);
    EXPECT_STREQ(item->blessed_version[0], "(NOW)");
    EXPECT_EQ(item->attr_val[severity_index()].oom_index, c.severity);
    EXPECT_EQ(item->attr_val[2].checked, 1) << "the check box's default";
    qn_free_summary_item(Attr_descs, item);
    EXPECT_EQ(file_exists(seen), c.ran);
    if (c.ran) {
      std::string named = read_file(seen);
      // The script's file has to lie in the Vantik directory; the rest of its name is left open.
      EXPECT_EQ(named.rfind(vantik() + "/QUARN_PRELOAD.", 0), 0u) << named;
    }
    // No file may remain there, whether the script worked, failed or did not exist. The message is
    // evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(vantik_files().empty()) << vantik_files().front();
  }
  // The universe is shared by the suite, so an Actions file left here would run its script in
  // later tests.
  unlink((tables + "/Actions").c_str());
}

TEST_F(IssueData, OtherGroupsGetNoPreload)
{
  const std::string tables = rig->universe + "/DOMAIN_01/++ISSUES++.other/Tables";
  const std::string seen = root_->file("other.seen");
  // The script does nothing but leave a trace, so the absence of that file shows that it was not
  // run.
  write_file(root_->file("preload_other"), "#!/bin/sh\ntouch " + seen + "\n", 0755);
  write_file(tables + "/Actions", "PRELOAD\t" + root_->file("preload_other") + "\tn/a\n");
  qn_set_group("++ISSUES++.other");
  file_summary_t *item = nullptr;
  ASSERT_EQ(make_new_item(&item), 0);
  qn_free_summary_item(Attr_descs, item);
  EXPECT_FALSE(file_exists(seen));
}

} // namespace

namespace {

TEST_F(IssueData, WithoutAPasswordFileUsersGiveTheirNameOnly)
{
  const std::string pwd_file = rig->u.license + "/qn_pwd_file";
  const std::string rules = root_->path() + "/Quarn_vk_lib/rules";
  struct Case {
    const char *name;
    bool file;
    const char *rules;
    int no_file;
    const char *verify_user;
    const char *verify_password;
  } cases[] = {
      {"no file: by name only", false, "VERIFY_USER\tno\nVERIFY_PASSWORD\tyes\n", 1, "YES", "NO"},
      {"a file: as the rules say", true, "VERIFY_USER\tno\nVERIFY_PASSWORD\tyes\n", 0, "No", "Yes"},
      {"no file and no password asked", false, "VERIFY_USER\tno\nVERIFY_PASSWORD\tNO\n", 1, "No", "NO"},
      {"no file, and a password asked by default", false, "VERIFY_USER\tno\n", 1, "YES", "NO"},
      {"the user's switch stays on", false, "VERIFY_USER\tyes\nVERIFY_PASSWORD\tY\n", 1, "Yes", "NO"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unlink(pwd_file.c_str());
    if (c.file)
      write_file(pwd_file, "someone\n");
    write_file(rules, "UNIVERSE\t" + rig->universe + "\n" + c.rules);
    // Reads the rules afresh for each case, so the switches changed by settle_password_mode() in
    // the case before do not carry over.
    ASSERT_EQ(get_rules(), 0);
    settle_password_mode();
    EXPECT_EQ(Password_mode, 0);
    EXPECT_EQ(No_password_file, c.no_file);
    EXPECT_STREQ(R_verify_user, c.verify_user);
    EXPECT_STREQ(R_verify_password, c.verify_password);
  }
  unlink(pwd_file.c_str());
}

} // namespace
