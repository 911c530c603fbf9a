// The toolkit list's making, its row operations and their refusals, the
// skip table against a plain model, widgets that are no such list, and the
// dropping and freeing of what a list holds, on a display of the test's own.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_list.h"
#include "toolkit_list_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ListWindow;
using qntest::ProbeDump;
using qntest::ToolkitApp;

// Gives rows, data and texts the comma form the probe uses, so that one expected string can be
// compared with both the record and the probe. No items give "".
template <typename T> std::string joined(const std::vector<T> &items)
{
  std::string out;
  for (const T &item : items) {
    if (!out.empty())
      out += ",";
    // Chosen at compile time, because std::to_string has no overload for a string and the other
    // branch would not compile for texts.
    if constexpr (std::is_same_v<T, std::string>)
      out += item;
    else
      out += std::to_string(item);
  }
  return out;
}

// The whole error output of a child, time banners aside.
class OutputIs : public testing::MatcherInterface<const std::string &> {
 public:
  explicit OutputIs(std::string want) : want_(std::move(want)) {}
  bool MatchAndExplain(const std::string &text, testing::MatchResultListener *) const override
  {
    // Compares the complete text, so an extra message fails the match as much as a missing one.
    return model::strip_banners(text) == want_;
  }
  void DescribeTo(std::ostream *os) const override { *os << "is \"" << want_ << "\""; }

 private:
  std::string want_;
};

// Each test gets a display and an application of its own, so actions, resources and settings for
// the next row do not carry over through the toolkit from one test to another.
class ToolkitList : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.ok()); }

  // Comes before app_ because app_ is constructed from it and has to be destroyed first.
  GuiDisplay x_{GuiDisplay::NoWm};
  // Passed like command line options. The font named here is read back through qn_list_get_font()
  // in the first test.
  ToolkitApp app_{x_, {"-xrm", "*listDoubleClickTime: 750", "-xrm", "*listFont: fixed"}};
};

// Follows one list from creation to its first showing: the sizes and empty fields of the record,
// the links between record and widgets, the widget names and classes the probe sees, and the three
// actions called by name.
TEST_F(ToolkitList, IsADrawingAreaNamedLikeAMotifListInAScrolledWindowThatHoldsItsRecord)
{
  ListWindow made(app_, "made", 1);
  // The record exists as soon as the list is created; the pixmap is only made once there is a
  // window to show.
  qn_list_widget *list = made.rec();
  // Before the window exists: the pixmap's first size, nothing made yet.
  EXPECT_EQ(list->pix_w, 1024u);
  EXPECT_EQ(list->pix_h, 1024u);
  EXPECT_EQ(list->pix, 0u);
  EXPECT_EQ(list->rows, 0);
  EXPECT_EQ(list->extend_selection, 1);
  EXPECT_STREQ(qn_list_get_font(), "fixed");
  ASSERT_TRUE(made.show());

  // The record hangs on the scrolled window as its user data, while callers pass the drawing area.
  // qn_list_record() must lead from that child to the same record.
  EXPECT_EQ(QnGetUserData(list->sw), static_cast<XtPointer>(list));
  EXPECT_EQ(qn_list_record(list->list_da), list);
  EXPECT_EQ(XtParent(list->list_da), list->sw);
  // Motif stores the scrolling policy as an unsigned char, and XtVaGetValues writes exactly that
  // size, so a wider variable would be filled only in part.
  unsigned char policy = 0;
  Widget work = nullptr, horizontal = nullptr, vertical = nullptr;
  XtVaGetValues(list->sw, XmNscrollingPolicy, &policy, XmNworkWindow, &work, XmNhorizontalScrollBar, &horizontal,
                XmNverticalScrollBar, &vertical, nullptr);
  // With this policy Motif leaves the scrolling to the application, so the list has to move its
  // contents itself when a bar changes.
  EXPECT_EQ(policy, XmAPPLICATION_DEFINED);
  EXPECT_EQ(work, list->list_da);
  EXPECT_EQ(horizontal, list->hsb);
  EXPECT_EQ(vertical, list->vsb);
  int hmax = 0;
  XtVaGetValues(list->hsb, XmNmaximum, &hmax, nullptr);
  // Before any row is measured, the horizontal range is as wide as the screen.
  EXPECT_EQ(hmax, WidthOfScreen(DefaultScreenOfDisplay(app_.d())));

  ProbeDump d = app_.dump();
  const struct {
    const char *name;
    const char *cls;
  } parts[] = {{"list", "XmScrolledWindow"}, {"XmList", "XmDrawingArea"}, {"Vsb", "XmScrollBar"},
               {"Hsb", "XmScrollBar"}};
  for (const auto &part : parts) {
    // The first part is the scrolled window itself and the others are its children, so their paths
    // differ. Wrapping "list" in std::string makes this a comparison of text and not of pointers.
    const qntest::ProbeWidget *w = part.name == std::string("list") ? d.at({"made", "list"})
                                                                     : d.at({"made", "list", part.name});
    ASSERT_NE(w, nullptr) << part.name << "\n" << d.text();
    EXPECT_EQ(w->get("class"), part.cls);
    EXPECT_TRUE(w->viewable()) << part.name;
  }
  // The pixmap has the drawing area's size once it shows.
  EXPECT_EQ(list->pix_w, made.probed().num("w"));
  EXPECT_EQ(list->pix_h, made.probed().num("h"));

  // The three actions are known to the toolkit by their names.
  list->selected_row = 4;
  {
    // Xt warns on the error output when an action name is not registered, so silence shows that
    // the name was found.
    model::Capture err(2);
    XtCallActionProc(list->list_da, "list_button_up", nullptr, nullptr, 0);
    EXPECT_EQ(err.text(), "");
  }
  // The action needs neither an event nor parameters; it turned the 4 set above into 0.
  EXPECT_EQ(list->selected_row, 0);
  made.fill(3);
  made.refresh();
  for (const char *action : {"list_button_select", "list_button_extend"}) {
    SCOPED_TRACE(action);
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.button = Button1;
    e.xbutton.y = list->row_h + 1; // row 2
    String params[] = {const_cast<char *>("2")};
    // The action before left row 2 selected. Without this, the second action could pass without
    // selecting anything, or toggle the row off.
    qn_list_deselect_all(list->list_da);
    model::Capture err(2);
    XtCallActionProc(list->list_da, action, &e, params, 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(made.selected(), std::vector<int>{2});
  }
}

// One operation on a freshly filled list and the complete state expected after it. The strings are
// comma-joined rows in order, and "" means none.
struct RowCase {
  const char *name;
  int rows; // filled before: alpha.. with data 10, 20, ...
  // Receives the drawing area and returns what the operation gave back as text, or an empty string
  // where it returns nothing.
  std::function<std::string(Widget)> op;
  const char *result;
  const char *texts;
  const char *data;
  const char *selected;
  // The last_selected_row expected afterwards, with 0 for no anchor. It is a plain row number that
  // deletes do not shift: with 2 and 4 selected, deleting row 2 leaves the selection at 3 and the
  // anchor at 4.
  int anchor;
  // The complete error output of the operation; "" demands that it prints nothing.
  const char *err;
};

std::string num(int n)
{
  return std::to_string(n);
}

// Runs each case on the same list and compares the record, its counters and the probe's view with
// the table, so a refused operation is also shown to have changed nothing.
TEST_F(ToolkitList, RowOperationsActOnTheRowsTheyNameAndRefuseRowsThatAreNotThere)
{
  ListWindow w(app_, "rows", 1);
  ASSERT_TRUE(w.show());
  // Static, so the lambdas without captures can use it. Only its address matters: it is stored as
  // a row pointer and marks an output argument nobody wrote to.
  static int cell = 0;
  // Two columns, numbered from 0, which makes column 2 the first one that qn_list_add_glyph() must
  // refuse.
  const std::vector<std::vector<qntest::GlyphSize>> two_columns = {{{4, 4}, {5, 5}}, {{4, 4}}};
  w.install_glyph_columns(two_columns);
  const char *all = "alpha,beta,gamma,delta,epsilon";
  const char *all_data = "10,20,30,40,50";
  // Selects the rows in the order given, so the last one becomes the anchor: {2, 4, 2} counts two
  // rows and leaves anchor 2. The rows are captured by value because the returned lambda outlives
  // this call.
  auto sel = [](std::vector<int> rows) {
    return [rows](Widget l) {
      for (int r : rows)
        qn_list_select(l, r, 0);
    };
  };
  // Puts a preparation in front of the operation under test and returns only the second one's
  // result. Both are copied into the returned lambda, which runs long after this call has ended.
  auto then = [](std::function<void(Widget)> first, std::function<std::string(Widget)> second) {
    return [first, second](Widget l) {
      first(l);
      return second(l);
    };
  };
  // Prints the return code, the count and the rows. Rows 1 and 4 selected give "1:2:1 4", no
  // selection gives "1:0:", and an empty list gives "0:-1:" because neither output may be written.
  auto positions = [](Widget l) {
    int *pos = reinterpret_cast<int *>(&cell);
    int count = -1;
    int ok = qn_list_get_selected_pos(l, &pos, &count);
    std::string out = num(ok) + ":" + num(count) + ":";
    if (ok == 1) {
      for (int i = 0; i < count; i++)
        out += (i ? " " : "") + num(pos[i]);
      // The caller owns the array and releases it with free(). This also runs for a count of 0, so
      // the call must have replaced the marker address by then.
      free(pos);
    } else if (pos != reinterpret_cast<int *>(&cell)) {
      // On failure the pointer must still hold the marker; any other value shows up in the result
      // text.
      out += "touched";
    }
    return out;
  };

  // Rows count from 1. For an insert, 0 and anything past the end mean append, and only a negative
  // row is refused; the other operations refuse row 0 and rows past the end with a message. On an
  // empty list the get and set calls tried here return quietly, with "", 0 or null where they
  // return something.
  const RowCase cases[] = {
      {"insert at 0 appends", 5, [](Widget l) { qn_list_insert(l, 0, 60, "zeta"); return std::string(); }, "",
       "alpha,beta,gamma,delta,epsilon,zeta", "10,20,30,40,50,60", "", 0, ""},
      {"insert at 1 goes first", 5, [](Widget l) { qn_list_insert(l, 1, 5, "first"); return std::string(); }, "",
       "first,alpha,beta,gamma,delta,epsilon", "5,10,20,30,40,50", "", 0, ""},
      {"insert at 3 goes before the third", 5, [](Widget l) { qn_list_insert(l, 3, 25, "mid"); return std::string(); },
       "", "alpha,beta,mid,gamma,delta,epsilon", "10,20,25,30,40,50", "", 0, ""},
      {"insert past the end appends", 5, [](Widget l) { qn_list_insert(l, 9, 60, "zeta"); return std::string(); },
       "", "alpha,beta,gamma,delta,epsilon,zeta", "10,20,30,40,50,60", "", 0, ""},
      {"insert at row -1 is refused", 5, [](Widget l) { qn_list_insert(l, -1, 60, "zeta"); return std::string(); },
       "", all, all_data, "", 0, "_qn_list_insert_() - Bad row - -1\n"},
      {"insert at 0 into an empty list", 0, [](Widget l) { qn_list_insert(l, 0, 7, "only"); return std::string(); },
       "", "only", "7", "", 0, ""},
      {"insert past the end of an empty list", 0,
       [](Widget l) { qn_list_insert(l, 5, 7, "only"); return num(qn_list_size(l)); }, "1", "only", "7", "", 0, ""},
      {"set_str replaces text and data", 5, [](Widget l) { qn_list_set_str(l, 2, "BETA", 99); return std::string(); },
       "", "alpha,BETA,gamma,delta,epsilon", "10,99,30,40,50", "", 0, ""},
      {"set_str past the end", 5, [](Widget l) { qn_list_set_str(l, 6, "x", 1); return std::string(); }, "", all,
       all_data, "", 0, "_qn_list_set_str_() - Invalid row specified - 6\n"},
      {"set_str on row 0", 5, [](Widget l) { qn_list_set_str(l, 0, "x", 1); return std::string(); }, "", all,
       all_data, "", 0, "_qn_list_set_str_() - Invalid row specified - 0\n"},
      {"set_str on an empty list is left alone", 0, [](Widget l) { qn_list_set_str(l, 1, "x", 1); return std::string(); },
       "", "", "", "", 0, ""},
      {"get_str", 5, [](Widget l) { return std::string(qn_list_get_str(l, 3)); }, "gamma", all, all_data, "", 0, ""},
      {"get_str of row 0", 5, [](Widget l) { return "[" + std::string(qn_list_get_str(l, 0)) + "]"; }, "[]", all,
       all_data, "", 0, "_qn_list_get_str_() - Invalid row specified - 0\n"},
      {"get_str past the end", 5, [](Widget l) { return "[" + std::string(qn_list_get_str(l, 6)) + "]"; }, "[]", all,
       all_data, "", 0, "_qn_list_get_str_() - Invalid row specified - 6\n"},
      {"get_str of an empty list", 0, [](Widget l) { return "[" + std::string(qn_list_get_str(l, 1)) + "]"; }, "[]",
       "", "", "", 0, ""},
      {"delete the first row", 5, [](Widget l) { qn_list_delete_row(l, 1); return std::string(); }, "",
       "beta,gamma,delta,epsilon", "20,30,40,50", "", 0, ""},
      {"delete the last row", 5, [](Widget l) { qn_list_delete_row(l, 5); return num(qn_list_size(l)); }, "4",
       "alpha,beta,gamma,delta", "10,20,30,40", "", 0, ""},
      {"delete a middle row", 5, [](Widget l) { qn_list_delete_row(l, 3); return std::string(); }, "",
       "alpha,beta,delta,epsilon", "10,20,40,50", "", 0, ""},
      {"delete past the end", 5, [](Widget l) { qn_list_delete_row(l, 6); return std::string(); }, "", all, all_data,
       "", 0, "_qn_list_delete_row_() - invalid row - 6\n"},
      {"delete row 0", 5, [](Widget l) { qn_list_delete_row(l, 0); return std::string(); }, "", all, all_data, "", 0,
       "_qn_list_delete_row_() - invalid row - 0\n"},
      {"delete a selected row uncounts it", 5,
       then(sel({2, 4}), [](Widget l) { qn_list_delete_row(l, 2); return num(qn_list_num_selected(l)); }), "1",
       "alpha,gamma,delta,epsilon", "10,30,40,50", "3", 4, ""},
      {"delete rows 2 to 3", 5, [](Widget l) { qn_list_delete_rows(l, 2, 3); return std::string(); }, "",
       "alpha,delta,epsilon", "10,40,50", "", 0, ""},
      {"delete rows 4 to far past the end", 5, [](Widget l) { qn_list_delete_rows(l, 4, 99); return std::string(); },
       "", "alpha,beta,gamma", "10,20,30", "", 0, ""},
      {"delete rows from the last", 5, [](Widget l) { qn_list_delete_rows(l, 5, 5); return std::string(); }, "",
       "alpha,beta,gamma,delta", "10,20,30,40", "", 0, ""},
      {"delete rows from past the end", 5, [](Widget l) { qn_list_delete_rows(l, 6, 7); return std::string(); }, "",
       all, all_data, "", 0, "_qn_list_delete_rows_() - invalid row - 6\n"},
      {"delete rows from row 0", 5, [](Widget l) { qn_list_delete_rows(l, 0, 2); return std::string(); }, "", all,
       all_data, "", 0, "_qn_list_delete_rows_() - invalid row - 0\n"},
      {"delete rows backwards deletes none", 5, [](Widget l) { qn_list_delete_rows(l, 3, 2); return std::string(); },
       "", all, all_data, "", 0, ""},
      {"delete all rows in a range", 5,
       then(sel({1, 5}), [](Widget l) { qn_list_delete_rows(l, 1, 5); return num(qn_list_num_selected(l)); }), "0",
       "", "", "", 5, ""},
      {"size", 5, [](Widget l) { return num(qn_list_size(l)); }, "5", all, all_data, "", 0, ""},
      {"size of an empty list", 0, [](Widget l) { return num(qn_list_size(l)); }, "0", "", "", "", 0, ""},
      {"get_data", 5, [](Widget l) { return num(qn_list_get_data(l, 4)); }, "40", all, all_data, "", 0, ""},
      {"get_data of row 0", 5, [](Widget l) { return num(qn_list_get_data(l, 0)); }, "0", all, all_data, "", 0,
       "_qn_list_get_data_() - Invalid row number specified - 0\n"},
      {"get_data past the end", 5, [](Widget l) { return num(qn_list_get_data(l, 6)); }, "0", all, all_data, "", 0,
       "_qn_list_get_data_() - Invalid row number specified - 6\n"},
      {"get_data of an empty list", 0, [](Widget l) { return num(qn_list_get_data(l, 1)); }, "0", "", "", "", 0, ""},
      {"set_ptr and get_ptr", 5,
       [](Widget l) {
         // Row 3 is read as well, to show that the pointer went to row 2 alone.
         qn_list_set_ptr(l, 2, &cell);
         return std::string(qn_list_get_ptr(l, 2) == &cell && qn_list_get_ptr(l, 3) == nullptr ? "kept" : "lost");
       },
       "kept", all, all_data, "", 0, ""},
      {"get_ptr past the end", 5, [](Widget l) { return std::string(qn_list_get_ptr(l, 6) ? "ptr" : "null"); },
       "null", all, all_data, "", 0, "_qn_list_get_ptr_() - Invalid row number specified - 6\n"},
      {"get_ptr of an empty list", 0, [](Widget l) { return std::string(qn_list_get_ptr(l, 1) ? "ptr" : "null"); },
       "null", "", "", "", 0, ""},
      {"set_ptr on row 0", 5, [](Widget l) { qn_list_set_ptr(l, 0, &cell); return std::string(); }, "", all, all_data,
       "", 0, "_qn_list_set_ptr_() - Invalid row number specified - 0\n"},
      {"select rows: each counted once, the last the anchor", 5,
       then(sel({2, 4, 2}), [](Widget l) { return num(qn_list_num_selected(l)); }), "2", all, all_data, "2,4", 2, ""},
      {"select past the end", 5, [](Widget l) { qn_list_select(l, 6, 1); return num(qn_list_num_selected(l)); }, "0",
       all, all_data, "", 0, "_qn_list_select_() - Invalid row number specified - 6\n"},
      {"deselect clears the anchor", 5,
       then(sel({2, 4}), [](Widget l) { qn_list_deselect(l, 4); return num(qn_list_num_selected(l)); }), "1", all,
       all_data, "2", 0, ""},
      {"deselect a row not selected", 5,
       then(sel({2}), [](Widget l) { qn_list_deselect(l, 3); return num(qn_list_num_selected(l)); }), "1", all,
       all_data, "2", 0, ""},
      {"deselect row 0", 5,
       then(sel({2}), [](Widget l) { qn_list_deselect(l, 0); return num(qn_list_num_selected(l)); }), "1", all,
       all_data, "2", 2, "_qn_list_deselect_() - Invalid row number specified - 0\n"},
      {"select all", 5, [](Widget l) { qn_list_select_all(l); return num(qn_list_num_selected(l)); }, "5", all,
       all_data, "1,2,3,4,5", 5, ""},
      {"deselect all", 5,
       then(sel({1, 3}), [](Widget l) { qn_list_deselect_all(l); return num(qn_list_num_selected(l)); }), "0", all,
       all_data, "", 0, ""},
      {"first and next selected", 5,
       then(sel({4, 2}),
            [](Widget l) {
              // The search starts after the row given, so 0 begins at the top. With 2 and 4
              // selected, the starts 0, 2, 4 and 5 give 2, 4, 0 and 0, where 0 means no further
              // row.
              return num(qn_list_first_selected(l)) + " " + num(qn_list_next_selected(l, 0)) + " " +
                     num(qn_list_next_selected(l, 2)) + " " + num(qn_list_next_selected(l, 4)) + " " +
                     num(qn_list_next_selected(l, 5));
            }),
       "2 2 4 0 0", all, all_data, "2,4", 2, ""},
      {"first selected when none is", 5, [](Widget l) { return num(qn_list_first_selected(l)); }, "0", all, all_data,
       "", 0, ""},
      {"first selected of an empty list", 0, [](Widget l) { return num(qn_list_first_selected(l)); }, "0", "", "", "",
       0, ""},
      {"selected positions ascending", 5, then(sel({4, 1}), positions), "1:2:1 4", all, all_data, "1,4", 1, ""},
      {"selected positions when none is", 5, positions, "1:0:", all, all_data, "", 0, ""},
      {"selected positions of an empty list", 0, positions, "0:-1:", "", "", "", 0, ""},
      {"add a glyph", 5,
       [](Widget l) {
         // The arguments after the row are the glyph and then the column. Glyph 1 goes to column
         // 1, and the entry for column 0, which was not named, reads 0.
         qn_list_add_glyph(l, 2, 1, 1);
         list_info_t *r = qn_list_record(l)->info->next;
         return r->glyph != nullptr ? num(r->glyph[0]) + " " + num(r->glyph[1]) : std::string("none");
       },
       "0 1", all, all_data, "", 0, ""},
      {"add a glyph on row 0", 5, [](Widget l) { qn_list_add_glyph(l, 0, 1, 0); return std::string(); }, "", all,
       all_data, "", 0, "_qn_list_add_glyph_() - invalid row - 0\n"},
      {"add a glyph beyond the columns", 5,
       [](Widget l) {
         // The refusal has to come before the row gets its glyph array, so the pointer must still
         // be null.
         qn_list_add_glyph(l, 1, 1, 2);
         return std::string(qn_list_record(l)->info->glyph == nullptr ? "none" : "array");
       },
       "none", all, all_data, "", 0, "_qn_list_add_glyph_() - invalid column - 2\n"},
      {"attachment marks 6 and 7", 5,
       [](Widget l) {
         // Both values are accepted as they are, and row 2 between them keeps -1, the value for no
         // mark.
         qn_list_specify_attach_glyph(l, 1, 6);
         qn_list_specify_attach_glyph(l, 3, 7);
         qn_list_widget *rec = qn_list_record(l);
         return num(rec->info->fileAttachGlyphIndex) + " " + num(rec->info->next->fileAttachGlyphIndex) + " " +
                num(rec->info->next->next->fileAttachGlyphIndex);
       },
       "6 -1 7", all, all_data, "", 0, ""},
      {"an attachment mark that is neither", 5,
       [](Widget l) {
         // A value other than the two marks is reported and leaves the row at -1.
         qn_list_specify_attach_glyph(l, 3, 5);
         return num(qn_list_record(l)->info->next->next->fileAttachGlyphIndex);
       },
       "-1", all, all_data, "", 0, "qn_list_specify_attach_glyph() - invalid glyph index [5]\n"},
      {"an attachment mark past the end", 5, [](Widget l) { qn_list_specify_attach_glyph(l, 9, 6); return std::string(); },
       "", all, all_data, "", 0, "qn_list_specify_attach_glyph() - invalid row [9]\n"},
      {"clear", 5,
       then(sel({2, 3}),
            [](Widget l) {
              // The count of selected rows has to fall with the rows; two were selected just
              // before.
              qn_list_clear(l);
              return num(qn_list_size(l)) + " " + num(qn_list_num_selected(l));
            }),
       "0 0", "", "", "", 0, ""},
  };
  const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The list is shared by the cases, so rows, selection and anchor of the case before are
    // dropped first.
    qn_list_clear(w.da());
    // Inserting at row 0 appends, so the rows end up in the order of names with data 10, 20 and so
    // on. The count in a case must not exceed the five names.
    for (int i = 0; i < c.rows; i++)
      qn_list_insert(w.da(), 0, (i + 1) * 10, names[i]);
    std::string result;
    std::string err;
    {
      // Covers the operation alone, so messages from the filling above or the checks below cannot
      // be taken for its own. The text is read before the block ends the capture.
      model::Capture capture(2);
      result = c.op(w.da());
      err = capture.text();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(joined(w.texts()), c.texts);
    EXPECT_EQ(joined(w.data()), c.data);
    EXPECT_EQ(joined(w.selected()), c.selected);
    // num_selected and rows are kept apart from the rows themselves, so they are compared with
    // what a walk over the rows finds.
    EXPECT_EQ(w.rec()->num_selected, static_cast<int>(w.selected().size()));
    EXPECT_EQ(w.rec()->rows, static_cast<int>(w.texts().size()));
    EXPECT_EQ(w.rec()->last_selected_row, c.anchor);
    // The probe reads the same rows.
    qntest::ProbeWidget p = w.probed();
    EXPECT_EQ(joined(p.list("items")), c.texts);
    EXPECT_EQ(p.get("data"), c.data);
    EXPECT_EQ(p.get("selected"), c.selected);
    EXPECT_EQ(p.num("anchor"), c.anchor);
  }
}

// File type and level are set ahead of time and used by the next insert or text update, which then
// resets them. A row added with nothing set gets QN_NO_FILETYPE and level 0.
TEST_F(ToolkitList, TheNextRowTakesTheFileTypeAndLevelSetForItAndResetsThem)
{
  ListWindow w(app_, "types", 1);
  qntest::FiletypePictures pictures(app_.d(), 10, {});
  set_current_filetype(4, 0);
  set_level(2);
  qn_list_insert(w.da(), 0, 1, "parent folder");
  qn_list_insert(w.da(), 0, 2, "plain");
  set_current_filetype(98, 1); // the group's second file type
  qn_list_insert(w.da(), 0, 3, "typed");
  set_level(3);
  set_current_filetype(1, 0);
  // An update takes the settings just as an insert does: row 2 was added plain and now gets type 1
  // and level 3. The insert that follows finds them reset.
  qn_list_set_str(w.da(), 2, "a folder now", 20);
  qn_list_insert(w.da(), 0, 4, "after the update");
  struct Want {
    int filetype, level, mark;
  };
  // In row order: the first insert took 4 and 2, row 2 was changed by the update, the pair 98 and
  // 1 came out as type 9, and the last row had nothing set for it.
  const Want want[] = {{4, 2, -1}, {1, 3, -1}, {9, 0, -1}, {QN_NO_FILETYPE, 0, -1}};
  int i = 0;
  for (list_info_t *r = w.rec()->info; r != nullptr; r = r->next, i++) {
    SCOPED_TRACE(r->str);
    // Keeps a list with too many rows from reading past the end of want; the check after the loop
    // catches one with too few.
    ASSERT_LT(i, 4);
    EXPECT_EQ(r->filetype, want[i].filetype);
    EXPECT_EQ(r->level, want[i].level);
    EXPECT_EQ(r->fileAttachGlyphIndex, want[i].mark);
  }
  EXPECT_EQ(i, 4);
  // A refused update leaves the settings for the next row.
  set_level(5);
  {
    model::Capture err(2);
    // Row 9 does not exist, so this call is refused and must not use up level 5.
    qn_list_set_str(w.da(), 9, "nothing", 0);
  }
  qn_list_insert(w.da(), 0, 5, "deep");
  EXPECT_EQ(w.rec()->tail->level, 5);
}

// The skip table as it must be: entry k refers to row 50k+1, one empty
// entry ends it.
std::string skip_table_fault(qn_list_widget *list)
{
  // The rows collected by following next are the reference; the table is then compared with their
  // addresses.
  std::vector<list_info_t *> rows;
  for (list_info_t *r = list->info; r != nullptr; r = r->next)
    rows.push_back(r);
  // Rounds up to whole blocks. With a skip of 50, 50 rows need 49 / 50 + 1 = 1 entry, 51 rows need
  // 2 and 120 rows need 3.
  const size_t entries = rows.empty() ? 0 : (rows.size() - 1) / QN_LIST_SKIP + 1;
  lookup_table_t *e = list->lookup_table;
  for (size_t k = 0; k < entries; k++, e = e->next) {
    if (e == nullptr)
      return "entry " + std::to_string(k) + " missing";
    // Compares addresses and not texts, so a stale entry fails even if its row reads the same.
    if (e->info != rows[k * QN_LIST_SKIP])
      return "entry " + std::to_string(k) + " points elsewhere";
  }
  // A list without rows has no table at all, not even the closing empty entry.
  if (entries == 0)
    return e == nullptr ? "" : "a table for an empty list";
  // The closing entry has neither a row nor a successor, so a search that runs along the table can
  // stop there.
  if (e == nullptr || e->info != nullptr || e->next != nullptr)
    return "the table does not end in one empty entry";
  return "";
}

// Counts the entries that refer to a row; the closing empty one is left out. An empty list without
// a table gives 0.
int skip_entries(qn_list_widget *list)
{
  int n = 0;
  for (lookup_table_t *e = list->lookup_table; e != nullptr && e->info != nullptr; e = e->next)
    n++;
  return n;
}

// Works around the block borders, where a table goes wrong first. The window is never shown, as
// the row operations do not need it.
TEST_F(ToolkitList, TheSkipTableFollowsInsertsAppendsAndDeletes)
{
  ListWindow w(app_, "skip", 1);
  qn_list_widget *list = w.rec();

  w.fill(120);
  EXPECT_EQ(skip_entries(list), 3);
  // Pushes each row down by one, so every entry behind the first must move back to the row before
  // the one it held.
  qn_list_insert(w.da(), 1, 0, "new first");
  EXPECT_EQ(skip_table_fault(list), "");
  EXPECT_STREQ(qn_list_get_str(w.da(), 52), "row 51");
  EXPECT_STREQ(qn_list_get_str(w.da(), 51), "row 50");
  // The filled rows carry ten times their number, so row 101 now holds the data of the old row
  // 100, and row 121 that of the old row 120.
  EXPECT_EQ(qn_list_get_data(w.da(), 101), 1000);
  EXPECT_EQ(qn_list_get_data(w.da(), 121), 1200);

  qn_list_clear(w.da());
  EXPECT_EQ(list->lookup_table, nullptr);
  // Exactly one full block. The next append starts a second block, whose only row is both the new
  // entry's row and the tail.
  w.fill(50);
  EXPECT_EQ(skip_entries(list), 1);
  qn_list_insert(w.da(), 0, 510, "row 51");
  EXPECT_EQ(skip_entries(list), 2);
  EXPECT_EQ(list->lookup_table->next->info, list->tail);
  EXPECT_EQ(skip_table_fault(list), "");
  // Going from 51 rows to 50 has to remove the second entry again, although the deleted row was in
  // the first block.
  qn_list_delete_row(w.da(), 1);
  EXPECT_EQ(skip_entries(list), 1);
  EXPECT_EQ(skip_table_fault(list), "");
  EXPECT_STREQ(qn_list_get_str(w.da(), 50), "row 51");
}

// A clear keeps its rows in list->spare and later inserts take them from there. Each field an
// insert does not set itself must therefore be reset, or it would show the state of the earlier
// row.
TEST_F(ToolkitList, RowsRefilledAfterAClearCarryNothingOfTheRowsBefore)
{
  ListWindow w(app_, "refill", 1);
  qn_list_widget *list = w.rec();
  w.install_glyph_columns({{{4, 4}, {4, 4}}});
  int marker = 0;
  w.fill(120, "an earlier and rather longer row text ");
  // Rows 1, 8, 15 and so on up to 120 get a selection, a pointer, a glyph array and a mark, so
  // some of the reused rows carry old state and others do not.
  for (int row = 1; row <= 120; row += 7) {
    qn_list_select(w.da(), row, 0);
    qn_list_set_ptr(w.da(), row, &marker);
    qn_list_add_glyph(w.da(), row, 1, 0);
    qn_list_specify_attach_glyph(w.da(), row, QN_GLYPH_ATTACHMENT);
  }
  qn_list_clear(w.da());
  ASSERT_EQ(qn_list_size(w.da()), 0);

  // Shorter and longer texts than before, fewer rows than were there.
  for (int i = 1; i <= 60; i++) {
    set_level(i % 3);
    // Even rows get a text such as "r2", much shorter than before, and odd rows one of 90 letters
    // and the number, which is longer. Reused rows thus have to cope with both.
    const std::string text = i % 2 == 0 ? "r" + std::to_string(i) : std::string(90, 'x') + std::to_string(i);
    qn_list_insert(w.da(), 0, i, text.c_str());
  }
  ASSERT_EQ(qn_list_size(w.da()), 60);
  EXPECT_EQ(qn_list_num_selected(w.da()), 0);
  EXPECT_EQ(skip_table_fault(list), "");
  int pos = 1;
  for (list_info_t *r = list->info; r != nullptr; r = r->next, pos++) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(r->str, pos % 2 == 0 ? "r" + std::to_string(pos) : std::string(90, 'x') + std::to_string(pos));
    // The stored index has to be the row's present position, whatever place the reused row had
    // before the clear.
    EXPECT_EQ(r->index, pos);
    EXPECT_EQ(r->selected, 0);
    EXPECT_EQ(r->ptr, nullptr);
    EXPECT_EQ(r->glyph, nullptr);
    EXPECT_EQ(r->glyph_entries, 0);
    EXPECT_EQ(r->fileAttachGlyphIndex, -1);
    EXPECT_EQ(r->filetype, QN_NO_FILETYPE);
    EXPECT_EQ(r->level, pos % 3);
    // The position from an earlier drawing must not survive; no refresh has run since the refill.
    EXPECT_EQ(r->y, 0);
  }
  EXPECT_STREQ(qn_list_get_str(w.da(), 52), "r52");
  EXPECT_EQ(qn_list_first_selected(w.da()), 0);
  // An update in place, from a text within the row's own.
  qn_list_set_str(w.da(), 1, qn_list_get_str(w.da(), 1) + 88, 5);
  // Row 1 held 90 letters and "1", so the text from offset 88 on is "xx1". The new text lies
  // inside the old one, so the update must not destroy the old text before it has read the new.
  EXPECT_STREQ(qn_list_get_str(w.da(), 1), "xx1");
  EXPECT_EQ(qn_list_get_data(w.da(), 1), 5);
  // The refresh after the refill lets the rows no insert took go.
  refresh_list(w.da());
  // 120 rows were cleared and 60 taken again; the refresh frees the remaining ones and leaves the
  // list's own rows alone.
  EXPECT_EQ(list->spare, nullptr);
  EXPECT_EQ(qn_list_size(w.da()), 60);
}

// Runs the same random changes on the list and on a vector and compares the size after each
// change. Row r of the list is element r - 1 of the vector.
TEST_F(ToolkitList, ManyRandomChangesAgreeWithAPlainModel)
{
  ListWindow w(app_, "model", 1);
  Widget l = w.da();
  std::vector<std::pair<std::string, int>> model;
  // The seed is fixed, so a failing step number can be reached again by running the test once
  // more.
  std::mt19937 rng(20240601);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int serial = 0;
  for (int step = 0; step < 100000; step++) {
    const int n = static_cast<int>(model.size());
    // Kinds 0 to 3 insert, 4 deletes a row, 5 deletes a range, 6 sets a text and 7 to 9 read. With
    // fewer than two rows it inserts whatever the kind, so the other branches always find a row to
    // pick.
    const int kind = pick(0, 9);
    if (kind <= 3 || n < 2) {
      // Inserts while short, appends by 0 or past the end too.
      if (n > 400 && kind <= 1)
        continue;
      // Goes up to two rows past the end, to cover both ways of appending.
      const int row = pick(0, n + 2);
      const std::string text = "t" + std::to_string(++serial);
      qn_list_insert(l, row, serial, text.c_str());
      // The list's insert rule as a vector position. With 5 rows, row 3 goes to index 2, while
      // rows 0, 6 and 7 go to index 5, the end.
      const int at = row == 0 || row > n ? n : row - 1;
      model.insert(model.begin() + at, {text, serial});
    } else if (kind == 4) {
      const int row = pick(1, n);
      qn_list_delete_row(l, row);
      model.erase(model.begin() + (row - 1));
    } else if (kind == 5) {
      const int from = pick(1, n), to = from + pick(0, 5);
      qn_list_delete_rows(l, from, to);
      // The list cuts a range off at its last row, and the model has to do the same. With 10 rows
      // and a range from 8 to 12, indexes 7 to 9 are erased.
      model.erase(model.begin() + (from - 1), model.begin() + std::min(to, n));
    } else if (kind == 6) {
      const int row = pick(1, n);
      const std::string text = "u" + std::to_string(++serial);
      qn_list_set_str(l, row, text.c_str(), serial);
      model[row - 1] = {text, serial};
    } else {
      const int row = pick(1, n);
      // These reads come between the changes, so a search is often started from a row found before
      // the list was altered.
      ASSERT_EQ(qn_list_get_str(l, row), model[row - 1].first) << "step " << step << " row " << row;
      ASSERT_EQ(qn_list_get_data(l, row), model[row - 1].second) << "step " << step << " row " << row;
    }
    ASSERT_EQ(qn_list_size(l), static_cast<int>(model.size())) << "step " << step;
    // The table check walks over the complete list, so it runs only once in a thousand steps and
    // once more at the end.
    if (step % 1000 == 0) {
      ASSERT_EQ(skip_table_fault(w.rec()), "") << "step " << step;
    }
  }
  std::vector<std::string> texts;
  for (const auto &m : model)
    texts.push_back(m.first);
  EXPECT_EQ(w.texts(), texts);
  EXPECT_EQ(skip_table_fault(w.rec()), "");
}

// Reads of rows in order, backwards and by strides, each after another kind
// of change: a search starts from the row found last, so a change that moves
// or frees rows must not leave it pointing at a wrong or freed row.
TEST_F(ToolkitList, RowsReadNearTheLastOneFoundAreTheRightOnesAfterEveryKindOfChange)
{
  ListWindow w(app_, "near", 1);
  Widget l = w.da();
  std::vector<std::pair<std::string, int>> model;
  int serial = 0;
  // Adds the same numbered text to the list and the model by the same placing rule, so that the
  // two stay equal row by row.
  auto add = [&](int row) {
    const std::string text = "n" + std::to_string(++serial);
    qn_list_insert(l, row, serial, text.c_str());
    const int n = static_cast<int>(model.size());
    model.insert(model.begin() + (row == 0 || row > n ? n : row - 1), {text, serial});
  };
  // More than five blocks of 50, so the reads below cross several table entries.
  for (int i = 0; i < 260; i++)
    add(0);
  // Reads text and data of each row in the order given. That order is what is being tested,
  // because a search may begin at the row the previous read found.
  auto check = [&](const char *after, const std::vector<int> &rows) {
    for (int row : rows) {
      ASSERT_EQ(qn_list_get_str(l, row), model[row - 1].first) << after << ", row " << row;
      ASSERT_EQ(qn_list_get_data(l, row), model[row - 1].second) << after << ", row " << row;
    }
  };
  auto walks = [&](const char *after) {
    const int n = static_cast<int>(model.size());
    std::vector<int> forward, backward, strides;
    for (int row = 1; row <= n; row++)
      forward.push_back(row);
    for (int row = n; row >= 1; row--)
      backward.push_back(row);
    // Strides of 49 and 51 lie just beside the table's spacing of 50. Each read lands at a
    // slightly different place in its block, and the next one is about a whole block away.
    for (int row = 1; row <= n; row += 49)
      strides.push_back(row);
    for (int row = n; row >= 1; row -= 51)
      strides.push_back(row);
    // The backward walk begins at the last row, exactly where the forward one stopped, and the
    // strides begin at row 1, where the backward one stopped.
    check(after, forward);
    check(after, backward);
    check(after, strides);
  };
  struct Change {
    const char *name;
    std::function<void()> apply;
  };
  // The changes run one after another on the same list and each needs the rows left by those
  // before. The size goes from 260 to 261, 262, 261, 260, 249, 248 and 308, then to 120 after the
  // refill, so the reads at fixed rows such as 250 stay within the list.
  const Change changes[] = {
      {"a read in the middle, then an insert before it",
       [&] {
         // Row 130 becomes the row found last. The insert at 120 moves it to 131, so a remembered
         // number would no longer fit its row.
         check("the read", {130});
         add(120);
       }},
      {"a read, then an insert at the row read",
       [&] {
         check("the read", {131});
         add(131);
       }},
      {"a read, then that row deleted",
       [&] {
         check("the read", {140});
         // Removes the very row the last search found; the following reads must not start from it.
         qn_list_delete_row(l, 140);
         model.erase(model.begin() + 139);
       }},
      {"a read, then a row before it deleted",
       [&] {
         check("the read", {200});
         qn_list_delete_row(l, 3);
         model.erase(model.begin() + 2);
       }},
      {"a read, then rows around it deleted",
       [&] {
         check("the read", {100});
         qn_list_delete_rows(l, 95, 105);
         // Rows 95 to 105 are eleven rows, at indexes 94 to 104; the end of the erased range is
         // exclusive.
         model.erase(model.begin() + 94, model.begin() + 105);
       }},
      {"a read of the last row, then it deleted",
       [&] {
         const int n = static_cast<int>(model.size());
         check("the read", {n});
         qn_list_delete_row(l, n);
         model.pop_back();
       }},
      {"a read, then appends",
       [&] {
         check("the read", {static_cast<int>(model.size())});
         // Sixty appends are more than a block, so the table has to grow while the last row is the
         // one found last.
         for (int i = 0; i < 60; i++)
           add(0);
       }},
      {"a read, then a text set",
       [&] {
         check("the read", {77});
         qn_list_set_str(l, 77, "changed", 4242);
         model[76] = {"changed", 4242};
       }},
      {"a read, then a clear and a shorter refill",
       [&] {
         check("the read", {250});
         // The row found last is taken away with the others, and the refill has only 120 rows,
         // fewer than the number of that row.
         qn_list_clear(l);
         model.clear();
         for (int i = 0; i < 120; i++)
           add(0);
       }},
      {"a read, then the first row deleted and one inserted first",
       [&] {
         check("the read", {1});
         qn_list_delete_row(l, 1);
         model.erase(model.begin());
         add(1);
       }},
  };
  walks("the fill");
  for (const Change &c : changes) {
    c.apply();
    // A change that failed to match its model edit is reported here by name, before the walks
    // compare any rows.
    ASSERT_EQ(qn_list_size(l), static_cast<int>(model.size())) << c.name;
    walks(c.name);
    ASSERT_EQ(skip_table_fault(w.rec()), "") << c.name;
  }

  // The selected rows walked in order, as a command over them reads them.
  std::vector<int> chosen;
  // Takes rows 2, 5, 8 and so on, in ascending order, which is also the order the walk must return
  // them in.
  for (int row = 2; row <= static_cast<int>(model.size()); row += 3) {
    qn_list_select(l, row, 0);
    chosen.push_back(row);
  }
  std::vector<int> walked;
  std::vector<int> data;
  // Row 0 ends the walk. Reading the data inside the loop puts a row lookup between two searches
  // for the next selected row, as the two must not disturb each other.
  for (int row = qn_list_first_selected(l); row > 0; row = qn_list_next_selected(l, row)) {
    walked.push_back(row);
    data.push_back(qn_list_get_data(l, row));
  }
  EXPECT_EQ(walked, chosen);
  std::vector<int> want;
  for (int row : chosen)
    want.push_back(model[row - 1].second);
  EXPECT_EQ(data, want);
}

// Hands widgets without a list record to the operations. Each must print its own message, return
// an empty result and leave both the widget and a real list beside it unchanged.
TEST_F(ToolkitList, AWidgetThatIsNoSuchListIsRefusedWithEachOperationsOwnMessage)
{
  Widget shell = app_.shell("other");
  Widget form = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
  // Other user data beside the widget is not taken for a list.
  window_t footers{nullptr, nullptr};
  // A real list's record is the user data of the drawing area's parent. The form is the parent of
  // the label and the area here, so a lookup finds a pointer, and must still tell that it is no
  // list.
  QnSetUserData(form, &footers);
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, form, nullptr);
  Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                        XmNtopWidget, label, XmNwidth, 50, XmNheight, 50, nullptr);
  Widget bar = XtVaCreateManagedWidget("bar", xmScrollBarWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                       XmNtopWidget, area, nullptr);
  XtManageChild(form);
  ListWindow real(app_, "real", 1); // registers the actions
  ASSERT_TRUE(app_.show(shell));
  ASSERT_TRUE(real.show());

  // Only the type and the button are filled in; the actions have to notice the absent record
  // before they use a position.
  XEvent press{};
  press.xbutton.type = ButtonPress;
  press.xbutton.button = Button1;
  String one[] = {const_cast<char *>("1")};
  // Starting values that a refused call must leave alone. The expected result "0-1" is the return
  // code 0 followed by the untouched count.
  int *positions = nullptr, count = -1;
  struct Case {
    const char *name;
    std::function<std::string()> call;
    const char *result;
    const char *err;
  };
  // Messages are compared letter for letter, including the name each operation uses for itself. A
  // refresh first asks whether it has a drawing area, so the label and the null widget get another
  // message than the plain drawing area does.
  const Case cases[] = {
      {"get_str", [&] { return std::string(qn_list_get_str(label, 1)); }, "", "_qn_list_get_str_() - NULL qn_list\n"},
      {"set_str", [&] { qn_list_set_str(label, 1, "x", 1); return std::string(); }, "",
       "_qn_list_set_str_() - NULL qn_list\n"},
      {"delete_row", [&] { qn_list_delete_row(label, 1); return std::string(); }, "",
       "_qn_list_delete_row_() - NULL qn_list\n"},
      {"delete_rows", [&] { qn_list_delete_rows(label, 1, 2); return std::string(); }, "",
       "_qn_list_delete_rows_() - NULL qn_list\n"},
      {"add_glyph", [&] { qn_list_add_glyph(label, 1, 0, 0); return std::string(); }, "",
       "_qn_list_add_glyph_() - NULL qn_list\n"},
      {"select", [&] { qn_list_select(label, 1, 1); return std::string(); }, "", "_qn_list_select_() - NULL qn_list\n"},
      {"deselect", [&] { qn_list_deselect(label, 1); return std::string(); }, "",
       "_qn_list_deselect_() - NULL qn_list\n"},
      {"deselect_all", [&] { qn_list_deselect_all(label); return std::string(); }, "",
       "_qn_list_deselect_all_() - NULL qn_list\n"},
      {"select_all", [&] { qn_list_select_all(label); return std::string(); }, "",
       "_qn_list_select_all_() - NULL qn_list\n"},
      {"num_selected", [&] { return num(qn_list_num_selected(label)); }, "0", "_qn_list_num_selected_() - NULL qn_list\n"},
      {"get_selected_pos",
       [&] { return num(qn_list_get_selected_pos(label, &positions, &count)) + num(count) + (positions ? "p" : ""); },
       "0-1", "qn_list_get_seledcted_pos() - NULL qn_list\n"},
      {"size", [&] { return num(qn_list_size(label)); }, "0", "_qn_list_size_() - NULL qn_list\n"},
      {"get_data", [&] { return num(qn_list_get_data(label, 1)); }, "0", "_qn_list_get_data_() - NULL qn_list\n"},
      {"clear", [&] { qn_list_clear(label); return std::string(); }, "", "_qn_list_clear_() - NULL qn_list\n"},
      {"first_selected", [&] { return num(qn_list_first_selected(label)); }, "0",
       "_qn_list_first_selected_() - NULL qn_list\n"},
      {"next_selected", [&] { return num(qn_list_next_selected(label, 1)); }, "0",
       "_qn_list_next_selected_() - NULL qn_list\n"},
      {"specify_attach_glyph", [&] { qn_list_specify_attach_glyph(label, 1, 6); return std::string(); }, "",
       "qn_list_specify_attach_glyph() - NULL qn_list\n"},
      {"get_ptr", [&] { return std::string(qn_list_get_ptr(label, 1) ? "ptr" : "null"); }, "null",
       "_qn_list_get_ptr_() - NULL qn_list\n"},
      {"set_ptr", [&] { qn_list_set_ptr(label, 1, &count); return std::string(); }, "",
       "_qn_list_set_ptr_() - NULL qn_list\n"},
      {"cleanup", [&] { cleanup_list_resources(label); return std::string(); }, "",
       "cleanup_list_resources() - NULL qn_list\n"},
      {"refresh of a label", [&] { refresh_list(label); return std::string(); }, "",
       "refresh_list() - Non drawing area specified.\n"},
      {"refresh of a null widget", [&] { refresh_list(nullptr); return std::string(); }, "",
       "refresh_list() - Non drawing area specified.\n"},
      {"refresh of another drawing area", [&] { refresh_list(area); return std::string(); }, "",
       "refresh_list() - NULL qn_list\n"},
      {"select action", [&] { XtCallActionProc(area, "list_button_select", &press, one, 1); return std::string(); },
       "", "list_button_select() - NULL qn_list\n"},
      {"extend action", [&] { XtCallActionProc(area, "list_button_extend", &press, one, 1); return std::string(); },
       "", "list_button_extend() - NULL qn_list\n"},
      {"up action", [&] { XtCallActionProc(area, "list_button_up", &press, one, 1); return std::string(); }, "",
       "list_button_up() - NULL qn_list\n"},
      {"expose", [&] { list_expose(area, nullptr, nullptr); return std::string(); }, "",
       "list_expose() - NULL qn_list\n"},
      {"scrolled", [&] { list_scrolled(bar, reinterpret_cast<XtPointer>(1), nullptr); return std::string(); }, "",
       "list_scrolled() - NULL qn_list\n"},
      {"destroy", [&] { QnDestroyScrolledList(label); return std::string(); }, "",
       "QnDestroyScrolledList() - NULL qn_list\n"},
      {"a null widget", [&] { return num(qn_list_size(nullptr)); }, "0", "_qn_list_size_() - NULL qn_list\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    model::Capture err(2);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(err.text(), c.err);
  }
  EXPECT_EQ(positions, nullptr);
  // Refused calls, the destroy among them, must not clear user data that belongs to someone else.
  EXPECT_EQ(QnGetUserData(form), static_cast<XtPointer>(&footers));
  // The real list went untouched.
  EXPECT_EQ(real.rec()->rows, 0);
}

// An insert is stricter than the other row operations: without a list it ends the process instead
// of returning, so the call is made in a child process.
TEST_F(ToolkitList, InsertingIntoAWidgetThatIsNoSuchListEndsTheProgram)
{
  Widget shell = app_.shell("fatal");
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, nullptr);
  // The matcher object is handed to testing::Matcher, which owns and deletes it. The child's
  // complete error output must be this one line.
  EXPECT_EXIT(qn_list_insert(label, 0, 1, "x"), testing::ExitedWithCode(255),
              testing::Matcher<const std::string &>(new OutputIs("Bad qn_list widget.\n")));
  // A bad row is refused before the widget is looked at.
  model::Capture err(2);
  // The label is still no list, yet the program goes on, which shows that the row is checked
  // first.
  qn_list_insert(label, -2, 1, "x");
  EXPECT_EQ(err.text(), "_qn_list_insert_() - Bad row - -2\n");
}

// Goes through the drawing resources in order: made by a refresh, dropped by the cleanup, made
// again by the next refresh, and finally gone together with the record while the widgets still
// exist.
TEST_F(ToolkitList, CleanupDropsGlyphArraysAndPixmapsUntilTheNextRefreshAndDestroyFreesTheRecord)
{
  ListWindow w(app_, "clean", 1);
  ASSERT_TRUE(w.show());
  w.install_glyph_columns({{{8, 6}}});
  w.fill(3);
  for (int row = 1; row <= 3; row++)
    qn_list_add_glyph(w.da(), row, 0, 0);
  qn_list_widget *list = w.rec();
  {
    // The glyph is 8 wide and its column starts at x 4, so it covers 4 to 11. The pixel tested is
    // its rightmost one, on the bottom line of the row.
    auto px = w.pixels();
    // The glyph of row 1: right-aligned in the column that starts at 4.
    EXPECT_TRUE(px->ink(4 + 7, list->row_h - 1));
  }
  ASSERT_NE(list->pix, 0u);
  // Drops only what belongs to the drawing; the three rows stay in the list, as the walk below
  // needs them.
  cleanup_list_resources(w.da());
  EXPECT_EQ(list->pix, 0u);
  EXPECT_EQ(list->gc, nullptr);
  EXPECT_EQ(list->pix_gc, nullptr);
  for (list_info_t *r = list->info; r != nullptr; r = r->next)
    EXPECT_EQ(r->glyph, nullptr) << r->str;
  {
    // Fetching the picture brings the pixmap and both graphics contexts back without any other
    // call.
    auto px = w.pixels();
    EXPECT_NE(list->pix, 0u);
    EXPECT_NE(list->gc, nullptr);
    EXPECT_NE(list->pix_gc, nullptr);
    // The rows now reserve no glyph column: no picture, and the text where
    // the column was.
    EXPECT_FALSE(px->ink(4 + 7, list->row_h - 1));
  }
  // A row given a glyph again gets an array for the columns of now.
  qn_list_add_glyph(w.da(), 2, 0, 0);
  // The cleanup had set this pointer to null, so the array found here is a new one.
  ASSERT_NE(list->info->next->glyph, nullptr);

  // Copied out first, because the destroy frees the record and list must not be read after it.
  Widget sw = list->sw, da = w.da();
  QnDestroyScrolledList(da);
  // With the user data cleared, lookups from the drawing area give null instead of a pointer to
  // freed memory. The widgets themselves live on until the shell is destroyed.
  EXPECT_EQ(QnGetUserData(sw), nullptr);
  EXPECT_EQ(qn_list_record(da), nullptr);
  {
    model::Capture err(2);
    EXPECT_EQ(qn_list_size(da), 0);
    // An exposure after the record went finds nothing to draw.
    XClearArea(app_.d(), XtWindow(da), 0, 0, 0, 0, True);
    app_.drain();
    // The one message comes from the size call; the exposure must add none of its own. In
    // XClearArea, zero width and height reach to the window's edges, and True asks for the
    // exposure event.
    EXPECT_EQ(err.text(), "_qn_list_size_() - NULL qn_list\n");
  }
  // Destroying the widgets comes last and runs without a record, so nothing in it may depend on
  // one.
  XtDestroyWidget(w.shell());
  app_.drain();
}

} // namespace
