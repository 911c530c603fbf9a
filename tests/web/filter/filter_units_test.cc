// The filter engine's parts that a real group cannot show: attribute kinds
// that no Attributes file gives (the wire may carry them), the room of the
// sort key list, and the text tests: wildcard and regular expression,
// case folding, and a loaded pattern that other expressions of the process
// leave alone.
#define _REGEX_RE_COMP
#include <regex.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi_output.h"
#include "cgi_request.h"
#include "filter_engine.h"
#include "filter_match.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_test_support.h"
#include "rules.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// Descriptors and summaries made by hand, for kinds no group file gives.
// The texts of the summaries are the test's own and are not freed.
struct HandMade {
  // Ends in a null pointer once add() has run, so the vector holds one entry more than there are
  // attributes.
  std::vector<attr_desc_t *> descs;
  std::vector<file_summary_t *> items;

  // Members are released one by one because the blocks come from calloc and strdup. The null
  // terminator in descs is skipped, and l_info exists only for descriptors that went through
  // choices(). Pass a HandMade by reference: a copy would free the same blocks again.
  ~HandMade()
  {
    for (attr_desc_t *d : descs)
      if (d != nullptr) {
        free(d->label);
        if (d->l_info != nullptr) {
          for (int c = 0; c < d->l_info->num_choices; c++)
            free(d->l_info->choice_string[c]);
          free(d->l_info->choice_string);
          free(d->l_info);
        }
        free(d);
      }
    for (file_summary_t *it : items) {
      free(it->filename);
      free(it->attr_val);
      free(it);
    }
  }
  // The order of the calls gives each attribute its index, which is also its slot in an item's
  // attr_val. The kind comes in as a plain int so that a test can pass a number that is no known
  // kind, such as 120.
  attr_desc_t *add(int type, const char *label)
  {
    auto *d = static_cast<attr_desc_t *>(calloc(1, sizeof(attr_desc_t)));
    d->type = static_cast<attr_type_t>(type);
    d->label = strdup(label);
    // The new descriptor takes the place of the old terminator and a fresh one follows. The first
    // call finds the vector empty and gives {d0, null}; the second overwrites that null and gives
    // {d0, d1, null}, so count() goes from 1 to 2.
    if (!descs.empty() && descs.back() == nullptr)
      descs.back() = d;
    else
      descs.push_back(d);
    descs.push_back(nullptr);
    return d;
  }
  // Call this once for each descriptor, since a second call would lose the first list. The names
  // are copied, and the extra calloc slot leaves a null after the last one.
  void choices(attr_desc_t *d, std::vector<const char *> names)
  {
    d->l_info = static_cast<list_attr_desc_t *>(calloc(1, sizeof(list_attr_desc_t)));
    d->l_info->num_choices = static_cast<int>(names.size());
    d->l_info->choice_string = static_cast<char **>(calloc(names.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < names.size(); i++)
      d->l_info->choice_string[i] = strdup(names[i]);
  }
  // Add every descriptor before the first item: attr_val is sized from descs at this moment and
  // does not grow later. All fields start at zero, so a test sets just the values it cares about,
  // and text slots stay null until then.
  file_summary_t *item(const std::string &name)
  {
    auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
    it->filename = strdup(name.c_str());
    it->attr_val = static_cast<attr_val_t *>(calloc(descs.size() + 1, sizeof(attr_val_t)));
    items.push_back(it);
    return it;
  }
  // Points into the vector's own storage, so a later add() may leave it dangling; fetch it again
  // for each call.
  attr_desc_t **array() { return descs.data(); }
  // Leaves out the terminator. It is meaningful only after the first add(), as an empty vector
  // would give -1.
  int count() const { return static_cast<int>(descs.size()) - 1; }
};

// The old value is freed before the new one is copied, so the rule must hold null or a heap
// string, and value must not point into it.
void set_rule(char **rule, const char *value)
{
  free(*rule);
  *rule = strdup(value);
}

// The rules' pair and a documents tree for the error blocks; each load
// writes a page of its own whose blocks the test reads.
class FilterUnits : public ::testing::Test {
 protected:
  // The rules and the sort and case flags are globals of the process, so each test puts them back
  // to a known state here, whatever the test before it left. The universe and group set here are
  // the same pair that load() writes in its section line.
  void SetUp() override
  {
    install_docs(dir_.path() + "/Quarn_vk_lib");
    setenv("DOCUMENT_ROOT", dir_.path().c_str(), 1);
    setenv("QN_VK_TMP", dir_.path().c_str(), 1);
    set_rule(&R_universe, "/u");
    set_rule(&R_group, "++ISSUES++");
    Page_mode = 'G';
    set_case_sensitive(1);
    set_invert_order(0);
    set_sort_by_mod_date(0);
  }
  // Loads the file's lines (after the section line); the reports.
  std::vector<std::string> load(HandMade &h, const std::string &lines)
  {
    // The one file is overwritten by each load, so a test may load several selections in turn.
    write_file(dir_.file("fs"), "DATABASE\t/u\t++ISSUES++\n" + lines);
    FILE *page = tmpfile();
    cgiOutput = page;
    page_puts("<HTML><BODY>\n");
    set_selections_from_file(dir_.file("fs").c_str(), h.array(), h.count());
    // The rejection mark lives in the item, so it is cleared to let the items be judged afresh
    // under the new selections. A test that validates again without a load has to clear it itself.
    for (file_summary_t *it : h.items)
      it->meRejectedByFilter = 0;
    return finish(page);
  }
  // Validates the items; their names that pass, and the reports.
  std::vector<std::string> passing(HandMade &h, std::vector<std::string> *reports = nullptr)
  {
    FILE *page = tmpfile();
    cgiOutput = page;
    page_puts("<HTML><BODY>\n");
    std::vector<std::string> out;
    for (file_summary_t *it : h.items)
      if (validate_filter(it, h.array(), h.count()))
        out.emplace_back(it->filename);
    std::vector<std::string> said = finish(page);
    if (reports != nullptr)
      *reports = said;
    return out;
  }
  // Closes the page that load() or passing() opened. The end tags go out while cgiOutput still
  // points at the page, and the pointer is reset before the file is closed so that nothing later
  // writes to a closed stream. The page must pass the lint, error blocks included.
  std::vector<std::string> finish(FILE *page)
  {
    page_puts("</BODY></HTML>\n");
    cgiOutput = nullptr;
    rewind(page);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, page)) > 0)
      text.append(buf, n);
    fclose(page);
    EXPECT_EQ(html_lint(text), "");
    std::vector<std::string> out;
    // The seven characters of "Error: " are cut off, so "Error: bad line" is returned as "bad
    // line"; a heading without that prefix is kept whole and would show up in the comparison.
    for (const std::string &h : html_texts(text, "//h2"))
      out.push_back(h.rfind("Error: ", 0) == 0 ? h.substr(7) : h);
    return out;
  }

  // Made anew with the fixture for each test; it holds both the documents tree and the filter
  // file.
  TempDir dir_{"qnfilterunits"};
};

// Each case builds its own descriptors, with the kind under test at index 1 behind a plain title.
// The value 257 is 256 + 1, so its low byte is 1 and it selects the same item as a 1 would.
TEST_F(FilterUnits, KindsWithoutATestAndUnknownKinds)
{
  struct Case {
    const char *name;
    int type;
    std::string line;            // the attribute's FILTER line, "" none
    std::vector<int> values;     // the checked byte of items a, b
    std::vector<std::string> passing;
    std::vector<std::string> load_reports;
    std::vector<std::string> test_reports;
  } const cases[] = {
      {"TEXT is never tested", TEXT, "FILTER\tK\t0\tnothing like it\n", {0, 0}, {"a", "b"}, {}, {}},
      {"STATE_TEXT is never tested", STATE_TEXT, "FILTER\tK\t0\tx\n", {0, 0}, {"a", "b"}, {}, {}},
      {"BINARY without a line: no test", BINARY, "", {0, 1}, {"a", "b"}, {}, {}},
      {"BINARY 1: set ones", BINARY, "FILTER\tK\t0\t1\n", {0, 1}, {"b"}, {}, {}},
      {"BINARY 0: clear ones", BINARY, "FILTER\tK\t0\t0\n", {0, 1}, {"a"}, {}, {}},
      {"BINARY 2: no test", BINARY, "FILTER\tK\t0\t2\n", {0, 1}, {"a", "b"}, {}, {}},
      {"CHECK_BOX 257: its low byte", CHECK_BOX, "FILTER\tK\t0\t257\n", {0, 1}, {"b"}, {}, {}},
      {"an unknown kind is reported on load and once when tested", 120, "FILTER\tK\t0\tx\n", {0, 0}, {},
       {"ERROR: set_selections_from_file() - 120, bad attribute type."},
       {"ERROR: validate_filter() 120, bad attribute type."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HandMade h;
    h.add(TEXT_FIELD, "Title");
    h.add(c.type, "K");
    for (size_t i = 0; i < c.values.size(); i++)
      h.item(std::string(1, static_cast<char>('a' + i)))->attr_val[1].checked =
          static_cast<qn_boolean_t>(c.values[i]);
    EXPECT_EQ(load(h, c.line), c.load_reports);
    std::vector<std::string> reports;
    // With the unknown kind both items fail, yet a single report is expected for the two of them.
    EXPECT_EQ(passing(h, &reports), c.passing);
    EXPECT_EQ(reports, c.test_reports);
  }
}

// The web serves issues groups, where only the current state counts; in any
// other group every state the item reached does.
TEST_F(FilterUnits, StatesOutsideAnIssuesGroup)
{
  // The engine takes the kind of group from the process's current group, so a real universe is
  // needed here. The variables must be set before qn_dir_prep() reads them, and the group must
  // exist before it is selected. R_group stays as SetUp left it, so the section line of load()
  // still fits.
  TempUniverse u;
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  setenv("QUARN_TMP", u.tmp.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  u.make_group("tools");
  ASSERT_EQ(qn_set_group("tools"), 0);
  ASSERT_EQ(is_issues_group(qn_group_name()), 0);
  HandMade h;
  h.add(TEXT_FIELD, "Title");
  h.choices(h.add(STATE, "State"), {"new", "open", "closed"});
  // An item with num_states n has reached the first n states: the one with 2 has been through new
  // and open, so it passes for either but not for closed. The item with 0 passes only when no
  // state is selected.
  h.item("none")->num_states = 0;
  h.item("new")->num_states = 1;
  h.item("open")->num_states = 2;
  h.item("closed")->num_states = 3;
  struct Case {
    const char *selected;
    std::vector<std::string> passing;
  } const cases[] = {
      {"new", {"new", "open", "closed"}},
      {"open", {"open", "closed"}},
      {"closed", {"closed"}},
      {"", {"none", "new", "open", "closed"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(load(h, std::string("FILTER\tState\t0\t") + c.selected + "\n"), std::vector<std::string>());
    EXPECT_EQ(passing(h), c.passing) << c.selected;
  }
}

TEST_F(FilterUnits, AtMostSeventeenAttributeKeysAndTheNameStillLast)
{
  // Twenty text attributes all at the 1st position, equal in every text but
  // the last: the keys past the 17th give way, the name key stays.
  HandMade h;
  std::string lines;
  for (int k = 0; k < 20; k++) {
    const std::string label = "T" + std::to_string(k);
    h.add(TEXT_FIELD, label.c_str());
    lines += "FILTER\t" + label + "\t1\t\n";
  }
  static char same[] = "same", early[] = "a", late[] = "z";
  const char *names[] = {"n3", "n1", "n2"};
  for (int i = 0; i < 3; i++) {
    // The names go in as n3, n1, n2, so the expected order cannot come from leaving the array
    // alone. The items share the static texts, which the destructor does not free.
    file_summary_t *it = h.item(names[i]);
    for (int k = 0; k < 20; k++)
      it->attr_val[k].text_string = same;
    // Attribute 19 would sort n3 first: it is no key.
    it->attr_val[19].text_string = i == 0 ? early : late;
  }
  lines += "SORT\tMod_date\t1\n";
  EXPECT_EQ(load(h, lines), std::vector<std::string>());
  int n = static_cast<int>(h.items.size());
  file_summary_t **array = h.items.data();
  // The sort works through a pointer to the vector's own storage, which is why the new order can
  // be read from h.items afterwards.
  filter_sort_issues(&array, &n, h.array(), h.count());
  std::vector<std::string> order;
  for (file_summary_t *it : h.items)
    order.emplace_back(it->filename);
  EXPECT_EQ(order, (std::vector<std::string>{"n1", "n2", "n3"}));

  // A 17th key still counts.
  HandMade k;
  lines.clear();
  for (int a = 0; a < 17; a++) {
    const std::string label = "T" + std::to_string(a);
    k.add(TEXT_FIELD, label.c_str());
    lines += "FILTER\t" + label + "\t1\t\n";
  }
  for (int i = 0; i < 3; i++) {
    file_summary_t *it = k.item(names[i]);
    for (int a = 0; a < 17; a++)
      it->attr_val[a].text_string = same;
    // Index 16 is the 17th key. Here "a" against "z" puts n3 first although its name sorts last,
    // the reverse of the result above.
    it->attr_val[16].text_string = i == 0 ? early : late;
  }
  EXPECT_EQ(load(k, lines), std::vector<std::string>());
  n = static_cast<int>(k.items.size());
  array = k.items.data();
  filter_sort_issues(&array, &n, k.array(), k.count());
  EXPECT_STREQ(k.items[0]->filename, "n3");
}

// A null pattern matches nothing while an empty one matches everything. A null text behaves like
// an empty one: "crash" fails on it and ".*" succeeds. An expression that does not compile, such
// as an unclosed group, gives 0.
TEST_F(FilterUnits, TextMatchByPatternKind)
{
  struct Case {
    const char *pattern;
    const char *text;
    int is_regex;
    int fold; // the case-insensitive flag
    int result;
  } const cases[] = {
      {nullptr, "anything", 1, 0, 0},
      {nullptr, "anything", 0, 0, 0},
      {"", "anything", 1, 0, 1},
      {"", "anything", 0, 0, 1},
      {"", "", 0, 0, 1},
      {"crash", "A crash here", 1, 0, 1},
      {"crash", "A Crash here", 1, 0, 0},
      {"crash", "A Crash here", 1, 1, 1},
      {"^a\\(b\\|c\\)$", "ac", 1, 0, 1},
      {"[a-c]x", "Bx", 1, 1, 1},
      {"\\(", "(", 1, 0, 0},
      // Wildcards match the whole text and never fold.
      {"cr*", "crash", 0, 0, 1},
      {"cr*", "a crash", 0, 0, 0},
      {"cr*", "Crash", 0, 1, 0},
      {"c?ash", "crash", 0, 0, 1},
      {"a.c", "abc", 0, 0, 0},
      {"a.c", "a.c", 0, 0, 1},
      {"crash", nullptr, 1, 0, 0},
      {".*", nullptr, 1, 0, 1},
  };
  for (const Case &c : cases) {
    set_case_sensitive(c.fold ? 0 : 1);
    EXPECT_EQ(filter_text_match(c.pattern, c.text, c.is_regex), c.result)
        << (c.pattern ? c.pattern : "NULL") << " / " << (c.text ? c.text : "NULL") << " regex " << c.is_regex
        << " fold " << c.fold;
  }
  // A wildcard pattern far longer than any slack: '.' each becomes two
  // characters of the expression.
  const std::string dots(400, '.');
  EXPECT_EQ(filter_text_match(dots.c_str(), dots.c_str(), 0), 1);
  EXPECT_EQ(filter_text_match((dots + "*").c_str(), (dots + "tail").c_str(), 0), 1);
  // The dots must be literal: as expression wildcards they would match 400 x's.
  EXPECT_EQ(filter_text_match(dots.c_str(), std::string(400, 'x').c_str(), 0), 0);
}

// Compares the two matchers over 2 case settings, 8 patterns and 10 texts, 160 pairs in all. The
// loaded pattern gets its case folding through the constructor, while filter_text_match() follows
// the global option, so both are set from fold.
TEST_F(FilterUnits, ALoadedPatternMatchesAsFilterTextMatchAndKeepsItsOwn)
{
  const char *patterns[] = {"crash", "^[Cc]rash", "\\(ab\\)*\\1$", "a\\|b", "x*y", "[^a-c]z", "\\bword\\b", "e$"};
  const char *texts[] = {"crash", "Crash here", "ababab", "b", "zzz", "yz", "a word", "line\nmore", "E", ""};
  for (int fold = 0; fold < 2; fold++) {
    set_case_sensitive(fold ? 0 : 1);
    for (const char *p : patterns) {
      filter_regex loaded(p, fold != 0);
      ASSERT_TRUE(loaded.compiled()) << p;
      for (const char *t : texts) {
        const int want = filter_text_match(p, t, 1);
        // Another expression compiled meanwhile leaves the loaded one.
        ASSERT_EQ(re_comp("nothing at all"), nullptr);
        // re_comp() keeps one expression for the whole process, so a loaded pattern that relied on
        // it would now be matching "nothing at all".
        EXPECT_EQ(loaded.matches(t), want) << p << " / " << t << " fold " << fold;
      }
    }
  }
  filter_regex broken("\\(", false);
  EXPECT_FALSE(broken.compiled());
  EXPECT_EQ(broken.matches("("), 0);
}

// The first validation is case sensitive, so "crash" does not find "Crash". After the option
// changes the file is not loaded again, yet item a must pass: the option in force at validation
// counts, not the one at load.
TEST_F(FilterUnits, TheCaseOptionChangedAfterTheLoad)
{
  HandMade h;
  h.add(TEXT_FIELD, "Title");
  static char crash[] = "Crash", other[] = "other";
  h.item("a")->attr_val[0].text_string = crash;
  h.item("b")->attr_val[0].text_string = other;
  EXPECT_EQ(load(h, "FILTER\tTitle\t0\tcrash\n"), std::vector<std::string>());
  EXPECT_EQ(passing(h), std::vector<std::string>());
  set_case_sensitive(0);
  for (file_summary_t *it : h.items)
    it->meRejectedByFilter = 0;
  EXPECT_EQ(passing(h), std::vector<std::string>{"a"});
}

TEST_F(FilterUnits, WhatTheFilterPageReads)
{
  HandMade h;
  h.add(TEXT_FIELD, "Title");
  h.choices(h.add(X_OF_MANY, "Tags"), {"one", "two", "three"});
  h.add(CHECK_BOX, "Box");
  h.add(TIME_STAMP, "When");
  h.add(LABEL, "Note");
  // The fields after the label are the sort position and the selection. The choices are named out
  // of order, yet "three,one" has to give {1, 0, 1}, since the flags follow the descriptor's
  // order. The time range runs from a day before 1970 to a value beyond 32 bits, so neither a sign
  // nor high bits may be lost.
  EXPECT_EQ(load(h, "FILTER\tTitle\t2\tpat\nFILTER\tTags\t0\tthree,one\nFILTER\tBox\t0\t3\n"
                    "FILTER\tWhen\t4\t-86400,9000000000\n"),
            std::vector<std::string>());
  attr_val_t *sel = nullptr;
  int *pos = nullptr;
  get_filter_selections(&sel, &pos);
  ASSERT_NE(sel, nullptr);
  ASSERT_NE(pos, nullptr);
  EXPECT_STREQ(sel[0].text_string, "pat");
  EXPECT_EQ(std::vector<int>(sel[1].xom_selected, sel[1].xom_selected + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(sel[2].checked, 3);
  EXPECT_EQ(sel[3].checked, 1);
  EXPECT_STREQ(sel[4].text_string, "");
  EXPECT_EQ(std::vector<int>(pos, pos + 5), (std::vector<int>{2, 0, 0, 4, 0}));
  // Starting from 1 shows that the call for index 99, which no attribute has, really writes zeros.
  time_t from = 1, to = 1;
  get_filter_time_range(3, &from, &to);
  EXPECT_EQ(from, -86400);
  EXPECT_EQ(to, 9000000000LL);
  get_filter_time_range(99, &from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 0);

  // An empty path: every slot cleared, check boxes at 2.
  EXPECT_EQ(set_selections_from_file("", h.array(), h.count()), 0);
  get_filter_selections(&sel, &pos);
  EXPECT_STREQ(sel[0].text_string, "");
  EXPECT_EQ(std::vector<int>(sel[1].xom_selected, sel[1].xom_selected + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(sel[2].checked, 2);
  EXPECT_EQ(sel[3].checked, 0);
  EXPECT_EQ(std::vector<int>(pos, pos + 5), (std::vector<int>{0, 0, 0, 0, 0}));
}

} // namespace
