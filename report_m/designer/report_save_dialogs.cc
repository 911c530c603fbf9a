// The Save dialogs of the report designer's three windows.
#include "report_save_dialogs.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "report_define_window.h"
#include "report_designer.h"
#include "report_filter_window.h"
#include "report_format_window.h"
#include "report_menus.h"
#include "report_host.h"
#include "win_toolbox.h"

rpt_save_w1_objects *Rpt_define_save = nullptr;
rpt_save_w1_objects *Rpt_filter_save = nullptr;
rpt_save_w1_objects *Rpt_format_save = nullptr;

namespace {

// A stored name has at most this many characters.
constexpr int Name_max = 50;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

struct kind_t {
  const char *title, *help, *what;
  XtCallbackProc ok, cancel;
};

const kind_t Kinds[] = {
    {"Save Report Definition", "Report_definition_save.help", "definition", ReportDefineSaveOk, ReportDefineSaveCancel},
    {"Save Report Filter", "Report_filter_save.help", "filter", ReportFilterSaveOk, ReportFilterSaveCancel},
    {"Save Report Format", "Report_format_save.help", "format", ReportFormatSaveOk, ReportFormatSaveCancel},
};

rpt_save_w1_objects **record_of(int type)
{
  return type == 0 ? &Rpt_define_save : type == 1 ? &Rpt_filter_save : &Rpt_format_save;
}

int locale_of(const rpt_save_w1_objects *s)
{
  return XmToggleButtonGetState(s->b_database) ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
}

const char *word_of(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

std::string name_in(const rpt_save_w1_objects *s)
{
  char *text = QnTextFieldGetString(s->t_name);
  std::string name = text != nullptr ? text : "";
  free(text);
  return name;
}

bool ends_with(const std::string &s, const std::string &tail)
{
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A pasted TAB or line break would split the entry's lines in the file,
// and the lists' decorations would be cut from a name ending in one.
bool name_refused(Widget over, const std::string &name)
{
  if (name.find_first_of("\t\r\n") == std::string::npos && !ends_with(name, " *") &&
      !ends_with(name, " (Database)") && !ends_with(name, " (Personal)"))
    return false;
  notice_continue(over, "A name cannot hold a tab or a line break, nor end in \" *\", \" (Database)\" or "
                        "\" (Personal)\".");
  return true;
}

void pop_down(rpt_save_w1_objects *s)
{
  if (s != nullptr && XtIsManaged(s->p1))
    XtUnmanageChild(s->p1);
  if (s != nullptr)
    XtPopdown(s->w1);
}

// Every way out of a dialog leaves the locale that was in force before it.
void leave(rpt_save_w1_objects *s)
{
  Report_locale = s->kept_locale;
}

void wm_close(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  if (Kinds[s->type].cancel != nullptr)
    Kinds[s->type].cancel(s->w1, s, nullptr);
}

void help_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  ShowHelp(w, client_data, call_data);
}

// The checks common to both Ok callbacks; the name to store or "" when
// the dialog stays open (the locale is then already restored).
std::string checked(rpt_save_w1_objects *s, const char *empty_notice, Widget database_menu, Widget personal_menu,
                    const char *kind_word)
{
  const std::string name = name_in(s);
  if (name.empty()) {
    notice_continue(s->w1, empty_notice);
    return "";
  }
  if (name_refused(s->w1, name))
    return "";
  const int locale = locale_of(s);
  Widget menu = locale == RPT_LOCALE_DATABASE ? database_menu : personal_menu;
  if (GetMenuItem(menu, name.c_str()) >= 0) {
    const std::string question = std::string(kind_word) + " '" + name + "' already exists, save anyways?";
    if (!notice_yes_no(s->w1, question.c_str()))
      return "";
  }
  return name;
}

// The Definition window's lists after a store: both refilled, the saved
// name selected in one and the other's row selected again.
void refill_definition_lists(bool format_saved, const std::string &name)
{
  if (Rpt_define == nullptr)
    return;
  Widget saved = format_saved ? Rpt_define->l_format : Rpt_define->l_filter;
  Widget other = format_saved ? Rpt_define->l_filter : Rpt_define->l_format;
  const int row = QnListFirstSelected(other);
  repopulate_rpt_list_options(Rpt_define->l_format, Rpt_define->l_filter);
  SetListItem(saved, name.c_str());
  if (row > 0)
    XmListSelectPos(other, row, False);
}

// Stores the window's entry under the chosen name in the chosen locale's
// file, the dialog busy meanwhile. A refused store shows the writer's
// message over the window and says so in the window's footer; the dialog
// stays up (still busy) for the caller to leave.
bool stored(rpt_save_w1_objects *s, const std::string &name, int locale, int type, const char *kind, Widget shell,
            Widget footer_form)
{
  Report_locale = locale;
  QN_FRAME_BUSY(s->w1, 1);
  std::string id = name;
  if (save_rpt_window_setup(id.data(), type) == 0)
    return true;
  QN_FRAME_BUSY(s->w1, 0);
  notice_continue(shell, Rpt_error_msg);
  QnSetLeftFooter(footer_form,
                  (std::string("Failed to save ") + word_of(locale) + " report " + kind + " '" + name + "'!").c_str());
  return false;
}

// The window's footer after a store.
void say_saved(Widget footer_form, int locale, const char *kind, const std::string &name)
{
  QnSetLeftFooter(footer_form,
                  (std::string("Saved ") + word_of(locale) + " report " + kind + " '" + name + "'.").c_str());
}

// The last steps of a store: the Definition window's buttons follow, the
// window's Open menu shows the stored entry and the dialog goes.
void close_stored(rpt_save_w1_objects *s, void (*reset_open_menu)())
{
  set_define_buttons();
  reset_open_menu();
  QN_FRAME_BUSY(s->w1, 0);
  pop_down(s);
  leave(s);
}

// Cancel: the dialog goes and the window's footer is cleared.
void cancel_save(rpt_save_w1_objects *s, Widget footer_form)
{
  QN_FRAME_BUSY(s->parent, 0);
  pop_down(s);
  if (footer_form != nullptr)
    QnSetLeftFooter(footer_form, "");
  leave(s);
}

} // namespace

rpt_save_w1_objects *create_rpt_save(Widget parent, int type)
{
  auto *s = static_cast<rpt_save_w1_objects *>(calloc(1, sizeof(rpt_save_w1_objects)));
  s->type = type;
  s->parent = parent;
  s->kept_locale = Report_locale;
  const kind_t &k = Kinds[type];
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtitle, k.title), n++;
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
  XtSetArg(args[n], XmNallowShellResize, True), n++;
  s->w1 = XmCreateDialogShell(parent, name_of("ReportSave"), args, n);
  Atom delete_window = XmInternAtom(XtDisplay(s->w1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(s->w1, delete_window, wm_close, s);
  s->p1 = XtVaCreateWidget("ReportSaveForm", xmFormWidgetClass, s->w1, XmNautoUnmanage, False, XmNmarginWidth, 5,
                           XmNmarginHeight, 5, nullptr);

  Widget label = XtVaCreateManagedWidget("ReportSaveNameLabel", xmLabelWidgetClass, s->p1, XmNtopAttachment,
                                         XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, 5, nullptr);
  QnSetLabelString(label, "Name:");
  s->t_name = XtVaCreateManagedWidget("ReportSaveName", xmTextFieldWidgetClass, s->p1, XmNtopAttachment,
                                      XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_WIDGET,
                                      XmNleftWidget, label, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                                      XmNrightOffset, 5, XmNcolumns, 40, XmNmaxLength, Name_max, nullptr);

  Widget locale_label = XtVaCreateManagedWidget("ReportSaveLocaleLabel", xmLabelWidgetClass, s->p1,
                                                XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, s->t_name,
                                                XmNtopOffset, 12, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                                nullptr);
  QnSetLabelString(locale_label, "Locale:");
  Widget box = XtVaCreateWidget("FirstAreaControls", xmRowColumnWidgetClass, s->p1, XmNradioBehavior, True,
                                XmNorientation, XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                s->t_name, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                                locale_label, XmNleftOffset, 5, nullptr);
  s->b_database = XtVaCreateManagedWidget("Database Locale", xmToggleButtonWidgetClass, box, nullptr);
  QnSetLabelString(s->b_database, "Database");
  s->b_personal = XtVaCreateManagedWidget("User Locale", xmToggleButtonWidgetClass, box, nullptr);
  QnSetLabelString(s->b_personal, "User");
  XmToggleButtonSetState(s->b_personal, True, False);
  XtManageChild(box);

  Widget sep = XtVaCreateManagedWidget("Separator", xmSeparatorWidgetClass, s->p1, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, box, XmNtopOffset, 5, XmNleftAttachment,
                                       XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  n = 0;
  Arg row_args[8];
  XtSetArg(row_args[n], XmNheight, 30), n++;
  XtSetArg(row_args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(row_args[n], XmNtopWidget, sep), n++;
  XtSetArg(row_args[n], XmNtopOffset, 5), n++;
  XtSetArg(row_args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(row_args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(row_args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  Widget row = XmCreateEqualSpaceRow(s->p1, name_of("EsRow"), row_args, n);
  Widget ok = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, row, nullptr);
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  Widget help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  if (k.ok != nullptr)
    XtAddCallback(ok, XmNactivateCallback, k.ok, s);
  if (k.cancel != nullptr)
    XtAddCallback(cancel, XmNactivateCallback, k.cancel, s);
  XtAddCallback(help, XmNactivateCallback, help_cb, const_cast<char *>(k.help));
  XtManageChild(row);
  XtVaSetValues(s->p1, XmNdefaultButton, ok, XmNcancelButton, cancel, nullptr);
  return s;
}

rpt_save_w1_objects *show_rpt_save(Widget parent, int type)
{
  QN_FRAME_BUSY(parent, 1);
  rpt_save_w1_objects **slot = record_of(type);
  if (*slot == nullptr)
    *slot = create_rpt_save(parent, type);
  rpt_save_w1_objects *s = *slot;
  s->parent = parent;
  s->kept_locale = Report_locale;
  const bool database = Report_locale == RPT_LOCALE_DATABASE;
  XmToggleButtonSetState(s->b_database, database ? True : False, False);
  XmToggleButtonSetState(s->b_personal, database ? False : True, False);
  const char *current = type == 1 ? get_current_filter() : type == 2 ? get_current_format() : current_rpt_define_name();
  XmTextFieldSetString(s->t_name, const_cast<char *>(current != nullptr ? current : ""));
  XtManageChild(s->p1);
  XtPopup(s->w1, XtGrabNone);
  return s;
}

void show_rpt_filter_save(Widget parent)
{
  Rpt_filter_save = show_rpt_save(parent, 1);
}

void show_rpt_format_save(Widget parent)
{
  Rpt_format_save = show_rpt_save(parent, 2);
}

void popdown_rpt_save(int type)
{
  rpt_save_w1_objects *s = *record_of(type);
  if (s == nullptr || !XtIsManaged(s->p1))
    return;
  pop_down(s);
  leave(s);
}

void ReportFormatSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  if (GetReportFormatString()[0] == '\0') {
    pop_down(s);
    notice_continue(f->shell, "Please select an output format.");
    QN_FRAME_BUSY(f->shell, 0);
    leave(s);
    return;
  }
  const std::string name = checked(s, "Please enter a format name.", f->rpt_database_format_menu,
                                   f->rpt_personal_format_menu, "Format");
  if (name.empty())
    return leave(s);
  const int locale = locale_of(s);
  if (!stored(s, name, locale, RPT_FORMAT, "format", f->shell, f->p1))
    return leave(s);
  refill_definition_lists(true, name);
  QN_FRAME_BUSY(f->shell, 0);
  // Opening the window again on the stored entry titles it, marks the entry
  // in the Open menus and makes it the current format.
  report_format_display(name.c_str(), locale);
  char *date = QnTextFieldGetString(f->date_format);
  set_date_format_menu(date != nullptr ? date : "");
  free(date);
  SaveFormatForm();
  say_saved(f->p1, locale, "format", name);
  close_stored(s, reset_rpt_format_menu);
}

void ReportFormatSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  cancel_save(static_cast<rpt_save_w1_objects *>(client_data), Rpt_format != nullptr ? Rpt_format->p1 : nullptr);
}

void ReportFilterSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  const std::string name = checked(s, "Please enter a filter name.", fw->rpt_database_filter_menu,
                                   fw->rpt_personal_filter_menu, "Filter");
  if (name.empty())
    return leave(s);
  const int locale = locale_of(s);
  if (!stored(s, name, locale, RPT_FILTER, "filter", fw->shell, fw->f1))
    return leave(s);
  refill_definition_lists(false, name);
  QN_FRAME_BUSY(fw->shell, 0);
  // Opened again on the stored entry (it refuses while marked open).
  Filter_form_active = 0;
  report_filter_display(name.c_str(), locale);
  SaveFilterForm();
  rpt_filter_count_em();
  say_saved(fw->f1, locale, "filter", name);
  close_stored(s, reset_rpt_filter_menu);
}

void ReportFilterSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  cancel_save(static_cast<rpt_save_w1_objects *>(client_data), Rpt_filter != nullptr ? Rpt_filter->f1 : nullptr);
}

// ---- definitions

namespace {

// The locale of the list's selected row; 0 when none is selected.
int selected_locale(Widget list)
{
  const int row = QnListFirstSelected(list);
  return row > 0 ? QnGetListData(list, row) : RPT_LOCALE_USER;
}

} // namespace

void show_rpt_define_save(Widget parent)
{
  Rpt_define_save = show_rpt_save(parent, 0);
  rpt_save_w1_objects *s = Rpt_define_save;
  if (Rpt_define == nullptr)
    return;
  // A Database definition never refers to a personal format or filter.
  const bool shared = selected_locale(Rpt_define->l_format) == RPT_LOCALE_DATABASE &&
                      selected_locale(Rpt_define->l_filter) == RPT_LOCALE_DATABASE;
  XtSetSensitive(s->b_database, shared ? True : False);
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
  const std::string name = name_in(s);
  if (name.empty()) {
    notice_continue(s->w1, "Please enter a file name.");
    return leave(s);
  }
  if (name_refused(s->w1, name))
    return leave(s);
  const int locale = locale_of(s);
  Widget menu = locale == RPT_LOCALE_DATABASE ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget cascade = locale == RPT_LOCALE_DATABASE ? d->cb_rpt_database_define : d->cb_rpt_personal_define;
  Widget del = locale == RPT_LOCALE_DATABASE ? d->b_modify_database : d->b_modify_personal;
  const bool existed = GetMenuItem(menu, name.c_str()) >= 0;
  if (existed) {
    const std::string question = "Definition '" + name + "' already exists, save anyways?";
    if (!notice_yes_no(s->w1, question.c_str()))
      return leave(s);
  }
  if (!stored(s, name, locale, RPT_DEFINITION, "definition", d->shell, d->f1))
    return leave(s);
  say_saved(d->f1, locale, "definition", name);
  QN_FRAME_BUSY(s->parent, 0);
  if (!existed)
    report_host().add_item(name.c_str());
  Report_locale = locale;
  char *chosen = nullptr;
  const bool any = populate_rpt_menu(name.c_str(), menu, cascade, &chosen, "DEFINITION") == 0;
  free(chosen);
  XtManageChild(cascade);
  XtSetSensitive(d->b_save, any ? True : False);
  XtSetSensitive(d->mb_save, any ? True : False);
  XtSetSensitive(del, any ? True : False);
  if (any)
    load_rpt_setup(name.c_str(), RPT_DEFINITION);
  const std::string title = std::string(word_of(locale)) + " Report Definition - " + name;
  QnSetTitle(d->shell, title.c_str());
  set_rpt_define_name(name.c_str());
  set_current_define(name.c_str(), locale);
  Define_form_locale = locale;
  XtSetSensitive(d->cb_rpt_define, True);
  XtSetSensitive(d->cb_delete, True);
  close_stored(s, reset_rpt_define_menu);
}

void ReportDefineSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  cancel_save(static_cast<rpt_save_w1_objects *>(client_data), Rpt_define != nullptr ? Rpt_define->f1 : nullptr);
}
