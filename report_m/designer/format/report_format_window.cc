// The Report Format window made: its menus, the rows of its delimiters,
// adornments, date format and chart size, and its button row and footers.
#include "report_format_window.h"

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "equal_space_row.h"
#include "help_window.h"
#include "qn_errors.h"
#include "qn_time.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_format_actions.h"
#include "report_format_controls.h"
#include "report_menus.h"
#include "win_toolbox.h"
#include "window_frame.h"

namespace {

// Builds the Report Format window top down and leaves it ready for the action and control units.
// CreateReportFormat allocates the record, has the shell, form and menu bar made, then calls
// build_menus, build_body and build_foot in that order, because each part is attached below
// widgets made by the one before. The default texts follow, then realization, then fit_footers,
// which needs real geometry. The new widgets are kept in the record that Rpt_format points to, and
// the change callbacks reach the footers through that same pointer.
char *name_of(const char *text)
{
  return const_cast<char *>(text);
}

// Motif runs the field's value-changed callbacks for this call too, so a caller filling the window
// by program holds a RptFormatFilling object meanwhile.
void set_text(Widget w, const std::string &text)
{
  XmTextFieldSetString(w, const_cast<char *>(text.c_str()));
}

// ---- building

Widget pulldown(Widget parent, const char *cascade_name, const char *pulldown_name, char mnemonic, Widget *cascade,
                bool radio = false)
{
  // Makes the menu before its cascade, because the cascade takes the menu as its XmNsubMenuId. The
  // menu is returned for adding entries, and the cascade goes out through the pointer so that its
  // label or sensitivity can be changed later.
  Arg args[2];
  Cardinal n = 0;
  if (radio)
    XtSetArg(args[n], XmNradioBehavior, True), n++;
  Widget menu = XmCreatePulldownMenu(parent, name_of(pulldown_name), args, n);
  *cascade = XtVaCreateManagedWidget(cascade_name, xmCascadeButtonWidgetClass, parent, XmNsubMenuId, menu, nullptr);
  // Motif underlines the first matching character of the label, so the letter has to occur in the
  // text finally shown: 'z' fits "Summarize attributes by".
  if (mnemonic != 0)
    XtVaSetValues(*cascade, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  return menu;
}

// Adds one menu entry and hooks its callback to the list its class offers: value-changed for a
// toggle, activate for a push button. The resource name and the visible label are separate, so
// "SaveAs" can show as "Save As...".
Widget entry(Widget menu, WidgetClass kind, const char *name, const char *label, XtCallbackProc callback,
             XtPointer client_data = nullptr, const char *accelerator = nullptr, const char *accelerator_text = nullptr)
{
  Widget w = XtVaCreateManagedWidget(name, kind, menu, nullptr);
  QnSetLabelString(w, label);
  if (accelerator != nullptr) {
    // The accelerator is the key binding itself, while the accelerator text is just what the entry
    // displays. The two have to be given together and agree, as "Ctrl<Key>x" and "Ctrl+x" do.
    XtVaSetValues(w, XmNaccelerator, accelerator, nullptr);
    QnSetAcceleratorText(w, accelerator_text);
  }
  // In a menu Motif hides the indicator of an unset toggle by default. Showing it lets the user
  // tell an option that is off from a plain command.
  if (kind == xmToggleButtonWidgetClass)
    XtVaSetValues(w, XmNvisibleWhenOff, True, nullptr);
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  client_data);
  return w;
}

// Clears the left footer at the first edit, so that a message about an earlier action does not
// stay beside changed text. Filling by program is skipped, otherwise loading a format would wipe
// the message that goes with it.
void ReportFormatTextChanged(Widget, XtPointer, XtPointer)
{
  if (!RptFormatFilling::on() && Rpt_format != nullptr)
    rpt_format_left_footer("");
}

// Brings the right footer's option summary up to date after a click on an option or summary
// toggle. While the window is being filled the toggles are only partly set, so the summary is left
// alone.
void ReportFormatOptionToggled(Widget, XtPointer, XtPointer)
{
  if (!RptFormatFilling::on() && Rpt_format != nullptr)
    set_rpt_format_footer(Rpt_format);
}

// Closing from the window manager's frame takes the same path as the Cancel button, so both follow
// the same rules.
void window_closed(Widget, XtPointer, XtPointer)
{
  ReportFormatCancel(nullptr, nullptr, nullptr);
}

// A heading above a group of rows, under the widget above.
Widget heading(Widget form, const char *name, const char *text, Widget above)
{
  // With no widget above, the heading hangs from the form's top edge, and the null XmNtopWidget is
  // then ignored.
  Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNtopAttachment,
                                     above != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                                     XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  QnSetLabelString(w, text);
  return w;
}

// One labelled text row under the widget above; the text is returned.
Widget text_row(Widget form, const char *name, const char *label, Widget above, Widget *row_label, int columns = 40)
{
  // The label has a fixed width and does not resize with its text, so the right-aligned labels of
  // all rows end in one column: 20 + 130 = 150 pixels from the left, with the text field starting
  // 5 further on at 155.
  Widget l = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                     above, XmNtopOffset, 6, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20,
                                     XmNwidth, 130, XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
  QnSetLabelString(l, label);
  std::string text_name = std::string(name) + "Text";
  // The field is tied to its label's top edge and starts 4 pixels higher, which makes up for the
  // field's frame and brings the two texts to about the same line. The next row hangs below this
  // field, not below the label.
  Widget t = XtVaCreateManagedWidget(text_name.c_str(), xmTextFieldWidgetClass, form, XmNtopAttachment,
                                     XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, l, XmNtopOffset, -4, XmNleftAttachment,
                                     XmATTACH_WIDGET, XmNleftWidget, l, XmNleftOffset, 5, XmNcolumns, columns,
                                     nullptr);
  XtAddCallback(t, XmNvalueChangedCallback, ReportFormatTextChanged, nullptr);
  if (row_label != nullptr)
    *row_label = l;
  return t;
}

// Fills the File, Options and Help menus. The two Open pulldowns stay empty here; their cascades
// and menus are kept in the record so that saved formats can be put in later.
void build_menus(rpt_format_form_t *f, Widget bar)
{
  Widget cascade = nullptr;
  Widget file = pulldown(bar, "File", "FilePulldown", 'F', &cascade);
  f->rpt_format_menu = pulldown(file, "Open", "ReportFormatPullDown", 'O', &f->cb_rpt_format);
  // Database and User formats live in two separate radio menus, so setting an entry in one does
  // not by itself unset an entry in the other.
  f->rpt_database_format_menu = pulldown(f->rpt_format_menu, "ReportDatabaseFormatCascade",
                                         "ReportDatabaseFormatPulldown", 'D', &f->cb_rpt_database_format, true);
  QnSetLabelString(f->cb_rpt_database_format, "Database");
  f->rpt_personal_format_menu = pulldown(f->rpt_format_menu, "ReportPersonalFormatCascade",
                                         "ReportPersonalFormatPulldown", 'U', &f->cb_rpt_personal_format, true);
  QnSetLabelString(f->cb_rpt_personal_format, "User");
  for (Widget m : {f->rpt_database_format_menu, f->rpt_personal_format_menu})
    XtVaSetValues(m, XmNpacking, XmPACK_COLUMN, nullptr);
  f->mb_save = entry(file, xmPushButtonWidgetClass, "Save", "Save", rpt_format_save_setup);
  entry(file, xmPushButtonWidgetClass, "SaveAs", "Save As...", rpt_format_save_setup_as);
  Widget del = pulldown(file, "Delete", "Delete Formats", 'D', &f->cb_delete);
  // The callback gets the address of an element of ilocales, not the number itself. Whatever is
  // passed here has to live as long as the menu entry, so a local variable would not do.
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
  // The order has to be that of the RPT_KIND numbers (file 0, HTML 1, pie 2, bar 3), because index
  // k also picks the label from sformats and the kind from iformats. A further kind needs a
  // further element here, or the loop runs past the end.
  Widget *kinds[] = {&f->b_file_format, &f->b_html_format, &f->b_pie_chart_format, &f->b_bar_chart_format};
  for (int k = 0; k < RPT_NUM_FORMATS; k++) {
    *kinds[k] = entry(f->s_format, xmToggleButtonWidgetClass, sformats[k], sformats[k], rpt_format_format_sel_cb,
                      const_cast<int *>(&iformats[k]));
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
  // Pairs each field of the record with its label, which also serves as the widget's name. A new
  // summary needs a line here besides its field in the record.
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
  // Motif sets the menu bar's help widget apart at the far end of the bar.
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
}

// Lays out the rows from top to bottom. Each call is given the text field or heading just made as
// the widget above, so inserting a row means passing the new field on to the row that follows it.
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
  Widget rows = XmCreatePulldownMenu(form, name_of("DateFormatPulldown"), nullptr, 0);
  const date_format_t *table = get_date_format();
  // The table ends at the row whose str is null. The row's index travels inside the callback's
  // pointer argument, so the menu has to keep the table's order for set_date_format to find the
  // right row.
  for (int i = 0; table[i].str != nullptr; i++) {
    std::string name = "DateRow" + std::to_string(i);
    Widget b = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, rows, nullptr);
    QnSetLabelString(b, table[i].str);
    XtAddCallback(b, XmNactivateCallback, set_date_format, reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)));
  }
  // The option menu's built-in label is left empty because date_label already stands in the label
  // column, aligned with the other rows. The menu keeps its own copy of the string, so this one is
  // freed after creation.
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
  // An option menu is given its pulldown through XmNsubMenuId, so the rows are made first. The
  // text field is then attached to the menu's right edge and moves along when a longer row widens
  // the menu.
  f->date_format_menu = XmCreateOptionMenu(form, name_of("DateFormatMenu"), args, n);
  XmStringFree(empty);
  XtManageChild(f->date_format_menu);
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
  // The last row's label is handed on through c1: CreateReportFormat passes it to build_foot as
  // the widget the separator hangs under. A row added below the chart size has to take over this
  // field.
  f->c1 = size_label;
}

// The footers' distance below the button row and above the form's bottom.
constexpr int Footer_top = 5;
// build_foot lays the footers out with these two distances and fit_footers adds them into the
// height it needs, so both have to go on using the same constants.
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
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, sep), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  // The row is created unmanaged and managed after its four buttons exist, so that it is laid out
  // once with all of them.
  f->es_row = XmCreateEqualSpaceRow(form, name_of("EsRow"), args, n);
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

  // The footer record belongs to the form: it is stored as the form's user data, where fit_footers
  // finds it again, and the form's destroy callback frees it. It is allocated zeroed, so the
  // members not set here are null.
  auto *footers = static_cast<window_t *>(qn_calloc(1, static_cast<int>(sizeof(window_t))));
  // Both footers are attached to the button row above and to the form's bottom below. Their height
  // is therefore what the form has left over, which is why a window that is too low squeezes them.
  footers->left_footer = XtVaCreateManagedWidget("message_text", xmLabelWidgetClass, form, XmNtopAttachment,
                                                 XmATTACH_WIDGET, XmNtopWidget, f->es_row, XmNtopOffset, Footer_top,
                                                 XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, Footer_bottom,
                                                 XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  footers->right_footer = XtVaCreateManagedWidget("OptionSummary", xmLabelWidgetClass, form, XmNtopAttachment,
                                                  XmATTACH_WIDGET, XmNtopWidget, f->es_row, XmNtopOffset, Footer_top,
                                                  XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, Footer_bottom,
                                                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
  QnSetLabelString(footers->left_footer, "");
  QnSetLabelString(footers->right_footer, "");
  f->message_text = footers->left_footer;
  QnSetUserData(form, footers);
  XtAddCallback(form, XmNdestroyCallback, [](Widget, XtPointer data, XtPointer) { free(data); }, footers);
  // Makes the Escape key in the form act like a press of Cancel.
  XtVaSetValues(form, XmNcancelButton, f->b_cancel, nullptr);
}

// The height of a footer that holds a line of text: the footers are empty
// until a message comes, so their own wish is no measure.
Dimension footer_line_height(Widget footer)
{
  // Adds up what one line needs: the text's height, the margin, shadow and highlight on both
  // sides, and the extra top and bottom margins once each. With text 15, margin 2 and the rest 0
  // this gives 15 + 2 * 2 = 19.
  XmFontList fonts = nullptr;
  Dimension margin = 0, margin_top = 0, margin_bottom = 0, shadow = 0, highlight = 0;
  XtVaGetValues(footer, XmNfontList, &fonts, XmNmarginHeight, &margin, XmNmarginTop, &margin_top, XmNmarginBottom,
                &margin_bottom, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
  XmString line = XmStringCreateLocalized(const_cast<char *>("Mg"));
  // Without a font list the text counts as 0 and the result covers the margins and borders alone.
  const Dimension text = fonts != nullptr ? XmStringHeight(fonts, line) : 0;
  XmStringFree(line);
  return static_cast<Dimension>(text + 2 * (margin + shadow + highlight) + margin_top + margin_bottom);
}

// The program's size resources fix the window's height; with fonts taller
// than that height was made for, the form squeezed the footers, its last
// row, to nothing at its bottom edge. The window grows until they fit.
void fit_footers(rpt_format_form_t *f)
{
  // Compares the height the footers need with the height the form got. It has to run after
  // build_foot, which stores the footer record, and after realization, when positions and sizes
  // are settled.
  Position row_y = 0;
  Dimension row_h = 0, form_h = 0, shell_h = 0, tallest = 0;
  XtVaGetValues(f->es_row, XmNy, &row_y, XmNheight, &row_h, nullptr);
  XtVaGetValues(f->p1, XmNheight, &form_h, nullptr);
  XtVaGetValues(f->shell, XmNheight, &shell_h, nullptr);
  const window_t *footers = static_cast<const window_t *>(QnGetUserData(f->p1));
  for (Widget footer : {footers->left_footer, footers->right_footer})
    tallest = std::max(tallest, footer_line_height(footer));
  // With the button row at 400, 30 high, and a footer line of 19, the form needs 400 + 30 + 5 + 19
  // + 3 = 457. If it has 440, the shell is made 17 higher.
  const int needed = row_y + row_h + Footer_top + tallest + Footer_bottom;
  // Only the difference is added to the shell's height, so whatever the shell holds beyond the
  // form keeps its room. A window that is already high enough is not shrunk.
  if (needed > form_h)
    XtVaSetValues(f->shell, XmNheight, static_cast<Dimension>(shell_h + (needed - form_h)), nullptr);
}

} // namespace

rpt_format_form_t *CreateReportFormat(Widget parent)
{
  if (Rpt_format != nullptr)
    return Rpt_format;
  // The record is zeroed and published in Rpt_format before any widget exists, so code that runs
  // during the build may find the pointer set while fields are still null.
  auto *f = static_cast<rpt_format_form_t *>(qn_calloc(1, static_cast<int>(sizeof(rpt_format_form_t))));
  Rpt_format = f;
  // A shell of the application's own name and class, so that the
  // program's resources for the window's form apply.
  Arg form_args[1];
  // Keeps the form from taking itself down when one of its buttons is activated, so that closing
  // is left to the callbacks. Motif accepts this resource at creation only, hence the argument
  // list passed to make_window_frame.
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
  // build_body has to come first, because it sets the c1 that is passed here.
  build_foot(f, f->p1, f->c1);
  XtManageChild(f->p1);
  {
    // The block limits how long the filling object lives: the default texts are set under it, and
    // the user's later edits reach the callbacks normally.
    RptFormatFilling filling;
    // The field holds two characters, a backslash and an n, not a line break: delimiters are shown
    // and stored in escaped form.
    set_text(f->record_delim, "\\n");
    set_text(f->field_delim, "\\t");
    set_text(f->item_delim, ",");
    set_text(f->chart_width, "600");
    set_text(f->chart_height, "500");
  }
  // Realizing the shell settles the geometry that fit_footers reads, so these two calls cannot
  // change places.
  XtRealizeWidget(f->shell);
  fit_footers(f);
  // What the window lends the designer's other units.
  set_rpt_cascades(RPT_FORMAT, rpt_format_cascade_menus);
  set_rpt_menu_action("FORMAT", rpt_format_sel_cb);
  return f;
}
