// Who-lists and roles, answered by a probe process per user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_rig.h"

using namespace access_test;

namespace {

// A who-list of n made-up names, then the tail.
std::string long_list(int n, const std::string &tail)
{
  // Every made-up name ends in ", ", so the tail stays an entry of its own at the very end, where
  // a list cut short would lose it.
  std::string list;
  for (int i = 0; i < n; i++)
    list += "someone" + std::to_string(i) + ", ";
  return list + tail;
}

// One probe run per user answers the whole table, and the user's name picks the column to compare
// with.
TEST(WhoList, AnswersPerUser)
{
  AccessUniverse a;
  a.universe_table("Roles", "devs alice, bob\nengs +eng\n");
  a.make_group("src");
  const std::string long_bob = long_list(900, "bob");
  const std::string long_not_bob = long_list(900, "!bob");
  // Names 0-9 take 10 characters each with their separator, 10-99 take 11 and 100-899 take 12: 100
  // + 990 + 9600, and "bob" makes 10693.
  ASSERT_GT(long_bob.size(), 10000u);

  // bob works in group eng, carol in ops, dave has no group set.
  const Who users[] = {{"bob", "eng"}, {"carol", "ops"}, {"dave", ""}};
  // 1 means the list lets the user in. A negation lets in those it does not name and beats a match
  // elsewhere in the list: "%devs, !bob" refuses bob, a dev, and admits carol. "!+eng" still
  // refuses dave, who has no group, and "!%ghost", whose role is undefined, admits nobody. Names
  // are matched by case.
  struct Row {
    std::string who;
    int bob, carol, dave;
  } rows[] = {
      {"*", 1, 1, 1},
      {"bob", 1, 0, 0},
      {"Bob", 0, 0, 0},
      {"alice,bob", 1, 0, 0},
      {"%devs", 1, 0, 0},
      {"%engs", 1, 0, 0},
      {"+eng", 1, 0, 0},
      {"+eng, dave", 1, 0, 1},
      {"!+eng", 0, 1, 0},
      {"!bob", 0, 1, 1},
      {"%ghost", 0, 0, 0},
      {"!%ghost", 0, 0, 0},
      {"%ghost, carol", 0, 1, 0},
      {"!bob, !carol", 0, 0, 1},
      {"%devs, !bob", 0, 1, 1},
      {"!*", 0, 0, 0},
      {"!", 0, 0, 0},
      {"", 0, 0, 0},
      {" , ,", 0, 0, 0},
      {long_bob, 1, 0, 0},
      {long_not_bob, 0, 1, 1},
  };
  Lines commands{"group", "src"};
  for (const Row &r : rows) {
    commands.push_back("in");
    commands.push_back(r.who);
  }
  for (const Who &w : users) {
    Answers got = a.probe(w, commands);
    // The answer to "group" comes first, so row i is at i + 1; a short answer list must stop the
    // test before it is indexed.
    ASSERT_EQ(got.results.size(), std::size(rows) + 1) << got.err;
    for (size_t i = 0; i < std::size(rows); i++) {
      const Row &r = rows[i];
      int want = w.user == "bob" ? r.bob : w.user == "carol" ? r.carol : r.dave;
      // Only the first 40 characters of a list are shown, as two of them run past 10,000.
      EXPECT_EQ(got.results[i + 1], "in " + std::to_string(want)) << w.user << " with [" << r.who.substr(0, 40) << "]";
    }
    // Asking about the undefined role ghost must not print a warning either.
    EXPECT_EQ(got.err, "");
  }
}

// A program that decides its user before the first question is answered for
// that user.
TEST(WhoList, UserDecidedByTheProgram)
{
  AccessUniverse a;
  a.make_group("src");
  // The probe starts as bob in eng and turns into carol in ops. "user" gives no answer line, and
  // answers taken from the starting user would come out exactly reversed.
  Answers got = a.probe({"bob", "eng"}, {"user", "carol", "ops", "group", "src", "in", "carol", "in", "bob", "in",
                                         "+ops", "in", "+eng"});
  EXPECT_EQ(got.results, (Lines{"group 0", "in 1", "in 0", "in 1", "in 0"}));
}

// Asks about a named user instead of the probe's own. The group entries still go by the probe's
// group: zoe matches "+eng" because carol, who runs the probe, is in eng. Blanks separate names as
// commas do.
TEST(WhoList, MembersOfAList)
{
  AccessUniverse a;
  struct Row {
    const char *list, *user;
    int want;
  } rows[] = {
      {"alice, bob", "bob", 1}, {"alice", "bob", 0}, {"*", "zoe", 1},       {"+eng", "zoe", 1},
      {"+ops", "zoe", 0},       {"!bob", "bob", 0},  {"alice bob", "bob", 1}, {"", "bob", 0},
  };
  // No "group" command comes first here, so answer i belongs to row i.
  Lines commands;
  for (const Row &r : rows)
    commands.insert(commands.end(), {"member", r.list, r.user});
  Answers got = a.probe({"carol", "eng"}, commands);
  ASSERT_EQ(got.results.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(got.results[i], "member " + std::to_string(rows[i].want)) << rows[i].list << " / " << rows[i].user;
}

// Roles are expanded in table order. "admins" gets alice and bob from %devs and does not repeat
// bob, while in "mixed" the !carol takes out the carol before it and keeps out the one after it.
// "early" names a role defined further down and "self" names itself, so both references are
// dropped with a warning.
TEST(Roles, MembersOnceAndNegationsDrop)
{
  AccessUniverse a;
  a.make_group("src");
  std::string path = a.universe_table("Roles",
                                      "# the teams\n"
                                      "\n"
                                      "devs\talice, bob, alice\n"
                                      "  admins %devs, bob,carol  \n"
                                      "mixed carol, !carol, dave, carol\n"
                                      "early %late, erin\n"
                                      "late frank\n"
                                      "self %self, gina\n"
                                      "lonely\n"
                                      "team +eng, carol, *, dave\n");
  // bob's own group does not decide who else a role holds.
  Answers got = a.probe({"bob", "eng"}, {"group", "src", "role", "devs", "role", "admins", "role", "mixed", "role",
                                         "early", "role", "late", "role", "self", "role", "lonely", "role", "ghost",
                                         "role", "team", "in", "%mixed", "in", "%admins"});
  // A role without members reads as NULL, just like an undefined one. "in %mixed" is 0 for bob: a
  // !carol held inside a role does not admit others, as a negation written in the who-list itself
  // does.
  EXPECT_EQ(got.results, (Lines{"group 0", "role [alice, bob]", "role [alice, bob, carol]", "role [!carol, dave]",
                                "role [erin]", "role [frank]", "role [gina]", "role NULL", "role NULL",
                                "role [+eng, carol, *, dave]", "in 0", "in 1"}));
  EXPECT_EQ(got.err, "WARNING! Unable to resolve user %late defined on line 6 of the file\n" + path + "\n" +
                         "WARNING! Unable to resolve user %self defined on line 8 of the file\n" + path + "\n");
}

// A group's own table replaces the universe's and is not merged with it: in src, devs is bob
// alone. Going on to docs, which has no table, must bring back alice in the same process.
TEST(Roles, GroupTableBeforeUniverseTable)
{
  AccessUniverse a;
  a.universe_table("Roles", "devs alice\n");
  a.table("src", "Roles", "devs bob\n");
  a.make_group("docs");
  Answers got = a.probe({"bob", ""}, {"debug", "1", "group", "src", "role", "devs", "in", "%devs", "group", "docs",
                                      "role", "devs", "in", "%devs"});
  EXPECT_EQ(got.results, (Lines{"group 0", "role [bob]", "in 1", "group 0", "role [alice]", "in 0"}));
  EXPECT_EQ(got.out.find("load_roles(): No Roles defined.\n"), std::string::npos);

  AccessUniverse none;
  none.make_group("src");
  // Debugging is on so that the message can be found in the output. The undefined %devs does not
  // spoil the rest of the list, so bob still gets in.
  got = none.probe({"bob", ""}, {"debug", "1", "group", "src", "roles", "role", "devs", "in", "%devs, bob"});
  EXPECT_EQ(got.results, (Lines{"group 0", "roles 0", "role NULL", "in 1"}));
  EXPECT_NE(got.out.find("load_roles(): No Roles defined.\n"), std::string::npos);
}

TEST(Roles, AddingEntries)
{
  AccessUniverse a;
  a.make_group("src");
  a.universe_table("Roles", "devs alice, bob\n");
  Answers got = a.probe({"bob", ""}, {"group", "src", "roles", "addrole", "qa", "carol", "addrole", "qa", "%devs",
                                      "addrole", "qa", "alice", "addrole", "qa", "%nobody", "addrole", "qa", "%qa",
                                      "role", "qa"});
  // Adding alice again answers 0 but leaves one alice, since %devs brought her in. An undefined
  // role and the role itself answer 1 and leave the list as it was.
  EXPECT_EQ(got.results,
            (Lines{"group 0", "roles 0", "addrole 0", "addrole 0", "addrole 0", "addrole 1", "addrole 1",
                   "role [carol, alice, bob]"}));
}

// A member list that roles make longer than any line buffer stays whole.
TEST(Roles, LongLinesAndLongMemberLists)
{
  AccessUniverse a;
  a.make_group("src");
  std::string names;
  for (int i = 0; i < 1500; i++)
    names += (i ? ", user" : "user") + std::to_string(i);
  // The second %many adds nothing because its members are already there, so "more" is the names
  // once and then bob.
  a.universe_table("Roles", "many " + names + "\nmore %many, %many, bob\n");
  // user1499 is the last of the names, so he is found only if the expanded list is whole; the
  // negation then beats that match.
  Answers got = a.probe({"user1499", ""}, {"group", "src", "role", "more", "in", "%more", "in", "%many, !user1499"});
  ASSERT_EQ(got.results.size(), 4u);
  EXPECT_EQ(got.results[1], "role [" + names + ", bob]");
  EXPECT_EQ(got.results[2], "in 1");
  EXPECT_EQ(got.results[3], "in 0");
}

} // namespace
