// The network form of item summaries: encoding into the send cache,
// decoding from the receive cache, and the changed-since request.
#include "summary_netform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "attr_kinds.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_server_conn.h"
#include "wire_bytes.h"

// The fixed part is the record's leading fields; their offsets are the
// offsets of the network form.
static_assert(offsetof(file_summary_t, last_modified_sec) == 0);
static_assert(offsetof(file_summary_t, last_modified_inc) == 8);
static_assert(offsetof(file_summary_t, time_checked_in) == 16);
static_assert(offsetof(file_summary_t, merge_result) == 24 && sizeof(merge_t) == 4);
static_assert(offsetof(file_summary_t, reserved) == 28);
static_assert(offsetof(file_summary_t, level) == 32);
static_assert(offsetof(file_summary_t, id) == 36);
static_assert(offsetof(file_summary_t, mode) == 40);
static_assert(offsetof(file_summary_t, checksum) == 44);
static_assert(offsetof(file_summary_t, is_dir) == 48);
static_assert(offsetof(file_summary_t, meRejectedByFilter) == 54);
static_assert(offsetof(file_summary_t, num_branches) == 56);
static_assert(offsetof(file_summary_t, num_states) == 58);
static_assert(offsetof(file_summary_t, fta_index) == 60);
static_assert(offsetof(file_summary_t, ftc_index) == 62);
static_assert(offsetof(file_summary_t, open) == 64);
static_assert(offsetof(file_summary_t, numFileAttach) == 66);
static_assert(offsetof(file_summary_t, POINTER_OFFSET) == QN_NETFORM_FIXED_SIZE);

namespace {

const char Module[] = "summary_netform";

// ------------------------------------------------------------ byte helpers

// A time slot's 32 bits read back as a signed number, so -1 (not checked
// in) stays -1.
time_t get_time(const unsigned char *p)
{
  // Only the first four bytes of the 8-byte slot are read. Without the signed step, 0xffffffff
  // would widen to 4294967295 in a 64-bit time_t.
  return static_cast<time_t>(static_cast<int32_t>(get32(p)));
}

// Every offset here is repeated in decode_fixed, so the two must change together.
void encode_fixed(const file_summary_t *item, unsigned char *w)
{
  // No field covers byte 55, between the flag at 54 and the 16-bit count at 56. Clearing first
  // keeps old cache contents from going out in it.
  memset(w, 0, QN_NETFORM_FIXED_SIZE);
  put_time(w + 0, item->last_modified_sec);
  put_time(w + 8, item->last_modified_inc);
  put_time(w + 16, item->time_checked_in);
  // The casts keep the bit pattern of negative numbers: -1 goes out as 0xffffffff, and the cast in
  // decode_fixed turns it back into -1.
  put32(w + 24, static_cast<uint32_t>(item->merge_result));
  put32(w + 28, static_cast<uint32_t>(item->reserved));
  put32(w + 32, static_cast<uint32_t>(item->level));
  put32(w + 36, static_cast<uint32_t>(item->id));
  put32(w + 40, item->mode);
  put32(w + 44, item->checksum);
  w[48] = item->is_dir;
  w[49] = item->is_a_branch;
  w[50] = item->is_terminated;
  w[51] = item->checked_out;
  w[52] = item->is_binary;
  w[53] = item->expand_keywords;
  w[54] = item->meRejectedByFilter;
  put16(w + 56, static_cast<uint16_t>(item->num_branches));
  put16(w + 58, static_cast<uint16_t>(item->num_states));
  put16(w + 60, static_cast<uint16_t>(item->fta_index));
  put16(w + 62, static_cast<uint16_t>(item->ftc_index));
  memcpy(w + 64, &item->open, 2); // the receiver sets its own
  put16(w + 66, static_cast<uint16_t>(item->numFileAttach));
}

void decode_fixed(const unsigned char *w, file_summary_t *item)
{
  item->last_modified_sec = get_time(w + 0);
  item->last_modified_inc = get_time(w + 8);
  item->time_checked_in = get_time(w + 16);
  item->merge_result = static_cast<merge_t>(get32(w + 24));
  item->reserved = static_cast<int>(get32(w + 28));
  item->level = static_cast<int>(get32(w + 32));
  item->id = static_cast<int>(get32(w + 36));
  item->mode = get32(w + 40);
  item->checksum = get32(w + 44);
  item->is_dir = w[48];
  item->is_a_branch = w[49];
  item->is_terminated = w[50];
  item->checked_out = w[51];
  item->is_binary = w[52];
  item->expand_keywords = w[53];
  item->meRejectedByFilter = w[54];
  item->num_branches = get16(w + 56);
  item->num_states = get16(w + 58);
  item->fta_index = get16(w + 60);
  item->ftc_index = get16(w + 62);
  // Copied without any byte-order conversion, just as encode_fixed wrote it, so the number may
  // read differently on a host of the other byte order.
  memcpy(&item->open, w + 64, 2);
  item->numFileAttach = get16(w + 66);
}

// What a value is on the wire, by its descriptor's type.
enum value_kind : unsigned char { V_NONE, V_INDEX, V_CHOICES, V_TEXT, V_FLAG, V_TIME };

// The encoder and the decoder both take the layout of a value from here. Moving a type to another
// kind therefore changes the network form, and both ends need the same mapping.
value_kind kind_of(int type)
{
  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case ONE_OF_MANY_LIST:
    return V_INDEX;
  case X_OF_MANY:
  case X_OF_MANY_LIST:
    return V_CHOICES;
  case TEXT_FIELD:
  case LABEL:
  case TEXT:
  case TEXT_PANE:
    return V_TEXT;
  case CHECK_BOX:
    return V_FLAG;
  case TIME_STAMP:
    return V_TIME;
  default: // STATE, STATE_TEXT, BINARY and unknown kinds carry nothing
    return V_NONE;
  }
}

// Bytes of a value of fixed width.
size_t value_width(value_kind kind)
{
  // Texts and choice vectors also give 0 here, because their length depends on the item or the
  // descriptor and is added separately.
  return kind == V_INDEX ? 2 : kind == V_FLAG ? 1 : kind == V_TIME ? 8 : 0;
}

// One text of an item with its measured length (NULL goes as the empty
// text), or one value with its kind and, for a choice vector, its width.
struct slot {
  // Borrowed from the item being encoded, so it has no meaning once that call has returned.
  const char *text;
  // For a text, the length without its NUL; for a choice vector, its full number of bytes.
  size_t len;
  // Set for attribute values only; the slots of names, owner and states leave it unset, and the
  // writing pass does not read it there.
  value_kind kind;
};
// Kept between calls and overwritten by each one, so only one item can be encoded at a time.
std::unique_ptr<slot[]> Scratch;
size_t Scratch_size = 0;

// Texts travel with their NUL.
unsigned char *put_piece(unsigned char *w, const slot &p)
{
  // A NULL text was measured with length 0, so the single NUL written for it agrees with the
  // advance of one byte.
  if (p.text != nullptr)
    memcpy(w, p.text, p.len + 1);
  else
    *w = '\0';
  return w + p.len + 1;
}

// Decoding failures name what could not be taken.
int malformed(const char *what)
{
  eprintf("qn_get_file_summary_item: ERROR - %s\n", what);
  return QN_WRONG_SIZE;
}

// Gives the record its own copy, since the cache bytes are reused by later blocks. On failure *to
// is left as it was, which in a zeroed record means NULL.
int take_text(char **to, const char *what)
{
  size_t len = 0;
  const char *t = qn_cache_take_text(&len);
  if (t == nullptr)
    return malformed(what);
  // The length is known: no second scan of the text.
  *to = static_cast<char *>(qn_malloc(static_cast<int>(len + 1)));
  memcpy(*to, t, len + 1);
  return 0;
}

// Takes one value from the receive cache in the width that its descriptor implies. The bytes do
// not say what they are, so a wrong descriptor would also misplace every value after this one.
int get_value(const attr_desc_t *d, attr_val_t *v)
{
  switch (kind_of(d->type)) {
  case V_INDEX: {
    const unsigned char *p = qn_cache_take(2);
    if (p == nullptr)
      return malformed("block ends in a choice index");
    v->oom_index = get16(p);
    return 0;
  }
  case V_CHOICES: {
    // The number of choices is not on the wire: a descriptor with 5 choices means 5 bytes, one per
    // choice.
    int n = attr_num_choices(d);
    const unsigned char *p = qn_cache_take(static_cast<size_t>(n));
    if (p == nullptr)
      return malformed("block ends in a choice vector");
    // At least one element is allocated, so a descriptor without choices still gets a vector.
    v->xom_selected = static_cast<qn_boolean_t *>(qn_calloc(n > 0 ? n : 1, sizeof(qn_boolean_t)));
    if (n > 0)
      memcpy(v->xom_selected, p, static_cast<size_t>(n));
    return 0;
  }
  case V_TEXT:
    // A label travels like any other text but is kept in its own member; the encoder makes the
    // same distinction when it picks the text to send.
    return take_text(d->type == LABEL ? &v->label_string : &v->text_string, "text value without its end");
  case V_FLAG: {
    const unsigned char *p = qn_cache_take(1);
    if (p == nullptr)
      return malformed("block ends in a check box");
    v->checked = *p;
    return 0;
  }
  case V_TIME: {
    const unsigned char *p = qn_cache_take(8);
    if (p == nullptr)
      return malformed("block ends in a time stamp");
    v->time_stamp = get_time(p);
    return 0;
  }
  case V_NONE:
    break;
  }
  return 0;
}

// Takes the parts in the order in which qn_put_file_summary_item writes them. A failure returns at
// once and leaves the record partly filled; the caller releases it.
int decode_item(attr_desc_t **attr_desc, int num_attr, int max_num_states, file_summary_t *it)
{
  const unsigned char *fixed = qn_cache_take(QN_NETFORM_FIXED_SIZE);
  if (fixed == nullptr)
    return malformed("block ends in the fixed part");
  decode_fixed(fixed, it);
  // Until the states are in, the record owns no state slots.
  short states = it->num_states;
  it->num_states = 0;

  if (int r = take_text(&it->filename, "file name without its end"))
    return r;
  if (int r = take_text(&it->sortname, "sort name without its end"))
    return r;
  if (int r = take_text(&it->latest_version, "version without its end"))
    return r;
  // The owner is on the wire only when the flag is exactly 1, the same test the encoder uses.
  // Testing for any nonzero value would take the next text as the owner.
  if (it->checked_out == 1)
    if (int r = take_text(&it->owner, "owner without its end"))
      return r;

  // The wire count has 16 bits, so 0xffff arrives in the short as -1; that is why the lower bound
  // is tested too.
  if (states < 0 || states > max_num_states) {
    eprintf("qn_get_file_summary_item: ERROR - %d states, the group has %d\n", states, max_num_states);
    return QN_WRONG_SIZE;
  }
  if (states > 0) {
    // Release walks as many slots as the descriptors give; never fewer.
    int slots = std::max(max_num_states, attr_state_count(attr_desc, INT_MAX));
    it->blessed_version = static_cast<char **>(qn_calloc(slots + 1, sizeof(char *)));
    // Set before the texts are taken, so that a failure halfway leaves the copied ones counted.
    // The slots not yet filled are NULL from the zeroed allocation.
    it->num_states = states;
    for (int i = 0; i < states; i++)
      if (int r = take_text(&it->blessed_version[i], "state text without its end"))
        return r;
  }

  if (num_attr > 0 && attr_desc != nullptr) {
    // Release walks every descriptor of the array: a slot for each.
    int slots = std::max(num_attr, attr_desc_count(attr_desc));
    it->attr_val = static_cast<attr_val_t *>(qn_calloc(slots, sizeof(attr_val_t)));
    // Stops at the first NULL descriptor even when num_attr is larger, as the encoder does, so
    // both sides agree on the number of values.
    for (int i = 0; i < num_attr && attr_desc[i] != nullptr; i++)
      if (int r = get_value(attr_desc[i], &it->attr_val[i]))
        return r;
  }
  return 0;
}

} // namespace

// Works in two passes over the same slots: the first measures, the second writes into one reserved
// stretch of the cache. When the reservation is refused, no byte of the item is written, and
// qn_put_cache then refuses the whole batch.
int qn_put_file_summary_item(int, attr_desc_t **attr_desc, int num_attr, file_summary_t *item)
{
  const bool owner = item->checked_out == 1;
  const int states = item->num_states > 0 ? item->num_states : 0;
  char **bv = item->blessed_version;
  const attr_val_t *vals = item->attr_val;
  const int most = attr_desc != nullptr && num_attr > 0 ? num_attr : 0;

  // The form is measured first and then written into the cache in place.
  // Each text is measured once and each value's kind looked up once; the
  // scratch that keeps them is reused, so a batch allocates nothing per item.
  size_t need = 4 + static_cast<size_t>(states) + static_cast<size_t>(most);
  // The 4 stands for three names and an optional owner. With 2 states and 3 attributes, 9 slots
  // are needed, and a scratch that is too small is replaced by one of 18.
  if (need > Scratch_size) {
    Scratch_size = need * 2;
    // The old slots are dropped, not copied, as nothing in them outlives a call. This has to
    // happen before s is pointed into the scratch.
    Scratch.reset(new slot[Scratch_size]);
  }
  slot *s = Scratch.get();
  size_t size = QN_NETFORM_FIXED_SIZE;
  // Counts the NUL as well: "abc" adds 4 bytes, while NULL or an empty text adds 1.
  auto measure = [&size](slot *to, const char *text) {
    size_t len = text != nullptr ? strlen(text) : 0;
    to->text = text;
    to->len = len;
    size += len + 1;
  };
  measure(s++, item->filename);
  measure(s++, item->sortname);
  measure(s++, item->latest_version);
  if (owner)
    measure(s++, item->owner);
  // Without a state array, an empty text goes out for each counted state, because the receiver
  // takes as many texts as the fixed part announces.
  for (int i = 0; i < states; i++)
    measure(s++, bv != nullptr ? bv[i] : nullptr);
  // Marks the border in the scratch: the slots before it are plain texts, those from here on
  // belong to attr_desc[0], attr_desc[1] and so on.
  slot *values = s;
  for (int i = 0; i < most && attr_desc[i] != nullptr; i++, s++) {
    const attr_desc_t *d = attr_desc[i];
    // An item without values still sends an empty or zero value per descriptor. Leaving them out
    // would shift whatever follows in the block.
    const attr_val_t *v = vals != nullptr ? &vals[i] : nullptr;
    s->kind = kind_of(d->type);
    switch (s->kind) {
    case V_TEXT:
      measure(s, v == nullptr ? nullptr : d->type == LABEL ? v->label_string : v->text_string);
      break;
    case V_CHOICES:
      s->len = static_cast<size_t>(attr_num_choices(d));
      size += s->len;
      break;
    default:
      size += value_width(s->kind);
      break;
    }
  }

  // The number of descriptors really found, which is below num_attr when a NULL ended the loop
  // early.
  const int attrs = static_cast<int>(s - values);

  // The second pass must fill exactly this many bytes. For example, the names "a.c", "a.c" and
  // "1.2", with no owner, no states and one choice index, take 68 + 4 + 4 + 4 + 2 = 82.
  unsigned char *w = qn_cache_reserve(size);
  if (w == nullptr) {
    qn_check_ret(Module, __LINE__, "qn_put_file_summary_item", QN_ZERO_SEND);
    return QN_ZERO_SEND;
  }
  encode_fixed(item, w);
  w += QN_NETFORM_FIXED_SIZE;
  for (s = Scratch.get(); s < values; s++)
    w = put_piece(w, *s);
  // s already stands at values after the loop above, so it moves through the attribute slots in
  // step with i.
  for (int i = 0; i < attrs; i++, s++) {
    const attr_val_t *v = vals != nullptr ? &vals[i] : nullptr;
    switch (s->kind) {
    case V_TEXT:
      w = put_piece(w, *s);
      break;
    case V_INDEX:
      // Only the low 16 bits of the index travel.
      put16(w, static_cast<uint16_t>(v != nullptr ? v->oom_index : 0));
      w += 2;
      break;
    case V_CHOICES:
      // A missing vector goes out as zeros of the measured width, that is, with nothing selected.
      if (v != nullptr && v->xom_selected != nullptr)
        memcpy(w, v->xom_selected, s->len);
      else
        memset(w, 0, s->len);
      w += s->len;
      break;
    case V_FLAG:
      *w++ = v != nullptr ? v->checked : 0;
      break;
    case V_TIME:
      put_time(w, v != nullptr ? v->time_stamp : 0);
      w += 8;
      break;
    case V_NONE:
      break;
    }
  }
  return 0;
}

int qn_get_file_summary_item(int, attr_desc_t **attr_desc, int num_attr, int max_num_states, file_summary_t **item)
{
  // Zeroed, so that after a failure the release finds NULL for each part that was not taken.
  auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  int r = decode_item(attr_desc, num_attr, max_num_states, it);
  if (r != 0) {
    qn_free_summary_item(attr_desc, it);
    *item = nullptr;
    qn_check_ret(Module, __LINE__, "qn_get_file_summary_item", r);
    return r;
  }
  *item = it;
  return 0;
}

int qn_get_new_summary_array_stuff(int sock, attr_desc_t **attr_desc, file_summary_t ***array, int num_coming)
{
  const char *who = "qn_get_new_summary_array_stuff";
  // The old array goes before anything is checked or received, so the caller loses it even when
  // this call fails and must keep no pointers into it.
  qn_free_summary_array(attr_desc, *array);
  *array = nullptr;
  // Tested before the count is used to size the allocation below.
  if (num_coming < 0 || num_coming > QN_MAX_WIRE_ARRAY) {
    eprintf("%s: unexpected item count... %d\n", who, num_coming);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  if (num_coming == 0) {
    *array = static_cast<file_summary_t **>(qn_calloc(1, sizeof(file_summary_t *)));
    return 0;
  }
  if (int r = qn_get_cache(sock)) {
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  // Every item takes at least its fixed part: a count the block cannot hold
  // is refused before the array is made.
  if (static_cast<size_t>(num_coming) > qn_cache_received_size() / QN_NETFORM_FIXED_SIZE) {
    eprintf("%s: %d items cannot come in %zu bytes\n", who, num_coming, qn_cache_received_size());
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  int num_attr = attr_desc_count(attr_desc);
  int max_num_states = attr_state_count(attr_desc, INT_MAX);
  // The extra zeroed entry is the terminator. The list is handed to the caller before decoding
  // starts, so the items decoded before a failure remain reachable.
  auto **list = static_cast<file_summary_t **>(qn_calloc(num_coming + 1, sizeof(file_summary_t *)));
  *array = list;
  for (int i = 0; i < num_coming; i++) {
    // A failed item leaves its entry NULL, so the array ends right after the last good one.
    int r = qn_get_file_summary_item(sock, attr_desc, num_attr, max_num_states, &list[i]);
    if (r != 0) {
      char what[128];
      snprintf(what, sizeof what, "%s, %d of %d", who, i, num_coming);
      qn_check_ret(Module, __LINE__, what, r);
      return r;
    }
  }
  return 0;
}

int qn_get_summary_array_since(attr_desc_t **attr_desc, file_summary_t ***array, int *num, time_t last_time_sec,
                               time_t last_time_inc)
{
  if (int r = qn_ask_summary_array_since(last_time_sec, last_time_inc))
    return r;
  return qn_take_summary_array_since(attr_desc, array, num);
}

int qn_ask_summary_array_since(time_t last_time_sec, time_t last_time_inc)
{
  int r = send_request(server_socket(), request_t{GIMME_SINCE, 0, last_time_sec, last_time_inc});
  if (r != 0)
    qn_check_ret(Module, __LINE__, "qn_get_summary_array_since", r);
  return r;
}

// Call it only after qn_ask_summary_array_since has returned 0, since it waits for the answer on
// the same connection. If the leading count cannot be read, *array and *num stay untouched.
int qn_take_summary_array_since(attr_desc_t **attr_desc, file_summary_t ***array, int *num)
{
  const char *who = "qn_get_summary_array_since";
  int sock = server_socket();
  info_type_t nature;
  int32_t count = 0;
  int r = qn_recv_num(sock, &nature, &count);
  if (r != 0) {
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  dprintf("%s: %d coming!\n", who, count);
  // A failure is not returned yet, because *num must be set first. If 5 items are announced and
  // the third is malformed, the caller gets 2 entries, *num = 2 and the error code.
  r = qn_get_new_summary_array_stuff(sock, attr_desc, array, count);
  // The count always matches the entries the array holds.
  int held = 0;
  while (*array != nullptr && (*array)[held] != nullptr)
    held++;
  *num = held;
  if (r != 0)
    qn_check_ret(Module, __LINE__, who, r);
  return r;
}
