// The Report Filter window's openings, its Save, Save As, Delete, Reset and
// Close with the Save and Delete dialogs' parts for filters, and the choice
// of a saved filter from its Open menu.
#include "report_filter_actions.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_cursor.h"
#include "gui_client.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "report_current.h"
#include "report_definitions.h"
#include "report_delete_dialogs.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_filter_controls.h"
#include "report_filter_form.h"
#include "report_filter_panel.h"
#include "report_filter_selections.h"
#include "report_menus.h"
#include "report_save.h"
#include "report_save_dialogs.h"
#include "time_dialogs.h"
#include "win_toolbox.h"

namespace {

// Keeps the form, the saved entry and the engine's settings in step while the user opens,
// switches, resets, saves or deletes filters. The three openers test may_open and end in
// report_filter_display, which fits the panel, loads or clears the form, records the current
// filter and shows the shell. The paths share the current filter's name and locale, Report_locale,
// which is set before an entry is loaded, and Filter_form_active, which decides whether an opening
// goes ahead. SaveFilterForm is called after the form is filled, because Close and the Open menu
// ask FilterFormChanged before they drop its contents.
bool main_busy()
{
  Widget main = QnMainWin();
  return main != nullptr && is_busy(main);
}

// Every locale other than RPT_LOCALE_DATABASE takes word 0, a negative one too, so
// report_filter_display tests for a negative locale before it puts this word in a title.
const char *locale_word(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

// The window's panel no longer fits the current group's attributes (a
// group switch since it was built): it is built anew before it shows.
void fit_panel()
{
  // Loading and clearing write into the panel's items, so the rebuild has to come before either of
  // them.
  if (!rpt_filter_panel_fits())
    populate_rpt_form(0);
}

// The saved filter into the window and into the engine.
void load_both(const char *name)
{
  // Two reads are needed: the first fills the form, whose toggles are set without callbacks, and
  // the second fills the engine's settings. Report_locale must already be the filter's locale. The
  // copy gives get_rpt_setup a writable buffer and turns a null name into an empty one.
  load_rpt_filter_entry(name);
  std::string id = name != nullptr ? name : "";
  get_rpt_setup(App_name, id.data(), RPT_FILTER, Report_locale);
}

// The openers do nothing while the Definition window is busy or this one
// is open.
bool may_open()
{
  // report_filter_display repeats the first two tests but not the busy one, so an opener that left
  // this out could open over a busy Definition window.
  return Rpt_filter != nullptr && !Filter_form_active && !rpt_define_busy();
}

// The filter's row in the Definition window's filter list.
void select_in_definition(const char *name)
{
  if (rpt_define_view().filter_list != nullptr)
    SetListItem(rpt_define_view().filter_list, name);
}

void open_row(Widget list, int row)
{
  char *text = QnGetPanelListStr(list, row);
  std::string name = text != nullptr ? text : "";
  free(text);
  // The name is edited inside the string's own buffer, which leaves the string's length as it was.
  // The resize cuts it at the new terminator; without it the leftover bytes would stay part of the
  // name and spoil comparisons.
  strip_report_name(name.data());
  name.resize(strlen(name.c_str()));
  // The row's data is the filter's locale, needed beside the name because database and user
  // filters are kept apart.
  const int locale = QnGetListData(list, row);
  set_current_filter(name.c_str(), locale);
  report_filter_display(name.c_str(), locale);
}

// The Open menus and Delete entries for the saved filters of both locales;
// true when either has any.
bool fill_open_menus(const char *name)
{
  bool any = false;
  for (int locale : {RPT_LOCALE_DATABASE, RPT_LOCALE_USER}) {
    // The call stands on its own line so that both menus are filled. Written as any ||
    // fill_rpt_filter_open_menu(...), it would skip the user menu as soon as the database had a
    // filter.
    const bool some = fill_rpt_filter_open_menu(Rpt_filter, locale, name);
    any = any || some;
  }
  return any;
}

void set_save_sensitive(bool on)
{
  XtSetSensitive(Rpt_filter->b_save, on ? True : False);
  XtSetSensitive(Rpt_filter->mb_save, on ? True : False);
  // Save As stays available whatever the argument, since it asks for a name of its own and needs
  // no current filter.
  XtSetSensitive(Rpt_filter->b_saveas, True);
}

} // namespace

void report_filter_display(const char *name, int locale)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || Filter_form_active)
    return;
  fit_panel();
  // Counting goes off before the form is touched, because clear_rpt_filter ends in a count of its
  // own. The count at the end is made when form, title and menus agree.
  disable_rpt_filter_count_em();
  Filter_form_active = 1;
  set_save_sensitive(false);
  // Both cascades start insensitive and are freed only when either locale has a saved filter, so
  // the user is not led into empty menus.
  XtSetSensitive(fw->cb_rpt_filter, False);
  XtSetSensitive(fw->cb_delete, False);
  std::string id = name != nullptr ? name : "";
  const bool named = !id.empty();

  const bool any = fill_open_menus(named ? id.c_str() : nullptr);
  if (any) {
    XtSetSensitive(fw->cb_rpt_filter, True);
    XtSetSensitive(fw->cb_delete, True);
  }
  // Set before load_both, which reads the entry under this locale.
  Report_locale = locale;
  if (named) {
    std::string title = locale < 0 ? std::string("Report Filter")
                                   : std::string(locale_word(locale)) + " Report Filter - " + id;
    QnSetTitle(fw->shell, title.c_str());
    load_both(id.c_str());
    set_save_sensitive(true);
  } else {
    std::string title = locale < 0 ? std::string("Report Filter") : std::string(locale_word(locale)) + " Report Filter";
    QnSetTitle(fw->shell, title.c_str());
    set_save_sensitive(false);
    disable_rpt_filter_count_em();
    clear_rpt_filter(nullptr, nullptr, nullptr);
  }
  // Recorded before reset_rpt_filter_menu below, which marks the entry of whatever filter is
  // current.
  set_current_filter(id.c_str(), locale);
  Filter_form_locale = locale;
  QnShowItem(fw->shell);
  // Taken only after the form is filled; taken earlier, the loading itself would count as an edit
  // and Close would ask about unsaved changes.
  SaveFilterForm();
  reset_rpt_filter_menu();
  QnSetLeftFooter(fw->f1, "");
  rpt_define_footer("");
  set_rpt_filter_footer(fw);
  enable_rpt_filter_count_em();
  rpt_filter_count_em();
  rpt_define_view().buttons();
}

void NewReportFilterDisplay(Widget, XtPointer, XtPointer)
{
  if (!may_open())
    return;
  set_current_filter("", RPT_LOCALE_USER);
  report_filter_display("", RPT_LOCALE_USER);
}

void EditReportFilterDisplay(Widget, XtPointer, XtPointer)
{
  if (!may_open())
    return;
  Widget list = rpt_define_view().filter_list;
  const int row = list != nullptr ? QnListFirstSelected(list) : 0;
  // Rows count from 1, so 0 covers both a missing list and a list without a selection, and a new
  // user filter is opened instead.
  if (row <= 0) {
    set_current_filter("", RPT_LOCALE_USER);
    report_filter_display("", RPT_LOCALE_USER);
    return;
  }
  open_row(list, row);
}

void ReportFilterDisplay(Widget w, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  if (!may_open() || cbs == nullptr || cbs->item_position < 1)
    return;
  // The double-clicked row is also made the selected one, so that the Edit entry, which goes by
  // the selection, means the same filter.
  QnSelect(w, cbs->item_position);
  open_row(w, cbs->item_position);
}


void rpt_filter_save_setup(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || main_busy())
    return;
  std::string name = get_current_filter();
  // An unnamed filter has no entry to write to, so Save turns into Save As and the dialog supplies
  // name and locale.
  if (name.empty()) {
    rpt_filter_save_setup_as(nullptr, nullptr, nullptr);
    return;
  }
  const int locale = get_current_filter_locale();
  const int keep = Report_locale;
  // The entry is written under the filter's own locale, whatever Report_locale holds at the
  // moment. The old value is put back before the result is looked at, so success and failure both
  // leave it unchanged.
  Report_locale = locale;
  QN_FRAME_BUSY(fw->shell, 1);
  const int r = save_rpt_filter_entry(name.data());
  QN_FRAME_BUSY(fw->shell, 0);
  Report_locale = keep;
  std::string footer;
  if (r != 0) {
    notice(fw->shell, Rpt_error_msg);
    footer = std::string("Failed to save ") + locale_word(locale) + " report filter '" + name + "'!";
  } else {
    footer = std::string("Saved ") + locale_word(locale) + " report filter '" + name + "'.";
    select_in_definition(name.c_str());
  }
  QnSetLeftFooter(fw->f1, footer.c_str());
  SaveFilterForm();
}

void rpt_filter_save_setup_as(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr || main_busy())
    return;
  show_rpt_filter_save(Rpt_filter->shell);
  SaveFilterForm();
}

void mod_rpt_filter(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  // The locale is read through the pointer when the entry is chosen, so the int it points to has
  // to outlive the menu. Null means the user locale.
  const int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  show_mod_rpt(Rpt_filter->shell, RPT_DIALOG_FILTER, locale, ReportFilterModDelete);
}

void reset_rpt_filter(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  Report_locale = get_current_filter_locale();
  const std::string name = get_current_filter();
  if (!name.empty()) {
    load_both(name.c_str());
  } else {
    // clear_rpt_filter ends with a count, which is held back here because the function asks for
    // one itself at its end.
    disable_rpt_filter_count_em();
    clear_rpt_filter(nullptr, nullptr, nullptr);
    enable_rpt_filter_count_em();
  }
  SaveFilterForm();
  QnSetLeftFooter(fw->f1, "");
  rpt_define_footer("");
  set_rpt_filter_footer(fw);
  rpt_filter_count_em();
}

void ReportFilterCancel(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || main_busy())
    return;
  // Refusing leaves the window open with its contents, and only the Open menu's marks are set
  // again. An unchanged form closes without a question.
  if (FilterFormChanged() && !notice_yes_no(fw->shell, "Report Filter changed, cancel without saving changes?")) {
    reset_rpt_filter_menu();
    return;
  }
  forget_filter_form();
  popdown_rpt_save(RPT_DIALOG_FILTER);
  popdown_rpt_mod(RPT_DIALOG_FILTER);
  if (Time_range_p1 != nullptr)
    XtPopdown(Time_range_p1->p1);
  // The flag is cleared before the Definition window's buttons are refreshed, and it lets the next
  // opening through. The locale -1 stands for no filter shown.
  Filter_form_active = 0;
  Filter_form_locale = -1;
  XtPopdown(fw->shell);
  rpt_define_view().buttons();
}

void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  rpt_filter_form_t *fw = Rpt_filter;
  // A value-changed callback also comes when a toggle goes off; without the test on set, the entry
  // losing its mark would be loaded.
  if (fw == nullptr || cbs == nullptr || !cbs->set)
    return;
  if (FilterFormChanged() && !notice_yes_no(fw->shell, "Report Filter changed, continue without saving changes?")) {
    // The clicked toggle is already on by now. The current filter has not changed yet, so the
    // reset moves the mark back to the filter still in the window.
    reset_rpt_filter_menu();
    return;
  }
  const int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  char *label = QnGetLabelString(w);
  std::string name = label != nullptr ? label : "";
  free(label);
  Report_locale = locale;
  Filter_form_locale = locale;
  load_both(name.c_str());
  set_save_sensitive(true);
  // The two locales have separate menus, so a choice in one does not unmark the other; clearing it
  // leaves one marked entry across both.
  clear_menu_toggles(locale == RPT_LOCALE_DATABASE ? fw->rpt_personal_filter_menu : fw->rpt_database_filter_menu);
  QnSetLeftFooter(fw->f1, "");
  QnSetTitle(fw->shell, (std::string(locale_word(locale)) + " Report Filter - " + name).c_str());
  set_current_filter(name.c_str(), locale);
  select_in_definition(name.c_str());
  set_rpt_filter_footer(fw);
  rpt_define_view().buttons();
  rpt_filter_count_em();
  SaveFilterForm();
}

// ---- the Save and Delete dialogs

void show_rpt_filter_save(Widget parent)
{
  Rpt_filter_save = show_rpt_save(parent, RPT_DIALOG_FILTER, ReportFilterSaveOk, ReportFilterSaveCancel);
}

void ReportFilterSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  const std::string name = rpt_save_checked(s, "Please enter a filter name.", fw->rpt_database_filter_menu,
                                            fw->rpt_personal_filter_menu, "Filter");
  // An empty name means the check did not pass, and the form stays as it is.
  if (name.empty())
    return rpt_save_leave(s);
  const int locale = rpt_save_locale(s);
  if (!rpt_save_stored(s, name, locale, save_rpt_filter_entry, "filter", fw->shell, fw->f1))
    return rpt_save_leave(s);
  rpt_save_refill_definition_lists(false, name);
  QN_FRAME_BUSY(fw->shell, 0);
  // Opened again on the stored entry (it refuses while marked open).
  Filter_form_active = 0;
  report_filter_display(name.c_str(), locale);
  SaveFilterForm();
  rpt_filter_count_em();
  // Said after the window is opened again, because report_filter_display empties the left footer
  // and would wipe the message.
  rpt_save_say_saved(fw->f1, locale, "filter", name);
  rpt_save_close_stored(s, reset_rpt_filter_menu);
}

void ReportFilterSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  rpt_save_cancel(static_cast<rpt_save_w1_objects *>(client_data), Rpt_filter != nullptr ? Rpt_filter->f1 : nullptr);
}

void ReportFilterModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_filter_form_t *fw = Rpt_filter;
  std::string name;
  int locale = RPT_LOCALE_USER;
  if (fw == nullptr || !rpt_mod_selected(m, &name, &locale))
    return;
  // Held as a scope object, so its end comes on each return below without a line of its own.
  ReportLocaleKept keep(locale);
  if (find_rpt_setup(name.c_str(), RPT_FILTER) == 1) {
    const std::string ask = "Filter '" + name + "' is referenced by other reports, delete anyways?";
    if (!notice_yes_no(fw->shell, ask.c_str()))
      return;
  }
  QN_FRAME_BUSY(m->w1, 1);
  // The title, lists and menus are changed only once the entry is gone. A failure lifts the busy
  // state and leaves them as they were.
  if (delete_rpt_entry(name.c_str(), RPT_FILTER) != 0) {
    QN_FRAME_BUSY(m->w1, 0);
    rpt_mod_failure(m, fw->f1, "filter", locale, name);
    return;
  }
  // Name and locale must both match, since the other locale may hold a filter of the same name.
  // The form keeps its contents and loses only its name, so Save goes insensitive while Save As
  // can still store them.
  if (name == get_current_filter() && locale == get_current_filter_locale()) {
    QnSetTitle(fw->shell, "Report Filter");
    set_current_filter("", locale);
    XtSetSensitive(fw->b_save, False);
    XtSetSensitive(fw->mb_save, False);
  }
  if (rpt_define_view().filter_list != nullptr)
    RemoveListItem(rpt_define_view().filter_list, name.c_str(), locale);
  const bool database = locale == RPT_LOCALE_DATABASE;
  rpt_mod_drop_from_open_menu(database ? fw->rpt_database_filter_menu : fw->rpt_personal_filter_menu,
                              database ? fw->cb_rpt_database_filter : fw->cb_rpt_personal_filter, name.c_str());
  char footer[256];
  // A long name is cut to fit the 256 bytes, terminator included.
  snprintf(footer, sizeof footer, "Deleted %s report filter '%s'.", locale_word(locale), name.c_str());
  QnSetLeftFooter(fw->f1, footer);
  rpt_mod_reload_after(m, RPT_DIALOG_FILTER, locale, database ? fw->b_modify_database : fw->b_modify_personal);
  set_rpt_cascade_menus();
  rpt_define_view().buttons();
  QN_FRAME_BUSY(m->w1, 0);
}
