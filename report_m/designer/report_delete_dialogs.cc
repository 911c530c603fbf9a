// The Delete dialogs of the report designer: one per kind of saved entry,
// each listing the names of one locale's file and deleting the selected
// one. A deletion that the file refuses is reported and changes nothing
// else, so the windows never show an entry as gone that is still stored.
#include "report_delete_dialogs.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "report_define_window.h"
#include "report_format_window.h"
#include "report_filter_window.h"
#include "report_menus.h"
#include "report_host.h"
#include "win_toolbox.h"

rpt_mod_w1_objects *Rpt_define_mod = nullptr;
rpt_mod_w1_objects *Rpt_filter_mod = nullptr;
rpt_mod_w1_objects *Rpt_format_mod = nullptr;

namespace {

enum { MOD_DEFINE = 0, MOD_FILTER = 1, MOD_FORMAT = 2 };

// Xt's resource and widget names are char * but never written.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

const char *locale_word(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

rpt_mod_w1_objects **slot(int kind)
{
  switch (kind) {
  case MOD_DEFINE:
    return &Rpt_define_mod;
  case MOD_FILTER:
    return &Rpt_filter_mod;
  case MOD_FORMAT:
    return &Rpt_format_mod;
  default:
    return nullptr;
  }
}

// Keeps Report_locale for the length of one operation.
class LocaleKept {
 public:
  explicit LocaleKept(int locale) : kept_(Report_locale) { Report_locale = locale; }
  ~LocaleKept() { Report_locale = kept_; }
  LocaleKept(const LocaleKept &) = delete;
  LocaleKept &operator=(const LocaleKept &) = delete;

 private:
  int kept_;
};

std::string row_text(Widget list, int row)
{
  qn_owned_text text(QnGetPanelListStr(list, row));
  return text != nullptr ? std::string(text.get()) : std::string();
}

void wm_close(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  if (m != nullptr)
    XtPopdown(m->w1);
}

// Fills the dialog with the saved names of the kind in locale and selects
// the row named open (row 1 when none has that name).
void load_dialog(rpt_mod_w1_objects *m, int kind, int locale, const std::string &open)
{
  static const int file_type[] = {RPT_DEFINITION, RPT_FILTER, RPT_FORMAT};
  static const char *const what[] = {"Definitions", "Filters", "Formats"};
  LocaleKept keep(locale);
  load_rpt_list(m->l_rpt, file_type[kind]);
  const int rows = QnSizeOfList(m->l_rpt);
  int chosen = 0;
  for (int row = 1; row <= rows && chosen == 0 && !open.empty(); row++)
    if (row_text(m->l_rpt, row) == open)
      chosen = row;
  if (chosen == 0 && rows > 0)
    chosen = 1;
  if (chosen > 0)
    QnSelect(m->l_rpt, chosen);
  XmTextFieldSetString(m->t_name, const_cast<char *>(chosen > 0 ? row_text(m->l_rpt, chosen).c_str() : ""));
  popdown_rpt_save(kind);
  char title[96];
  snprintf(title, sizeof title, "Delete %s Report %s", locale_word(locale), what[kind]);
  QnSetTitle(m->w1, title);
  XtManageChild(m->p1);
  XtPopup(m->w1, XtGrabNone);
}

void show_mod(Widget parent, int kind, int locale)
{
  rpt_mod_w1_objects **held = slot(kind);
  if (*held == nullptr)
    *held = create_rpt_mod(parent, kind);
  std::string open;
  if (kind == MOD_DEFINE) {
    if (get_current_define_locale() == locale)
      open = get_current_define();
  } else if (kind == MOD_FILTER) {
    open = get_current_filter();
  } else {
    open = get_current_format();
  }
  load_dialog(*held, kind, locale, open);
}

// The selected row's name and locale; false with none selected.
bool selected(rpt_mod_w1_objects *m, std::string *name, int *locale)
{
  if (m == nullptr)
    return false;
  const int row = QnListFirstSelected(m->l_rpt);
  if (row <= 0)
    return false;
  *name = row_text(m->l_rpt, row);
  *locale = QnGetListData(m->l_rpt, row);
  return !name->empty();
}

// The dialog reloaded after a deletion; when no entry of the locale is
// left it closes and the window's Delete entry for the locale greys.
bool reload_after(rpt_mod_w1_objects *m, int kind, Widget parent, int locale, Widget delete_entry)
{
  show_mod(parent, kind, locale);
  if (QnSizeOfList(m->l_rpt) > 0)
    return true;
  XtSetSensitive(delete_entry, False);
  XtPopdown(m->w1);
  return false;
}

// The menu entry gone from a locale's Open pulldown; its cascade shows
// only while entries remain.
void drop_from_open_menu(Widget menu, Widget cascade, const char *name)
{
  if (RemoveMenuItem(menu, name) > 0)
    XtManageChild(cascade);
  else
    XtUnmanageChild(cascade);
}

void report_failure(rpt_mod_w1_objects *m, Widget footer, const char *kind_word, int locale, const std::string &name)
{
  notice(m->w1, Rpt_error_msg);
  char text[256];
  snprintf(text, sizeof text, "Failed to delete %s report %s '%s'!", locale_word(locale), kind_word, name.c_str());
  QnSetLeftFooter(footer, text);
}

} // namespace

rpt_mod_w1_objects *create_rpt_mod(Widget parent, int kind)
{
  static const char *const titles[] = {"Delete Report Definition", "Delete Report Filter", "Delete Report Format"};
  static const char *const helps[] = {"Report_define_mod.help", "Report_filter_mod.help", "Report_format_mod.help"};
  static const XtCallbackProc deletes[] = {ReportDefineModDelete, ReportFilterModDelete, ReportFormatModDelete};
  const bool known = kind >= MOD_DEFINE && kind <= MOD_FORMAT;
  if (!known)
    fprintf(stderr, "%s(): Unexpected mod dialog type.\n", "create_rpt_mod");

  auto *m = new rpt_mod_w1_objects{};
  m->w1 = XtVaCreatePopupShell("ReportMod", xmDialogShellWidgetClass, parent, XmNtitle,
                               known ? titles[kind] : "Delete", XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(m->w1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(m->w1, delete_window, wm_close, m);
  m->p1 = XtVaCreateWidget("MainForm", xmFormWidgetClass, m->w1, XmNautoUnmanage, False, XmNmarginWidth, 10,
                           XmNmarginHeight, 10, nullptr);

  Widget row = nullptr;
  {
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftOffset, 10), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 10), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomOffset, 10), n++;
    XtSetArg(args[n], XmNheight, 30), n++;
    row = XmCreateEqualSpaceRow(m->p1, name_of("EsRow"), args, n);
  }
  Widget b_delete = XtVaCreateManagedWidget("Delete", xmPushButtonWidgetClass, row, nullptr);
  Widget b_cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  Widget b_help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  if (known) {
    XtAddCallback(b_delete, XmNactivateCallback, deletes[kind], m);
    XtAddCallback(b_help, XmNactivateCallback, ShowHelp, name_of(helps[kind]));
  } else {
    XtSetSensitive(b_delete, False);
    XtSetSensitive(b_help, False);
  }
  XtAddCallback(b_cancel, XmNactivateCallback, ReportModCancel, m);
  XtManageChild(row);

  Widget separator = XtVaCreateManagedWidget("Separator", xmSeparatorWidgetClass, m->p1, XmNleftAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                             XmATTACH_WIDGET, XmNbottomWidget, row, XmNbottomOffset, 8, nullptr);
  Widget caption = XtVaCreateManagedWidget("Name:", xmLabelWidgetClass, m->p1, XmNleftAttachment, XmATTACH_FORM,
                                           XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, separator,
                                           XmNbottomOffset, 14, nullptr);
  m->t_name = XtVaCreateManagedWidget("ReportName", xmTextFieldWidgetClass, m->p1, XmNcolumns, 40, XmNmaxLength, 32,
                                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, caption, XmNleftOffset, 5,
                                      XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET,
                                      XmNbottomWidget, separator, XmNbottomOffset, 8, nullptr);
  {
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), n++;
    XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
    m->l_rpt = XmCreateScrolledList(m->p1, name_of("ReportList"), args, n);
  }
  XtVaSetValues(XtParent(m->l_rpt), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, m->t_name,
                XmNbottomOffset, 8, nullptr);
  XtAddCallback(m->l_rpt, XmNbrowseSelectionCallback, ReportModSelect, m);
  XtAddCallback(m->l_rpt, XmNsingleSelectionCallback, ReportModSelect, m);
  XtManageChild(m->l_rpt);
  XtVaSetValues(m->p1, XmNcancelButton, b_cancel, nullptr);
  return m;
}

void show_mod_rpt_define(Widget parent, int locale)
{
  show_mod(parent, MOD_DEFINE, locale);
}

void show_mod_rpt_filter(Widget parent, int locale)
{
  show_mod(parent, MOD_FILTER, locale);
}

void show_mod_rpt_format(Widget parent, int locale)
{
  show_mod(parent, MOD_FORMAT, locale);
}

void popdown_rpt_mod(int kind)
{
  rpt_mod_w1_objects **held = slot(kind);
  if (held != nullptr && *held != nullptr)
    XtPopdown((*held)->w1);
}

void ReportModSelect(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  if (m == nullptr)
    return;
  int row = QnListFirstSelected(m->l_rpt);
  if (row <= 0)
    row = 1;
  XmTextFieldSetString(m->t_name, const_cast<char *>(row_text(m->l_rpt, row).c_str()));
}

void ReportModCancel(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  if (m != nullptr)
    XtPopdown(m->w1);
}

void ReportDefineModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_define_form_t *d = Rpt_define;
  std::string name;
  int locale = RPT_LOCALE_USER;
  if (d == nullptr || !selected(m, &name, &locale))
    return;
  QN_FRAME_BUSY(m->w1, 1);
  LocaleKept keep(locale);
  if (delete_rpt_entry(name.c_str(), RPT_DEFINITION) != 0) {
    QN_FRAME_BUSY(m->w1, 0);
    report_failure(m, d->f1, "definition", locale, name);
    return;
  }
  // The window keeps what it shows, but no longer stands for a stored
  // definition, so Save would bring it back unasked.
  if (name == get_current_define() && locale == get_current_define_locale()) {
    QnSetTitle(d->shell, "Report Definition");
    set_current_define("", locale);
    XtSetSensitive(d->b_save, False);
    XtSetSensitive(d->mb_save, False);
  }
  report_host().delete_item(name.c_str());
  const bool database = locale == RPT_LOCALE_DATABASE;
  Widget menu = database ? d->rpt_database_define_menu : d->rpt_personal_define_menu;
  Widget cascade = database ? d->cb_rpt_database_define : d->cb_rpt_personal_define;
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
  XtSetSensitive(d->cb_rpt_define, (XtIsManaged(d->cb_rpt_database_define) || XtIsManaged(d->cb_rpt_personal_define))
                                       ? True
                                       : False);
  reload_after(m, MOD_DEFINE, d->shell, locale, database ? d->b_modify_database : d->b_modify_personal);
  XtSetSensitive(d->cb_delete,
                 (XtIsSensitive(d->b_modify_database) || XtIsSensitive(d->b_modify_personal)) ? True : False);
  QN_FRAME_BUSY(m->w1, 0);
}

void ReportFilterModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_filter_form_t *fw = Rpt_filter;
  std::string name;
  int locale = RPT_LOCALE_USER;
  if (fw == nullptr || !selected(m, &name, &locale))
    return;
  LocaleKept keep(locale);
  if (find_rpt_setup(name.c_str(), RPT_FILTER) == 1) {
    const std::string ask = "Filter '" + name + "' is referenced by other reports, delete anyways?";
    if (!notice_yes_no(fw->shell, ask.c_str()))
      return;
  }
  QN_FRAME_BUSY(m->w1, 1);
  if (delete_rpt_entry(name.c_str(), RPT_FILTER) != 0) {
    QN_FRAME_BUSY(m->w1, 0);
    report_failure(m, fw->f1, "filter", locale, name);
    return;
  }
  if (name == get_current_filter() && locale == get_current_filter_locale()) {
    QnSetTitle(fw->shell, "Report Filter");
    set_current_filter("", locale);
    XtSetSensitive(fw->b_save, False);
    XtSetSensitive(fw->mb_save, False);
  }
  if (Rpt_define != nullptr)
    RemoveListItem(Rpt_define->l_filter, name.c_str(), locale);
  const bool database = locale == RPT_LOCALE_DATABASE;
  drop_from_open_menu(database ? fw->rpt_database_filter_menu : fw->rpt_personal_filter_menu,
                      database ? fw->cb_rpt_database_filter : fw->cb_rpt_personal_filter, name.c_str());
  char footer[256];
  snprintf(footer, sizeof footer, "Deleted %s report filter '%s'.", locale_word(locale), name.c_str());
  QnSetLeftFooter(fw->f1, footer);
  reload_after(m, MOD_FILTER, fw->shell, locale, database ? fw->b_modify_database : fw->b_modify_personal);
  set_rpt_cascade_menus();
  set_define_buttons();
  QN_FRAME_BUSY(m->w1, 0);
}

void ReportFormatModDelete(Widget, XtPointer client_data, XtPointer)
{
  auto *m = static_cast<rpt_mod_w1_objects *>(client_data);
  rpt_format_form_t *f = Rpt_format;
  std::string name;
  int locale = RPT_LOCALE_USER;
  if (f == nullptr || !selected(m, &name, &locale))
    return;
  LocaleKept keep(locale);
  if (find_rpt_setup(name.c_str(), RPT_FORMAT) == 1) {
    const std::string ask = "Format '" + name + "' is referenced by other reports, delete anyways?";
    if (!notice_yes_no(f->shell, ask.c_str())) {
      char footer[256];
      snprintf(footer, sizeof footer, "Failed to delete %s report format '%s'!", locale_word(locale), name.c_str());
      QnSetLeftFooter(f->p1, footer);
      return;
    }
  }
  QN_FRAME_BUSY(m->w1, 1);
  if (delete_rpt_entry(name.c_str(), RPT_FORMAT) != 0) {
    QN_FRAME_BUSY(m->w1, 0);
    report_failure(m, f->p1, "format", locale, name);
    return;
  }
  if (name == get_current_format() && locale == get_current_format_locale()) {
    QnSetTitle(f->shell, "Report Format");
    set_current_format("", locale);
    XtSetSensitive(f->b_save, False);
    XtSetSensitive(f->mb_save, False);
  }
  if (Rpt_define != nullptr)
    RemoveListItem(Rpt_define->l_format, name.c_str(), locale);
  const bool database = locale == RPT_LOCALE_DATABASE;
  drop_from_open_menu(database ? f->rpt_database_format_menu : f->rpt_personal_format_menu,
                      database ? f->cb_rpt_database_format : f->cb_rpt_personal_format, name.c_str());
  char footer[256];
  snprintf(footer, sizeof footer, "Deleted %s report format '%s'.", locale_word(locale), name.c_str());
  QnSetLeftFooter(f->p1, footer);
  reload_after(m, MOD_FORMAT, f->shell, locale, database ? f->b_modify_database : f->b_modify_personal);
  set_rpt_cascade_menus();
  set_define_buttons();
  QN_FRAME_BUSY(m->w1, 0);
}
