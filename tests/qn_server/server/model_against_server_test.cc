// The client side of the data model against the real central server: the
// group list, the server's clock in new items and approval strings, and the
// changed-since fetch whose items equal what the Info files hold and merge
// into a held array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "summary_values.h"

using namespace qntest;

namespace {

// The order matters: a value's index in attr_val is its line here, so Due, the fifth line, is
// attr_val[4]. The seven lines give the seven descriptors the fetch test expects, and the STATE
// line names the three states.
const char *const Issue_attributes =
    "TEXT_FIELD\tTitle\t60\n"
    "ONE_OF_MANY\tPriority\tlow,medium,high\n"
    "X_OF_MANY\tPlatform\tlinux,mac,bsd\n"
    "CHECK_BOX\tUrgent\tno\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\n"
    "LABEL\tBanner\tRead me\n"
    "STATE\tState\tnew,open,closed\n";

// The parts of an Info file that differ between issues; info_text fills in the rest with
// constants.
struct issue_def {
  const char *name;
  long modified;
  const char *owner; // nullptr: not checked out
  // One entry per state reached, at most three, because info_text has only three state names to
  // pair them with.
  std::vector<const char *> states;
  // In platforms each choice is followed by a comma and a space, as in "linux, bsd, "; an empty
  // string means none is chosen.
  const char *title, *priority, *platforms;
  int urgent;
  long due;
};

std::string info_text(const issue_def &d)
{
  // The check-in time lies ten seconds before the modification time, so a reader that mixed up the
  // two fields would fail the comparison.
  std::string s = "LATEST_VERSION\t1.2\nLAST_MODIFIED\t" + std::to_string(d.modified) + "\tx\n" +
                  "TIME_CHECKED_IN\t" + std::to_string(d.modified - 10) + "\tx\nCHECKSUM\t77\n" +
                  "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t" +
                  (d.owner != nullptr ? "1" : "0") + "\nBINARY\t\t0\n";
  // The OWNER line goes with CHECKED_OUT 1 only; without it expect_same wants a null owner.
  if (d.owner != nullptr)
    s += std::string("OWNER\t\t") + d.owner + "\n";
  s += "NUM_BRANCHES\t0\nNUM_STATES\t" + std::to_string(d.states.size()) + "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  // Same names and order as the STATE line of Issue_attributes.
  const char *names[] = {"new", "open", "closed"};
  for (size_t i = 0; i < d.states.size(); i++)
    s += std::string("STATE\t\t") + names[i] + "\t\t" + d.states[i] + "\n";
  s += std::string("ATTRIBUTE\tTitle\t\t") + d.title + "\nATTRIBUTE\tPriority\t\t" + d.priority +
       "\nATTRIBUTE\tPlatform\t\t" + d.platforms + "\nATTRIBUTE\tUrgent\t\t" + std::to_string(d.urgent) +
       "\nATTRIBUTE\tDue\t\t" + std::to_string(d.due) + "\t\n";
  return s;
}

// This process as a client of the rig's universe, holding the server
// connection the library uses.
class ModelAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Read once, so that all stamps from issues() are offsets from the same moment.
    now = time(nullptr);
    // The attribute table, groups and Info files are all in place before the login manager and the
    // server start.
    write_file(rig.universe + "/DOMAIN_01/++ISSUES++/Tables/Attributes", Issue_attributes);
    std::string iss = rig.group("++ISSUES++");
    rig.group("src");
    rig.group("++PROJECT++web");
    for (const issue_def &d : issues())
      write_file(iss + "/Info/" + d.name, info_text(d));
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();

    // The library runs inside this process, so its directories come from this process's own
    // environment, which must be set before qn_dir_prep.
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_TRUE(conn.open(rig.server_port()));
    // From here on library calls talk over conn's socket, so conn has to stay open for the whole
    // test.
    set_db_sock(conn.sock(), 0, conn.welcome());
  }
  void TearDown() override
  {
    // The items go first, because freeing them still needs the descriptors. GroupList never fills
    // either array, so both calls get null there.
    qn_free_summary_array(attr, held);
    qn_free_attr_desc_array(attr);
  }
  std::vector<issue_def> issues() const
  {
    // Listed by age, oldest first, which is not name order: QN0002 is the oldest and QN0010 the
    // newest. Between them they cover an item with an owner, an empty choice list and a skipped
    // state.
    return {
        {"QN0002", now - 300, "ann", {"2023/11/01,10:00:00 ann", "2023/11/02,11:00:00 bob (vk)"}, "Crash on start",
         "high", "linux, bsd, ", 1, 1700000000},
        {"QN0001", now - 200, nullptr, {"2023/10/01,09:00:00 eve"}, "Slow report", "low", "", 0, 0},
        {"QN0010", now - 100, nullptr, {"2023/12/01,08:00:00 ann", "(skipped)", "2023/12/03,08:00:00 bob"},
         "Wrong date", "medium", "mac, ", 0, 1600000000},
    };
  }
  // Subscribes to the group through the library and takes its descriptors.
  void subscribe(const char *group)
  {
    // qn_subscribe takes a position in the group list, not a name, so the list is read and
    // searched first.
    char **groups = nullptr;
    int n = 0;
    ASSERT_EQ(qn_read_groups(&groups, &n), 0);
    int index = -1;
    for (int i = 0; i < n; i++)
      if (strcmp(groups[i], group) == 0)
        index = i;
    // Freed before the check on index, since a failed ASSERT returns at once.
    qn_free_string_array(groups);
    ASSERT_GE(index, 0);
    ASSERT_EQ(qn_subscribe(index), 0);
    ASSERT_EQ(qn_set_group(group), 0);
    ASSERT_EQ(qn_get_attr_desc_array(&attr, &num_attr), 0);
  }
  // Borrowed from attr, so it is valid only until TearDown frees that; null before subscribe has
  // run.
  list_attr_desc_t *states() const
  {
    for (int i = 0; i < num_attr; i++)
      if (attr[i]->type == STATE)
        return attr[i]->l_info;
    return nullptr;
  }

  time_t now = 0;
  // Members are destroyed in reverse order, so conn goes before the rig that runs its server.
  ServerRig rig;
  WireClient conn;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **held = nullptr;
};

// What a received item holds equals what the library reads from its Info
// file, value for value.
void expect_same(attr_desc_t **attr, int num_attr, const file_summary_t *got, const file_summary_t *want)
{
  SCOPED_TRACE(want->filename);
  EXPECT_STREQ(got->filename, want->filename);
  EXPECT_STREQ(got->latest_version, want->latest_version);
  EXPECT_EQ(got->last_modified_sec, want->last_modified_sec);
  EXPECT_EQ(got->time_checked_in, want->time_checked_in);
  EXPECT_EQ(got->checksum, want->checksum);
  EXPECT_EQ(got->checked_out, want->checked_out);
  if (want->checked_out)
    EXPECT_STREQ(got->owner, want->owner);
  else
    EXPECT_EQ(got->owner, nullptr);
  EXPECT_EQ(got->numFileAttach, want->numFileAttach);
  ASSERT_EQ(got->num_states, want->num_states);
  // Slots past num_states must be null, so an item with one state is also checked for two empty
  // slots.
  for (int i = 0; i < 3; i++) {
    if (i < want->num_states)
      EXPECT_STREQ(got->blessed_version[i], want->blessed_version[i]) << "state " << i;
    else
      EXPECT_EQ(got->blessed_version[i], nullptr) << "state " << i;
  }
  // This helper takes the wanted values before the received ones, the reverse of expect_same.
  expect_same_values(attr, num_attr, want->attr_val, got->attr_val);
}

TEST_F(ModelAgainstServer, GroupList)
{
  char **groups = nullptr;
  int n = -1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(qn_read_groups(&groups, &n), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> got;
  for (int i = 0; i < n; i++)
    got.push_back(groups[i]);
  // The array has a null after its n names; this is read before the array is freed.
  EXPECT_EQ(groups[n], nullptr);
  qn_free_string_array(groups);
  // Sorted so that the test does not depend on the order in which the server lists groups.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"++ISSUES++", "++PROJECT++web", "src"}));
}

// A client's new item and approval string take the server's clock.
TEST_F(ModelAgainstServer, ServerClock)
{
  ASSERT_EQ(server_status_flag(), 0); // a client: the time comes from the server
  subscribe("++ISSUES++");
  time_t before = time(nullptr);
  file_summary_t *it = nullptr;
  ASSERT_EQ(make_new_item(&it, attr, num_attr), 0);
  char approval[QN_APPROVAL_SIZE];
  make_approval_string(approval, "ann", APPROVAL_FORWARDED);
  time_t after = time(nullptr);
  // One second of slack on each side: if before and after are both 1000, stamps from 999 to 1001
  // pass.
  EXPECT_GE(it->last_modified_sec, before - 1);
  EXPECT_LE(it->last_modified_sec, after + 1);
  EXPECT_EQ(it->num_states, 1);
  EXPECT_STREQ(it->blessed_version[0], "(NOW)");
  qn_free_summary_item(attr, it);
  // The whole string must match, for example "2024/01/05,09:30:00 ann (forwarded)".
  EXPECT_TRUE(std::regex_match(approval, std::regex(R"(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d ann \(forwarded\))"))) << approval;
  // Both asked the server over the connection, which stays in step.
  char **groups = nullptr;
  // Bytes left unread by either earlier exchange would spoil this answer; three is the number of
  // groups SetUp made.
  int n = 0;
  ASSERT_EQ(qn_read_groups(&groups, &n), 0);
  EXPECT_EQ(n, 3);
  qn_free_string_array(groups);
}

TEST_F(ModelAgainstServer, ChangedSinceEqualsTheInfoFilesAndMerges)
{
  subscribe("++ISSUES++");
  // A failed ASSERT inside subscribe ends only subscribe, so this count also stops the test when
  // no descriptors arrived.
  ASSERT_EQ(num_attr, 7);
  int num = -1;
  // A stamp of 0, 0 is older than every item, so all three come.
  ASSERT_EQ(qn_get_summary_array_since(attr, &held, &num, 0, 0), 0);
  ASSERT_EQ(num, 3);
  // The array comes sorted by name, neither in the order the files were written nor by age.
  const char *order[] = {"QN0001", "QN0002", "QN0010"};
  time_t newest_sec = 0, newest_inc = 0;
  for (int i = 0; i < 3; i++) {
    ASSERT_STREQ(held[i]->filename, order[i]);
    // Zeroed, so whatever qn_read_file_info leaves unset stays null or 0.
    auto *want = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
    want->filename = strdup(order[i]);
    want->sortname = sortname(order[i]);
    ASSERT_EQ(qn_read_file_info(states(), attr, num_attr, want, nullptr), 0);
    expect_same(attr, num_attr, held[i], want);
    qn_free_summary_item(attr, want);
    // Stamps compare by seconds, then by increment: (100, 2) is newer than (100, 1) but older than
    // (101, 0).
    if (held[i]->last_modified_sec > newest_sec ||
        (held[i]->last_modified_sec == newest_sec && held[i]->last_modified_inc > newest_inc)) {
      newest_sec = held[i]->last_modified_sec;
      newest_inc = held[i]->last_modified_inc;
    }
  }
  // Literal values as well, because the loop compares two results of the library and would miss a
  // mistake common to both.
  EXPECT_STREQ(held[1]->owner, "ann");
  EXPECT_STREQ(held[2]->blessed_version[1], "(skipped)");
  EXPECT_EQ(held[2]->attr_val[4].time_stamp, 1600000000);

  // Nothing newer than the newest stamp: an array holding only its end, no
  // block, and the connection stays in step.
  file_summary_t **none = nullptr;
  // The bound is exclusive: the item carrying exactly this stamp is not sent again.
  ASSERT_EQ(qn_get_summary_array_since(attr, &none, &num, newest_sec, newest_inc), 0);
  EXPECT_EQ(num, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  // The merge takes over the second array and sets its pointer to null, even when the array is
  // empty, so the test must not free it.
  ASSERT_EQ(sum_merge(&held, &none, attr), 0);
  EXPECT_EQ(none, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(held[i]->filename, order[i]);
    EXPECT_EQ(held[i]->merge_result, ORIGINAL);
  }

  // One stamp back: only the newest item comes, and replaces the held one.
  held[2]->open = 1;
  file_summary_t **newer = nullptr;
  // QN0010 is stamped now - 100, so this asks for items after now - 101; QN0001 at now - 200 stays
  // out.
  ASSERT_EQ(qn_get_summary_array_since(attr, &newer, &num, newest_sec - 1, 0), 0);
  ASSERT_EQ(num, 1);
  EXPECT_STREQ(newer[0]->filename, "QN0010");
  ASSERT_EQ(sum_merge(&held, &newer, attr), 0);
  EXPECT_EQ(newer, nullptr);
  EXPECT_EQ(held[2]->merge_result, MODIFIED);
  // The flag was set only on the held item, so the merge must have carried it over to the
  // replacement.
  EXPECT_EQ(held[2]->open, 1);
  EXPECT_EQ(held[0]->merge_result, ORIGINAL);
  // The end mark is still at index 3: the item was replaced in place, not added.
  EXPECT_EQ(held[3], nullptr);
}

} // namespace
