// The Report Format window.
#include "report_format_window.h"

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "qn_time.h"
#include "report_definitions.h"
#include "report_define_window.h"
#include "report_designer.h"
#include "report_engine.h"
#include "report_menus.h"
#include "report_save.h"
#include "win_toolbox.h"
#include "window_frame.h"

// Builds and drives the Motif window in which one report format is shown, edited and saved.
// CreateReportFormat makes the single window and keeps it in Rpt_format; report_format_display
// fills and pops it up, and ReportFormatCancel pops it down. The controls hold the format being
// edited: rpt_format_window_state reads them into one state and set_rpt_format_window_state writes
// one back. SaveFormatForm keeps such a state as Snapshot for FormatFormChanged to compare with,
// so it has to run after the code's own last change to the controls.
rpt_format_form_t *Rpt_format = nullptr;

namespace {

// Motif's creation calls take a plain char * for names and labels; the cast only satisfies that
// type, so the result must go to code that does not write through it.
char *name_of(const char *text)
{
  return const_cast<char *>(text);
}

// The name and locale of the saved format the window is on. An empty name means a format not saved
// yet, which makes Save ask for a name and Reset clear the window.
std::string current_name;
int current_locale = RPT_LOCALE_USER;
rpt_format_state_t Snapshot;
// Set while the window itself puts values into its controls, so that
// the footers and presets do not react to its own changes.
bool Filling = false;

// The text of a text field as a string; a null from the toolkit becomes an empty string, and the
// owned pointer releases the toolkit's copy.
std::string text_of(Widget w)
{
  qn_owned_text s(QnGetString(w));
  return s != nullptr ? s.get() : "";
}

int toggle_of(Widget w)
{
  return XmToggleButtonGetState(w) ? 1 : 0;
}

void set_toggle(Widget w, int on)
{
  // The last argument False keeps the valueChanged callback from running, so setting a toggle here
  // never triggers a preset or a footer update.
  XmToggleButtonSetState(w, on ? True : False, False);
}

void set_text(Widget w, const std::string &text)
{
  // Unlike set_toggle, this does run the field's valueChanged callback. Callers that fill several
  // fields set Filling first, so that ReportFormatTextChanged leaves the footer alone.
  XmTextFieldSetString(w, const_cast<char *>(text.c_str()));
}

// The Definition window's format list, shell and footer, null before it
// exists.
Widget definition_format_list()
{
  return Rpt_define != nullptr ? Rpt_define->l_format : nullptr;
}

void clear_definition_footer()
{
  if (Rpt_define != nullptr)
    QnSetLeftFooter(Rpt_define->f1, "");
}

// True while the Definition window exists and is marked busy; the entry points that open this
// window then do nothing.
bool definition_busy()
{
  return Rpt_define != nullptr && is_busy(Rpt_define->shell);
}

// Rpt_format must be set: the callers have tested it, and this does not test again.
void left_footer(const std::string &text)
{
  QnSetLeftFooter(Rpt_format->p1, text.c_str());
}

// ---- building

Widget pulldown(Widget parent, const char *cascade_name, const char *pulldown_name, char mnemonic, Widget *cascade,
                bool radio = false)
{
  // One slot is enough for the single optional resource. With radio set, the menu lets only one of
  // its toggles be on at a time.
  Arg args[2];
  Cardinal n = 0;
  if (radio)
    XtSetArg(args[n], XmNradioBehavior, True), n++;
  // The menu is created first because the cascade button needs it as its subMenuId. Both get the
  // same parent, a menu bar or another pulldown, which is how the nested menus under "Open" are
  // made.
  Widget menu = XmCreatePulldownMenu(parent, name_of(pulldown_name), args, n);
  *cascade = XtVaCreateManagedWidget(cascade_name, xmCascadeButtonWidgetClass, parent, XmNsubMenuId, menu, nullptr);
  if (mnemonic != 0)
    XtVaSetValues(*cascade, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  return menu;
}

// Adds one item to a menu. The kind decides which callback list is used: a toggle reports through
// valueChanged, a push button through activate. The client data is handed on as a bare pointer, so
// what it points to must live as long as the item.
Widget entry(Widget menu, WidgetClass kind, const char *name, const char *label, XtCallbackProc callback,
             XtPointer client_data = nullptr, const char *accelerator = nullptr, const char *accelerator_text = nullptr)
{
  Widget w = XtVaCreateManagedWidget(name, kind, menu, nullptr);
  QnSetLabelString(w, label);
  if (accelerator != nullptr) {
    // The accelerator is the key binding itself, the accelerator text only what the menu shows
    // beside the label. Both must be given together, such as "Ctrl<Key>x" with "Ctrl+x".
    XtVaSetValues(w, XmNaccelerator, accelerator, nullptr);
    QnSetAcceleratorText(w, accelerator_text);
  }
  // Keeps the indicator drawn while the toggle is off, so that an unset option can still be
  // recognised as one.
  if (kind == xmToggleButtonWidgetClass)
    XtVaSetValues(w, XmNvisibleWhenOff, True, nullptr);
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  client_data);
  return w;
}

// An edit by the user makes the last message, such as "Saved ...", out of date, so the left footer
// is emptied. While Filling is set the change came from the code and the message stays.
void ReportFormatTextChanged(Widget, XtPointer, XtPointer)
{
  if (!Filling && Rpt_format != nullptr)
    left_footer("");
}

// Recomputes the option summary in the right footer from all controls, which also empties the left
// one.
void ReportFormatOptionToggled(Widget, XtPointer, XtPointer)
{
  if (!Filling && Rpt_format != nullptr)
    set_rpt_format_footer(Rpt_format);
}

// Closing the window from its frame takes the same way as the Cancel button, so the question about
// unsaved changes is asked there too.
void window_closed(Widget, XtPointer, XtPointer)
{
  ReportFormatCancel(nullptr, nullptr, nullptr);
}

// A heading above a group of rows, under the widget above.
Widget heading(Widget form, const char *name, const char *text, Widget above)
{
  // With no widget above, the heading is attached to the top of the form; the topWidget is then
  // null and has no effect, as it counts only for a widget attachment.
  Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNtopAttachment,
                                     above != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                                     XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  QnSetLabelString(w, text);
  return w;
}

// One labelled text row under the widget above; the text is returned.
Widget text_row(Widget form, const char *name, const char *label, Widget above, Widget *row_label, int columns = 40)
{
  // The fixed width, with recomputeSize off, keeps the label from shrinking to its text. Each
  // label then ends at 20 + 130 = 150 and each field starts 5 further on, at 155, so the rows line
  // up whatever their labels say.
  Widget l = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                     above, XmNtopOffset, 6, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20,
                                     XmNwidth, 130, XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
  QnSetLabelString(l, label);
  // The field's widget name is derived from the label's: "TitleName" gives "TitleNameText".
  // Resource settings that address the field use this name.
  std::string text_name = std::string(name) + "Text";
  // The field hangs on the label's own top edge, 4 pixels higher, because its frame and margins
  // make it taller than the label beside it.
  Widget t = XtVaCreateManagedWidget(text_name.c_str(), xmTextFieldWidgetClass, form, XmNtopAttachment,
                                     XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, l, XmNtopOffset, -4, XmNleftAttachment,
                                     XmATTACH_WIDGET, XmNleftWidget, l, XmNleftOffset, 5, XmNcolumns, columns,
                                     nullptr);
  XtAddCallback(t, XmNvalueChangedCallback, ReportFormatTextChanged, nullptr);
  if (row_label != nullptr)
    *row_label = l;
  return t;
}

// Creates the File, Options and Help menus and stores the widgets that later code reads or greys
// out. The two format menus under "Open" start empty; fill_open_menus fills them each time the
// window is displayed.
void build_menus(rpt_format_form_t *f, Widget bar)
{
  Widget cascade = nullptr;
  Widget file = pulldown(bar, "File", "FilePulldown", 'F', &cascade);
  f->rpt_format_menu = pulldown(file, "Open", "ReportFormatPullDown", 'O', &f->cb_rpt_format);
  f->rpt_database_format_menu = pulldown(f->rpt_format_menu, "ReportDatabaseFormatCascade",
                                         "ReportDatabaseFormatPulldown", 'D', &f->cb_rpt_database_format, true);
  QnSetLabelString(f->cb_rpt_database_format, "Database");
  f->rpt_personal_format_menu = pulldown(f->rpt_format_menu, "ReportPersonalFormatCascade",
                                         "ReportPersonalFormatPulldown", 'U', &f->cb_rpt_personal_format, true);
  QnSetLabelString(f->cb_rpt_personal_format, "User");
  // Column packing gives the entries of a long list of formats one common size when the menu is
  // laid out.
  for (Widget m : {f->rpt_database_format_menu, f->rpt_personal_format_menu})
    XtVaSetValues(m, XmNpacking, XmPACK_COLUMN, nullptr);
  f->mb_save = entry(file, xmPushButtonWidgetClass, "Save", "Save", rpt_format_save_setup);
  entry(file, xmPushButtonWidgetClass, "SaveAs", "Save As...", rpt_format_save_setup_as);
  Widget del = pulldown(file, "Delete", "Delete Formats", 'D', &f->cb_delete);
  // The client data is the address of an element of ilocales, not the number itself;
  // mod_rpt_format reads the locale through that pointer.
  f->b_modify_database = entry(del, xmPushButtonWidgetClass, "DeleteDatabase", "Database...", mod_rpt_format,
                               const_cast<int *>(&ilocales[RPT_LOCALE_DATABASE]));
  f->b_modify_personal = entry(del, xmPushButtonWidgetClass, "DeleteUser", "User...", mod_rpt_format,
                               const_cast<int *>(&ilocales[RPT_LOCALE_USER]));
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, file, nullptr);
  entry(file, xmPushButtonWidgetClass, "Close", "Close", ReportFormatCancel, nullptr, "Ctrl<Key>x", "Ctrl+x");

  Widget options = pulldown(bar, "Options", "OptionsPulldown", 'O', &cascade);
  Widget style_cascade = nullptr;
  f->s_format = pulldown(options, "OutputStyle", "OutputStylePulldown", 'S', &style_cascade, true);
  QnSetLabelString(style_cascade, "Output Style");
  // The order must match sformats and iformats, because the loop pairs them by index.
  // rpt_format_load_line relies on the same order when it finds the toggle for a saved kind word.
  Widget *kinds[] = {&f->b_file_format, &f->b_html_format, &f->b_pie_chart_format, &f->b_bar_chart_format};
  for (int k = 0; k < RPT_NUM_FORMATS; k++) {
    *kinds[k] = entry(f->s_format, xmToggleButtonWidgetClass, sformats[k], sformats[k], rpt_format_format_sel_cb,
                      const_cast<int *>(&iformats[k]));
    // Gives the kinds the one-of-many indicator, to match the radio behaviour of their menu.
    XtVaSetValues(*kinds[k], XmNindicatorType, XmONE_OF_MANY, nullptr);
  }
  f->b_numeric_values = entry(options, xmToggleButtonWidgetClass, "NumericNames", "Output numeric values for MANYs",
                              ReportFormatOptionToggled);
  f->b_attr_names = entry(options, xmToggleButtonWidgetClass, "AttrNames", "Attribute names as 1st line",
                          ReportFormatOptionToggled, nullptr, "Ctrl<Key>n", "Ctrl+n");
  f->b_seq = entry(options, xmToggleButtonWidgetClass, "Generate sequence #s", "Generate sequence #s",
                   ReportFormatOptionToggled);
  Widget summary_cascade = nullptr;
  Widget summary = pulldown(options, "Summarize", "SummarizePulldown", 'z', &summary_cascade);
  QnSetLabelString(summary_cascade, "Summarize attributes by");
  // Pairs each summary toggle's place in the form structure with its label, which also serves as
  // its widget name. A new summary also needs a line in the load table, in both state functions,
  // and in the two copies made from the state.
  struct {
    Widget *w;
    const char *label;
  } summaries[] = {{&f->b_count, "Count"}, {&f->b_sum, "Sum"},     {&f->b_min, "Min"},
                   {&f->b_max, "Max"},     {&f->b_avg, "Avg"},     {&f->b_total, "Total"},
                   {&f->b_state_avg, "Avg STATE transition"}};
  for (const auto &s : summaries)
    *s.w = entry(summary, xmToggleButtonWidgetClass, s.label, s.label, ReportFormatOptionToggled);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, options, nullptr);
  entry(options, xmPushButtonWidgetClass, "Clear all", "Clear all", rpt_format_clear);

  Widget help_cascade = nullptr;
  Widget help = pulldown(bar, "Help", "HelpPulldown", 'H', &help_cascade);
  entry(help, xmPushButtonWidgetClass, "On Report Format", "On Report Format", ShowHelp,
        name_of("Report_format.help"));
  // The menu bar places this one cascade at its far end, apart from the others.
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
}

// Lays the form out from top to bottom: delimiters, adornments, then the date format and the chart
// size. Each row is attached to the one created before it, so the order of creation is the order
// on the screen and moving a row means changing the attachment of the next.
void build_body(rpt_format_form_t *f, Widget form, Widget bar)
{
  Widget l = nullptr;
  Widget h = heading(form, "Delimitors", "Delimitors:", bar);
  f->record_delim = text_row(form, "RecordName", "Record separator:", h, &l);
  f->field_delim = text_row(form, "FieldName", "Field separator:", f->record_delim, &l);
  f->item_delim = text_row(form, "ItemName", "Item separator:", f->field_delim, &l);
  f->value_delim = text_row(form, "ValueName", "Value delimitor:", f->item_delim, &l);
  h = heading(form, "Adornments", "Adornments:", f->value_delim);
  f->title = text_row(form, "TitleName", "Title:", h, &l);
  f->header = text_row(form, "HeaderName", "Header:", f->title, &l);
  f->footer = text_row(form, "FooterName", "Footer:", f->header, &l);
  h = heading(form, "Formats", "Formats:", f->footer);

  // The date format: the label, the menu of the table's rows, the text.
  Widget date_label = XtVaCreateManagedWidget("DateLabel", xmLabelWidgetClass, form, XmNtopAttachment,
                                              XmATTACH_WIDGET, XmNtopWidget, h, XmNtopOffset, 10, XmNleftAttachment,
                                              XmATTACH_FORM, XmNleftOffset, 20, XmNwidth, 130, XmNrecomputeSize,
                                              False, XmNalignment, XmALIGNMENT_END, nullptr);
  QnSetLabelString(date_label, "Date format:");
  // The pulldown has to exist with its rows before the option menu is created, as it is passed to
  // it as the subMenuId.
  Widget rows = XmCreatePulldownMenu(form, name_of("DateFormatPulldown"), nullptr, 0);
  const date_format_t *table = get_date_format();
  // The table ends at the row whose str is null. The button shows str, while choosing it puts the
  // row's fmt into the text field.
  for (int i = 0; table[i].str != nullptr; i++) {
    std::string name = "DateRow" + std::to_string(i);
    Widget b = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, rows, nullptr);
    QnSetLabelString(b, table[i].str);
    // The row number itself travels in the client data pointer, widened through intptr_t;
    // set_date_format turns it back. No memory stands behind it, so it must not be dereferenced.
    XtAddCallback(b, XmNactivateCallback, set_date_format, reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)));
  }
  // The option menu would otherwise show a label of its own; the row already has "Date format:" in
  // front.
  XmString empty = XmStringCreateLocalized(name_of(""));
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNsubMenuId, rows), n++;
  XtSetArg(args[n], XmNlabelString, empty), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, date_label), n++;
  XtSetArg(args[n], XmNtopOffset, -6), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, date_label), n++;
  f->date_format_menu = XmCreateOptionMenu(form, name_of("DateFormatMenu"), args, n);
  // The widget has made its own copy of the label by now, so the string can be released.
  XmStringFree(empty);
  XtManageChild(f->date_format_menu);
  // The field sits to the right of the menu: the menu offers the known formats, and the field
  // holds the one that counts and can be edited freely. Only the field is read into the window's
  // state.
  f->date_format = XtVaCreateManagedWidget("DateName", xmTextFieldWidgetClass, form, XmNtopAttachment,
                                           XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, date_label, XmNtopOffset, -4,
                                           XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, f->date_format_menu,
                                           XmNleftOffset, 5, XmNcolumns, 20, nullptr);
  XtAddCallback(f->date_format, XmNvalueChangedCallback, ReportFormatTextChanged, nullptr);

  // The chart size: width " x " height " (pixels)".
  Widget size_label = XtVaCreateManagedWidget("ChartSize", xmLabelWidgetClass, form, XmNtopAttachment,
                                              XmATTACH_WIDGET, XmNtopWidget, f->date_format_menu, XmNtopOffset, 8,
                                              XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, XmNwidth, 130,
                                              XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
  QnSetLabelString(size_label, "Chart size:");
  f->chart_width = XtVaCreateManagedWidget("ChartWidth", xmTextFieldWidgetClass, form, XmNtopAttachment,
                                           XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, size_label, XmNtopOffset, -4,
                                           XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, size_label,
                                           XmNleftOffset, 5, XmNcolumns, 6, nullptr);
  Widget by = XtVaCreateManagedWidget("ChartBy", xmLabelWidgetClass, form, XmNtopAttachment,
                                      XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, size_label, XmNleftAttachment,
                                      XmATTACH_WIDGET, XmNleftWidget, f->chart_width, nullptr);
  QnSetLabelString(by, " x ");
  f->chart_height = XtVaCreateManagedWidget("ChartHeight", xmTextFieldWidgetClass, form, XmNtopAttachment,
                                            XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, size_label, XmNtopOffset, -4,
                                            XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, by, XmNcolumns, 6,
                                            nullptr);
  Widget pixels = XtVaCreateManagedWidget("ChartPixels", xmLabelWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, size_label, XmNleftAttachment,
                                          XmATTACH_WIDGET, XmNleftWidget, f->chart_height, nullptr);
  QnSetLabelString(pixels, " (pixels)");
  for (Widget t : {f->chart_width, f->chart_height})
    XtAddCallback(t, XmNvalueChangedCallback, ReportFormatTextChanged, nullptr);
  // The last row of the body, kept because build_foot hangs the separator under it.
  f->c1 = size_label;
}

// The footers' distance below the button row and above the form's bottom.
constexpr int Footer_top = 5;
// Together with Footer_top this is used both for the attachments and in fit_footers' sum, so that
// the two agree.
constexpr int Footer_bottom = 3;

// The separator, the button row and the footers, each under the one
// before, so the form takes the height of everything it holds.
void build_foot(rpt_format_form_t *f, Widget form, Widget above)
{
  Widget sep = XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET,
                                       XmNtopWidget, above, XmNtopOffset, 10, nullptr);
  Arg args[10];
  Cardinal n = 0;
  // The row gets a fixed starting height; its width follows from the attachments on both sides.
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, sep), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  f->es_row = XmCreateEqualSpaceRow(form, name_of("EsRow"), args, n);
  // The buttons run the same callbacks as the menu entries of the same purpose, so both ways
  // behave alike. b_save is kept as well as mb_save because set_save_sensitive greys them
  // together.
  struct {
    Widget *w;
    const char *name, *label;
    XtCallbackProc callback;
  } buttons[] = {{&f->b_save, "Save", "Save", rpt_format_save_setup},
                 {&f->b_saveas, "SaveAs", "    Save As...    ", rpt_format_save_setup_as},
                 {&f->b_reset, "Reset", "Reset", rpt_format_reset},
                 {&f->b_cancel, "Cancel", "Cancel", ReportFormatCancel}};
  for (const auto &b : buttons) {
    *b.w = XtVaCreateManagedWidget(b.name, xmPushButtonWidgetClass, f->es_row, nullptr);
    QnSetLabelString(*b.w, b.label);
    XtAddCallback(*b.w, XmNactivateCallback, b.callback, nullptr);
  }
  XtManageChild(f->es_row);

  // The record of the two footer labels is owned by the form: it is attached as the form's user
  // data and freed when the form is destroyed. It must therefore come from an allocator whose
  // memory free() accepts.
  auto *footers = static_cast<window_t *>(qn_calloc(1, static_cast<int>(sizeof(window_t))));
  footers->left_footer = XtVaCreateManagedWidget("message_text", xmLabelWidgetClass, form, XmNtopAttachment,
                                                 XmATTACH_WIDGET, XmNtopWidget, f->es_row, XmNtopOffset, Footer_top,
                                                 XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, Footer_bottom,
                                                 XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  footers->right_footer = XtVaCreateManagedWidget("OptionSummary", xmLabelWidgetClass, form, XmNtopAttachment,
                                                  XmATTACH_WIDGET, XmNtopWidget, f->es_row, XmNtopOffset, Footer_top,
                                                  XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, Footer_bottom,
                                                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
  // Without an explicit empty string a Motif label shows its widget name, here "message_text" and
  // "OptionSummary".
  QnSetLabelString(footers->left_footer, "");
  QnSetLabelString(footers->right_footer, "");
  f->message_text = footers->left_footer;
  // fit_footers gets the footers back through this user data, so it must be set before that runs.
  QnSetUserData(form, footers);
  XtAddCallback(form, XmNdestroyCallback, [](Widget, XtPointer data, XtPointer) { free(data); }, footers);
  // Makes the Escape key in the form act as the Cancel button.
  XtVaSetValues(form, XmNcancelButton, f->b_cancel, nullptr);
}

// The height of a footer that holds a line of text: the footers are empty
// until a message comes, so their own wish is no measure.
Dimension footer_line_height(Widget footer)
{
  // The defaults of zero stand for any resource that is not filled in, and a null font list makes
  // the text height 0 instead of being measured.
  XmFontList fonts = nullptr;
  Dimension margin = 0, margin_top = 0, margin_bottom = 0, shadow = 0, highlight = 0;
  XtVaGetValues(footer, XmNfontList, &fonts, XmNmarginHeight, &margin, XmNmarginTop, &margin_top, XmNmarginBottom,
                &margin_bottom, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
  // A sample with a capital and a descender, so that the measured line has its usual height.
  XmString line = XmStringCreateLocalized(const_cast<char *>("Mg"));
  const Dimension text = fonts != nullptr ? XmStringHeight(fonts, line) : 0;
  XmStringFree(line);
  // Margin, shadow and highlight lie on both sides and count twice. With a text height of 14, a
  // margin of 2 and the rest 0 the result is 14 + 2 * 2 = 18.
  return static_cast<Dimension>(text + 2 * (margin + shadow + highlight) + margin_top + margin_bottom);
}

// The program's size resources fix the window's height; with fonts taller
// than that height was made for, the form squeezed the footers, its last
// row, to nothing at its bottom edge. The window grows until they fit.
void fit_footers(rpt_format_form_t *f)
{
  // Needs the real geometry, so CreateReportFormat calls it after the shell is realized.
  Position row_y = 0;
  Dimension row_h = 0, form_h = 0, shell_h = 0, tallest = 0;
  XtVaGetValues(f->es_row, XmNy, &row_y, XmNheight, &row_h, nullptr);
  XtVaGetValues(f->p1, XmNheight, &form_h, nullptr);
  XtVaGetValues(f->shell, XmNheight, &shell_h, nullptr);
  const window_t *footers = static_cast<const window_t *>(QnGetUserData(f->p1));
  for (Widget footer : {footers->left_footer, footers->right_footer})
    tallest = std::max(tallest, footer_line_height(footer));
  // The height at which the taller footer just fits under the button row. With the row at 400, 30
  // high, and a footer of 21 this is 400 + 30 + 5 + 21 + 3 = 459.
  const int needed = row_y + row_h + Footer_top + tallest + Footer_bottom;
  // Only ever grows the window. The shell is enlarged by the form's shortfall rather than set to
  // the needed height, since it holds more than the form: a form of 440 that needs 459 makes a
  // shell of 470 into 489.
  if (needed > form_h)
    XtVaSetValues(f->shell, XmNheight, static_cast<Dimension>(shell_h + (needed - form_h)), nullptr);
}

// ---- loading

} // namespace

// Resets the controls before the lines of a saved format come in through rpt_format_load_line. It
// writes text fields without touching Filling itself, so the functions here that start a load set
// it around the call.
void rpt_format_load_begin()
{
  if (Rpt_format == nullptr)
    return;
  // The window shows only what the entry holds, as the engine's own load
  // of it does: nothing is left over from the format shown before.
  set_rpt_format_window_state(rpt_format_state_t{});
  set_date_format_menu("");
  // An entry without chart size lines shows these sizes, the same as a newly created window.
  set_text(Rpt_format->chart_width, "600");
  set_text(Rpt_format->chart_height, "500");
}

// Each line takes effect as it is read, so nothing remains to be done at the end.
void rpt_format_load_end() {}

// The controls of one setting key of a saved format.
void rpt_format_load_line(const char *, const char *key_text, const char *value_text, int number, const char *)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || key_text == nullptr)
    return;
  // The key is compared as a whole, including its colon. It is tried as the kind, then as a
  // toggle, a text and the date format; a key that matches none is ignored.
  std::string key = key_text;
  std::string value = value_text != nullptr ? value_text : "";
  if (key == "Report.Format:") {
    // A word of no kind leaves no kind set, rather than the one of the
    // format shown before.
    Widget kinds[] = {f->b_file_format, f->b_html_format, f->b_pie_chart_format, f->b_bar_chart_format};
    for (int k = 0; k < RPT_NUM_FORMATS; k++)
      set_toggle(kinds[k], value == sformats[k]);
    return;
  }
  // Toggles take their value from the number, where anything but 0 means on: "Report.Sequence:"
  // with 1 sets the sequence toggle. The texts further down take the value string instead.
  const struct {
    const char *key;
    Widget w;
  } toggles[] = {{"Report.Numeric_values:", f->b_numeric_values},
                 {"Report.Attr_names:", f->b_attr_names},
                 {"Report.Sequence:", f->b_seq},
                 {"Report.Summary.Count:", f->b_count},
                 {"Report.Summary.Sum:", f->b_sum},
                 {"Report.Summary.Min:", f->b_min},
                 {"Report.Summary.Max:", f->b_max},
                 {"Report.Summary.Avg:", f->b_avg},
                 {"Report.Summary.StateAvg:", f->b_state_avg},
                 {"Report.Summary.Total:", f->b_total}};
  for (const auto &t : toggles)
    if (key == t.key) {
      set_toggle(t.w, number);
      return;
    }
  const struct {
    const char *key;
    Widget w;
  } texts[] = {{"Report.Record_delim:", f->record_delim}, {"Report.Field_delim:", f->field_delim},
               {"Report.Item_delim:", f->item_delim},     {"Report.Value_delim:", f->value_delim},
               {"Report.Title:", f->title},               {"Report.Header:", f->header},
               {"Report.Footer:", f->footer},             {"Report.ChartWidth:", f->chart_width},
               {"Report.ChartHeight:", f->chart_height}};
  for (const auto &t : texts)
    if (key == t.key) {
      set_text(t.w, value);
      return;
    }
  // The date format has two controls, so the option menu is moved to the matching row along with
  // the text.
  if (key == "Report.Date_format:") {
    set_text(f->date_format, value);
    set_date_format_menu(value.c_str());
  }
}

namespace {

// The engine's copy of the saved format; a failure is only noted, the
// window holds the format either way.
void load_into_engine(const std::string &name, int locale)
{
  // get_rpt_setup wants a writable buffer, so it gets a copy and the caller's name stays
  // untouched.
  std::string id = name;
  if (get_rpt_setup(App_name, id.data(), RPT_FORMAT, locale) < 0)
    dprintf("report_format_display(): no %s format '%s' for the engine.\n", locales[locale == 1 ? 1 : 0],
            name.c_str());
}

// Gives the index into the locales words: 1 for the database, 0 for everything else.
int locale_index(int locale)
{
  return locale == RPT_LOCALE_DATABASE ? 1 : 0;
}

// The title of a format of the locale (none: a new one).
void set_window_title(const std::string &name, int locale)
{
  std::string title;
  if (locale < 0)
    title = "Report Format";
  else if (name.empty())
    title = std::string(locales[locale_index(locale)]) + " Report Format";
  else
    title = std::string(locales[locale_index(locale)]) + " Report Format - " + name;
  QnSetTitle(Rpt_format->shell, title.c_str());
}

// The Save button and the Save menu entry always change together. They are off for a format
// without a name, which can only be stored through Save As.
void set_save_sensitive(bool on)
{
  XtSetSensitive(Rpt_format->b_save, on ? True : False);
  XtSetSensitive(Rpt_format->mb_save, on ? True : False);
}

// The "Open" and "Delete" entries from the two files, the current name
// marked; Report_locale is left as it was.
void fill_open_menus(const std::string &name)
{
  rpt_format_form_t *f = Rpt_format;
  // Filling the menus may change the global Report_locale, so it is put back after the loop.
  int kept = Report_locale;
  bool any = false;
  const struct {
    int locale;
    Widget menu, cascade, del;
  } rows[] = {{RPT_LOCALE_DATABASE, f->rpt_database_format_menu, f->cb_rpt_database_format, f->b_modify_database},
              {RPT_LOCALE_USER, f->rpt_personal_format_menu, f->cb_rpt_personal_format, f->b_modify_personal}};
  for (const auto &r : rows) {
    char *chosen = nullptr;
    // The call is made before the result is joined into any; written inside the || it would be
    // skipped for the user formats as soon as one database format was found.
    const bool some =
        fill_locale_open_menu(r.locale, name.empty() ? nullptr : name.c_str(), r.menu, r.cascade, r.del, "FORMAT",
                              &chosen);
    // The marked name is not needed here, but the string handed back is the caller's to release.
    free(chosen);
    any = any || some;
  }
  Report_locale = kept;
  XtSetSensitive(f->cb_rpt_format, any ? True : False);
  XtSetSensitive(f->cb_delete, any ? True : False);
}

// The database and user menus are separate radio groups, so choosing in one does not clear the
// mark in the other. Callers clear the menu returned here to leave one mark in all.
Widget other_locale_menu(int locale)
{
  return locale == RPT_LOCALE_DATABASE ? Rpt_format->rpt_personal_format_menu
                                       : Rpt_format->rpt_database_format_menu;
}

// Opens the window on the format from the Definition window's row.
void open_on_row(int row)
{
  // Rows count from 1; 0 stands for no selection and opens nothing, as does a missing Definition
  // window.
  Widget list = definition_format_list();
  if (list == nullptr || row <= 0)
    return;
  qn_owned_text text(QnGetPanelListStr(list, row));
  if (text == nullptr)
    return;
  // Works on the row's text in place, leaving the name by which the format is looked up. The
  // locale is not part of that text but is stored as the row's data.
  strip_report_name(text.get());
  int locale = QnGetListData(list, row);
  set_current_format(text.get(), locale);
  report_format_display(text.get(), locale);
  set_date_format_menu(text_of(Rpt_format->date_format).c_str());
  // Comes last, after the display and the date menu, so that the freshly opened format counts as
  // unchanged.
  SaveFormatForm();
}

} // namespace

// ---- the window

rpt_format_form_t *CreateReportFormat(Widget parent)
{
  // There is one window for the whole program; a second call returns it and ignores the parent.
  if (Rpt_format != nullptr)
    return Rpt_format;
  auto *f = static_cast<rpt_format_form_t *>(qn_calloc(1, static_cast<int>(sizeof(rpt_format_form_t))));
  Rpt_format = f;
  // A shell of the application's own name and class, so that the
  // program's resources for the window's form apply.
  Arg form_args[1];
  // By default a Motif dialog form takes itself off the screen when one of its buttons is pressed.
  // That would hide the window after Save or Reset, so it is turned off here.
  XtSetArg(form_args[0], XmNautoUnmanage, False);
  const window_frame frame = make_window_frame(
      parent, {.shell_class = topLevelShellWidgetClass, .title = "Report Format Definition",
               .fallback_name = "ReportFormat", .form_name = "ReportFormatForm", .form_args = form_args,
               .num_form_args = 1, .menu_bar_name = "MenuBar", .closed = window_closed});
  f->shell = frame.shell;
  f->p1 = frame.form;
  Widget bar = frame.menu_bar;
  build_menus(f, bar);
  XtManageChild(bar);
  build_body(f, f->p1, bar);
  build_foot(f, f->p1, f->c1);
  XtManageChild(f->p1);
  Filling = true;
  // The field shows the two characters backslash and n, not a line break; the same holds for the
  // tab below.
  set_text(f->record_delim, "\\n");
  set_text(f->field_delim, "\\t");
  set_text(f->item_delim, ",");
  set_text(f->chart_width, "600");
  set_text(f->chart_height, "500");
  Filling = false;
  XtRealizeWidget(f->shell);
  fit_footers(f);
  return f;
}

// Shows the window on a saved format, or empty when the name is null or empty. It takes no
// snapshot: both callers still adjust controls afterwards and then call SaveFormatForm themselves.
// Report_locale stays on the given locale when it returns.
void report_format_display(const char *name_in, int locale)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  std::string name = name_in != nullptr ? name_in : "";
  // From here until ReportFormatCancel the New, Edit and Display callbacks return at once, so an
  // edit in progress is not replaced from outside.
  Format_form_active = 1;
  set_save_sensitive(false);
  XtSetSensitive(f->b_saveas, True);
  // The cascades are greyed first; fill_open_menus turns them on again if either locale has a
  // format.
  XtSetSensitive(f->cb_rpt_format, False);
  XtSetSensitive(f->cb_delete, False);
  Report_locale = locale;
  fill_open_menus(name);
  Report_locale = locale;
  Filling = true;
  if (!name.empty()) {
    // load_rpt_setup is not given a locale, so Report_locale has to be set by now. The engine's
    // copy is loaded separately, with the locale passed to it.
    load_rpt_setup(name.c_str(), RPT_FORMAT);
    load_into_engine(name, locale);
    set_save_sensitive(true);
  } else {
    rpt_format_clear(nullptr, nullptr, nullptr);
  }
  Filling = false;
  set_window_title(name, locale);
  set_current_format(name.c_str(), locale);
  XtManageChild(f->p1);
  XtPopup(f->shell, XtGrabNone);
  XtMapWidget(f->shell);
  QnShowItem(f->shell);
  QnSetFocus(f->record_delim);
  clear_menu_toggles(other_locale_menu(locale));
  clear_definition_footer();
  // Runs after the controls are filled, since the summary is read from them; it also empties the
  // left footer.
  set_rpt_format_footer(f);
  set_define_buttons();
}

// Opens the window on a new, unnamed format of the kind the client data points to. Null or a kind
// outside 0 to RPT_NUM_FORMATS - 1 gives a file report.
void NewReportFormatDisplay(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr || Format_form_active || definition_busy())
    return;
  int kind = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_KIND_FILE;
  if (kind < 0 || kind >= RPT_NUM_FORMATS)
    kind = RPT_KIND_FILE;
  set_current_format("", RPT_LOCALE_USER);
  report_format_display("", RPT_LOCALE_USER);
  Filling = true;
  // The default date format is put in before the state is read, so that it becomes part of what
  // the preset starts from and is not lost when the state is written back.
  set_default_date_format();
  rpt_format_state_t s = rpt_format_window_state();
  apply_rpt_format_preset(kind, &s);
  // Sets all four flags from the one kind, so exactly one of them is on whatever the state held
  // before.
  s.file = kind == RPT_KIND_FILE;
  s.html = kind == RPT_KIND_HTML;
  s.pie_chart = kind == RPT_KIND_PIE;
  s.bar_chart = kind == RPT_KIND_BAR;
  set_rpt_format_window_state(s);
  Filling = false;
  set_rpt_format_footer(Rpt_format);
  // The preset values become the starting point: leaving a new format untouched brings up no
  // question on Cancel.
  SaveFormatForm();
}

void EditReportFormatDisplay(Widget, XtPointer, XtPointer)
{
  if (Rpt_format == nullptr || Format_form_active || definition_busy())
    return;
  Widget list = definition_format_list();
  if (list != nullptr)
    open_on_row(QnListFirstSelected(list));
}

// Opens the format of an activated list row; the Edit callback above goes by the selection alone.
void ReportFormatDisplay(Widget, XtPointer, XtPointer call_data)
{
  if (Rpt_format == nullptr || Format_form_active || definition_busy())
    return;
  Widget list = definition_format_list();
  int row = list != nullptr ? QnListFirstSelected(list) : 0;
  // A Motif list tells the activated row; the toolkit's list selects it.
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  // The type is tested before the callback data is read, because only a Motif list passes an
  // XmListCallbackStruct. For another list the row stays the first selected one.
  if (list != nullptr && XmIsList(list) && cbs != nullptr && cbs->item_position > 0)
    row = cbs->item_position;
  open_on_row(row);
}

void ReportFormatCancel(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || !Format_form_active)
    return;
  // The question is asked only if something changed, as the && stops at an unchanged form.
  // Answering no keeps the window open with all edits and only sets the menu marks right again.
  if (FormatFormChanged() && !notice_yes_no(f->shell, "Report Format changed, cancel without saving changes?")) {
    reset_rpt_format_menu();
    return;
  }
  // Allows the window to be opened again. The shell is popped down but not destroyed, so the
  // widgets are reused for the next format.
  Format_form_active = 0;
  // The dialogs opened from the window go with it.
  popdown_rpt_save(2);
  popdown_rpt_mod(2);
  XtPopdown(f->shell);
  set_define_buttons();
}

// Saves under the current name, or opens the name dialog if there is none. Report_locale is
// switched to the shown format's locale for the save and put back at the end.
void rpt_format_save_setup(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || is_busy(QnMainWin()))
    return;
  int kept = Report_locale;
  Report_locale = current_locale;
  if (!current_name.empty()) {
    // The busy mark is taken off again after both outcomes; a return added in between would leave
    // the window marked busy.
    QN_FRAME_BUSY(f->shell, 1);
    std::string id = current_name;
    const char *word = locales[locale_index(current_locale)];
    // Any result but 0 is a failure, whose reason stands in Rpt_error_msg. The notice shows the
    // reason and the footer the name of the format concerned.
    if (save_rpt_window_setup(id.data(), RPT_FORMAT) != 0) {
      notice_continue(f->shell, Rpt_error_msg);
      left_footer(std::string("Failed to save ") + word + " report format '" + current_name + "'!");
    } else {
      left_footer(std::string("Saved ") + word + " report format '" + current_name + "'.");
      // Brings the Definition window's list in line with the saved name, if that window exists.
      if (Widget list = definition_format_list())
        SetListItem(list, current_name.c_str());
    }
    QN_FRAME_BUSY(f->shell, 0);
  } else {
    show_rpt_format_save(f->shell);
  }
  SaveFormatForm();
  Report_locale = kept;
}

void rpt_format_save_setup_as(Widget, XtPointer, XtPointer)
{
  if (Rpt_format == nullptr || is_busy(QnMainWin()))
    return;
  show_rpt_format_save(Rpt_format->shell);
  SaveFormatForm();
}

// Goes back to the saved format by loading it again, or clears an unnamed one. Snapshot is then
// taken anew, so the form counts as unchanged.
void rpt_format_reset(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  int kept = Report_locale;
  Report_locale = current_locale;
  Filling = true;
  if (!current_name.empty()) {
    load_rpt_setup(current_name.c_str(), RPT_FORMAT);
    load_into_engine(current_name, current_locale);
  } else {
    rpt_format_clear(nullptr, nullptr, nullptr);
  }
  Filling = false;
  Report_locale = kept;
  SaveFormatForm();
  clear_definition_footer();
  set_rpt_format_footer(f);
}

// Empties all controls and both footers. It takes no snapshot, so after "Clear all" a format that
// held settings counts as changed and Cancel asks first.
void rpt_format_clear(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  // The old value is kept and put back rather than set to false, because this also runs inside a
  // longer filling: report_format_display calls it with Filling already on and needs it to stay
  // so.
  bool filling = Filling;
  Filling = true;
  set_rpt_format_window_state(rpt_format_state_t{});
  set_date_format_menu("");
  Filling = filling;
  QnSetLeftFooter(f->p1, "");
  QnSetRightFooter(f->p1, "");
}

// Opens the delete dialog for the locale the client data points to, the user's if it is null.
// Report_locale is changed only for the length of the call.
void mod_rpt_format(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr)
    return;
  int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  int kept = Report_locale;
  Report_locale = locale;
  show_mod_rpt_format(Rpt_format->shell, locale);
  Report_locale = kept;
  left_footer("");
}

void rpt_format_format_sel_cb(Widget w, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // Changing a radio choice calls back twice, once for the toggle going off and once for the one
  // going on; only the second may apply a preset. Changes made while Filling is set are passed
  // over too.
  if (Rpt_format == nullptr || (cbs != nullptr && !cbs->set) || !XmToggleButtonGetState(w) || Filling)
    return;
  rpt_format_form_t *f = Rpt_format;
  // The presets write text fields, whose callbacks would otherwise react to each one.
  Filling = true;
  if (w == f->b_file_format)
    set_file_format_form_items();
  else if (w == f->b_html_format)
    set_html_format_form_items();
  else
    set_chart_format_form_items();
  Filling = false;
  set_rpt_format_footer(f);
}

// Switches the open window to another saved format chosen from an "Open" menu. Unlike
// report_format_display it leaves the menus' contents alone and takes its own snapshot at the end.
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || cbs == nullptr || !cbs->set)
    return;
  // Has to come before the load, which overwrites the controls. On a no, the toggle just clicked
  // is already marked, so reset_rpt_format_menu moves the mark back to the format still shown.
  if (FormatFormChanged() && !notice_yes_no(f->shell, "Report Format changed, continue without saving changes?")) {
    reset_rpt_format_menu();
    return;
  }
  int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  // The menu entry's label is the format's name; the locale comes from the client data.
  qn_owned_text label(QnGetLabelString(w));
  std::string name = label != nullptr ? label.get() : "";
  // Set before load_rpt_setup, which gets only the name. It is not put back, so the chosen locale
  // stays current.
  Report_locale = locale;
  Filling = true;
  load_rpt_setup(name.c_str(), RPT_FORMAT);
  Filling = false;
  load_into_engine(name, locale);
  set_save_sensitive(true);
  XtSetSensitive(f->b_saveas, True);
  clear_menu_toggles(other_locale_menu(locale));
  left_footer("");
  set_window_title(name, locale);
  set_current_format(name.c_str(), locale);
  if (Widget list = definition_format_list())
    SetListItem(list, name.c_str());
  set_rpt_format_footer(f);
  set_define_buttons();
  // Last, when all controls hold the loaded format, so that it counts as unchanged.
  SaveFormatForm();
}

// ---- presets

namespace {

// Reads the whole window, lets the preset alter the copy and writes it back, so settings the
// preset does not touch keep what the user gave them. Callers set Filling around it.
void apply_preset(int kind)
{
  if (Rpt_format == nullptr)
    return;
  rpt_format_state_t s = rpt_format_window_state();
  apply_rpt_format_preset(kind, &s);
  set_rpt_format_window_state(s);
}

} // namespace

void set_file_format_form_items()
{
  apply_preset(RPT_KIND_FILE);
}

void set_html_format_form_items()
{
  apply_preset(RPT_KIND_HTML);
}

void set_chart_format_form_items()
{
  // The bar chart's preset is used for both chart kinds, as rpt_format_format_sel_cb calls this
  // for either toggle.
  apply_preset(RPT_KIND_BAR);
}

// ---- snapshot, footers, marks

void SaveFormatForm()
{
  if (Rpt_format != nullptr)
    Snapshot = rpt_format_window_state();
}

// Compares contents, not a flag: a value changed and then typed back as it was leaves the form
// unchanged. Without a window the answer is 0.
int FormatFormChanged()
{
  if (Rpt_format == nullptr)
    return 0;
  return rpt_format_changed(Snapshot, rpt_format_window_state());
}

// Makes the "Open" menus mark the format really shown. Both menus are cleared first, so at most
// one entry ends up marked, and none for an unnamed format.
void reset_rpt_format_menu()
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  Widget own = current_locale == RPT_LOCALE_DATABASE ? f->rpt_database_format_menu : f->rpt_personal_format_menu;
  clear_menu_toggles(own);
  clear_menu_toggles(other_locale_menu(current_locale));
  if (current_name.empty())
    return;
  WidgetList kids = nullptr;
  int n = QnGetKids(own, &kids);
  for (int i = 0; i < n; i++) {
    // Only managed toggles count as entries; an unmanaged child may still carry the label of an
    // earlier list.
    if (!XtIsManaged(kids[i]) || !XmIsToggleButton(kids[i]))
      continue;
    qn_owned_text label(QnGetLabelString(kids[i]));
    if (label != nullptr && current_name == label.get()) {
      // Set without notification, as otherwise rpt_format_sel_cb would run and load the format
      // again.
      XmToggleButtonSetState(kids[i], True, False);
      break;
    }
  }
}

void set_rpt_format_footer(rpt_format_form_t *form)
{
  if (form == nullptr)
    return;
  QnSetRightFooter(form->p1, rpt_format_option_summary(rpt_format_window_state()).c_str());
  // The left footer is always emptied here, so a message meant to stay has to be written after
  // this call.
  QnSetLeftFooter(form->p1, "");
}

// ---- the engine's copy

void get_form_rpt_format_selections()
{
  if (Rpt_format == nullptr)
    return;
  // Hands the edited settings to the engine through the global rpt_format_settings, without saving
  // them to a file.
  rpt_format_state_t s = rpt_format_window_state();
  rpt_format_t &e = rpt_format_settings;
  // Bounded by the size of the engine's field; a longer word would be cut and still end in a null.
  snprintf(e.report_format, sizeof e.report_format, "%s", rpt_format_kind_word(s));
  // A size that is no plain positive number leaves the engine its default
  // rather than a negative or overflowed one.
  e.chart_width = rpt_chart_size(s.chart_width);
  e.chart_height = rpt_chart_size(s.chart_height);
  e.numeric_values = s.numeric_values;
  e.attr_names = s.attr_names;
  e.seq = s.sequence;
  e.count = s.count;
  e.sum = s.sum;
  e.min = s.min;
  e.max = s.max;
  e.avg = s.avg;
  e.total = s.total;
  e.state_avg = s.state_avg;
  const struct {
    char **field;
    const std::string *text;
  } texts[] = {{&e.rs, &s.record_delim}, {&e.fs, &s.field_delim}, {&e.is, &s.item_delim},
               {&e.vs, &s.value_delim},  {&e.title, &s.title},     {&e.header, &s.header},
               {&e.footer, &s.footer},   {&e.date_format, &s.date_format}};
  // The engine owns its strings, so each old one is freed before the copy replaces it. The fields
  // must be null or come from malloc-style allocation.
  for (const auto &t : texts) {
    free(*t.field);
    *t.field = qn_strdup(t.text->c_str());
  }
}

// ---- date format

void set_default_date_format()
{
  if (Rpt_format == nullptr)
    return;
  // Sets the text and the option menu from the same default, since neither follows the other on
  // its own.
  set_text(Rpt_format->date_format, get_rpt_default_format()->fmt);
  set_date_format_menu(get_rpt_default_format()->fmt);
}

void set_date_format_menu(const char *format)
{
  if (Rpt_format == nullptr)
    return;
  // Only the menu's shown row changes, not the text field; callers that change the text call this
  // as well.
  QnSetOneOfMany(Rpt_format->date_format_menu, rpt_date_format_row(format));
}

void set_date_format(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr)
    return;
  auto row = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  const date_format_t *table = get_date_format();
  // Accepts rows 0 to 13; any other number leaves the field as it is.
  if (row < 0 || row >= 14)
    return;
  // For example, the button DateRow3 carries 3 and puts table[3].fmt into the field. Filling is
  // off here, so this counts as an edit and empties the left footer.
  set_text(Rpt_format->date_format, table[row].fmt);
}

// ---- current format

const char *GetReportFormatString()
{
  // Static so that the returned pointer outlives the call; it holds only until the next call,
  // which overwrites the word.
  static std::string word;
  word = Rpt_format != nullptr ? rpt_format_kind_word(rpt_format_window_state()) : "";
  return word.c_str();
}

void set_current_format(const char *name, int locale)
{
  // Keeps at most 63 characters: a name of 70 loses its last 7. A null name counts as empty.
  current_name = name != nullptr ? std::string(name).substr(0, 63) : "";
  current_locale = locale;
}

const char *get_current_format()
{
  // Points into current_name, so it is good only until set_current_format runs again; a caller
  // that needs it longer must copy it.
  return current_name.c_str();
}

int get_current_format_locale()
{
  return current_locale;
}

// ---- the window as one state

rpt_format_state_t rpt_format_window_state()
{
  // Without a window the caller gets a state with its default values. A control added to the form
  // must be read here and written in set_rpt_format_window_state, or changes to it go unnoticed
  // and are lost when a preset is applied.
  rpt_format_state_t s;
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return s;
  s.file = toggle_of(f->b_file_format);
  s.html = toggle_of(f->b_html_format);
  s.pie_chart = toggle_of(f->b_pie_chart_format);
  s.bar_chart = toggle_of(f->b_bar_chart_format);
  s.numeric_values = toggle_of(f->b_numeric_values);
  s.attr_names = toggle_of(f->b_attr_names);
  s.sequence = toggle_of(f->b_seq);
  s.count = toggle_of(f->b_count);
  s.sum = toggle_of(f->b_sum);
  s.min = toggle_of(f->b_min);
  s.max = toggle_of(f->b_max);
  s.avg = toggle_of(f->b_avg);
  s.total = toggle_of(f->b_total);
  s.state_avg = toggle_of(f->b_state_avg);
  s.record_delim = text_of(f->record_delim);
  s.field_delim = text_of(f->field_delim);
  s.item_delim = text_of(f->item_delim);
  s.value_delim = text_of(f->value_delim);
  s.title = text_of(f->title);
  s.header = text_of(f->header);
  s.footer = text_of(f->footer);
  s.date_format = text_of(f->date_format);
  s.chart_width = text_of(f->chart_width);
  s.chart_height = text_of(f->chart_height);
  return s;
}

// Writes every control, not only those that differ. The toggles stay silent but the text fields
// call back, so callers set Filling when the footer message should survive.
void set_rpt_format_window_state(const rpt_format_state_t &s)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  set_toggle(f->b_file_format, s.file);
  set_toggle(f->b_html_format, s.html);
  set_toggle(f->b_pie_chart_format, s.pie_chart);
  set_toggle(f->b_bar_chart_format, s.bar_chart);
  set_toggle(f->b_numeric_values, s.numeric_values);
  set_toggle(f->b_attr_names, s.attr_names);
  set_toggle(f->b_seq, s.sequence);
  set_toggle(f->b_count, s.count);
  set_toggle(f->b_sum, s.sum);
  set_toggle(f->b_min, s.min);
  set_toggle(f->b_max, s.max);
  set_toggle(f->b_avg, s.avg);
  set_toggle(f->b_total, s.total);
  set_toggle(f->b_state_avg, s.state_avg);
  set_text(f->record_delim, s.record_delim);
  set_text(f->field_delim, s.field_delim);
  set_text(f->item_delim, s.item_delim);
  set_text(f->value_delim, s.value_delim);
  set_text(f->title, s.title);
  set_text(f->header, s.header);
  set_text(f->footer, s.footer);
  set_text(f->date_format, s.date_format);
  set_text(f->chart_width, s.chart_width);
  set_text(f->chart_height, s.chart_height);
}

void get_rpt_format_values(rpt_format_values_t *v)
{
  *v = rpt_format_values_t();
  // The result was reset to its defaults before this test, so the caller gets defined values even
  // without a window. v itself must not be null.
  if (Rpt_format == nullptr)
    return;
  rpt_format_state_t s = rpt_format_window_state();
  v->file = s.file;
  v->html = s.html;
  v->pie_chart = s.pie_chart;
  v->bar_chart = s.bar_chart;
  v->numeric_values = s.numeric_values;
  v->attr_names = s.attr_names;
  v->sequence = s.sequence;
  v->count = s.count;
  v->sum = s.sum;
  v->min = s.min;
  v->max = s.max;
  v->avg = s.avg;
  v->total = s.total;
  v->state_avg = s.state_avg;
  v->record_delim = s.record_delim;
  v->field_delim = s.field_delim;
  v->item_delim = s.item_delim;
  v->value_delim = s.value_delim;
  v->title = s.title;
  v->header = s.header;
  v->footer = s.footer;
  v->date_format = s.date_format;
  v->chart_width = s.chart_width;
  v->chart_height = s.chart_height;
}

// Greys "Open" and "Delete" by what the two menus hold at present, without reading the formats
// again. It acts only while the window is up, as report_format_display sets both on opening.
void rpt_format_cascade_menus()
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || !Format_form_active)
    return;
  bool any = GetMenuCount(f->rpt_database_format_menu) > 0 || GetMenuCount(f->rpt_personal_format_menu) > 0;
  XtSetSensitive(f->cb_rpt_format, any ? True : False);
  XtSetSensitive(f->cb_delete, any ? True : False);
}
