// Field sensitivity rules from the Insensitive table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_rig.h"

using namespace access_test;

namespace {

// Checks how the probe reads the Insensitive table against a fixed set of attribute descriptors. A
// test writes the tables, selects the group, loads the descriptors with attrs and then asks for
// the rules with sens, which prints a line per accepted rule and their count. The position of an
// attribute in this table is its index, from 0 for Title to 5 for Area, and the position of a
// value in its list is the value's index, so changing the order here changes the expected numbers.
const char *const Attrs = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tnew,open,closed\n"
                          "ONE_OF_MANY\tPriority\tlow,high\n"
                          "CHECK_BOX\tUrgent\tno\n"
                          "X_OF_MANY_LIST\tPlatforms\tlinux,bsd\n"
                          "ONE_OF_MANY_LIST\tArea\tui,core\n";

// Of the 17 lines one is a comment, five make rules and eleven are reported, each under its own
// line number with the comment counted. A bad line does not stop the ones after it.
TEST(Insensitive, RulesAndEveryFault)
{
  AccessUniverse a;
  a.universe_table("Roles", "devs alice, bob\n");
  a.table("++ISSUES++", "Attributes", Attrs);
  std::string long_who;
  for (int i = 0; i < 1000; i++)
    long_who += "viewer" + std::to_string(i) + ", ";
  long_who += "bob";
  // Only tabs separate columns, so the line written with spaces is taken as one long attribute
  // name. Repeated tabs count as one and a column after the fourth is ignored, as the State line
  // shows; its list of names runs to 10893 characters with bob at the very end.
  a.table("++ISSUES++", "Insensitive",
          "# rules\n"
          "Priority\thigh\t%devs\tTitle\n"
          "Urgent\t1\t!bob\tTitle\n"
          "Platforms\tbsd\t*\tPriority\n"
          "Bogus\tx\t*\tTitle\n"
          "Title\tx\t*\tPriority\n"
          "Priority\n"
          "Priority\turgent\t*\tTitle\n"
          "Priority\tlow\n"
          "Priority\tlow\t*\n"
          "Priority\tlow\t*\tPriority\n"
          "Priority\tlow\t*\tNothing\n"
          "Urgent\tyes\t*\tTitle\n"
          "Priority low * Title\n"
          "State\t\tclosed\t\t" + long_who + "\tArea\textra\n"
          "Area\tcore\tcarol\tState\n"
          "Urgent\t-1\t*\tTitle\n");
  Answers got = a.probe({"bob", ""}, {"group", "++ISSUES++", "attrs", "1", "sens"});
  // A rule line gives the attribute, the value's index, the affected attribute and whether the
  // rule names this user; the last two numbers are 1 for a check box and for a list type. So State
  // with closed, the third value, gives "State|2|Area|1|0|0" for bob.
  EXPECT_EQ(got.results, (Lines{"group 0", "attrs 0 6", "rule Priority|1|Title|1|0|0", "rule Urgent|1|Title|0|1|0",
                                "rule Platforms|1|Priority|1|0|1", "rule State|2|Area|1|0|0",
                                "rule Area|1|State|0|0|1", "sens 5"}));
  EXPECT_EQ(got.err, "Attribute Bogus specified on line 5 of the Insensitive file is invalid.\n"
                     "Attribute Title specified on line 6 of the Insensitive file is not a\nvalid type.\n"
                     "No 'value' specified on line 7 of the Insensitive file.\n"
                     "Attribute value urgent specified on line 8 of the Insensitive file is invalid.\n"
                     "No 'who' specified on line 9 of the Insensitive file.\n"
                     "No 'affected item' specified on line 10 of the Insensitive file.\n"
                     "Attribute Priority on line 11 of the Insensitive file cannot operate on itself.\n"
                     "Attribute Nothing specified on line 12 of the Insensitive file is invalid.\n"
                     "Attribute value yes specified on line 13 of the Insensitive file is invalid.\n"
                     "Attribute Priority low * Title specified on line 14 of the Insensitive file is invalid.\n"
                     "Attribute value -1 specified on line 17 of the Insensitive file is invalid.\n");

  // Rules that do not name the user are still kept and counted: carol also gets five, with the
  // user number turned on the four lines that tell her from bob.
  got = a.probe({"carol", ""}, {"group", "++ISSUES++", "attrs", "1", "sens"});
  EXPECT_EQ(got.results, (Lines{"group 0", "attrs 0 6", "rule Priority|1|Title|0|0|0", "rule Urgent|1|Title|1|1|0",
                                "rule Platforms|1|Priority|1|0|1", "rule State|2|Area|0|0|0",
                                "rule Area|1|State|1|0|1", "sens 5"}));
}

// Names and values match by exact case, and -1 means not found. A check box has no list of values,
// so the number itself is the index: 7 gives 7, while "1x" and an empty text fail. Text fields and
// attribute indexes outside 0 to 5 give -1.
TEST(Insensitive, AttributeAndValueIndexes)
{
  AccessUniverse a;
  a.table("++ISSUES++", "Attributes", Attrs);
  struct Row {
    Lines call;
    const char *want;
  } rows[] = {
      {{"attrindex", "Title"}, "attrindex 0"},     {{"attrindex", "Area"}, "attrindex 5"},
      {{"attrindex", "title"}, "attrindex -1"},    {{"attrindex", "Nothing"}, "attrindex -1"},
      {{"valindex", "2", "high"}, "valindex 1"},   {{"valindex", "2", "High"}, "valindex -1"},
      {{"valindex", "1", "closed"}, "valindex 2"}, {{"valindex", "4", "bsd"}, "valindex 1"},
      {{"valindex", "3", "7"}, "valindex 7"},      {{"valindex", "3", "x"}, "valindex -1"},
      {{"valindex", "3", "1x"}, "valindex -1"},    {{"valindex", "3", ""}, "valindex -1"},
      {{"valindex", "0", "x"}, "valindex -1"},     {{"valindex", "6", "ui"}, "valindex -1"},
      {{"valindex", "-1", "ui"}, "valindex -1"},
  };
  Lines commands{"group", "++ISSUES++", "attrs", "1"};
  for (const Row &r : rows)
    commands.insert(commands.end(), r.call.begin(), r.call.end());
  Answers got = a.probe({"bob", ""}, commands);
  ASSERT_EQ(got.results.size(), std::size(rows) + 2);
  // The first two results belong to group and attrs, so the rows start at the third.
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(got.results[i + 2], rows[i].want) << rows[i].call[1];
}

TEST(Insensitive, MissingTableOrNoDescriptors)
{
  AccessUniverse a;
  a.table("++ISSUES++", "Attributes", Attrs);
  a.table("++ISSUES++", "Insensitive", "Priority\thigh\t*\tTitle\n");
  a.make_group("other");
  // A call without descriptors loads nothing and keeps nothing from loading
  // when they come.
  Answers got = a.probe({"bob", ""}, {"group", "++ISSUES++", "sens", "attrs", "1", "sens", "group", "other", "sens"});
  EXPECT_EQ(got.results,
            (Lines{"group 0", "sens 0", "attrs 0 6", "rule Priority|1|Title|1|0|0", "sens 1", "group 0", "sens 0"}));
  EXPECT_EQ(got.err, "");
}

} // namespace
