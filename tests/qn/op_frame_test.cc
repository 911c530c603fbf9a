// The operation frame's pieces: the related-issue list, the work-file
// checks, and reserving, updating and completing an item at the real
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../qn_server/server/item_client.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_dirs.h"
#include "rc_file.h"

using namespace qntest;

namespace {

// Exercises the client code behind an operation inside the test process, through the globals it
// works on: `Summary`, `Issues`, `Attr`, `Rc_param` and `Force_overwrite`. The first two tests
// need just a temporary universe; the last one starts the servers and uses two clients, one of
// which holds the item the other wants. `use_universe` has to come first, because it sets the
// environment and then prepares the directories from it. Each test that points `Summary` at its
// own locals clears it again at the end.
std::string display(int num, const std::string &group)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, num, group.c_str());
  return name;
}

// The code under test runs in this process, so the universe is passed by environment variables,
// which must be set before `qn_dir_prep`. The function returns void because `ASSERT_EQ` requires
// that.
void use_universe(const TempUniverse &u)
{
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  setenv("QUARN_TMP", u.tmp.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
}

// Issues by number, with or without their group, become the display names
// in QUARN_ISSUES and the entries of Issues; a missing or malformed one is
// refused by name.
TEST(OpFrame, RelatedIssues)
{
  TempUniverse u;
  use_universe(u);
  const std::string twelve = display(12, "++ISSUES++");
  const std::string seven = display(7, "++ISSUES++.Ops");
  // These files are what makes the two issues exist: number 12 in the plain group and number 7 in
  // Ops alone.
  write_file(u.universe + "/DOMAIN_01/++ISSUES++/Info/" + twelve, "x\n");
  write_file(u.universe + "/DOMAIN_01/++ISSUES++.Ops/Info/" + seven, "x\n");

  ASSERT_EQ(set_quarn_issues("12 7:Ops "), 0);
  // The variable keeps the group suffix as the user typed it, ":Ops" here, while `Issues` gets the
  // full group name after four blanks. The blank at the end of the list adds no entry.
  EXPECT_EQ(std::string(getenv("QUARN_ISSUES")), twelve + " " + seven + ":Ops");
  ASSERT_NE(Issues, nullptr);
  EXPECT_EQ(std::string(Issues[0]), twelve + "    ++ISSUES++");
  EXPECT_EQ(std::string(Issues[1]), seven + "    ++ISSUES++.Ops");
  EXPECT_EQ(Issues[2], nullptr);
  ASSERT_EQ(set_quarn_issues("7:++ISSUES++.Ops"), 0);
  EXPECT_EQ(std::string(getenv("QUARN_ISSUES")), seven + ":++ISSUES++.Ops");
  ASSERT_EQ(set_quarn_issues(""), 0);
  EXPECT_EQ(std::string(getenv("QUARN_ISSUES")), "");
  // An empty list still leaves an array behind, one that holds just the terminating null.
  EXPECT_EQ(Issues[0], nullptr);

  struct Row {
    const char *list;
    std::string err;
  };
  // One bad entry refuses the whole list, even after a good one, as in "12 13". Number 7 exists in
  // Ops but not in Other. The group suffix is appended as plain text, so "../../x" simply names a
  // group in which the issue is not found.
  const Row rows[] = {
      {"abc", "Invalid issue number 'abc' specified.\n"},
      {"12 13", "Issue '" + display(13, "++ISSUES++") + "' does not exist.\n"},
      {"7:Other", "Issue '" + display(7, "++ISSUES++.Other") + "' does not exist.\n"},
      {"7:../../x", "Issue '" + display(7, "++ISSUES++.../../x") + "' does not exist.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.list);
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_quarn_issues(row.list), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
  }
}

// A check-in needs the work file and the user's ownership; a get onto a
// missing directory in a writable one needs nothing.
TEST(OpFrame, WorkFileChecks)
{
  TempUniverse u;
  use_universe(u);
  TempDir work("qnwork");
  file_summary_t item{};
  char owner[] = "somebody";
  item.owner = owner;
  file_summary_t *items[2] = {&item, nullptr};
  // `Summary` now points at locals of this test, which is why it is set back to null at the end.
  Summary = items;
  setenv("USER", "me", 1);
  Rc_param.overwrite_warning = 1;
  Rc_param.overwrite_readonly_warning = 1;
  Force_overwrite = 0;

  testing::internal::CaptureStderr();
  // Both faults are reported in one call: the work file is missing and somebody else owns the
  // item.
  EXPECT_EQ(validate_operation(QN_VALIDATE_CHECKIN, 0, work.path().c_str(), "a.c"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "I found some errors with your inputs.\nSelected file(s) not found in directory.\n"
            "You don't own all of the files selected.\n");
  write_file(work.file("a.c"), "x\n");
  item.owner = const_cast<char *>("me");
  EXPECT_EQ(verify_ownership("me"), 1);
  EXPECT_EQ(verify_ownership("you"), 0);
  EXPECT_EQ(validate_operation(QN_VALIDATE_CHECKIN, 0, work.path().c_str(), "a.c"), 0);

  // The directory does not exist yet, but its parent can be written to, so there is nothing to
  // overwrite and nothing to ask.
  EXPECT_EQ(validate_operation(QN_VALIDATE_GET, 0, work.file("new/dir").c_str(), "a.c"), 0);
  // An existing copy with -o: no question.
  Force_overwrite = 1;
  // The work file written above exists by now, so without the force flag or the switched-off
  // warning this get would have a copy to ask about.
  EXPECT_EQ(validate_operation(QN_VALIDATE_GET, 0, work.path().c_str(), "a.c"), 0);
  EXPECT_EQ(Overwrite_declined, 0);
  // The warnings switched off in the rc file ask nothing either.
  Force_overwrite = 0;
  Rc_param.overwrite_warning = 0;
  EXPECT_EQ(validate_operation(QN_VALIDATE_GET, 0, work.path().c_str(), "a.c"), 0);
  testing::internal::CaptureStderr();
  // A kind the function does not know is answered with 1 and a message instead of a question.
  EXPECT_EQ(confirm_overwrite(7), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "I'm confused.  I shouldn't have gotten here!\n");
  Summary = nullptr;
}

// Reserving answers the server's refusals with their messages; a reserved
// item is updated and completed.
TEST(OpFrame, ReserveUpdateAndComplete)
{
  using namespace itemtest;
  ServerRig rig;
  const std::string g = rig.group("G");
  write_file(g + "/Info/a.c", info_text(time(nullptr) - 100, 0, false, "1.2"));
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  use_universe(rig.u);
  ItemClient holder(rig, "G", 701);
  ItemClient me(rig, "G", 702);
  ASSERT_TRUE(holder.ok() && me.ok());
  // The other client reserves a.c first, so that the first attempt below meets a locked item.
  ASSERT_EQ(holder.mod_request({"a.c"}), 0);

  me.use();
  Attr = me.attr;
  Attr_num = me.num_attr;
  // A list with no issues: one zeroed slot that serves as the terminating null.
  Issues = static_cast<char **>(qn_calloc(1, sizeof(char *)));
  file_summary_t *item = me.copy_of("a.c");
  ASSERT_NE(item, nullptr);
  file_summary_t *stranger = me.new_item("zz.c");
  // `reserve_item` takes an index into this list: 0 is the item held by the other client, 1 is an
  // item the server has never been told of.
  file_summary_t *items[3] = {item, stranger, nullptr};
  Summary = items;
  me.use();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reserve_item(0), 1);
  EXPECT_EQ(reserve_item(1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The file is locked by the server.\nThe file doesn't exist in the database.\n");
  ASSERT_EQ(holder.mod_complete(), 0);

  me.use();
  ASSERT_EQ(reserve_item(0), 0);
  // The item owns its version string, so the old one is freed before an allocated copy takes its
  // place.
  free(item->latest_version);
  item->latest_version = qn_strdup("1.3");
  char **history = nullptr;
  update_history(QN_HIST_CHECK_IN, "change", "", "1.3", nullptr, nullptr, &history);
  update_item(0, history);
  qn_free_string_array(history);
  EXPECT_EQ(done(), 0);
  // Read through the other client, so the new version must have travelled by way of the server and
  // not just sit in the local copy.
  file_summary_t *now = holder.copy_of("a.c");
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->latest_version, "1.3");
  qn_free_summary_item(holder.attr, now);
  qn_free_summary_item(me.attr, item);
  qn_free_summary_item(me.attr, stranger);
  // The globals are cleared because they would otherwise point at items and attributes that go
  // away with this test.
  Summary = nullptr;
  Attr = nullptr;
  free(Issues);
  Issues = nullptr;
}

} // namespace
