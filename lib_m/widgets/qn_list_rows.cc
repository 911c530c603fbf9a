// The rows of the toolkit list: the chain, the skip table every lookup goes
// through, and the row operations that draw nothing.
#include <Xm/ManagerP.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_list_p.h"
#include "win_toolbox.h"

namespace {

// The records of the lists that exist: a widget is taken for a list only when
// its parent's user data is one of them and names this very widget, so that
// other user data is never read as a list.
std::unordered_set<qn_list_widget *> &live_records()
{
  // Built on the first call, so it exists whichever list is registered first.
  static std::unordered_set<qn_list_widget *> records;
  return records;
}

// Returned by qn_list_get_str() when there is no such row, so that callers get a string rather
// than null. It is shared and must not be freed.
char Empty[] = "";

// The record qn_list_record found last; it is still live until forgotten,
// which spares the registry look-up on the calls that fill a list row by row.
qn_list_widget *Last_found = nullptr;

// The user data of a list's scrolled window. Every row operation looks its
// list up, so a manager's is read from its own record rather than through a
// resource query; another parent is asked the usual way.
XtPointer parent_user_data(Widget parent)
{
  if (XmIsManager(parent))
    return reinterpret_cast<XmManagerWidget>(parent)->manager.user_data;
  return QnGetUserData(parent);
}

// From start, which is at position pos, on to the row; null when the chain
// ends first.
list_info_t *walk(list_info_t *start, int pos, int row)
{
  while (start != nullptr && pos < row) {
    start = start->next;
    pos++;
  }
  // The result is also null when start already lies past the row, since the loop then never runs
  // and the positions differ.
  return pos == row ? start : nullptr;
}

// From start, which is at position pos, back to the row.
list_info_t *walk_back(list_info_t *start, int pos, int row)
{
  while (start != nullptr && pos > row) {
    start = start->prev;
    pos--;
  }
  return pos == row ? start : nullptr;
}

list_info_t *find_in_table(qn_list_widget *list, int row)
{
  // If QN_LIST_SKIP were 100, row 250 would give k = 2, the entry for row 201, leaving 49 steps
  // along the chain.
  const int k = (row - 1) / QN_LIST_SKIP;
  lookup_table_t *entry = list->lookup_table;
  for (int i = 0; entry != nullptr && i < k; i++)
    entry = entry->next;
  // An entry without a row is the empty one kept at the table's end. Null then tells
  // get_info_row() to rebuild the table, whereas a table too short for k falls through to a walk
  // from the head.
  if (entry != nullptr)
    return entry->info != nullptr ? walk(entry->info, k * QN_LIST_SKIP + 1, row) : nullptr;
  return walk(list->info, 1, row);
}

// Starts at the row found last when the wanted one is fewer than QN_LIST_SKIP positions away on
// either side, so going through neighbouring rows costs one link a time. This holds only while
// near_pos is right: whatever shifts or frees rows must set near_row to null, as unlink_row() and
// free_lookup_table() do.
list_info_t *find_row(qn_list_widget *list, int row)
{
  list_info_t *found = nullptr;
  const int from = list->near_pos;
  if (list->near_row != nullptr && row >= from && row - from < QN_LIST_SKIP)
    found = walk(list->near_row, from, row);
  else if (list->near_row != nullptr && row < from && from - row < QN_LIST_SKIP)
    found = walk_back(list->near_row, from, row);
  else
    found = find_in_table(list, row);
  if (found != nullptr) {
    list->near_row = found;
    list->near_pos = row;
  }
  return found;
}

lookup_table_t *new_entry()
{
  return static_cast<lookup_table_t *>(qn_calloc(1, sizeof(lookup_table_t)));
}

// The entry for the row at position p, whose place must exist already
// (appends keep an empty entry at the end for it).
void add_lookup_entry(qn_list_widget *list, list_info_t *row, int p)
{
  if (list->lookup_table == nullptr)
    list->lookup_table = new_entry();
  const int k = (p - 1) / QN_LIST_SKIP;
  lookup_table_t *entry = list->lookup_table;
  // lookup_last is the empty entry at the table's end and lookup_last_k its number, so filling a
  // list by appends does not walk the table for each new entry.
  if (list->lookup_last != nullptr && list->lookup_last_k == k) {
    entry = list->lookup_last;
  } else {
    for (int i = 0; entry != nullptr && i < k; i++)
      entry = entry->next;
  }
  // The table has fewer entries than the position calls for, so it no longer fits the chain, and
  // the program ends here.
  if (entry == nullptr) {
    eprintf("Invalid lookup value.\n");
    exit(1);
  }
  entry->info = row;
  // The new empty entry is the place that the next append to start a block will look for.
  if (entry->next == nullptr)
    entry->next = new_entry();
  list->lookup_last = entry->next;
  list->lookup_last_k = k + 1;
}

// A row for an insert: a spare one a clear gave back (as new, its text
// buffer kept) or a new one.
list_info_t *take_row(qn_list_widget *list)
{
  list_info_t *r = list->spare;
  if (r == nullptr)
    return static_cast<list_info_t *>(qn_calloc(1, sizeof(list_info_t)));
  // The spares may be the rows of the last clear. Once one is reused they can no longer be put
  // back whole, so the state for restoring them goes first.
  drop_cleared(list);
  list->spare = r->next;
  char *str = r->str;
  const int room = r->str_room;
  // The glyph array has to be freed before the memset wipes its pointer. The text buffer is
  // carried across instead, so refilling a cleared list with texts of similar length needs few
  // allocations.
  free(r->glyph);
  memset(r, 0, sizeof *r);
  r->str = str;
  r->str_room = room;
  return r;
}

// The row's text becomes a copy of the len characters of t, in its own
// buffer when that is large enough (t may lie within it).
void set_row_text_of(list_info_t *r, const char *t, size_t len)
{
  // The extra character is the NUL, which is copied from t as well, so t must have one at t[len].
  const size_t n = len + 1;
  if (r->str != nullptr && n <= static_cast<size_t>(r->str_room)) {
    memmove(r->str, t, n);
    return;
  }
  auto *copy = static_cast<char *>(qn_malloc(static_cast<int>(n)));
  // Copied before the old buffer is freed, because t may point into that buffer.
  memcpy(copy, t, n);
  free(r->str);
  r->str = copy;
  r->str_room = static_cast<int>(n);
}

// The row's text becomes a copy of text.
void set_row_text(list_info_t *r, const char *text)
{
  const char *t = text != nullptr ? text : "";
  set_row_text_of(r, t, strlen(t));
}

} // namespace

void drop_cleared(qn_list_widget *list)
{
  // cleared_rows alone tells whether there is a clear to undo. The rows themselves remain among
  // the spares; only their table and tail are given up.
  if (list->cleared_rows == 0)
    return;
  for (lookup_table_t *entry = list->cleared_lookup; entry != nullptr;) {
    lookup_table_t *next = entry->next;
    free(entry);
    entry = next;
  }
  list->cleared_lookup = nullptr;
  list->cleared_tail = nullptr;
  list->cleared_rows = 0;
}

bool valid_list_row(const qn_list_widget *list, int row)
{
  return row >= 1 && row <= list->rows;
}

// ---- records

void register_list_record(qn_list_widget *list)
{
  live_records().insert(list);
}

void forget_list_record(qn_list_widget *list)
{
  live_records().erase(list);
  // qn_list_record() skips the registry for this pointer, so leaving it set would let it read a
  // record that has been freed.
  if (Last_found == list)
    Last_found = nullptr;
}

qn_list_widget *qn_list_record(Widget list)
{
  if (list == nullptr || XtParent(list) == nullptr)
    return nullptr;
  auto *record = static_cast<qn_list_widget *>(parent_user_data(XtParent(list)));
  // The order counts: list_da is read only after the pointer has proved to be a live record.
  // Comparing it with the widget also turns away the scroll bars, which share the same parent.
  if (record == nullptr || (record != Last_found && live_records().count(record) == 0) || record->list_da != list)
    return nullptr;
  Last_found = record;
  return record;
}

qn_list_widget *qn_list_record_of_bar(Widget bar)
{
  if (bar == nullptr || XtParent(bar) == nullptr)
    return nullptr;
  auto *record = static_cast<qn_list_widget *>(parent_user_data(XtParent(bar)));
  // Compares the parent with sw instead of the widget with list_da, so both bars lead to the one
  // record.
  if (record == nullptr || live_records().count(record) == 0 || record->sw != XtParent(bar))
    return nullptr;
  return record;
}

qn_list_widget *list_record_or_report(Widget list, const char *what)
{
  qn_list_widget *record = qn_list_record(list);
  if (record == nullptr)
    eprintf("%s - NULL qn_list\n", what);
  return record;
}

// ---- the skip table

list_info_t *get_info_row(qn_list_widget *list, int row)
{
  if (list->info == nullptr)
    return nullptr;
  // A miss rebuilds the table and tries again, then walks the chain from its head. A position that
  // fails all of this still yields the first row and not null, so callers have to check the range
  // beforehand if they must not touch the wrong row.
  list_info_t *found = find_row(list, row);
  if (found != nullptr)
    return found;
  rebuild_lookup_table(list);
  if ((found = find_row(list, row)) != nullptr)
    return found;
  dprintf("get_info_row(0) - Row %d not found.\n", row);
  if ((found = walk(list->info, 1, row)) != nullptr)
    return found;
  eprintf("get_info_row(1) - Row %d not found.\n", row);
  return list->info;
}

void free_lookup_table(qn_list_widget *list)
{
  for (lookup_table_t *entry = list->lookup_table; entry != nullptr;) {
    lookup_table_t *next = entry->next;
    free(entry);
    entry = next;
  }
  list->lookup_table = nullptr;
  // lookup_last points into the table just freed, and near_row may stand at another position after
  // the change that led here, so both go with it.
  list->lookup_last = nullptr;
  list->near_row = nullptr;
}

void rebuild_lookup_table(qn_list_widget *list)
{
  free_lookup_table(list);
  // The same table as adding the entries one by one, kept by its tail.
  lookup_table_t *last = nullptr;
  int pos = 1;
  for (list_info_t *row = list->info; row != nullptr; row = row->next, pos++) {
    // Positions 1, QN_LIST_SKIP + 1 and so on get an entry, matching the division in
    // find_in_table(). The test can hold only if QN_LIST_SKIP is greater than 1.
    if (pos % QN_LIST_SKIP != 1)
      continue;
    if (last == nullptr)
      list->lookup_table = last = new_entry();
    last->info = row;
    // Leaves an empty entry at the end, as appending does, so that add_lookup_entry() finds its
    // place after a rebuild too.
    last->next = new_entry();
    last = last->next;
  }
}

void free_row(list_info_t *row)
{
  free(row->str);
  free(row->glyph);
  free(row);
}

void free_spare_rows(qn_list_widget *list)
{
  // cleared_tail points into the spare chain, so it has to be dropped before those rows are freed.
  drop_cleared(list);
  for (list_info_t *r = list->spare; r != nullptr;) {
    list_info_t *next = r->next;
    free_row(r);
    r = next;
  }
  list->spare = nullptr;
}

// ---- row operations

void qn_list_insert(Widget w, int row, int data, const char *text)
{
  if (row < 0) {
    eprintf("_qn_list_insert_() - Bad row - %d\n", row);
    return;
  }
  qn_list_widget *list = qn_list_record(w);
  // Inserting into something that is not a list ends the program, unlike the other row operations,
  // which return without doing anything.
  if (list == nullptr) {
    eprintf("Bad qn_list widget.\n");
    exit(255);
  }
  insert_list_row(list, row, data, text);
}

void insert_list_row(qn_list_widget *list, int row, int data, const char *text)
{
  const char *t = text != nullptr ? text : "";
  insert_list_row(list, row, data, t, strlen(t));
}

// Row 0 or a row past the end appends, so row 9 in a list of 5 becomes row 6; other rows go in
// before the one now at that position. Here text must not be null and must have a NUL at
// text[len].
void insert_list_row(qn_list_widget *list, int row, int data, const char *text, size_t len)
{
  if (row < 0) {
    eprintf("_qn_list_insert_() - Bad row - %d\n", row);
    return;
  }
  list_info_t *r = take_row(list);
  list->changes++;
  if (row == 0)
    row = list->rows + 1;
  int pos = 0;
  bool middle = false;
  if (list->info == nullptr) {
    list->info = list->tail = r;
    pos = 1;
  } else if (row > list->rows) {
    r->prev = list->tail;
    list->tail->next = r;
    list->tail = r;
    pos = list->rows + 1;
  } else {
    list_info_t *at = get_info_row(list, row);
    if (at == nullptr) {
      eprintf("_qn_list_insert_() - NULL addr, row = %d\n", row);
      free_row(r);
      return;
    }
    // The new row takes its links from the old one before that one's prev is changed. Without a
    // predecessor it becomes the head of the chain.
    r->next = at;
    r->prev = at->prev;
    if (at->prev != nullptr)
      at->prev->next = r;
    else
      list->info = r;
    at->prev = r;
    pos = row;
    middle = true;
  }
  r->index = data;
  set_row_text_of(r, text, len);
  r->filetype = Current_filetype;
  r->fileAttachGlyphIndex = -1;
  r->level = Current_level;
  Current_filetype = QN_NO_FILETYPE;
  Current_level = 0;
  list->rows++;
  // A row put in the middle moves the later ones down by one, so table entries behind it would
  // name the wrong rows. An append moves nothing and needs an entry only when it starts a block:
  // with a skip of 100, at rows 1, 101 and 201.
  if (middle)
    rebuild_lookup_table(list);
  else if (pos % QN_LIST_SKIP == 1)
    add_lookup_entry(list, r, pos);
}

void qn_list_set_str(Widget w, int row, const char *text, int data)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_set_str_()");
  if (list == nullptr || list->rows == 0)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_set_str_() - Invalid row specified - %d\n", row);
    return;
  }
  list_info_t *r = get_info_row(list, row);
  list->changes++;
  set_row_text(r, text);
  r->index = data;
  // An update takes these over as well: if neither was set beforehand, the row ends up with
  // QN_NO_FILETYPE and level 0. Its selection, pointer and glyphs stay as they were.
  r->filetype = Current_filetype;
  r->level = Current_level;
  Current_filetype = QN_NO_FILETYPE;
  Current_level = 0;
}

const char *qn_list_get_str(Widget w, int row)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_get_str_()");
  if (list == nullptr || list->rows == 0)
    return Empty;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_get_str_() - Invalid row specified - %d\n", row);
    return Empty;
  }
  // This is the row's own buffer, not a copy. A new text may overwrite it in place or free it, and
  // deleting the row frees it.
  return get_info_row(list, row)->str;
}

namespace {

// Takes the row out of the chain and frees it.
void unlink_row(qn_list_widget *list, list_info_t *r)
{
  // The skip table is left alone and may still point at the freed row, so the caller must rebuild
  // it before the next lookup.
  list->changes++;
  list->near_row = nullptr;
  // The count has to follow the flags, since qn_list_get_selected_pos() sizes its array by it.
  if (r->selected)
    list->num_selected--;
  if (r->prev != nullptr)
    r->prev->next = r->next;
  else
    list->info = r->next;
  if (r->next != nullptr)
    r->next->prev = r->prev;
  else
    list->tail = r->prev;
  free_row(r);
  list->rows--;
}

} // namespace

void qn_list_delete_row(Widget w, int row)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_delete_row_()");
  if (list == nullptr)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_delete_row_() - invalid row - %d\n", row);
    return;
  }
  // The last row comes straight from the tail, which spares the lookup.
  unlink_row(list, row == list->rows ? list->tail : get_info_row(list, row));
  rebuild_lookup_table(list);
}

void qn_list_delete_rows(Widget w, int from, int to)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_delete_rows_()");
  if (list == nullptr)
    return;
  if (!valid_list_row(list, from)) {
    eprintf("_qn_list_delete_rows_() - invalid row - %d\n", from);
    return;
  }
  list_info_t *r = from == list->rows ? list->tail : get_info_row(list, from);
  // A to beyond the last row stops at the chain's end, and one below from deletes nothing. The
  // loop follows links alone, so a single rebuild after it is enough.
  for (int pos = from; pos <= to && r != nullptr; pos++) {
    // Read first, because unlink_row() frees r.
    list_info_t *next = r->next;
    unlink_row(list, r);
    r = next;
  }
  rebuild_lookup_table(list);
}

int qn_list_restore_cleared(Widget w)
{
  qn_list_widget *list = qn_list_record(w);
  // Putting rows back works only while the list is still empty; a row inserted since then would be
  // lost from the chain.
  if (list == nullptr || list->cleared_rows == 0 || list->info != nullptr || list->rows != 0)
    return 0;
  // The cleared rows stand at the front of the spare chain and end at cleared_tail. With 3 cleared
  // rows ahead of 2 older spares, the 3 return to the list and the 2 remain spare.
  list->info = list->spare;
  list->tail = list->cleared_tail;
  list->spare = list->tail->next;
  list->tail->next = nullptr;
  list->rows = list->cleared_rows;
  // Frees the table the empty list may have before the saved one takes its place. lookup_last
  // stays null, so the next entry added walks the table once.
  free_lookup_table(list);
  list->lookup_table = list->cleared_lookup;
  // Going back to the count saved with the clear lets a caller who compares counts see the rows as
  // unchanged.
  list->changes = list->cleared_changes;
  list->cleared_lookup = nullptr;
  list->cleared_tail = nullptr;
  list->cleared_rows = 0;
  return 1;
}

unsigned long qn_list_changes(Widget w)
{
  qn_list_widget *list = qn_list_record(w);
  return list != nullptr ? list->changes : 0;
}

void *qn_list_kept(Widget w)
{
  qn_list_widget *list = qn_list_record(w);
  return list != nullptr ? list->kept : nullptr;
}

void qn_list_keep(Widget w, void *kept, void (*free_kept)(void *kept))
{
  qn_list_widget *list = qn_list_record(w);
  if (list == nullptr)
    return;
  // The list owns what is kept, so a replaced value is released with the function that came with
  // it. Passing the same pointer again must not free it, as it is about to be stored once more.
  if (list->kept != nullptr && list->kept != kept && list->free_kept != nullptr)
    list->free_kept(list->kept);
  list->kept = kept;
  list->free_kept = free_kept;
}

int qn_list_size(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_size_()");
  return list != nullptr ? list->rows : 0;
}

int qn_list_get_data(Widget w, int row)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_get_data_()");
  if (list == nullptr || list->rows == 0)
    return 0;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_get_data_() - Invalid row number specified - %d\n", row);
    // A missing row gives 0 too, so a caller that stores 0 as data cannot tell the two apart by
    // the result.
    return 0;
  }
  return get_info_row(list, row)->index;
}

void *qn_list_get_ptr(Widget w, int row)
{
  static const char what[] = "_qn_list_get_ptr_()";
  qn_list_widget *list = list_record_or_report(w, what);
  if (list == nullptr || list->rows == 0)
    return nullptr;
  if (!valid_list_row(list, row)) {
    eprintf("%s - Invalid row number specified - %d\n", what, row);
    return nullptr;
  }
  return get_info_row(list, row)->ptr;
}

void qn_list_set_ptr(Widget w, int row, void *ptr)
{
  static const char what[] = "_qn_list_set_ptr_()";
  qn_list_widget *list = list_record_or_report(w, what);
  if (list == nullptr)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("%s - Invalid row number specified - %d\n", what, row);
    return;
  }
  list->changes++;
  // Only the pointer is stored. free_row() does not free what it points to, so that remains the
  // caller's task.
  get_info_row(list, row)->ptr = ptr;
}

int qn_list_num_selected(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_num_selected_()");
  return list != nullptr ? list->num_selected : 0;
}

int qn_list_first_selected(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_first_selected_()");
  if (list == nullptr)
    return 0;
  int pos = 1;
  for (list_info_t *r = list->info; r != nullptr; r = r->next, pos++)
    if (r->selected)
      return pos;
  return 0;
}

int qn_list_next_selected(Widget w, int row)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_next_selected_()");
  if (list == nullptr)
    return 0;
  // Feeding the result back in visits the selected rows in turn: with 2 and 5 selected, 0 gives 2,
  // 2 gives 5 and 5 gives 0.
  int pos = row < 0 ? 1 : row + 1;
  // Needed because get_info_row() answers a position past the end with the first row, which would
  // start the search over.
  if (pos > list->rows)
    return 0;
  for (list_info_t *r = get_info_row(list, pos); r != nullptr; r = r->next, pos++)
    if (r->selected)
      return pos;
  return 0;
}

int qn_list_get_selected_pos(Widget w, int **positions, int *count)
{
  qn_list_widget *list = list_record_or_report(w, "qn_list_get_seledcted_pos()");
  if (list == nullptr || list->rows == 0)
    return 0;
  // Room for at least one entry, so with nothing selected the caller still gets an array to free,
  // a count of 0 and a result of 1. For an empty or unknown list the result is 0 and both outputs
  // are left untouched.
  const int room = list->num_selected > 0 ? list->num_selected : 1;
  int *out = static_cast<int *>(qn_malloc(room * static_cast<int>(sizeof(int))));
  int n = 0, pos = 1;
  // Bounding n by num_selected keeps the writes inside the array and ends the walk at the last
  // selected row.
  for (list_info_t *r = list->info; r != nullptr && n < list->num_selected; r = r->next, pos++)
    if (r->selected)
      out[n++] = pos;
  *positions = out;
  *count = n;
  return 1;
}

void qn_list_add_glyph(Widget w, int row, int glyph, int column)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_add_glyph_()");
  if (list == nullptr)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_add_glyph_() - invalid row - %d\n", row);
    return;
  }
  // The row's array has room for the columns alone.
  if (column < 0 || column >= list->num_glyphs) {
    eprintf("_qn_list_add_glyph_() - invalid column - %d\n", column);
    return;
  }
  list_info_t *r = get_info_row(list, row);
  list->changes++;
  if (r->glyph == nullptr) {
    r->glyph = static_cast<int *>(qn_calloc(list->num_glyphs, sizeof(int)));
    r->glyph_entries = list->num_glyphs;
  } else if (column >= r->glyph_entries) {
    // Columns were added since the array was made: it grows, the new
    // entries zeroed like a new array's.
    r->glyph = static_cast<int *>(qn_realloc(r->glyph, list->num_glyphs * static_cast<int>(sizeof(int))));
    // An array made for 2 columns and asked for column 3 when there are 4 grows to 4 entries; 2
    // and 3 are zeroed, then 3 takes the glyph.
    for (int c = r->glyph_entries; c < list->num_glyphs; c++)
      r->glyph[c] = 0;
    r->glyph_entries = list->num_glyphs;
  }
  r->glyph[column] = glyph;
}

void qn_list_specify_attach_glyph(Widget w, int row, int glyph)
{
  qn_list_widget *list = list_record_or_report(w, "qn_list_specify_attach_glyph()");
  if (list == nullptr)
    return;
  // Only these two values are accepted; a new row holds -1 until one of them is set.
  if (glyph != QN_GLYPH_NO_ATTACHMENT && glyph != QN_GLYPH_ATTACHMENT) {
    eprintf("qn_list_specify_attach_glyph() - invalid glyph index [%d]\n", glyph);
    return;
  }
  if (!valid_list_row(list, row)) {
    eprintf("qn_list_specify_attach_glyph() - invalid row [%d]\n", row);
    return;
  }
  list->changes++;
  get_info_row(list, row)->fileAttachGlyphIndex = glyph;
}
