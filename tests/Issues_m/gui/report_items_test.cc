// The main window's menus of saved report definitions kept in step, in
// process (the test is the program): an added definition takes its place
// in byte order among the menu's entries, every entry keeps running the
// definition its label names, a removed one goes, and the cascade is
// insensitive exactly while its menu is empty.
#include "issues_gui_rig.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main_window.h"
#include "report_engine.h"
#include "report_items.h"
#include "report_preview.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::ToolkitApp;

// Builds a menu bar with two empty pulldowns and points the global Issues_main_w1 at a record
// holding them, so that AddReportItem and DeleteReportItem work on these widgets. A test picks the
// menu by setting Report_locale before each group of calls, then reads the outcome back from the
// widgets.
class ReportItems : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(app_.ok());
    shell_ = app_.shell("ReportItems");
    Widget bar = XmCreateMenuBar(shell_, const_cast<char *>("MenuBar"), nullptr, 0);
    // Zeroed, so the fields not set below are null. TearDown releases it with free, which calloc
    // requires.
    rec_ = static_cast<issues_main_w1_objects *>(calloc(1, sizeof(issues_main_w1_objects)));
    for (int locale = 0; locale < 2; locale++) {
      Widget menu = XmCreatePulldownMenu(bar, const_cast<char *>(locale ? "Global" : "Personal"), nullptr, 0);
      Arg a[1];
      XtSetArg(a[0], XmNsubMenuId, menu);
      Widget cascade = XmCreateCascadeButton(bar, const_cast<char *>(locale ? "GlobalCascade" : "PersonalCascade"),
                                             a, 1);
      XtManageChild(cascade);
      // The menus start empty, so a later True can only come from adding an entry.
      XtSetSensitive(cascade, False);
      (locale ? rec_->s_global_reports : rec_->s_personal_reports) = menu;
      (locale ? rec_->b_global_reports : rec_->b_personal_reports) = cascade;
    }
    XtManageChild(bar);
    ASSERT_TRUE(app_.show(shell_));
    kept_ = Issues_main_w1;
    Issues_main_w1 = rec_;
  }

  void TearDown() override
  {
    // The global goes back first, so it never points at the record once that is freed.
    Issues_main_w1 = kept_;
    Report_locale = -1;
    XtDestroyWidget(shell_);
    app_.drain();
    free(rec_);
  }

  // The shown entries' labels, in child order; each must run the preview
  // with the menu's locale.
  std::vector<std::string> shown(Widget menu, const int *locale)
  {
    // Xt hands out its own child array here, not a copy: it must not be freed, and it may be stale
    // once a child is added.
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    std::vector<std::string> out;
    for (Cardinal i = 0; i < n; i++) {
      // Hidden entries stay children of the menu, so only managed ones count as shown.
      if (!XtIsManaged(kids[i]))
        continue;
      char *label = QnGetLabelString(kids[i]);
      out.push_back(label != nullptr ? label : "");
      free(label);
      XtCallbackList list = nullptr;
      XtVaGetValues(kids[i], XmNactivateCallback, &list, nullptr);
      int runs = 0;
      // An Xt callback list ends with a null callback. The closure is compared by address, so an
      // entry must carry the very ilocales element of its menu, not just an equal number.
      for (; list != nullptr && list->callback != nullptr; list++)
        if (list->callback == rpt_preview_pushbutton_cb && list->closure == locale)
          runs++;
      // Exactly one: zero would be a dead entry, two would run the preview twice for one click.
      EXPECT_EQ(runs, 1) << out.back();
    }
    return out;
  }

  // Declared before app_, which is constructed from it and so must also be destroyed first.
  qntest::GuiDisplay x_{qntest::GuiDisplay::NoWm};
  ToolkitApp app_{x_};
  Widget shell_ = nullptr;
  issues_main_w1_objects *rec_ = nullptr;
  issues_main_w1_objects *kept_ = nullptr;
};

using Labels = std::vector<std::string>;

TEST_F(ReportItems, AnAddedDefinitionTakesItsPlaceInOrder)
{
  const int *user = &ilocales[RPT_LOCALE_USER];
  Report_locale = RPT_LOCALE_USER;
  // The order of these calls covers an empty menu, then an insertion at the front (alpha), then
  // one in the middle (beta).
  AddReportItem("gamma");
  EXPECT_EQ(XtIsSensitive(rec_->b_personal_reports), True);
  AddReportItem("alpha");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), (Labels{"alpha", "gamma"}));
  AddReportItem("beta");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), (Labels{"alpha", "beta", "gamma"}));
  // Byte order: capitals and blanks first.
  AddReportItem("Zeta");
  // The blank (0x20) sorts below 'p' (0x70) at the third byte, so "al pha" precedes "alpha"; 'Z'
  // (0x5a) sorts below 'a' (0x61).
  AddReportItem("al pha");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), (Labels{"Zeta", "al pha", "alpha", "beta", "gamma"}));
  // The other menu is untouched.
  EXPECT_EQ(shown(rec_->s_global_reports, &ilocales[RPT_LOCALE_DATABASE]), Labels{});
  EXPECT_EQ(XtIsSensitive(rec_->b_global_reports), False);

  SCOPED_TRACE("Database");
  Report_locale = RPT_LOCALE_DATABASE;
  AddReportItem("Weekly");
  AddReportItem("Daily");
  EXPECT_EQ(shown(rec_->s_global_reports, &ilocales[RPT_LOCALE_DATABASE]), (Labels{"Daily", "Weekly"}));
  EXPECT_EQ(XtIsSensitive(rec_->b_global_reports), True);
}

// Entries a refilling of the menu hid come back in use.
TEST_F(ReportItems, HiddenEntriesAreReusedInOrder)
{
  const int *db = &ilocales[RPT_LOCALE_DATABASE];
  Widget menu = rec_->s_global_reports;
  // Made by hand rather than by AddReportItem, to set up a menu with known children.
  for (const char *name : {"b", "old1", "old2"}) {
    Widget e = XtCreateManagedWidget(name, xmPushButtonWidgetClass, menu, nullptr, 0);
    QnSetLabelString(e, name);
    XtAddCallback(e, XmNactivateCallback, rpt_preview_pushbutton_cb, const_cast<int *>(db));
  }
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  ASSERT_EQ(n, 3u);
  // Hides old1 and old2, leaving "b" as the one shown entry.
  XtUnmanageChild(kids[1]);
  XtUnmanageChild(kids[2]);
  Report_locale = RPT_LOCALE_DATABASE;
  AddReportItem("a");
  EXPECT_EQ(shown(menu, db), (Labels{"a", "b"}));
  // Fetched again because adding an entry can move the child array.
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  ASSERT_EQ(n, 4u);
  // The shown entries come first among the four children and the hidden ones last.
  EXPECT_TRUE(XtIsManaged(kids[0]) && XtIsManaged(kids[1]));
  EXPECT_FALSE(XtIsManaged(kids[2]) || XtIsManaged(kids[3]));
}

TEST_F(ReportItems, ARemovedDefinitionGoesAndAnEmptyMenuIsInsensitive)
{
  const int *user = &ilocales[RPT_LOCALE_USER];
  Report_locale = RPT_LOCALE_USER;
  for (const char *name : {"alpha", "beta", "gamma"})
    AddReportItem(name);
  DeleteReportItem("beta");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), (Labels{"alpha", "gamma"}));
  EXPECT_EQ(XtIsSensitive(rec_->b_personal_reports), True);
  // A name the menu does not hold, and one of the other locale's menu.
  DeleteReportItem("delta");
  // "alpha" is only in the personal menu, so deleting it under the Database locale must leave that
  // menu alone.
  Report_locale = RPT_LOCALE_DATABASE;
  DeleteReportItem("alpha");
  Report_locale = RPT_LOCALE_USER;
  EXPECT_EQ(shown(rec_->s_personal_reports, user), (Labels{"alpha", "gamma"}));
  DeleteReportItem("alpha");
  DeleteReportItem("gamma");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), Labels{});
  EXPECT_EQ(XtIsSensitive(rec_->b_personal_reports), False);
  // An emptied menu must accept entries again and make its cascade sensitive.
  AddReportItem("again");
  EXPECT_EQ(shown(rec_->s_personal_reports, user), Labels{"again"});
  EXPECT_EQ(XtIsSensitive(rec_->b_personal_reports), True);
}

TEST(ReportItemsOrder, MyCmpComparesBytes)
{
  // "a" against "ab" checks that a prefix sorts first. The last pair needs unsigned bytes: 0xc3 is
  // 195, above 'z' at 122, but as a signed char it would be negative and sort below.
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {{"alpha", "beta", -1}, {"beta", "alpha", 1}, {"same", "same", 0},
               {"Zeta", "alpha", -1}, {"a", "ab", -1},       {"\xc3\xa9", "z", 1}};
  for (const auto &c : cases) {
    const char *a = c.a, *b = c.b;
    // Takes pointers to the string pointers, as qsort passes the elements of a char * array.
    const int r = my_cmp(&a, &b);
    // Only the sign matters: a result of -25 becomes 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

} // namespace
