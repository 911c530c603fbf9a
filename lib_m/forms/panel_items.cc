// The chain of fields of a generated form.
#include "panel_items.h"

#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include <cstdlib>

#include "qn_errors.h"
#include "win_toolbox.h"

panel_item_t *new_panel_item(panel_item_t *parent)
{
  auto *item = static_cast<panel_item_t *>(qn_calloc(1, static_cast<int>(sizeof(panel_item_t))));
  if (parent != nullptr) {
    // Any item of the chain will do as parent, since the walk goes on to the last one. With NULL
    // the item starts a new chain, which the caller has to store in the form's user data.
    while (parent->next != nullptr)
      parent = parent->next;
    parent->next = item;
  }
  return item;
}

void destroy_panel_items(Widget form)
{
  if (form == nullptr)
    return;
  auto *item = static_cast<panel_item_t *>(QnGetUserData(form));
  while (item != nullptr) {
    // The link is read before the item that holds it is freed.
    panel_item_t *next = item->next;
    free(item);
    item = next;
  }
  // Clearing the user data makes a second call find an empty chain and do nothing.
  QnSetUserData(form, nullptr);
}

Widget create_sort_rank_menu(Widget form, Widget control, const char *const ranks[4], int top_offset)
{
  Widget pulldown = XmCreatePulldownMenu(form, const_cast<char *>("Menu1"), nullptr, 0);
  XtManageChild(XmCreatePushButton(pulldown, const_cast<char *>("---"), nullptr, 0));
  // Rank i ends up at entry i + 1, because "---" takes entry 0.
  for (int i = 0; i < 4; i++)
    XtManageChild(XmCreatePushButton(pulldown, const_cast<char *>(ranks[i]), nullptr, 0));
  XmString empty = XmStringCreateLocalized(const_cast<char *>(""));
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNsubMenuId, pulldown), n++;
  XtSetArg(args[n], XmNlabelString, empty), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  // Lines the menu's top up with the top of control, which must be a child of the same form.
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, control), n++;
  if (top_offset >= 0)
    XtSetArg(args[n], XmNtopOffset, top_offset), n++;
  Widget menu = XmCreateOptionMenu(form, const_cast<char *>("s_sort"), args, n);
  XmStringFree(empty);
  XtManageChild(menu);
  return menu;
}
