// The Save dialog of the report designer's windows: one made per kind on
// its first use and kept; each window's unit has the dialog's Ok and Cancel
// for its kind.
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
#include "report_current.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_menus.h"
#include "win_toolbox.h"

// Builds, shows and closes the Save dialogs, and supplies the steps an Ok callback can combine:
// rpt_save_checked reads and vets the name, rpt_save_stored writes it, and rpt_save_close_stored
// finishes. The record made by create_rpt_save is the client data of the Ok, Cancel and
// window-close callbacks, so it has to outlive the widgets. The global Report_locale is shared
// state: show_rpt_save remembers it in kept_locale, rpt_save_stored switches it to the user's
// choice, and rpt_save_leave puts it back. The busy state of the parent and of the dialog is
// likewise set in one function and cleared in another.
rpt_save_w1_objects *Rpt_define_save = nullptr;
rpt_save_w1_objects *Rpt_filter_save = nullptr;
rpt_save_w1_objects *Rpt_format_save = nullptr;

namespace {

// A stored name has at most this many characters.
constexpr int Name_max = 50;

// Motif calls here take char * for names, so the const is cast away; the result must not be
// written through, as the callers pass string literals.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

struct kind_t {
  const char *title, *help;
};

// Indexed by the dialog type: 0 definition, 1 filter, 2 format. record_of and the choice of
// current name in show_rpt_save use the same numbering, so the three must change together.
const kind_t Kinds[] = {
    {"Save Report Definition", "Report_definition_save.help"},
    {"Save Report Filter", "Report_filter_save.help"},
    {"Save Report Format", "Report_format_save.help"},
};

rpt_save_w1_objects **record_of(int type)
{
  return type == 0 ? &Rpt_define_save : type == 1 ? &Rpt_filter_save : &Rpt_format_save;
}

// Gives the locale's word for footer messages: entry 1 of locales for the database, entry 0 for
// any other value.
const char *word_of(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? 1 : 0];
}

bool ends_with(const std::string &s, const std::string &tail)
{
  // The size test must come first, since the unsigned subtraction would wrap for a string shorter
  // than the tail. For "a *" and " *" the comparison starts at 3 - 2 = 1 and matches.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Closing from the window manager runs the same callback as the Cancel button, but with the shell
// as widget and null call data, so a cancel callback must not rely on either.
void wm_close(Widget, XtPointer client_data, XtPointer)
{
  auto *s = static_cast<rpt_save_w1_objects *>(client_data);
  if (s->cancel != nullptr)
    s->cancel(s->w1, s, nullptr);
}

void help_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  ShowHelp(w, client_data, call_data);
}

} // namespace

// Only the Database toggle is read; when it is off the answer is the user locale.
int rpt_save_locale(const rpt_save_w1_objects *s)
{
  return XmToggleButtonGetState(s->b_database) ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
}

std::string rpt_save_name(const rpt_save_w1_objects *s)
{
  char *text = QnTextFieldGetString(s->t_name);
  std::string name = text != nullptr ? text : "";
  // The field hands over an allocated copy, which is freed once the std::string holds the text; a
  // null result becomes an empty name.
  free(text);
  return name;
}

// Returns true after telling the user why the name cannot be used. The endings are matched
// exactly, so "Sales (Database)" is refused while "Sales (Database) 2" passes.
bool rpt_save_name_refused(Widget over, const std::string &name)
{
  if (name.find_first_of("\t\r\n") == std::string::npos && !ends_with(name, " *") &&
      !ends_with(name, " (Database)") && !ends_with(name, " (Personal)"))
    return false;
  notice_continue(over, "A name cannot hold a tab or a line break, nor end in \" *\", \" (Database)\" or "
                        "\" (Personal)\".");
  return true;
}

// Accepts a null record, and a form that is already unmanaged. It leaves Report_locale alone, so
// callers follow it with rpt_save_leave.
void rpt_save_pop_down(rpt_save_w1_objects *s)
{
  if (s != nullptr && XtIsManaged(s->p1))
    XtUnmanageChild(s->p1);
  if (s != nullptr)
    XtPopdown(s->w1);
}

void rpt_save_leave(rpt_save_w1_objects *s)
{
  Report_locale = s->kept_locale;
}

// An empty result means stop: the field was empty, the name was refused, or the user declined to
// overwrite. The existing-name test looks only in the menu of the chosen locale, so a name present
// just in the other locale raises no question.
std::string rpt_save_checked(rpt_save_w1_objects *s, const char *empty_notice, Widget database_menu,
                             Widget personal_menu, const char *kind_word)
{
  const std::string name = rpt_save_name(s);
  if (name.empty()) {
    notice_continue(s->w1, empty_notice);
    return "";
  }
  if (rpt_save_name_refused(s->w1, name))
    return "";
  const int locale = rpt_save_locale(s);
  Widget menu = locale == RPT_LOCALE_DATABASE ? database_menu : personal_menu;
  if (GetMenuItem(menu, name.c_str()) >= 0) {
    const std::string question = std::string(kind_word) + " '" + name + "' already exists, save anyways?";
    if (!notice_yes_no(s->w1, question.c_str()))
      return "";
  }
  return name;
}

// Does nothing unless both lists exist. Refilling touches both lists, so the saved kind is
// selected again by its name and the other one by the row it had before.
void rpt_save_refill_definition_lists(bool format_saved, const std::string &name)
{
  const rpt_define_view_t &d = rpt_define_view();
  if (d.format_list == nullptr || d.filter_list == nullptr)
    return;
  Widget saved = format_saved ? d.format_list : d.filter_list;
  Widget other = format_saved ? d.filter_list : d.format_list;
  const int row = QnListFirstSelected(other);
  repopulate_rpt_list_options(d.format_list, d.filter_list);
  SetListItem(saved, name.c_str());
  // List positions start at 1, and XmListSelectPos takes 0 to mean the last item, so having no
  // earlier selection must skip this call. False keeps the selection callbacks from running.
  if (row > 0)
    XmListSelectPos(other, row, False);
}

// A zero from store means success. The dialog is then left busy and Report_locale left on the
// chosen locale, both for rpt_save_close_stored to undo. On failure the busy state is cleared
// before the notice, and the dialog stays up for another try.
bool rpt_save_stored(rpt_save_w1_objects *s, const std::string &name, int locale, int (*store)(char *id),
                     const char *kind, Widget shell, Widget footer_form)
{
  Report_locale = locale;
  QN_FRAME_BUSY(s->w1, 1);
  // store takes a writable char *, so it gets a copy and the caller's name stays intact.
  std::string id = name;
  if (store(id.data()) == 0)
    return true;
  QN_FRAME_BUSY(s->w1, 0);
  notice_continue(shell, Rpt_error_msg);
  QnSetLeftFooter(footer_form,
                  (std::string("Failed to save ") + word_of(locale) + " report " + kind + " '" + name + "'!").c_str());
  return false;
}

void rpt_save_say_saved(Widget footer_form, int locale, const char *kind, const std::string &name)
{
  QnSetLeftFooter(footer_form,
                  (std::string("Saved ") + word_of(locale) + " report " + kind + " '" + name + "'.").c_str());
}

// To be called after rpt_save_stored returned true. The buttons and the open menu are refreshed
// first, while Report_locale still holds the locale just saved to; restoring it earlier would make
// them run under the old one.
void rpt_save_close_stored(rpt_save_w1_objects *s, void (*reset_open_menu)())
{
  rpt_define_view().buttons();
  reset_open_menu();
  QN_FRAME_BUSY(s->w1, 0);
  rpt_save_pop_down(s);
  rpt_save_leave(s);
}

void rpt_save_cancel(rpt_save_w1_objects *s, Widget footer_form)
{
  // Releases the parent that show_rpt_save made busy.
  QN_FRAME_BUSY(s->parent, 0);
  rpt_save_pop_down(s);
  if (footer_form != nullptr)
    QnSetLeftFooter(footer_form, "");
  rpt_save_leave(s);
}

// Builds the widgets but leaves the form unmanaged, so nothing appears until show_rpt_save. The
// type must be 0 to 2, because it indexes Kinds directly. Either callback may be null, in which
// case its button does nothing.
rpt_save_w1_objects *create_rpt_save(Widget parent, int type, XtCallbackProc ok, XtCallbackProc cancel)
{
  auto *s = static_cast<rpt_save_w1_objects *>(calloc(1, sizeof(rpt_save_w1_objects)));
  s->type = type;
  s->cancel = cancel;
  s->parent = parent;
  s->kept_locale = Report_locale;
  const kind_t &k = Kinds[type];
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtitle, k.title), n++;
  // Without this the window manager's close would act on the shell by itself; now only wm_close
  // decides what happens, and the dialog can be shown again.
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
  XtSetArg(args[n], XmNallowShellResize, True), n++;
  s->w1 = XmCreateDialogShell(parent, name_of("ReportSave"), args, n);
  Atom delete_window = XmInternAtom(XtDisplay(s->w1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(s->w1, delete_window, wm_close, s);
  // With autoUnmanage left on, the form would vanish at any button press, even when Ok finds the
  // name unusable.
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
  // Seven of the eight slots are used below; adding more than one resource needs a larger array.
  Arg row_args[8];
  XtSetArg(row_args[n], XmNheight, 30), n++;
  XtSetArg(row_args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(row_args[n], XmNtopWidget, sep), n++;
  XtSetArg(row_args[n], XmNtopOffset, 5), n++;
  XtSetArg(row_args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(row_args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(row_args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  Widget row = XmCreateEqualSpaceRow(s->p1, name_of("EsRow"), row_args, n);
  Widget ok_button = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, row, nullptr);
  Widget cancel_button = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  Widget help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  if (ok != nullptr)
    XtAddCallback(ok_button, XmNactivateCallback, ok, s);
  if (cancel != nullptr)
    XtAddCallback(cancel_button, XmNactivateCallback, cancel, s);
  XtAddCallback(help, XmNactivateCallback, help_cb, const_cast<char *>(k.help));
  XtManageChild(row);
  XtVaSetValues(s->p1, XmNdefaultButton, ok_button, XmNcancelButton, cancel_button, nullptr);
  return s;
}

// The callbacks count only on the first call for a type; later calls reuse the dialog with those
// it was built with. Each call refreshes the parent, the remembered locale, the toggles and the
// name.
rpt_save_w1_objects *show_rpt_save(Widget parent, int type, XtCallbackProc ok, XtCallbackProc cancel)
{
  QN_FRAME_BUSY(parent, 1);
  rpt_save_w1_objects **slot = record_of(type);
  if (*slot == nullptr)
    *slot = create_rpt_save(parent, type, ok, cancel);
  rpt_save_w1_objects *s = *slot;
  s->parent = parent;
  s->kept_locale = Report_locale;
  const bool database = Report_locale == RPT_LOCALE_DATABASE;
  // Both toggles are set so that exactly one is on, matching Report_locale; the last False
  // suppresses their value-changed callbacks.
  XmToggleButtonSetState(s->b_database, database ? True : False, False);
  XmToggleButtonSetState(s->b_personal, database ? False : True, False);
  // Proposes the current entry's name for the type, or an empty field when there is none.
  const char *current = type == 1 ? get_current_filter() : type == 2 ? get_current_format() : current_rpt_define_name();
  XmTextFieldSetString(s->t_name, const_cast<char *>(current != nullptr ? current : ""));
  XtManageChild(s->p1);
  XtPopup(s->w1, XtGrabNone);
  return s;
}

void popdown_rpt_save(int type)
{
  rpt_save_w1_objects *s = *record_of(type);
  // A dialog that was never made or is not up must be left alone: its kept_locale dates from an
  // earlier showing, and restoring it would overwrite the present Report_locale.
  if (s == nullptr || !XtIsManaged(s->p1))
    return;
  rpt_save_pop_down(s);
  rpt_save_leave(s);
}
