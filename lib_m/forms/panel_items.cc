// The chain of fields of a generated form.
#include "panel_items.h"

#include <cstdlib>

#include "qn_errors.h"
#include "win_toolbox.h"

panel_item_t *new_panel_item(panel_item_t *parent)
{
  auto *item = static_cast<panel_item_t *>(qn_calloc(1, static_cast<int>(sizeof(panel_item_t))));
  if (parent != nullptr) {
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
    panel_item_t *next = item->next;
    free(item);
    item = next;
  }
  QnSetUserData(form, nullptr);
}
