// The Activity and Objects panels of an issue window.
#include "activity_panel.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browse_window.h"
#include "busy_cursor.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "help_window.h"
#include "issue_form.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "notices.h"
#include "printing.h"
#include "qn_client_mode.h"
#include "qn_file.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_list.h"
#include "win_toolbox.h"

// The panel in use now. It is null before the first ActivityInitialize, and again once the panel's
// shell has been destroyed.
activity_p1_objects *Activity_p1 = nullptr;

namespace {

char *name_of(const char *s)
{
  return const_cast<char *>(s);
}

// ---- the panel's 64 x 64 icon: a ruled table with a heading row

constexpr int Icon_size = 64;
// Bytes per row: 64 pixels at 8 to a byte make 8, so the whole bitmap takes 512 bytes.
constexpr int Icon_row = Icon_size / 8;
using icon_t = std::array<unsigned char, Icon_row * Icon_size>;

// Says whether a pixel is black. The frame spans x 6 to 57 and y 8 to 55, the heading fills rows 9
// to 15, and rules follow every 8 rows from 16. Text marks lie 3 and 4 rows below a rule, as at
// rows 19 and 20.
constexpr bool table_ink(int x, int y)
{
  const bool inside = x >= 6 && x <= 57 && y >= 8 && y <= 55;
  if (!inside)
    return false;
  const bool frame = x == 6 || x == 57 || y == 8 || y == 55;
  const bool heading = y >= 9 && y <= 15;
  const bool rule = y > 15 && (y - 16) % 8 == 0;
  const bool column = x == 22 || x == 38;
  const bool text = y > 16 && (y - 16) % 8 >= 3 && (y - 16) % 8 <= 4 && x % 16 >= 9 && x % 16 <= 13;
  return frame || heading || rule || column || text;
}

// X bitmap data puts the leftmost pixel of a byte in its lowest bit. Pixel (10, 9) lies in the
// heading, so it sets bit 2 of byte 9 * 8 + 1 = 73.
constexpr icon_t table_bits()
{
  icon_t bits{};
  for (int y = 0; y < Icon_size; y++)
    for (int x = 0; x < Icon_size; x++)
      if (table_ink(x, y))
        bits[static_cast<size_t>(y * Icon_row + x / 8)] |= static_cast<unsigned char>(1 << (x % 8));
  return bits;
}

constexpr icon_t Table_bits = table_bits();

// Black on white at the screen's depth, made once per display.
Pixmap table_icon(Display *d)
{
  // Panel shells on the same display share this pixmap, so none of them may free it.
  static Display *made_for = nullptr;
  static Pixmap made = None;
  if (made_for == d)
    return made;
  const int scr = DefaultScreen(d);
  made = XCreatePixmapFromBitmapData(d, RootWindow(d, scr),
                                     reinterpret_cast<char *>(const_cast<unsigned char *>(Table_bits.data())),
                                     Icon_size, Icon_size, BlackPixel(d, scr), WhitePixel(d, scr),
                                     static_cast<unsigned>(DefaultDepth(d, scr)));
  made_for = d;
  return made;
}

// The shell of a panel: transient, not mapped when managed, the window
// manager's close left to the panel's own callback.
Widget panel_shell(Widget parent, const std::string &title, XtCallbackProc close, XtPointer data)
{
  Widget shell = XtVaCreatePopupShell(App_name != nullptr ? App_name : "panel", transientShellWidgetClass, parent,
                                      XmNtitle, title.c_str(), XmNmappedWhenManaged, False, XmNdeleteResponse,
                                      XmDO_NOTHING, nullptr);
  // Motif itself does nothing on a close here, so without this callback the window manager's close
  // would have no effect.
  Atom delete_window = XmInternAtom(XtDisplay(shell), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell, delete_window, close, data);
  const Pixmap icon = table_icon(XtDisplay(shell));
  if (icon != None)
    QnCreateIconWindow(shell, icon);
  return shell;
}

void set_toggles(activity_p1_objects *p, int sorting)
{
  // The order must follow ACTIVITY_SORT_TYPE, because the index is compared with the sort type: 4
  // sets byTime. The last argument of XmToggleButtonSetState is False so that setting a toggle
  // does not run its sort callback.
  const Widget toggles[ACTIVITY_SORT_MAX_SORT] = {p->byOp, p->byUser, p->byVer, p->byState, p->byTime, p->byFile};
  for (int i = 0; i < ACTIVITY_SORT_MAX_SORT; i++)
    XmToggleButtonSetState(toggles[i], i == sorting ? True : False, False);
}

void sort_panel(activity_p1_objects *p, int type)
{
  if (p == nullptr || p->activity_data == nullptr || p->sorting == type)
    return;
  SortActivity(p->activity_data, type);
  RefreshActivityList(p);
  p->sorting = type;
  refresh_list(p->tp1);
}

std::string issue_name_of(const issue_form *ip)
{
  // The item's own file name wins over issue_name. Callers use the result both in a title and as
  // the last part of a path; it is empty when neither name is set.
  if (ip->item != nullptr && ip->item->filename != nullptr)
    return ip->item->filename;
  return ip->issue_name != nullptr ? ip->issue_name : "";
}

const char No_relationships[] = "Sorry, but it seems that there's been\nno relationships defined for this issue.";

// Every panel that exists, one per main window at most: the current one
// and those of main windows put away.
std::vector<activity_p1_objects *> &Panels = *new std::vector<activity_p1_objects *>;

// Erasing a panel that is no longer in Panels does nothing, so kept_panel can forget a panel whose
// destroy callback will do it again.
void forget_panel(activity_p1_objects *p)
{
  std::erase(Panels, p);
  if (Activity_p1 == p)
    Activity_p1 = nullptr;
}

// What the panel holds of the issues it showed: the records of its browse
// windows (the windows stay theirs), its table and its title.
void free_contents(activity_p1_objects *p)
{
  for (activity_browse_win_t *b = p->browse_wins; b != nullptr;) {
    activity_browse_win_t *next = b->next;
    free(b);
    b = next;
  }
  // The pointers are reset because a panel put away stays alive: its contents may be filled and
  // freed again later.
  p->browse_wins = nullptr;
  FreeActivityEntries(&p->activity_data);
  free(p->title);
  p->title = nullptr;
}

// The panel goes with the main window it was built on (a database switch
// may destroy that window): its record is freed and forgotten.
void activity_panel_destroyed(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<activity_p1_objects *>(client_data);
  forget_panel(p);
  free_contents(p);
  free(p->name);
  free(p);
}

std::string panel_title(const char *name)
{
  return std::string(name != nullptr ? name : "Activity") + " Report";
}

// The panel of a main window a database switch puts away is made as a new
// one would be: down, idle, empty, sorted by date, with its first title.
void put_away(activity_p1_objects *p)
{
  XtPopdown(p->p1);
  if (is_busy(p->p1))
    QN_FRAME_BUSY(p->p1, 0);
  if (p->title != nullptr)
    QnSetTitle(p->p1, panel_title(p->name).c_str());
  free_contents(p);
  // With -1 here the next Show_activity sorts its fresh table instead of taking it as already
  // sorted by date.
  p->sorting = -1;
  if (p->tp1 != nullptr)
    QnClearList(p->tp1);
  set_toggles(p, ACTIVITY_SORT_BY_TIME);
}

// The panel kept with the main window parent, when it was built as it
// would be built now; one built otherwise goes.
activity_p1_objects *kept_panel(Widget parent, const char *name)
{
  for (activity_p1_objects *p : Panels) {
    if (XtParent(p->p1) != parent)
      continue;
    if (p->resources == QnResourceGeneration() && strcmp(p->name, name) == 0) {
      // The lists read their resources where one is made.
      QnReadListResources(parent);
      return p;
    }
    // The destroy callback frees the record, and Xt may put that off until the current event has
    // been handled. The panel is therefore forgotten first, and the loop must end here because
    // erasing from Panels spoils its iteration.
    forget_panel(p);
    XtDestroyWidget(p->p1);
    return nullptr;
  }
  return nullptr;
}

void objects_panel_destroyed(Widget, XtPointer client_data, XtPointer)
{
  // A null Objects_p1 lets ObjectsInitialize build the panel again on another main window.
  if (Objects_p1 == client_data)
    Objects_p1 = nullptr;
  free(client_data);
}

} // namespace

activity_p1_objects *ActivityInitialize(Widget parent, const char *name)
{
  // Three ways lead to a panel: the current one when the parent is the same, one kept from an
  // earlier stay on this parent, or a new one. A current panel of another window is emptied and
  // taken down before the search.
  if (Activity_p1 != nullptr) {
    if (XtParent(Activity_p1->p1) == parent)
      return Activity_p1;
    put_away(Activity_p1);
    Activity_p1 = nullptr;
  }
  const std::string panel_name = name != nullptr ? name : "Activity";
  if (activity_p1_objects *kept = kept_panel(parent, panel_name.c_str())) {
    Activity_p1 = kept;
    return kept;
  }
  // The record holds plain C fields, so zeroed memory is a valid start, and free_contents can work
  // on a panel that never showed an issue. sorting is set to -1 because 0 would mean
  // ACTIVITY_SORT_BY_OP.
  auto *p = static_cast<activity_p1_objects *>(calloc(1, sizeof(activity_p1_objects)));
  if (p == nullptr)
    return nullptr;
  p->sorting = -1;
  p->name = strdup(panel_name.c_str());
  p->resources = QnResourceGeneration();
  p->p1 = panel_shell(parent, panel_title(panel_name.c_str()), CancelActivity, p);
  // From here the record belongs to the shell: destroying the shell, alone or with its main
  // window, frees it.
  XtAddCallback(p->p1, XmNdestroyCallback, activity_panel_destroyed, p);

  p->form = XtVaCreateWidget((panel_name + "Form").c_str(), xmFormWidgetClass, p->p1, XmNwidth, 550, XmNheight, 250,
                             XmNmarginHeight, 5, XmNmarginWidth, 0, XmNautoUnmanage, False, nullptr);
  XmString sort_text = XmStringCreateLocalized(name_of("Sort By:"));
  Widget label = XtVaCreateManagedWidget("Sort By:", xmLabelWidgetClass, p->form, XmNlabelString, sort_text,
                                         XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment,
                                         XmATTACH_FORM, XmNleftOffset, 5, XmNwidth, 60, nullptr);
  XmStringFree(sort_text);
  p->sortBy = XmCreateRadioBox(p->form, name_of("ActivitySortBy"), nullptr, 0);
  XtVaSetValues(p->sortBy, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNtopOffset, 5,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 5, XmNorientation, XmHORIZONTAL, XmNborderWidth, 1, XmNheight, 35, nullptr);
  // Each row ties a label to the field that keeps the toggle and to its callback. A new sort
  // column needs a row here, a place in set_toggles, a value in ACTIVITY_SORT_TYPE and a case in
  // compare_entries.
  struct toggle {
    const char *label;
    Widget *w;
    XtCallbackProc cb;
  } toggles[] = {
      {"Operation", &p->byOp, SortActivityByOperation}, {"User", &p->byUser, SortActivityByUser},
      {"Version", &p->byVer, SortActivityByVersion},    {"State", &p->byState, SortActivityByState},
      {"Date", &p->byTime, SortActivityByTime},         {"Group/File", &p->byFile, SortActivityByFile},
  };
  for (const toggle &t : toggles) {
    *t.w = XtVaCreateManagedWidget(t.label, xmToggleButtonWidgetClass, p->sortBy, XmNset,
                                   t.w == &p->byTime ? True : False, nullptr);
    XtAddCallback(*t.w, XmNvalueChangedCallback, t.cb, p);
  }
  XtManageChild(p->sortBy);

  Arg args[8];
  Cardinal n = 0;
  // These settings fill all eight places of args; one more needs a larger array.
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, p->sortBy), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  qn_list_widget *list = QnCreateScrolledList(p->form, "ActivityText", parent, args, n, 0, nullptr, ActivityBrowse, p);
  p->tp1 = list != nullptr ? list->list_da : nullptr;
  if (list != nullptr) {
    // The 40 pixels left below the list hold the button row: 30 high, 10 above the form's edge.
    XtVaSetValues(list->sw, XmNbottomOffset, 40, nullptr);
    // The list's record goes with its widgets.
    XtAddCallback(p->tp1, XmNdestroyCallback, [](Widget w, XtPointer, XtPointer) { QnDestroyScrolledList(w); },
                  nullptr);
  }

  Widget row = XmCreateEqualSpaceRow(p->form, name_of("EsRow"), nullptr, 0);
  XtVaSetValues(row, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 30, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 30, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, XmNheight, 30, nullptr);
  p->CancelBtn = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  p->PrintBtn = XtVaCreateManagedWidget("Print", xmPushButtonWidgetClass, row, nullptr);
  p->HelpBtn = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(p->CancelBtn, XmNactivateCallback, CancelActivity, p);
  XtAddCallback(p->PrintBtn, XmNactivateCallback, PrintActivity, p);
  XtAddCallback(p->HelpBtn, XmNactivateCallback, HelpActivity, nullptr);
  XtManageChild(row);
  XtManageChild(p->form);
  Panels.push_back(p);
  Activity_p1 = p;
  return p;
}

void RefreshActivityList(activity_p1_objects *p)
{
  if (p == nullptr || p->tp1 == nullptr)
    return;
  // The list is emptied first, also when there is no table, so rows of an earlier issue cannot
  // stay.
  QnClearList(p->tp1);
  if (p->activity_data == nullptr)
    return;
  std::vector<std::string> rows;
  std::vector<int> data;
  int i = 0;
  for (const activity_item_t *e = p->activity_data->data; e != nullptr; e = e->nextptr) {
    rows.push_back(activity_row_text(p->activity_data, e));
    // The row number starts at 1, one more than the entry's list_index, which follows the position
    // and not the sorted contents.
    data.push_back(++i);
  }
  QnListAppendRows(p->tp1, rows, data);
}

void Show_activity(issue_form *ip, activity_p1_objects *p)
{
  if (ip == nullptr || p == nullptr)
    return;
  const std::string issue = issue_name_of(ip);
  const std::string title = "Activity Report for " + issue;
  QnSetTitle(p->p1, title.c_str());
  free(p->title);
  // PrintActivity uses this copy as the heading of the print file.
  p->title = strdup(title.c_str());

  QnClearList(p->tp1);
  // InitActivityStructure sets the pointer to null before loading, so the old table has to be
  // freed first or it would be lost.
  FreeActivityEntries(&p->activity_data);
  const std::string path = std::string(qn_activity_dir(qn_group_name())) + "/" + issue;
  if (InitActivityStructure(&p->activity_data, path.c_str()) != 0) {
    // Nothing is shown yet and busy has not been raised, so the notice goes to the issue window
    // and the return has nothing to undo.
    notice_continue(ip->shell, No_relationships);
    return;
  }
  if (p->sorting != ACTIVITY_SORT_BY_TIME)
    SortActivity(p->activity_data, ACTIVITY_SORT_BY_TIME);
  p->sorting = ACTIVITY_SORT_BY_TIME;
  RefreshActivityList(p);
  set_toggles(p, ACTIVITY_SORT_BY_TIME);
  // Matched by the busy(0) in CancelActivity, so closing the panel has to go through it to release
  // the windows.
  busy(1);
  // The panel belongs to the issue window it reports on: owned by the main
  // window, showing it would raise the main window over the issue window.
  QnSetOwner(p->p1, ip->shell);
  QnShowItem(p->p1);
  refresh_list(p->tp1);
}

void CancelActivity(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<activity_p1_objects *>(client_data);
  if (p == nullptr)
    return;
  for (activity_browse_win_t *b = p->browse_wins; b != nullptr;) {
    activity_browse_win_t *next = b->next;
    if (b->w != nullptr && b->browse != nullptr)
      BrowseDestroy(b->w, b->browse, nullptr);
    free(b);
    b = next;
  }
  p->browse_wins = nullptr;
  // The table and its rows stay with the hidden panel until the next Show_activity or put_away
  // frees them.
  XtPopdown(p->p1);
  busy(0);
}

// The six sort callbacks differ only in the type they pass. The client data is the panel given
// when the toggles were made, and sort_panel turns down a null one.
void SortActivityByOperation(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_OP);
}
void SortActivityByUser(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_USR);
}
void SortActivityByVersion(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_VER);
}
void SortActivityByState(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_STATE);
}
void SortActivityByTime(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_TIME);
}
void SortActivityByFile(Widget, XtPointer client_data, XtPointer)
{
  sort_panel(static_cast<activity_p1_objects *>(client_data), ACTIVITY_SORT_BY_FILE);
}

void PrintActivity(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<activity_p1_objects *>(client_data);
  if (p == nullptr)
    return;
  // The busy mark brackets the whole job, so it is lifted also when the temporary file cannot be
  // written.
  QN_FRAME_BUSY(p->p1, 1);
  char *file = nullptr;
  // The rows come out in the order last sorted, since printing walks the same list. The temporary
  // file is removed as soon as print_file returns, and the name, allocated for the caller, is
  // freed here.
  if (WriteTempActivityFile(p->activity_data, &file, p->title) == 0) {
    print_file(p->p1, file, 0);
    remove(file);
    free(file);
  }
  QN_FRAME_BUSY(p->p1, 0);
}

void HelpActivity(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, const_cast<char *>("Issues_Activity.help"), call_data);
}

// ---- the Objects panel

objects_p1_objects *Objects_p1 = nullptr;

void ObjectsInitialize(Widget parent)
{
  if (Objects_p1 != nullptr)
    return;
  auto *p = static_cast<objects_p1_objects *>(calloc(1, sizeof(objects_p1_objects)));
  if (p == nullptr)
    return;
  const std::string app = App_name != nullptr ? App_name : "Issues";
  p->p1 = panel_shell(parent, app + " Report", CancelObjects, p);
  XtAddCallback(p->p1, XmNdestroyCallback, objects_panel_destroyed, p);
  p->form = XtVaCreateWidget((app + "Form").c_str(), xmFormWidgetClass, p->p1, XmNmarginHeight, 0, XmNmarginWidth, 0,
                             XmNautoUnmanage, False, nullptr);

  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  Widget bar = XmCreateMenuBar(p->form, name_of("MenuBar"), args, n);
  Widget file_menu = XmCreatePulldownMenu(bar, name_of("file"), nullptr, 0);
  XtVaCreateManagedWidget("File", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, file_menu, XmNmnemonic, XK_F,
                          nullptr);
  XmString accel_text = XmStringCreateLocalized(name_of("Ctrl+c"));
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, file_menu, XmNmnemonic, XK_C,
                                          XmNaccelerator, "Ctrl<Key>c", XmNacceleratorText, accel_text, nullptr);
  XmStringFree(accel_text);
  XtAddCallback(cancel, XmNactivateCallback, CancelObjects, p);
  XtManageChild(bar);
  // Escape in the form now activates the Cancel item.
  XtVaSetValues(p->form, XmNcancelButton, cancel, nullptr);

  // args is used again from the start; the menu bar has already taken its settings.
  n = 0;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
  XtSetArg(args[n], XmNeditable, False), n++;
  XtSetArg(args[n], XmNcursorPositionVisible, False), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  p->tp1 = XmCreateScrolledText(p->form, name_of("ObjectsText"), args, n);
  // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
  // around it, so the attachments go on the parent.
  XtVaSetValues(XtParent(p->tp1), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, bar, XmNtopOffset, 5,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset,
                5, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, nullptr);
  XtManageChild(p->tp1);
  XtManageChild(p->form);
  Objects_p1 = p;
}

void Show_objects(issue_form *ip, objects_p1_objects *p)
{
  // Gone with the main window it was built on: built again on the current
  // one.
  if (p == nullptr && Issues_main_w1 != nullptr) {
    ObjectsInitialize(Issues_main_w1->w1);
    p = Objects_p1;
  }
  if (ip == nullptr || p == nullptr)
    return;
  const std::string issue = issue_name_of(ip);
  const std::string path = std::string(qn_objects_dir(qn_group_name())) + "/" + issue;
  const int mode = get_client_mode();
  // The file is opened only to learn whether it can be read, so that a missing one brings a notice
  // and no panel; load_file is then given the path and the mode.
  FILE *fp = qn_fopen(path.c_str(), "r", mode);
  if (fp == nullptr) {
    notice_continue(ip->shell, No_relationships);
    return;
  }
  qn_fclose(fp, mode);
  load_file(p->tp1, path.c_str(), mode);
  QnTextDisallowEdits(p->tp1);
  QnSetTitle(p->p1, ("Objects Report for " + issue).c_str());
  QnSetOwner(p->p1, ip->shell);
  QnShowItem(p->p1);
  // CancelObjects lowers this again; the failure return above comes before it and so leaves
  // nothing raised.
  busy(1);
}

void CancelObjects(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<objects_p1_objects *>(client_data);
  if (p == nullptr)
    return;
  XtPopdown(p->p1);
  busy(0);
}
