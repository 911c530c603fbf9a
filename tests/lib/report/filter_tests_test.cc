// The mechanics the main list's, the report's and the web's filters share.
#include <gtest/gtest.h>

#include <string>

#include "filter_tests.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"

namespace {

// The result has three values: 1 passes the item, 0 rejects it, and -1 leaves the decision to the
// filter's own tests. The rows fix the order too: a terminated folder still passes, and with
// nothing loaded even a terminated item does.
TEST(FilterTests, TheFrameBeforeEveryFiltersOwnTests)
{
  struct Row {
    const char *what;
    bool dir, terminated, loaded;
    int decided;
  };
  const Row rows[] = {
      {"a folder", true, false, true, 1},          {"a terminated folder", true, true, true, 1},
      {"nothing loaded", false, true, false, 1},  {"a terminated item", false, true, true, 0},
      {"an item for the tests", false, false, true, -1},
  };
  for (const Row &r : rows) {
    // A fresh zeroed item for each row, so no field carries over from the row before.
    file_summary_t item{};
    item.is_dir = r.dir;
    item.is_terminated = r.terminated;
    EXPECT_EQ(filter_frame(&item, r.loaded), r.decided) << r.what;
  }
}

TEST(FilterTests, ChoicesAndRanges)
{
  const qn_boolean_t flags[] = {0, 1, 0};
  struct Row {
    int index;
    bool passes;
  };
  // Index 3 is valid among the attribute's four choices but lies past the three flags, and -1 lies
  // before them; both must fail.
  for (const Row &r : {Row{1, true}, Row{0, false}, Row{2, false}, Row{3, false}, Row{-1, false}}) {
    attr_val_t v{};
    v.oom_index = r.index;
    EXPECT_EQ(filter_choice_passes(v, 4, flags, 3), r.passes) << r.index;
  }
  attr_val_t one{};
  one.oom_index = 1;
  EXPECT_FALSE(filter_choice_passes(one, 4, nullptr, 3));
  // Flags the attribute's choices end before do not count.
  EXPECT_FALSE(filter_choice_passes(one, 1, flags, 3));

  // Choices 0 and 2 are selected. `flags` wants 1 and shares nothing with them; `last` wants 2 and
  // meets them there. Cutting either count to 2 hides that index, so the match is lost.
  qn_boolean_t chosen[] = {1, 0, 1};
  attr_val_t multi{};
  multi.xom_selected = chosen;
  const qn_boolean_t last[] = {0, 0, 1};
  EXPECT_FALSE(filter_choices_meet(multi, 3, flags, 3));
  EXPECT_TRUE(filter_choices_meet(multi, 3, last, 3));
  EXPECT_FALSE(filter_choices_meet(multi, 2, last, 3));
  EXPECT_FALSE(filter_choices_meet(multi, 3, last, 2));
  // Its xom_selected is null, which counts as nothing selected.
  attr_val_t none{};
  EXPECT_FALSE(filter_choices_meet(none, 3, flags, 3));

  EXPECT_TRUE(filter_any_flag(flags, 3));
  EXPECT_FALSE(filter_any_flag(flags, 1));
  EXPECT_FALSE(filter_any_flag(nullptr, 3));

  // Both ends belong to the range.
  EXPECT_TRUE(filter_in_range(10, 10, 20));
  EXPECT_TRUE(filter_in_range(20, 10, 20));
  EXPECT_FALSE(filter_in_range(9, 10, 20));
  EXPECT_FALSE(filter_in_range(21, 10, 20));
}

TEST(FilterTests, ExpressionsAndNames)
{
  EXPECT_TRUE(filter_text_matches("^ab", "abc", 0));
  EXPECT_FALSE(filter_text_matches("^ab", "xabc", 0));
  // An empty expression matches any text, a null one matches none, and a null text is treated as
  // an empty text.
  EXPECT_TRUE(filter_text_matches("", "anything", 0));
  EXPECT_FALSE(filter_text_matches(nullptr, "anything", 0));
  EXPECT_TRUE(filter_text_matches("^$", nullptr, 0));

  // Outer blanks are dropped, "?" stands for one character and "*" for any run, but the dot is
  // literal. So "main.c" matches and "mainXc" does not.
  const std::string wild = wildcard_expression("  ma?n.*  ");
  EXPECT_TRUE(filter_text_matches(wild.c_str(), "main.c", 0));
  EXPECT_FALSE(filter_text_matches(wild.c_str(), "mainXc", 0));
  EXPECT_EQ(wildcard_expression(nullptr), wildcard_expression(""));
  EXPECT_TRUE(filter_text_matches(wildcard_expression("").c_str(), "any.name", 0));

  EXPECT_EQ(regex_expression("Ab", false), "Ab");
  EXPECT_EQ(regex_expression("", true), "");
  EXPECT_EQ(regex_expression(nullptr, true), "");
  // Case folding is built into the expression itself: the match call passes 0 as before, and the
  // unfolded "^main" fails on the same name.
  const std::string folded = regex_expression("^main", true);
  EXPECT_TRUE(filter_text_matches(folded.c_str(), "MAIN.c", 0));
  EXPECT_FALSE(filter_text_matches("^main", "MAIN.c", 0));
}

} // namespace
