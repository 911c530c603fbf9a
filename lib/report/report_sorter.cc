// The report sorter: a key list built from the loaded filter's ranks and a
// comparison that walks it.
#include "report_sorter.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "attr_kinds.h"
#include "report_state.h"

namespace {

constexpr int Lowest_rank = 1;
constexpr int Highest_rank = 4;
// How many items ahead of the order check their memory is fetched.
constexpr int Prefetch_ahead = 32;

cfunc_t cfunc[RPT_SORT_KEYS] = {{RPT_KEY_NAME, 0}, {RPT_KEY_END, 0}};

} // namespace

int rpt_sort_key_kind(int type)
{
  if (attr_is_one_of_many(type))
    return RPT_KEY_CHOICE;
  switch (type) {
  case TEXT_FIELD:
  case TEXT:
    return RPT_KEY_TEXT;
  case STATE:
    return RPT_KEY_STATE;
  case TIME_STAMP:
    return RPT_KEY_TIME_STAMP;
  default:
    return 0;
  }
}

namespace {

// The rank the loaded filter gives attribute k. The filter's lines are
// found by the attribute's label: one saved before the group gained, lost
// or moved an attribute holds them in another order than the group's. A
// slot without a label is taken by its place.
int rank_of(int k)
{
  const char *label = Rpt_Attr_desc[k]->label;
  for (int i = 0; label != nullptr && i < Rpt_Attr_order_size; i++)
    if (Rpt_Attr_order[i].label != nullptr && strcmp(Rpt_Attr_order[i].label, label) == 0)
      return Rpt_Attr_order[i].sort_val;
  return k < Rpt_Attr_order_size && Rpt_Attr_order[k].label == nullptr ? Rpt_Attr_order[k].sort_val : 0;
}

void build_keys()
{
  int attrs = attr_desc_count(Rpt_Attr_desc);
  if (attrs > Rpt_Num_attr)
    attrs = Rpt_Num_attr;
  if (attrs > Rpt_Attr_order_size)
    attrs = Rpt_Attr_order_size;
  bool by_date = rpt_filter_settings.sort_by_date != 0;
  // Keys beyond the room are dropped: the later ranks give way.
  int room = RPT_SORT_KEYS - 2 - (by_date ? 1 : 0);
  int n = 0;
  for (int rank = Lowest_rank; rank <= Highest_rank; rank++)
    for (int k = 0; k < attrs && Rpt_Attr_order != nullptr; k++) {
      int kind = rpt_sort_key_kind(Rpt_Attr_desc[k]->type);
      if (kind != 0 && n < room && rank_of(k) == rank)
        cfunc[n++] = {kind, k};
    }
  if (by_date)
    cfunc[n++] = {RPT_KEY_MOD_DATE, 0};
  cfunc[n++] = {RPT_KEY_NAME, 0};
  cfunc[n] = {RPT_KEY_END, 0};
}

const attr_val_t *value(const file_summary_t *it, int avi)
{
  static const attr_val_t none{};
  return it->attr_val != nullptr ? &it->attr_val[avi] : &none;
}

const char *text_of(const char *text)
{
  return text != nullptr ? text : "";
}

template <typename T> int ascending(T a, T b)
{
  return a < b ? -1 : (a > b ? 1 : 0);
}

int sort_items_cmp(const void *aa, const void *bb, void *arg)
{
  const auto *how = static_cast<const std::pair<const cfunc_t *, int> *>(arg);
  return rpt_compare_items(*static_cast<file_summary_t *const *>(aa), *static_cast<file_summary_t *const *>(bb),
                           how->first, how->second);
}

} // namespace

int rpt_compare_items(const file_summary_t *a, const file_summary_t *b, const cfunc_t *keys, int invert)
{
  if (invert) {
    const file_summary_t *t = a;
    a = b;
    b = t;
  }
  if (a == nullptr || b == nullptr)
    return a == b ? 0 : (a == nullptr ? 1 : -1);
  // The order of most lists, the name alone: a pass over a long list asks
  // for it between every two neighbours.
  if (keys != nullptr && keys[0].type == RPT_KEY_NAME && keys[1].type == RPT_KEY_END) {
    const int r = strcmp(text_of(a->filename), text_of(b->filename));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  for (const cfunc_t *key = keys; key != nullptr && key < keys + RPT_SORT_KEYS && key->type != RPT_KEY_END; key++) {
    int r = 0;
    switch (key->type) {
    case RPT_KEY_STATE:
      r = ascending(a->num_states, b->num_states);
      break;
    case RPT_KEY_CHOICE:
      r = ascending(value(a, key->avi)->oom_index, value(b, key->avi)->oom_index);
      break;
    case RPT_KEY_TEXT:
      r = strcmp(text_of(value(a, key->avi)->text_string), text_of(value(b, key->avi)->text_string));
      break;
    case RPT_KEY_TIME_STAMP:
      r = ascending(value(b, key->avi)->time_stamp, value(a, key->avi)->time_stamp);
      break;
    case RPT_KEY_MOD_DATE:
      r = ascending(b->last_modified_sec, a->last_modified_sec);
      break;
    case RPT_KEY_NAME:
      r = strcmp(text_of(a->filename), text_of(b->filename));
      break;
    default:
      break;
    }
    if (r != 0)
      return r < 0 ? -1 : 1;
  }
  return 0;
}

void rpt_sort_items(file_summary_t **items, int count, const cfunc_t *keys, int invert)
{
  if (items == nullptr || count < 2)
    return;
  // A list sorted before is usually still in order: one pass finds that,
  // and the list as it stands is then the sorted one (the C library's merge
  // sort keeps equal items in place too).
  int i = 1;
  for (; i < count; i++) {
    // The items lie anywhere in memory: the ones a few steps ahead are
    // asked for early, the record first and then its name.
    if (i + 2 * Prefetch_ahead < count)
      __builtin_prefetch(&items[i + 2 * Prefetch_ahead]->filename);
    if (i + Prefetch_ahead < count && items[i + Prefetch_ahead] != nullptr)
      __builtin_prefetch(items[i + Prefetch_ahead]->filename);
    if (rpt_compare_items(items[i - 1], items[i], keys, invert) > 0)
      break;
  }
  if (i == count)
    return;
  std::pair<const cfunc_t *, int> how(keys, invert);
  qsort_r(items, static_cast<size_t>(count), sizeof(file_summary_t *), sort_items_cmp, &how);
}

void rpt_issue_sorter(file_summary_t ***summary, int *summary_num)
{
  build_keys();
  if (summary == nullptr || *summary == nullptr || summary_num == nullptr || *summary_num < 2)
    return;
  rpt_sort_items(*summary, *summary_num, cfunc, rpt_filter_settings.invert_order);
}

int rpt_isorter(const void *aa, const void *bb)
{
  return rpt_compare_items(*static_cast<file_summary_t *const *>(aa), *static_cast<file_summary_t *const *>(bb), cfunc,
                           rpt_filter_settings.invert_order);
}

void gen_rpt_issue_sorter(file_summary_t ***summary, int *summary_num)
{
  rpt_issue_sorter(summary, summary_num);
}

int gen_rpt_isorter(const void *aa, const void *bb)
{
  return rpt_isorter(aa, bb);
}
