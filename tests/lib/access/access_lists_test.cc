// Access lists from the universe's, the group's and the login manager's
// files; the administration view; tables kept until the group changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_rig.h"

using namespace access_test;

namespace {

// Checks access decisions through the answers of a separate probe process. Each test writes table
// files into a temporary universe and hands the probe a list of commands, which it answers in
// order within one process, so what one command loads or changes is still there for the next. The
// result lines are compared with expected ones such as "op Checkout 1", where the last number is 1
// for an allowed operation and 0 for a refused one. Where invalid lines matter, the error output
// is compared as a whole.
const std::string No_entry = "user_on_access_list(): INFO access list has no entry for [";

// A group's rule replaces the universe's instead of adding to it: in src Checkout belongs to bob
// alone although the universe names alice, while docs has no list and falls back to alice. Lines
// for the same operation within one file do add up, so the two Rename lines of src admit both
// alice and carol.
TEST(AccessLists, ThreeFilesPerUser)
{
  AccessUniverse a;
  std::string universe = a.universe_table("Access_list", "Checkout alice\n"
                                                         "Add_user alice\n"
                                                         "Frobnicate x\n"
                                                         "Remove carol\n"
                                                         "  # a comment\n"
                                                         "Issue_create   alice,\tcarol\n"
                                                         "Checkin\n");
  a.table("src", "Access_list", "checkout bob\nRename alice\nRename carol\n");
  // Lockout_user is decided by this file, but its Checkout line has no effect: dave is refused
  // Checkout in both groups.
  a.lm_list("Lockout_user alice\nCheckout dave\n");
  a.make_group("docs");
  struct Row {
    const char *group, *op;
    int bob, alice, carol, dave;
  } rows[] = {
      {"src", "Checkout", 1, 0, 0, 0},     {"src", "CHECKOUT", 1, 0, 0, 0},     {"src", "Rename", 0, 1, 1, 0},
      {"src", "Add_user", 0, 0, 0, 0},     {"src", "lockout_user", 0, 1, 0, 0}, {"src", "Modify_user", 0, 0, 0, 0},
      {"src", "remove_user", 0, 0, 0, 0},  {"src", "User_scripts", 0, 0, 0, 0}, {"src", "Remove", 0, 0, 1, 0},
      {"src", "Issue_create", 0, 1, 1, 0}, {"src", "Checkin", 1, 1, 1, 1},      {"src", "", 0, 0, 0, 0},
      {"docs", "Checkout", 0, 1, 0, 0},    {"docs", "Rename", 1, 1, 1, 1},
  };
  Lines commands{"debug", "1"};
  std::string group;
  for (const Row &r : rows) {
    // Rows of one group must stay together. A group command is sent only when the name changes,
    // and here each one leads to a new load and a repeated error message, so the two runs of rows,
    // src and docs, match the two copies of the message expected below.
    if (group != r.group)
      commands.insert(commands.end(), {"group", r.group});
    group = r.group;
    commands.insert(commands.end(), {"op", r.op});
  }
  const std::string invalid = "Operation Frobnicate is not a valid entry.\nLine 3 of " + universe + "\n\n";
  for (const char *user : {"bob", "alice", "carol", "dave"}) {
    Answers got = a.probe({user, ""}, commands);
    Lines ops;
    for (const std::string &line : got.results)
      if (line.rfind("op ", 0) == 0)
        ops.push_back(line);
    // The group command gives a result line too, so only the "op " lines are kept. Their number
    // must match before they are paired with the rows by position.
    ASSERT_EQ(ops.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
      const Row &r = rows[i];
      std::string u = user;
      int want = u == "bob" ? r.bob : u == "alice" ? r.alice : u == "carol" ? r.carol : r.dave;
      EXPECT_EQ(ops[i], std::string("op ") + r.op + " " + std::to_string(want)) << user << " in " << r.group;
    }
    // Loaded once per group, so reported once per group.
    EXPECT_EQ(got.err, invalid + invalid) << user;
    // This debug text says only that no rule was found, not what the answer was: it appears for
    // Add_user, which is answered 0, as well as for Checkin, which is answered 1. Rename is here
    // because of docs; in src it has a rule.
    for (const char *op : {"Add_user", "Modify_user", "remove_user", "User_scripts", "Checkin", "Rename"})
      EXPECT_NE(got.out.find(No_entry + op + "]; Allowing operation\n"), std::string::npos) << op;
    // These have a rule in both groups, from the group's, the universe's or the login manager's
    // file, so the text must not appear for them at all.
    for (const char *op : {"Checkout", "lockout_user", "Remove"})
      EXPECT_EQ(got.out.find(No_entry + op + "]"), std::string::npos) << op;
  }
}

// A server decides for a peer's user, not for the user it runs as: names,
// roles, the group it is given and negations, and the rules for operations
// without a line, all for the named user.
TEST(AccessLists, NamedUser)
{
  AccessUniverse a;
  a.universe_table("Roles", "metrics carol\n");
  // The name admits alice, the role admits carol, and the group admits dave only in the row that
  // passes ops. A line with nothing but a negation admits users it does not name, so Remove is
  // open to dave and stays closed to mallory even when ops is passed.
  a.universe_table("Access_list", "TALLY_PORT alice, %metrics, +ops\nRemove !mallory\n");
  struct Row {
    const char *op, *user, *group;
    int want;
  } rows[] = {
      {"TALLY_PORT", "alice", "-", 1},   {"TALLY_PORT", "carol", "-", 1},  {"TALLY_PORT", "dave", "ops", 1},
      {"TALLY_PORT", "dave", "-", 0},    {"TALLY_PORT", "dave", "staff", 0}, {"TALLY_PORT", "bob", "-", 0},
      {"tally_port", "alice", "-", 1},   {"Remove", "dave", "-", 1},       {"Remove", "mallory", "ops", 0},
      {"User_reports", "dave", "-", 1},  {"Add_user", "alice", "-", 0},    {"", "alice", "-", 0},
  };
  Lines commands;
  for (const Row &r : rows)
    commands.insert(commands.end(), {"opfor", r.op, r.user, r.group});
  // The process's own user is on the list and decides nothing here.
  commands.insert(commands.end(), {"op", "TALLY_PORT"});
  // The probe runs as alice in ops, both of which are on the TALLY_PORT line. If its own user or
  // group leaked into the decision, the rows for bob, and for dave without ops, would give 1
  // instead of 0.
  Answers got = a.probe({"alice", "ops"}, commands);
  ASSERT_EQ(got.results.size(), std::size(rows) + 1) << got.out << got.err;
  for (size_t i = 0; i < std::size(rows); i++) {
    const Row &r = rows[i];
    EXPECT_EQ(got.results[i], std::string("opfor ") + r.op + " " + r.user + " " + std::to_string(r.want));
  }
  EXPECT_EQ(got.results.back(), "op TALLY_PORT 1");
}

// With no rule anywhere, user administration stays closed.
TEST(AccessLists, NoListAnywhere)
{
  AccessUniverse a;
  a.make_group("src");
  // A file with nothing valid in it gives no list either.
  a.table("docs", "Access_list", "Frobnicate bob\nCheckout\n# Add_user bob\n");
  for (const char *group : {"src", "docs"}) {
    Answers got = a.probe({"bob", ""}, {"debug", "1", "group", group, "op", "Add_user", "op", "Modify_user", "op",
                                        "Remove_user", "op", "User_scripts", "op", "Checkout", "op", "Issue_create",
                                        "op", "Quarn_down", "op", "Lockout_user"});
    // Four operations are refused without a list and the other four are open. Lockout_user is
    // among the open ones, although the login manager's file can restrict it.
    EXPECT_EQ(got.results, (Lines{"group 0", "op Add_user 0", "op Modify_user 0", "op Remove_user 0",
                                  "op User_scripts 0", "op Checkout 1", "op Issue_create 1", "op Quarn_down 1",
                                  "op Lockout_user 1"}))
        << group;
    // The text about a missing entry belongs to a list that was loaded but lacks the operation.
    // With no list at all it is not printed, even with debug on.
    EXPECT_EQ(got.out.find(No_entry), std::string::npos);
  }
}

// Follows rules from very long lines through entries added by hand to a list built from another
// file, all in one probe process, so the order of the commands decides the answers.
TEST(AccessLists, LongLinesAndMergedRules)
{
  AccessUniverse a;
  std::string names;
  // The 1200 names with their separators come to 14490 characters, and bob stands after the last
  // of them. A reader that cut the line short would miss him and refuse Checkout, and would miss
  // the negation in the Checkin line.
  for (int i = 0; i < 1200; i++)
    names += "member" + std::to_string(i) + ",  ";
  std::string extra = a.table("src", "Extra_list", "Rename bob\nFile_view carol\n");
  a.universe_table("Access_list", "Checkout " + names + "bob\nCheckin\t" + names + "!bob\n");
  // Entries for one operation with the same number are joined whatever the case of the name: after
  // alice and bob with 102, bob may Merge. The entry for carol with 103 then replaces them, and
  // bob gets 0. Building from a missing file also returns 0, reports nothing and leaves the rules
  // from the file before it in place, as File_view shows by staying refused to bob.
  Answers got = a.probe({"bob", ""}, {"group", "src", "op", "Checkout", "op", "Checkin", "load", "0", "entry",
                                      "Merge", "alice", "102", "entry", "merge", "bob", "102", "op", "Merge", "entry",
                                      "MERGE", "carol", "103", "op", "Merge", "build", extra, "102", "2", "build",
                                      extra + ".missing", "102", "2", "op", "Rename", "op", "File_view"});
  EXPECT_EQ(got.results, (Lines{"group 0", "op Checkout 1", "op Checkin 0", "load 0", "entry 0", "entry 0",
                                "op Merge 1", "entry 0", "op Merge 0", "build 0", "build 0", "op Rename 1",
                                "op File_view 0"}));
  EXPECT_EQ(got.err, "");
}

TEST(AccessLists, AdministrationView)
{
  AccessUniverse a;
  // The file does not exist, so the counts below are the operations a view offers for that kind of
  // group, not the lines of a list.
  std::string none = a.universe() + "/no_such_list";
  struct Row {
    const char *group;
    int count;
  } rows[] = {{"-", 57}, {"", 57}, {"++ISSUES++", 16}, {"++ISSUES++.web", 16}, {"src", 26},
              {"src##Threads", 12}, {"++PROJECT++web", 11}, {" ;;LM;; ", 6}};
  Lines commands;
  // Freeing before each view keeps the lists of one row from reaching the next.
  for (const Row &r : rows)
    commands.insert(commands.end(), {"free", "admin", none, r.group});
  Answers got = a.probe({"bob", ""}, commands);
  Lines counts;
  for (const std::string &line : got.results)
    if (line.rfind("admin ", 0) == 0)
      counts.push_back(line);
  ASSERT_EQ(counts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(counts[i], "admin 0 " + std::to_string(rows[i].count)) << "[" << rows[i].group << "]";

  std::string lm = a.lm_list("Add_user alice\nadd_user bob\nCheckout x\nFrobnicate y\n");
  got = a.probe({"bob", ""}, {"admin", lm, " ;;LM;; "});
  EXPECT_EQ(got.results, (Lines{"admin 0 6", "rule QUARN_LM_DOWN||0", "rule ADD_USER|alice, bob|102",
                                "rule MODIFY_USER||0", "rule REMOVE_USER||0", "rule SET_PASSWD_AGING||0",
                                "rule LOCKOUT_USER||0"}));
  EXPECT_EQ(got.err, "Operation Frobnicate is not a valid entry.\nLine 4 of " + lm + "\n\n");
}

// An issues-only operation in a file group's list counts when loading but is
// not shown in that group's view; checks made after a view or after freeing
// the lists load them again rather than answer from what is left.
TEST(AccessLists, ViewOfAFileGroup)
{
  AccessUniverse a;
  std::string list = a.table("src", "Access_list", "Issue_create alice\nCheckout alice\ncheckout bob\nRemove carol\n");
  a.universe_table("Access_list", "Checkin alice\n");
  // Checkin tells whether the lists were loaded again: the universe gives it to alice, so bob gets
  // 0, while lists left empty would let him through with 1.
  Answers got = a.probe({"bob", ""}, {"group", "src", "op", "Checkin", "free", "op", "Checkin", "free", "admin",
                                      list, "src", "op", "Checkout", "op", "Issue_create", "op", "Checkin"});
  const Lines file_ops{"INTRODUCE", "CHECKIN", "CHECKOUT", "READONLY", "PROMOTE", "BRANCH", "FILE_PROPS",
                       "MERGE", "MERGE_CHECKIN", "NEW_FOLDER", "REMOVE_FOLDER", "RENAME", "TERMINATE",
                       "UNCHECKOUT", "REVERT", "FILE_COMMANDS", "USER_SCRIPTS", "FILE_VIEW", "FILE_BUMP",
                       "FILE_REPORTS_MODIFY", "FILE_REPORTS_VIEW", "WWW_LOGGER_CONFIG_VIEW",
                       "WWW_LOGGER_CONFIG_MODIFY", "REMOVE", "TALLY_PORT", "USER_REPORTS"};
  Lines want{"group 0", "op Checkin 0", "op Checkin 0", "admin 0 26"};
  // The view shows only the file it was given, so CHECKIN is empty here although the universe has
  // a rule for it. The order of the names is the order in which the rules are printed.
  for (const std::string &op : file_ops) {
    if (op == "CHECKOUT")
      want.push_back("rule CHECKOUT|alice, bob|103");
    else if (op == "REMOVE")
      want.push_back("rule REMOVE|carol|103");
    else
      want.push_back("rule " + op + "||0");
  }
  want.insert(want.end(), {"op Checkout 1", "op Issue_create 0", "op Checkin 0"});
  EXPECT_EQ(got.results, want);
}

// Every table keeps what it read until the group changes; a forced reload
// renews only the access lists.
TEST(AccessTables, KeptUntilTheGroupChanges)
{
  AccessUniverse a;
  const std::string g = "++ISSUES++";
  std::string list = a.table(g, "Access_list", "Checkout alice\nIssue_view %devs\n");
  a.table(g, "Roles", "devs bob\n");
  a.table(g, "Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tnew,open\n");
  a.table(g, "Permissions", "new\topen\tbob\n");
  a.table(g, "Insensitive", "State\tnew\tbob\tTitle\n");
  a.make_group("other");
  const Lines ask{"op", "Checkout", "op", "Issue_view", "in", "%devs", "perm", "0", "1", "sens"};
  Lines commands{"group", g, "attrs", "1"};
  commands.insert(commands.end(), ask.begin(), ask.end());
  // The files change under the running probe: the access list goes away and the three other tables
  // now name alice instead of bob. The same questions must still get the old answers.
  commands.insert(commands.end(), {"rm", list, "write", a.tables(g) + "/Roles", "devs alice\n", "write",
                                   a.tables(g) + "/Permissions", "new\topen\talice\n", "write",
                                   a.tables(g) + "/Insensitive", "State\tnew\talice\tTitle\n"});
  commands.insert(commands.end(), ask.begin(), ask.end());
  commands.push_back("reload");
  commands.insert(commands.end(), ask.begin(), ask.end());
  commands.insert(commands.end(), {"group", "other"});
  commands.insert(commands.end(), ask.begin(), ask.end());
  commands.insert(commands.end(), {"group", g});
  commands.insert(commands.end(), ask.begin(), ask.end());
  Answers got = a.probe({"bob", ""}, commands);
  const Lines first{"op Checkout 0", "op Issue_view 1", "in 1", "perm 1 []", "rule State|0|Title|1|0|0", "sens 1"};
  Lines want{"group 0", "attrs 0 2"};
  want.insert(want.end(), first.begin(), first.end());
  want.insert(want.end(), {"rm 0", "write 0", "write 0", "write 0"});
  want.insert(want.end(), first.begin(), first.end());
  // With its list gone, Checkout turns from 0 to 1 after the reload. Role, permission and
  // sensitivity answers still come from the tables read before the rewrite.
  want.insert(want.end(), {"reload 0", "op Checkout 1", "op Issue_view 1", "in 1", "perm 1 []",
                           "rule State|0|Title|1|0|0", "sens 1"});
  want.insert(want.end(), {"group 0", "op Checkout 1", "op Issue_view 1", "in 0", "perm 1 []", "sens 0"});
  // Coming back to the first group reads the rewritten tables, so bob is out of the role, the
  // permission and the sensitivity rule. The attribute descriptors were not asked for again and
  // still serve.
  want.insert(want.end(), {"group 0", "op Checkout 1", "op Issue_view 1", "in 0", "perm 0 []",
                           "rule State|0|Title|0|0|0", "sens 1"});
  EXPECT_EQ(got.results, want);
}

// A list read again is the file as it is now: rewritten with other bytes of
// the same size, then with the first bytes again, each reload answers by the
// file of the moment, and says again what is wrong in it. A group's rule
// replaces the universe's however often the same files are read.
TEST(AccessLists, EveryReloadReadsTheFileAsItIsNow)
{
  AccessUniverse a;
  const std::string first = "Checkout alice, bob\nCheckout carol\nFrobnicate x\nRename alice\n";
  // Only contents differ, not length: bxb takes bob off Checkout, and two trailing spaces make
  // "bob  " as long as alice. A reload that compared sizes alone would keep the old answers.
  const std::string second = "Checkout alice, bxb\nCheckout carol\nFrobnicate y\nRename bob  \n";
  ASSERT_EQ(first.size(), second.size());
  const std::string list = a.universe_table("Access_list", first);
  a.table("src", "Access_list", "Rename dave\nrename  carol\n");
  const Lines ask{"op", "Checkout", "op", "Rename"};
  Lines commands{"group", "src"};
  for (const std::string *text : {&first, &first, &second, &second, &first}) {
    commands.insert(commands.end(), {"write", list, *text, "reload"});
    commands.insert(commands.end(), ask.begin(), ask.end());
  }
  Answers bob = a.probe({"bob", ""}, commands), carol = a.probe({"carol", ""}, commands);
  const Lines once{"write 0", "reload 0", "op Checkout 1", "op Rename 0"},
      changed{"write 0", "reload 0", "op Checkout 0", "op Rename 0"};
  Lines want{"group 0"};
  for (const Lines *step : {&once, &once, &changed, &changed, &once})
    want.insert(want.end(), step->begin(), step->end());
  EXPECT_EQ(bob.results, want);
  // carol is on Checkout in both texts and on the group's second Rename line, so she must be
  // allowed at every step.
  for (size_t at = 0; at < carol.results.size(); at++)
    if (carol.results[at].rfind("op ", 0) == 0)
      EXPECT_EQ(carol.results[at].back(), '1') << carol.results[at] << " at " << at;
  // One message a reload, whether the bytes are new or not.
  std::string invalid;
  // Five reloads give five messages, so the group command at the start loads no access list by
  // itself. The message names the operation and not its users, so one text fits both versions of
  // the file.
  for (int i = 0; i < 5; i++)
    invalid += "Operation Frobnicate is not a valid entry.\nLine 3 of " + list + "\n\n";
  EXPECT_EQ(bob.err, invalid);
  EXPECT_EQ(carol.err, invalid);
}

// The administration view changes the daemon's rules in place: a reload
// after it answers by the files again, though their bytes are the same.
TEST(AccessLists, AReloadAfterTheAdministrationViewAnswersByTheFiles)
{
  AccessUniverse a;
  const std::string list = a.universe_table("Access_list", "Checkout alice\n");
  Answers got = a.probe({"bob", ""}, {"op", "Checkin", "op", "Checkout", "admin", list, "", "reload", "op",
                                      "Checkin", "op", "Checkout", "reload", "op", "Checkin"});
  // The view prints its own rule lines, which are not the subject here, so only the answers to op
  // and reload are kept.
  Lines asked;
  for (const std::string &line : got.results)
    if (line.rfind("op ", 0) == 0 || line.rfind("reload ", 0) == 0)
      asked.push_back(line);
  EXPECT_EQ(asked, (Lines{"op Checkin 1", "op Checkout 0", "reload 0", "op Checkin 1", "op Checkout 0", "reload 0",
                          "op Checkin 1"}));
}

} // namespace
