// The main window's issue list: opening an issue, the selection count, the
// pop-up menu, and handing the selected issues to another tool.
#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include <string>
#include <vector>

#include "access_lists.h"
#include "busy_cursor.h"
#include "drag_drop.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "issues_globals.h"
#include "issue_form.h"
#include "later_standins.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "shelf_file.h"
#include "win_toolbox.h"

namespace {

// The list's pop-up menu and the functions its entries call.
struct hidden_menu_t {
  // The list the menu currently belongs to; it is handed to the three functions below, and
  // remove_hidden_menu compares against it.
  Widget list = nullptr;
  Widget menu = nullptr;
  list_menu_fn select_all = nullptr;
  list_menu_fn deselect_all = nullptr;
  list_menu_fn copy = nullptr;
};
// One record serves the whole program, so only one list at a time has the menu. The entries'
// callbacks capture nothing and read it when they are chosen.
hidden_menu_t Hidden;

// Rows are not indexes into Summary: each row carries its index as list data. An index outside 0
// to Summary_num - 1 gives null, which callers must expect.
file_summary_t *issue_of_row(Widget list, int row)
{
  const int index = QnGetListData(list, row);
  return index >= 0 && index < Summary_num && Summary != nullptr ? Summary[index] : nullptr;
}

// The selected rows' issues, in list order.
std::vector<file_summary_t *> selected_issues(Widget list)
{
  std::vector<file_summary_t *> issues;
  // Row positions start at 1, so 0 ends the walk. Rows without an issue are left out, and the
  // result can be shorter than the selection.
  for (int row = QnListFirstSelected(list); row > 0; row = QnListNextSelected(list, row))
    if (file_summary_t *it = issue_of_row(list, row))
      issues.push_back(it);
  return issues;
}

const char *current_group()
{
  const char *g = qn_group_name();
  return g != nullptr ? g : "";
}

const char *universe()
{
  return Universe_dir != nullptr ? Universe_dir : "";
}

void write_shelf(Widget list)
{
  std::vector<std::string> lines;
  // Issue 0042 in group ui under universe /u becomes "0042\tui\t/u\n". With nothing selected the
  // file is still replaced, by an empty one.
  for (file_summary_t *it : selected_issues(list))
    lines.push_back(std::string(it->filename) + "\t" + current_group() + "\t" + universe() + "\n");
  // A shelf that cannot be written is passed over; the selection goes all
  // the same.
  if (write_shelf_file(lines) != 0)
    dprintf("main_copy_selects() - the shelf file %s was not written\n", shelf_file_path().c_str());
  else
    dprintf("main_copy_selects() - %d issues on the shelf %s\n", static_cast<int>(lines.size()),
            shelf_file_path().c_str());
}

// The name is also the visible label, since Motif labels a button with its widget name when no
// label is given.
void menu_entry(Widget menu, const char *name, XtCallbackProc callback)
{
  Widget b = XmCreatePushButton(menu, const_cast<char *>(name), nullptr, 0);
  XtAddCallback(b, XmNactivateCallback, callback, nullptr);
  XtManageChild(b);
}

void show_menu(Widget, XtPointer client_data, XEvent *event, Boolean *go_on)
{
  if (Hidden.menu != nullptr)
    PostIt(nullptr, client_data, event, go_on);
}

void list_count(Widget list, int total)
{
  if (Issues_main_w1 != nullptr)
    QnMainListCount(Issues_main_w1->c1, list, total);
}

} // namespace

void attach_hidden_issues_menu(Widget list, list_menu_fn select_all, list_menu_fn deselect_all, list_menu_fn copy)
{
  // Xt finds a handler by its function and client data together, so the old menu's pointer is
  // needed here, before the menu is destroyed and the record overwritten.
  remove_hidden_menu(list);
  if (Hidden.menu != nullptr)
    XtDestroyWidget(Hidden.menu);
  Hidden = hidden_menu_t{};
  Hidden.list = list;
  Hidden.select_all = select_all;
  Hidden.deselect_all = deselect_all;
  Hidden.copy = copy;
  // The handler below posts it; Motif's own posting on the same press would
  // post it a second time and lose the pointer grab.
  Arg args[1];
  XtSetArg(args[0], XmNpopupEnabled, XmPOPUP_DISABLED);
  Hidden.menu = XmCreatePopupMenu(list, const_cast<char *>("hidden_menu"), args, 1);
  menu_entry(Hidden.menu, "Select All Items", [](Widget, XtPointer, XtPointer) {
    if (Hidden.select_all != nullptr)
      Hidden.select_all(Hidden.list);
  });
  menu_entry(Hidden.menu, "Deselect All Items", [](Widget, XtPointer, XtPointer) {
    if (Hidden.deselect_all != nullptr)
      Hidden.deselect_all(Hidden.list);
  });
  // Without a copy function the menu has just the two selection entries.
  if (copy != nullptr)
    menu_entry(Hidden.menu, "Copy Issues", [](Widget, XtPointer, XtPointer) {
      if (Hidden.copy != nullptr)
        Hidden.copy(Hidden.list);
    });
  // The menu goes along as client data for show_menu to post. remove_hidden_menu has to pass the
  // same mask, function and menu, or the handler stays.
  XtAddEventHandler(list, ButtonPressMask, False, show_menu, Hidden.menu);
}

// This detaches the handler only; the menu and the record stay until the next attach. A list other
// than the attached one is left alone.
void remove_hidden_menu(Widget list)
{
  if (Hidden.menu != nullptr && Hidden.list == list)
    XtRemoveEventHandler(list, ButtonPressMask, False, show_menu, Hidden.menu);
}

void main_select_all(Widget list)
{
  busy(1);
  QnSelectAll(list);
  list_count(list, Summary_num);
  show_drag_image(true);
  busy(0);
}

void main_deselect_all(Widget list)
{
  QnDeselectAll(list);
  list_count(list, Summary_num);
  show_drag_image(false);
}

void main_copy_selects(Widget list)
{
  // The shelf is written first because it is built from the selection, which the next call clears.
  write_shelf(list);
  main_deselect_all(list);
}

void drag_start()
{
  if (Issues_main_w1 == nullptr)
    return;
  Widget list = Issues_main_w1->l_issues;
  // The drag string is the universe followed by one "|name\tgroup" piece per issue: /u with 0041
  // and 0042 of group ui gives "/u|0041\tui|0042\tui".
  set_dnd_string(universe());
  for (file_summary_t *it : selected_issues(list))
    append_dnd_string((std::string("|") + it->filename + "\t" + current_group()).c_str());
  // This comes last since it ends by deselecting everything; run earlier, it would leave no issues
  // for the drag string.
  main_copy_selects(list);
}

void SingleSelection(Widget list, int, XtPointer)
{
  list_count(list, Summary_num - Summary_terminated);
  // A single click can add or remove a selection, so the image is worked out anew here, where the
  // select-all and deselect-all functions set it directly.
  set_drag_target();
}

void main_list_selected(Widget list, int row, XtPointer)
{
  if (Issues_main_w1 == nullptr || is_busy(Issues_main_w1->w1))
    return;
  // Without the right to view, the double click is ignored without a message.
  if (!user_on_access_list("Issue_view"))
    return;
  if (file_summary_t *it = issue_of_row(list, row))
    get_and_display(it);
}

void IssuesNewIssue(Widget, XtPointer, XtPointer)
{
  if (Issues_main_w1 == nullptr || is_busy(Issues_main_w1->w1))
    return;
  create_new_issue();
}
