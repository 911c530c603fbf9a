// The issue list's line, its two date columns and its order, with the time
// zone fixed: the half-year and whole-day bounds, the four layouts and a
// line cut to its room, the order by the Filter and Sort window's ranks and
// toggles (through the hook it registers), and the state test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <ctime>
#include <string>
#include <vector>

#include "issue_list_line.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "report_filter.h"

namespace {

// The zone of every test here: far from UTC, with summer time.
class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override
  {
    const char *tz = getenv("TZ");
    had_ = tz != nullptr;
    if (had_)
      saved_ = tz;
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override
  {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// 2026-12-19 12:00:00 UTC, 07:00 in New York.
constexpr time_t Now = 1797681600;

// A group of attributes given by type, with three choices for the list
// kinds, and issues with a name, a state, a modification time and values.
struct Group {
  std::vector<attr_desc_t> descs;
  std::vector<attr_desc_t *> pointers;
  list_attr_desc_t choices{3, nullptr, 0, nullptr};
  std::vector<char *> choice_texts;
  std::vector<std::string> choice_store{"zeta", "alpha", "mid"};

  explicit Group(const std::vector<attr_type_t> &types)
  {
    for (std::string &c : choice_store)
      choice_texts.push_back(c.data());
    choices.choice_string = choice_texts.data();
    descs.resize(types.size());
    for (size_t k = 0; k < types.size(); k++) {
      descs[k].type = types[k];
      descs[k].l_info = &choices;
    }
    for (attr_desc_t &d : descs)
      pointers.push_back(&d);
  }
};

struct Issue {
  std::string name;
  std::vector<attr_val_t> values;
  std::deque<std::string> texts; // stays where it is as it grows
  file_summary_t summary{};

  Issue(const std::string &n, int state, time_t modified, size_t attrs) : name(n), values(attrs)
  {
    summary.filename = name.data();
    summary.num_states = static_cast<short>(state);
    summary.last_modified_sec = modified;
    summary.attr_val = values.data();
  }
  void text(size_t k, const std::string &t)
  {
    texts.push_back(t);
    values[k].text_string = texts.back().data();
  }
};

// The order issue_sorter gives, as names.
std::vector<std::string> sorted(std::vector<Issue> &issues)
{
  std::vector<file_summary_t *> array;
  for (Issue &i : issues)
    array.push_back(&i.summary);
  array.push_back(nullptr);
  file_summary_t **p = array.data();
  int n = static_cast<int>(issues.size());
  issue_sorter(&p, &n);
  std::vector<std::string> names;
  for (int k = 0; k < n; k++)
    names.push_back(p[k]->filename);
  return names;
}

// What the hook hands the sorter for the running test.
issue_sort_view_t Shown;
void shown_view(issue_sort_view_t *view)
{
  *view = Shown;
}

TEST_F(FixedZone, TheDateColumns)
{
  const struct {
    long long ago;
    const char *date;
    const char *days;
  } rows[] = {
      {15768000, "Jun 19  2026", " 182"},     // exactly half a year: the year
      {15767999, "Jun 19 20:00", " 182"},     // a second less: the hour
      {86400, "Dec 18 07:00", "   1"},        // exactly a day
      {86399, "Dec 18 07:00", "   0"},        // a second less
      {0, "Dec 19 07:00", "   0"},
      {-3 * 86400, "Dec 22 07:00", "  -3"},  // in the future: the hour form
      {-86399, "Dec 20 06:59", "   0"},      // truncated toward zero
      {40000LL * 86400, "Jun 14  1917", "40000"}, // wider than four columns
      {-1000LL * 86400, "Sep 14 08:00", "-1000"}, // a sign before four digits too
  };
  for (const auto &r : rows) {
    const time_t t = Now - static_cast<time_t>(r.ago);
    EXPECT_STREQ(issue_timestring_at(t, Now), r.date) << r.ago;
    EXPECT_EQ(strlen(issue_timestring_at(t, Now)), 12u) << r.ago;
    EXPECT_STREQ(issue_daystring_at(t, Now), r.days) << r.ago;
  }
  // Each routine has its own buffer: one does not spoil the other's text.
  const char *date = issue_timestring_at(Now, Now);
  issue_daystring_at(0, Now);
  EXPECT_STREQ(date, "Dec 19 07:00");
  // A time whose year local time cannot hold is blanks, not a crash.
  EXPECT_STREQ(issue_timestring_at(static_cast<time_t>(1) << 62, Now), "            ");
  // Against the clock.
  const time_t now = time(nullptr);
  EXPECT_EQ(strlen(issue_timestring(now)), 12u);
  EXPECT_STREQ(issue_daystring(now - 86400 * 3 - 10), "   3");
}

// The date column as the C library's strftime writes it, at every hour and
// minute, in every month, on days of one and two digits, on both sides of
// half a year and across the zone's changes of season.
TEST_F(FixedZone, TheDateColumnIsTheLibraryFormat)
{
  for (long long step = 0; step < 3 * 366 * 24; step++) {
    const time_t t = Now - static_cast<time_t>(2 * 366 * 86400LL) + static_cast<time_t>(step * 3600 + step % 60 * 61);
    struct tm local;
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    const bool recent = static_cast<double>(Now) - static_cast<double>(t) < 15768000.0;
    char want[32];
    ASSERT_GT(strftime(want, sizeof want, recent ? "%h %e %H:%M" : "%h %e  %Y", &local), 0u);
    ASSERT_STREQ(issue_timestring_at(t, Now), want) << t;
  }
}

TEST_F(FixedZone, TheFourLayoutsAndTheRoom)
{
  Group g({TEXT_FIELD, ONE_OF_MANY});
  Issue i("I...-.42", 1, Now - 200LL * 86400, 2);
  i.text(0, "Printer jams");
  // The column texts of the real clock, as format_line reads it.
  const std::string date = issue_timestring(i.summary.last_modified_sec);
  const std::string days = issue_daystring(i.summary.last_modified_sec);
  const struct {
    int date, days;
    std::string line;
  } rows[] = {
      {0, 0, "I...-.42 Printer jams"},
      {1, 0, "I...-.42  " + date + "  Printer jams"},
      {0, 1, "I...-.42  " + days + " days  Printer jams"},
      {1, 1, "I...-.42  " + date + "  " + days + " days  Printer jams"},
  };
  char line[2048];
  for (const auto &r : rows) {
    const int n = format_line(&i.summary, g.pointers[0], line, sizeof line, r.date, r.days);
    EXPECT_EQ(line, r.line) << r.date << r.days;
    EXPECT_EQ(n, static_cast<int>(r.line.size()));
  }
  // A 100 KB title is cut at the room the caller gives, never past it.
  const std::string big(100 * 1024, 'x');
  i.text(0, big);
  std::vector<char> room(2048 + 16, '#');
  const int n = format_line(&i.summary, g.pointers[0], room.data(), 2048, 1, 1);
  EXPECT_EQ(n, 2047);
  EXPECT_EQ(strlen(room.data()), 2047u);
  EXPECT_EQ(std::string(room.data(), 9), "I...-.42 ");
  EXPECT_EQ(room[2048], '#');
  // So without the date columns, and a row that just fits is whole.
  EXPECT_EQ(format_line(&i.summary, g.pointers[0], room.data(), 2048, 0, 0), 2047);
  EXPECT_EQ(strlen(room.data()), 2047u);
  EXPECT_EQ(room[2048], '#');
  i.text(0, std::string(2047 - 9, 'y'));
  EXPECT_EQ(format_line(&i.summary, g.pointers[0], room.data(), 2048, 0, 0), 2047);
  EXPECT_EQ(std::string(room.data()), "I...-.42 " + std::string(2047 - 9, 'y'));
  i.text(0, std::string(2047 - 8, 'y'));
  EXPECT_EQ(format_line(&i.summary, g.pointers[0], room.data(), 2048, 0, 0), 2047);
  EXPECT_EQ(std::string(room.data()), "I...-.42 " + std::string(2047 - 9, 'y'));
  EXPECT_EQ(format_line(&i.summary, g.pointers[0], room.data(), 1, 0, 0), 0);
  EXPECT_EQ(room[0], '\0');
  // The title as a text of another kind: a choice's text; none for others.
  Group choice({ONE_OF_MANY, TEXT_FIELD});
  Issue c("I...-..7", 1, Now, 2);
  c.values[0].oom_index = 2;
  format_line(&c.summary, choice.pointers[0], line, sizeof line, 0, 0);
  EXPECT_STREQ(line, "I...-..7 mid");
  c.values[0].oom_index = 9;
  format_line(&c.summary, choice.pointers[0], line, sizeof line, 0, 0);
  EXPECT_STREQ(line, "I...-..7 ");
  Group check({CHECK_BOX});
  format_line(&c.summary, check.pointers[0], line, sizeof line, 0, 0);
  EXPECT_STREQ(line, "I...-..7 ");
}

// Issues of a group: 0 Title (text), 1 Severity (choice), 2 State, 3 Due
// (time stamp), 4 Tags (x-of-many), 5 Urgent (check box), 6 Banner
// (label), 7 Kind (binary), 8 Stage (state text), 9 Notes (text pane),
// 10 Memo (TEXT).
class IssueOrder : public FixedZone {
 protected:
  Group g{{TEXT_FIELD, ONE_OF_MANY, STATE, TIME_STAMP, X_OF_MANY, CHECK_BOX, LABEL, BINARY, STATE_TEXT, TEXT_PANE,
           TEXT}};
  std::vector<Issue> issues;
  std::vector<int> ranks = std::vector<int>(11, 0);

  void SetUp() override
  {
    FixedZone::SetUp();
    // name, title, severity index, state, due, modified
    const struct {
      const char *name, *title;
      int severity, state;
      time_t due, modified;
      const char *memo;
    } rows[] = {
        {"I...-..3", "beta", 0, 2, 300, 9500, "b"},
        {"I...-..1", "alpha", 2, 1, 100, 7000, "c"},
        {"I...-..4", "Beta", 1, 3, 200, 6000, "a"},
        {"I...-..2", "alpha", 0, 2, 300, 9000, "b"},
    };
    issues.reserve(4);
    for (const auto &r : rows) {
      issues.emplace_back(r.name, r.state, r.modified, 11);
      Issue &i = issues.back();
      i.text(0, r.title);
      i.values[1].oom_index = static_cast<short>(r.severity);
      i.values[3].time_stamp = r.due;
      i.text(10, r.memo);
      i.values[5].checked = r.severity == 0 ? 1 : 0;
    }
    Shown = {};
    Shown.count = 11;
    Shown.descs = g.pointers.data();
    Shown.ranks = ranks.data();
    set_issue_sort_hook(shown_view);
  }
  void TearDown() override
  {
    set_issue_sort_hook(nullptr);
    FixedZone::TearDown();
  }
  std::vector<std::string> order(const std::vector<std::pair<int, int>> &ranked, int invert = 0, int by_date = 0)
  {
    std::fill(ranks.begin(), ranks.end(), 0);
    for (const auto &[attr, rank] : ranked)
      ranks[static_cast<size_t>(attr)] = rank;
    Shown.invert = invert;
    Shown.by_mod_date = by_date;
    return sorted(issues);
  }
};

using Names = std::vector<std::string>;

TEST_F(IssueOrder, RanksAndToggles)
{
  const Names by_name{"I...-..1", "I...-..2", "I...-..3", "I...-..4"};
  const struct {
    const char *what;
    std::vector<std::pair<int, int>> ranked;
    int invert, by_date;
    Names want;
  } rows[] = {
      {"no rank: names", {}, 0, 0, by_name},
      {"inverted: names descending", {}, 1, 0, {"I...-..4", "I...-..3", "I...-..2", "I...-..1"}},
      {"date alone: newest first", {}, 0, 1, {"I...-..3", "I...-..2", "I...-..1", "I...-..4"}},
      {"choice by index, not text (zeta < alpha < mid)",
       {{1, 1}}, 0, 0, {"I...-..2", "I...-..3", "I...-..4", "I...-..1"}},
      {"equal choice: newest first with the date toggle",
       {{1, 1}}, 0, 1, {"I...-..3", "I...-..2", "I...-..4", "I...-..1"}},
      {"text: case-sensitive bytes, equal ones by name",
       {{0, 1}}, 0, 0, {"I...-..4", "I...-..1", "I...-..2", "I...-..3"}},
      {"equal text by date", {{0, 1}}, 0, 1, {"I...-..4", "I...-..2", "I...-..1", "I...-..3"}},
      {"state: lower first", {{2, 1}}, 0, 0, {"I...-..1", "I...-..2", "I...-..3", "I...-..4"}},
      {"time stamp: newest first", {{3, 1}}, 0, 0, {"I...-..2", "I...-..3", "I...-..4", "I...-..1"}},
      {"TEXT gives a key", {{10, 1}}, 0, 0, {"I...-..4", "I...-..2", "I...-..3", "I...-..1"}},
      {"rank 2 after rank 1", {{1, 2}, {2, 1}}, 0, 0, {"I...-..1", "I...-..2", "I...-..3", "I...-..4"}},
      {"one rank: panel order", {{2, 3}, {0, 3}}, 0, 0, {"I...-..4", "I...-..1", "I...-..2", "I...-..3"}},
      {"inverted ranks run backwards", {{1, 1}}, 1, 1, {"I...-..1", "I...-..4", "I...-..2", "I...-..3"}},
      {"rank 5 is none", {{1, 5}}, 0, 0, by_name},
  };
  for (const auto &r : rows)
    EXPECT_EQ(order(r.ranked, r.invert, r.by_date), r.want) << r.what;

  // Kinds that give no key change nothing, alone or among others.
  for (int attr : {4, 5, 6, 7, 8, 9}) {
    EXPECT_EQ(order({{attr, 1}}), by_name) << attr;
    EXPECT_EQ(order({{attr, 1}}, 0, 1), order({}, 0, 1)) << attr;
  }
  // A panel item without a descriptor is skipped.
  std::vector<const attr_desc_t *> gaps(g.pointers.begin(), g.pointers.end());
  gaps[1] = nullptr;
  Shown.descs = gaps.data();
  EXPECT_EQ(order({{1, 1}}), by_name);
}

TEST_F(IssueOrder, WithoutTheWindowAndIsorter)
{
  set_issue_sort_hook(nullptr);
  EXPECT_EQ(sorted(issues), (Names{"I...-..1", "I...-..2", "I...-..3", "I...-..4"}));
  // isorter reads the table the last sort built.
  file_summary_t *a = &issues[1].summary, *b = &issues[3].summary; // ..1, ..2
  EXPECT_LT(isorter(&a, &b), 0);
  EXPECT_GT(isorter(&b, &a), 0);
  EXPECT_EQ(isorter(&a, &a), 0);
  set_issue_sort_hook(shown_view);
  order({}, 1, 0);
  EXPECT_GT(isorter(&a, &b), 0);
}

TEST_F(IssueOrder, TheDateKeysCompareWholeTimes)
{
  // 2^32 seconds apart: a difference cut to 32 bits would call them equal,
  // one cut to its sign bit would turn them round.
  issues[0].summary.last_modified_sec = 5000 + (static_cast<time_t>(1) << 32);
  issues[1].summary.last_modified_sec = 5000;
  issues[3].summary.last_modified_sec = 9000;
  issues[2].values[3].time_stamp = 100 + (static_cast<time_t>(1) << 31) * 3;
  EXPECT_EQ(order({}, 0, 1), (Names{"I...-..3", "I...-..2", "I...-..4", "I...-..1"}));
  EXPECT_EQ(order({{3, 1}}), (Names{"I...-..4", "I...-..2", "I...-..3", "I...-..1"}));
}

TEST_F(IssueOrder, MoreRankedAttributesThanTheTableHolds)
{
  // 18 text attributes, each ranked; 17 keys fit, the later ranks give way,
  // so the last ranked attribute never decides.
  Group many(std::vector<attr_type_t>(18, TEXT_FIELD));
  std::vector<Issue> two;
  two.reserve(2);
  two.emplace_back("I...-..2", 1, 10, 18);
  two.emplace_back("I...-..1", 1, 20, 18);
  for (int k = 0; k < 18; k++) {
    two[0].text(static_cast<size_t>(k), "same");
    two[1].text(static_cast<size_t>(k), "same");
  }
  // Only the one of rank 4, last in panel order, tells them apart.
  two[0].text(17, "a");
  two[1].text(17, "b");
  std::vector<int> r(18, 1);
  r[17] = 4;
  Shown.count = 18;
  Shown.descs = many.pointers.data();
  Shown.ranks = r.data();
  Shown.by_mod_date = 0;
  EXPECT_EQ(sorted(two), (Names{"I...-..1", "I...-..2"}));
  Shown.by_mod_date = 1;
  EXPECT_EQ(sorted(two), (Names{"I...-..1", "I...-..2"}));
  // Ranked first it decides.
  std::fill(r.begin(), r.end(), 2);
  r[17] = 1;
  EXPECT_EQ(sorted(two), (Names{"I...-..2", "I...-..1"}));
}

TEST(StateMatcher, BitsOfTheStates)
{
  file_summary_t it{};
  const struct {
    int state;
    unsigned mask;
    bool match;
  } rows[] = {
      {1, 1u, true},         {1, 2u, false},       {3, 4u, true},
      {3, 1u | 2u, false},   {3, ~4u, false},      {32, 1u << 31, true},
      {0, ~0u, false},       {33, ~0u, false},     {-1, ~0u, false},
  };
  for (const auto &r : rows) {
    it.num_states = static_cast<short>(r.state);
    EXPECT_EQ(rpt_filter_state_matcher(&it, static_cast<int>(r.mask)) != 0, r.match) << r.state << " " << r.mask;
  }
}

} // namespace
