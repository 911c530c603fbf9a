// What the Report Format window does: its openings, its buttons and menu
// entries, the choice of a saved format from its Open menus, and the Save
// and Delete dialogs' parts for formats.
#include "report_format_actions.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "busy_cursor.h"
#include "gui_client.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_owned.h"
#include "report_current.h"
#include "report_definitions.h"
#include "report_delete_dialogs.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_format_controls.h"
#include "report_format_form.h"
#include "report_format_rules.h"
#include "report_menus.h"
#include "report_save.h"
#include "report_save_dialogs.h"
#include "win_toolbox.h"

namespace {

// The engine's copy of the saved format; a failure is only noted, the
// window holds the format either way.
void load_into_engine(const std::string &name, int locale)
{
  // get_rpt_setup wants a writable char *, so it is given a copy and the caller's name stays as it
  // is.
  std::string id = name;
  if (get_rpt_setup(App_name, id.data(), RPT_FORMAT, locale) < 0)
    dprintf("report_format_display(): no %s format '%s' for the engine.\n", locales[locale == 1 ? 1 : 0],
            name.c_str());
}

int locale_index(int locale)
{
  // Any value other than the database locale, including the negative one of a new format, gives 0,
  // so the result is a valid index into locales.
  return locale == RPT_LOCALE_DATABASE ? 1 : 0;
}

// The title of a format of the locale (none: a new one).
void set_window_title(const std::string &name, int locale)
{
  // A negative locale gives the bare title whatever the name. With a name such as "weekly" the
  // title is the locale's word followed by " Report Format - weekly".
  std::string title;
  if (locale < 0)
    title = "Report Format";
  else if (name.empty())
    title = std::string(locales[locale_index(locale)]) + " Report Format";
  else
    title = std::string(locales[locale_index(locale)]) + " Report Format - " + name;
  QnSetTitle(Rpt_format->shell, title.c_str());
}

void set_save_sensitive(bool on)
{
  // The Save button and the Save menu entry do the same thing, so they are switched together.
  XtSetSensitive(Rpt_format->b_save, on ? True : False);
  XtSetSensitive(Rpt_format->mb_save, on ? True : False);
}

// The "Open" and "Delete" entries from the two files, the current name
// marked; Report_locale is left as it was.
void fill_open_menus(const std::string &name)
{
  rpt_format_form_t *f = Rpt_format;
  int kept = Report_locale;
  bool any = false;
  const struct {
    int locale;
    Widget menu, cascade, del;
  } rows[] = {{RPT_LOCALE_DATABASE, f->rpt_database_format_menu, f->cb_rpt_database_format, f->b_modify_database},
              {RPT_LOCALE_USER, f->rpt_personal_format_menu, f->cb_rpt_personal_format, f->b_modify_personal}};
  // One locale with entries is enough to keep Open and Delete usable; both go grey only when
  // neither has a format.
  for (const auto &r : rows) {
    char *chosen = nullptr;
    const bool some =
        fill_locale_open_menu(r.locale, name.empty() ? nullptr : name.c_str(), r.menu, r.cascade, r.del, "FORMAT",
                              &chosen);
    // The name handed back is not needed here but has to be freed; it may still be null, which
    // free accepts.
    free(chosen);
    any = any || some;
  }
  Report_locale = kept;
  XtSetSensitive(f->cb_rpt_format, any ? True : False);
  XtSetSensitive(f->cb_delete, any ? True : False);
}

// Opens the window on the format from the Definition window's row.
void open_on_row(int row)
{
  // Rows count from 1, so 0 or less means that nothing is selected.
  Widget list = rpt_define_view().format_list;
  if (list == nullptr || row <= 0)
    return;
  qn_owned_text text(QnGetPanelListStr(list, row));
  if (text == nullptr)
    return;
  // Works on the text in place, so everything below sees the stripped name.
  strip_report_name(text.get());
  int locale = QnGetListData(list, row);
  set_current_format(text.get(), locale);
  report_format_display(text.get(), locale);
  // The date menu is set from the state that report_format_display has just filled in.
  // SaveFormatForm comes last so that it sees the finished form.
  set_date_format_menu(rpt_format_window_state().date_format.c_str());
  SaveFormatForm();
}

} // namespace

// ---- the openings

void report_format_display(const char *name_in, int locale)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  std::string name = name_in != nullptr ? name_in : "";
  // From here until ReportFormatCancel clears it, this flag makes the New, Edit and Open callbacks
  // return at once, so a form being edited is not overwritten by them.
  Format_form_active = 1;
  set_save_sensitive(false);
  XtSetSensitive(f->b_saveas, True);
  // Both are switched off first; fill_open_menus then sets them by whether there are saved
  // formats.
  XtSetSensitive(f->cb_rpt_format, False);
  XtSetSensitive(f->cb_delete, False);
  // load_rpt_format_entry is given only a name, so Report_locale must be set before it. Unlike the
  // save and reset callbacks, this function leaves the new locale in place.
  Report_locale = locale;
  fill_open_menus(name);
  Report_locale = locale;
  {
    // While this object lives, rpt_format_format_sel_cb ignores toggle changes, so loading a
    // format does not set off the rules meant for a user's choice. The braces end that state
    // before the window is shown.
    RptFormatFilling filling;
    if (!name.empty()) {
      load_rpt_format_entry(name.c_str());
      load_into_engine(name, locale);
      // Save is offered only for a named format; a new one has to go through Save As.
      set_save_sensitive(true);
    } else {
      rpt_format_clear(nullptr, nullptr, nullptr);
    }
  }
  set_window_title(name, locale);
  set_current_format(name.c_str(), locale);
  XtManageChild(f->p1);
  XtPopup(f->shell, XtGrabNone);
  XtMapWidget(f->shell);
  QnShowItem(f->shell);
  QnSetFocus(f->record_delim);
  // Radio behavior covers one menu only, so the other locale's menu is cleared by hand to leave no
  // second entry marked.
  clear_menu_toggles(rpt_format_other_locale_menu(locale));
  rpt_define_footer("");
  set_rpt_format_footer(f);
  rpt_define_view().buttons();
}

void NewReportFormatDisplay(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr || Format_form_active || rpt_define_busy())
    return;
  // The kind arrives as a pointer to an int; a null pointer or a value out of range falls back to
  // the file kind.
  int kind = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_KIND_FILE;
  if (kind < 0 || kind >= RPT_NUM_FORMATS)
    kind = RPT_KIND_FILE;
  set_current_format("", RPT_LOCALE_USER);
  // Opening with an empty name clears the form, so the preset must be applied after this call or
  // it would be lost.
  report_format_display("", RPT_LOCALE_USER);
  {
    RptFormatFilling filling;
    set_default_date_format();
    rpt_format_state_t s = rpt_format_window_state();
    // The four flags are set from kind after the preset, so no two of them can be true together:
    // for RPT_KIND_PIE only pie_chart is.
    apply_rpt_format_preset(kind, &s);
    s.file = kind == RPT_KIND_FILE;
    s.html = kind == RPT_KIND_HTML;
    s.pie_chart = kind == RPT_KIND_PIE;
    s.bar_chart = kind == RPT_KIND_BAR;
    set_rpt_format_window_state(s);
  }
  // The footer was already set for the cleared form, so it is set again now that the preset is in.
  set_rpt_format_footer(Rpt_format);
  SaveFormatForm();
}

void EditReportFormatDisplay(Widget, XtPointer, XtPointer)
{
  if (Rpt_format == nullptr || Format_form_active || rpt_define_busy())
    return;
  Widget list = rpt_define_view().format_list;
  if (list != nullptr)
    open_on_row(QnListFirstSelected(list));
}

void ReportFormatDisplay(Widget, XtPointer, XtPointer call_data)
{
  if (Rpt_format == nullptr || Format_form_active || rpt_define_busy())
    return;
  Widget list = rpt_define_view().format_list;
  int row = list != nullptr ? QnListFirstSelected(list) : 0;
  // A Motif list tells the activated row; the toolkit's list selects it.
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  // call_data is read as a Motif structure only once XmIsList has confirmed the widget; for the
  // toolkit's own list the selected row stands.
  if (list != nullptr && XmIsList(list) && cbs != nullptr && cbs->item_position > 0)
    row = cbs->item_position;
  open_on_row(row);
}

// ---- the buttons and menu entries

void ReportFormatCancel(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || !Format_form_active)
    return;
  // The question is asked only when the form has changed. If the user declines, the menu marks are
  // reset and the window stays open with its contents.
  if (FormatFormChanged() && !notice_yes_no(f->shell, "Report Format changed, cancel without saving changes?")) {
    reset_rpt_format_menu();
    return;
  }
  // Cleared before the Definition window's buttons are refreshed at the end, so that they are
  // worked out with this window closed.
  Format_form_active = 0;
  // The dialogs opened from the window go with it.
  popdown_rpt_save(RPT_DIALOG_FORMAT);
  popdown_rpt_mod(RPT_DIALOG_FORMAT);
  XtPopdown(f->shell);
  rpt_define_view().buttons();
}

void rpt_format_save_setup(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || is_busy(QnMainWin()))
    return;
  const std::string current_name = get_current_format();
  const int current_locale = get_current_format_locale();
  // The save routine takes no locale, so Report_locale is switched to that of the current format
  // and put back at the end.
  int kept = Report_locale;
  Report_locale = current_locale;
  // A named format is stored under its own name without asking; an unnamed one opens the Save
  // dialog.
  if (!current_name.empty()) {
    QN_FRAME_BUSY(f->shell, 1);
    std::string id = current_name;
    const char *word = locales[locale_index(current_locale)];
    // Nonzero means failure. Either way the code goes on to lift the busy state, so a return added
    // in between would have to lift it too.
    if (save_rpt_format_entry(id.data()) != 0) {
      notice_continue(f->shell, Rpt_error_msg);
      rpt_format_left_footer(std::string("Failed to save ") + word + " report format '" + current_name + "'!");
    } else {
      rpt_format_left_footer(std::string("Saved ") + word + " report format '" + current_name + "'.");
      if (Widget list = rpt_define_view().format_list)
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

void rpt_format_reset(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  const std::string current_name = get_current_format();
  const int current_locale = get_current_format_locale();
  int kept = Report_locale;
  Report_locale = current_locale;
  {
    RptFormatFilling filling;
    // Goes back to the stored version of the current format, or to an empty form when there is no
    // name.
    if (!current_name.empty()) {
      load_rpt_format_entry(current_name.c_str());
      load_into_engine(current_name, current_locale);
    } else {
      rpt_format_clear(nullptr, nullptr, nullptr);
    }
  }
  Report_locale = kept;
  SaveFormatForm();
  rpt_define_footer("");
  set_rpt_format_footer(f);
}

void mod_rpt_format(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr)
    return;
  int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  // The locale is switched only while the dialog is set up; the delete callback determines its own
  // locale again.
  int kept = Report_locale;
  Report_locale = locale;
  show_mod_rpt(Rpt_format->shell, RPT_DIALOG_FORMAT, locale, ReportFormatModDelete);
  Report_locale = kept;
  rpt_format_left_footer("");
}

void rpt_format_format_sel_cb(Widget w, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // Acts only for the toggle being switched on, because the one switched off reports as well.
  // Without call data the widget's own state decides, and changes made during a filling are
  // ignored.
  if (Rpt_format == nullptr || (cbs != nullptr && !cbs->set) || !XmToggleButtonGetState(w) || RptFormatFilling::on())
    return;
  rpt_format_form_t *f = Rpt_format;
  {
    RptFormatFilling filling;
    // The pie and bar toggles share the last branch, since neither is the file nor the HTML
    // button.
    if (w == f->b_file_format)
      set_file_format_form_items();
    else if (w == f->b_html_format)
      set_html_format_form_items();
    else
      set_chart_format_form_items();
  }
  set_rpt_format_footer(f);
}

void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || cbs == nullptr || !cbs->set)
    return;
  // The clicked entry is already marked in the menu by now, so declining has to reset the marks to
  // the format still in the form.
  if (FormatFormChanged() && !notice_yes_no(f->shell, "Report Format changed, continue without saving changes?")) {
    reset_rpt_format_menu();
    return;
  }
  int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  // The entry's label is the format's name, so changing how labels are shown would change what
  // gets loaded.
  qn_owned_text label(QnGetLabelString(w));
  std::string name = label != nullptr ? label.get() : "";
  Report_locale = locale;
  {
    RptFormatFilling filling;
    load_rpt_format_entry(name.c_str());
  }
  load_into_engine(name, locale);
  set_save_sensitive(true);
  XtSetSensitive(f->b_saveas, True);
  clear_menu_toggles(rpt_format_other_locale_menu(locale));
  rpt_format_left_footer("");
  set_window_title(name, locale);
  set_current_format(name.c_str(), locale);
  if (Widget list = rpt_define_view().format_list)
    SetListItem(list, name.c_str());
  set_rpt_format_footer(f);
  rpt_define_view().buttons();
  SaveFormatForm();
}

// ---- the Save and Delete dialogs

void show_rpt_format_save(Widget parent)
{
  Rpt_format_save = show_rpt_save(parent, RPT_DIALOG_FORMAT, ReportFormatSaveOk, ReportFormatSaveCancel);
}

void ReportFormatSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  // A format without an output kind is not stored. The dialog is taken down before the notice is
  // shown, and rpt_save_leave is called here as on the other failing exits.
  if (GetReportFormatString()[0] == '\0') {
    rpt_save_pop_down(s);
    notice_continue(f->shell, "Please select an output format.");
    QN_FRAME_BUSY(f->shell, 0);
    rpt_save_leave(s);
    return;
  }
  // An empty name means the entry was refused; the two menus are passed along for the check.
  const std::string name = rpt_save_checked(s, "Please enter a format name.", f->rpt_database_format_menu,
                                            f->rpt_personal_format_menu, "Format");
  if (name.empty())
    return rpt_save_leave(s);
  const int locale = rpt_save_locale(s);
  if (!rpt_save_stored(s, name, locale, save_rpt_format_entry, "format", f->shell, f->p1))
    return rpt_save_leave(s);
  rpt_save_refill_definition_lists(true, name);
  QN_FRAME_BUSY(f->shell, 0);
  // Opening the window again on the stored entry titles it, marks the entry
  // in the Open menus and makes it the current format.
  report_format_display(name.c_str(), locale);
  // Read back from the field after the form was refilled, so the menu agrees with what is shown.
  // The returned string belongs to this function and is freed below.
  char *date = QnTextFieldGetString(f->date_format);
  set_date_format_menu(date != nullptr ? date : "");
  free(date);
  SaveFormatForm();
  // Said after report_format_display, which sets the footer itself and would replace the message.
  rpt_save_say_saved(f->p1, locale, "format", name);
  rpt_save_close_stored(s, reset_rpt_format_menu);
}

void ReportFormatSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  rpt_save_cancel(static_cast<rpt_save_w1_objects *>(client_data), Rpt_format != nullptr ? Rpt_format->p1 : nullptr);
}

void ReportFormatModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_format_form_t *f = Rpt_format;
  std::string name;
  int locale = RPT_LOCALE_USER;
  // Without a usable selection nothing is changed.
  if (f == nullptr || !rpt_mod_selected(m, &name, &locale))
    return;
  // Lives until the function returns, so it covers find_rpt_setup and delete_rpt_entry, which take
  // no locale of their own.
  ReportLocaleKept keep(locale);
  // Only a result of 1 leads to the question; with any other result the deletion goes ahead
  // unasked.
  if (find_rpt_setup(name.c_str(), RPT_FORMAT) == 1) {
    const std::string ask = "Format '" + name + "' is referenced by other reports, delete anyways?";
    if (!notice_yes_no(f->shell, ask.c_str())) {
      char footer[256];
      // A long name is cut to fit the 256 bytes, terminator included.
      snprintf(footer, sizeof footer, "Failed to delete %s report format '%s'!", locales[locale_index(locale)], name.c_str());
      QnSetLeftFooter(f->p1, footer);
      return;
    }
  }
  QN_FRAME_BUSY(m->w1, 1);
  if (delete_rpt_entry(name.c_str(), RPT_FORMAT) != 0) {
    // The busy state is lifted before the failure is reported, and the lists and menus below are
    // left alone.
    QN_FRAME_BUSY(m->w1, 0);
    rpt_mod_failure(m, f->p1, "format", locale, name);
    return;
  }
  // Both name and locale must match, because the same name can exist in either locale. The form
  // keeps its contents, but with the name gone Save is switched off and only Save As can store it.
  if (name == get_current_format() && locale == get_current_format_locale()) {
    QnSetTitle(f->shell, "Report Format");
    set_current_format("", locale);
    XtSetSensitive(f->b_save, False);
    XtSetSensitive(f->mb_save, False);
  }
  if (rpt_define_view().format_list != nullptr)
    RemoveListItem(rpt_define_view().format_list, name.c_str(), locale);
  // The same choice picks the Open menu, its cascade and the Delete entry, so all three belong to
  // the locale of the deleted format.
  const bool database = locale == RPT_LOCALE_DATABASE;
  rpt_mod_drop_from_open_menu(database ? f->rpt_database_format_menu : f->rpt_personal_format_menu,
                              database ? f->cb_rpt_database_format : f->cb_rpt_personal_format, name.c_str());
  char footer[256];
  snprintf(footer, sizeof footer, "Deleted %s report format '%s'.", locales[locale_index(locale)], name.c_str());
  QnSetLeftFooter(f->p1, footer);
  rpt_mod_reload_after(m, RPT_DIALOG_FORMAT, locale, database ? f->b_modify_database : f->b_modify_personal);
  set_rpt_cascade_menus();
  rpt_define_view().buttons();
  QN_FRAME_BUSY(m->w1, 0);
}
