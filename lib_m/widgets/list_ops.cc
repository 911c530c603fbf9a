// The row-numbered list operations on either kind of list, and the row data
// table they keep beside the rows of a Motif list.
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/ListP.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lists_p.h"
#include "qn_list_p.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "toolbox_strings.h"
#include "win_toolbox.h"

namespace {

// Read from the list's own record: the calls that insert read these for
// every row, and a resource look-up costs as much as the rest of the call.
int item_count(Widget list)
{
  return reinterpret_cast<XmListWidget>(list)->list.itemCount;
}

int capacity_of(const list_data_t *table)
{
  return table != nullptr ? table[0].data : 0;
}

// Makes or grows the list's table, a block of entries at a time, until its
// capacity exceeds the row; the new entries are zero. Whether it had to.
bool create_list_data(Widget list, list_data_t *table, int row, list_data_t **out)
{
  int capacity = capacity_of(table);
  if (row < capacity) {
    *out = table;
    return false;
  }
  int grown = capacity;
  while (grown <= row)
    grown += QN_LIST_DATA_BLOCK;
  table = static_cast<list_data_t *>(qn_realloc(table, grown * static_cast<int>(sizeof(list_data_t))));
  memset(table + capacity, 0, static_cast<size_t>(grown - capacity) * sizeof(list_data_t));
  table[0].data = grown;
  table[0].ptr = nullptr;
  QnSetUserData(list, table);
  *out = table;
  return true;
}

// Runs before the item is inserted, with the list's item count. The row
// the item goes to, or 0 when the row is refused.
int add_list_data(Widget list, list_data_t *table, int row, int data, void *ptr, int count)
{
  if (row < 0) {
    eprintf("add_list_data() - Bad row - %d\n", row);
    return 0;
  }
  if (row == 0 || row > count + 1)
    row = count + 1;
  // Room for every row after the insertion (the row is one of them).
  create_list_data(list, table, count + 1, &table);
  for (int i = count; i >= row; i--)
    table[i + 1] = table[i];
  table[row].data = data;
  table[row].ptr = ptr;
  return row;
}

// Runs before the item is deleted. False when the row is refused (and the
// item must stay too).
bool delete_list_data(Widget list, int row)
{
  const int count = item_count(list);
  if (row < 1) {
    eprintf("delete_list_data() - Bad row - %d\n", row);
    return false;
  }
  if (row > count) {
    eprintf("delete_list_data() - Invalid row - %d\n", row);
    return false;
  }
  list_data_t *table = list_data_of(list);
  if (table == nullptr)
    return true;
  for (int i = row; i < count && i + 1 < capacity_of(table); i++)
    table[i] = table[i + 1];
  if (count < capacity_of(table))
    table[count] = list_data_t{0, nullptr};
  return true;
}

void set_list_data(Widget list, int row, int data)
{
  if (row < 1) {
    eprintf("set_list_data() - Bad row - %d\n", row);
    return;
  }
  list_data_t *table = nullptr;
  if (create_list_data(list, list_data_of(list), row, &table))
    table[row].ptr = nullptr;
  table[row].data = data;
}

void set_list_ptr(Widget list, int row, void *ptr)
{
  if (row < 1) {
    eprintf("set_list_ptr() - Bad row - %d\n", row);
    return;
  }
  list_data_t *table = nullptr;
  if (create_list_data(list, list_data_of(list), row, &table))
    table[row].data = 0;
  table[row].ptr = ptr;
}

// The table entry of the row, or null after the message.
list_data_t *checked_entry(Widget list, int row, const char *what)
{
  list_data_t *table = list_data_of(list);
  if (table == nullptr) {
    eprintf("Hey!  No list data attached!\n");
    return nullptr;
  }
  if (row < 1 || row >= capacity_of(table)) {
    eprintf("%s - Invalid row number specified - %d\n", what, row);
    return nullptr;
  }
  return &table[row];
}

// The selected rows of a Motif list, ascending.
std::vector<int> motif_selected(Widget list)
{
  std::vector<int> rows;
  int *positions = nullptr, count = 0;
  if (XmListGetSelectedPos(list, &positions, &count)) {
    rows.assign(positions, positions + count);
    XtFree(reinterpret_cast<char *>(positions));
  }
  return rows;
}

void replace_item(Widget list, int row, const char *text)
{
  if (row < 1 || row > item_count(list))
    return;
  XmString s = qn_xmstring(text);
  XmListReplaceItemsPos(list, &s, 1, row);
  XmStringFree(s);
}

} // namespace

bool is_motif_list(Widget w)
{
  return w != nullptr && XtIsWidget(w) && XmIsList(w);
}

list_data_t *list_data_of(Widget list)
{
  if (is_motif_list(list))
    return static_cast<list_data_t *>(reinterpret_cast<XmListWidget>(list)->primitive.user_data);
  return static_cast<list_data_t *>(QnGetUserData(list));
}

void MakePosVisible(Widget list, int row)
{
  int top = 0, visible = 0;
  XtVaGetValues(list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
  if (row < top)
    XmListSetPos(list, row);
  else if (row >= top + visible)
    XmListSetBottomPos(list, row);
}

int QnSizeOfList(Widget list)
{
  return is_motif_list(list) ? item_count(list) : qn_list_size(list);
}

char *QnGetPanelListStr(Widget list, int row)
{
  if (!is_motif_list(list))
    return qn_strdup(qn_list_get_str(list, row));
  const int count = item_count(list);
  if (row < 1 || count == 0)
    return qn_strdup("");
  if (row > count) {
    eprintf("QnGetPanelListStr() - Invalid row specified to QnGetPanelListStr.\n");
    return qn_strdup("");
  }
  XmStringTable items = nullptr;
  XtVaGetValues(list, XmNitems, &items, nullptr);
  char *text = qn_xmstring_text(items[row - 1], nullptr);
  char *copy = qn_strdup(text != nullptr ? text : "");
  XtFree(text);
  return copy;
}

void QnListInsert(Widget list, int row, const char *text, int data)
{
  if (!is_motif_list(list)) {
    // The toolkit list's own insert ends the program for a widget of
    // neither kind; through here that is reported and the program goes on.
    if (row < 0) {
      // Reported by the insert itself.
      qn_list_insert(list, row, data, text);
      return;
    }
    qn_list_widget *record = qn_list_record(list);
    if (record == nullptr) {
      eprintf("Bad qn_list widget.\n");
      return;
    }
    insert_list_row(record, row, data, text);
    return;
  }
  const int count = item_count(list);
  const int at = add_list_data(list, list_data_of(list), row, data, nullptr, count);
  if (at == 0)
    return;
  XmString s = qn_xmstring(text);
  XmListAddItemUnselected(list, s, at > count ? 0 : at);
  XmStringFree(s);
}

namespace {

// The rows text(0) .. text(n - 1) with their row data: added after the
// list's last, or with replace in place of all its rows.
template <typename Text> void put_rows(Widget list, int n, Text text, const std::vector<int> &data, bool replace)
{
  if (replace && (n == 0 || !is_motif_list(list)))
    QnClearList(list);
  if (n == 0)
    return;
  if (!is_motif_list(list)) {
    for (int i = 0; i < n; i++)
      QnListInsert(list, QnSizeOfList(list) + 1, text(i), i < static_cast<int>(data.size()) ? data[i] : 0);
    return;
  }
  if (replace) {
    free(list_data_of(list));
    QnSetUserData(list, nullptr);
  }
  const int count = replace ? 0 : item_count(list);
  list_data_t *table = nullptr;
  create_list_data(list, list_data_of(list), count + n, &table);
  std::vector<XmString> items;
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    table[count + 1 + i].data = i < static_cast<int>(data.size()) ? data[i] : 0;
    table[count + 1 + i].ptr = nullptr;
    items.push_back(qn_xmstring(text(i)));
  }
  if (replace) {
    // The list's items set anew (it keeps copies), nothing selected, the
    // first row at the top: the list draws its rows when next exposed
    // rather than at once, so a list whose window is down draws nothing
    // until it comes up, and then once.
    XtVaSetValues(list, XmNitems, items.data(), XmNitemCount, n, XmNselectedItems, nullptr, XmNselectedItemCount, 0,
                  XmNtopItemPosition, 1, nullptr);
  } else {
    // One addition: the list lays itself out once, not once per row.
    XmListAddItemsUnselected(list, items.data(), n, 0);
  }
  for (XmString s : items)
    XmStringFree(s);
}

} // namespace

void QnListAppendRows(Widget list, const std::vector<std::string> &texts, const std::vector<int> &data)
{
  put_rows(list, static_cast<int>(texts.size()), [&](int i) { return texts[i].c_str(); }, data, false);
}

void QnListAppendTexts(Widget list, const std::vector<const char *> &texts, const std::vector<int> &data)
{
  put_rows(list, static_cast<int>(texts.size()), [&](int i) { return texts[i]; }, data, false);
}

void QnListSetTexts(Widget list, const std::vector<const char *> &texts, const std::vector<int> &data)
{
  put_rows(list, static_cast<int>(texts.size()), [&](int i) { return texts[i]; }, data, true);
}

qn_list_widget *QnListInsertRecord(Widget list)
{
  return is_motif_list(list) ? nullptr : qn_list_record(list);
}

void QnListInsertInto(qn_list_widget *record, int row, const char *text, int data)
{
  insert_list_row(record, row, data, text);
}

void QnListInsertInto(qn_list_widget *record, int row, const char *text, size_t len, int data)
{
  insert_list_row(record, row, data, text, len);
}

void QnListUpdate(Widget list, int row, const char *text, int data)
{
  if (!is_motif_list(list)) {
    qn_list_set_str(list, row, text, data);
    return;
  }
  set_list_data(list, row, data);
  replace_item(list, row, text);
}

void QnListUpdateNow(Widget list, int row, const char *text, int data)
{
  QnListUpdate(list, row, text, data);
  if (!is_motif_list(list))
    refresh_list(list);
}

void QnListDeletePos(Widget list, int row)
{
  if (!is_motif_list(list)) {
    qn_list_delete_row(list, row);
    return;
  }
  if (delete_list_data(list, row))
    XmListDeletePos(list, row);
}

void QnListDeleteRows(Widget list, int from, int to)
{
  if (!is_motif_list(list)) {
    qn_list_delete_rows(list, from, to);
    return;
  }
  // The data of each row of the range first, the rows behind moving up each
  // time; then the items. A range past the end stops at the last row.
  const int count = item_count(list);
  if (from < 1 || from > count) {
    delete_list_data(list, from); // says why
    return;
  }
  if (to > count)
    to = count;
  int deleted = 0;
  for (int i = from; i <= to; i++) {
    if (!delete_list_data(list, from))
      break;
    deleted++;
  }
  if (deleted > 0)
    XmListDeleteItemsPos(list, deleted, from);
}

void QnClearList(Widget list)
{
  if (!is_motif_list(list)) {
    qn_list_clear(list);
    return;
  }
  free(list_data_of(list));
  QnSetUserData(list, nullptr);
  XmListDeleteAllItems(list);
}

void QnSelect(Widget list, int row)
{
  if (!is_motif_list(list)) {
    qn_list_select(list, row, 1);
    return;
  }
  if (row < 1 || row > item_count(list))
    return;
  XmListSelectPos(list, row, False);
  XmListSetPos(list, row);
}

void QnSelectNoRefresh(Widget list, int row)
{
  if (!is_motif_list(list)) {
    qn_list_select(list, row, 0);
    return;
  }
  // Position 0 would be the last row to Motif.
  if (row >= 1 && row <= item_count(list))
    XmListSelectPos(list, row, False);
}

void QnDeselect(Widget list, int row)
{
  if (!is_motif_list(list)) {
    qn_list_deselect(list, row);
    return;
  }
  if (row >= 1 && row <= item_count(list))
    XmListDeselectPos(list, row);
}

void QnDeselectAll(Widget list)
{
  if (!is_motif_list(list)) {
    qn_list_deselect_all(list);
    return;
  }
  XmListDeselectAllItems(list);
}

void QnSelectAll(Widget list)
{
  if (!is_motif_list(list)) {
    qn_list_select_all(list);
    return;
  }
  XmListDeselectAllItems(list);
  unsigned char policy = 0;
  XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
  // An extended list would drop the selection at each new row.
  if (policy == XmEXTENDED_SELECT)
    XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
  const int count = item_count(list);
  for (int row = 1; row <= count; row++)
    XmListSelectPos(list, row, False);
  if (policy == XmEXTENDED_SELECT)
    XtVaSetValues(list, XmNselectionPolicy, policy, nullptr);
}

int QnListFirstSelected(Widget list)
{
  if (!is_motif_list(list))
    return qn_list_first_selected(list);
  std::vector<int> rows = motif_selected(list);
  return rows.empty() ? 0 : rows.front();
}

int QnListNextSelected(Widget list, int row)
{
  if (!is_motif_list(list))
    return qn_list_next_selected(list, row);
  for (int r : motif_selected(list))
    if (r > row)
      return r;
  return 0;
}

int QnNumSelected(Widget list)
{
  if (!is_motif_list(list))
    return qn_list_num_selected(list);
  int count = 0;
  XtVaGetValues(list, XmNselectedItemCount, &count, nullptr);
  return count;
}

int QnGetListData(Widget list, int row)
{
  if (!is_motif_list(list))
    return qn_list_get_data(list, row);
  list_data_t *entry = checked_entry(list, row, "QnGetListData()");
  return entry != nullptr ? entry->data : 0;
}

void *QnGetListPtr(Widget list, int row)
{
  if (!is_motif_list(list))
    return qn_list_get_ptr(list, row);
  list_data_t *entry = checked_entry(list, row, "QnGetListPtr()");
  return entry != nullptr ? entry->ptr : nullptr;
}

void QnSetListPtr(Widget list, int row, void *ptr)
{
  if (!is_motif_list(list)) {
    qn_list_set_ptr(list, row, ptr);
    return;
  }
  set_list_ptr(list, row, ptr);
}
