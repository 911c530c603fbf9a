// The Report Filter window's controls: the column lists and their buttons,
// the options and the right footer that tells them, the window cleared, a
// saved filter read into it and its contents for the writer.
#include "report_filter_controls.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attr_kinds.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_filter_form.h"
#include "report_filter_selections.h"
#include "report_menus.h"
#include "report_save.h"
#include "win_toolbox.h"

namespace {

// Carries a filter's settings between the window's widgets and its saved entry, and works the two
// column lists. For a load, load_rpt_filter_entry hands load_rpt_setup three functions: begin
// resets columns and options, line matches a key to a column, an option or a panel attribute, and
// end turns counting on again. For a save, get_rpt_filter_values collects the same widgets into
// the record that save_rpt_filter_entry passes on. Column rows carry an int code that travels with
// their text. Toggles are set here without callbacks, so footer and count are refreshed by
// explicit calls.
bool toggle_on(Widget w)
{
  return w != nullptr && XmToggleButtonGetState(w);
}

// The last argument False keeps the toggle's callbacks from running, so filling the form does not
// act like a series of clicks. A null widget is passed over, which lets callers list options
// without testing each.
void set_toggle(Widget w, bool on)
{
  if (w != nullptr)
    XmToggleButtonSetState(w, on ? True : False, False);
}

std::string text_of(Widget w)
{
  // The fetched text is owned here and freed after the copy; a missing widget or text gives an
  // empty string.
  char *s = w != nullptr ? QnGetString(w) : nullptr;
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

// ---- saved filters

// The choices of a stored value: its pieces between commas and blanks.
std::vector<std::string> stored_choices(std::string_view extra)
{
  std::vector<std::string> out;
  std::string piece;
  for (char c : extra) {
    // A run of separators yields no empty pieces: "red, blue,,green" gives red, blue and green.
    // The cast matters because isspace is undefined for negative char values.
    if (c == ',' || isspace(static_cast<unsigned char>(c))) {
      if (!piece.empty())
        out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so it is added here.
  if (!piece.empty())
    out.push_back(piece);
  return out;
}

void load_attribute(panel_item_t *p, int number, std::string_view extra)
{
  const attr_desc_t *d = p->attr_desc;
  // Ranks above 4 fall back to 0. The lower bound is kept by rpt_filter_load_line, which raises
  // negative numbers to 0 before calling.
  if (p->sort_menu != nullptr)
    QnSetOneOfMany(p->sort_menu, number <= 4 ? number : 0);
  Widget w = p->widget_id;
  if (w == nullptr)
    return;
  switch (d->type) {
  case TEXT_FIELD:
  case TIME_STAMP:
  case TEXT: {
    std::string text(extra);
    // A stored "*" is shown as an empty field.
    QnSetString(w, text == "*" ? "" : text.c_str());
    break;
  }
  case CHECK_BOX: {
    // The number before the colon is a bit mask in which bit k belongs to child k, as
    // get_rpt_filter_values builds it. With "5:x" the mask is 5, so toggles 0 and 2 go on and the
    // others off. Without a colon the whole text is read.
    int bits = atoi(std::string(extra.substr(0, extra.find(':'))).c_str());
    WidgetList kids = nullptr;
    int n = QnGetKids(w, &kids);
    for (int k = 0; k < n; k++)
      if (XmIsToggleButton(kids[k]))
        set_toggle(kids[k], (bits >> k) & 1);
    break;
  }
  case STATE_TEXT:
  case BINARY:
    break;
  default: {
    int words[QN_CHOICE_WORDS] = {0};
    std::vector<std::string> pieces = stored_choices(extra);
    // Choice j goes to bit j % 32 of word j / 32, so choice 35 is bit 3 of word 1. The second
    // limit keeps j inside the array, and pieces that match no choice are ignored.
    for (int j = 0; j < attr_num_choices(d) && j < QN_CHOICE_WORDS * 32; j++)
      for (const std::string &piece : pieces)
        if (d->l_info->choice_string[j] != nullptr && piece == d->l_info->choice_string[j])
          words[j / 32] |= static_cast<int>(1u << (j % 32));
    QnSetXOfMany(w, words);
    break;
  }
  }
}

void load_option(rpt_filter_form_t *fw, const std::string &key, int number, std::string_view value)
{
  // The keys are compared whole, with their closing colon. A key in neither table, or one whose
  // widget is null, changes nothing.
  struct {
    const char *key;
    Widget w;
  } toggles[] = {
      {"Report.MatchTyping:", fw->b_match_type}, {"Report.CaseMatch:", fw->b_case},
      {"Report.InvertOrder:", fw->b_invert_order}, {"Report.SortByModDate:", fw->b_sort_by_mod_date},
      {"Report.Use_RegEx:", fw->s_regex}, {"Report.Ignore_Binary:", fw->b_ignore_binary},
      {"Report.Binary:", fw->b_binary}, {"Report.CheckedIn:", fw->b_checked_in},
      {"Report.CheckedOut:", fw->b_checked_out}, {"Report.CheckedOutByMe:", fw->b_by_me},
      {"Report.CheckedOutByWho:", fw->b_by_who}, {"Report.Trunk:", fw->t_trunk},
      {"Report.Branch:", fw->t_branch}, {"Report.Modified:", fw->b_date_disable},
  };
  // Toggles take the line's number, the text fields below its value.
  for (const auto &t : toggles)
    if (key == t.key && t.w != nullptr)
      set_toggle(t.w, number != 0);
  struct {
    const char *key;
    Widget w;
  } texts[] = {{"Report.RegEx:", fw->t_pattern}, {"Report.ByWho:", fw->t_checked_by},
               {"Report.ModDate:", fw->t_mod_since}};
  for (const auto &t : texts)
    if (key == t.key && t.w != nullptr)
      QnSetString(t.w, std::string(value).c_str());
}

} // namespace

// ---- menus, footer

void reset_rpt_filter_menu()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  Widget mine = get_current_filter_locale() == RPT_LOCALE_DATABASE ? fw->rpt_database_filter_menu
                                                             : fw->rpt_personal_filter_menu;
  Widget other = mine == fw->rpt_database_filter_menu ? fw->rpt_personal_filter_menu : fw->rpt_database_filter_menu;
  clear_menu_toggles(mine);
  // The item's index is also used as its place among the menu's children, hence the test against
  // their number. With no current filter, or one not in the menu, nothing is marked.
  int at = get_current_filter()[0] != '\0' ? GetMenuItem(mine, get_current_filter()) : -1;
  if (at >= 0) {
    WidgetList kids = nullptr;
    if (at < QnGetKids(mine, &kids))
      set_toggle(kids[at], true);
  }
  clear_menu_toggles(other);
}

std::string rpt_filter_footer_text(int kind, int case_match, int invert, int by_date, int match_typing, int regex)
{
  std::string text;
  // Each part ends in a comma and a blank, and the last pair is cut off at the end. For issues
  // with invert and by_date set, "invert sort order, sort by date, " becomes "Invert sort order,
  // sort by date". Other kinds tell only of typing and RegEx.
  if (kind == RPT_FILTER_ISSUES) {
    if (case_match)
      text += "case insensitive match, ";
    if (invert)
      text += "invert sort order, ";
    if (by_date)
      text += "sort by date, ";
    if (match_typing)
      text += "match while typing, ";
  } else {
    if (match_typing)
      text += "match while typing, ";
    if (regex)
      text += "filename RegEx, ";
  }
  if (!text.empty())
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
  if (text.size() > 2)
    text.resize(text.size() - 2);
  return text;
}

void set_rpt_filter_footer(rpt_filter_form_t *fw)
{
  if (fw == nullptr)
    return;
  QnSetRightFooter(fw->f1, rpt_filter_footer_text(fw->kind, toggle_on(fw->b_case), toggle_on(fw->b_invert_order),
                                                  toggle_on(fw->b_sort_by_mod_date), toggle_on(fw->b_match_type),
                                                  toggle_on(fw->s_regex))
                               .c_str());
}

void rpt_filter_cascade_menus()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || !Filter_form_active)
    return;
  // One saved filter in either locale is enough to keep both cascades usable.
  const Boolean any = GetMenuCount(fw->rpt_database_filter_menu) > 0 || GetMenuCount(fw->rpt_personal_filter_menu) > 0
                          ? True
                          : False;
  XtSetSensitive(fw->cb_rpt_filter, any);
  XtSetSensitive(fw->cb_delete, any);
}

// ---- output columns

void init_report_output_items()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // A Motif list selects a new row whose text it had selected before.
  XmListDeselectAllItems(fw->l_available);
  XmListDeselectAllItems(fw->l_output);
  QnClearList(fw->l_available);
  QnClearList(fw->l_output);
  std::vector<std::string> texts;
  std::vector<int> codes;
  // The code identifies a column apart from its text. Fixed columns have negative codes, and -2 is
  // the last modified date in all three kinds; attribute columns use their index in panel_attrs,
  // so the lists must be refilled when that array changes.
  auto add = [&](const char *text, int code) {
    texts.emplace_back(text);
    codes.push_back(code);
  };
  switch (fw->kind) {
  case RPT_FILTER_ISSUES:
    add("-- Issue --", -1);
    add("-- Last modified --", -2);
    break;
  case RPT_FILTER_FILES:
    add("-- File name --", -1);
    add("-- Latest version --", -3);
    add("-- Last modified --", -2);
    add("-- Checked out --", -4);
    add("-- Owner --", -5);
    add("-- Reason --", -6);
    add("-- Related issues --", -7);
    break;
  default:
    add("-- File name --", -1);
    add("-- Last modified --", -2);
    break;
  }
  // The code is the index in the array, not the place among the rows added: if attribute 1 is no
  // column, the rows carry 0 and 2. The loop ends at the count or at the first null entry.
  for (int i = 0; i < fw->panel_num_attrs && fw->panel_attrs != nullptr && fw->panel_attrs[i] != nullptr; i++)
    if (rpt_filter_column_type(fw->panel_attrs[i]->type))
      add(fw->panel_attrs[i]->label != nullptr ? fw->panel_attrs[i]->label : "", i);
  if (fw->kind == RPT_FILTER_ISSUES) {
    add("-- Text Pane 1 --", -8);
    add("-- Text Pane 2 --", -9);
  }
  QnListAppendRows(fw->l_available, texts, codes);
}

namespace {

std::vector<int> selected_rows(Widget list)
{
  std::vector<int> rows;
  // The callers rely on rising row numbers: front is the topmost selected row and back the lowest.
  for (int r = QnListFirstSelected(list); r > 0; r = QnListNextSelected(list, r))
    rows.push_back(r);
  return rows;
}

void set_selection(Widget list, const std::vector<int> &rows);

void move_rows(Widget source, Widget target)
{
  std::vector<int> rows = selected_rows(source);
  if (rows.empty())
    return;
  // The rows go in at the target's first selected row, pushing it down, or after the last row when
  // nothing is selected there. Raising the position after each insert keeps their order.
  int at = QnListFirstSelected(target);
  if (at <= 0)
    at = QnSizeOfList(target) + 1;
  for (int r : rows) {
    char *text = QnGetPanelListStr(source, r);
    QnListInsert(target, at, text != nullptr ? text : "", QnGetListData(source, r));
    free(text);
    at++;
  }
  // Deleted from the bottom up so that the remaining numbers stay valid. With rows 2 and 4,
  // deleting 2 first would turn old row 4 into row 3.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    QnListDeletePos(source, *it);
  // The row that moved up into the first gap is selected, so repeated clicks walk down the list.
  // Taking rows 2 and 4 out of 5 leaves 3 rows and selects row 2; taking row 5 leaves nothing to
  // select there.
  if (QnSizeOfList(source) >= rows.front())
    set_selection(source, {rows.front()});
  else
    XmListDeselectAllItems(source);
}

// Selects exactly these rows, without callbacks (an extended-selection
// list keeps only the last row a program selects, so the rows are chosen
// as a multiple-selection list would take them).
void set_selection(Widget list, const std::vector<int> &rows)
{
  // The variable is an unsigned char because XtVaGetValues writes the resource through its address
  // in that size.
  unsigned char policy = XmEXTENDED_SELECT;
  XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
  XmListDeselectAllItems(list);
  XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
  for (int r : rows)
    XmListSelectPos(list, r, False);
  XtVaSetValues(list, XmNselectionPolicy, policy, nullptr);
}

// Exchanges two rows' texts and data.
void swap_rows(Widget list, int a, int b)
{
  // Both rows are read before either is written; otherwise the second update would copy back what
  // the first had just stored.
  char *ta = QnGetPanelListStr(list, a), *tb = QnGetPanelListStr(list, b);
  int da = QnGetListData(list, a), db = QnGetListData(list, b);
  QnListUpdate(list, a, tb != nullptr ? tb : "", db);
  QnListUpdate(list, b, ta != nullptr ? ta : "", da);
  free(ta);
  free(tb);
}

} // namespace

void CopyReportItemsRight(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter != nullptr)
    move_rows(Rpt_filter->l_available, Rpt_filter->l_output);
}

void CopyReportItemsLeft(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter != nullptr)
    move_rows(Rpt_filter->l_output, Rpt_filter->l_available);
}

void CopyReportItemsUp(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  Widget l = Rpt_filter->l_output;
  std::vector<int> rows = selected_rows(l);
  // A block that touches the top does not move at all, since its first row has nowhere to go.
  if (rows.empty() || rows.front() < 2)
    return;
  // Working from the top keeps the block's order. With rows 3 and 4 selected, 3 changes with 2 and
  // then 4 with 3, so they end at 2 and 3 and the old row 2 at 4. From the bottom up, the first
  // swap would reverse the pair.
  for (int r : rows)
    swap_rows(l, r, r - 1);
  // The selection goes with the rows, so that the block moves again.
  for (int &r : rows)
    r--;
  set_selection(l, rows);
}

void CopyReportItemsDown(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  Widget l = Rpt_filter->l_output;
  std::vector<int> rows = selected_rows(l);
  if (rows.empty() || rows.back() >= QnSizeOfList(l))
    return;
  // The mirror of moving up: the lowest row goes first, so each row changes with one outside the
  // block or one that has already made way.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    swap_rows(l, *it, *it + 1);
  for (int &r : rows)
    r++;
  set_selection(l, rows);
}

void CopyOneReportItemRight(const char *label)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || label == nullptr)
    return;
  int rows = QnSizeOfList(fw->l_available);
  // Only the first row with exactly this text is moved. A label not in the available list is
  // ignored, so a saved column that this kind of filter lacks drops out.
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_available, r);
    bool same = text != nullptr && strcmp(text, label) == 0;
    free(text);
    if (!same)
      continue;
    // The code is fetched for the insert before the delete, after which r would mean another row.
    QnListInsert(fw->l_output, 0, label, QnGetListData(fw->l_available, r));
    QnListDeletePos(fw->l_available, r);
    return;
  }
}

void SetReportFilterAll(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // The refill empties the output list too, so columns chosen earlier are not added twice, and the
  // result has the standard order instead of the user's.
  init_report_output_items();
  std::vector<std::string> texts;
  std::vector<int> codes;
  int rows = QnSizeOfList(fw->l_available);
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_available, r);
    texts.emplace_back(text != nullptr ? text : "");
    free(text);
    codes.push_back(QnGetListData(fw->l_available, r));
  }
  QnListAppendRows(fw->l_output, texts, codes);
  QnClearList(fw->l_available);
}

void ClearReportFilterAll(Widget, XtPointer, XtPointer)
{
  init_report_output_items();
}

// ---- options, clearing

void init_report_filter_toggles()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // The match while typing toggle is not reset here. Loading a filter therefore changes it only if
  // the filter has a line for it, whereas clear_rpt_filter turns it off.
  for (Widget t : {fw->b_case, fw->b_invert_order, fw->b_sort_by_mod_date, fw->s_regex, fw->b_checked_in,
                   fw->b_checked_out, fw->b_by_me, fw->b_by_who, fw->t_trunk, fw->t_branch, fw->b_binary})
    set_toggle(t, false);
  for (Widget t : {fw->b_date_disable, fw->b_ignore_binary})
    set_toggle(t, true);
  for (Widget t : {fw->t_pattern, fw->t_checked_by, fw->t_mod_since})
    if (t != nullptr)
      QnSetString(t, "");
}

void clear_rpt_filter(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  init_report_output_items();
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next) {
    // The sort choice is reset before the widget test, so an item with a sort menu but no value
    // widget gets it too.
    if (p->sort_menu != nullptr)
      QnSetOneOfMany(p->sort_menu, 0);
    Widget w = p->widget_id;
    if (w == nullptr || p->attr_desc == nullptr)
      continue;
    WidgetList kids = nullptr;
    switch (p->attr_desc->type) {
    case TEXT_FIELD:
    case TIME_STAMP:
    case TEXT:
      QnSetString(w, "");
      break;
    case CHECK_BOX:
      // The second toggle is the one left on. A box of just two toggles then reads back as mask 2
      // in get_rpt_filter_values.
      if (QnGetKids(w, &kids) >= 2) {
        set_toggle(kids[0], false);
        set_toggle(kids[1], true);
      }
      break;
    case X_OF_MANY_LIST:
    case ONE_OF_MANY_LIST:
      QnDeselectAll(w);
      break;
    case LABEL:
    case TEXT_PANE:
    case STATE_TEXT:
    case BINARY:
      break;
    default: {
      int n = QnGetKids(w, &kids);
      for (int k = 0; k < n; k++)
        if (XmIsToggleButton(kids[k]))
          set_toggle(kids[k], false);
      break;
    }
    }
  }
  set_toggle(fw->b_match_type, false);
  for (Widget t : {fw->b_invert_order, fw->b_sort_by_mod_date, fw->b_case, fw->s_regex, fw->b_checked_in,
                   fw->b_checked_out, fw->b_by_me, fw->b_by_who, fw->t_branch, fw->b_binary})
    set_toggle(t, false);
  for (Widget t : {fw->b_date_disable, fw->b_ignore_binary})
    set_toggle(t, true);
  for (Widget t : {fw->t_checked_by, fw->t_mod_since})
    if (t != nullptr)
      QnSetString(t, "");
  // Callers that fill or refresh more afterwards turn counting off before they call this.
  rpt_filter_count_em();
}

void ReportFilterOptionToggled(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  set_rpt_filter_footer(Rpt_filter);
  rpt_filter_count_em();
}

void ReportCheckedByTextEntered(Widget, XtPointer, XtPointer)
{
  // While match while typing is on, each text event asks for a count. ReportCheckedByTextFocus
  // tests the opposite, so one edit is not counted by both.
  if (Rpt_filter != nullptr && toggle_on(Rpt_filter->b_match_type))
    rpt_filter_count_em();
}

void ReportCheckedByTextFocus(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter != nullptr && !toggle_on(Rpt_filter->b_match_type))
    rpt_filter_count_em();
}

void ReportCheckedByToggled(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || fw->t_checked_by == nullptr)
    return;
  const Boolean on = toggle_on(fw->b_by_who) ? True : False;
  // The field takes input, and shows a cursor, only while its toggle is on. Its text is kept when
  // the toggle goes off.
  XtVaSetValues(fw->t_checked_by, XmNeditable, on, XmNcursorPositionVisible, on, nullptr);
  rpt_filter_count_em();
}

void ReportDateDisableToggled(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // With the toggle on, only modified is set and the stored date stays. Turning it off also copies
  // the field's text, since the date may have been typed in the meantime.
  if (toggle_on(fw->b_date_disable)) {
    rpt_filter_settings.modified = 1;
  } else {
    rpt_filter_settings.modified = 0;
    rpt_set_text(&rpt_filter_settings.mod_date, text_of(fw->t_mod_since).c_str());
  }
  rpt_filter_count_em();
}

void ReportDateRangeChanged(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  rpt_set_text(&rpt_filter_settings.mod_date, text_of(fw->t_mod_since).c_str());
  rpt_filter_count_em();
}

// ---- saved filters

void rpt_filter_load_begin()
{
  // Counting stops first, so that the lines of a half loaded filter start no counts. The columns
  // must be back in the available list before the lines come, because CopyOneReportItemRight takes
  // them from there.
  disable_rpt_filter_count_em();
  init_report_output_items();
  init_report_filter_toggles();
}

void rpt_filter_load_line(const char *, const char *key, const char *value, int number, const char *extra)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || key == nullptr)
    return;
  const std::string setting = key;
  const std::string_view val = value != nullptr ? value : "";
  const std::string_view more = extra != nullptr ? extra : "";
  if (number < 0)
    number = 0;
  // This key has no prefix or colon and carries its text in extra, while "Report.ModDate:" fills
  // the same field from value. If an entry has both, the later line wins.
  if (setting == "ModDate") {
    if (fw->t_mod_since != nullptr)
      QnSetString(fw->t_mod_since, std::string(more).c_str());
    return;
  }
  // The label lies between the 12 characters of the prefix and the closing colon. "ReportOrder.--
  // Owner --:" has 24 characters, so 24 - 13 = 11 are taken, giving "-- Owner --". A size of 13 or
  // less would leave no label.
  if (setting.rfind("ReportOrder.", 0) == 0 && setting.size() > 13 && setting.back() == ':') {
    CopyOneReportItemRight(setting.substr(12, setting.size() - 13).c_str());
    return;
  }
  if (setting.rfind("Report.", 0) == 0) {
    load_option(fw, setting, number, val);
    return;
  }
  // What remains is taken as an attribute's label with a colon. The loop does not stop at a match,
  // so each panel item with that label is loaded.
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next)
    if (p->attr_desc != nullptr && rpt_filter_column_type(p->attr_desc->type) && p->attr_desc->label != nullptr &&
        setting == std::string(p->attr_desc->label) + ":")
      load_attribute(p, number, more);
}

void rpt_filter_load_end()
{
  // Turned on before the count is asked for, so that this one count covers the whole loaded
  // filter.
  enable_rpt_filter_count_em();
  rpt_filter_count_em();
}

int load_rpt_filter_entry(const char *id)
{
  return load_rpt_setup(id, RPT_FILTER, {rpt_filter_load_begin, rpt_filter_load_line, rpt_filter_load_end});
}

void get_rpt_filter_values(rpt_filter_values_t *v)
{
  rpt_filter_form_t *fw = Rpt_filter;
  *v = rpt_filter_values_t{};
  // The record has been reset by now, so without a window the caller gets default values and
  // nothing left over from before.
  if (fw == nullptr)
    return;
  // The rows are read from the top, so the order of the vector is the order of the report's
  // columns.
  int rows = QnSizeOfList(fw->l_output);
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_output, r);
    v->columns.push_back({text != nullptr ? text : "", QnGetListData(fw->l_output, r)});
    free(text);
  }
  v->match_typing = toggle_on(fw->b_match_type);
  v->case_match = toggle_on(fw->b_case);
  v->invert_order = toggle_on(fw->b_invert_order);
  v->sort_by_mod_date = toggle_on(fw->b_sort_by_mod_date);
  v->use_regex = toggle_on(fw->s_regex);
  v->ignore_binary = toggle_on(fw->b_ignore_binary);
  v->binary = toggle_on(fw->b_binary);
  v->regex = text_of(fw->t_pattern);
  v->checked_in = toggle_on(fw->b_checked_in);
  v->checked_out = toggle_on(fw->b_checked_out);
  v->checked_out_by_me = toggle_on(fw->b_by_me);
  v->checked_out_by_who = toggle_on(fw->b_by_who);
  v->by_who = text_of(fw->t_checked_by);
  v->trunk = toggle_on(fw->t_trunk);
  v->branch = toggle_on(fw->t_branch);
  v->modified = toggle_on(fw->b_date_disable);
  v->mod_date = text_of(fw->t_mod_since);
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr)
      continue;
    const attr_desc_t *d = p->attr_desc;
    rpt_attribute_values_t a;
    a.label = d->label != nullptr ? d->label : "";
    a.type = d->type;
    // Kept beside the rank because rank 0 alone would not tell an item without a sort menu from
    // one whose menu stands at its first choice.
    a.has_sort_menu = p->sort_menu != nullptr ? 1 : 0;
    a.sort_rank = p->sort_menu != nullptr ? QnGetOneOfMany(p->sort_menu) : 0;
    Widget w = p->widget_id;
    switch (d->type) {
    case TEXT_FIELD:
    case TIME_STAMP:
    case TEXT:
      a.text = text_of(w);
      break;
    case CHECK_BOX: {
      WidgetList kids = nullptr;
      int n = w != nullptr ? QnGetKids(w, &kids) : 0;
      // The bit number counts all children, toggles or not, just as load_attribute does; counting
      // only toggles would shift the bits on the next load.
      for (int k = 0; k < n; k++)
        if (XmIsToggleButton(kids[k]) && toggle_on(kids[k]))
          a.toggle_bits |= 1 << k;
      break;
    }
    case LABEL:
    case TEXT_PANE:
    case STATE_TEXT:
    case BINARY:
      break;
    default:
      if (w != nullptr) {
        int words[QN_CHOICE_WORDS] = {0};
        QnGetXOfMany(w, words);
        // Reads the bits by the same word and bit rule as load_attribute. A choice without a
        // string is still recorded, as an empty one.
        for (int j = 0; j < attr_num_choices(d) && j < QN_CHOICE_WORDS * 32; j++)
          if ((static_cast<unsigned>(words[j / 32]) >> (j % 32)) & 1u)
            a.chosen.emplace_back(d->l_info->choice_string[j] != nullptr ? d->l_info->choice_string[j] : "");
      }
      break;
    }
    v->attributes.push_back(std::move(a));
  }
}

int save_rpt_filter_entry(char *id)
{
  rpt_entry_t entry;
  // The values are taken from the widgets at this moment, so unsaved edits are included. The
  // result of save_rpt_setup is passed on, and the callers treat 0 as success.
  get_rpt_filter_values(&entry.filter);
  return save_rpt_setup(id, RPT_FILTER, &entry);
}
