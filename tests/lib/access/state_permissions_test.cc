// State transitions by the Permissions table, their mail lists, and the
// Promoters table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_rig.h"

using namespace access_test;

namespace {

// The order of the states gives their indexes: new is 0, open 1 and closed 2. The "perm" and
// "from" commands use these numbers.
const char *const Issue_attrs = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tnew,open,closed\n";

TEST(Permissions, MatrixMailListsAndBadLines)
{
  AccessUniverse a;
  a.universe_table("Roles", "devs alice, bob, +eng, !zed\n");
  a.table("++ISSUES++", "Attributes", Issue_attrs);
  std::string path = a.table("++ISSUES++", "Permissions",
                             "# transitions\n"
                             "new\topen\t%devs\t%devs, !bob, +eng, carol\n"
                             "open\tclosed\talice\n"
                             "open\t\tclosed\tbob\n"
                             "open\tbogus\t*\n"
                             "new\topen\n"
                             "open closed *\n"
                             "closed\tnew\t!bob\n"
                             "closed\topen\t!bob\n"
                             "closed\tclosed\t!bob\n"
                             "Open\tnew\t*\n");
  const Lines commands{"group", "++ISSUES++", "attrs", "1", "perm", "0", "1", "perm", "1", "2", "perm", "0", "0",
                       "perm", "2", "0", "perm", "-1", "0", "perm", "0", "3", "perm", "3", "3", "from", "0",
                       "from", "2", "from", "3", "from", "-1", "ever", "index", "open", "index", "Open", "index",
                       "closed"};
  // The mail list keeps plain names only: %devs gives alice and bob, the "+" and "!" entries go,
  // and !bob does not remove bob. A refused user gets no list, as carol shows for new to open.
  // "from 2" is 0 for bob because all three cells out of closed refuse him.
  struct Row {
    Who who;
    Lines want;
  } rows[] = {
      {{"bob", "eng"},
       {"perm 1 [alice, bob, carol]", "perm 1 []", "perm 1 []", "perm 0 []", "perm 0 []", "perm 0 []", "perm 0 []",
        "from 1", "from 0", "from 0", "from 0", "ever 1", "index 1", "index -1", "index 2"}},
      {{"alice", ""},
       {"perm 1 [alice, bob, carol]", "perm 0 []", "perm 1 []", "perm 1 []", "perm 0 []", "perm 0 []", "perm 0 []",
        "from 1", "from 1", "from 0", "from 0", "ever 1", "index 1", "index -1", "index 2"}},
      {{"carol", "ops"},
       {"perm 0 []", "perm 0 []", "perm 1 []", "perm 1 []", "perm 0 []", "perm 0 []", "perm 0 []", "from 1",
        "from 1", "from 0", "from 0", "ever 1", "index 1", "index -1", "index 2"}},
  };
  const std::string bad = "permission_prep: Line 5 of '" + path + "'\n   looks incorrect (so I'm ignoring it)\n" +
                          "permission_prep: Line 6 of '" + path + "'\n   is malformed... (so I'm ignoring it)\n" +
                          "permission_prep: Line 7 of '" + path + "'\n   is malformed... (so I'm ignoring it)\n" +
                          "permission_prep: Line 11 of '" + path + "'\n   looks incorrect (so I'm ignoring it)\n";
  for (const Row &r : rows) {
    Answers got = a.probe(r.who, commands);
    Lines want{"group 0", "attrs 0 2"};
    want.insert(want.end(), r.want.begin(), r.want.end());
    EXPECT_EQ(got.results, want) << r.who.user;
    // The table's complaints come once, before those about states. "perm 3 3" reports only its
    // from state, and "from" with a bad index answers 0 without a message.
    EXPECT_EQ(got.err, bad + "qn_permitted(f): '-1' is not a valid state!\n"
                             "qn_permitted(t): '3' is not a valid state!\n"
                             "qn_permitted(f): '3' is not a valid state!\n")
        << r.who.user;
  }
}

// All four cells must be listed, the ones that stay in a state too, since a missing cell would
// permit bob and turn "ever" into 1.
TEST(Permissions, EveryCellRefusing)
{
  AccessUniverse a;
  a.table("++ISSUES++.two", "Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\ta,b\n");
  a.table("++ISSUES++.two", "Permissions", "a\ta\tcarol\na\tb\tcarol\nb\ta\tcarol\nb\tb\tcarol\n");
  const Lines commands{"group", "++ISSUES++.two", "attrs", "1", "ever", "from", "0", "from", "1"};
  EXPECT_EQ(a.probe({"bob", ""}, commands).results, (Lines{"group 0", "attrs 0 2", "ever 0", "from 0", "from 0"}));
  EXPECT_EQ(a.probe({"carol", ""}, commands).results, (Lines{"group 0", "attrs 0 2", "ever 1", "from 1", "from 1"}));
}

// Two ways to have no restrictions. Group plain has a Permissions table but no STATE attribute, so
// the table does not count; the issue group has states but no table.
TEST(Permissions, WithoutStatesOrWithoutTable)
{
  AccessUniverse a;
  a.table("plain", "Attributes", "TEXT_FIELD\tTitle\t80\n");
  a.table("plain", "Permissions", "new\topen\tnobody\n");
  a.table("++ISSUES++", "Attributes", Issue_attrs);
  // The indexes 5, -1 and 7 are permitted here and, by the empty error output below, draw no
  // complaint, because without states there is no range to check.
  Answers got = a.probe({"bob", ""}, {"debug", "1", "group", "plain", "attrs", "0", "perm", "0", "5", "perm", "-1",
                                      "-1", "ever", "from", "7", "index", "new", "group", "++ISSUES++", "attrs", "1",
                                      "perm", "2", "0", "ever", "from", "2"});
  EXPECT_EQ(got.results, (Lines{"group 0", "attrs 0 1", "perm 1 []", "perm 1 []", "ever 1", "from 1", "index -1",
                                "group 0", "attrs 0 2", "perm 1 []", "ever 1", "from 1"}));
  EXPECT_NE(got.out.find("qn_permitted() - Apparently we have no states.\n"), std::string::npos);
  EXPECT_NE(got.out.find("permission_prep: No permissions.\n"), std::string::npos);
  EXPECT_EQ(got.err, "");
}

// Roles can make a mail list far longer than any line; it comes back whole.
TEST(Permissions, MailListGrowingThroughRoles)
{
  AccessUniverse a;
  std::string names;
  // Counting from 10000 keeps each name at 13 characters: 1000 names and 999 separators make
  // 14998, well over the 8192 asserted.
  for (int i = 0; i < 1000; i++)
    names += (i ? ", mailuser" : "mailuser") + std::to_string(10000 + i);
  ASSERT_GT(names.size(), 8192u);
  a.universe_table("Roles", "big " + names + "\n");
  a.table("++ISSUES++", "Attributes", Issue_attrs);
  a.table("++ISSUES++", "Permissions", "new\tnew\t*\t%big, %big, +eng\n");
  Answers got = a.probe({"bob", ""}, {"group", "++ISSUES++", "attrs", "1", "perm", "0", "0"});
  ASSERT_EQ(got.results.size(), 3u);
  // Unlike a role, a mail list keeps repeats: %big named twice gives all the names twice. The +eng
  // entry leaves nothing behind, not even a separator.
  EXPECT_EQ(got.results[2], "perm 1 [" + names + ", " + names + "]");
}

// A Promote line in the Access_list decides alone: bob is in closed's Promoters and is still
// refused. The universe's list has only a Checkout line, so the other groups go by their table,
// and with no table everyone may promote.
TEST(Promoters, AccessListThenTable)
{
  AccessUniverse a;
  a.universe_table("Roles", "devs bob\n");
  a.universe_table("Access_list", "Checkout *\n");
  std::string long_line;
  for (int i = 0; i < 1000; i++)
    long_line += "promoter" + std::to_string(i) + ", ";
  long_line += "carol";
  a.make_group("free");
  a.table("closed", "Access_list", "Promote alice\n");
  a.table("closed", "Promoters", "alice, bob\n");
  a.table("listed", "Promoters", "# who may\nalice\n%devs\n");
  a.table("old", "Promotors", "carol\n");
  a.table("both", "Promoters", "bob\n");
  // The table is also read under the name Promotors, but only when there is no Promoters: carol
  // may promote in "old" and not in "both".
  a.table("both", "Promotors", "carol\n");
  a.table("long", "Promoters", long_line + "\n");
  a.make_group("broken");
  // A directory in the table's place exists but cannot be read as a table. That refuses everyone,
  // where a missing table would admit them.
  qntest::make_dirs(a.tables("broken") + "/Promoters");
  struct Row {
    const char *group;
    // In "long", carol comes after 1000 other names on one line of 12895 characters, so her 1
    // shows that the line was read to its end.
    int bob, alice, carol;
  } rows[] = {
      {"free", 1, 1, 1},  {"closed", 0, 1, 0}, {"listed", 1, 1, 0}, {"old", 0, 0, 1},
      {"both", 1, 0, 0},  {"long", 0, 0, 1},   {"broken", 0, 0, 0},
  };
  Lines commands;
  for (const Row &r : rows)
    commands.insert(commands.end(), {"group", r.group, "promo"});
  for (const char *user : {"bob", "alice", "carol"}) {
    Answers got = a.probe({user, ""}, commands);
    ASSERT_EQ(got.results.size(), 2 * std::size(rows)) << got.err;
    for (size_t i = 0; i < std::size(rows); i++) {
      const Row &r = rows[i];
      // user is a char pointer, so one side must be a std::string to compare the text and not the
      // addresses.
      int want = user == std::string("bob") ? r.bob : user == std::string("alice") ? r.alice : r.carol;
      // Each group gives two answers, "group" and then "promo", which puts row i's at 2 * i + 1.
      EXPECT_EQ(got.results[2 * i + 1], "promo " + std::to_string(want)) << user << " in " << r.group;
    }
    EXPECT_EQ(got.err, "init_promo_permission(): Unable to read '" + a.tables("broken") + "/Promoters'.\n");
  }
}

} // namespace
