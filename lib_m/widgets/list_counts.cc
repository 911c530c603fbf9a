// The texts shown under lists: how many rows are selected, the main list's
// footer, and the copy of a selection into another list.
#include <Xm/Xm.h>
#include <Xm/List.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lists_p.h"
#include "qn_diag.h"
#include "win_toolbox.h"

namespace {

// The selected rows of either kind of list, in the order the list gives
// them; false when they cannot be read.
bool selected_rows(Widget list, std::vector<int> *rows)
{
  int *positions = nullptr, count = 0;
  bool ok = false;
  if (is_motif_list(list)) {
    ok = XmListGetSelectedPos(list, &positions, &count) != False;
    if (ok)
      rows->assign(positions, positions + count);
    XtFree(reinterpret_cast<char *>(positions));
  } else {
    ok = qn_list_get_selected_pos(list, &positions, &count) == 1;
    if (ok)
      rows->assign(positions, positions + count);
    free(positions);
  }
  return ok;
}

} // namespace

void QnListCount(Widget list, Widget label)
{
  char text[64];
  snprintf(text, sizeof text, "%d of %d selected", QnNumSelected(list), QnSizeOfList(list));
  QnSetString(label, text);
}

void QnMainListCount(Widget window, Widget list, int total)
{
  const int rows = QnSizeOfList(list);
  const int selected = QnNumSelected(list);
  std::string text;
  if (total == 0) {
    text = "(None in the system yet)";
  } else {
    char head[96];
    if (rows != total)
      snprintf(head, sizeof head, "%d known, %d shown, ", total, rows);
    else if (rows == 1)
      snprintf(head, sizeof head, "Only one in system, ");
    else if (rows == 2)
      snprintf(head, sizeof head, "Both shown, ");
    else
      snprintf(head, sizeof head, "All %d shown, ", total);
    text = head;
    if (selected == 0)
      text += "none selected";
    else
      text += std::to_string(selected) + " selected";
  }
  QnSetLeftFooter(window, text.c_str());
}

int QnCopyListSelections(Widget source, Widget target, Widget label, file_summary_t *summaries)
{
  QnClearList(target);
  std::vector<int> rows;
  if (!selected_rows(source, &rows) || rows.empty())
    return 0;
  int copied = 0;
  for (int row : rows) {
    const int index = QnGetListData(source, row);
    // A row without an item behind it is left out.
    if (index < 0 || summaries == nullptr)
      continue;
    const char *name = summaries[index].filename;
    QnListInsert(target, copied + 1, name != nullptr ? name : "", index);
    copied++;
  }
  char text[64];
  if (copied >= 2)
    snprintf(text, sizeof text, "%d files in list", copied);
  else
    snprintf(text, sizeof text, copied == 1 ? "1 file in list" : "No files in list");
  QnSetString(label, text);
  return copied;
}
