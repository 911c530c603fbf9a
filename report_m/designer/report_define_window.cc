// The Report Definition window: made once, refilled from the definitions
// files on every opening, its buttons kept in step with what is selected,
// open and allowed, and Preview, Save, Save As, Delete and Close with the
// Save and Delete dialogs' parts for definitions.
#include "report_define_window.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access_lists.h"
#include "busy_cursor.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "gui_hooks.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_owned.h"
#include "report_current.h"
#include "report_definitions.h"
#include "report_delete_dialogs.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_filter.h"
#include "report_filter_actions.h"
#include "report_filter_selections.h"
#include "report_format_actions.h"
#include "report_format_controls.h"
#include "report_host.h"
#include "report_menus.h"
#include "report_save.h"
#include "report_save_dialogs.h"
#include "win_toolbox.h"
#include "window_frame.h"

namespace {

// Runs the Report Definition window, in which a definition joins one saved format and one saved
// filter under a title. CreateReportDefine builds it and lends its parts to the other windows
// through report_current, but returns the record without setting Rpt_define, which the other
// functions work on. report_define_display refills lists and menus for each opening. Choosing an
// Open entry loads the stored lines through rpt_define_load_line, and set_define_buttons then
// works out what is allowed. Report_locale tells the storing functions which file is meant, so it
// is set before each load, save or delete.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// Every value other than Database gives the User word, including the -1 that means no locale, so
// the result can go straight into a message.
const char *locale_word(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER];
}

// Preview, Save, Save As and Cancel ask this first and do nothing while the main window is at
// work.
bool main_busy()
{
  return is_busy(QnMainWin()) != 0;
}

void left_footer(const char *text)
{
  if (Rpt_define != nullptr)
    QnSetLeftFooter(Rpt_define->f1, text);
}

// Null widgets are skipped, so a list may name parts that do not exist yet.
void sensitive(std::initializer_list<Widget> widgets, bool on)
{
  for (Widget w : widgets)
    if (w != nullptr)
      XtSetSensitive(w, on ? True : False);
}

// The text of a list's selected row, or "" with none; its locale in
// *locale (-1 with none).
std::string selected_row(Widget list, int *locale)
{
  // List rows count from 1, and 0 or less means that none is selected. The text comes back as
  // written in the list, with the mark of a Database entry, so callers that need the stored name
  // pass it through bare().
  const int row = QnListFirstSelected(list);
  if (locale != nullptr)
    *locale = row > 0 ? QnGetListData(list, row) : -1;
  if (row <= 0)
    return "";
  qn_owned_text text(QnGetPanelListStr(list, row));
  return text != nullptr ? text.get() : "";
}

// Returns the name without its locale mark. strip_report_name edits its argument in place, so it
// works on a writable copy that ends in a null.
std::string bare(const std::string &text)
{
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  strip_report_name(copy.data());
  return copy.data();
}

// Selects the row of that name and locale; failing that, the first row of
// that name (a definition may name an entry of the other locale that is
// gone).
void select_entry(Widget list, const char *name, int locale)
{
  // The names are compared without their marks and the locale separately, so a User and a Database
  // entry of the same name are kept apart. A locale of -1, meaning none was stored, is expected to
  // match no row and leads to the search by name below. The name must not be null.
  const std::string wanted = bare(name);
  const int rows = QnSizeOfList(list);
  for (int row = 1; row <= rows; row++) {
    qn_owned_text text(QnGetPanelListStr(list, row));
    if (text != nullptr && bare(text.get()) == wanted && QnGetListData(list, row) == locale) {
      QnSelect(list, row);
      return;
    }
  }
  SetListItem(list, name);
}

// The locale a name's decoration says: Database for " *" or
// " (Database)", else User.
int decorated_locale(const char *name)
{
  // Reads the locale from the end of the name: "Weekly *" gives Database, "Weekly" gives User. A
  // null name counts as empty and so as User.
  const std::string text = name != nullptr ? name : "";
  auto ends = [&](const char *tail) {
    // The length is tested before the subtraction, because with a text shorter than the tail the
    // unsigned difference would wrap round.
    const size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
  };
  return ends(" *") || ends(" (Database)") ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
}

// ---- building

Widget entry(Widget menu, WidgetClass kind, const char *name, char mnemonic, const char *accelerator,
             const char *accelerator_text, XtCallbackProc callback, XtPointer client_data = nullptr)
{
  // Adds one menu entry. No label is set, so Motif shows the widget's name, and the name given has
  // to be the text the user should read. The callback goes to the list that fits the class:
  // value-changed for toggles, activate for buttons.
  Arg args[4];
  Cardinal n = 0;
  if (mnemonic != 0)
    XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(mnemonic)), n++;
  if (accelerator != nullptr)
    XtSetArg(args[n], XmNaccelerator, accelerator), n++;
  Widget w = XtCreateManagedWidget(name, kind, menu, args, n);
  if (accelerator_text != nullptr)
    QnSetAcceleratorText(w, accelerator_text);
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  client_data);
  return w;
}

// A pulldown under a cascade labelled label, the cascade named name.
Widget pulldown(Widget parent, const char *name, const char *label, const char *pulldown_name, char mnemonic,
                Widget *cascade, bool radio = false)
{
  // One argument array serves twice: first for the menu, then, counted from 0 again, for the
  // cascade. The menu has to exist first because the cascade refers to it.
  Arg args[4];
  Cardinal n = 0;
  // Radio menus hold the saved definitions. Clicking the entry already set does not unset it, so
  // the open definition stays marked until the program clears it.
  if (radio) {
    XtSetArg(args[n], XmNradioBehavior, True), n++;
    XtSetArg(args[n], XmNradioAlwaysOne, True), n++;
    XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
  }
  Widget menu = XmCreatePulldownMenu(parent, name_of(pulldown_name), args, n);
  n = 0;
  XtSetArg(args[n], XmNsubMenuId, menu), n++;
  if (mnemonic != 0)
    XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(mnemonic)), n++;
  *cascade = XmCreateCascadeButton(parent, name_of(name), args, n);
  QnSetLabelString(*cascade, label);
  XtManageChild(*cascade);
  return menu;
}

Widget label(Widget form, const char *name, const char *text, Arg *args, Cardinal n)
{
  Widget l = XmCreateLabel(form, name_of(name), args, n);
  QnSetLabelString(l, text);
  XtManageChild(l);
  return l;
}

// The limit of 128 characters applies to typing; Motif does not apply it to text set by program,
// such as a loaded title. Attached on both sides, the field widens with the form.
Widget text_field(Widget form, const char *name, Widget left, Widget above)
{
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNcolumns, 40), n++;
  XtSetArg(args[n], XmNmaxLength, 128), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, above), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, left), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  Widget t = XmCreateTextField(form, name_of(name), args, n);
  XtManageChild(t);
  return t;
}

// A new selection makes the last message out of date and may change which buttons are allowed,
// since they depend on both lists.
void format_selected(Widget, XtPointer, XtPointer)
{
  left_footer("");
  set_define_buttons();
}

void filter_selected(Widget, XtPointer, XtPointer)
{
  left_footer("");
  set_define_buttons();
}

// A list of saved entries under its label, from top to bottom, between
// left_pos and right_pos per cent of the form's width.
Widget saved_list(Widget form, const char *name, const char *heading, Widget above, Widget below, int left_pos,
                  int right_pos, XtCallbackProc selected, XtCallbackProc activated)
{
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, above), n++;
  XtSetArg(args[n], XmNtopOffset, 8), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), n++;
  XtSetArg(args[n], XmNleftPosition, left_pos), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  Widget l = label(form, (std::string(name) + "Label").c_str(), heading, args, n);
  n = 0;
  // With this policy a click on the selected row unselects it, so having no row selected is a
  // normal state, which set_define_buttons has to handle.
  XtSetArg(args[n], XmNselectionPolicy, XmSINGLE_SELECT), n++;
  XtSetArg(args[n], XmNwidth, 150), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, l), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, below), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  Widget list = XmCreateScrolledList(form, name_of(name), args, n);
  // The form's child is the scrolled window around the list, not the list itself, so the left and
  // right positions have to be set on the parent.
  Widget sw = XtParent(list);
  XtVaSetValues(sw, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, left_pos, XmNleftOffset, 5,
                XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, right_pos, XmNrightOffset, 5, nullptr);
  // A single click changes the selection, while a double click or Return on a row runs the
  // activated callback, which the callers set to the function that displays the entry.
  XtAddCallback(list, XmNsingleSelectionCallback, selected, nullptr);
  XtAddCallback(list, XmNdefaultActionCallback, activated, nullptr);
  XtManageChild(list);
  return list;
}

Widget row_button(Widget row, const char *name, const char *text, XtCallbackProc callback)
{
  Widget b = XmCreatePushButton(row, name_of(name), nullptr, 0);
  QnSetLabelString(b, text);
  XtAddCallback(b, XmNactivateCallback, callback, nullptr);
  XtManageChild(b);
  return b;
}

// Puts the window's own help file in place of the client data, so the menu entry needs none.
void help_cb(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, name_of("Report_definition.help"), call_data);
}

// Closing from the window manager's frame goes through Cancel and is refused under the same
// conditions.
void window_closed(Widget, XtPointer, XtPointer)
{
  ReportDefineCancel(nullptr, nullptr, nullptr);
}

// The icon: a sheet with ruled lines and a heading bar.
Pixmap icon_pixmap(Widget w)
{
  // The pixmap is made once and used again as long as the display is the same. A pixmap belongs to
  // its display, so a widget on another one gets a new pixmap.
  static Pixmap pix = None;
  static Display *made_on = nullptr;
  if (pix != None && made_on == XtDisplay(w))
    return pix;
  made_on = XtDisplay(w);
  // One bit per pixel gives 64 / 8 = 8 bytes a row, 512 bytes in all.
  const int size = 64, row = size / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  for (int y = 6; y < 58; y++)
    for (int x = 12; x < 52; x++) {
      const bool edge = x <= 13 || x >= 50 || y <= 7 || y >= 56;
      const bool heading = y >= 12 && y <= 17 && x >= 18 && x <= 45;
      // Draws five lines, at y = 24, 30, 36, 42 and 48.
      const bool ruled = y >= 24 && y <= 50 && (y - 24) % 6 == 0 && x >= 18 && x <= 45;
      // X bitmap data puts the leftmost pixel in the lowest bit of a byte. The pixel x = 12, y = 6
      // lies in byte 6 * 8 + 12 / 8 = 49, as bit 12 % 8 = 4.
      if (edge || heading || ruled)
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
    }
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  pix = XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg, bg,
                                    DefaultDepthOfScreen(XtScreen(w)));
  return pix;
}


// A definition's locale menus refilled: the cascade shown and the delete
// entry sensitive exactly when the file names definitions.
bool fill_locale(int locale)
{
  // Needs Rpt_define to be set already, which report_define_display checks before it calls. The
  // result says whether this locale has definitions.
  rpt_define_form_t *d = Rpt_define;
  const bool database = locale == RPT_LOCALE_DATABASE;
  Widget menu = database ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget cascade = database ? d->cb_rpt_database_define : d->cb_rpt_personal_define;
  Widget remove = database ? d->b_modify_database : d->b_modify_personal;
  const bool found = fill_locale_open_menu(locale, nullptr, menu, cascade, remove, "DEFINITION");
  // Adds this locale's formats and filters to the two lists behind what is there. The caller
  // therefore empties the lists first, and the order of its calls decides the order of the rows.
  populate_rpt_list_options(d->l_format, d->l_filter);
  return found;
}

// A saved definition into the window.
void load_definition(const char *name)
{
  // Has the stored entry read and each of its lines handed to rpt_define_load_line; no other
  // handler is needed for definitions. Both callers set Report_locale beforehand.
  load_rpt_setup(name, RPT_DEFINITION, {nullptr, rpt_define_load_line, nullptr});
}

// The window's definition stored under id in the file Report_locale
// chooses.
int save_definition_entry(char *id)
{
  // Takes the values from the widgets at the moment of saving, so what is stored is what the
  // window shows. A result other than 0 means failure. The save dialog gets this function too and
  // calls it with the name entered there.
  rpt_entry_t entry;
  get_rpt_define_values(&entry.definition);
  return save_rpt_setup(id, RPT_DEFINITION, &entry);
}

// The Open and Delete cascades: sensitive while either locale's Open
// pulldown has entries.
void define_cascades()
{
  // Installed through set_rpt_cascades, so other units can bring these cascades up to date without
  // knowing the window. Before the window exists it does nothing.
  if (Rpt_define != nullptr) {
    const Boolean any = GetMenuCount(Rpt_define->rpt_database_define_menu) > 0 ||
                        GetMenuCount(Rpt_define->rpt_personal_define_menu) > 0;
    XtSetSensitive(Rpt_define->cb_rpt_define, any);
    XtSetSensitive(Rpt_define->cb_delete, any);
  }
}

// The locale of the list's selected row; 0 when none is selected.
int selected_locale(Widget list)
{
  // No selection counts as User here, unlike in set_define_buttons. show_rpt_define_save relies on
  // this: a missing row then rules out the Database choice.
  const int row = QnListFirstSelected(list);
  return row > 0 ? QnGetListData(list, row) : RPT_LOCALE_USER;
}

} // namespace

// ---- the window


rpt_define_form_t *CreateReportDefine(Widget parent)
{
  // The record starts zeroed, so fields not filled yet are null. Nothing here guards against a
  // second call, which would build a second window, so the caller has to make it once and keep the
  // result.
  auto *d = static_cast<rpt_define_form_t *>(calloc(1, sizeof(rpt_define_form_t)));
  Arg shell_args[2];
  XtSetArg(shell_args[0], XmNiconName, "Report Definition");
  XtSetArg(shell_args[1], XtNiconic, False);
  const window_frame frame = make_window_frame(
      parent, {.shell_class = topLevelShellWidgetClass, .title = "Report Definition", .shell_args = shell_args,
               .num_shell_args = 2, .form_name = "ReportDefineForm", .icon = icon_pixmap, .menu_bar_name = "MenuBar",
               .closed = window_closed});
  d->shell = frame.shell;
  d->f1 = frame.form;
  Widget bar = frame.menu_bar;
  Widget cascade = nullptr;
  Widget file = pulldown(bar, "File", "File", "ReportDefineFilePulldown", 'F', &cascade);
  d->rpt_define_menu = pulldown(file, "Open", "Open", "ReportDefinePullDown", 'D', &d->cb_rpt_define);
  d->rpt_database_define_menu = pulldown(d->rpt_define_menu, "ReportDatabaseCascade", "Database",
                                         "ReportDatabasePulldown", 'D', &d->cb_rpt_database_define, true);
  d->rpt_personal_define_menu = pulldown(d->rpt_define_menu, "ReportPersonalCascade", "User",
                                         "ReportPersonalPulldown", 'P', &d->cb_rpt_personal_define, true);
  d->mb_save = entry(file, xmPushButtonWidgetClass, "Save", 0, nullptr, nullptr, ReportDefineSave);
  d->mb_saveas = entry(file, xmPushButtonWidgetClass, "Save As...", 0, nullptr, nullptr, ReportDefineSaveAs);
  d->mb_preview = entry(file, xmPushButtonWidgetClass, "Preview...", 0, nullptr, nullptr, ReportDefinePreview);
  Widget remove = pulldown(file, "ReportDefinitionDeleteCascade", "Delete", "Delete Definitions", 'D', &d->cb_delete);
  XtVaSetValues(d->cb_delete, XmNaccelerator, "Ctrl<Key>d", nullptr);
  QnSetAcceleratorText(d->cb_delete, "Ctrl+d");
  // The entry passes the address of an element of ilocales, and ReportDefineDelete reads the
  // locale through it. The object has to outlive the menu, which rules out a local variable.
  d->b_modify_database = entry(remove, xmPushButtonWidgetClass, "Database...", 0, nullptr, nullptr,
                               ReportDefineDelete, const_cast<int *>(&ilocales[RPT_LOCALE_DATABASE]));
  d->b_modify_personal = entry(remove, xmPushButtonWidgetClass, "User...", 0, nullptr, nullptr, ReportDefineDelete,
                               const_cast<int *>(&ilocales[RPT_LOCALE_USER]));
  XtManageChild(XmCreateSeparator(file, name_of("Separator"), nullptr, 0));
  entry(file, xmPushButtonWidgetClass, "Close", 'C', "Ctrl<Key>x", "Ctrl+x", ReportDefineCancel);

  Widget edit = pulldown(bar, "Edit", "Edit", "ReportDefineEditPulldown", 'E', &cascade);
  d->b_format = entry(edit, xmPushButtonWidgetClass, "Format <selected format>...", 'o', nullptr, nullptr,
                      EditReportFormatDisplay);
  d->b_filter = entry(edit, xmPushButtonWidgetClass, "Filter <selected filter>...", 'i', nullptr, nullptr,
                      EditReportFilterDisplay);
  d->b_new_filter = entry(edit, xmPushButtonWidgetClass, "New Filter...", 0, nullptr, nullptr, NewReportFilterDisplay);
  Widget kinds = pulldown(edit, "ReportDefinitionNewFormatCascade", "New Format", "New Format", 0, &d->b_new_format);
  // The widgets, the labels and iformats are walked with one index, so all three need the same
  // order: file, HTML, pie, bar.
  Widget *kind_entries[] = {&d->b_new_file_format, &d->b_new_html_format, &d->b_new_pie_format,
                            &d->b_new_bar_format};
  const char *kind_names[] = {"File...", "HTML...", "Pie Chart...", "Bar Chart..."};
  for (int k = 0; k < RPT_NUM_FORMATS; k++)
    *kind_entries[k] = entry(kinds, xmPushButtonWidgetClass, kind_names[k], 0, nullptr, nullptr,
                             NewReportFormatDisplay, const_cast<int *>(&iformats[k]));

  Widget help_cascade = nullptr;
  Widget help = pulldown(bar, "Help", "Help", "ReportDefineHelpPulldown", 'H', &help_cascade);
  entry(help, xmPushButtonWidgetClass, "On Report Definition", 'O', nullptr, nullptr, help_cb);
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
  XtManageChild(bar);

  // Footers along the bottom, the buttons and a separator above them.
  d->message_text = make_window_footers(d->f1, "message_text", "RightFooter")->left_footer;
  // The lower part is built from the bottom up: footers, then this row, then the separator and the
  // mark. The upper part is built downwards, and the lists, attached to both, take up the height
  // between them when the window is resized.
  Widget row = make_window_button_row(d->f1, "EsRow", d->message_text, 5);
  d->b_preview = row_button(row, "Preview", "Preview", ReportDefinePreview);
  d->b_save = row_button(row, "Save", "Save", ReportDefineSave);
  d->b_saveas = row_button(row, "SaveAs", "    Save As...    ", ReportDefineSaveAs);
  Widget cancel = row_button(row, "Cancel", "Cancel", ReportDefineCancel);
  XtManageChild(row);
  XtVaSetValues(d->f1, XmNcancelButton, cancel, nullptr);
  Widget sep = make_window_separator(d->f1, row, 5);
  Arg args[16];
  Cardinal n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, sep), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  Widget star = label(d->f1, "DatabaseMark", "* - \"Database\" locale.", args, n);

  // Title and description under the menu bar, the two lists between them
  // and the mark.
  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, bar), n++;
  XtSetArg(args[n], XmNtopOffset, 10), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNwidth, 90), n++;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_END), n++;
  XtSetArg(args[n], XmNrecomputeSize, False), n++;
  Widget title_label = label(d->f1, "TitleLabel", "Title:", args, n);
  d->report_title = text_field(d->f1, "ReportTitle", title_label, bar);
  // The field needs its label as left neighbour, so the label is made first. It is then attached
  // again to the field's top edge, which puts the two on one line. The description below is done
  // in the same way.
  XtVaSetValues(title_label, XmNtopWidget, d->report_title, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNtopOffset, 5, nullptr);
  n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNwidth, 90), n++;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_END), n++;
  XtSetArg(args[n], XmNrecomputeSize, False), n++;
  Widget description_label = label(d->f1, "DescriptionLabel", "Description:", args, n);
  d->report_description = text_field(d->f1, "ReportDescription", description_label, d->report_title);
  XtVaSetValues(description_label, XmNtopWidget, d->report_description, XmNtopAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNtopOffset, 5, nullptr);

  // The two lists share the width at 50 per cent. Activating a row opens that format or filter for
  // display.
  d->l_format = saved_list(d->f1, "l_format", "Format:", d->report_description, star, 0, 50, format_selected,
                           ReportFormatDisplay);
  d->l_filter = saved_list(d->f1, "l_filter", "Filter:", d->report_description, star, 50, 100, filter_selected,
                           ReportFilterDisplay);

  XtManageChild(d->f1);
  XtRealizeWidget(d->shell);
  // What the window lends the designer's other units.
  set_rpt_define_view({d->shell, d->f1, d->l_format, d->l_filter, set_define_buttons});
  set_rpt_cascades(RPT_DEFINITION, define_cascades);
  // The key is the word that fill_locale and ReportDefineSaveOk pass when they fill the Open
  // menus, and it has to match theirs for the new entries to get this callback.
  set_rpt_menu_action("DEFINITION", rpt_definition_sel_cb);
  return d;
}

// Starts each opening afresh: no definition, filter or format counts as open, the lists and menus
// are read again, and the window is shown with the buttons to match.
void report_define_display()
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // These flags make Preview read an open editor window instead of a saved entry, and they lock
  // the Edit menu. Clearing them comes before set_define_buttons, which reads them.
  Filter_form_active = 0;
  Format_form_active = 0;
  set_current_define("", RPT_LOCALE_USER);
  set_rpt_define_name("");
  set_current_filter("", RPT_LOCALE_USER);
  set_current_format("", RPT_LOCALE_USER);

  QnClearList(d->l_format);
  QnClearList(d->l_filter);
  // The cascades start insensitive and are released below once a definition has been found.
  sensitive({d->cb_rpt_define, d->cb_delete}, false);
  // Database rows come first in the lists.
  const bool database = fill_locale(RPT_LOCALE_DATABASE);
  // Both results are stored before they are combined. Written as one expression with ||, the User
  // entries would be skipped whenever Database entries exist.
  const bool personal = fill_locale(RPT_LOCALE_USER);
  if (database || personal)
    sensitive({d->cb_rpt_define, d->cb_delete}, true);
  // No definition is open yet, so no entry may look chosen.
  clear_menu_toggles(d->rpt_database_define_menu);
  clear_menu_toggles(d->rpt_personal_define_menu);

  Report_locale = -1;
  // Comes after the lists are filled and the open names cleared, because it reads both.
  set_define_buttons();
  QnSetTitle(d->shell, "Report Definition");
  XtPopup(d->shell, XtGrabNone);
  // Mapping and raising also bring back a window that was already up but iconified or covered by
  // others.
  XtMapWidget(d->shell);
  XRaiseWindow(XtDisplay(d->shell), XtWindow(d->shell));
  left_footer("");
}

// ---- state

void set_define_buttons()
{
  // Works out every sensitivity from the current state in one go, so it can be called after any
  // change. The order matters: later tests take back what earlier ones allowed.
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // While the Filter or Format window is in use, its Edit entries are locked, so no second entry
  // can be opened in it.
  sensitive({d->b_filter, d->b_new_filter}, Filter_form_active == 0);
  sensitive({d->b_format, d->b_new_format}, Format_form_active == 0);

  const int filter_row = QnListFirstSelected(d->l_filter);
  const int filter_locale = filter_row > 0 ? QnGetListData(d->l_filter, filter_row) : -1;
  // Editing needs a row to edit, while the New entries above do not depend on a selection.
  if (filter_row == 0)
    sensitive({d->b_filter}, false);
  const int format_row = QnListFirstSelected(d->l_format);
  const int format_locale = format_row > 0 ? QnGetListData(d->l_format, format_row) : -1;
  if (format_row == 0)
    sensitive({d->b_format}, false);

  // A stored definition names a filter and a format by their rows, so Save and Save As need both
  // rows. Preview can also take either half from an open editor window: with a filter row selected
  // and the Format window open, Preview is allowed although Save is not.
  if (filter_row == 0 || format_row == 0) {
    sensitive({d->b_preview, d->mb_preview, d->b_save, d->mb_save, d->b_saveas, d->mb_saveas}, false);
    if ((filter_row > 0 || Filter_form_active) && (format_row > 0 || Format_form_active))
      sensitive({d->b_preview, d->mb_preview}, true);
  } else {
    // Save also needs a definition that is open under a name; for a new one there is only Save As.
    sensitive({d->b_save, d->mb_save}, get_current_define()[0] != '\0');
    sensitive({d->b_preview, d->mb_preview, d->b_saveas, d->mb_saveas}, true);
  }
  // A Database definition refers to Database formats and filters only.
  if (get_current_define_locale() == RPT_LOCALE_DATABASE &&
      (filter_locale != RPT_LOCALE_DATABASE || format_locale != RPT_LOCALE_DATABASE))
    sensitive({d->b_save, d->mb_save}, false);

  // Three programs have an access list of their own for viewing reports, and in other programs
  // everyone may preview.
  const bool allowed = is_issues_program()      ? user_on_access_list("Issue_reports_view") != 0
                       : is_versions_program() ? user_on_access_list("File_reports_view") != 0
                       : is_threads_program()  ? user_on_access_list("Thread_reports_view") != 0
                                               : true;
  // Placed last, so that the access list overrides the Preview sensitivity set above. Saving is
  // not affected.
  if (!allowed)
    sensitive({d->b_preview, d->mb_preview}, false);
}

void reset_rpt_define_menu()
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // The two locales have separate radio menus, so both are cleared before the open definition is
  // marked in its own. If the name is not in the menu, for instance because it is empty, no entry
  // is marked.
  const bool database = get_current_define_locale() == RPT_LOCALE_DATABASE;
  Widget own = database ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget other = database ? d->rpt_personal_define_menu : d->rpt_database_define_menu;
  clear_menu_toggles(own);
  clear_menu_toggles(other);
  const int at = GetMenuItem(own, get_current_define());
  if (at >= 0)
    QnSetOneOfMany(own, at);
}






void get_rpt_define_values(rpt_definition_values_t *values)
{
  *values = rpt_definition_values_t();
  // Without a window the caller gets default values, since the result has been reset by then.
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  qn_owned_text title(QnGetString(d->report_title));
  qn_owned_text description(QnGetString(d->report_description));
  values->title = title != nullptr ? title.get() : "";
  values->description = description != nullptr ? description.get() : "";
  // The rows are handed on as the lists show them, with any locale mark, so the receiver can tell
  // a Database entry from a User one.
  values->format_row = selected_row(d->l_format, nullptr);
  values->filter_row = selected_row(d->l_filter, nullptr);
}

void rpt_define_load_line(const char *id, const char *key, const char *value, int number, const char *extra)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // Called once for each line of the stored definition and puts that line's value where it
  // belongs. The key has to be present, since a string is made from it.
  const std::string k = key;
  // The fourth field names the entry's locale; without one the name alone
  // chooses.
  const int locale = extra != nullptr && extra[0] != '\0' ? atoi(extra) : -1;
  // The keys are matched whole, including the colon, and an unknown one changes no widget. For
  // Format and Filter the locale helps find the row: a fourth field of "1" asks for the Database
  // entry of that name.
  if (k == "Report.Report_title:")
    QnSetString(d->report_title, value);
  else if (k == "Report.Report_description:")
    QnSetString(d->report_description, value);
  else if (k == "Report.Format:")
    select_entry(d->l_format, value, locale);
  else if (k == "Report.Filter:")
    select_entry(d->l_filter, value, locale);
  else if (k == "Report.FormatLocale:")
    rpt_definition_settings.format_locale = number;
  else if (k == "Report.FilterLocale:")
    rpt_definition_settings.filter_locale = number;
  // Set on every line, whatever its key, because the name comes with each of them.
  rpt_definition_settings.definition_locale = decorated_locale(id);
}

// ---- the Open menus

void rpt_definition_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  // Opens the chosen definition in the window. The menu also calls back for the entry being
  // switched off, so calls without set are dropped; otherwise the old definition would be loaded
  // as well.
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  rpt_define_form_t *d = Rpt_define;
  if (cbs == nullptr || !cbs->set || d == nullptr)
    return;
  const int *at = static_cast<const int *>(client_data);
  const int locale = at != nullptr && *at == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
  qn_owned_text label(QnGetLabelString(w));
  const std::string name = label != nullptr ? label.get() : "";
  // Set before loading, so that the definition is looked up in the chosen locale and a later Save
  // goes back to that file.
  Define_form_locale = locale;
  Report_locale = locale;
  load_definition(name.c_str());
  const std::string title = std::string(locale_word(locale)) + " Report Definition - " + name;
  QnSetTitle(d->shell, title.c_str());
  set_rpt_define_name(name.c_str());
  set_current_define(name.c_str(), locale);
  // The other locale's menu is a radio group of its own and does not drop its mark by itself.
  clear_menu_toggles(locale == RPT_LOCALE_DATABASE ? d->rpt_personal_define_menu : d->rpt_database_define_menu);
  // Has to follow set_current_define and the load, because Save depends on the name and locale now
  // open and on the rows just selected.
  set_define_buttons();
  left_footer("");
}

// ---- the buttons

void ReportDefinePreview(Widget, XtPointer, XtPointer)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr || main_busy())
    return;
  left_footer("Generating report...");
  // Paints the footer now; the work below keeps the program from handling the redraw events that
  // would otherwise show it.
  XmUpdateDisplay(d->shell);
  gui_hooks().busy(1);
  // Every way out ends the busy state; a refusal also empties the footer.
  auto refuse = [&](const std::string &text) {
    left_footer("");
    notice_continue(d->shell, text.c_str());
    gui_hooks().busy(0);
  };
  char msg[RPT_ERROR_MSG_SIZE + 200];

  qn_owned_text title(QnGetString(d->report_title));
  qn_owned_text description(QnGetString(d->report_description));
  // The title and description are taken from the fields, saved or not, so a preview shows the
  // current wording.
  rpt_set_text(&rpt_definition_settings.report_title, title != nullptr ? title.get() : "");
  rpt_set_text(&rpt_definition_settings.report_description, description != nullptr ? description.get() : "");

  // An open Format window lends its unsaved settings, so a format can be tried before it is saved.
  // Otherwise the selected row's format is read from its file. The filter below is chosen in the
  // same way.
  if (Format_form_active) {
    get_form_rpt_format_selections();
  } else {
    int locale = -1;
    const std::string name = bare(selected_row(d->l_format, &locale));
    // The buttons already require a selection or an open window, but the handler checks again
    // before it looks for an entry.
    if (name.empty()) {
      refuse("Please select a report format.");
      return;
    }
    // get_rpt_setup takes a writable string, so the name is copied and given its terminating null.
    // A negative result means the entry was not found, for example because it was deleted after
    // the lists were filled.
    std::vector<char> id(name.begin(), name.end());
    id.push_back('\0');
    if (get_rpt_setup(App_name, id.data(), RPT_FORMAT, locale) < 0) {
      snprintf(msg, sizeof msg, "Could not find %s report format definition for '%s'.", locale_word(locale),
               name.c_str());
      refuse(msg);
      return;
    }
  }
  if (Filter_form_active) {
    get_form_rpt_filter_selections();
  } else {
    int locale = -1;
    const std::string name = bare(selected_row(d->l_filter, &locale));
    if (name.empty()) {
      refuse("Please select a report filter.");
      return;
    }
    std::vector<char> id(name.begin(), name.end());
    id.push_back('\0');
    if (get_rpt_setup(App_name, id.data(), RPT_FILTER, locale) < 0) {
      snprintf(msg, sizeof msg, "Could not find %s report filter definition for '%s'.", locale_word(locale),
               name.c_str());
      refuse(msg);
      return;
    }
    // Reading the filter's entry is not enough: its selections are taken over in this further
    // step, before the report is run.
    get_rpt_filter_selections();
  }
  report_host().refresh(0);
  gui_hooks().busy(0);
  left_footer("Report generated, attempting to browse.");
}

void ReportDefineSave(Widget, XtPointer, XtPointer)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr || main_busy())
    return;
  left_footer("");
  // Saving writes to the file Report_locale names, so it is pointed at the locale of the
  // definition shown and put back at the end on both branches.
  const int kept = Report_locale;
  Report_locale = Define_form_locale;
  const std::string name = current_rpt_define_name();
  // A definition without a name has not been stored yet, so Save turns into Save As and asks for
  // one.
  if (name.empty()) {
    show_rpt_define_save(d->shell);
  } else {
    QN_FRAME_BUSY(d->shell, 1);
    std::vector<char> id(name.begin(), name.end());
    id.push_back('\0');
    char msg[200];
    // On failure the notice gives the engine's reason and the footer says which definition it was.
    // The footer is set after the notice, so it remains as the result.
    if (save_definition_entry(id.data()) != 0) {
      notice_continue(d->shell, Rpt_error_msg);
      snprintf(msg, sizeof msg, "Failed to save %s report definition '%s'!", locale_word(Report_locale),
               name.c_str());
    } else {
      snprintf(msg, sizeof msg, "Saved %s report definition '%s'.", locale_word(Report_locale), name.c_str());
    }
    left_footer(msg);
    QN_FRAME_BUSY(d->shell, 0);
  }
  Report_locale = kept;
}

void ReportDefineSaveAs(Widget, XtPointer, XtPointer)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr || main_busy())
    return;
  left_footer("");
  show_rpt_define_save(d->shell);
}

void ReportDefineDelete(Widget, XtPointer client_data, XtPointer)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // A missing locale pointer counts as User.
  const int *at = static_cast<const int *>(client_data);
  const int locale = at != nullptr && *at == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
  left_footer("");
  const int kept = Report_locale;
  // Applies while the dialog is being shown. The deletion happens later in ReportDefineModDelete,
  // which sets the locale for itself.
  Report_locale = locale;
  show_mod_rpt(d->shell, RPT_DIALOG_DEFINITION, locale, ReportDefineModDelete);
  Report_locale = kept;
}

void ReportDefineCancel(Widget, XtPointer, XtPointer)
{
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr || main_busy())
    return;
  left_footer("");
  // The Filter and Format windows work with this window's lists and buttons, so it stays up until
  // they are closed.
  if (Filter_form_active || Format_form_active) {
    notice_continue(d->shell, "A filter/format dialog is still active.");
    return;
  }
  // The dialogs are taken down first, so that none is left without its window. The window itself
  // is just hidden and keeps its widgets for the next opening.
  popdown_rpt_save(RPT_DIALOG_DEFINITION);
  popdown_rpt_mod(RPT_DIALOG_DEFINITION);
  XtPopdown(d->shell);
  Define_form_locale = -1;
}

// ---- the Save and Delete dialogs

void show_rpt_define_save(Widget parent)
{
  // Shows the save dialog and limits its locale choice to what the two selected rows allow.
  Rpt_define_save = show_rpt_save(parent, RPT_DIALOG_DEFINITION, ReportDefineSaveOk, ReportDefineSaveCancel);
  rpt_save_w1_objects *s = Rpt_define_save;
  if (Rpt_define == nullptr)
    return;
  // A Database definition never refers to a personal format or filter.
  const bool shared = selected_locale(Rpt_define->l_format) == RPT_LOCALE_DATABASE &&
                      selected_locale(Rpt_define->l_filter) == RPT_LOCALE_DATABASE;
  XtSetSensitive(s->b_database, shared ? True : False);
  // The toggles are set without running their callbacks. With a Database format and a User filter,
  // for example, the definition can be saved as User only.
  if (!shared) {
    XmToggleButtonSetState(s->b_database, False, False);
    XmToggleButtonSetState(s->b_personal, True, False);
  }
}

void ReportDefineSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  rpt_define_form_t *d = Rpt_define;
  if (d == nullptr)
    return;
  // Saves under the entered name in steps that can each refuse: empty name, name not allowed,
  // overwriting declined, storing failed. Each refusal leaves through rpt_save_leave, and the
  // window's own state is not touched before the entry is stored.
  const std::string name = rpt_save_name(s);
  if (name.empty()) {
    notice_continue(s->w1, "Please enter a file name.");
    return rpt_save_leave(s);
  }
  if (rpt_save_name_refused(s->w1, name))
    return rpt_save_leave(s);
  const int locale = rpt_save_locale(s);
  Widget menu = locale == RPT_LOCALE_DATABASE ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget cascade = locale == RPT_LOCALE_DATABASE ? d->cb_rpt_database_define : d->cb_rpt_personal_define;
  Widget del = locale == RPT_LOCALE_DATABASE ? d->b_modify_database : d->b_modify_personal;
  // Looked up before the menu is filled again, because afterwards the name is in it either way.
  // The answer is needed twice: to ask about overwriting, and to report only a new name to the
  // host.
  const bool existed = GetMenuItem(menu, name.c_str()) >= 0;
  if (existed) {
    const std::string question = "Definition '" + name + "' already exists, save anyways?";
    if (!notice_yes_no(s->w1, question.c_str()))
      return rpt_save_leave(s);
  }
  if (!rpt_save_stored(s, name, locale, save_definition_entry, "definition", d->shell, d->f1))
    return rpt_save_leave(s);
  rpt_save_say_saved(d->f1, locale, "definition", name);
  QN_FRAME_BUSY(s->parent, 0);
  if (!existed)
    report_host().add_item(name.c_str());
  // Set before the menu is filled and the definition loaded, so that both use the locale just
  // saved to. It is not put back here.
  Report_locale = locale;
  char *chosen = nullptr;
  // A result of 0 means the menu has entries. The name it hands back is not needed and is freed at
  // once.
  const bool any = populate_rpt_menu(name.c_str(), menu, cascade, &chosen, "DEFINITION") == 0;
  free(chosen);
  XtManageChild(cascade);
  XtSetSensitive(d->b_save, any ? True : False);
  XtSetSensitive(d->mb_save, any ? True : False);
  XtSetSensitive(del, any ? True : False);
  // Loads the stored entry back, so that the window and the engine's settings match what is now in
  // the file.
  if (any)
    load_definition(name.c_str());
  const std::string title = std::string(locale_word(locale)) + " Report Definition - " + name;
  QnSetTitle(d->shell, title.c_str());
  // From here the saved entry is the open one: a later Save goes to this name and locale without
  // asking.
  set_rpt_define_name(name.c_str());
  set_current_define(name.c_str(), locale);
  Define_form_locale = locale;
  XtSetSensitive(d->cb_rpt_define, True);
  XtSetSensitive(d->cb_delete, True);
  // reset_rpt_define_menu is handed over to mark the saved definition in the Open menu, so the
  // current name and locale have to be set before this call.
  rpt_save_close_stored(s, reset_rpt_define_menu);
}

void ReportDefineSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  rpt_save_cancel(static_cast<rpt_save_w1_objects *>(client_data), Rpt_define != nullptr ? Rpt_define->f1 : nullptr);
}

void ReportDefineModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_define_form_t *d = Rpt_define;
  std::string name;
  int locale = RPT_LOCALE_USER;
  // Nothing happens without a selected entry; otherwise its name and locale are filled in here.
  if (d == nullptr || !rpt_mod_selected(m, &name, &locale))
    return;
  QN_FRAME_BUSY(m->w1, 1);
  // The object lives until the function returns, so it covers the early return after a failure as
  // well.
  ReportLocaleKept keep(locale);
  if (delete_rpt_entry(name.c_str(), RPT_DEFINITION) != 0) {
    QN_FRAME_BUSY(m->w1, 0);
    rpt_mod_failure(m, d->f1, "definition", locale, name);
    return;
  }
  // The window keeps what it shows, but no longer stands for a stored
  // definition, so Save would bring it back unasked.
  if (name == get_current_define() && locale == get_current_define_locale()) {
    // Both name and locale have to match: deleting the User entry "Weekly" does not affect an open
    // Database entry of the same name.
    QnSetTitle(d->shell, "Report Definition");
    set_current_define("", locale);
    XtSetSensitive(d->b_save, False);
    XtSetSensitive(d->mb_save, False);
  }
  report_host().delete_item(name.c_str());
  const bool database = locale == RPT_LOCALE_DATABASE;
  Widget menu = database ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget cascade = database ? d->cb_rpt_database_define : d->cb_rpt_personal_define;
  // Returns how many entries are left. With none, the locale's cascade is hidden rather than left
  // to open an empty menu.
  const int left = RemoveMenuItem(menu, name.c_str());
  if (left > 0)
    XtManageChild(cascade);
  else
    XtUnmanageChild(cascade);
  char footer[256];
  snprintf(footer, sizeof footer, "Deleted %s report definition '%s'.", locale_word(locale), name.c_str());
  QnSetLeftFooter(d->f1, footer);
  if (left > 0) {
    XtSetSensitive(d->b_saveas, True);
    XtSetSensitive(d->mb_saveas, True);
  }
  // Open stays usable as long as one of the two locales still shows its cascade.
  XtSetSensitive(d->cb_rpt_define, (XtIsManaged(d->cb_rpt_database_define) || XtIsManaged(d->cb_rpt_personal_define))
                                       ? True
                                       : False);
  // Has to come before the next statement: it is given this locale's delete entry to bring up to
  // date, and the Delete cascade is then set from the sensitivity of both entries.
  rpt_mod_reload_after(m, RPT_DIALOG_DEFINITION, locale, database ? d->b_modify_database : d->b_modify_personal);
  XtSetSensitive(d->cb_delete,
                 (XtIsSensitive(d->b_modify_database) || XtIsSensitive(d->b_modify_personal)) ? True : False);
  QN_FRAME_BUSY(m->w1, 0);
}
