// The "Text Match" dialog.
#include "text_match_window.h"

#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "issues_startup.h"
#include "help_window.h"
#include "issue_form.h"
#include "issue_list_line.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "menu_items.h"
#include "qn_dirs.h"
#include "qn_list.h"
#include "qn_errors.h"
#include "win_toolbox.h"

// Builds and runs a dialog that searches the issues shown in the main list for one or two text
// patterns and lists the matches. MatchApply drives a search: it copies the main list's rows into
// an input array, runs text_match() for each filled pattern field, and combines the outcomes by
// AND or OR into Files. The result rows carry indexes into Files, so the two must change together;
// MatchListSelected goes from a row through Files back to the entry in Summary. The window is
// built once, on the first ShowTextMatch, and afterwards only popped down and shown again. Lists
// are null-terminated arrays whose entries are separate copies.
match_p1_objects *Match_p1 = nullptr;
// The current results, owned here and null when there are none. MatchListSelected uses a row's
// data as an index into this array.
match_list_t **Files = nullptr;

namespace {

// Drops the const for Motif calls that take a plain char pointer; the text itself is not copied.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A null widget counts as off, so callers need no check of their own.
bool toggle_on(Widget w)
{
  return w != nullptr && XmToggleButtonGetState(w);
}

// The chosen index of a match-key box: 0 "As is", 1 "AND", 2 "OR".
int match_keys(Widget as_is, Widget and_key, Widget or_key)
{
  // AND is tested before OR, and with neither set the whole pattern is matched. The "As is" toggle
  // is therefore never read.
  if (toggle_on(and_key))
    return MATCH_ALL_WORDS;
  if (toggle_on(or_key))
    return MATCH_ANY_WORD;
  (void)as_is;
  return MATCH_WHOLE;
}

char *copy_text(const char *text)
{
  // Null is treated as empty text, so the result is a one-byte string, not null. The n + 1 takes
  // the closing zero along.
  const size_t n = strlen(text != nullptr ? text : "");
  auto *c = static_cast<char *>(qn_calloc(static_cast<int>(n) + 1, 1));
  memcpy(c, text != nullptr ? text : "", n + 1);
  return c;
}

// Copies both strings as well as the entry, so a copy outlives the list or buffer it was made
// from. The caller owns it.
match_list_t *copy_entry(const match_list_t *e)
{
  auto *c = static_cast<match_list_t *>(qn_calloc(1, static_cast<int>(sizeof(match_list_t))));
  c->name = copy_text(e->name);
  c->text = copy_text(e->text);
  return c;
}

// The search's input: one entry per row of the main list, in list order,
// its name and title; the array and its entries are the caller's.
match_list_t **input_list(Widget list)
{
  const int rows = QnSizeOfList(list);
  // One slot more than there are rows. No closing null is stored later: the end of the list relies
  // on the unused slots being zero.
  auto **in = static_cast<match_list_t **>(qn_calloc(rows + 1, static_cast<int>(sizeof(match_list_t *))));
  int n = 0;
  const attr_desc_t *first = Attr != nullptr && Attr_num > 0 ? Attr[0] : nullptr;
  // List rows count from 1, and each row's data is an index into Summary. Rows without a usable
  // issue are skipped and n advances only for stored ones, so the array has no holes: with three
  // rows and the second skipped, in[0] and in[1] are filled and in[2] ends the list.
  for (int row = 1; row <= rows; row++) {
    const int index = QnGetListData(list, row);
    if (Summary == nullptr || index < 0 || index >= Summary_num || Summary[index] == nullptr ||
        Summary[index]->filename == nullptr)
      continue;
    const file_summary_t *issue = Summary[index];
    // The list line without date and age is the name, a blank, the title.
    char line[4096];
    format_line(issue, first, line, sizeof line, 0, 0);
    const size_t name_len = strlen(issue->filename);
    // For the name "12" and the line "12 Broken link", name_len is 2, line[2] is the blank and the
    // title starts at line + 3. The blank is checked so that a line beginning "123" does not pass
    // for "12"; a line of another shape gives an empty title.
    const char *title = strncmp(line, issue->filename, name_len) == 0 && line[name_len] == ' ' ? line + name_len + 1
                                                                                               : "";
    // The probe only borrows its strings. They must be copied before the next round, because the
    // title points into line, which is a local buffer.
    match_list_t probe{const_cast<char *>(issue->filename), const_cast<char *>(title), nullptr};
    in[n++] = copy_entry(&probe);
  }
  return in;
}

// Counts up to the closing null; a null list has length 0.
int list_length(match_list_t *const *list)
{
  int n = 0;
  while (list != nullptr && list[n] != nullptr)
    n++;
  return n;
}

// Runs one area's pattern over the entries and hands the new list to the caller. The entries stay
// the caller's, which lets MatchApply search the same input twice. ext is "1" or "2" according to
// the area.
match_list_t **search(match_list_t **entries, Widget field, int keys, Widget case_toggle, const char *ext)
{
  char *pattern = QnGetString(field);
  match_list_t **found = nullptr;
  // The case argument is the reverse of the toggle: 0 when "Case sensitive" is on, 1 when it is
  // off.
  text_match(qn_latest_dir(), entries, pattern, toggle_on(case_toggle) ? 0 : 1, keys, ext, &found);
  free(pattern);
  return found;
}

// Only a field without a single character is empty; one blank already counts as a pattern.
bool field_empty(Widget field)
{
  char *text = QnGetString(field);
  const bool empty = text == nullptr || *text == '\0';
  free(text);
  return empty;
}

// Exactly one of the toggles set, else the given default alone.
void one_set(std::initializer_list<Widget> toggles, Widget fallback)
{
  // Toggle states can come from X resources, so none or several may be on at first. With a count
  // of 0 or 2 the fallback alone is set; with exactly 1 that choice is kept.
  int set = 0;
  for (Widget t : toggles)
    set += toggle_on(t) ? 1 : 0;
  if (set == 1)
    return;
  // The last argument, False, keeps the value-changed callbacks quiet; they would otherwise start
  // a search while the window is still being built.
  for (Widget t : toggles)
    XmToggleButtonSetState(t, t == fallback, False);
}

Widget label_at(Widget form, const char *text, Widget above)
{
  return XtVaCreateManagedWidget(text, xmLabelWidgetClass, form, XmNtopAttachment,
                                 above != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                                 XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
}

// One text area: its label, pattern field, match keys and case toggle.
void build_area(match_p1_objects *mp, Widget form, int area, Widget above)
{
  // The area number picks the widget names, and at the end the set of fields in mp that receives
  // the widgets. Any value but 1 means the second area.
  const bool first = area == 1;
  Widget label = label_at(form, first ? "First Text Area:" : "Second Text Area:", above);
  Widget text = XtVaCreateManagedWidget(first ? "FirstTextArea" : "SecondTextArea", xmTextFieldWidgetClass, form,
                                        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment,
                                        XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                                        XmNrightOffset, 5, nullptr);
  // Enter in the pattern field starts the search, the same as the Apply button.
  XtAddCallback(text, XmNactivateCallback, MatchApply, nullptr);
  Widget keys_label = XtVaCreateManagedWidget("Match keys:", xmLabelWidgetClass, form, XmNtopAttachment,
                                              XmATTACH_WIDGET, XmNtopWidget, text, XmNtopOffset, 8,
                                              XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, text), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, keys_label), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  Widget box = XmCreateRadioBox(form, name_of(first ? "FirstAreaControls" : "SecondAreaControls"), args, n);
  const std::string suffix = first ? "1" : "2";
  Widget keys[3];
  const char *names[3] = {"AsIs", "And", "Or"};
  const char *labels[3] = {"As is", "AND", "OR"};
  for (int k = 0; k < 3; k++) {
    keys[k] = XtVaCreateManagedWidget((names[k] + suffix).c_str(), xmToggleButtonWidgetClass, box, nullptr);
    QnSetLabelString(keys[k], labels[k]);
    XtAddCallback(keys[k], XmNvalueChangedCallback, MatchKeysToggle, nullptr);
  }
  XtManageChild(box);
  one_set({keys[0], keys[1], keys[2]}, keys[0]);
  Widget sensitive = XtVaCreateManagedWidget(("CaseSensitive" + suffix).c_str(), xmToggleButtonWidgetClass, form,
                                             XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, text,
                                             XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, box,
                                             XmNleftOffset, 10, nullptr);
  QnSetLabelString(sensitive, "Case sensitive");
  // Goes straight to MatchApply, unlike the match keys: switching this toggle on or off changes
  // the search either way, and each switch calls back once.
  XtAddCallback(sensitive, XmNvalueChangedCallback, MatchApply, nullptr);
  if (first) {
    mp->t_text1 = text, mp->s_area_1 = box, mp->b_case_1 = sensitive;
    mp->b_as_is_1 = keys[0], mp->b_and_1 = keys[1], mp->b_or_1 = keys[2];
  } else {
    mp->t_text2 = text, mp->s_area_2 = box, mp->b_case_2 = sensitive;
    mp->b_as_is_2 = keys[0], mp->b_and_2 = keys[1], mp->b_or_2 = keys[2];
  }
}

// Makes the framed form that holds one text area, below the given widget or at the top of the
// parent when above is null.
Widget area_form(Widget parent, const char *name, Widget above)
{
  Widget f = XtVaCreateManagedWidget(name, xmFormWidgetClass, parent, XmNtopAttachment,
                                     above != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                                     XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                     XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNshadowThickness, 1,
                                     XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
  return f;
}

// Closing from the window manager's frame takes the same path as Cancel, so the results are freed
// and the search is told to stop.
void window_closed(Widget, XtPointer, XtPointer)
{
  MatchCancel(nullptr, nullptr, nullptr);
}

// Re-entry guard of ShowTextMatch.
bool Showing = false;

} // namespace

// Clears the caller's pointer after freeing, so that a later free or loop finds an empty list. It
// is also called for lists that are already null, such as Files before the first search.
void free_and_null_match_list(match_list_t ***list)
{
  if (list == nullptr)
    return;
  free_match_list(*list);
  *list = nullptr;
}

// Joins two results for the OR mode. The names go into a set, then the input is walked and each
// name found there is copied out. With input A, B, C, list1 holding C and list2 holding A and C,
// the set is A, C and the result is A, C in input order. Both lists are freed and nulled, and the
// old *out is freed before it is replaced.
void merge_and_free_lists(match_list_t ***list1, match_list_t ***list2, match_list_t ***out,
                          match_list_t *const *input)
{
  // Whatever the main list's order, each issue found once, in that order:
  // the result can hold no more entries than the input.
  std::set<std::string> found;
  for (match_list_t ***l : {list1, list2})
    for (int i = 0; *l != nullptr && (*l)[i] != nullptr; i++)
      found.insert((*l)[i]->name);
  auto **merged =
      static_cast<match_list_t **>(qn_calloc(list_length(input) + 1, static_cast<int>(sizeof(match_list_t *))));
  int n = 0;
  // Erasing the name as it is used makes a second input entry of the same name fail the test, so
  // no issue is listed twice.
  for (int i = 0; input != nullptr && input[i] != nullptr; i++)
    if (found.erase(input[i]->name) == 1)
      merged[n++] = copy_entry(input[i]);
  free_and_null_match_list(list1);
  free_and_null_match_list(list2);
  free_and_null_match_list(out);
  *out = merged;
}

// Does nothing until the window has been created.
void set_match_footer(int count)
{
  if (Match_p1 == nullptr)
    return;
  if (count == 0)
    QnSetLeftFooter(Match_p1->c1, "No matching issues");
  else if (count == 1)
    QnSetLeftFooter(Match_p1->c1, "One issue matches");
  else
    QnSetLeftFooter(Match_p1->c1, (std::to_string(count) + " matching issues").c_str());
}

// Takes the text from the toggles, so it must run after they have changed. With neither set the
// footer keeps its text.
void set_right_footer()
{
  if (Match_p1 == nullptr)
    return;
  if (toggle_on(Match_p1->b_and_compare))
    QnSetRightFooter(Match_p1->c1, "Match both areas (AND)");
  else if (toggle_on(Match_p1->b_or_compare))
    QnSetRightFooter(Match_p1->c1, "Match either area (OR)");
}

// Replaces the pulldown under a cascade button and shows that button. The new menu is attached
// before the old one is destroyed, so the button is not left pointing at a dead widget. The caller
// must keep the returned menu in place of the old one.
Widget recreate_match_report_menu(Widget old_pulldown, Widget menu_bar, Widget cascade)
{
  Widget menu = XmCreatePulldownMenu(menu_bar, name_of("reports pull down"), nullptr, 0);
  XtVaSetValues(cascade, XmNsubMenuId, menu, nullptr);
  XtManageChild(cascade);
  if (old_pulldown != nullptr)
    XtDestroyWidget(old_pulldown);
  return menu;
}

void match_p1_objects_initialize(Widget parent)
{
  auto *mp = static_cast<match_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(match_p1_objects))));
  // Set before the widgets exist because the footer functions called at the end work through
  // Match_p1.
  Match_p1 = mp;
  // Managing the child of a dialog shell would normally put the dialog on the screen;
  // XmNmappedWhenManaged False keeps it unseen while it is built. XmDO_NOTHING leaves the close
  // request to the protocol callback below.
  mp->p1 = XtVaCreatePopupShell("TextMatch", xmDialogShellWidgetClass, parent, XmNtitle, "Text Match",
                                XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(mp->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(mp->p1, delete_window, window_closed, nullptr);
  // Created unmanaged and managed only when its children are complete, so the layout is not worked
  // out again for each one. XmNautoUnmanage is off because Motif would otherwise take the dialog
  // down when a button in it is pressed.
  mp->c1 = XtVaCreateWidget("MainForm", xmFormWidgetClass, mp->p1, XmNautoUnmanage, False, nullptr);

  // The menu bar.
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  mp->menu_bar = XmCreateMenuBar(mp->c1, name_of("menuBar"), args, n);
  Widget cascade = nullptr;
  Widget file = add_pulldown(mp->menu_bar, "File", "FilePulldown", 'F', &cascade);
  menu_entry(file, xmPushButtonWidgetClass, "Close", 'C', "Ctrl<Key>x", "Ctrl+x", MatchCancel);
  // Makes the Match menu behave as a radio group, so Both and Either exclude each other.
  Arg radio[1];
  XtSetArg(radio[0], XmNradioBehavior, True);
  Widget match = add_pulldown(mp->menu_bar, "Match", "MatchPulldown", 'M', &cascade, radio, 1);
  mp->b_and_compare = menu_entry(match, xmToggleButtonWidgetClass, "Both", 'B', "Ctrl<Key>b", "Ctrl+b",
                                 ToggleMatchBoth, nullptr, "Both areas (AND)");
  mp->b_or_compare = menu_entry(match, xmToggleButtonWidgetClass, "Either", 'E', "Ctrl<Key>e", "Ctrl+e",
                                ToggleMatchBoth, nullptr, "Either area (OR)");
  for (Widget t : {mp->b_and_compare, mp->b_or_compare})
    XtVaSetValues(t, XmNvisibleWhenOff, True, XmNindicatorType, XmONE_OF_MANY, nullptr);
  one_set({mp->b_and_compare, mp->b_or_compare}, mp->b_or_compare);
  // The Reports menu shows once the group's report scripts fill it.
  mp->reports_pull_down = XmCreatePulldownMenu(mp->menu_bar, name_of("ReportsPulldown"), nullptr, 0);
  n = 0;
  XtSetArg(args[n], XmNsubMenuId, mp->reports_pull_down), n++;
  XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>('R')), n++;
  // Left unmanaged here; recreate_match_report_menu() manages the button when it attaches a menu.
  mp->b_reports = XmCreateCascadeButton(mp->menu_bar, name_of("Reports"), args, n);
  Widget help_cascade = nullptr;
  Widget help = add_pulldown(mp->menu_bar, "Help", "HelpPulldown", 'H', &help_cascade);
  menu_entry(help, xmPushButtonWidgetClass, "On Search", 'O', nullptr, nullptr, ShowHelp,
             name_of("Issues_text_match.help"));
  XtVaSetValues(mp->menu_bar, XmNmenuHelpWidget, help_cascade, nullptr);
  XtManageChild(mp->menu_bar);

  // The two text areas.
  mp->c2 = area_form(mp->c1, "Area1Form", mp->menu_bar);
  build_area(mp, mp->c2, 1, nullptr);
  mp->c3 = area_form(mp->c1, "Area2Form", mp->c2);
  build_area(mp, mp->c3, 2, nullptr);

  // The footers, the buttons above them, a separator, and the list filling
  // the rest.
  auto *footers = static_cast<window_t *>(qn_calloc(1, static_cast<int>(sizeof(window_t))));
  footers->left_footer = XtVaCreateManagedWidget("MatchCount", xmLabelWidgetClass, mp->c1, XmNbottomAttachment,
                                                 XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                                 nullptr);
  footers->right_footer = XtVaCreateManagedWidget("MatchMode", xmLabelWidgetClass, mp->c1, XmNbottomAttachment,
                                                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                                  XmNrightOffset, 5, nullptr);
  // The footer labels are reached through the form's user data, so the record must live as long as
  // the form and is freed by its destroy callback.
  QnSetUserData(mp->c1, footers);
  XtAddCallback(mp->c1, XmNdestroyCallback, [](Widget, XtPointer data, XtPointer) { free(data); }, footers);
  n = 0;
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, footers->left_footer), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  Widget row = XmCreateEqualSpaceRow(mp->c1, name_of("EsRow"), args, n);
  Widget cancel = nullptr;
  for (const char *b : {"Apply", "Clear", "Cancel"}) {
    Widget w = XtVaCreateManagedWidget(b, xmPushButtonWidgetClass, row, nullptr);
    // The second letter tells the buttons apart: 'p' in Apply, 'l' in Clear, and Cancel is what
    // remains.
    XtAddCallback(w, XmNactivateCallback, b[1] == 'p' ? MatchApply : b[1] == 'l' ? MatchClear : MatchCancel,
                  nullptr);
    // Holds the last button made after the loop, which is Cancel and later becomes the form's
    // cancel button. Reordering the names would give that role to another button.
    cancel = w;
  }
  XtManageChild(row);
  Widget sep = XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, mp->c1, XmNleftAttachment,
                                       XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                       XmATTACH_WIDGET, XmNbottomWidget, row, XmNbottomOffset, 5, nullptr);
  // The array is used again from the start. Ten of its twelve slots are filled here, so it must
  // grow if more than two settings are added.
  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, mp->c3), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, sep), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  qn_list_widget *list = QnCreateScrolledList(mp->c1, "MatchList", parent, args, n, 1, MatchListSelected, nullptr,
                                              nullptr);
  mp->l_files = list->list_da;
  XtManageChild(list->sw);
  XtAddCallback(mp->l_files, XmNdestroyCallback, [](Widget w, XtPointer, XtPointer) { QnDestroyScrolledList(w); },
                nullptr);
  XtVaSetValues(mp->c1, XmNcancelButton, cancel, nullptr);
  XtManageChild(mp->c1);
  set_right_footer();
  set_match_footer(0);
}

void ShowTextMatch(Widget w, XtPointer, XtPointer)
{
  // A call that arrives while the window is still being opened, or from a window that is busy, is
  // dropped; without this a second window could be built.
  if (Showing || (w != nullptr && is_busy(w)))
    return;
  Showing = true;
  if (Match_p1 == nullptr) {
    Widget shell = Issues_main_w1 != nullptr ? Issues_main_w1->w1 : QnMainWin();
    QN_FRAME_BUSY(shell, 1);
    match_p1_objects_initialize(shell);
    QN_FRAME_BUSY(shell, 0);
  }
  QnShowItem(Match_p1->p1);
  // Each opening starts with empty fields and an empty list, but match keys, case and AND/OR
  // toggles keep their last setting.
  MatchClear(nullptr, nullptr, nullptr);
  // Counterpart of terminate_match() in MatchCancel: a stop requested by closing the window must
  // not carry over to the next search.
  clear_terminate_match();
  Showing = false;
}

void MatchClear(Widget, XtPointer, XtPointer)
{
  match_p1_objects *mp = Match_p1;
  if (mp == nullptr)
    return;
  set_match_footer(0);
  QnSetString(mp->t_text1, "");
  QnSetString(mp->t_text2, "");
  QnClearList(mp->l_files);
  refresh_list(mp->l_files);
  QnSetFocus(mp->t_text1);
}

// Frees the results, asks a search to stop and hides the window. The widgets stay, so
// ShowTextMatch can use them again.
void MatchCancel(Widget, XtPointer, XtPointer)
{
  free_and_null_match_list(&Files);
  terminate_match();
  if (Match_p1 != nullptr)
    XtPopdown(Match_p1->p1);
  busy(0);
}

void MatchKeysToggle(Widget w, XtPointer, XtPointer)
{
  // In a radio box, one click calls back for the toggle going off and for the one going on. Only
  // the latter searches, so a click costs one search.
  if (toggle_on(w))
    MatchApply(w, nullptr, nullptr);
}

void ToggleMatchBoth(Widget w, XtPointer, XtPointer)
{
  if (!toggle_on(w))
    return;
  // The footer is brought up to date first, so it shows the new mode even if MatchApply returns
  // early.
  set_right_footer();
  MatchApply(w, nullptr, nullptr);
}

void MatchApply(Widget, XtPointer, XtPointer)
{
  match_p1_objects *mp = Match_p1;
  // Leaves before busy(1), so every busy(1) below is matched by the busy(0) at the end.
  if (mp == nullptr || Issues_main_w1 == nullptr || QnSizeOfList(Issues_main_w1->l_issues) == 0)
    return;
  busy(1);
  // The rows go before Files is freed, since their data are indexes into it.
  QnClearList(mp->l_files);
  free_and_null_match_list(&Files);
  match_list_t **input = input_list(Issues_main_w1->l_issues);
  const bool first = !field_empty(mp->t_text1);
  if (first)
    Files = search(input, mp->t_text1, match_keys(mp->b_as_is_1, mp->b_and_1, mp->b_or_1), mp->b_case_1, "1");
  if (!field_empty(mp->t_text2)) {
    const int keys = match_keys(mp->b_as_is_2, mp->b_and_2, mp->b_or_2);
    if (first && toggle_on(mp->b_and_compare)) {
      // AND searches only what the first area found: if that was 3 of 100 issues, the second
      // pattern is tried on those 3. Files is the input here and can be freed only after the
      // search returns.
      match_list_t **both = search(Files, mp->t_text2, keys, mp->b_case_2, "2");
      free_and_null_match_list(&Files);
      Files = both;
    } else if (first) {
      match_list_t **one = Files;
      // The merge frees both its inputs and whatever Files holds. Without this line the first
      // result would be freed twice.
      Files = nullptr;
      match_list_t **two = search(input, mp->t_text2, keys, mp->b_case_2, "2");
      merge_and_free_lists(&one, &two, &Files, input);
    } else {
      Files = search(input, mp->t_text2, keys, mp->b_case_2, "2");
    }
  }
  std::vector<std::string> rows;
  std::vector<int> data;
  // With both fields empty Files is still null, so no rows are added and the footer reports no
  // matches.
  for (int k = 0; Files != nullptr && Files[k] != nullptr; k++) {
    rows.push_back(std::string(Files[k]->name) + "  " + (Files[k]->text != nullptr ? Files[k]->text : ""));
    // The row's data is its index in Files, not in Summary.
    data.push_back(k);
  }
  QnListAppendRows(mp->l_files, rows, data);
  refresh_list(mp->l_files);
  set_match_footer(static_cast<int>(rows.size()));
  // Kept until now because both searches and the merge read it; the results hold copies and do not
  // depend on it.
  free_match_list(input);
  busy(0);
}

void MatchListSelected(Widget list, int, XtPointer)
{
  if (Files == nullptr)
    return;
  int row = QnListFirstSelected(list);
  // With no row selected the first one is taken.
  if (row <= 0)
    row = 1;
  const int k = QnGetListData(list, row);
  if (k < 0 || k >= list_length(Files))
    return;
  // Files holds copies without a Summary index, so the issue is looked up by file name. If Summary
  // no longer has that name, nothing is opened.
  for (int i = 0; Summary != nullptr && i < Summary_num; i++)
    if (Summary[i] != nullptr && Summary[i]->filename != nullptr && strcmp(Summary[i]->filename, Files[k]->name) == 0) {
      get_and_display(Summary[i]);
      return;
    }
}
