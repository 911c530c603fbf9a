// Item summaries: construction, deep copy, release, lookup, sort keys and
// the merge of received summaries into a held array.
#include "qn_sum_types.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "attr_kinds.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_server_time.h"

namespace {

// How many items ahead a pass over a held array asks for their memory.
constexpr int Prefetch_ahead = 32;

// A null vector counts as empty, so the merge can take a baseline that was never filled. The NULL
// terminator is not counted, so new vectors need n + 1 slots.
int count_items(file_summary_t **array)
{
  int n = 0;
  if (array != nullptr)
    while (array[n] != nullptr)
      n++;
  return n;
}

// These are the types whose value lives in text_string. The same three are listed as cases in
// make_new_item_at and copy_item; a type added there but not here would leak its text in
// qn_free_attr_val.
bool is_text(int type)
{
  return type == TEXT_FIELD || type == TEXT || type == TEXT_PANE;
}

// Releases the state texts and their vector. The slot count comes from the
// descriptors: a state read out of order may leave a gap below a set slot.
void free_states(attr_desc_t **attr_desc, file_summary_t *item)
{
  char **bv = item->blessed_version;
  if (bv != nullptr) {
    // INT_MAX puts no limit on the descriptors looked at, since no attribute count is passed in
    // here.
    int n = attr_desc != nullptr ? attr_state_count(attr_desc, INT_MAX) : 0;
    if (n > 0) {
      for (int i = 0; i < n; i++)
        free(bv[i]);
    } else {
      // Without a state count the vector can only be walked to its first NULL, which exists
      // because the vectors made here have one zeroed slot more than there are states.
      for (int i = 0; bv[i] != nullptr; i++)
        free(bv[i]);
    }
    free(bv);
  }
  item->blessed_version = nullptr;
  item->num_states = 0;
}

// An item without a key compares as the empty string and so sorts before every item with a
// non-empty one. All ordering in this file goes through here, which keeps the sorts and the binary
// search in agreement.
const char *key_of(const file_summary_t *item)
{
  return item->sortname != nullptr ? item->sortname : "";
}

bool key_less(const file_summary_t *a, const file_summary_t *b)
{
  return strcmp(key_of(a), key_of(b)) < 0;
}

// Sorts a NULL-terminated array of n items by key; an array that is already
// in order (the usual case for a held array) is left as it is.
void sort_items(file_summary_t **array, int n)
{
  // One neighbour out of order is enough to sort the whole array; arrays of zero or one item never
  // enter the loop.
  for (int i = 1; i < n; i++)
    if (key_less(array[i], array[i - 1])) {
      qsort(array, static_cast<size_t>(n), sizeof(file_summary_t *), qn_sum_cmp);
      return;
    }
}

} // namespace

// ---------------------------------------------------------------- values

void qn_free_attr_val(attr_desc_t **attr_desc, attr_val_t *attr_val)
{
  // Without descriptors the vector itself is not freed either, because nothing tells which slots
  // own memory; qn_free_summary_info handles that case itself.
  if (attr_desc == nullptr || attr_val == nullptr)
    return;
  // The walk ends at the descriptors' NULL, not at a passed count, so attr_val must have a slot
  // for every descriptor. A vector made with a smaller attr_num would be read past its end.
  for (int i = 0; attr_desc[i] != nullptr; i++) {
    int type = attr_desc[i]->type;
    if (attr_is_x_of_many(type))
      free(attr_val[i].xom_selected);
    else if (is_text(type))
      free(attr_val[i].text_string);
    else if (type == LABEL)
      free(attr_val[i].label_string);
  }
  free(attr_val);
}

int make_new_item(file_summary_t **item, attr_desc_t **attr_desc, int attr_num)
{
  time_t now = 0;
  qn_get_server_time(&now);
  return make_new_item_at(item, attr_desc, attr_num, now);
}

// The item gets no sortname here, so it compares as an empty key until the caller sets one. The
// caller owns the result and releases it with qn_free_summary_item.
int make_new_item_at(file_summary_t **item, attr_desc_t **attr_desc, int attr_num, time_t modified)
{
  auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  it->last_modified_sec = modified;
  it->last_modified_inc = 0;
  it->time_checked_in = -1;
  it->merge_result = NEW_GUY;
  it->fta_index = -1;
  it->ftc_index = -1;
  it->filename = qn_strdup("NADA");
  it->latest_version = qn_strdup("1.1");
  it->owner = nullptr;

  int n_states = 0;
  if (attr_num > 0 && attr_desc != nullptr) {
    it->attr_val = static_cast<attr_val_t *>(qn_calloc(attr_num, sizeof(attr_val_t)));
    for (int i = 0; i < attr_num && attr_desc[i] != nullptr; i++) {
      const attr_desc_t *d = attr_desc[i];
      switch (d->type) {
      case X_OF_MANY:
      case X_OF_MANY_LIST:
        // At least one element is requested, so an attribute without choices does not lead to a
        // zero-sized allocation.
        it->attr_val[i].xom_selected =
            static_cast<qn_boolean_t *>(qn_calloc(attr_num_choices(d) > 0 ? attr_num_choices(d) : 1, sizeof(qn_boolean_t)));
        break;
      case TEXT_FIELD:
      case TEXT:
      case TEXT_PANE:
        it->attr_val[i].text_string = qn_strdup("");
        break;
      case LABEL:
        it->attr_val[i].label_string = qn_strdup("");
        break;
      case CHECK_BOX:
        it->attr_val[i].checked = d->c_info != nullptr ? d->c_info->dflt : 0;
        break;
      case STATE:
        // Only the count is noted here; the state texts belong to the item, not to a slot of
        // attr_val, and are made after the loop.
        n_states = attr_num_choices(d);
        break;
      default: // choice index 0, time 0, and the slots that hold nothing
        break;
      }
    }
  }
  if (n_states > 0) {
    // A new item has already reached its first state. With three states the vector has four slots:
    // "(NOW)", then three NULLs, the last of them a terminator that is never filled.
    it->blessed_version = static_cast<char **>(qn_calloc(n_states + 1, sizeof(char *)));
    it->blessed_version[0] = qn_strdup("(NOW)");
    it->num_states = 1;
  }
  *item = it;
  return 0;
}

// The target's old contents are freed first, so new_item must be zeroed or a complete item, never
// raw memory. Its old values are released and the new ones laid out by the same attr_desc, which
// must therefore describe both items. Copying an item onto itself is turned away, as its strings
// would be freed before they were read.
int copy_item(file_summary_t *old_item, file_summary_t *new_item, attr_desc_t **attr_desc, int attr_num)
{
  if (old_item == nullptr || new_item == nullptr || old_item == new_item)
    return 0;
  free(new_item->filename);
  free(new_item->sortname);
  free(new_item->latest_version);
  free(new_item->owner);
  new_item->filename = qn_strdup2(old_item->filename);
  new_item->sortname = qn_strdup2(old_item->sortname);
  new_item->latest_version = qn_strdup2(old_item->latest_version);
  new_item->owner = qn_strdup2(old_item->owner);

  new_item->last_modified_sec = old_item->last_modified_sec;
  new_item->last_modified_inc = old_item->last_modified_inc;
  new_item->time_checked_in = old_item->time_checked_in;
  new_item->merge_result = old_item->merge_result;
  new_item->reserved = old_item->reserved;
  new_item->is_dir = old_item->is_dir;
  new_item->level = old_item->level;
  new_item->id = old_item->id;
  new_item->mode = old_item->mode;
  new_item->checksum = old_item->checksum;
  new_item->is_a_branch = old_item->is_a_branch;
  new_item->is_terminated = old_item->is_terminated;
  new_item->checked_out = old_item->checked_out;
  new_item->is_binary = old_item->is_binary;
  new_item->expand_keywords = old_item->expand_keywords;
  new_item->open = old_item->open;
  new_item->numFileAttach = old_item->numFileAttach;
  new_item->num_branches = old_item->num_branches;
  new_item->fta_index = old_item->fta_index;
  new_item->ftc_index = old_item->ftc_index;

  qn_free_attr_val(attr_desc, new_item->attr_val);
  new_item->attr_val = nullptr;
  if (attr_num > 0 && attr_desc != nullptr) {
    new_item->attr_val = static_cast<attr_val_t *>(qn_calloc(attr_num, sizeof(attr_val_t)));
    const attr_val_t *from = old_item->attr_val;
    // A source without values leaves the new vector zeroed, with null text pointers and no
    // selections.
    for (int i = 0; from != nullptr && i < attr_num && attr_desc[i] != nullptr; i++) {
      const attr_desc_t *d = attr_desc[i];
      attr_val_t &to = new_item->attr_val[i];
      switch (d->type) {
      case ONE_OF_MANY:
      case ONE_OF_MANY_STACK:
      case ONE_OF_MANY_LIST:
        to.oom_index = from[i].oom_index;
        break;
      case X_OF_MANY:
      case X_OF_MANY_LIST: {
        int n = attr_num_choices(d);
        // The array is made even when the source has none, so the copy then reads as nothing
        // selected.
        to.xom_selected = static_cast<qn_boolean_t *>(qn_calloc(n > 0 ? n : 1, sizeof(qn_boolean_t)));
        if (from[i].xom_selected != nullptr && n > 0)
          memcpy(to.xom_selected, from[i].xom_selected, static_cast<size_t>(n) * sizeof(qn_boolean_t));
        break;
      }
      case TEXT_FIELD:
      case TEXT:
      case TEXT_PANE:
        to.text_string = qn_strdup2(from[i].text_string);
        break;
      case LABEL:
        to.label_string = qn_strdup2(from[i].label_string);
        break;
      case CHECK_BOX:
        to.checked = from[i].checked;
        break;
      case TIME_STAMP:
        to.time_stamp = from[i].time_stamp;
        break;
      default: // STATE, STATE_TEXT, BINARY hold nothing
        break;
      }
    }
  }

  // The old state texts go before the new vector is made. This also sets num_states to 0, which
  // stands when the descriptors have no states.
  free_states(attr_desc, new_item);
  int n_states = attr_state_count(attr_desc, attr_num);
  if (n_states > 0) {
    new_item->blessed_version = static_cast<char **>(qn_calloc(n_states + 1, sizeof(char *)));
    // The number copied is limited by the descriptors as well as by the source. With three states,
    // a source count of 5 copies 3 texts, while a count of 2 copies 2 and leaves the remaining
    // slots NULL.
    int n = old_item->num_states;
    if (n > n_states)
      n = n_states;
    if (old_item->blessed_version == nullptr)
      n = 0;
    for (int i = 0; i < n; i++)
      new_item->blessed_version[i] = qn_strdup2(old_item->blessed_version[i]);
    new_item->num_states = static_cast<short>(n);
  }
  return 0;
}

// ---------------------------------------------------------------- release

void qn_free_summary_info(attr_desc_t **attr_desc, file_summary_t *item)
{
  if (item == nullptr)
    return;
  free(item->filename);
  free(item->sortname);
  free(item->latest_version);
  free(item->owner);
  // Clearing the pointers leaves an emptied item that can be filled or released again without
  // freeing the same memory twice.
  item->filename = item->sortname = item->latest_version = item->owner = nullptr;
  free_states(attr_desc, item);
  // qn_free_attr_val does nothing when the descriptors are null, so the vector has to be freed
  // directly in that case.
  if (attr_desc != nullptr)
    qn_free_attr_val(attr_desc, item->attr_val);
  else
    free(item->attr_val); // no descriptors: the vector owns no values
  item->attr_val = nullptr;
}

void qn_free_summary_item(attr_desc_t **attr_desc, file_summary_t *item)
{
  if (item == nullptr)
    return;
  qn_free_summary_info(attr_desc, item);
  free(item);
}

// Frees the items as well as the vector, so no pointer taken from the array may be used
// afterwards.
void qn_free_summary_array(attr_desc_t **attr_desc, file_summary_t **array)
{
  if (array == nullptr)
    return;
  for (int i = 0; array[i] != nullptr; i++)
    qn_free_summary_item(attr_desc, array[i]);
  free(array);
}

// ---------------------------------------------------------------- lookup and keys

int qn_summary_index(file_summary_t **array, const char *filename)
{
  if (array == nullptr || filename == nullptr)
    return -1;
  // The array is ordered by sort key, not by file name, so the search is linear. It compares exact
  // names, passes over items without one and returns the first match.
  for (int i = 0; array[i] != nullptr; i++)
    if (array[i]->filename != nullptr && strcmp(array[i]->filename, filename) == 0)
      return i;
  return -1;
}

// The key is exactly as long as the name, so sort_name needs strlen(file_name) + 1 bytes. A '/'
// becomes 1 and the '@' of the version suffix becomes 2, below all printable characters: "a/b"
// then sorts before "a-b", although '-' is below '/' in ASCII, and a directory's contents stay
// together.
void sortname_convert(const char *file_name, char *sort_name)
{
  if (sort_name == nullptr)
    return;
  if (file_name == nullptr) {
    sort_name[0] = '\0';
    return;
  }
  // The name without its version suffix ends where the suffix's '@' stands.
  filename_proper(file_name, sort_name);
  // Without a suffix this equals the full length, an index the loop never reaches, so no character
  // becomes 2.
  size_t at = strlen(sort_name);
  size_t len = strlen(file_name);
  for (size_t i = 0; i < len; i++) {
    char c = file_name[i];
    if (c == '/')
      c = 1;
    else if (i == at)
      c = 2;
    sort_name[i] = c;
  }
  sort_name[len] = '\0';
}

// The key is allocated and becomes the caller's to free; a null name gives an empty key.
char *sortname(const char *name)
{
  const char *n = name != nullptr ? name : "";
  auto *key = static_cast<char *>(qn_malloc(static_cast<int>(strlen(n) + 1)));
  sortname_convert(n, key);
  return key;
}

// qsort passes pointers to the array's elements, which are pointers themselves, hence the double
// indirection. The order must stay the same as that of key_less, which the merge uses to search
// what this has sorted.
int qn_sum_cmp(const void *a, const void *b)
{
  const file_summary_t *x = *static_cast<file_summary_t *const *>(a);
  const file_summary_t *y = *static_cast<file_summary_t *const *>(b);
  return strcmp(key_of(x), key_of(y));
}

// Keeps the first level + 1 components of the name. "a/b/c" gives "a" at level 0 and "a/b" at
// level 1. When the name has fewer slashes than that, the cut is at its last one, so level 5 also
// gives "a/b"; a name without a slash is returned whole. The caller frees the copy.
char *level_name(const char *name, int level)
{
  char *copy = qn_strdup(name != nullptr ? name : "");
  int count = 0;
  char *last = nullptr;
  for (char *p = copy; *p != '\0' && count <= level; p++)
    if (*p == '/') {
      count++;
      last = p;
    }
  if (last != nullptr)
    *last = '\0';
  return copy;
}

// ---------------------------------------------------------------- merge

namespace {

// The merge; known: the caller vouches that the held items are in key
// order and all ORIGINAL but the n_unmarked listed, so that no pass over
// every held item is needed.
int merge_held(file_summary_t ***baseline, file_summary_t ***newline, attr_desc_t **attr_desc, bool known,
               const int *unmarked, int n_unmarked)
{
  file_summary_t **held = *baseline;
  file_summary_t **recv = *newline;
  int n_held = count_items(held);
  int n_recv = count_items(recv);
  // Whether an item is open is known only on the held side; a replacement takes the flag over from
  // the item it replaces further down.
  for (int i = 0; i < n_recv; i++)
    recv[i]->open = 0;
  // One pass marks the held items and, when something is to be merged in,
  // finds whether they are in key order.
  bool held_sorted = true;
  if (known) {
    // Positions refer to the held array as it is before the merge; those out of range are ignored.
    for (int k = 0; k < n_unmarked; k++)
      if (unmarked[k] >= 0 && unmarked[k] < n_held && held[unmarked[k]]->merge_result != ORIGINAL)
        held[unmarked[k]]->merge_result = ORIGINAL;
  } else if (n_recv == 0) {
    for (int i = 0; i < n_held; i++) {
      // The items lie anywhere in memory: later ones are asked for early.
      if (i + Prefetch_ahead < n_held)
        __builtin_prefetch(&held[i + Prefetch_ahead]->merge_result);
      // Written only where it changes: a held array is mostly marked
      // already, and its memory then need not be written back.
      if (held[i]->merge_result != ORIGINAL)
        held[i]->merge_result = ORIGINAL;
    }
  } else {
    for (int i = 0; i < n_held; i++) {
      // The prefetch has two stages: the item is requested 64 places ahead and its key 32 places
      // ahead, because reading the sortname pointer needs the item itself to have arrived.
      if (i + 2 * Prefetch_ahead < n_held)
        __builtin_prefetch(&held[i + 2 * Prefetch_ahead]->merge_result);
      if (i + Prefetch_ahead < n_held && held[i + Prefetch_ahead]->sortname != nullptr)
        __builtin_prefetch(held[i + Prefetch_ahead]->sortname);
      if (held[i]->merge_result != ORIGINAL)
        held[i]->merge_result = ORIGINAL;
      // After the first pair out of order no more keys are compared, but the marking goes on to
      // the end.
      if (held_sorted && i > 0 && key_less(held[i], held[i - 1]))
        held_sorted = false;
    }
  }

  // Nothing was received, so only the marks have changed; the held array is neither sorted nor
  // reallocated.
  if (n_recv == 0) {
    free(recv);
    *newline = nullptr;
    return 0;
  }
  // The received vector itself becomes the baseline, in the order it came, and only the old empty
  // vector is freed.
  if (n_held == 0) {
    free(held);
    for (int i = 0; i < n_recv; i++)
      recv[i]->merge_result = NEW_GUY;
    *baseline = recv;
    *newline = nullptr;
    return 0;
  }

  if (!held_sorted)
    qsort(held, static_cast<size_t>(n_held), sizeof(file_summary_t *), qn_sum_cmp);
  // Both arrays must be in key order from here on, for the search and for the final pass. As an
  // example, held keys b, d, f and received c, d: c finds d above it and is left over, d replaces
  // the held d, and the result is b, c, d, f.
  sort_items(recv, n_recv);
  for (int h = 0, r = 0; h < n_held && r < n_recv;) {
    // The first held item not below the received one: a search, as the
    // received items are usually few against many held.
    const file_summary_t *want = recv[r];
    // The search starts at h, not at 0, because the received keys ascend and no later one can
    // belong further back.
    h = static_cast<int>(std::lower_bound(held + h, held + n_held, want, key_less) - held);
    // Every held key is below this one, so it and the rest of the received items are additions.
    if (h >= n_held)
      break;
    int c = strcmp(key_of(recv[r]), key_of(held[h]));
    // The search rules out a held key below the received one, so the result is either negative,
    // meaning no held match, or zero.
    if (c < 0) {
      r++;
    } else {
      // Both flags are read before the held item is freed. An item coming back over a terminated
      // one counts as new and closed, not as modified.
      bool was_terminated = held[h]->is_terminated != 0;
      short was_open = held[h]->open;
      qn_free_summary_item(attr_desc, held[h]);
      held[h] = recv[r];
      // The item now belongs to the held array; the null slot tells the later passes that it is
      // not left over.
      recv[r] = nullptr;
      if (was_terminated) {
        held[h]->merge_result = NEW_GUY;
        held[h]->open = 0;
      } else {
        held[h]->merge_result = MODIFIED;
        held[h]->open = was_open;
      }
      h++;
      r++;
    }
  }
  // Every received item that replaced none is new to the held array.
  int left = 0;
  for (int r = 0; r < n_recv; r++)
    if (recv[r] != nullptr)
      left++;

  // With nothing left over, every replacement was made in place and *baseline keeps its vector;
  // otherwise the caller's old vector pointer becomes invalid.
  if (left > 0) {
    // Both runs are in key order: one pass merges them into the new vector.
    auto **merged = static_cast<file_summary_t **>(qn_malloc((n_held + left + 1) * static_cast<int>(sizeof(file_summary_t *))));
    int h = 0, r = 0, m = 0;
    while (h < n_held || r < n_recv) {
      // Slots emptied by a replacement are stepped over before any key is read from them.
      if (r < n_recv && recv[r] == nullptr) {
        r++;
        continue;
      }
      if (r < n_recv && (h >= n_held || key_less(recv[r], held[h]))) {
        recv[r]->merge_result = NEW_GUY;
        merged[m++] = recv[r++];
      } else {
        merged[m++] = held[h++];
      }
    }
    merged[m] = nullptr;
    free(held);
    *baseline = merged;
  }
  // Only the vector is freed, as its items have all moved into the baseline.
  free(recv);
  *newline = nullptr;
  return 0;
}

} // namespace

// Makes no assumption about the held array: every item is marked and the order checked, with a
// sort if needed. Both vectors must be heap memory, since either may be freed.
int sum_merge(file_summary_t ***baseline, file_summary_t ***newline, attr_desc_t **attr_desc)
{
  return merge_held(baseline, newline, attr_desc, false, nullptr, 0);
}

// Nothing checks the caller's promise about order. If the held items were out of order, the binary
// search could miss a match and the received item would be added beside the one it should replace.
int sum_merge_known(file_summary_t ***baseline, file_summary_t ***newline, attr_desc_t **attr_desc,
                    const int *unmarked, int n_unmarked)
{
  return merge_held(baseline, newline, attr_desc, true, unmarked, n_unmarked);
}
