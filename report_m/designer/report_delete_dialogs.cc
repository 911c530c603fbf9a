// The Delete dialog of the report designer: one per kind of saved entry,
// each listing the names of one locale's file; each window's unit has the
// deletion of the selected one for its kind.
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

#include "equal_space_row.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_menus.h"
#include "report_save_dialogs.h"
#include "win_toolbox.h"

// Saved entries of one locale are listed in a popup shell, and the row picked there is what a
// deletion works on. show_mod_rpt builds the record for a kind when its pointer is still null,
// then open_mod and load_dialog refill the list, choose a row and pop the shell up. The deletion
// itself is a callback handed in by the caller, which can read the choice with rpt_mod_selected
// and finish with rpt_mod_reload_after or rpt_mod_failure. The records stay allocated because the
// dialog's callbacks hold them as client data. Loading the list depends on the global
// Report_locale, so it is switched around the load and put back.
rpt_mod_w1_objects *Rpt_define_mod = nullptr;
rpt_mod_w1_objects *Rpt_filter_mod = nullptr;
rpt_mod_w1_objects *Rpt_format_mod = nullptr;

namespace {

// Xt's resource and widget names are char * but never written.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

const char *locale_word(int locale)
{
  // Anything but Database takes the User word, so the locale -1 (none) never becomes an index into
  // the array.
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

rpt_mod_w1_objects **slot(int kind)
{
  // The address of the pointer is returned, not its value, so that show_mod_rpt can store a newly
  // built record through it. An unknown kind gives null.
  switch (kind) {
  case RPT_DIALOG_DEFINITION:
    return &Rpt_define_mod;
  case RPT_DIALOG_FILTER:
    return &Rpt_filter_mod;
  case RPT_DIALOG_FORMAT:
    return &Rpt_format_mod;
  default:
    return nullptr;
  }
}

std::string row_text(Widget list, int row)
{
  // The list hands out a string the caller must release; the owner frees it on return, after the
  // copy is made. A row without text reads as an empty string.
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
  // Both tables are indexed by the dialog kind, whose order differs from the file's report types:
  // definitions come first here but are type 2 in the file.
  static const int file_type[] = {RPT_DEFINITION, RPT_FILTER, RPT_FORMAT};
  static const char *const what[] = {"Definitions", "Filters", "Formats"};
  // load_rpt_list picks its file from Report_locale, so the locale has to be in place before the
  // call. The previous value returns when this function ends.
  ReportLocaleKept keep(locale);
  load_rpt_list(m->l_rpt, file_type[kind]);
  const int rows = QnSizeOfList(m->l_rpt);
  int chosen = 0;
  // Rows count from 1, which leaves 0 free to mean not found. The loop stops at the first match
  // and does not run at all when no entry is open.
  for (int row = 1; row <= rows && chosen == 0 && !open.empty(); row++)
    if (row_text(m->l_rpt, row) == open)
      chosen = row;
  if (chosen == 0 && rows > 0)
    chosen = 1;
  if (chosen > 0)
    QnSelect(m->l_rpt, chosen);
  // The temporary string lives until the end of the whole call, so its pointer stays valid while
  // the field takes the text. An empty list clears the field.
  XmTextFieldSetString(m->t_name, const_cast<char *>(chosen > 0 ? row_text(m->l_rpt, chosen).c_str() : ""));
  popdown_rpt_save(kind);
  char title[96];
  snprintf(title, sizeof title, "Delete %s Report %s", locale_word(locale), what[kind]);
  QnSetTitle(m->w1, title);
  XtManageChild(m->p1);
  // Popping down leaves the form managed, so at a later opening managing it again does nothing and
  // this call is what brings the shell back. Without a grab the other windows stay usable.
  XtPopup(m->w1, XtGrabNone);
}

// Fills the dialog for the locale, the row of the entry the window has
// open preselected.
void open_mod(rpt_mod_w1_objects *m, int kind, int locale)
{
  std::string open;
  if (kind == RPT_DIALOG_DEFINITION) {
    // A definition open from the other locale is not looked for, even if the names agree; open
    // then stays empty and row 1 is chosen.
    if (get_current_define_locale() == locale)
      open = get_current_define();
  } else if (kind == RPT_DIALOG_FILTER) {
    open = get_current_filter();
  } else {
    open = get_current_format();
  }
  load_dialog(m, kind, locale, open);
}

} // namespace

ReportLocaleKept::ReportLocaleKept(int locale) : kept_(Report_locale)
{
  // The old value was already saved by the initializer list, which runs before this body. With
  // Report_locale at 0 and locale 1, the operation sees 1 and the destructor puts 0 back, also on
  // an early return.
  Report_locale = locale;
}

ReportLocaleKept::~ReportLocaleKept()
{
  Report_locale = kept_;
}

bool rpt_mod_selected(rpt_mod_w1_objects *m, std::string *name, int *locale)
{
  if (m == nullptr)
    return false;
  // The selected row decides, not the text field, so text typed there has no effect on the result.
  const int row = QnListFirstSelected(m->l_rpt);
  if (row <= 0)
    return false;
  *name = row_text(m->l_rpt, row);
  *locale = QnGetListData(m->l_rpt, row);
  // A row with no text counts as no selection. Both outputs have been written by then, so callers
  // must go by the result and not by the values.
  return !name->empty();
}

bool rpt_mod_reload_after(rpt_mod_w1_objects *m, int kind, int locale, Widget delete_entry)
{
  // Reloading also pops the dialog up, so the closing for an empty list has to come after it. An
  // entry that was just deleted is no longer found, and the selection falls to row 1.
  open_mod(m, kind, locale);
  if (QnSizeOfList(m->l_rpt) > 0)
    return true;
  XtSetSensitive(delete_entry, False);
  XtPopdown(m->w1);
  return false;
}

void rpt_mod_drop_from_open_menu(Widget menu, Widget cascade, const char *name)
{
  // The count left after the removal decides whether the cascade is shown, so an emptied pulldown
  // cannot be opened.
  if (RemoveMenuItem(menu, name) > 0)
    XtManageChild(cascade);
  else
    XtUnmanageChild(cascade);
}

void rpt_mod_failure(rpt_mod_w1_objects *m, Widget footer, const char *kind_word, int locale, const std::string &name)
{
  // The engine's message is shown first, over the dialog, and the footer line is composed
  // separately. Text beyond 255 characters is cut by snprintf.
  notice(m->w1, Rpt_error_msg);
  char text[256];
  snprintf(text, sizeof text, "Failed to delete %s report %s '%s'!", locale_word(locale), kind_word, name.c_str());
  QnSetLeftFooter(footer, text);
}

rpt_mod_w1_objects *create_rpt_mod(Widget parent, int kind, XtCallbackProc remove)
{
  static const char *const titles[] = {"Delete Report Definition", "Delete Report Filter", "Delete Report Format"};
  static const char *const helps[] = {"Report_define_mod.help", "Report_filter_mod.help", "Report_format_mod.help"};
  // The kind is checked once because it indexes the title and help tables. An unknown kind still
  // yields a dialog that can be closed, with Delete and Help greyed and no callbacks on them.
  const bool known = kind >= RPT_DIALOG_DEFINITION && kind <= RPT_DIALOG_FORMAT;
  if (!known)
    fprintf(stderr, "%s(): Unexpected mod dialog type.\n", "create_rpt_mod");

  auto *m = new rpt_mod_w1_objects{};
  // Motif is told to do nothing on the window manager's close, because its default would destroy
  // the shell and leave the kept record with dead widgets. The protocol callback below pops the
  // shell down instead.
  m->w1 = XtVaCreatePopupShell("ReportMod", xmDialogShellWidgetClass, parent, XmNtitle,
                               known ? titles[kind] : "Delete", XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(m->w1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(m->w1, delete_window, wm_close, m);
  // The form is created unmanaged since managing a dialog shell's child pops the shell up;
  // load_dialog does that once the list is filled. Turning automatic unmanaging off keeps a button
  // press from closing the dialog by itself.
  m->p1 = XtVaCreateWidget("MainForm", xmFormWidgetClass, m->w1, XmNautoUnmanage, False, XmNmarginWidth, 10,
                           XmNmarginHeight, 10, nullptr);

  // The form is laid out from the bottom up: buttons, separator, name field, then the list. Each
  // part attaches to the one made before it, so the creation order matters.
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
    XtAddCallback(b_delete, XmNactivateCallback, remove, m);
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
  // A scrolled list sits inside a scrolled window, and that parent is the form's child, so the
  // attachments belong on it. Being attached on all four sides, it takes up the height when the
  // dialog is resized.
  XtVaSetValues(XtParent(m->l_rpt), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, m->t_name,
                XmNbottomOffset, 8, nullptr);
  XtAddCallback(m->l_rpt, XmNbrowseSelectionCallback, ReportModSelect, m);
  XtAddCallback(m->l_rpt, XmNsingleSelectionCallback, ReportModSelect, m);
  XtManageChild(m->l_rpt);
  // This makes the Escape key act as Cancel.
  XtVaSetValues(m->p1, XmNcancelButton, b_cancel, nullptr);
  return m;
}




void show_mod_rpt(Widget parent, int kind, int locale, XtCallbackProc remove)
{
  // parent and remove count only in the first call for a kind; later calls reuse the built dialog
  // and change just its locale, rows and title.
  rpt_mod_w1_objects **held = slot(kind);
  if (*held == nullptr)
    *held = create_rpt_mod(parent, kind, remove);
  open_mod(*held, kind, locale);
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
  // With nothing selected the field shows row 1, the same default that load_dialog uses.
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



