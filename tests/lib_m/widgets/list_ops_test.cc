// The common list operations on a Motif list and on the toolkit's own list
// side by side, the row data table of a Motif list, and the texts shown
// under lists, on a display of the test's own.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>

#include <functional>
#include <string>
#include <vector>

#include "lists_and_choices.h"
#include "model_fixture.h"
#include "toolkit_list_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ListWindow;
using qntest::ToolkitApp;

// Takes over a malloc'd text and frees it after copying. A null pointer becomes the visible word
// (null), so a comparison with an empty string tells a missing text from an empty one.
std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

std::string num(int n)
{
  return std::to_string(n);
}

class ListOps : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A fatal failure here ends SetUp, and googletest then skips the test body, so the tests can
    // use the widgets without checking them again.
    ASSERT_TRUE(app_.ok());
    Widget shell = app_.shell("motif");
    XtVaSetValues(shell, XmNx, 400, XmNy, 0, nullptr);
    form_ = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
    Arg args[2];
    // Five rows in view make the lists of 20 rows below scroll, which the checks on the top item
    // position need.
    XtSetArg(args[0], XmNvisibleItemCount, 5);
    // Selecting a row adds it to the selection, as in the toolkit list.
    XtSetArg(args[1], XmNselectionPolicy, XmMULTIPLE_SELECT);
    motif_ = XmCreateScrolledList(form_, const_cast<char *>("motifList"), args, 2);
    // XmCreateScrolledList returns the list, but the form's child is the scrolled window around
    // it. The attachments are constraints of the form, so they go on that parent.
    XtVaSetValues(XtParent(motif_), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(motif_);
    label_ = XtVaCreateManagedWidget("count", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, XtParent(motif_), XmNleftAttachment, XmATTACH_FORM, nullptr);
    // Hangs below the count label, which itself hangs below the scrolled list, so the three stack
    // from top to bottom.
    footer_ = XtVaCreateManagedWidget("footer", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, label_, XmNleftAttachment, XmATTACH_FORM, nullptr);
    // QnMainListCount is handed the form and not the label, and reaches the footer through this
    // record in the form's user data. The record is a member of the fixture, so its address stays
    // valid throughout the test.
    footers_.left_footer = footer_;
    QnSetUserData(form_, &footers_);
    // Managed after its children exist, so the form works out its layout once with all of them in
    // place.
    XtManageChild(form_);
    ASSERT_TRUE(app_.show(shell));
    ASSERT_TRUE(own_.show());
  }

  // Both lists, each with the rows made through the common operations.
  std::vector<Widget> both() { return {motif_, own_.da()}; }
  const char *kind(Widget list) { return list == motif_ ? "Motif list" : "toolkit list"; }

  // Rows count from 1, and inserting at row 0 appends. Row 3 becomes r3 with data 30, so data that
  // slips to a neighbouring row or is mistaken for a row number shows at once. Clearing first also
  // drops the earlier selection and data.
  void refill(Widget list, int rows)
  {
    QnClearList(list);
    for (int i = 1; i <= rows; i++)
      QnListInsert(list, 0, ("r" + num(i)).c_str(), i * 10);
  }

  // The rows' texts, data and the selection, through the operations.
  std::string state(Widget list)
  {
    // Builds texts, data, selected rows and selected count, parted by bars. Two rows with the
    // second selected read r1,r2|10,20|2|1, and an empty list reads |||0.
    std::string texts, data, selected;
    const int n = QnSizeOfList(list);
    for (int row = 1; row <= n; row++) {
      texts += (row > 1 ? "," : "") + taken(QnGetPanelListStr(list, row));
      data += (row > 1 ? "," : "") + num(QnGetListData(list, row));
    }
    // Row 0 ends the walk, which is possible because no row has that number. The count appended
    // below comes from QnNumSelected, so it checks this walk independently.
    for (int row = QnListFirstSelected(list); row != 0; row = QnListNextSelected(list, row))
      selected += (selected.empty() ? "" : ",") + num(row);
    return texts + "|" + data + "|" + selected + "|" + num(QnNumSelected(list));
  }

  // The order of these members matters: the application is built on the display and the list
  // window on the application, and destruction runs the other way round.
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
  ListWindow own_{app_, "own", 1};
  Widget form_ = nullptr, motif_ = nullptr, label_ = nullptr, footer_ = nullptr;
  window_t footers_{nullptr, nullptr};
};

TEST_F(ListOps, EveryOperationGivesTheSameRowsDataAndSelectionOnBothKindsOfList)
{
  // Static, so the lambdas below can use it without capturing it.
  static int cell = 0;
  struct Case {
    const char *name;
    std::function<std::string(Widget)> op;
    // What the operation returned, as text; empty for an operation wrapped in none.
    const char *result;
    // Null means that the operation must leave the six rows as refill made them, with nothing
    // selected.
    const char *state; // texts|data|selected|count
  };
  const char *six = "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60";
  // Wraps an operation without a result so that it fits the table's function type and yields an
  // empty string. The inner lambda captures f by value, as the parameter is gone once none
  // returns.
  auto none = [](std::function<void(Widget)> f) {
    return [f](Widget l) {
      f(l);
      return std::string();
    };
  };
  // Where fewer data values than texts are given, the rows left over get 0: a, b and c with 71 and
  // 72 end up with 71, 72 and 0.
  const Case cases[] = {
      {"size", [](Widget l) { return num(QnSizeOfList(l)); }, "6", "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60||0"},
      {"a row's text is a copy", [](Widget l) { return taken(QnGetPanelListStr(l, 3)); }, "r3", nullptr},
      {"append with row 0", none([](Widget l) { QnListInsert(l, 0, "new", 70); }), "",
       "r1,r2,r3,r4,r5,r6,new|10,20,30,40,50,60,70||0"},
      {"insert first", none([](Widget l) { QnListInsert(l, 1, "new", 5); }), "",
       "new,r1,r2,r3,r4,r5,r6|5,10,20,30,40,50,60||0"},
      {"insert in the middle", none([](Widget l) { QnListInsert(l, 4, "new", 35); }), "",
       "r1,r2,r3,new,r4,r5,r6|10,20,30,35,40,50,60||0"},
      {"insert past the end appends", none([](Widget l) { QnListInsert(l, 20, "new", 70); }), "",
       "r1,r2,r3,r4,r5,r6,new|10,20,30,40,50,60,70||0"},
      {"append rows at once", none([](Widget l) { QnListAppendRows(l, {"a", "b", "c"}, {71, 72}); }), "",
       "r1,r2,r3,r4,r5,r6,a,b,c|10,20,30,40,50,60,71,72,0||0"},
      {"append no rows", none([](Widget l) { QnListAppendRows(l, {}, {}); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60||0"},
      {"append texts the caller keeps", none([](Widget l) { QnListAppendTexts(l, {"a", "b", "c"}, {71, 72}); }), "",
       "r1,r2,r3,r4,r5,r6,a,b,c|10,20,30,40,50,60,71,72,0||0"},
      {"append no texts", none([](Widget l) { QnListAppendTexts(l, {}, {}); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60||0"},
      {"set texts in place of the rows, the selection dropped",
       none([](Widget l) {
         // The new second row has the same text as the row selected here, so a selection carried
         // over by text would show in the result.
         QnSelectNoRefresh(l, 2);
         QnListSetTexts(l, {"a", "r2", "c"}, {71, 72});
       }),
       "", "a,r2,c|71,72,0||0"},
      {"set no texts", none([](Widget l) { QnListSetTexts(l, {}, {}); }), "", "|||0"},
      {"update", none([](Widget l) { QnListUpdate(l, 2, "two", 22); }), "",
       "r1,two,r3,r4,r5,r6|10,22,30,40,50,60||0"},
      {"update now", none([](Widget l) { QnListUpdateNow(l, 6, "six", 66); }), "",
       "r1,r2,r3,r4,r5,six|10,20,30,40,50,66||0"},
      {"delete the first", none([](Widget l) { QnListDeletePos(l, 1); }), "", "r2,r3,r4,r5,r6|20,30,40,50,60||0"},
      {"delete the last", none([](Widget l) { QnListDeletePos(l, 6); }), "", "r1,r2,r3,r4,r5|10,20,30,40,50||0"},
      {"delete rows 2 to 3", none([](Widget l) { QnListDeleteRows(l, 2, 3); }), "", "r1,r4,r5,r6|10,40,50,60||0"},
      {"delete rows 5 to past the end", none([](Widget l) { QnListDeleteRows(l, 5, 99); }), "",
       "r1,r2,r3,r4|10,20,30,40||0"},
      {"delete rows backwards deletes none", none([](Widget l) { QnListDeleteRows(l, 4, 3); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60||0"},
      {"clear", none([](Widget l) { QnClearList(l); }), "", "|||0"},
      {"select", none([](Widget l) { QnSelect(l, 3); }), "", "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60|3|1"},
      {"select without a redraw", none([](Widget l) { QnSelectNoRefresh(l, 2); QnSelectNoRefresh(l, 5); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60|2,5|2"},
      {"deselect", none([](Widget l) { QnSelectNoRefresh(l, 2); QnSelectNoRefresh(l, 4); QnDeselect(l, 2); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60|4|1"},
      {"deselect all", none([](Widget l) { QnSelectNoRefresh(l, 1); QnSelectNoRefresh(l, 6); QnDeselectAll(l); }),
       "", "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60||0"},
      {"select all", none([](Widget l) { QnSelectAll(l); }), "",
       "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60|1,2,3,4,5,6|6"},
      {"first and next selected",
       [](Widget l) {
         // Selected out of order on purpose, since the walk must follow row numbers and not the
         // order of selection.
         QnSelectNoRefresh(l, 4);
         QnSelectNoRefresh(l, 2);
         // The four digits are the first selected row, 2; the one after 2, which is 4; the one
         // after 4, which is none and gives 0; and the one after 0, which is 2 again.
         return num(QnListFirstSelected(l)) + num(QnListNextSelected(l, 2)) + num(QnListNextSelected(l, 4)) +
                num(QnListNextSelected(l, 0));
       },
       "2402", "r1,r2,r3,r4,r5,r6|10,20,30,40,50,60|2,4|2"},
      {"first selected when none is", [](Widget l) { return num(QnListFirstSelected(l)); }, "0", nullptr},
      {"a row's data", [](Widget l) { return num(QnGetListData(l, 5)); }, "50", nullptr},
      {"a row's pointer, set and moved with its row",
       [](Widget l) {
         // Inserting above pushes row 3 down to row 4, and the pointer has to go with it. Row 3,
         // formerly row 2, and the new row 1 must both have none.
         QnSetListPtr(l, 3, &cell);
         QnListInsert(l, 1, "new", 1);
         return std::string(QnGetListPtr(l, 4) == &cell ? "kept" : "lost") +
                (QnGetListPtr(l, 3) == nullptr && QnGetListPtr(l, 1) == nullptr ? "" : " elsewhere");
       },
       "kept", "new,r1,r2,r3,r4,r5,r6|1,10,20,30,40,50,60||0"},
  };
  for (const Case &c : cases) {
    for (Widget list : both()) {
      SCOPED_TRACE(std::string(kind(list)) + ": " + c.name);
      // Each operation starts from six fresh rows, so the cases do not depend on their order.
      refill(list, 6);
      std::string result;
      {
        // The capture covers the operation alone: the block ends before state() runs, and any
        // message from the operation itself fails the case.
        model::Capture err(2);
        result = c.op(list);
        EXPECT_EQ(err.text(), "");
      }
      EXPECT_EQ(result, c.result);
      // The six rows' prefix gets an empty selection and a count of 0 here when the case names no
      // state of its own.
      EXPECT_EQ(state(list), c.state != nullptr ? c.state : std::string(six) + "||0");
    }
  }
}

// Rows set in place of a Motif list's rows show from the first, and a row
// added after them lands behind them with its data.
TEST_F(ListOps, TextsSetInPlaceOfAScrolledMotifListShowFromTheFirstRow)
{
  // Twenty rows with row 12 selected leave the list scrolled down, so the top position of 1
  // checked below cannot simply be left over from the start.
  refill(motif_, 20);
  QnSelect(motif_, 12);
  std::vector<std::string> texts;
  for (int i = 1; i <= 15; i++)
    texts.push_back("s" + num(i));
  // These point into the strings of texts, so texts is filled completely first; adding to it later
  // could move the strings and leave the pointers dangling.
  std::vector<const char *> rows;
  std::vector<int> data;
  for (const std::string &t : texts) {
    rows.push_back(t.c_str());
    // The size is read before the value is added, so the first row gets 101 and row 15 gets 115.
    data.push_back(static_cast<int>(data.size()) + 101);
  }
  QnListSetTexts(motif_, rows, data);
  int top = 0;
  XtVaGetValues(motif_, XmNtopItemPosition, &top, nullptr);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(QnNumSelected(motif_), 0);
  // Row 0 appends, so this becomes row 16. Reading row 15 as well shows that the data set in bulk
  // and the data added singly stay in step with the items.
  QnListInsert(motif_, 0, "after", 7);
  EXPECT_EQ(QnSizeOfList(motif_), 16);
  EXPECT_EQ(taken(QnGetPanelListStr(motif_, 15)), "s15");
  EXPECT_EQ(QnGetListData(motif_, 15), 115);
  EXPECT_EQ(taken(QnGetPanelListStr(motif_, 16)), "after");
  EXPECT_EQ(QnGetListData(motif_, 16), 7);
  // Nothing was selected before, so the first selected row must be this one, counted among the new
  // rows.
  QnSelect(motif_, 14);
  EXPECT_EQ(QnListFirstSelected(motif_), 14);
}

TEST_F(ListOps, ASelectedMotifRowIsScrolledToTheTopAndAnUpdateNowRedrawsTheToolkitList)
{
  refill(motif_, 20);
  QnSelect(motif_, 12);
  int top = 0;
  XtVaGetValues(motif_, XmNtopItemPosition, &top, nullptr);
  // Twenty rows with five in view allow a top position of up to 16, so row 12 can really stand at
  // the top.
  EXPECT_EQ(top, 12);
  // Without a redraw the view stays.
  QnSelectNoRefresh(motif_, 2);
  XtVaGetValues(motif_, XmNtopItemPosition, &top, nullptr);
  EXPECT_EQ(top, 12);

  refill(own_.da(), 3);
  // Draws the three short rows, so the ink counted next is a true starting point for the
  // comparison.
  own_.refresh();
  auto before = own_.pixels();
  // Covers the three rows at the list's own row height. The longer second text has to raise the
  // ink within this same area.
  const long ink_before = before->inked(0, 0, 200, own_.rec()->row_h * 3);
  QnListUpdateNow(own_.da(), 2, "a much longer text for the second row", 2);
  app_.drain();
  // Read without a refresh of the test's own: the call drew it.
  Dimension w = 0, h = 0;
  XtVaGetValues(own_.da(), XmNwidth, &w, XmNheight, &h, nullptr);
  // Read straight from the window at its present size.
  qntest::Pixels after(app_.d(), XtWindow(own_.da()), w, h);
  EXPECT_GT(after.inked(0, 0, 200, own_.rec()->row_h * 3), ink_before);
}

TEST_F(ListOps, TheRowDataTableOfAMotifListGrowsByBlocksAndMovesWithItsRows)
{
  // Before any insertion there is no table.
  XmString s = XmStringCreateLocalized(const_cast<char *>("plain"));
  // Added through Motif directly, bypassing QnListInsert, which is what creates the table.
  // Position 0 appends, and the list keeps its own copy of the item, so the string can be freed
  // next.
  XmListAddItemUnselected(motif_, s, 0);
  XmStringFree(s);
  {
    // Both reads answer with zero or null and write the message once each, hence the same line
    // twice.
    model::Capture err(2);
    EXPECT_EQ(QnGetListData(motif_, 1), 0);
    EXPECT_EQ(QnGetListPtr(motif_, 1), nullptr);
    EXPECT_EQ(err.text(), "Hey!  No list data attached!\nHey!  No list data attached!\n");
  }
  // A row without data loses only its item.
  QnListDeletePos(motif_, 1);
  EXPECT_EQ(QnSizeOfList(motif_), 0);
  // Deleting the row must not create a table either.
  EXPECT_EQ(QnGetUserData(motif_), nullptr);

  QnListInsert(motif_, 0, "first", 7);
  // The list's user data points to an array of list_data_t. Entry 0 is no row: its data field
  // holds the number of entries. Row n sits at entry n, so the first row is table[1].
  auto *table = static_cast<list_data_t *>(QnGetUserData(motif_));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].data, 1024);
  EXPECT_EQ(table[1].data, 7);
  EXPECT_EQ(table[1].ptr, nullptr);

  QnClearList(motif_);
  // Clearing drops the table along with the rows, so a table pointer read before it must not be
  // used again.
  EXPECT_EQ(QnGetUserData(motif_), nullptr);
  // With entry 0 taken, 1024 entries have room for exactly 1023 rows, so this fills the first
  // block without making it grow.
  for (int i = 1; i <= 1023; i++)
    QnListInsert(motif_, 0, "row", i);
  table = static_cast<list_data_t *>(QnGetUserData(motif_));
  EXPECT_EQ(table[0].data, 1024);
  // The 1024th row needs entry 1024, one past the block, so the table grows to 2048. Old rows 500
  // to 1023 move down by one: row 501 now holds 500 and row 1024 holds 1023, while row 499 stays.
  QnListInsert(motif_, 500, "middle", -5);
  // Fetched again, because growing may have moved the table.
  table = static_cast<list_data_t *>(QnGetUserData(motif_));
  EXPECT_EQ(table[0].data, 2048);
  EXPECT_EQ(QnSizeOfList(motif_), 1024);
  EXPECT_EQ(QnGetListData(motif_, 499), 499);
  EXPECT_EQ(QnGetListData(motif_, 500), -5);
  EXPECT_EQ(QnGetListData(motif_, 501), 500);
  EXPECT_EQ(QnGetListData(motif_, 1024), 1023);
  EXPECT_EQ(taken(QnGetPanelListStr(motif_, 500)), "middle");

  // Rows up to the capacity are read, beyond it refused.
  struct Read {
    int row;
    int data;
    const char *err;
  };
  // The limit is the table's capacity and not the number of rows. With 2048 entries, row 2047
  // reads as 0 without a message although the list has 1024 rows, and 2048 is the first to be
  // refused.
  const Read reads[] = {
      {0, 0, "QnGetListData() - Invalid row number specified - 0\n"},
      {-1, 0, "QnGetListData() - Invalid row number specified - -1\n"},
      {2047, 0, ""},
      {2048, 0, "QnGetListData() - Invalid row number specified - 2048\n"},
  };
  for (const Read &r : reads) {
    SCOPED_TRACE(r.row);
    model::Capture err(2);
    EXPECT_EQ(QnGetListData(motif_, r.row), r.data);
    EXPECT_EQ(err.text(), r.err);
  }
  {
    model::Capture err(2);
    EXPECT_EQ(QnGetListPtr(motif_, 2048), nullptr);
    EXPECT_EQ(err.text(), "QnGetListPtr() - Invalid row number specified - 2048\n");
  }

  // Setting a pointer beyond the table grows it, the row's integer zero.
  QnClearList(motif_);
  static int cell = 0;
  // The list is empty at this point: the table does not need an item for the row. Entry 1500 lies
  // beyond one block of 1024, so the capacity becomes 2048.
  QnSetListPtr(motif_, 1500, &cell);
  table = static_cast<list_data_t *>(QnGetUserData(motif_));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].data, 2048);
  EXPECT_EQ(QnGetListPtr(motif_, 1500), &cell);
  EXPECT_EQ(QnGetListData(motif_, 1500), 0);
  QnClearList(motif_);
}

TEST_F(ListOps, BadRowsAreRefusedWithTheirMessagesAndChangeNothing)
{
  static int cell = 0;
  struct Case {
    const char *name;
    std::function<void(Widget)> op;
    const char *err;
  };
  // The messages come from the table's own functions and tell two cases apart: Bad row for a
  // number below the first row, Invalid row for one past the last. Insertion is tried at -1
  // because 0 there means append. Reading the text of row 0, selecting it and deselecting it do
  // nothing and stay silent.
  const Case cases[] = {
      {"insert at row -1", [](Widget l) { QnListInsert(l, -1, "x", 1); }, "add_list_data() - Bad row - -1\n"},
      {"delete row 9 of 5", [](Widget l) { QnListDeletePos(l, 9); }, "delete_list_data() - Invalid row - 9\n"},
      {"delete row 0", [](Widget l) { QnListDeletePos(l, 0); }, "delete_list_data() - Bad row - 0\n"},
      {"delete rows from 6", [](Widget l) { QnListDeleteRows(l, 6, 8); }, "delete_list_data() - Invalid row - 6\n"},
      {"delete rows from 0", [](Widget l) { QnListDeleteRows(l, 0, 2); }, "delete_list_data() - Bad row - 0\n"},
      {"set a pointer on row 0", [](Widget l) { QnSetListPtr(l, 0, &cell); }, "set_list_ptr() - Bad row - 0\n"},
      {"update row 0", [](Widget l) { QnListUpdate(l, 0, "x", 1); }, "set_list_data() - Bad row - 0\n"},
      {"a row's text past the end", [](Widget l) { free(QnGetPanelListStr(l, 6)); },
       "QnGetPanelListStr() - Invalid row specified to QnGetPanelListStr.\n"},
      {"a row's text at row 0", [](Widget l) { free(QnGetPanelListStr(l, 0)); }, ""},
      {"deselect row 0", [](Widget l) { QnDeselect(l, 0); }, ""},
      {"select row 0", [](Widget l) { QnSelectNoRefresh(l, 0); QnSelect(l, 0); }, ""},
  };
  // The expected state includes row 3 selected, so a refused call that dropped or moved the
  // selection would fail as well.
  const std::string five = "r1,r2,r3,r4,r5|10,20,30,40,50|3|1";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    refill(motif_, 5);
    QnSelectNoRefresh(motif_, 3);
    // Started after the rows are set up, so that the text holds what the operation under test
    // wrote.
    model::Capture err(2);
    c.op(motif_);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(state(motif_), five);
    // state() does not show the pointers, so a pointer meant for row 0 that landed on row 1 is
    // looked for here.
    EXPECT_EQ(QnGetListPtr(motif_, 1), nullptr);
  }
  // The toolkit list answers with its own operations' messages.
  refill(own_.da(), 5);
  // One capture for the three calls that follow; their messages add up and are compared in call
  // order.
  model::Capture err(2);
  QnListInsert(own_.da(), -1, "x", 1);
  QnListDeletePos(own_.da(), 9);
  // A row past the end gives an empty text here and not a null pointer, which taken would turn
  // into (null).
  EXPECT_EQ(taken(QnGetPanelListStr(own_.da(), 6)), "");
  EXPECT_EQ(err.text(), "_qn_list_insert_() - Bad row - -1\n_qn_list_delete_row_() - invalid row - 9\n"
                        "_qn_list_get_str_() - Invalid row specified - 6\n");
}

TEST_F(ListOps, AWidgetOfNeitherKindIsReportedAndTheProgramGoesOn)
{
  struct Case {
    const char *name;
    std::function<std::string(Widget)> op;
    const char *result;
    const char *err;
  };
  // A widget that is not a Motif list takes the toolkit list's path, which is why these messages
  // carry that list's function names. Updating at once reports twice, first for setting the text
  // and then for the redraw. Copying reports the clearing of the target before the reading of the
  // source.
  const Case cases[] = {
      {"size", [](Widget w) { return num(QnSizeOfList(w)); }, "0", "_qn_list_size_() - NULL qn_list\n"},
      {"a row's text", [](Widget w) { return taken(QnGetPanelListStr(w, 1)); }, "",
       "_qn_list_get_str_() - NULL qn_list\n"},
      {"insert", [](Widget w) { QnListInsert(w, 0, "x", 1); return std::string(); }, "", "Bad qn_list widget.\n"},
      {"update now", [](Widget w) { QnListUpdateNow(w, 1, "x", 1); return std::string(); }, "",
       "_qn_list_set_str_() - NULL qn_list\nrefresh_list() - Non drawing area specified.\n"},
      {"a row's data", [](Widget w) { return num(QnGetListData(w, 1)); }, "0", "_qn_list_get_data_() - NULL qn_list\n"},
      {"a row's pointer", [](Widget w) { return std::string(QnGetListPtr(w, 1) ? "ptr" : "null"); }, "null",
       "_qn_list_get_ptr_() - NULL qn_list\n"},
      {"select", [](Widget w) { QnSelect(w, 1); return std::string(); }, "", "_qn_list_select_() - NULL qn_list\n"},
      {"clear", [](Widget w) { QnClearList(w); return std::string(); }, "", "_qn_list_clear_() - NULL qn_list\n"},
      {"copy a selection", [](Widget w) { return num(QnCopyListSelections(w, w, nullptr, nullptr)); }, "0",
       "_qn_list_clear_() - NULL qn_list\nqn_list_get_seledcted_pos() - NULL qn_list\n"},
  };
  // The cast gives both elements the type Widget, without which the loop could not deduce the type
  // of the braced list. A real widget of the wrong class and a null one must give the same results
  // and messages.
  for (Widget w : {label_, static_cast<Widget>(nullptr)}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(w != nullptr ? "a label: " : "no widget: ") + c.name);
      model::Capture err(2);
      EXPECT_EQ(c.op(w), c.result);
      EXPECT_EQ(err.text(), c.err);
    }
  }
}

TEST_F(ListOps, CountsAndTheMainListFooterSayHowManyRowsAreShownAndSelected)
{
  struct Case {
    int total, rows;
    std::vector<int> selected;
    const char *footer;
  };
  // A total of 0 decides the text whatever the list holds. When the rows equal the total, the
  // wording depends on whether that is one, two or more; otherwise both numbers are given. So a
  // total of 1 with 2 rows reads 1 known, 2 shown, and not Only one in system.
  const Case cases[] = {
      {0, 0, {}, "(None in the system yet)"},
      {0, 3, {1}, "(None in the system yet)"},
      {1, 1, {}, "Only one in system, none selected"},
      {2, 2, {2}, "Both shown, 1 selected"},
      {7, 7, {}, "All 7 shown, none selected"},
      {7, 7, {1, 2, 3}, "All 7 shown, 3 selected"},
      {10, 4, {2, 3}, "10 known, 4 shown, 2 selected"},
      {1, 2, {}, "1 known, 2 shown, none selected"},
  };
  for (Widget list : both()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(kind(list)) + ": " + c.footer);
      refill(list, c.rows);
      for (int row : c.selected)
        QnSelectNoRefresh(list, row);
      // The total is passed in, while the rows shown and selected are counted from the list.
      QnMainListCount(form_, list, c.total);
      EXPECT_EQ(app_.dump().named("footer")->get("label"), c.footer);
    }
    // QnListCount takes no total: it compares the three selected rows with the ten in the list,
    // and writes to the label it is given.
    refill(list, 10);
    for (int row : {2, 5, 9})
      QnSelectNoRefresh(list, row);
    QnListCount(list, label_);
    EXPECT_EQ(app_.dump().named("count")->get("label"), "3 of 10 selected");
  }
}

TEST_F(ListOps, CopyingASelectionFillsTheTargetWithTheItemsNamesAndCountsThem)
{
  const char *names[] = {"alpha.c", "beta.h", "gamma.txt", "delta.md", "epsilon"};
  // The filename is filled in here because the copy takes its texts from it. The names are
  // literals that the items merely point to.
  std::vector<file_summary_t> items(5);
  for (int i = 0; i < 5; i++)
    items[i].filename = const_cast<char *>(names[i]);
  struct Case {
    const char *name;
    bool motif_source;
    std::vector<int> selected;
    int copied;
    const char *texts;
    const char *data;
    const char *label;
  };
  // A source row's data is the index of its item. Rows 1, 3 and 4 carry 4, 2 and 1, which are
  // epsilon, gamma.txt and beta.h, and the target rows keep those indexes as their data. With
  // nothing selected the target ends up empty, but the label keeps its text.
  const Case cases[] = {
      {"three rows of a Motif list", true, {1, 3, 4}, 3, "epsilon,gamma.txt,beta.h", "4,2,1", "3 files in list"},
      {"three rows of a toolkit list", false, {1, 3, 4}, 3, "epsilon,gamma.txt,beta.h", "4,2,1", "3 files in list"},
      {"one row", true, {2}, 1, "delta.md", "3", "1 file in list"},
      {"none", false, {}, 0, "", "", "left alone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Widget source = c.motif_source ? motif_ : own_.da();
    // The target is the other kind of list, so the copy is tried in both directions.
    Widget target = c.motif_source ? own_.da() : motif_;
    QnClearList(source);
    // Row n stands for the item 5 - n.
    for (int i = 4; i >= 0; i--)
      QnListInsert(source, 0, "row", i);
    for (int row : c.selected)
      QnSelectNoRefresh(source, row);
    // Two rows that must be gone afterwards, which shows that the copy replaces the target's rows
    // and does not add to them.
    refill(target, 2);
    // Set before each copy, so the case that copies nothing can tell an untouched label from one
    // rewritten with a count of 0.
    QnSetString(label_, "left alone");
    EXPECT_EQ(QnCopyListSelections(source, target, label_, items.data()), c.copied);
    std::string texts, data;
    for (int row = 1; row <= QnSizeOfList(target); row++) {
      texts += (row > 1 ? "," : "") + taken(QnGetPanelListStr(target, row));
      data += (row > 1 ? "," : "") + num(QnGetListData(target, row));
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(app_.dump().named("count")->get("label"), c.label);
  }
}

} // namespace
