// The main-list filter: its bindings, the fetch and merge of the group's
// items, the rebuild of the main list and the match count.
#include "list_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "busy_cursor.h"
#include "filter_engine_p.h"
#include "gui_hooks.h"
#include "lists_and_choices.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "row_glyphs.h"
#include "summary_netform.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

int Summary_terminated = 0;

namespace {

// The code a failed fetch ends the program with.
constexpr int Fetch_failed = 801;

// A failed fetch's text: by rebuild (full, in place) and by read
// (incremental, first).
const char *const Fetch_text[2][2] = {
    {"filter(): qn_get_summary_array_since(0)", "filter(): qn_get_summary_array_since(1)"},
    {"filter(): qn_get_summary_array_since(2)", "filter(): qn_get_summary_array_since(3)"},
};

int count_items(file_summary_t **array)
{
  int n = 0;
  while (array != nullptr && array[n] != nullptr)
    n++;
  return n;
}

// The program's array and its count, the count kept within the array.
file_summary_t **summary_array(const filter_engine_t &e)
{
  return e.summary != nullptr ? *e.summary : nullptr;
}

// The program's count of its array (0 without one).
int summary_count(const filter_engine_t &e)
{
  return summary_array(e) != nullptr && e.summary_num != nullptr ? *e.summary_num : 0;
}

// The count, kept within the NULL-terminated array, for a pass over it.
int bounded_count(const filter_engine_t &e)
{
  file_summary_t **array = summary_array(e);
  const int n = summary_count(e);
  for (int i = 0; i < n; i++)
    if (array[i] == nullptr)
      return i;
  return n;
}

bool visible(const file_summary_t *it)
{
  return it->open != 0 || it->level < 1;
}

bool one_line(const char *name)
{
  return name == nullptr || strchr(name, '\n') == nullptr;
}

// qn_sum_cmp's order (the merge's key order) of two items, in the pass.
int key_order(const file_summary_t *a, const file_summary_t *b)
{
  return strcmp(a->sortname != nullptr ? a->sortname : "", b->sortname != nullptr ? b->sortname : "");
}

void note_stamp(filter_engine_t &e, const file_summary_t *it)
{
  if (it->last_modified_sec > e.last_sec ||
      (it->last_modified_sec == e.last_sec && it->last_modified_inc > e.last_inc)) {
    e.last_sec = it->last_modified_sec;
    e.last_inc = it->last_modified_inc;
  }
}

// What the last rebuild from scratch of a list wrote, kept with the list:
// the rows of the same items, under the same criteria, keys and bindings,
// are the ones it would write again.
struct kept_rows_t {
  file_summary_t **array = nullptr;
  std::shared_ptr<held_read_t> read; // the array's items then, and the unmarked among them
  std::vector<int> row_of;           // each item's row; 0 not shown, -1 terminated
  unsigned long changes = 0;         // the list's change count after the rows
  std::string key;
  filter_criteria_t criteria;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  FBS formatter = nullptr;
  FSF state_matcher = nullptr;
  FSORT sort = nullptr;
  FSORTKEYS sort_keys = nullptr;
  FSORTCMP sort_cmp = nullptr;
  int files = 0;
  int terminated = 0;
  time_t last_sec = 0; // the newest stamp among the items
  time_t last_inc = 0;
};

// Whether what the last rebuild read vouches for the array as it is now:
// the same items in the same places, in key order.
bool held_known(const filter_engine_t &e, file_summary_t **array, int count)
{
  if (!e.held_key_sorted || e.held_array != array || e.held == nullptr ||
      count != static_cast<int>(e.held->items.size()))
    return false;
  const std::vector<file_summary_t *> &items = e.held->items;
  return items.empty() || memcmp(array, items.data(), items.size() * sizeof(file_summary_t *)) == 0;
}

void forget_held(filter_engine_t &e)
{
  e.held_array = nullptr;
  e.held.reset();
  e.held_key_sorted = false;
}

// Asks the server for the items changed since the last read, or for every
// item when the program holds none yet (true then); fetch reads the answer.
bool ask(filter_engine_t &e, int in_place)
{
  const bool every = *e.summary == nullptr;
  if (qn_ask_summary_array_since(every ? 0 : e.last_sec, every ? 0 : e.last_inc) != 0)
    qn_error_out(Fetch_failed, Fetch_text[in_place][every ? 1 : 0]);
  return every;
}

// The answer to ask merged into the program's array, or taken as the array
// when it asked for every item.
void fetch(filter_engine_t &e, int in_place, bool every)
{
  attr_desc_t **attr = engine_attr(e);
  if (!every) {
    file_summary_t **fresh = nullptr;
    int num = 0;
    if (qn_take_summary_array_since(attr, &fresh, &num) != 0)
      qn_error_out(Fetch_failed, Fetch_text[in_place][0]);
    e.received.assign(fresh, fresh + count_items(fresh));
    if (count_items(fresh) == 0) {
      // Nothing changed: the merge would only mark every held item
      // ORIGINAL, which the rebuild does as it reads each item anyway.
      free(fresh);
      e.mark_original = true;
    } else {
      // The last rebuild read this very array: it tells which items may
      // carry a mark and that they are in key order, and the merge need not
      // read them all.
      const int held = count_items(*e.summary);
      if (held_known(e, *e.summary, held))
        sum_merge_known(e.summary, &fresh, attr, e.held->unmarked.data(),
                        static_cast<int>(e.held->unmarked.size()));
      else
        sum_merge(e.summary, &fresh, attr);
      // Merged into no items, the array is the received one as it came.
      e.merged = held > 0;
    }
    *e.summary_num = count_items(*e.summary);
  } else {
    e.received.clear();
    e.last_sec = 0;
    e.last_inc = 0;
    if (qn_take_summary_array_since(attr, e.summary, e.summary_num) != 0)
      qn_error_out(Fetch_failed, Fetch_text[in_place][1]);
    *e.summary_num = count_items(*e.summary);
  }
}

// How many rows ahead the rebuild asks for the items' memory.
constexpr int Prefetch_ahead = 8;

// The items lie anywhere in memory and the rebuild reads every one: the
// record of the item two steps ahead, and the name and values of the one a
// step ahead, are asked for before they are needed.
void prefetch_ahead(file_summary_t **array, int count, int i, bool text_first)
{
  // The first value's text, which a row usually shows, half as far ahead.
  if (text_first && i + Prefetch_ahead / 2 < count) {
    const file_summary_t *it = array[i + Prefetch_ahead / 2];
    if (it->attr_val != nullptr && it->attr_val[0].text_string != nullptr)
      __builtin_prefetch(it->attr_val[0].text_string);
  }
  if (i + 2 * Prefetch_ahead < count) {
    const char *at = reinterpret_cast<const char *>(array[i + 2 * Prefetch_ahead]);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(file_summary_t) - 1);
  }
  if (i + Prefetch_ahead < count) {
    const file_summary_t *it = array[i + Prefetch_ahead];
    if (it->filename != nullptr)
      __builtin_prefetch(it->filename);
    if (it->attr_val != nullptr)
      __builtin_prefetch(it->attr_val);
  }
}

// True when some neighbours from item from on are out of order.
bool order_broken_from(const filter_engine_t &e, file_summary_t **array, int count, int from)
{
  for (int i = from > 1 ? from : 1; i < count; i++)
    if (e.sort_cmp(&array[i - 1], &array[i]) > 0)
      return true;
  return false;
}

// Writes the row text of an item into line (QN_FILTER_LINE_SIZE bytes) and
// sets the list's level for the row it goes into; the text's length when
// the formatter tells it, else -1.
int write_row(const filter_engine_t &e, file_summary_t *it, char *line)
{
  line[0] = '\0';
  int length = -1;
  if (e.row_length_formatter != nullptr)
    length = e.row_length_formatter(it, line);
  else if (e.row_formatter != nullptr)
    e.row_formatter(it, line);
  line[QN_FILTER_LINE_SIZE - 1] = '\0';
  set_level(it->level);
  return length < QN_FILTER_LINE_SIZE ? length : -1;
}

void free_kept_rows(void *kept)
{
  delete static_cast<kept_rows_t *>(kept);
}

bool same_values(const filter_value_t &a, const filter_value_t &b)
{
  return a.selected == b.selected && a.chosen == b.chosen && a.expression == b.expression && a.checked == b.checked;
}

bool same_criteria(const filter_criteria_t &a, const filter_criteria_t &b)
{
  if (a.read != b.read || a.name_expression != b.name_expression || a.name_every_line != b.name_every_line ||
      a.binary != b.binary || a.availability_present != b.availability_present || a.who != b.who ||
      a.mod_since != b.mod_since || a.mod_field != b.mod_field || a.state_val != b.state_val ||
      a.state_matcher != b.state_matcher || a.current_state != b.current_state ||
      a.values.size() != b.values.size() || a.ranges.size() != b.ranges.size())
    return false;
  const availability_t &x = a.availability, &y = b.availability;
  if (x.checked_in != y.checked_in || x.checked_out != y.checked_out || x.by_me != y.by_me ||
      x.by_who != y.by_who || x.trunk != y.trunk || x.branch != y.branch)
    return false;
  for (size_t i = 0; i < a.values.size(); i++)
    if (!same_values(a.values[i], b.values[i]))
      return false;
  for (size_t i = 0; i < a.ranges.size(); i++)
    if (a.ranges[i].val1 != b.ranges[i].val1 || a.ranges[i].val2 != b.ranges[i].val2)
      return false;
  return true;
}

bool later_stamp(time_t sec, time_t inc, time_t than_sec, time_t than_inc)
{
  return sec > than_sec || (sec == than_sec && inc > than_inc);
}

// The bindings and criteria the rows hang on, as the engine has them now
// (the criteria read, the sort keys taken), and the caller's key of the
// rest; false when rows so made cannot be kept.
bool row_inputs(filter_engine_t &e, std::string *key)
{
  if (e.row_key == nullptr || e.glyphs_on || e.criteria.mod_since != nullptr)
    return false;
  if (e.sort != nullptr && (e.sort_keys == nullptr || e.sort_cmp == nullptr))
    return false;
  return e.row_key(key);
}

bool kept_bindings_hold(const filter_engine_t &e, const kept_rows_t &k)
{
  return k.attr == engine_attr(e) && k.num_attr == engine_attr_num(e) && k.formatter == e.row_formatter &&
         k.state_matcher == e.state_matcher && k.sort == e.sort && k.sort_keys == e.sort_keys &&
         k.sort_cmp == e.sort_cmp;
}

// A rebuild from scratch that writes only the rows of the items replaced
// since the kept rows were made, when the list still holds those rows (or
// a clear took them and can give them back) and nothing else they depend
// on changed. False, having changed nothing, when it cannot.
bool rebuild_replaced(filter_engine_t &e, bool full_fetch)
{
  const Widget list = e.main_list;
  qn_list_widget *record = qn_list_record(list);
  if (record == nullptr || full_fetch)
    return false;
  auto *k = static_cast<kept_rows_t *>(record->kept);
  if (k == nullptr)
    return false;
  const bool holds = record->changes == k->changes && record->num_selected == 0;
  const bool cleared = record->rows == 0 && record->cleared_rows > 0 && record->cleared_changes == k->changes;
  file_summary_t **array = summary_array(e);
  const int count = summary_count(e);
  std::vector<file_summary_t *> &items = k->read->items;
  if ((!holds && !cleared) || array != k->array || count != static_cast<int>(items.size()) ||
      !kept_bindings_hold(e, *k) || later_stamp(k->last_sec, k->last_inc, e.last_sec, e.last_inc))
    return false;
  // The same items as the kept ones hold no end mark among them; else the
  // count must still be within the array.
  const bool same_items =
      count == 0 || memcmp(array, items.data(), static_cast<size_t>(count) * sizeof(file_summary_t *)) == 0;
  if (!same_items && bounded_count(e) != count)
    return false;

  // The items replaced in place: each now holds one the fetch received
  // (anything else moved, and the order is another).
  std::vector<int> replaced;
  if (!same_items)
    for (int i = 0; i < count; i++)
      if (array[i] != items[static_cast<size_t>(i)])
        replaced.push_back(i);
  if (!replaced.empty()) {
    // Looked up sorted: a fetch after a long absence may bring thousands.
    std::vector<file_summary_t *> received = e.received;
    std::sort(received.begin(), received.end());
    for (int i : replaced)
      if (!std::binary_search(received.begin(), received.end(), array[i]))
        return false;
  }

  read_selections(e);
  if (!same_criteria(e.criteria, k->criteria))
    return false;
  if (e.sort != nullptr && e.sort_keys != nullptr)
    e.sort_keys();
  std::string key;
  if (!row_inputs(e, &key) || key != k->key)
    return false;
  attr_desc_t **attr = engine_attr(e);
  const int num_attr = engine_attr_num(e);
  for (int i : replaced) {
    file_summary_t *it = array[i];
    if (it->is_dir || !visible(it))
      return false;
    const int was = k->row_of[static_cast<size_t>(i)];
    const int now = it->is_terminated ? -1 : criteria_pass(e.criteria, it, attr, num_attr) ? 1 : 0;
    if ((was > 0) != (now > 0) || (was < 0) != (now < 0))
      return false;
    if (e.sort_cmp != nullptr && e.sort != nullptr &&
        ((i > 0 && e.sort_cmp(&array[i - 1], &array[i]) > 0) ||
         (i + 1 < count && e.sort_cmp(&array[i], &array[i + 1]) > 0)))
      return false;
  }

  // The rows: those kept, with the replaced items' written again.
  if (!holds && qn_list_restore_cleared(list) == 0)
    return false;
  // A merge into these items left them in key order; else they are as the
  // last rebuild read them (when what the engine holds is what the rows
  // were made of, the items are those just compared).
  const bool in_order = e.merged || (e.held == k->read ? e.held_key_sorted && e.held_array == array &&
                                                             replaced.empty()
                                                       : held_known(e, array, count));
  std::vector<int> &unmarked = k->read->unmarked;
  if (e.mark_original)
    for (int i : unmarked)
      if (array[i]->merge_result != ORIGINAL)
        array[i]->merge_result = ORIGINAL;
  e.mark_original = false;
  e.previous_name[0] = '\0';
  Summary_terminated = k->terminated;
  int modified = 0;
  e.read_modified_at.clear();
  unmarked.clear();
  char line[QN_FILTER_LINE_SIZE];
  for (int i : replaced) {
    file_summary_t *it = array[i];
    if (it->merge_result == MODIFIED) {
      modified++;
      e.read_modified_at.push_back(i);
    }
    if (it->merge_result != ORIGINAL)
      unmarked.push_back(i);
    note_stamp(e, it);
    if (later_stamp(it->last_modified_sec, it->last_modified_inc, k->last_sec, k->last_inc)) {
      k->last_sec = it->last_modified_sec;
      k->last_inc = it->last_modified_inc;
    }
    items[static_cast<size_t>(i)] = it;
    const int row = k->row_of[static_cast<size_t>(i)];
    if (row <= 0)
      continue;
    write_row(e, it, line);
    QnListUpdate(list, row, line, i);
  }
  k->changes = record->changes;
  e.held_key_sorted = in_order;
  e.held_array = array;
  e.held = k->read;
  e.read_array = array;
  e.read_count = count;
  e.read_modified = modified;
  gui_hooks().busy(0);
  count_em_txt(k->files, 0);
  return true;
}

// Item i as the kept rows see it: the newest stamp, and a terminated item's
// mark. A folder, or an item in one, ends the keeping: folders open and
// close by position, so such rows are not kept. The rows kept, or null.
kept_rows_t *note_kept_item(kept_rows_t *keep, const file_summary_t *it, int i)
{
  if (later_stamp(it->last_modified_sec, it->last_modified_inc, keep->last_sec, keep->last_inc)) {
    keep->last_sec = it->last_modified_sec;
    keep->last_inc = it->last_modified_inc;
  }
  if (it->is_dir || it->level >= 1) {
    delete keep;
    return nullptr;
  }
  if (it->is_terminated)
    keep->row_of[static_cast<size_t>(i)] = -1;
  return keep;
}

// The row of item i at the row number: inserted in a rebuild from scratch,
// for a new item or past the list's end, else updated in place.
void put_row(filter_engine_t &e, file_summary_t *it, Widget list, qn_list_widget *fill, int in_place, int row, int i)
{
  char line[QN_FILTER_LINE_SIZE];
  const int length = write_row(e, it, line);
  if (!in_place || it->merge_result == NEW_GUY || QnSizeOfList(list) < row) {
    if (fill != nullptr && length >= 0)
      QnListInsertInto(fill, row, line, static_cast<size_t>(length), i);
    else if (fill != nullptr)
      QnListInsertInto(fill, row, line, i);
    else
      QnListInsert(list, row, line, i);
  }
  else
    QnListUpdate(list, row, line, i);
}

// What the kept rows were made of, for the next rebuild to compare with.
void complete_kept_rows(kept_rows_t *keep, const filter_engine_t &e, file_summary_t **array,
                        const std::shared_ptr<held_read_t> &read, const qn_list_widget *fill, const std::string &key,
                        attr_desc_t **attr, int num_attr, int files)
{
  keep->array = array;
  keep->read = read;
  keep->changes = fill->changes;
  keep->key = key;
  keep->criteria = e.criteria;
  keep->attr = attr;
  keep->num_attr = num_attr;
  keep->formatter = e.row_formatter;
  keep->state_matcher = e.state_matcher;
  keep->sort = e.sort;
  keep->sort_keys = e.sort_keys;
  keep->sort_cmp = e.sort_cmp;
  keep->files = files;
  keep->terminated = Summary_terminated;
}

void rebuild(filter_engine_t &e, int in_place)
{
  // The request goes out before the windows are made busy, which waits for
  // the display: the server prepares its answer meanwhile.
  const bool full_fetch = ask(e, in_place);
  gui_hooks().busy(1);
  e.mark_original = false;
  e.merged = false;
  fetch(e, in_place, full_fetch);
  if (!in_place && rebuild_replaced(e, full_fetch))
    return;
  // A rebuild from scratch reads every item in order anyway: it checks the
  // order as it goes, instead of a pass of the sorter's own over all the
  // items first, and sorts and starts again only when it finds two out of
  // order (the sorter would leave an ordered array as it is).
  bool checking = false;
  bool sorted = false;
  int count = bounded_count(e);
  if (e.sort != nullptr) {
    if (!in_place && e.sort_keys != nullptr && e.sort_cmp != nullptr && count == summary_count(e)) {
      e.sort_keys();
      checking = true;
    } else {
      e.sort(e.summary, e.summary_num);
      sorted = true;
      count = bounded_count(e);
    }
  }
  file_summary_t **array = summary_array(e);
  attr_desc_t **attr = engine_attr(e);
  const Widget list = e.main_list;
  if (!in_place)
    QnClearList(list);
  qn_list_widget *const fill = QnListInsertRecord(list);
  const bool mark = e.mark_original;
  e.mark_original = false;

  read_selections(e);
  // What validate_filter would look up again for every item.
  const int num_attr = engine_attr_num(e);
  const bool text_first =
      attr != nullptr && num_attr > 0 && attr[0] != nullptr && (attr[0]->type == TEXT_FIELD || attr[0]->type == TEXT);
  const bool attributes_free = attributes_let_all_through(e.criteria, attr, num_attr);
  // Criteria that test no more than names of several lines: most items
  // pass at a glance.
  const bool glance = criteria_test_only_long_names(e.criteria, attributes_free);
  e.previous_name[0] = '\0';
  Summary_terminated = 0;
  int row = 1, files = 0, folders = 0, modified = 0;
  e.read_modified_at.clear();
  // What the rows are made of, kept with the list for the next rebuild.
  std::string key;
  auto *keep = fill != nullptr && !in_place && row_inputs(e, &key) ? new kept_rows_t : nullptr;
  if (keep != nullptr)
    keep->row_of.assign(static_cast<size_t>(count), 0);
  // Whether the items are in the merge's key order, for the next merge: so
  // when a merge just put them so and no sort moved them since, else as
  // the neighbours read tell.
  bool in_order = true;
  bool order_known = e.merged && !sorted;
  // Made anew: the last one may still serve the rows kept with another list.
  auto read = std::make_shared<held_read_t>();
  for (int i = 0; i < count; i++) {
    prefetch_ahead(array, count, i, text_first);
    file_summary_t *it = array[i];
    if (checking) {
      // An open folder opens its subtree by position: the order is settled
      // before the first one is read.
      bool broken = i > 0 && e.sort_cmp(&array[i - 1], &array[i]) > 0;
      if (!broken && it->is_dir && it->open == 1) {
        broken = order_broken_from(e, array, count, i + 1);
        checking = broken;
      }
      if (broken) {
        e.sort(e.summary, e.summary_num);
        sorted = true;
        array = summary_array(e);
        checking = false;
        QnClearList(list);
        e.previous_name[0] = '\0';
        Summary_terminated = 0;
        row = 1;
        files = folders = modified = 0;
        e.read_modified_at.clear();
        read->unmarked.clear();
        in_order = true;
        order_known = false;
        if (keep != nullptr)
          keep->row_of.assign(static_cast<size_t>(count), 0);
        i = -1;
        continue;
      }
    }
    // Written only where it changes, as the merge writes it.
    if (mark && it->merge_result != ORIGINAL)
      it->merge_result = ORIGINAL;
    if (it->merge_result == MODIFIED) {
      modified++;
      e.read_modified_at.push_back(i);
    }
    if (it->merge_result != ORIGINAL)
      read->unmarked.push_back(i);
    if (!order_known && in_order && i > 0 && key_order(array[i - 1], it) > 0)
      in_order = false;
    note_stamp(e, it);
    if (keep != nullptr)
      keep = note_kept_item(keep, it, i);
    if (it->is_terminated) {
      Summary_terminated++;
      continue;
    }
    if (it->is_dir && it->open == 1)
      re_open_folder(i, array, count);
    if (!visible(it))
      continue;
    if (!(glance && (it->is_dir || one_line(it->filename))) &&
        !criteria_pass(e.criteria, it, attr, num_attr, attributes_free))
      continue;
    if (it->is_dir)
      folders++;
    else
      files++;
    put_row(e, it, list, fill, in_place, row, i);
    if (e.glyphs_on)
      set_glyph(list, it, row, attr);
    if (keep != nullptr)
      keep->row_of[static_cast<size_t>(i)] = row;
    row++;
  }
  e.read_array = array;
  e.read_count = count;
  e.read_modified = modified;
  read->items.assign(array, array + count);
  e.held_array = array;
  e.held = read;
  e.held_key_sorted = in_order;
  if (in_place) {
    const int size = QnSizeOfList(list);
    if (size >= row)
      QnListDeleteRows(list, row, size);
  }
  if (keep != nullptr)
    complete_kept_rows(keep, e, array, read, fill, key, attr, num_attr, files);
  // Rows made otherwise (in place, folders) replace what was kept.
  if (fill != nullptr)
    qn_list_keep(list, keep, free_kept_rows);
  gui_hooks().busy(0);
  count_em_txt(files, folders);
}

} // namespace

void prime_filter(Widget main_window, Widget main_list, Widget popup, Widget filter_attr_control,
                  Widget filter_t_count, Widget filter_t_pattern, Widget filter_s_regex, Widget filter_s_avail,
                  Widget filter_b_binary, FSF state_func, FBS line_func, file_summary_t ***summary,
                  int *summary_num, attr_desc_t ***attr, int *num_attr)
{
  filter_engine_t &e = filter_engine();
  e.main_window = main_window;
  e.main_list = main_list;
  e.popup = popup;
  e.attr_control = filter_attr_control;
  e.count_field = filter_t_count;
  e.pattern_field = filter_t_pattern;
  e.regex_switch = filter_s_regex;
  e.avail_box = filter_s_avail;
  e.binary_switch = filter_b_binary;
  e.state_matcher = state_func;
  e.row_formatter = line_func;
  e.row_length_formatter = nullptr;
  e.summary = summary;
  e.summary_num = summary_num;
  e.attr = attr;
  e.num_attr = num_attr;
  e.update_mode = 0;
  e.bound = summary != nullptr && summary_num != nullptr && main_list != nullptr;
  // Criteria read under an earlier binding may describe other attributes.
  e.criteria.read = false;
  e.criteria.values.clear();
  e.criteria.state_val = 0;
  const int n = num_attr != nullptr && *num_attr > 0 ? *num_attr : 0;
  e.criteria.ranges.assign(static_cast<size_t>(n), time_stamp_val_t{0, 0});
}

void do_filter()
{
  filter_engine_t &e = filter_engine();
  e.read_array = nullptr;
  if (!e.bound) {
    eprintf("do_filter() - the filter is not bound to a list yet.\n");
    return;
  }
  qn_list_widget *record = qn_list_record(e.main_list);
  const int h = record != nullptr ? record->sb_h_pos : 0;
  const int v = record != nullptr ? record->sb_v_pos : 0;
  rebuild(e, e.update_mode ? 1 : 0);
  if (record != nullptr) {
    set_refresh_sb_pos(h, v);
    refresh_list(e.main_list);
    clear_refresh_sb_pos();
  }
  QnMainListCount(e.main_window, e.main_list, summary_count(e) - Summary_terminated);
}

void count_em(Widget, XtPointer, XtPointer)
{
  filter_engine_t &e = filter_engine();
  if (e.count_suspended || !e.bound)
    return;
  if (engine_attr_num(e) == 0) {
    dprintf("No attributes yet??\n");
    return;
  }
  read_selections(e);
  file_summary_t **array = summary_array(e);
  const int count = bounded_count(e);
  int files = 0, folders = 0;
  for (int i = 0; i < count; i++) {
    const file_summary_t *it = array[i];
    if (!visible(it) || !validate_filter(i))
      continue;
    if (it->is_dir)
      folders++;
    else
      files++;
  }
  count_em_txt(files, folders);
}

void count_em_txt(int files, int)
{
  filter_engine_t &e = filter_engine();
  if (e.popup == nullptr)
    return;
  const char *group = qn_group_name();
  const char *kind = is_issues_group(group) ? "issue" : is_threads_group(group) ? "thread" : "file";
  char text[128];
  if (files == 0)
    snprintf(text, sizeof text, "No matching %ss", kind);
  else if (files == 1)
    snprintf(text, sizeof text, "One matching %s", kind);
  else
    snprintf(text, sizeof text, "%d matching %ss", files, kind);
  QnSetLeftFooter(e.popup, text);
}

int validate_filter(int i)
{
  filter_engine_t &e = filter_engine();
  if (i < 0 || i >= summary_count(e))
    return 0;
  return criteria_pass(e.criteria, summary_array(e)[i], engine_attr(e), engine_attr_num(e));
}

int current_state_xom(file_summary_t *item)
{
  return current_state_bit(item, get_state_val());
}

void filter_case_toggle(Widget w)
{
  filter_engine().case_toggle = w;
}

void set_sort_func(FSORT func)
{
  filter_engine().sort = func;
}

void set_row_key(FROWKEY func)
{
  filter_engine().row_key = func;
}

void held_item_changed()
{
  filter_engine_t &e = filter_engine();
  forget_held(e);
  if (e.main_list != nullptr && qn_list_record(e.main_list) != nullptr)
    qn_list_keep(e.main_list, nullptr, nullptr);
}

void set_sort_check(FSORTKEYS take_keys, FSORTCMP compare)
{
  filter_engine_t &e = filter_engine();
  e.sort_keys = take_keys;
  e.sort_cmp = compare;
}

void set_row_length_formatter(FBSN func)
{
  filter_engine().row_length_formatter = func;
}

int filter_saw_modified(file_summary_t **array, int count)
{
  const filter_engine_t &e = filter_engine();
  return array == nullptr || array != e.read_array || count != e.read_count || e.read_modified != 0 ? 1 : 0;
}

int filter_modified_items(file_summary_t **array, int count, const int **at)
{
  const filter_engine_t &e = filter_engine();
  *at = nullptr;
  if (array == nullptr || array != e.read_array || count != e.read_count)
    return -1;
  *at = e.read_modified_at.data();
  return static_cast<int>(e.read_modified_at.size());
}

void set_mod_since_func(Widget mod, FMODSINCE func)
{
  filter_engine_t &e = filter_engine();
  e.mod_field = mod;
  e.mod_since = func;
}

void filter_on_current_state(Boolean val)
{
  filter_engine().current_state = val != False;
}

void set_update_filter()
{
  filter_engine().update_mode = 1;
}

void clear_update_filter()
{
  filter_engine().update_mode = 0;
}

void use_glyphs()
{
  filter_engine().glyphs_on = 1;
}

void glyphs_off()
{
  filter_engine().glyphs_on = 0;
}

void disable_count_em()
{
  filter_engine().count_suspended = 1;
}

void enable_count_em()
{
  filter_engine().count_suspended = 0;
}

void filter_busy(int flag)
{
  filter_engine_t &e = filter_engine();
  if (e.popup == nullptr)
    return;
  QN_FRAME_BUSY(XtParent(e.popup), flag);
}

void get_last_read(time_t *sec, time_t *inc)
{
  const filter_engine_t &e = filter_engine();
  if (sec != nullptr)
    *sec = e.last_sec;
  if (inc != nullptr)
    *inc = e.last_inc;
}

void set_last_read(time_t sec, time_t inc)
{
  filter_engine_t &e = filter_engine();
  e.last_sec = sec;
  e.last_inc = inc;
}

Widget mod_widget()
{
  return filter_engine().mod_field;
}

Widget attr_control_widget()
{
  return filter_engine().attr_control;
}

int get_state_val()
{
  const filter_engine_t &e = filter_engine();
  return e.criteria.read ? e.criteria.state_val : 0;
}

void set_previous_filename_displayed(char *filename)
{
  filter_engine_t &e = filter_engine();
  snprintf(e.previous_name, sizeof e.previous_name, "%s", filename != nullptr ? filename : "");
}

char *previous_filename_displayed()
{
  return filter_engine().previous_name;
}
