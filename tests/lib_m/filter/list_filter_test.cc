// The list filter's criteria as its window holds them, on a display of the
// test's own: the pass rule over a table of items and settings, name
// patterns, availability, time ranges, the match counts and bad input. The
// items are the test's own array (counting reads no server).
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter_window.h"
#include "model_fixture.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_server_conn.h"
#include "report_filter.h"

using filtertest::FilterWindow;
using filtertest::WindowShape;
using qntest::GuiDisplay;
using qntest::ToolkitApp;

namespace {

// Each line is a kind, a label and that kind's own settings, parted by tabs. The order has to
// agree with the enum below, because the item setters and window calls address attributes by
// position.
const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\n"
    "STATE\tState\tNew,Open,Review,Closed\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
    "X_OF_MANY\tPlatforms\tlinux,bsd,mac\n"
    "CHECK_BOX\tUrgent\tFALSE\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\n"
    "LABEL\tNote\tread me\n"
    "TIME_STAMP\tSeen\t%m/%d/%Y %H:%M\n"
    "ONE_OF_MANY_LIST\tArea\tfront,back\n"
    "TEXT_PANE\tTEXT1\tProblem\n";
// Positions of the lines above, with Num_attr coming out as 10. SetUp compares only the count, so
// two swapped lines would pass that check and still make the setters write the wrong attribute.
enum { Title, State, Priority, Platforms, Urgent, Due, Note, Seen, Area, Problem, Num_attr };

// struct tm counts years from 1900 and months from 0, so utc(2000, 1, 2) fills in 100, 0 and 2 and
// gives 946771200. timegm reads the fields as UTC whatever TZ says.
time_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// A change applied to an item just made. An empty one means no change, and hold() tests for that
// because calling an empty std::function throws.
typedef std::function<void(file_summary_t *)> Edit;

// One item of a case: its name and what differs from a new item.
struct It {
  std::string name;
  Edit edit = nullptr;
};

// One row of a table given to run(). Position i in pass answers items[i], so the string must be as
// long as the list. The defaults at the end keep most rows short.
struct Case {
  const char *name;
  std::function<void(FilterWindow &)> set; // the window's settings
  std::vector<It> items;
  const char *pass; // '1' or '0' per item
  FSF matcher = nullptr;
  bool current_state = false;
  bool with_pattern = true;
};

// Replaces a string the item owns. The old one is freed first, so text must not point into it;
// null leaves the slot empty, which some cases need for an item without text or without a latest
// version.
void set_text(char **slot, const char *text)
{
  free(*slot);
  *slot = text != nullptr ? qn_strdup(text) : nullptr;
}

// The closure keeps the pointer and not the characters, and hold() runs it later. Pass literals or
// other text that outlives the case.
Edit title(const char *text)
{
  return [text](file_summary_t *it) { set_text(&it->attr_val[Title].text_string, text); };
}

// The index is not compared with the descriptor's choices. One case relies on this to store 5 for
// Priority, which has only the choices 0 to 2.
Edit choice(int attr, int index)
{
  return [attr, index](file_summary_t *it) { it->attr_val[attr].oom_index = static_cast<short>(index); };
}

// Only turns choices on, so the rest stay as make_new_item left them. platforms({0, 1}) marks
// linux and bsd.
Edit platforms(std::vector<int> on)
{
  return [on](file_summary_t *it) {
    for (int c : on)
      it->attr_val[Platforms].xom_selected[c] = 1;
  };
}

Edit urgent(int value)
{
  return [value](file_summary_t *it) { it->attr_val[Urgent].checked = static_cast<qn_boolean_t>(value); };
}

Edit stamp(int attr, time_t t)
{
  return [attr, t](file_summary_t *it) { it->attr_val[attr].time_stamp = t; };
}

// The item reached states 0..n-1 at versions 1.1 .. 1.n; its latest
// version is given apart.
Edit states(int n, const char *latest = "1.1")
{
  // states(3, "1.2") stores 1.1, 1.2 and 1.3 for New, Open and Review, with 1.2 as the latest
  // version: the item has reached Review but its current state is Open. A latest version such as
  // 1.9 equals none of them, so the item has no current state to match.
  return [n, latest](file_summary_t *it) {
    for (int k = 0; k < n; k++)
      set_text(&it->blessed_version[k], ("1." + std::to_string(k + 1)).c_str());
    it->num_states = static_cast<short>(n);
    set_text(&it->latest_version, latest);
  };
}

Edit checked_out(const char *owner)
{
  // The "by me" case finds its item through the owner "tester", the USER value that SetUp puts in
  // the environment.
  return [owner](file_summary_t *it) {
    it->checked_out = 1;
    set_text(&it->owner, owner);
  };
}

Edit all(std::vector<Edit> edits)
{
  // Edits run in the order given, so a later one wins where two set the same field. The list is
  // copied into the closure and may be a temporary.
  return [edits](file_summary_t *it) {
    for (const Edit &e : edits)
      e(it);
  };
}

// A folder passes whatever the criteria are, yet it is left out of the counted matches;
// count_text() has to allow for both.
const Edit folder = [](file_summary_t *it) { it->is_dir = 1; };
const Edit terminated = [](file_summary_t *it) { it->is_terminated = 1; };
const Edit binary = [](file_summary_t *it) { it->is_binary = 1; };
const Edit on_branch = [](file_summary_t *it) { it->is_a_branch = 1; };

// The window is primed with the addresses of items_, num_, attr_ and num_attr_, not with their
// values. That is why hold() can swap the array after priming and the next count sees the new
// items.
class ListFilter : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The range texts name no time zone while the item times come from utc(). With local time set
    // to UTC both mean the same second, which the cases one second either side of a limit depend
    // on.
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("USER", "tester", 1);
    set_server_status_flag();
    u_.group("++ISSUES++");
    u_.table_file("Attributes", Attributes);
    ASSERT_EQ(descs_.read(1), 0);
    // A fatal check, since everything after it indexes by the enum. When SetUp fails fatally, the
    // test body is not run.
    ASSERT_EQ(descs_.n, Num_attr);
    attr_ = descs_.a;
    num_attr_ = descs_.n;
    ASSERT_TRUE(app_.ok()) << x_.error();
    w_ = std::make_unique<FilterWindow>(app_, attr_, num_attr_, shape_);
    ASSERT_TRUE(w_->show());
    w_->prime(&items_, &num_, &attr_, &num_attr_);
  }
  void TearDown() override
  {
    // This mode is set by a free function and not held in the fixture, so it would carry over into
    // the next test in the same process.
    filter_on_current_state(False);
    // The items are released with the descriptors they were made from, so this has to happen while
    // descs_ still exists, before the fixture's members are destroyed.
    qn_free_summary_array(attr_, items_);
    items_ = nullptr;
  }

  // Replaces the items the filter holds.
  void hold(const std::vector<It> &specs)
  {
    qn_free_summary_array(attr_, items_);
    // One slot more than there are items, so an empty list still gets an array.
    items_ = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(specs.size()) + 1, sizeof(file_summary_t *)));
    for (size_t i = 0; i < specs.size(); i++) {
      file_summary_t *it = nullptr;
      make_new_item(&it, attr_, num_attr_);
      set_text(&it->filename, specs[i].name.c_str());
      it->sortname = sortname(specs[i].name.c_str());
      // Given a fixed value before the edit runs, so that a case can override it, as the "modified
      // since" items do with 999 and 1000.
      it->time_checked_in = 0;
      if (specs[i].edit)
        specs[i].edit(it);
      items_[i] = it;
    }
    num_ = static_cast<int>(specs.size());
  }

  // '1' or '0' per held item, by the criteria read by the last count.
  std::string passes()
  {
    // Changing an input is not enough to change this result: call count_em() in between, as it is
    // what reads the window. Any message a test prints comes again here, since each item is tested
    // anew.
    std::string out;
    for (int i = 0; i < num_; i++)
      out += validate_filter(i) ? '1' : '0';
    return out;
  }

  std::string count_text(const std::string &pass)
  {
    // Works out the footer from the expected passes, not from the filter's answer. For "101" with
    // a folder first, only the third item counts and the text is "One matching issue". The wording
    // fits an issues group only, and pass must not be longer than the held list.
    int n = 0;
    for (size_t i = 0; i < pass.size(); i++)
      if (pass[i] == '1' && !items_[i]->is_dir)
        n++;
    return n == 0 ? "No matching issues" : n == 1 ? "One matching issue" : std::to_string(n) + " matching issues";
  }

  // Each case from a new window state: settings, items, a count, and the
  // items that pass with the count text the filter window shows.
  void run(const std::vector<Case> &cases)
  {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Reset and prime come before the case's settings, which they would otherwise wipe out, and
      // keep one row's choices from reaching the next.
      w_->reset();
      w_->prime(&items_, &num_, &attr_, &num_attr_, c.matcher, c.with_pattern);
      // Set for every row, on or off, so a row that turns it on does not affect those after it.
      filter_on_current_state(c.current_state ? True : False);
      if (c.set)
        c.set(*w_);
      hold(c.items);
      // Capturing starts once the window and items are ready, so the empty text expected below
      // speaks for the count and the item tests alone.
      model::Capture err(2);
      // Has to precede passes(): the count reads the settings that validate_filter() then applies.
      count_em();
      EXPECT_EQ(passes(), c.pass);
      EXPECT_EQ(w_->filter_footer(), count_text(c.pass));
      EXPECT_EQ(err.text(), "");
    }
  }

  // Declaration order matters. The toolkit needs the display when it is built, and members are
  // destroyed in reverse, so the window goes before the toolkit and the toolkit before the
  // display.
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_, filtertest::toolkit_args()};
  model::Universe u_;
  model::Descs descs_;
  WindowShape shape_;
  // Held by pointer because it can be built only after the descriptors are read and a derived
  // fixture has had its chance to change shape_.
  std::unique_ptr<FilterWindow> w_;
  attr_desc_t **attr_ = nullptr;
  int num_attr_ = 0;
  file_summary_t **items_ = nullptr;
  int num_ = 0;
};

TEST_F(ListFilter, PassRuleOverItemsAndSettings)
{
  auto pattern = [](const char *p) { return [p](FilterWindow &w) { FilterWindow::text(w.pattern(), p); }; };
  run({
      {"nothing chosen lets every item through", nullptr, {{"a"}, {"b"}}, "11"},
      {"folders pass and terminated items fail", pattern("zzz"), {{"d", folder}, {"zzz", terminated}, {"zzz"}},
       "101"},
      {"the binary switch with nothing set: text items only", nullptr, {{"t"}, {"b", binary}}, "10"},
      {"the binary switch at 1: binary items only", [](FilterWindow &w) { FilterWindow::set(w.is_binary(), true); },
       {{"t"}, {"b", binary}}, "01"},
      {"the binary switch at 2: either", [](FilterWindow &w) { FilterWindow::set(w.either(), true); },
       {{"t"}, {"b", binary}}, "11"},
      {"names lose their version suffix", pattern("a.c"), {{"a.c@1.2.3"}, {"a.c@1.2"}, {"a.c@x.1.2"}}, "100"},
      {"one of many: the item's choice is chosen", [](FilterWindow &w) { w.choose(Priority, {2}); },
       {{"high", choice(Priority, 2)}, {"low", choice(Priority, 0)}, {"beyond", choice(Priority, 5)}}, "100"},
      {"one of many in a list", [](FilterWindow &w) { w.choose(Area, {1}); },
       {{"back", choice(Area, 1)}, {"front", choice(Area, 0)}}, "10"},
      {"x of many: one choice in common", [](FilterWindow &w) { w.choose(Platforms, {1}); },
       {{"both", platforms({0, 1})}, {"mac", platforms({2})}, {"none"}}, "100"},
      {"text: a regular expression searched anywhere",
       [](FilterWindow &w) { FilterWindow::text(w.field(Title), "jam"); },
       {{"a", title("printer jams")}, {"b", title("paper")}, {"c", title("JAM")}}, "100"},
      {"text: case widened by the case toggle",
       [](FilterWindow &w) {
         // The same items without the toggle give "100"; here JAM joins "printer jams", and
         // "paper" still fails.
         FilterWindow::text(w.field(Title), "jam");
         FilterWindow::set(w.ignore_case(), true);
       },
       {{"a", title("printer jams")}, {"b", title("paper")}, {"c", title("JAM")}}, "101"},
      {"text: an item without text is matched as the empty text",
       [](FilterWindow &w) { FilterWindow::text(w.field(Title), "^$"); }, {{"none", title(nullptr)}, {"x", title("x")}},
       "10"},
      {"check box value off, Ignore off: unchecked items only",
       [](FilterWindow &w) { w.check_box(Urgent, false, false); }, {{"no", urgent(0)}, {"yes", urgent(1)}}, "10"},
      {"check box value on: checked items only", [](FilterWindow &w) { w.check_box(Urgent, true, false); },
       {{"no", urgent(0)}, {"yes", urgent(1)}}, "01"},
      {"check box Ignore: both", [](FilterWindow &w) { w.check_box(Urgent, false, true); },
       {{"no", urgent(0)}, {"yes", urgent(1)}}, "11"},
      {"a hidden check box does not restrict",
       [](FilterWindow &w) {
         w.check_box(Urgent, true, false);
         // With the box showing, these settings give "01", as an earlier row expects. The last row
         // needs Urgent to restrict again, so the reset and prime before each row must also undo
         // this flag.
         w.item(Urgent)->hide = 1;
       },
       {{"no", urgent(0)}, {"yes", urgent(1)}}, "11"},
      {"state through the state matcher", [](FilterWindow &w) { w.choose(State, {1}); },
       {{"open", states(2)}, {"review", states(3)}}, "10", rpt_filter_state_matcher},
      {"state without a matcher: any state the item reached", [](FilterWindow &w) { w.choose(State, {1}); },
       {{"review", states(3)}, {"new", states(1)}}, "10"},
      {"state by the current state", [](FilterWindow &w) { w.choose(State, {1}); },
       {{"open now", states(3, "1.2")}, {"review now", states(3, "1.3")}, {"unblessed", states(3, "1.9")}}, "100",
       nullptr, true},
      {"time stamp: a range of whole days",
       [](FilterWindow &w) { FilterWindow::text(w.field(Due), "01/02/2000 to 01/03/2000"); },
       {{"a", stamp(Due, utc(2000, 1, 1, 23, 59, 59))},
        {"b", stamp(Due, utc(2000, 1, 2))},
        {"c", stamp(Due, utc(2000, 1, 3, 23, 59, 59))},
        {"d", stamp(Due, utc(2000, 1, 4))}},
       "0110"},
      {"modified since", [](FilterWindow &w) { FilterWindow::text(w.mod_since(), "1000"); },
       {{"old", [](file_summary_t *it) { it->time_checked_in = 999; }},
        {"new", [](file_summary_t *it) { it->time_checked_in = 1000; }}},
       "01"},
      {"every test at once",
       [](FilterWindow &w) {
         // Each failing item misses exactly one criterion: I2 the priority, I3 the title, I4 the
         // check box and J5 the name. If one criterion stopped working, exactly one 0 would become
         // 1 and show which.
         FilterWindow::text(w.pattern(), "I*");
         w.choose(Priority, {1, 2});
         FilterWindow::text(w.field(Title), "disk");
         w.check_box(Urgent, true, false);
       },
       {{"I1", all({choice(Priority, 1), title("disk full"), urgent(1)})},
        {"I2", all({choice(Priority, 0), title("disk full"), urgent(1)})},
        {"I3", all({choice(Priority, 2), title("net"), urgent(1)})},
        {"I4", all({choice(Priority, 2), title("disk"), urgent(0)})},
        {"J5", all({choice(Priority, 2), title("disk"), urgent(1)})}},
       "10000"},
  });
}

TEST_F(ListFilter, NamePatterns)
{
  // Chosen to tell the readings apart: a.cc and xa.cy contain a match for a.c without ending or
  // starting there, and ABC differs from abc in case only.
  const std::vector<It> names = {{"a.c"}, {"a.cc"}, {"abc"}, {"ABC"}, {"xa.cy"}};
  // Leaves the kind of pattern alone, as run() resets the window before each row and wildcards are
  // what it then has.
  auto wildcard = [](const char *p, bool fold = false) {
    return [p, fold](FilterWindow &w) {
      FilterWindow::text(w.pattern(), p);
      FilterWindow::set(w.ignore_case(), fold);
    };
  };
  auto regex = [](const char *p, bool fold = false) {
    return [p, fold](FilterWindow &w) {
      FilterWindow::text(w.pattern(), p);
      // Choice 1 makes the field a regular expression; the a.c that matches one name as a wildcard
      // then finds four of the five.
      QnSetOneOfMany(w.kind(), 1);
      FilterWindow::set(w.ignore_case(), fold);
    };
  };
  run({
      {"a star and .c match a.c, not a.cc", wildcard("*.c"), names, "10000"},
      {"a question mark is one character", wildcard("a?c"), names, "10100"},
      {"blanks at both ends are ignored", wildcard("  *.c  "), names, "10000"},
      {"an empty field matches all", wildcard(""), names, "11111"},
      {"wildcards are not widened by the case toggle", wildcard("abc", true), names, "00100"},
      {"without a pattern field the pattern is a star", nullptr, names, "11111", nullptr, false, false},
      {"regular expressions are not anchored", regex("a.c"), names, "11101"},
      {"regular expressions keep their case", regex("abc"), names, "00100"},
      {"the case toggle widens a regular expression", regex("^abc$", true), names, "00110"},
      {"a regular expression that does not compile empties the list", regex("a["), names, "00000"},
  });
}

TEST_F(ListFilter, Availability)
{
  // The last item has an owner but is not checked out. It must count as checked in, and must not
  // be found when asking for what ann has out.
  const std::vector<It> items = {
      {"trunk in"}, {"branch in", on_branch}, {"ann", checked_out("ann")}, {"bob", checked_out("bob")},
      {"carl", checked_out("carl")}, {"dave", checked_out("dave")}, {"me", checked_out("tester")},
      {"ann in", [](file_summary_t *it) { set_text(&it->owner, "ann"); }},
  };
  auto on = [](std::vector<int> toggles, const char *who = "") {
    return [toggles, who](FilterWindow &w) {
      // Numbers 0 to 3 pick one of the four availability toggles, 4 the trunk switch and 5 the
      // branch switch, so on({In, Me}) sets toggles 0 and 2.
      for (int t : toggles)
        FilterWindow::set(t < 4 ? w.avail_toggle(t) : t == 4 ? w.trunk() : w.branch(), true);
      FilterWindow::text(w.who(), who);
    };
  };
  // The values are the numbers on() takes apart, so the order here cannot change without changing
  // that test and the toggles it reaches.
  enum { In, Out, Me, Who, Trunk, Branch };
  // Several toggles widen the result: In passes 11000001 and Me passes 00000010, and together they
  // give 11000011. Who with an empty name field matches nobody rather than everybody.
  run({
      {"none of the four: what the trunk and branch test passes", on({}), items, "11111111"},
      {"trunk only leaves branches out", on({Trunk}), items, "10111111"},
      {"branch only leaves the trunk out", on({Branch}), items, "01000000"},
      {"checked out", on({Out}), items, "00111110"},
      {"checked in", on({In}), items, "11000001"},
      {"by me", on({Me}), items, "00000010"},
      {"by who, names apart by comma, blank and bar", on({Who}, "ann, bob|carl"), items, "00111000"},
      {"by who with no names", on({Who}), items, "00000000"},
      {"checked in or by me", on({In, Me}), items, "11000011"},
  });
}

TEST_F(ListFilter, TimeRanges)
{
  auto due = [](const char *text) { return [text](FilterWindow &w) { FilterWindow::text(w.field(Due), text); }; };
  auto seen = [](const char *text) { return [text](FilterWindow &w) { FilterWindow::text(w.field(Seen), text); }; };
  // When the dates are swapped, the later one still runs to its last second, so 5 January 23:59:59
  // passes. The years 2040 and 2041 lie past what a signed 32-bit time can hold, showing that an
  // open end is not cut off there. With a time in the format the end is exact: 11:00:00 passes and
  // 11:00:01 does not.
  run({
      {"one date runs from its first second with no upper bound", due("01/02/2000"),
       {{"before", stamp(Due, utc(2000, 1, 1, 23, 59, 59))},
        {"first second", stamp(Due, utc(2000, 1, 2))},
        {"beyond 2037", stamp(Due, utc(2040, 6, 1))}},
       "011"},
      {"two dates in the wrong order are taken in order", due("01/05/2000 to 01/02/2000"),
       {{"a", stamp(Due, utc(2000, 1, 1, 23, 59, 59))},
        {"b", stamp(Due, utc(2000, 1, 2))},
        {"c", stamp(Due, utc(2000, 1, 5, 23, 59, 59))},
        {"d", stamp(Due, utc(2000, 1, 6))}},
       "0110"},
      {"no from-part runs from 0 to the end of the day", due(" to 01/02/2000"),
       {{"epoch", stamp(Due, 0)},
        {"last second", stamp(Due, utc(2000, 1, 2, 23, 59, 59))},
        {"next day", stamp(Due, utc(2000, 1, 3))}},
       "110"},
      {"a format with a time is read as typed", seen("01/02/2000 10:30 to 01/02/2000 11:00"),
       {{"a", stamp(Seen, utc(2000, 1, 2, 10, 29, 59))},
        {"b", stamp(Seen, utc(2000, 1, 2, 10, 30))},
        {"c", stamp(Seen, utc(2000, 1, 2, 11, 0))},
        {"d", stamp(Seen, utc(2000, 1, 2, 11, 0, 1))}},
       "0110"},
      {"a time without a to-part has no upper bound either", seen("01/02/2000 10:30"),
       {{"a", stamp(Seen, utc(2000, 1, 2, 10, 29, 59))}, {"b", stamp(Seen, utc(2041, 1, 1))}}, "01"},
  });
}

TEST_F(ListFilter, CountTextsByGroupKind)
{
  struct Row {
    const char *group;
    int files;
    const char *text;
  } rows[] = {
      {"++ISSUES++", 0, "No matching issues"},
      {"++ISSUES++", 1, "One matching issue"},
      {"++ISSUES++", 2, "2 matching issues"},
      {"tools##Threads", 0, "No matching threads"},
      {"tools##Threads", 1, "One matching thread"},
      {"tools##Threads", 12, "12 matching threads"},
      {"src", 0, "No matching files"},
      {"src", 1, "One matching file"},
      {"src", 3, "3 matching files"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.group) + " " + std::to_string(r.files));
    // The noun in the footer follows the current group, so the group is set before the text is
    // made.
    ASSERT_EQ(qn_set_group(r.group), 0);
    // Folders are not mentioned.
    count_em_txt(r.files, 7);
    EXPECT_EQ(w_->filter_footer(), r.text);
  }
  // Back to the issues group, since the footers expected below speak of issues.
  ASSERT_EQ(qn_set_group("++ISSUES++"), 0);

  // Counting leaves folders out, and nothing is counted while suspended.
  hold({{"d", folder}, {"a"}, {"b", binary}});
  // Of the three items the folder is not counted and the binary one fails the untouched switch,
  // which leaves one.
  count_em();
  EXPECT_EQ(w_->filter_footer(), "One matching issue");
  disable_count_em();
  // Would let the binary item in, so an unchanged footer after the next count shows that the count
  // was really held back.
  FilterWindow::set(w_->either(), true);
  count_em();
  EXPECT_EQ(w_->filter_footer(), "One matching issue");
  enable_count_em();
  // Now both a and b count, so the setting made while counting was suspended is not lost.
  count_em();
  EXPECT_EQ(w_->filter_footer(), "2 matching issues");
}

// As a user meets it: typing a pattern and clicking the switches counts
// again at each change, through the callbacks the window's inputs carry.
TEST_F(ListFilter, TypingAndClickingCountAgain)
{
  // The pattern a.c finds a.c alone as a wildcard, a.c and a.cc as a regular expression, and ABC
  // as well once case is ignored. That gives the 1, 2 and 3 expected below, so each click has a
  // visible effect.
  hold({{"a.c"}, {"a.cc"}, {"b.c"}, {"ABC"}});
  // Taken once and used for every click that follows, so it relies on the inputs staying where
  // they are.
  qntest::ProbeDump d = app_.dump();
  for (const char *name : {"Pattern", "Regex", "IgnoreCase", "IsBinary", "Either", "High"})
    ASSERT_NE(d.named(name), nullptr) << name;
  // Clicks and keys arrive as events, so the footer changes some time after them. This handles
  // events until the text appears instead of looking once.
  auto shows = [&](const std::string &text) {
    return app_.pump([&] { return w_->filter_footer() == text; });
  };
  // The click puts the keyboard focus in the field; without it the typed text would go elsewhere.
  x_.click(d.named("Pattern")->center());
  x_.type("a.c");
  EXPECT_TRUE(shows("One matching issue")) << w_->filter_footer();
  x_.click(d.named("Regex")->center());
  EXPECT_TRUE(shows("2 matching issues")) << w_->filter_footer();
  x_.click(d.named("IgnoreCase")->center());
  EXPECT_TRUE(shows("3 matching issues")) << w_->filter_footer();
  // The binary switch at 1 asks for binary items, of which there are none.
  x_.click(d.named("IsBinary")->center());
  EXPECT_TRUE(shows("No matching issues")) << w_->filter_footer();
  x_.click(d.named("Either")->center());
  EXPECT_TRUE(shows("3 matching issues")) << w_->filter_footer();
  // A choice in the attribute panel: no item is of high priority.
  x_.click(d.named("High")->center());
  EXPECT_TRUE(shows("No matching issues")) << w_->filter_footer();
}

TEST_F(ListFilter, BadInputIsReportedAndLosesNothing)
{
  // An item without a latest version in current-state mode.
  w_->prime(&items_, &num_, &attr_, &num_attr_, nullptr);
  filter_on_current_state(True);
  w_->choose(State, {0});
  // Both items differ from each other in what the current state needs: the first has version 1.1
  // blessed and latest, the second has no latest version at all.
  hold({{"I...-..1", states(1)}, {"I...-..2", [](file_summary_t *it) { set_text(&it->latest_version, nullptr); }}});
  {
    model::Capture err(2);
    count_em();
    EXPECT_EQ(passes(), "10");
    // -1 is the answer when no state can be found. This direct call also accounts for the third of
    // the messages expected below.
    EXPECT_EQ(current_state_xom(items_[1]), -1);
    // Once in the count, once in each test since.
    EXPECT_EQ(err.text(), "Unable to determine latest version for I...-..2.\n"
                          "Unable to determine latest version for I...-..2.\n"
                          "Unable to determine latest version for I...-..2.\n");
  }
  // The item is in state 0, New, so the 1 returned here is not the state's index.
  EXPECT_EQ(current_state_xom(items_[0]), 1);
  filter_on_current_state(False);

  // Time texts that do not parse leave their end open.
  w_->reset();
  // Split at "to" into two words that are each reported and each leave their end open, so the
  // times 5 and the year 2040 both pass.
  FilterWindow::text(w_->field(Due), "soon to later");
  hold({{"a", stamp(Due, 5)}, {"b", stamp(Due, utc(2040, 1, 1))}});
  {
    model::Capture err(2);
    count_em();
    // Adds no message of its own: the texts are parsed when the count reads them, not when an item
    // is tested.
    EXPECT_EQ(passes(), "11");
    EXPECT_EQ(err.text(), "set_time_val(): 'soon' does not match the date format '%m/%d/%Y'; that end of the range "
                          "is open.\n"
                          "set_time_val(): 'later' does not match the date format '%m/%d/%Y'; that end of the range "
                          "is open.\n");
  }
  {
    model::Capture err(2);
    // An array and not a literal, as it is handed over as writable text.
    char text[] = "01/02/2000";
    set_time_val(Title, text);
    set_time_val(-1, text);
    EXPECT_EQ(err.text(), "set_time_val(): attribute 0 is not a time stamp.\n"
                          "set_time_val(): attribute -1 is not a time stamp.\n");
  }
  EXPECT_STREQ(items_[0]->filename, "a");
  EXPECT_EQ(num_, 2);
}

// Attribute codes the filter has no reading or test for: the panel does not
// restrict by them, and an item fails on them.
TEST_F(ListFilter, AttributeCodesWithoutATest)
{
  for (int code : {96, 97, 104}) {
    SCOPED_TRACE(code);
    // A copy of the group's descriptors with one more of that code.
    attr_desc_t **odd = static_cast<attr_desc_t **>(qn_calloc(num_attr_ + 2, sizeof(attr_desc_t *)));
    // Only the pointers are copied. The descriptors still belong to descs_, so the end of the loop
    // frees just the added one, its label and this array.
    for (int i = 0; i < num_attr_; i++)
      odd[i] = attr_[i];
    auto *d = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    d->type = static_cast<attr_type_t>(code);
    d->label = qn_strdup("Odd");
    odd[num_attr_] = d;
    int odd_num = num_attr_ + 1;
    FilterWindow odd_window(app_, odd, odd_num);
    odd_window.prime(&items_, &num_, &odd, &odd_num);
    hold({{"d", folder}, {"a"}, {"b"}});
    model::Capture err(2);
    count_em();
    EXPECT_EQ(passes(), "100");
    const std::string v = "ERROR:  validate_filter(), " + std::to_string(code) + ", bad attr_type.\n";
    // The panel is read once, giving one message. Items a and b are each tested in the count and
    // again in passes(), giving four; the folder passes before its attributes are looked at and
    // adds none.
    EXPECT_EQ(err.text(), "ERROR:  get_selections(), " + std::to_string(code) + ", bad attr_type.\n" + v + v + v + v);
    EXPECT_EQ(num_, 3);
    free(d->label);
    free(d);
    free(odd);
  }
}

class SixKids : public ListFilter {
 protected:
  void SetUp() override
  {
    // Has to come first, because the base SetUp builds the window from shape_.
    shape_.avail_kids = 6;
    ListFilter::SetUp();
  }
};

TEST_F(SixKids, AnAvailabilityBoxOfAnotherShapeLetsEveryItemThrough)
{
  // In a box of the usual shape this toggle asks for checked-out items and would pass only the
  // second one.
  FilterWindow::set(w_->avail_toggle(1), true);
  hold({{"in"}, {"out", checked_out("ann")}, {"branch", on_branch}});
  model::Capture err(2);
  count_em();
  EXPECT_EQ(passes(), "111");
  // One message for three items tested twice, so the box is judged when the count reads it and not
  // once per item.
  EXPECT_EQ(err.text(), "check_avail() - Bad number of kids - 6\n");
  EXPECT_EQ(w_->filter_footer(), "3 matching issues");
}

} // namespace
