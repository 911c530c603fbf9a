// quarn compare: attribute and state differences of two Info texts, in
// their fixed columns and, for states, in the group's state order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

// Compares two small Info texts through the real `quarn compare` command and checks its report
// byte for byte. The fixture writes an old and a new text plus an Attributes file that gives the
// order of the states, and `compare` starts the command with whatever arguments a test passes. One
// test covers attributes, one covers states, and the last one covers the calls that end with a
// message and status 1.
const std::string Usage = "Usage:  quarn compare <file1> <file2> <ATTRIBUTE | STATE <Attributes file>>\n";

class QuarnCompare : public ::testing::Test {
 protected:
  void SetUp() override
  {
    const std::string long_value(600, 'v');
    // The old text holds the awkward forms: a commented-out Priority that must not count, doubled
    // tabs round Owner, a label longer than its column, a value of 600 characters and an attribute
    // without a value.
    write_file(dir_.file("old"), "LATEST_VERSION\t1.3\n"
                                 "STATE\tNew\t1.1\nSTATE\tOpen\t1.2\nSTATE\tReview\t1.2\nSTATE\tQA\t1.1\n"
                                 "# ATTRIBUTE\tPriority\tMedium\n\n"
                                 "ATTRIBUTE\tPriority\tHigh\nATTRIBUTE\t\tOwner\t\tbob\n"
                                 "ATTRIBUTE\tA_very_long_attribute_label\tx\nATTRIBUTE\tNotes\t" +
                                     long_value + "\nATTRIBUTE\tEmpty\n");
    // The last line has no line end, so Empty must still be read as equal to the old text's Empty.
    write_file(dir_.file("new"), "STATE\tNew\t1.1\nSTATE\tOpen\t1.3\nSTATE\tClosed\t1.4\nSTATE\tQA\t1.5\n"
                                 "ATTRIBUTE\tPriority\tLow\nATTRIBUTE\tSeverity\t2\n"
                                 "ATTRIBUTE\tA_very_long_attribute_label\ty\nATTRIBUTE\tNotes\t" +
                                     long_value + "w\nATTRIBUTE\tEmpty");
    // QA is no state of the group; O and STATE occur in other states' lines.
    write_file(dir_.file("Attributes"), "# the group's states\nTEXT_FIELD\tTitle\t40\n"
                                        "STATE\tStatus\tNew,Open, Review,O,STATE,Closed,Done\tx\n");
  }
  // The subcommand is part of `args`, which lets a test run the command under either of its names.
  RunResult compare(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, u_.env());
  }
  // Counts the direct entries of the directory and does not descend into subdirectories.
  static size_t entries_of(const std::string &dir)
  {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
      n++;
    return n;
  }
  TempUniverse u_;
  TempDir dir_;
};

TEST_F(QuarnCompare, Attributes)
{
  for (const char *name : {"compare", "cmp"}) {
    SCOPED_TRACE(name);
    RunResult r = compare({name, dir_.file("old"), dir_.file("new"), "ATTRIBUTE"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The report is sorted by label and not by place in the files. Labels are padded or cut to 20
    // columns, so "A_very_long_attribute_label" ends after "attribut", but values are printed
    // whole. Empty is the same on both sides and gives no line.
    EXPECT_EQ(r.out, "ATTRIBUTE  A_very_long_attribut\tCHANGED\t'x' to 'y'\n"
                     "ATTRIBUTE  Notes               \tCHANGED\t'" +
                         std::string(600, 'v') + "' to '" + std::string(600, 'v') +
                         "w'\n"
                         "ATTRIBUTE  Owner               \tDELETED\n"
                         "ATTRIBUTE  Priority            \tCHANGED\t'High' to 'Low'\n"
                         "ATTRIBUTE  Severity            \tNEW\t2\n");
    EXPECT_EQ(r.err, "");
  }
  RunResult same = compare({"compare", dir_.file("old"), dir_.file("old"), "ATTRIBUTE"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
}

TEST_F(QuarnCompare, StatesInTheGroupsOrder)
{
  RunResult r = compare({"compare", dir_.file("old"), dir_.file("new"), "STATE", dir_.file("Attributes")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The Attributes file lists Review before Closed, so the deleted state comes first, against the
  // alphabet. New has the same version in both texts and is left out. QA changed from 1.1 to 1.5
  // but is missing from the group's list, so it is not reported.
  EXPECT_EQ(r.out, "STATE      Open                \tCHANGED\t'1.2' to '1.3'\n"
                   "STATE      Review              \tDELETED\n"
                   "STATE      Closed              \tNEW\t1.4\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entries_of(u_.tmp), 0u) << "nothing left behind";
}

TEST_F(QuarnCompare, Refusals)
{
  // Longer than a file name may be, so opening it fails; the message still has to repeat the name
  // in full.
  const std::string long_name(10000, 'n');
  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string err;
  };
  // The number of arguments is judged before the files: "a" and "b" do not exist in the row with
  // too many, yet the answer is the usage text. The kind is case-sensitive, so "attribute" is
  // refused.
  const Row rows[] = {
      {"STATE without the Attributes file", {"compare", dir_.file("old"), dir_.file("new"), "STATE"}, Usage},
      {"too few", {"compare", dir_.file("old"), dir_.file("new")}, Usage},
      {"too many", {"compare", "a", "b", "ATTRIBUTE", "c", "d"}, Usage},
      {"missing first file", {"compare", dir_.file("x"), dir_.file("new"), "ATTRIBUTE"},
       "Unable to open " + dir_.file("x") + " for reading.\n"},
      {"missing second file", {"compare", dir_.file("old"), long_name, "ATTRIBUTE"},
       "Unable to open " + long_name + " for reading.\n"},
      {"unknown kind", {"compare", dir_.file("old"), dir_.file("new"), "attribute"},
       "Sorry, only STATE and ATTRIBUTE are legal types.\n"},
      {"missing Attributes file", {"compare", dir_.file("old"), dir_.file("new"), "STATE", dir_.file("none")},
       "Unable to open " + dir_.file("none") + " for reading.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = compare(row.args);
    EXPECT_EQ(r.status, 1);
    // A refusal leaves standard output empty; the message goes to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
}

} // namespace
