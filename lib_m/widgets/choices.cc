// Choice inputs: toggles added to a row-column, their labels, and the value
// of one-of-many and x-of-many inputs read and set across widget kinds.
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/RowColumnP.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdint>
#include <vector>

#include "lists_p.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "win_toolbox.h"

namespace {

// One bit per choice, 32 to a word. The x-of-many functions skip rows and children past this
// count, which keeps every word index inside the caller's array.
constexpr int Max_choices = QN_CHOICE_WORDS * 32;

// XtIsWidget is false for gadgets, so the functions that test with this refuse a toggle gadget
// passed on its own, though they handle one as a child of a row-column.
bool is_widget(Widget w)
{
  return w != nullptr && XtIsWidget(w);
}

bool is_toggle(Widget w)
{
  return w != nullptr && (XmIsToggleButton(w) || XmIsToggleButtonGadget(w));
}

struct RowColumn {
  unsigned char type = XmWORK_AREA;
  bool radio = false;
  std::vector<Widget> kids;
};

// Takes its own copy of the child list, so callers work on a snapshot. A widget that is not a
// composite gets an empty list.
RowColumn row_column(Widget rc)
{
  RowColumn r;
  if (XmIsRowColumn(rc)) {
    // Read from the record: an issue window fills dozens of these, and a
    // resource query looks every name up.
    r.type = RC_Type(rc);
    r.radio = RC_RadioBehavior(rc) != False;
  } else {
    Boolean radio = False;
    // A widget without these resources leaves both variables untouched, so it counts as a work
    // area without radio behavior. The x-of-many functions accept it on those terms.
    XtVaGetValues(rc, XmNrowColumnType, &r.type, XmNradioBehavior, &radio, nullptr);
    r.radio = radio != False;
  }
  if (XtIsComposite(rc)) {
    WidgetList kids = nullptr;
    const int n = QnGetKids(rc, &kids);
    r.kids.assign(kids, kids + n);
  }
  return r;
}

// The index counts children of every kind, not just toggles; -1 means the widget is not among
// them.
int index_of(const std::vector<Widget> &kids, Widget w)
{
  for (size_t i = 0; i < kids.size(); i++)
    if (kids[i] == w)
      return static_cast<int>(i);
  return -1;
}

// Every toggle among the children set to whether it is the one at the
// index, without callbacks.
void set_only(const std::vector<Widget> &kids, int value)
{
  // Children that are not toggles are skipped but still use up an index: with a label followed by
  // two toggles, value 1 sets the first toggle. A value that matches no toggle turns them all off.
  for (size_t i = 0; i < kids.size(); i++)
    if (is_toggle(kids[i]))
      XmToggleButtonSetState(kids[i], static_cast<int>(i) == value ? True : False, False);
}

void set_bit(int words[QN_CHOICE_WORDS], int n)
{
  // Choice 37 lands in word 1, bit 5. The shift is done on an unsigned 1 because bit 31 does not
  // fit a signed int.
  words[n / 32] |= static_cast<int>(1u << (n % 32));
}

bool bit(const int words[QN_CHOICE_WORDS], int n)
{
  return (static_cast<unsigned>(words[n / 32]) >> (n % 32)) & 1u;
}

int list_items(Widget list)
{
  int count = 0;
  XtVaGetValues(list, XmNitemCount, &count, nullptr);
  return count;
}

} // namespace

void QnAddChoice(Widget rc, const char *name, XtCallbackProc callback, int client_data)
{
  Widget toggle = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, rc, nullptr);
  // The number itself travels in the pointer, widened through intptr_t to pointer size. The
  // callback must cast it back and never dereference it.
  if (callback != nullptr)
    XtAddCallback(toggle, XmNvalueChangedCallback, callback,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(client_data)));
}

char *QnGetChoiceString(Widget rc, int index)
{
  if (!is_widget(rc)) {
    eprintf("Non-widget passed to QnGetChoiceString()\n");
    return qn_strdup("");
  }
  if (!XmIsRowColumn(rc)) {
    eprintf("RowColumn must be passed to QnGetChoiceString()\n");
    return qn_strdup("");
  }
  WidgetList kids = nullptr;
  const int n = QnGetKids(rc, &kids);
  // The index counts all children from 0, whatever their kind, as the one-of-many value does.
  if (index < 0 || index >= n)
    return qn_strdup("");
  return QnGetLabelString(kids[index]);
}

Widget QnGetPanelItemMenu(Widget option_menu)
{
  // Starts as null so that callers can test for an option menu that yields no submenu.
  Widget menu = nullptr;
  XtVaGetValues(option_menu, XmNsubMenuId, &menu, nullptr);
  return menu;
}

// Returns 0 for the first choice, for no selection and for every error, so the result alone does
// not tell these apart.
int QnGetOneOfMany(Widget w)
{
  if (!is_widget(w)) {
    eprintf("Non-widget passed to QnGetOneOfMany()\n");
    return 0;
  }
  const char *name = XtName(w);
  if (XmIsRowColumn(w)) {
    RowColumn rc = row_column(w);
    switch (rc.type) {
    case XmMENU_BAR:
      eprintf("QnGetOneOfMany() - MENU_BAR - %s - Bad type.\n", name);
      return 0;
    case XmMENU_POPUP:
      eprintf("QnGetOneOfMany() - MENU_POPUP - %s - Bad type.\n", name);
      return 0;
    // An option menu's value is the place of its last chosen button, the menu history, among the
    // children of its submenu. Toggle states are not consulted here.
    case XmMENU_OPTION: {
      Widget current = nullptr;
      XtVaGetValues(w, XmNmenuHistory, &current, nullptr);
      Widget menu = QnGetPanelItemMenu(w);
      const int at = menu != nullptr ? index_of(row_column(menu).kids, current) : -1;
      return at >= 0 ? at : 0;
    }
    default:
      break;
    }
    // Work areas and pulldowns are what remain after the switch. A work area must have radio
    // behavior, while a pulldown passes without it.
    if (!rc.radio && rc.type != XmMENU_PULLDOWN) {
      eprintf("QnGetOneOfMany() - %s - Bad type.\n", name);
      return 0;
    }
    if (rc.kids.empty()) {
      eprintf("QnGetOneOfMany() - %s - Must contain one or more ToggleButton widgets.\n", name);
      return 0;
    }
    if (rc.type == XmMENU_PULLDOWN && !is_toggle(rc.kids[0])) {
      eprintf("QnGetOneOfMany() - %s - Must contain ToggleButton.\n", name);
      return 0;
    }
    // The first toggle that is on wins.
    for (size_t i = 0; i < rc.kids.size(); i++)
      if (is_toggle(rc.kids[i]) && XmToggleButtonGetState(rc.kids[i]))
        return static_cast<int>(i);
    return 0;
  }
  if (XmIsToggleButton(w))
    return XmToggleButtonGetState(w) ? 1 : 0;
  if (XmIsList(w)) {
    // List positions start at 1 and values at 0, so position 3 is returned as 2.
    const int first = QnListFirstSelected(w);
    return first > 0 ? first - 1 : 0;
  }
  eprintf("QnGetOneOfMany() - %s - Must be RC, ToggleButton or List.\n", name);
  return 0;
}

void QnSetOneOfMany(Widget w, int value)
{
  if (!is_widget(w)) {
    eprintf("Non-widget passed to QnSetOneOfMany()\n");
    return;
  }
  const char *name = XtName(w);
  if (XmIsRowColumn(w)) {
    RowColumn rc = row_column(w);
    switch (rc.type) {
    case XmMENU_BAR:
      eprintf("QnSetOneOfMany() - MENU_BAR - %s - Bad type.\n", name);
      return;
    case XmMENU_POPUP:
      eprintf("QnSetOneOfMany() - MENU_POPUP - %s - Bad type.\n", name);
      return;
    case XmMENU_OPTION: {
      Widget menu = QnGetPanelItemMenu(w);
      std::vector<Widget> kids = menu != nullptr ? row_column(menu).kids : std::vector<Widget>{};
      // A missing submenu gives an empty list, which fails this test for every value, so kids[0]
      // and kids[value] below always exist.
      if (value < 0 || value >= static_cast<int>(kids.size())) {
        eprintf("QnSetOneOfMany() - %s - Illegal range - %d\n", name, value);
        return;
      }
      if (is_toggle(kids[0]))
        set_only(kids, value);
      // QnGetOneOfMany reads the history, so setting the toggles alone would not change the value
      // it returns.
      XtVaSetValues(w, XmNmenuHistory, kids[value], nullptr);
      return;
    }
    default:
      break;
    }
    if (!rc.radio && rc.type != XmMENU_PULLDOWN) {
      eprintf("QnSetOneOfMany - %s - Bad type.\n", name);
      return;
    }
    if (rc.kids.empty())
      return;
    if (rc.type == XmMENU_PULLDOWN && !is_toggle(rc.kids[0])) {
      eprintf("QnSetOneOfMany() - %s - Must contain ToggleButton.\n", name);
      return;
    }
    set_only(rc.kids, value);
    return;
  }
  if (XmIsToggleButton(w)) {
    XmToggleButtonSetState(w, value != 0 ? True : False, False);
    return;
  }
  if (XmIsList(w)) {
    const int row = value + 1;
    // A value of -1 would become row 0, which Motif takes as the last item. Values out of range
    // leave the selection as it was.
    if (row < 1 || row > list_items(w))
      return;
    XmListSelectPos(w, row, False);
    MakePosVisible(w, row);
    return;
  }
  eprintf("QnSetOneOfMany() - %s - Must be RC, ToggleButton or List.\n", name);
}

void QnGetXOfMany(Widget w, int words[QN_CHOICE_WORDS])
{
  if (!is_widget(w)) {
    eprintf("Non-widget passed to QnGetXOfMany()\n");
    return;
  }
  // Cleared before the kind of widget is checked, so a refused row-column yields all zeros, while
  // a non-widget leaves the caller's array untouched.
  for (int i = 0; i < QN_CHOICE_WORDS; i++)
    words[i] = 0;
  if (XmIsList(w)) {
    int *positions = nullptr, count = 0;
    // The position array is allocated only when this returns True, and then it is ours to free.
    if (XmListGetSelectedPos(w, &positions, &count)) {
      for (int i = 0; i < count; i++)
        if (positions[i] >= 1 && positions[i] <= Max_choices)
          set_bit(words, positions[i] - 1);
      XtFree(reinterpret_cast<char *>(positions));
    }
    return;
  }
  RowColumn rc = row_column(w);
  if (rc.radio || rc.type == XmMENU_PULLDOWN) {
    eprintf("%s - Bad type passed to QnGetXOfMany()\n", XtName(w));
    return;
  }
  for (size_t i = 0; i < rc.kids.size() && i < static_cast<size_t>(Max_choices); i++)
    if (is_toggle(rc.kids[i]) && XmToggleButtonGetState(rc.kids[i]))
      set_bit(words, static_cast<int>(i));
}

void QnSetXOfMany(Widget w, int words[QN_CHOICE_WORDS])
{
  if (!is_widget(w)) {
    eprintf("Non-widget passed to QnSetXOfMany()\n");
    return;
  }
  if (XmIsList(w)) {
    XmListDeselectAllItems(w);
    const int count = list_items(w);
    if (count == 0)
      return;
    // By position, in one step: rows that share a text stay apart.
    std::vector<int> rows;
    // Bit n stands for row n + 1: with words[0] equal to 5, a list of four rows gets rows 1 and 3.
    for (int row = 1; row <= count && row <= Max_choices; row++)
      if (bit(words, row - 1))
        rows.push_back(row);
    XtVaSetValues(w, XmNselectedPositions, rows.data(), XmNselectedPositionCount, static_cast<int>(rows.size()),
                  nullptr);
    return;
  }
  RowColumn rc = row_column(w);
  if (rc.radio || rc.type == XmMENU_PULLDOWN) {
    eprintf("%s - Bad type passed to QnSetXOfMany()\n", XtName(w));
    return;
  }
  // Clear bits turn their toggles off, so the words replace the old state instead of adding to it.
  // Children past Max_choices keep theirs.
  for (size_t i = 0; i < rc.kids.size() && i < static_cast<size_t>(Max_choices); i++)
    if (is_toggle(rc.kids[i]))
      XmToggleButtonSetState(rc.kids[i], bit(words, static_cast<int>(i)) ? True : False, False);
}
