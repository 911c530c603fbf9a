// The Report Filter window's openings and its Save, Reset and Close, and
// the choice of a saved filter from its Open menu.
#include "report_filter_window.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_cursor.h"
#include "gui_client.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_errors.h"
#include "report_define_window.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_filter_selections.h"
#include "report_menus.h"
#include "time_dialogs.h"
#include "win_toolbox.h"

namespace {

// Opening, saving, resetting, switching and closing a filter all keep three things in step: the
// window's fields, the engine's loaded filter and the current filter's name and locale. The
// openers end in report_filter_display, which fills the window and marks it open, and a choice
// from the Open menu goes through rpt_filter_sel_cb. Report_locale selects the file, so it is set
// before a filter is loaded or saved. SaveFilterForm records the state that FilterFormChanged
// later compares with, so it follows a load. set_define_buttons comes after changes to the open
// flag or the current filter, because it reads them.
bool main_busy()
{
  Widget main = QnMainWin();
  return main != nullptr && is_busy(main);
}

const char *locale_word(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

// The window's panel no longer fits the current group's attributes (a
// group switch since it was built): it is built anew before it shows.
void fit_panel()
{
  if (!rpt_filter_panel_fits())
    populate_rpt_form(0);
}

// The saved filter into the window and into the engine.
void load_both(const char *name)
{
  // Both calls depend on Report_locale, the second by argument, so callers set it first. The
  // engine's call takes a writable buffer, which the local copy supplies; a null name becomes an
  // empty one.
  load_rpt_setup(name, RPT_FILTER);
  std::string id = name != nullptr ? name : "";
  get_rpt_setup(App_name, id.data(), RPT_FILTER, Report_locale);
}

// The openers do nothing while the Definition window is busy or this one
// is open.
bool may_open()
{
  return Rpt_filter != nullptr && !Filter_form_active && (Rpt_define == nullptr || !is_busy(Rpt_define->shell));
}

void definition_footer(const char *text)
{
  if (Rpt_define != nullptr)
    QnSetLeftFooter(Rpt_define->f1, text);
}

// The filter's row in the Definition window's filter list.
void select_in_definition(const char *name)
{
  if (Rpt_define != nullptr && Rpt_define->l_filter != nullptr)
    SetListItem(Rpt_define->l_filter, name);
}

void open_row(Widget list, int row)
{
  char *text = QnGetPanelListStr(list, row);
  std::string name = text != nullptr ? text : "";
  free(text);
  // The strip shortens the text in place but the string object keeps its old length, so it is
  // resized to match. "Daily *" has length 7 and must become 5, or later joins would carry a null
  // and the old tail.
  strip_report_name(name.data());
  name.resize(strlen(name.c_str()));
  const int locale = QnGetListData(list, row);
  set_current_filter(name.c_str(), locale);
  report_filter_display(name.c_str(), locale);
}

// The Open menus and Delete entries for the saved filters of both locales;
// true when either has any.
bool fill_open_menus(const char *name)
{
  rpt_filter_form_t *fw = Rpt_filter;
  bool any = false;
  for (int locale : {RPT_LOCALE_DATABASE, RPT_LOCALE_USER}) {
    const bool database = locale == RPT_LOCALE_DATABASE;
    // The call is made before the results are combined, so the User menu is filled even when the
    // Database one already has entries.
    const bool some = fill_locale_open_menu(
        locale, name, database ? fw->rpt_database_filter_menu : fw->rpt_personal_filter_menu,
        database ? fw->cb_rpt_database_filter : fw->cb_rpt_personal_filter,
        database ? fw->b_modify_database : fw->b_modify_personal, "FILTER");
    any = any || some;
  }
  return any;
}

void set_save_sensitive(bool on)
{
  XtSetSensitive(Rpt_filter->b_save, on ? True : False);
  XtSetSensitive(Rpt_filter->mb_save, on ? True : False);
  // Save As stays available because it asks for a name, while Save needs a filter that already has
  // one.
  XtSetSensitive(Rpt_filter->b_saveas, True);
}

} // namespace

void report_filter_display(const char *name, int locale)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || Filter_form_active)
    return;
  fit_panel();
  // Counting is held off while the fields are being filled. It is enabled again near the end,
  // followed by a single count over the finished settings.
  disable_rpt_filter_count_em();
  Filter_form_active = 1;
  set_save_sensitive(false);
  // The Open and Delete menus start greyed and come back only if one of the locales has a saved
  // filter.
  XtSetSensitive(fw->cb_rpt_filter, False);
  XtSetSensitive(fw->cb_delete, False);
  std::string id = name != nullptr ? name : "";
  const bool named = !id.empty();

  const bool any = fill_open_menus(named ? id.c_str() : nullptr);
  if (any) {
    XtSetSensitive(fw->cb_rpt_filter, True);
    XtSetSensitive(fw->cb_delete, True);
  }
  // This has to precede load_both, which reads the filter from the file of this locale.
  Report_locale = locale;
  if (named) {
    // A locale of -1 gives the plain title; otherwise User with the name Daily gives "User Report
    // Filter - Daily".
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
  set_current_filter(id.c_str(), locale);
  Filter_form_locale = locale;
  QnShowItem(fw->shell);
  // The snapshot comes after the fields are loaded or cleared, so a window that was just opened
  // counts as unchanged.
  SaveFilterForm();
  reset_rpt_filter_menu();
  QnSetLeftFooter(fw->f1, "");
  definition_footer("");
  set_rpt_filter_footer(fw);
  enable_rpt_filter_count_em();
  rpt_filter_count_em();
  // This runs last because the Definition window's buttons depend on the open flag and the current
  // filter set above.
  set_define_buttons();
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
  const int row = Rpt_define != nullptr ? QnListFirstSelected(Rpt_define->l_filter) : 0;
  // With no row selected, editing opens the same blank User filter as New does.
  if (row <= 0) {
    set_current_filter("", RPT_LOCALE_USER);
    report_filter_display("", RPT_LOCALE_USER);
    return;
  }
  open_row(Rpt_define->l_filter, row);
}

void ReportFilterDisplay(Widget w, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  // List positions count from 1, so a smaller one means no row was hit.
  if (!may_open() || cbs == nullptr || cbs->item_position < 1)
    return;
  // The row is selected before opening so that the Definition window's list agrees with the filter
  // being shown.
  QnSelect(w, cbs->item_position);
  open_row(w, cbs->item_position);
}

void rpt_filter_cascade_menus()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || !Filter_form_active)
    return;
  const Boolean any = GetMenuCount(fw->rpt_database_filter_menu) > 0 || GetMenuCount(fw->rpt_personal_filter_menu) > 0
                          ? True
                          : False;
  XtSetSensitive(fw->cb_rpt_filter, any);
  XtSetSensitive(fw->cb_delete, any);
}

void rpt_filter_save_setup(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || main_busy())
    return;
  std::string name = get_current_filter();
  // A filter that was never named has no entry to overwrite, so saving turns into Save As.
  if (name.empty()) {
    rpt_filter_save_setup_as(nullptr, nullptr, nullptr);
    return;
  }
  const int locale = get_current_filter_locale();
  const int keep = Report_locale;
  // The writer works on the file Report_locale chooses, so it is pointed at the filter's own
  // locale for this one call and then restored, whatever the result.
  Report_locale = locale;
  QN_FRAME_BUSY(fw->shell, 1);
  const int r = save_rpt_window_setup(name.data(), RPT_FILTER);
  QN_FRAME_BUSY(fw->shell, 0);
  Report_locale = keep;
  std::string footer;
  // Zero means saved. Only then is the row selected in the Definition window; a failure shows the
  // writer's message and names the filter in the footer.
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
  // The menu entry passes the address of its locale; without one the User filters are listed.
  const int locale = client_data != nullptr ? *static_cast<const int *>(client_data) : RPT_LOCALE_USER;
  show_mod_rpt_filter(Rpt_filter->shell, locale);
}

void reset_rpt_filter(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // The locale is set before the reload so that the settings come from the file this filter was
  // saved in.
  Report_locale = get_current_filter_locale();
  const std::string name = get_current_filter();
  if (!name.empty()) {
    load_both(name.c_str());
  } else {
    // An unnamed filter has nothing saved to return to, so reset clears the fields, with counting
    // off until they are all empty.
    disable_rpt_filter_count_em();
    clear_rpt_filter(nullptr, nullptr, nullptr);
    enable_rpt_filter_count_em();
  }
  SaveFilterForm();
  QnSetLeftFooter(fw->f1, "");
  definition_footer("");
  set_rpt_filter_footer(fw);
  rpt_filter_count_em();
}

void ReportFilterCancel(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || main_busy())
    return;
  // The question is asked only when something changed. On No the window stays open and the Open
  // menu is set back to the current filter.
  if (FilterFormChanged() && !notice_yes_no(fw->shell, "Report Filter changed, cancel without saving changes?")) {
    reset_rpt_filter_menu();
    return;
  }
  forget_filter_form();
  // The dialogs are shells of their own, so each is popped down here rather than left standing
  // over a closed window.
  popdown_rpt_save(RPT_FILTER);
  popdown_rpt_mod(RPT_FILTER);
  if (Time_range_p1 != nullptr)
    XtPopdown(Time_range_p1->p1);
  // The flag is cleared before set_define_buttons runs, since that call reads it; left at 1 it
  // would also make the openers refuse to show the window again.
  Filter_form_active = 0;
  Filter_form_locale = -1;
  XtPopdown(fw->shell);
  set_define_buttons();
}

void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  rpt_filter_form_t *fw = Rpt_filter;
  // Choosing another entry also reports the toggle that goes off; only the one being set may load
  // a filter.
  if (fw == nullptr || cbs == nullptr || !cbs->set)
    return;
  if (FilterFormChanged() && !notice_yes_no(fw->shell, "Report Filter changed, continue without saving changes?")) {
    // The click has already moved the toggle, so a refusal must put it back. The current filter is
    // still the old one here, as it changes only further down.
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
  // Each locale has its own pulldown, so setting a toggle in one does not clear the other, and
  // that is done by hand.
  clear_menu_toggles(locale == RPT_LOCALE_DATABASE ? fw->rpt_personal_filter_menu : fw->rpt_database_filter_menu);
  QnSetLeftFooter(fw->f1, "");
  QnSetTitle(fw->shell, (std::string(locale_word(locale)) + " Report Filter - " + name).c_str());
  set_current_filter(name.c_str(), locale);
  select_in_definition(name.c_str());
  set_rpt_filter_footer(fw);
  set_define_buttons();
  rpt_filter_count_em();
  // The newly loaded filter becomes the state that later changes are measured against.
  SaveFilterForm();
}
