// The list filter against the real central server, login manager and
// server_kid: this test program joins the server with its library
// connection, binds the filter to windows of its own on a display of its
// own and rebuilds the list of a group of 2,000 issues, while another
// client (a child process with a connection of its own) changes, adds and
// terminates issues.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/ScrollBar.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filter_hooks.h"
#include "filter_window.h"
#include "group_session.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "report_filter.h"
#include "server_rig.h"

using filtertest::FilterWindow;
using qntest::GroupSession;
using qntest::GuiDisplay;
using qntest::ServerRig;
using qntest::ToolkitApp;

namespace {

const char Group[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Review,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
                          "CHECK_BOX\tUrgent\tFALSE\n"
                          "TEXT_PANE\tTEXT1\tProblem\n";
// Issues 1 to 2001 but for the gap, which a later introduction fills, and
// a terminated one after them.
const int Last = 2001, Gap = 1000, Count = 2000, Terminated = 2002;
// The oldest issue's stamp; issue n is Base + n.
const long Base = 1700000000;

std::string issue_name(int n)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, Group);
  return name;
}

std::string info(int n, bool terminated = false)
{
  const std::string t = std::to_string(Base + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" + (terminated ? "1" : "0") +
         "\nCHECKED_OUT\t0\n"
         "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\tissue " + std::to_string(n) + "\nATTRIBUTE\tPriority\t\t" +
         (n % 3 == 0 ? "High" : "Low") + "\nATTRIBUTE\tUrgent\t\t0\n";
}

// Runs the work in a child process that joins the server with a library
// connection of its own and subscribes to the group: another client. True
// when the child ended by itself within the bound with the work done.
bool as_other_client(ServerRig &rig, const std::function<bool(GroupSession &)> &work)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves without running the test program's own ends.
    auto *s = new GroupSession(rig, Group);
    _exit(s->ok() && work(*s) ? 0 : 1);
  }
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(2000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

char Reason_text[] = "MODIFY\ttester\t1.1\tNew";

// Reserves the named issues one by one, lets the edit change each and
// completes.
bool modify(GroupSession &s, const std::vector<int> &issues, const std::function<void(file_summary_t *)> &edit)
{
  file_summary_t **items = s.items();
  if (items == nullptr)
    return false;
  for (int n : issues) {
    int at = qn_summary_index(items, issue_name(n).c_str());
    if (at < 0) {
      fprintf(stderr, "no issue %d to change\n", n);
      return false;
    }
    file_summary_t *one[2] = {items[at], nullptr};
    int result = -99;
    char *reason[] = {Reason_text, nullptr};
    if (qn_mod_request(one, s.attr(), s.num(), &result) != 0 || result != 0) {
      fprintf(stderr, "issue %d could not be reserved: %d\n", n, result);
      return false;
    }
    edit(items[at]);
    if (qn_mod_update(items[at], s.attr(), s.num(), reason, nullptr) != 0 || qn_mod_complete() != 0) {
      fprintf(stderr, "the change of issue %d failed\n", n);
      return false;
    }
  }
  return true;
}

void retitle(file_summary_t *it, const std::string &title)
{
  free(it->attr_val[0].text_string);
  it->attr_val[0].text_string = qn_strdup(title.c_str());
}

bool introduce(GroupSession &s, int n)
{
  file_summary_t *item = nullptr;
  make_new_item(&item, s.attr(), s.num());
  const std::string name = issue_name(n);
  free(item->filename);
  item->filename = qn_strdup(name.c_str());
  free(item->sortname);
  item->sortname = sortname(name.c_str());
  retitle(item, "a late issue");
  item->time_checked_in = -1;
  file_summary_t *proposal[2] = {item, nullptr};
  int result = -9;
  char first[] = "INTRODUCE\ttester\t1.1\tNew";
  char *reason[] = {first, nullptr};
  int recorded = 0;
  bool ok = qn_intro_request(proposal, s.attr(), s.num(), &result) == 0 && result == 0 &&
            qn_intro_complete(proposal, s.attr(), s.num(), reason, nullptr, &recorded) == 0 && recorded == 1;
  if (!ok)
    fprintf(stderr, "the introduction of %s failed: outcome %d, recorded %d\n", name.c_str(), result, recorded);
  qn_free_summary_item(s.attr(), item);
  return ok;
}

class FilterServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The issue names read the group's tables: the universe is this
    // process's from the start.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string dir = rig_.group(Group);
    qntest::write_file(dir + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= Last; n++)
      if (n != Gap)
        qntest::write_file(dir + "/Info/" + issue_name(n), info(n));
    qntest::write_file(dir + "/Info/" + issue_name(Terminated), info(Terminated, true));
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    session_ = std::make_unique<GroupSession>(rig_, Group);
    ASSERT_TRUE(session_->ok()) << session_->error();
    attr_ = session_->attr();
    num_attr_ = session_->num();
    ASSERT_TRUE(app_.ok()) << x_.error();
    w_ = std::make_unique<FilterWindow>(app_, attr_, num_attr_);
    ASSERT_TRUE(w_->show());
    w_->prime(&summary_, &num_, &attr_, &num_attr_, rpt_filter_state_matcher);
    clear_update_filter();
  }
  void TearDown() override
  {
    qn_free_summary_array(attr_, summary_);
    summary_ = nullptr;
  }

  // The row of the named issue (from 1), 0 when the list does not show it.
  int row_of(const std::string &name)
  {
    std::vector<std::string> rows = w_->rows();
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].rfind(name + "|", 0) == 0)
        return static_cast<int>(i) + 1;
    return 0;
  }
  // How many held items the last merge marked so.
  int marked(merge_t kind)
  {
    int n = 0;
    for (int i = 0; i < num_; i++)
      n += summary_[i]->merge_result == kind ? 1 : 0;
    return n;
  }
  // The newest stamp of the held items.
  std::pair<time_t, time_t> newest()
  {
    std::pair<time_t, time_t> best{0, 0};
    for (int i = 0; i < num_; i++)
      best = std::max(best, std::make_pair(summary_[i]->last_modified_sec, summary_[i]->last_modified_inc));
    return best;
  }
  std::pair<time_t, time_t> last_read()
  {
    time_t sec = -1, inc = -1;
    get_last_read(&sec, &inc);
    return {sec, inc};
  }
  void scroll_to(int value)
  {
    int minimum = 0, slider = 0, increment = 0, page = 0;
    QnScrollBarGetValues(w_->rec()->vsb, &minimum, &slider, &increment, &page);
    XmScrollBarSetValues(w_->rec()->vsb, value, slider, increment, page, True);
  }

  ServerRig rig_;
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_, filtertest::toolkit_args()};
  std::unique_ptr<GroupSession> session_;
  std::unique_ptr<FilterWindow> w_;
  attr_desc_t **attr_ = nullptr;
  int num_attr_ = 0;
  file_summary_t **summary_ = nullptr;
  int num_ = 0;
};

TEST_F(FilterServer, TheFirstRebuildReadsEveryIssueAndTheNextOnlyTheChangedOnes)
{
  const int busy_before[2] = {Busy_calls[0], Busy_calls[1]};
  do_filter();
  // The terminated issue is held and counted, not shown.
  ASSERT_EQ(num_, Count + 1);
  EXPECT_EQ(Summary_terminated, 1);
  EXPECT_EQ(w_->rows().size(), static_cast<size_t>(Count));
  EXPECT_EQ(w_->rows()[0], issue_name(1) + "|issue 1");
  EXPECT_EQ(row_of(issue_name(Terminated)), 0);
  // Each row's data is the index of its item.
  std::vector<int> data = w_->data();
  for (int i = 0; i < Count; i++)
    ASSERT_EQ(data[static_cast<size_t>(i)], i);
  EXPECT_EQ(last_read(), std::make_pair(static_cast<time_t>(Base + Terminated), static_cast<time_t>(0)));
  EXPECT_EQ(w_->main_footer(), "All 2000 shown, none selected");
  EXPECT_EQ(w_->filter_footer(), "2000 matching issues");
  EXPECT_EQ(Busy_calls[1] - busy_before[1], 1);
  EXPECT_EQ(Busy_calls[0] - busy_before[0], 1);

  // The user scrolls down, another client changes three issues.
  scroll_to(700);
  ASSERT_EQ(w_->rec()->sb_v_pos, 700);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {5, 1500, 2001}, [](file_summary_t *it) { retitle(it, std::string("changed ") + it->filename); });
  }));
  const auto before = last_read();
  do_filter();
  // Exactly the three came: the merge replaced them and took nothing else.
  EXPECT_EQ(num_, Count + 1);
  EXPECT_EQ(marked(MODIFIED), 3);
  EXPECT_EQ(marked(NEW_GUY), 0);
  EXPECT_EQ(marked(ORIGINAL), Count + 1 - 3);
  for (int n : {5, 1500, 2001}) {
    const std::string name = issue_name(n);
    const int row = row_of(name);
    ASSERT_GT(row, 0) << name;
    EXPECT_EQ(w_->rows()[static_cast<size_t>(row) - 1], name + "|changed " + name);
  }
  EXPECT_EQ(w_->rows().size(), static_cast<size_t>(Count));
  EXPECT_GT(last_read(), before);
  EXPECT_EQ(last_read(), newest());
  EXPECT_EQ(w_->rec()->sb_v_pos, 700);

  // A third rebuild with nothing changed asks from the newest stamp and
  // receives nothing.
  do_filter();
  EXPECT_EQ(marked(ORIGINAL), Count + 1);
  EXPECT_EQ(w_->rows().size(), static_cast<size_t>(Count));

  // The criteria apply to what the server sent: the high-priority issues.
  w_->choose(2, {2});
  do_filter();
  EXPECT_EQ(w_->rows().size(), static_cast<size_t>(667));
  EXPECT_EQ(w_->main_footer(), "2000 known, 667 shown, none selected");
  EXPECT_EQ(w_->filter_footer(), "667 matching issues");
  count_em();
  EXPECT_EQ(w_->filter_footer(), "667 matching issues");
}

TEST_F(FilterServer, InPlaceRebuildUpdatesRowsInsertsNewIssuesAndDropsTheTail)
{
  set_update_filter();
  do_filter();
  ASSERT_EQ(w_->rows().size(), static_cast<size_t>(Count));
  // A selected row stays selected through rebuilds in place: the list is
  // not cleared.
  qn_list_select(w_->list(), 3, 0);
  scroll_to(400);

  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {7}, [](file_summary_t *it) { retitle(it, "seven again"); }) && introduce(s, Gap);
  }));
  do_filter();
  EXPECT_EQ(num_, Count + 2);
  EXPECT_EQ(marked(NEW_GUY), 1);
  EXPECT_EQ(marked(MODIFIED), 1);
  EXPECT_EQ(Summary_terminated, 1);
  ASSERT_EQ(w_->rows().size(), static_cast<size_t>(Count + 1));
  EXPECT_EQ(row_of(issue_name(Gap)), Gap);
  EXPECT_EQ(w_->rows()[Gap - 1], issue_name(Gap) + "|a late issue");
  EXPECT_EQ(w_->rows()[Gap - 2], issue_name(Gap - 1) + "|issue " + std::to_string(Gap - 1));
  EXPECT_EQ(w_->rows()[Gap], issue_name(Gap + 1) + "|issue " + std::to_string(Gap + 1));
  EXPECT_EQ(w_->rows()[6], issue_name(7) + "|seven again");
  EXPECT_EQ(w_->rows().back(), issue_name(Last) + "|issue " + std::to_string(Last));
  // Each row's data is its item's index, past the inserted row too.
  const std::vector<int> data = w_->data();
  const std::vector<std::string> rows = w_->rows();
  for (size_t i = 0; i < data.size(); i++)
    ASSERT_EQ(summary_[data[i]]->filename, rows[i].substr(0, rows[i].find('|'))) << i;
  EXPECT_EQ(qn_list_first_selected(w_->list()), 3);
  EXPECT_EQ(w_->rec()->sb_v_pos, 400);
  // The footer knows the issues less the terminated one.
  EXPECT_EQ(w_->main_footer(), "All 2001 shown, 1 selected");

  // A narrower filter in place leaves fewer rows: the tail goes.
  FilterWindow::text(w_->pattern(), "I...-*");
  do_filter();
  EXPECT_EQ(w_->rows().size(), static_cast<size_t>(999));
  EXPECT_EQ(w_->rows().back(), issue_name(999) + "|issue 999");
  EXPECT_EQ(w_->main_footer(), "2001 known, 999 shown, 1 selected");
  EXPECT_EQ(w_->filter_footer(), "999 matching issues");
}

// Names in descending order: a sorter of the test's own that counts its
// sorts and the times its keys were taken.
int Sorts = 0, Keys_taken = 0;
int descending(const void *a, const void *b)
{
  return -strcmp((*static_cast<file_summary_t *const *>(a))->filename,
                 (*static_cast<file_summary_t *const *>(b))->filename);
}
void sort_descending(file_summary_t ***array, int *count)
{
  Sorts++;
  qsort(*array, static_cast<size_t>(*count), sizeof(file_summary_t *), descending);
}
void take_keys()
{
  Keys_taken++;
}

// A rebuild from scratch checks the order as it reads the items and sorts
// only when two are out of order, wherever they are: the rows are then
// those of the sorted array from the first, none twice, and the counts are
// those of one pass.
TEST_F(FilterServer, TheOrderIsCheckedAsTheItemsAreReadAndSortedOnlyWhenBroken)
{
  do_filter();
  ASSERT_EQ(w_->rows().size(), static_cast<size_t>(Count));
  EXPECT_EQ(w_->rows()[0], issue_name(1) + "|issue 1");

  const auto check_rows = [&](const char *when) {
    const std::vector<std::string> rows = w_->rows();
    const std::vector<int> data = w_->data();
    ASSERT_EQ(rows.size(), static_cast<size_t>(Count)) << when;
    ASSERT_EQ(data.size(), rows.size()) << when;
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); i++) {
      const std::string name = rows[i].substr(0, rows[i].find('|'));
      ASSERT_EQ(summary_[data[i]]->filename, name) << when << " row " << i;
      ASSERT_TRUE(seen.insert(name).second) << when << ": " << name << " twice";
      if (i > 0)
        ASSERT_GT(rows[i - 1].substr(0, rows[i - 1].find('|')), name) << when << " row " << i;
    }
    EXPECT_EQ(rows.front(), issue_name(Last) + "|issue " + std::to_string(Last)) << when;
    EXPECT_EQ(Summary_terminated, 1) << when;
    EXPECT_EQ(w_->main_footer(), "All 2000 shown, none selected") << when;
    EXPECT_EQ(w_->filter_footer(), "2000 matching issues") << when;
  };

  set_sort_func(sort_descending);
  set_sort_check(take_keys, descending);
  Sorts = Keys_taken = 0;
  // Out of order at the first two items.
  do_filter();
  EXPECT_EQ(Sorts, 1);
  EXPECT_EQ(Keys_taken, 1);
  check_rows("first sort");
  // In order: nothing sorted.
  do_filter();
  EXPECT_EQ(Sorts, 1);
  EXPECT_EQ(Keys_taken, 2);
  check_rows("in order");
  // Out of order far into the list, after many rows were made.
  std::swap(summary_[1500], summary_[1501]);
  do_filter();
  EXPECT_EQ(Sorts, 2);
  check_rows("two swapped");
  // Without the check the sorter runs before every rebuild, as before.
  set_sort_check(nullptr, nullptr);
  do_filter();
  EXPECT_EQ(Sorts, 3);
  check_rows("no check");
  set_sort_func(nullptr);
}

// A row formatter that tells each text's length: "<name>|<title>" with a
// mark in front, so that the rows show which formatter made them. The
// length it returns is Length_error more than the text's.
int Length_calls = 0, Length_error = 0;
int marked_row_text(file_summary_t *item, char *line)
{
  Length_calls++;
  const char *title = "";
  if (item->attr_val != nullptr && item->attr_val[0].text_string != nullptr)
    title = item->attr_val[0].text_string;
  const int n = snprintf(line, QN_FILTER_LINE_SIZE, "L:%s|%s", item->filename != nullptr ? item->filename : "", title);
  const int shown = n < QN_FILTER_LINE_SIZE ? n : QN_FILTER_LINE_SIZE - 1;
  return shown + Length_error;
}

// With a formatter that tells its texts' lengths, the rows are its texts
// whole, also one cut at the line's size; a length beyond the line is
// measured again; binding the engine again goes back to the plain formatter.
TEST_F(FilterServer, RowsFromAFormatterThatTellsTheLengthAreItsTextsWhole)
{
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {9}, [](file_summary_t *it) { retitle(it, std::string(3000, 'x')); }) &&
           modify(s, {10}, [](file_summary_t *it) { retitle(it, "ten"); });
  }));
  set_row_length_formatter(marked_row_text);
  Length_calls = 0;
  Length_error = 0;
  do_filter();
  const auto expect_rows = [&](const char *mark, const char *when) {
    const std::vector<std::string> rows = w_->rows();
    const std::vector<int> data = w_->data();
    ASSERT_EQ(rows.size(), static_cast<size_t>(Count)) << when;
    for (size_t i = 0; i < rows.size(); i++) {
      const file_summary_t *it = summary_[data[i]];
      std::string want = std::string(mark) + it->filename + "|" + it->attr_val[0].text_string;
      want.resize(std::min(want.size(), static_cast<size_t>(QN_FILTER_LINE_SIZE - 1)));
      ASSERT_EQ(rows[i], want) << when << " row " << i;
    }
  };
  expect_rows("L:", "lengths told");
  EXPECT_EQ(Length_calls, Count);
  const int nine = row_of("L:" + issue_name(9));
  ASSERT_GT(nine, 0);
  EXPECT_EQ(w_->rows()[static_cast<size_t>(nine) - 1].size(), static_cast<size_t>(QN_FILTER_LINE_SIZE - 1));
  EXPECT_EQ(w_->rows()[static_cast<size_t>(row_of("L:" + issue_name(10))) - 1], "L:" + issue_name(10) + "|ten");
  EXPECT_EQ(w_->filter_footer(), "2000 matching issues");

  // A length past the line's end is not believed.
  Length_error = QN_FILTER_LINE_SIZE;
  do_filter();
  expect_rows("L:", "a length too large");
  Length_error = 0;

  // Rows kept between rebuilds: the one written again is the same
  // formatter's.
  set_mod_since_func(nullptr, nullptr);
  set_row_key([](std::string *key) {
    *key = "lengths";
    return true;
  });
  do_filter();
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {11}, [](file_summary_t *it) { retitle(it, "eleven"); });
  }));
  const unsigned long before = qn_list_changes(w_->list());
  do_filter();
  EXPECT_EQ(qn_list_changes(w_->list()) - before, 1U);
  expect_rows("L:", "a kept row written again");
  EXPECT_EQ(w_->rows()[static_cast<size_t>(row_of("L:" + issue_name(11))) - 1], "L:" + issue_name(11) + "|eleven");
  set_row_key(nullptr);

  // Bound again: the plain formatter writes the rows.
  w_->prime(&summary_, &num_, &attr_, &num_attr_, rpt_filter_state_matcher);
  Length_calls = 0;
  do_filter();
  EXPECT_EQ(Length_calls, 0);
  expect_rows("", "bound again");
}

// A rows' key that always lets the rows be kept.
bool test_row_key_plain(std::string *key)
{
  *key = "plain";
  return true;
}

// Whether the last rebuild saw items the merge marked MODIFIED: a caller
// skips its own pass over them when it did not.
TEST_F(FilterServer, TheRebuildTellsWhetherItReadAnyModifiedItem)
{
  EXPECT_EQ(filter_saw_modified(summary_, num_), 1);
  do_filter();
  // The first read marks nothing modified.
  EXPECT_EQ(filter_saw_modified(summary_, num_), 0);
  EXPECT_EQ(filter_saw_modified(summary_, num_ - 1), 1);
  EXPECT_EQ(filter_saw_modified(nullptr, 0), 1);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {12}, [](file_summary_t *it) { retitle(it, "twelve again"); });
  }));
  do_filter();
  ASSERT_EQ(marked(MODIFIED), 1);
  EXPECT_EQ(filter_saw_modified(summary_, num_), 1);
  // Nothing changed since: the mark is spent by this rebuild.
  do_filter();
  EXPECT_EQ(marked(MODIFIED), 0);
  EXPECT_EQ(filter_saw_modified(summary_, num_), 0);
}

// Where the last rebuild read the items marked MODIFIED: exactly the
// items a pass over the whole array finds marked, in order, whether every
// row was written or only the replaced ones; another array is unknown.
TEST_F(FilterServer, TheRebuildTellsWhereItReadTheModifiedItems)
{
  const int *at = nullptr;
  EXPECT_EQ(filter_modified_items(summary_, num_, &at), -1);
  const auto expect_where = [&](const char *when) {
    std::vector<int> want;
    for (int i = 0; i < num_; i++)
      if (summary_[i]->merge_result == MODIFIED)
        want.push_back(i);
    const int n = filter_modified_items(summary_, num_, &at);
    EXPECT_EQ(n, static_cast<int>(want.size())) << when;
    EXPECT_EQ(n >= 0 ? std::vector<int>(at, at + n) : std::vector<int>{-1}, want) << when;
    EXPECT_EQ(filter_saw_modified(summary_, num_), want.empty() ? 0 : 1) << when;
    return want.size();
  };
  do_filter();
  EXPECT_EQ(expect_where("first read"), 0U);
  EXPECT_EQ(filter_modified_items(summary_, num_ - 1, &at), -1);
  EXPECT_EQ(filter_modified_items(nullptr, 0, &at), -1);

  // Every row written (no key): the marks of two changes.
  set_mod_since_func(nullptr, nullptr);
  set_row_key(nullptr);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {1700, 12}, [](file_summary_t *it) { retitle(it, std::string("again ") + it->filename); });
  }));
  do_filter();
  EXPECT_EQ(expect_where("every row"), 2U);

  // Rows kept: the next rebuilds write only the replaced rows.
  set_row_key(test_row_key_plain);
  do_filter();
  EXPECT_EQ(expect_where("nothing changed"), 0U);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {3, 999, 1999}, [](file_summary_t *it) { retitle(it, std::string("more ") + it->filename); });
  }));
  const unsigned long before = qn_list_changes(w_->list());
  do_filter();
  EXPECT_EQ(qn_list_changes(w_->list()) - before, 3U);
  EXPECT_EQ(expect_where("replaced rows"), 3U);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {999}, [](file_summary_t *it) { retitle(it, "nine nine nine"); });
  }));
  do_filter();
  EXPECT_EQ(expect_where("one more"), 1U);
  do_filter();
  EXPECT_EQ(expect_where("spent"), 0U);
  set_row_key(nullptr);
}

// The rows' key of the test's own: its text, or none (rows not kept).
std::string Row_key_text = "one";
bool Row_key_on = true;
bool test_row_key(std::string *key)
{
  *key = Row_key_text;
  return Row_key_on;
}

// A rebuild from scratch of a list that still holds the rows of the last
// one (or lost them to a clear only, as a database switch's disconnect
// does) writes again only the rows of the issues the merge replaced: the
// list then holds exactly what a rebuild of every row gives.
TEST_F(FilterServer, KeptRowsAreWrittenAgainOnlyForTheReplacedIssues)
{
  // A modified-since predicate reads what no key holds: none here.
  set_mod_since_func(nullptr, nullptr);
  set_row_key(test_row_key);
  Row_key_text = "one";
  Row_key_on = true;
  do_filter();
  ASSERT_EQ(w_->rows().size(), static_cast<size_t>(Count));
  const std::vector<std::string> first = w_->rows();

  // What a rebuild of every row gives now, against what the list holds;
  // the rows and the state left as before.
  const auto every_row = [&](const char *when) {
    const std::vector<std::string> rows = w_->rows();
    const std::vector<int> data = w_->data();
    const std::string main_footer = w_->main_footer(), filter_footer = w_->filter_footer();
    const int terminated = Summary_terminated;
    const auto read = last_read();
    set_row_key(nullptr);
    do_filter();
    EXPECT_EQ(w_->rows(), rows) << when;
    EXPECT_EQ(w_->data(), data) << when;
    EXPECT_EQ(w_->main_footer(), main_footer) << when;
    EXPECT_EQ(w_->filter_footer(), filter_footer) << when;
    EXPECT_EQ(Summary_terminated, terminated) << when;
    EXPECT_EQ(last_read(), read) << when;
    set_row_key(test_row_key);
    // That rebuild kept nothing: the next one makes every row again.
    do_filter();
  };

  scroll_to(300);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {5, 1500, 2001}, [](file_summary_t *it) { retitle(it, std::string("changed ") + it->filename); });
  }));
  unsigned long before = qn_list_changes(w_->list());
  do_filter();
  // Three rows written, nothing else.
  EXPECT_EQ(qn_list_changes(w_->list()) - before, 3U);
  EXPECT_EQ(marked(MODIFIED), 3);
  EXPECT_EQ(filter_saw_modified(summary_, num_), 1);
  std::vector<std::string> want = first;
  for (int n : {5, 1500, 2001}) {
    const std::string name = issue_name(n);
    const int row = row_of(name);
    ASSERT_GT(row, 0) << name;
    want[static_cast<size_t>(row) - 1] = name + "|changed " + name;
  }
  EXPECT_EQ(w_->rows(), want);
  EXPECT_EQ(last_read(), newest());
  EXPECT_EQ(w_->rec()->sb_v_pos, 300);
  EXPECT_EQ(w_->main_footer(), "All 2000 shown, none selected");
  EXPECT_EQ(w_->filter_footer(), "2000 matching issues");

  // One more change at once: its row alone, and the marks of the three
  // before spent by this merge.
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {9}, [](file_summary_t *it) { retitle(it, "nine again"); });
  }));
  before = qn_list_changes(w_->list());
  do_filter();
  EXPECT_EQ(qn_list_changes(w_->list()) - before, 1U);
  EXPECT_EQ(marked(MODIFIED), 1);
  EXPECT_EQ(marked(ORIGINAL), Count);
  want[8] = issue_name(9) + "|nine again";
  EXPECT_EQ(w_->rows(), want);
  EXPECT_EQ(last_read(), newest());

  // Nothing changed since: no row written, the merge marks spent.
  before = qn_list_changes(w_->list());
  do_filter();
  EXPECT_EQ(qn_list_changes(w_->list()) - before, 0U);
  EXPECT_EQ(marked(ORIGINAL), Count + 1);
  EXPECT_EQ(filter_saw_modified(summary_, num_), 0);
  EXPECT_EQ(w_->rows(), want);

  // The list cleared, as on leaving a database: the rows come back with the
  // one changed meanwhile.
  QnClearList(w_->list());
  ASSERT_EQ(w_->rows().size(), 0U);
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {7}, [](file_summary_t *it) { retitle(it, "seven again"); });
  }));
  do_filter();
  want[6] = issue_name(7) + "|seven again";
  EXPECT_EQ(w_->rows(), want);
  EXPECT_EQ(marked(MODIFIED), 1);
  every_row("after the clear");
  set_row_key(nullptr);
}

// Whatever else the rows depend on makes the next rebuild write every row:
// each case changes one thing between two rebuilds, and the rows are those
// of a rebuild of every row.
TEST_F(FilterServer, KeptRowsGiveWayToWhatChangedTheirRows)
{
  struct Case {
    const char *what;
    std::function<void()> change;
    size_t rows; // shown after the change
  };
  const std::vector<Case> cases = {
      {"the criteria", [&] { w_->choose(2, {2}); }, 667},
      {"the criteria back", [&] { w_->choose(2, {}); }, Count},
      {"the caller's key", [] { Row_key_text = "two"; }, Count},
      {"no key", [] { Row_key_on = false; }, Count},
      {"the key again", [] { Row_key_on = true; }, Count},
      {"a selected row", [&] { qn_list_select(w_->list(), 4, 0); }, Count},
      {"a row of another's after a clear",
       [&] {
         QnClearList(w_->list());
         qn_list_insert(w_->list(), 0, 0, "someone else's row");
       },
       Count},
      {"a row written by another",
       [&] { qn_list_set_str(w_->list(), 9, "someone else's text", 8); }, Count},
      {"a new issue", [&] { ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) { return introduce(s, Gap); })); },
       Count + 1},
      {"a modified-since predicate", [&] { set_mod_since_func(w_->mod_since(), filtertest::checked_in_since); },
       Count + 1},
      {"no predicate", [&] { set_mod_since_func(nullptr, nullptr); }, Count + 1},
      {"a sort of the test's own",
       [] {
         set_sort_func(sort_descending);
         set_sort_check(take_keys, descending);
       },
       Count + 1},
      {"a change under that sort",
       [&] {
         ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
           return modify(s, {20}, [](file_summary_t *it) { retitle(it, "twenty again"); });
         }));
       },
       Count + 1},
      {"the sort by name again",
       [] {
         set_sort_func(nullptr);
         set_sort_check(nullptr, nullptr);
       },
       Count + 1},
      {"a held issue written in place by the program",
       [&] {
         retitle(summary_[10], "written in place");
         held_item_changed();
       },
       Count + 1},
      {"a changed issue the criteria now refuse",
       [&] {
         w_->choose(2, {0});
         do_filter();
         ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
           return modify(s, {4}, [](file_summary_t *it) { it->attr_val[2].oom_index = 2; });
         }));
       },
       0},
  };
  set_mod_since_func(nullptr, nullptr);
  set_row_key(test_row_key);
  Row_key_text = "one";
  Row_key_on = true;
  do_filter();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const unsigned long before = qn_list_changes(w_->list());
    do_filter();
    const std::vector<std::string> rows = w_->rows();
    if (c.rows != 0) {
      EXPECT_EQ(rows.size(), c.rows);
    }
    // A rebuild of every row: at least one change per row.
    EXPECT_GE(qn_list_changes(w_->list()) - before, rows.size());
    EXPECT_EQ(qn_list_num_selected(w_->list()), 0);
    set_row_key(nullptr);
    do_filter();
    EXPECT_EQ(w_->rows(), rows);
    set_row_key(test_row_key);
    do_filter();
  }
  // The low-priority issue 4, now high, left the rows of the low ones.
  EXPECT_EQ(row_of(issue_name(4)), 0);
  EXPECT_EQ(w_->rows()[static_cast<size_t>(row_of(issue_name(20))) - 1], issue_name(20) + "|twenty again");
  EXPECT_GT(row_of(issue_name(5)), 0);
  set_row_key(nullptr);
}

void sort_by_key(file_summary_t ***array, int *count)
{
  Sorts++;
  qsort(*array, static_cast<size_t>(*count), sizeof(file_summary_t *), qn_sum_cmp);
}

// A merge takes what the last rebuild read of the array (which items carry a
// mark, that they are in key order) only for that array as it was: after
// each change the program makes to its array, another client retitles one
// issue, and the rebuild merges exactly that one into an array of every
// name once, in key order unless a sort of the program's own reorders it.
TEST_F(FilterServer, TheMergeTrustsWhatTheLastRebuildReadOnlyForTheSameArray)
{
  struct Case {
    const char *what;
    std::function<void()> change;
    bool key_order; // the array is in key order after the rebuild
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, true},
      {"nothing again", [] {}, true},
      {"two held issues swapped", [&] { std::swap(summary_[1500], summary_[1501]); }, true},
      {"a held issue's mark written by the program",
       [&] {
         summary_[7]->merge_result = NEW_GUY;
         held_item_changed();
       },
       true},
      {"the array moved to a copy",
       [&] {
         auto **copy = static_cast<file_summary_t **>(qn_calloc(num_ + 1, sizeof(file_summary_t *)));
         memcpy(copy, summary_, static_cast<size_t>(num_) * sizeof(file_summary_t *));
         free(summary_);
         summary_ = copy;
       },
       true},
      {"a sort of the program's own", [] { set_sort_func(sort_descending); }, false},
      {"under that sort", [] {}, false},
      {"the sort by name again", [] { set_sort_func(nullptr); }, true},
      {"after it", [] {}, true},
  };
  do_filter();
  ASSERT_EQ(num_, Count + 1);
  int n = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    n += 97;
    const std::string name = issue_name(n), title = std::string("retitled for ") + c.what;
    ASSERT_TRUE(as_other_client(rig_, [&](GroupSession &s) {
      return modify(s, {n}, [&](file_summary_t *it) { retitle(it, title); });
    }));
    do_filter();
    EXPECT_EQ(num_, Count + 1);
    EXPECT_EQ(marked(MODIFIED), 1);
    EXPECT_EQ(marked(NEW_GUY), 0);
    std::set<std::string> names;
    bool in_key_order = true;
    for (int i = 0; i < num_; i++) {
      names.insert(summary_[i]->filename);
      if (i > 0 && qn_sum_cmp(&summary_[i - 1], &summary_[i]) > 0)
        in_key_order = false;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(Count + 1));
    EXPECT_EQ(in_key_order, c.key_order);
    const int at = qn_summary_index(summary_, name.c_str());
    ASSERT_GE(at, 0);
    EXPECT_EQ(summary_[at]->merge_result, MODIFIED);
    const int row = row_of(name);
    ASSERT_GT(row, 0);
    EXPECT_EQ(w_->rows()[static_cast<size_t>(row) - 1], name + "|" + title);
    EXPECT_EQ(w_->rows().size(), static_cast<size_t>(Count));
    EXPECT_EQ(last_read(), newest());
  }
}

// The rows kept with a list spend the marks of that list's items, also
// after the filter served another list with other items in between (as a
// database switch does): bound to the first list again, a rebuild that
// fetches nothing marks its changed issue ORIGINAL and tells of no
// modified item, and the next change shows in its row.
TEST_F(FilterServer, RowsKeptWithAListSpendTheirOwnMarksAfterAnotherListWasServed)
{
  set_mod_since_func(nullptr, nullptr);
  set_row_key(test_row_key_plain);
  do_filter();
  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {12}, [](file_summary_t *it) { retitle(it, "twelve changed"); });
  }));
  do_filter();
  ASSERT_EQ(marked(MODIFIED), 1);
  const std::vector<std::string> rows = w_->rows();
  const std::pair<time_t, time_t> first_read = last_read();

  // Another list over an array of its own, read in full.
  FilterWindow other(app_, attr_, num_attr_);
  ASSERT_TRUE(other.show());
  file_summary_t **other_summary = nullptr;
  int other_num = 0;
  other.prime(&other_summary, &other_num, &attr_, &num_attr_, rpt_filter_state_matcher);
  set_mod_since_func(nullptr, nullptr);
  do_filter();
  ASSERT_EQ(other_num, Count + 1);
  EXPECT_EQ(other.rows().size(), static_cast<size_t>(Count));
  const std::pair<time_t, time_t> other_read = last_read();

  // The first list again, with its array and its stamp.
  w_->prime(&summary_, &num_, &attr_, &num_attr_, rpt_filter_state_matcher);
  set_mod_since_func(nullptr, nullptr);
  set_last_read(first_read.first, first_read.second);
  const unsigned long before = qn_list_changes(w_->list());
  do_filter();
  EXPECT_EQ(qn_list_changes(w_->list()), before) << "the kept rows were not used";
  EXPECT_EQ(marked(MODIFIED), 0);
  EXPECT_EQ(filter_saw_modified(summary_, num_), 0);
  EXPECT_EQ(w_->rows(), rows);

  ASSERT_TRUE(as_other_client(rig_, [](GroupSession &s) {
    return modify(s, {13}, [](file_summary_t *it) { retitle(it, "thirteen changed"); });
  }));
  do_filter();
  EXPECT_EQ(marked(MODIFIED), 1);
  EXPECT_EQ(w_->rows()[static_cast<size_t>(row_of(issue_name(13))) - 1], issue_name(13) + "|thirteen changed");
  EXPECT_EQ(w_->rows()[static_cast<size_t>(row_of(issue_name(12))) - 1], issue_name(12) + "|twelve changed");
  // The other list's array, which had the first change, takes in the
  // second.
  other.prime(&other_summary, &other_num, &attr_, &num_attr_, rpt_filter_state_matcher);
  set_mod_since_func(nullptr, nullptr);
  set_last_read(other_read.first, other_read.second);
  do_filter();
  int modified = 0;
  for (int i = 0; i < other_num; i++)
    modified += other_summary[i]->merge_result == MODIFIED ? 1 : 0;
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(other_summary[qn_summary_index(other_summary, issue_name(13).c_str())]->merge_result, MODIFIED);
  set_row_key(nullptr);
  qn_free_summary_array(attr_, other_summary);
}

// Rows kept by a rebuild that found its array out of order, sorted it and
// started again are those of the sorted array: an issue the criteria
// refused there, changed so that they take it, gets a row of its own.
TEST_F(FilterServer, RowsKeptAfterARebuildStartedAgainAreThoseOfTheSortedArray)
{
  set_mod_since_func(nullptr, nullptr);
  set_row_key(test_row_key);
  Row_key_text = "one";
  Row_key_on = true;
  set_sort_func(sort_by_key);
  set_sort_check(take_keys, qn_sum_cmp);
  // The low-priority issues only: issue n is high when n is a multiple of 3.
  w_->choose(2, {0});
  do_filter();
  const size_t shown = w_->rows().size();
  ASSERT_EQ(shown, static_cast<size_t>(1333));
  // A high issue followed by a low one, swapped by the program: the next
  // rebuild reads the low one first, then finds the two out of order.
  int at = -1;
  for (int i = 100; i + 1 < num_ && at < 0; i++)
    if (summary_[i]->attr_val[2].oom_index == 2 && summary_[i + 1]->attr_val[2].oom_index == 0)
      at = i;
  ASSERT_GE(at, 0);
  const std::string high = summary_[at]->filename, low = summary_[at + 1]->filename;
  std::swap(summary_[at], summary_[at + 1]);
  Sorts = 0;
  do_filter();
  EXPECT_EQ(Sorts, 1);
  EXPECT_EQ(w_->rows().size(), shown);
  const int n = std::atoi(high.c_str() + high.find_first_of("0123456789"));
  ASSERT_EQ(issue_name(n), high);
  ASSERT_TRUE(as_other_client(rig_, [n](GroupSession &s) {
    return modify(s, {n}, [](file_summary_t *it) { it->attr_val[2].oom_index = 0; });
  }));
  do_filter();
  EXPECT_EQ(w_->rows().size(), shown + 1);
  EXPECT_GT(row_of(high), 0);
  EXPECT_GT(row_of(low), 0);
  const std::vector<std::string> rows = w_->rows();
  set_row_key(nullptr);
  do_filter();
  EXPECT_EQ(w_->rows(), rows);
  set_sort_func(nullptr);
  set_sort_check(nullptr, nullptr);
}

// A fetch that fails ends the program, naming the read and the rebuild.
TEST_F(FilterServer, AFailedFetchEndsTheProgram)
{
  do_filter();
  ASSERT_EQ(num_, Count + 1);
  rig_.stop_server();
  const std::string code = "filter\\(\\): qn_get_summary_array_since\\(";
  EXPECT_EXIT(do_filter(), testing::ExitedWithCode(801 & 0xff), code + "0\\)");
  EXPECT_EXIT(
      {
        set_update_filter();
        do_filter();
      },
      testing::ExitedWithCode(801 & 0xff), code + "2\\)");
  qn_free_summary_array(attr_, summary_);
  summary_ = nullptr;
  EXPECT_EXIT(do_filter(), testing::ExitedWithCode(801 & 0xff), code + "1\\)");
  EXPECT_EXIT(
      {
        set_update_filter();
        do_filter();
      },
      testing::ExitedWithCode(801 & 0xff), code + "3\\)");
}

} // namespace
