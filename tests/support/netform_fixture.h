/*
 * Descriptors give every other helper its shape: make_item walks a Descs to size and fill an item,
 * and the destructors of Batch and OwnedArray need the same Descs to free what they hold, so it
 * has to outlive them. Item values depend just on the descriptors and the item number, which lets
 * a test rebuild the expected item at will. encode_frame pushes items through the library's send
 * calls over a socket pair and returns the bytes; block_of and plain_frame take such a frame apart
 * and build one by hand. expect_same_item then checks what a receiver made of it.
 */
#ifndef NETFORM_FIXTURE_H
#define NETFORM_FIXTURE_H

// Shared by the summary transfer tests: descriptor arrays built in memory,
// items with a value of every kind, the deep comparison of two items, and
// the plain bytes of a batch as the library encodes it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_errors.h"
#include "qn_sum_types.h"
#include "sock_transfer.h"
#include "summary_netform.h"
#include "summary_values.h"
#include "wire_test_util.h"

namespace netform {

struct DescSpec {
  attr_type_t type;
  const char *label;
  int choices; // list kinds and STATE
};

// An owned, NULL-terminated descriptor array.
struct Descs {
  attr_desc_t **a = nullptr;
  int n = 0;
  explicit Descs(const std::vector<DescSpec> &specs)
  {
    n = static_cast<int>(specs.size());
    // The extra zeroed slot is the terminator, so an empty spec list still gives a valid array
    // holding just NULL.
    a = static_cast<attr_desc_t **>(qn_calloc(n + 1, sizeof(attr_desc_t *)));
    for (int i = 0; i < n; i++) {
      auto *d = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
      d->type = specs[i].type;
      d->label = qn_strdup(specs[i].label);
      // The kind decides which info block is attached; kinds that reach the default, such as
      // STATE_TEXT and BINARY, keep all of these pointers null.
      switch (d->type) {
      case ONE_OF_MANY:
      case ONE_OF_MANY_STACK:
      case X_OF_MANY:
      case STATE:
      case X_OF_MANY_LIST:
      case ONE_OF_MANY_LIST: {
        d->l_info = static_cast<list_attr_desc_t *>(qn_calloc(1, sizeof(list_attr_desc_t)));
        d->l_info->num_choices = specs[i].choices;
        d->l_info->num_rows = specs[i].choices;
        // One slot more than the choices keeps the list NULL-terminated: 3 choices give choice0 to
        // choice2 and a null at index 3.
        d->l_info->choice_string = static_cast<char **>(qn_calloc(specs[i].choices + 1, sizeof(char *)));
        for (int c = 0; c < specs[i].choices; c++)
          d->l_info->choice_string[c] = qn_strdup(("choice" + std::to_string(c)).c_str());
        break;
      }
      case TEXT_FIELD:
      case TEXT:
        d->t_info = static_cast<text_attr_desc_t *>(qn_calloc(1, sizeof(text_attr_desc_t)));
        // The text make_item writes fits well within this for the labels of every_kind: "Crash
        // when saving report 12 of Summary" is 38 characters.
        d->t_info->max_len = 80;
        break;
      case LABEL:
      case TEXT_PANE:
        d->lbl_info = static_cast<label_attr_desc_t *>(qn_calloc(1, sizeof(label_attr_desc_t)));
        d->lbl_info->value = qn_strdup("");
        break;
      case CHECK_BOX:
        d->c_info = static_cast<check_attr_desc_t *>(qn_calloc(1, sizeof(check_attr_desc_t)));
        break;
      case TIME_STAMP:
        d->time_info = static_cast<time_attr_desc_t *>(qn_calloc(1, sizeof(time_attr_desc_t)));
        d->time_info->fmt = qn_strdup("%Y/%m/%d");
        break;
      default:
        break;
      }
      a[i] = d;
    }
  }
  ~Descs() { qn_free_attr_desc_array(a); }
  // A copy would hold the same pointer and free the array twice.
  Descs(const Descs &) = delete;
  Descs &operator=(const Descs &) = delete;
  attr_desc_t *operator[](int i) const { return a[i]; }
};

// Every kind of the table, with a STATE of five states.
inline std::vector<DescSpec> every_kind()
{
  // The one-of-many kinds need a choice count above zero, because make_item takes a remainder by
  // it. The zeros belong to kinds that ignore the field.
  return {{ONE_OF_MANY, "Priority", 4},  {ONE_OF_MANY_STACK, "Severity", 3}, {X_OF_MANY, "Platforms", 3},
          {TEXT_FIELD, "Title", 0},      {CHECK_BOX, "Urgent", 0},           {STATE, "State", 5},
          {STATE_TEXT, "State_text", 0}, {BINARY, "Old", 0},                 {LABEL, "Note", 0},
          {TIME_STAMP, "Due", 0},        {X_OF_MANY_LIST, "Tags", 4},        {ONE_OF_MANY_LIST, "Team", 2},
          {TEXT, "Summary", 0},          {TEXT_PANE, "Pane", 0}};
}

// The first STATE descriptor decides. Without one the result is 0, and make_item leaves
// blessed_version null.
inline int states_of(const Descs &d)
{
  for (int i = 0; i < d.n; i++)
    if (d[i]->type == STATE)
      return d[i]->l_info->num_choices;
  return 0;
}

// Item number i of a batch: every field and value varies with i.
inline file_summary_t *make_item(const Descs &d, int i)
{
  // The caller owns the item and frees it with qn_free_summary_item and the same descriptors, as
  // Batch does. Fields not set below stay zero.
  auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  it->last_modified_sec = 1700000000 + i;
  it->last_modified_inc = i % 7;
  it->time_checked_in = i % 5 == 0 ? -1 : 1600000000 + i;
  it->merge_result = static_cast<merge_t>(ORIGINAL + i % 3);
  it->reserved = i % 4;
  it->level = i % 3;
  it->id = i * 3 + 1;
  it->mode = static_cast<unsigned>(i % 8);
  // Unsigned arithmetic wraps by definition, so large item numbers are fine: item 1 gives
  // 0x3C6EF372.
  it->checksum = 0x9E3779B9u * static_cast<unsigned>(i + 1);
  // The rarer flags use different prime periods, so they mostly occur alone. Item 0 sets them all
  // at once; is_dir and is_a_branch next meet at item 143.
  it->is_dir = i % 11 == 0;
  it->is_a_branch = i % 13 == 0;
  it->is_terminated = i % 17 == 0;
  it->checked_out = i % 2;
  it->is_binary = i % 19 == 0;
  it->expand_keywords = i % 3 == 0;
  it->meRejectedByFilter = i % 23 == 0;
  it->num_branches = static_cast<short>(i % 5);
  // Both indexes start at -1, so negative values are sent too: this one runs from -1 to 2, the
  // next from -1 to 4.
  it->fta_index = static_cast<short>(i % 4 - 1);
  it->ftc_index = static_cast<short>(i % 6 - 1);
  it->open = static_cast<short>(i % 2);
  it->numFileAttach = static_cast<short>(i % 9);
  std::string name = "dir" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".c";
  it->filename = qn_strdup(name.c_str());
  it->sortname = sortname(name.c_str());
  it->latest_version = qn_strdup(("1." + std::to_string(i % 50 + 1)).c_str());
  // The owner travels only with a check-out.
  it->owner = qn_strdup(i % 2 ? "alice" : "bob");
  int states = states_of(d);
  if (states > 0) {
    // The array exists even when num_states comes out as 0, while expect_same_item then wants a
    // null pointer on the receiving side.
    it->blessed_version = static_cast<char **>(qn_calloc(states + 1, sizeof(char *)));
    // Covers none to all of the states: with 5 states, item 8 gets 8 % 6 = 2 versions, "1.1" and
    // "1.2", and the other slots stay null.
    it->num_states = static_cast<short>(i % (states + 1));
    for (int s = 0; s < it->num_states; s++)
      it->blessed_version[s] = qn_strdup(("1." + std::to_string(s + 1)).c_str());
  }
  // At least one element is requested, so attr_val does not depend on what a zero-sized allocation
  // returns.
  it->attr_val = static_cast<attr_val_t *>(qn_calloc(d.n > 0 ? d.n : 1, sizeof(attr_val_t)));
  for (int k = 0; k < d.n; k++) {
    attr_val_t &v = it->attr_val[k];
    switch (d[k]->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      // Adding the position k makes fields of one item differ: item 5 with 4 choices picks 1 at
      // position 0 and 2 at position 1.
      v.oom_index = static_cast<short>((i + k) % d[k]->l_info->num_choices);
      break;
    case X_OF_MANY:
    case X_OF_MANY_LIST: {
      int n = d[k]->l_info->num_choices;
      v.xom_selected = static_cast<qn_boolean_t *>(qn_calloc(n, 1));
      // Bit c of the item number selects choice c, so item 5 (binary 101) with 3 choices selects 0
      // and 2. The shift limits a list to fewer choices than an int has bits.
      for (int c = 0; c < n; c++)
        v.xom_selected[c] = ((i >> c) & 1) != 0;
      break;
    }
    case TEXT_FIELD:
    case TEXT:
    case TEXT_PANE:
      v.text_string = qn_strdup(("Crash when saving report " + std::to_string(i) + " of " + d[k]->label).c_str());
      break;
    case LABEL:
      v.label_string = qn_strdup(i % 3 ? "fixed label" : "");
      break;
    case CHECK_BOX:
      v.checked = i % 2;
      break;
    case TIME_STAMP:
      // Every fourth item has a zero time stamp; the others lie a minute apart per item number.
      v.time_stamp = i % 4 == 0 ? 0 : 1650000000 + i * 60;
      break;
    default:
      break;
    }
  }
  return it;
}

// The fields the receiver must hold after a transfer of `want`.
inline void expect_same_item(const Descs &d, const file_summary_t *want, const file_summary_t *got,
                             const std::string &where)
{
  SCOPED_TRACE(where);
  // A fatal check returns from this function alone; the calling test goes on unless it looks for
  // the failure itself.
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->last_modified_sec, want->last_modified_sec);
  EXPECT_EQ(got->last_modified_inc, want->last_modified_inc);
  EXPECT_EQ(got->time_checked_in, want->time_checked_in);
  EXPECT_EQ(got->merge_result, want->merge_result);
  EXPECT_EQ(got->reserved, want->reserved);
  EXPECT_EQ(got->level, want->level);
  EXPECT_EQ(got->id, want->id);
  EXPECT_EQ(got->mode, want->mode);
  EXPECT_EQ(got->checksum, want->checksum);
  EXPECT_EQ(got->is_dir, want->is_dir);
  EXPECT_EQ(got->is_a_branch, want->is_a_branch);
  EXPECT_EQ(got->is_terminated, want->is_terminated);
  EXPECT_EQ(got->checked_out, want->checked_out);
  EXPECT_EQ(got->is_binary, want->is_binary);
  EXPECT_EQ(got->expand_keywords, want->expand_keywords);
  EXPECT_EQ(got->meRejectedByFilter, want->meRejectedByFilter);
  EXPECT_EQ(got->num_branches, want->num_branches);
  EXPECT_EQ(got->num_states, want->num_states);
  EXPECT_EQ(got->fta_index, want->fta_index);
  EXPECT_EQ(got->ftc_index, want->ftc_index);
  EXPECT_EQ(got->open, want->open);
  EXPECT_EQ(got->numFileAttach, want->numFileAttach);
  EXPECT_STREQ(got->filename, want->filename);
  EXPECT_STREQ(got->sortname, want->sortname);
  EXPECT_STREQ(got->latest_version, want->latest_version);
  // Items with an even number have an owner locally too, but the receiver must end up with null
  // for them.
  if (want->checked_out == 1)
    EXPECT_STREQ(got->owner, want->owner);
  else
    EXPECT_EQ(got->owner, nullptr);
  int states = states_of(d);
  if (want->num_states > 0) {
    ASSERT_NE(got->blessed_version, nullptr);
    // Slots beyond num_states are checked as well, so a receiver that leaves stale or extra
    // versions there fails.
    for (int s = 0; s < states; s++) {
      if (s < want->num_states)
        EXPECT_STREQ(got->blessed_version[s], want->blessed_version[s]) << "state " << s;
      else
        EXPECT_EQ(got->blessed_version[s], nullptr) << "state " << s;
    }
  } else {
    EXPECT_EQ(got->blessed_version, nullptr);
  }
  // Without descriptors there are no values to compare, and the receiver's attr_val may be
  // anything.
  if (d.n == 0)
    return;
  ASSERT_NE(got->attr_val, nullptr);
  expect_same_values(d.a, d.n, want->attr_val, got->attr_val);
}

// An owned, NULL-terminated summary array (NULL until one is received).
struct OwnedArray {
  const Descs &d;
  file_summary_t **a = nullptr;
  ~OwnedArray() { qn_free_summary_array(d.a, a); }
  // A null array counts as empty, so this can be called before anything is received.
  int size() const
  {
    int n = 0;
    while (a != nullptr && a[n] != nullptr)
      n++;
    return n;
  }
};

// An owned NULL-terminated item array.
struct Batch {
  const Descs &d;
  std::vector<file_summary_t *> items;
  // The first argument shifts the numbering: count 3 and first 10 give items 10, 11 and 12,
  // letting successive batches differ.
  Batch(const Descs &descs, int count, int first = 0) : d(descs)
  {
    for (int i = 0; i < count; i++)
      items.push_back(make_item(d, first + i));
    items.push_back(nullptr);
  }
  ~Batch()
  {
    for (file_summary_t *it : items)
      qn_free_summary_item(d.a, it);
  }
  // Leaves out the terminating null that the constructor appended.
  int size() const { return static_cast<int>(items.size()) - 1; }
};

// Switches the process-wide transfer settings back when a test ends.
struct TransferSwitches {
  // Being a destructor, this also runs when a fatal check leaves the test early, so later tests in
  // the process are not affected.
  ~TransferSwitches()
  {
    compress_data_disable(0);
    buffer_send_data_disable();
  }
};

// Everything the library writes for one batch (compression off): the two
// headers and the plain bytes.
inline std::string encode_frame(const Descs &d, file_summary_t *const *items, int count)
{
  // The cache is started before the first item and put on the socket after the last; the far end
  // is drained only once all of that is done. The count governs the loop, so items needs no
  // terminator here.
  wiretest::SocketPair sp;
  compress_data_disable(0);
  qn_init_cache();
  for (int i = 0; i < count; i++)
    EXPECT_EQ(qn_put_file_summary_item(sp.near_end, d.a, d.n, items[i]), 0);
  EXPECT_EQ(qn_put_cache(sp.near_end), 0);
  return wiretest::drain(sp.far_end);
}

// The plain block of a frame sent with compression off.
inline std::string block_of(const std::string &frame)
{
  // Two headers take the first 32 bytes: a 40-byte frame yields its last 8, and one of 32 bytes or
  // fewer yields an empty string.
  return frame.size() > 32 ? frame.substr(32) : std::string();
}

// A frame as a peer would send it: headers {n}{0} and the plain bytes.
inline std::string plain_frame(const std::string &block)
{
  // The first header carries the length of the block, the second a zero. Passing the result to
  // block_of gives the block back.
  return wiretest::header(DATA_RESPONSE, static_cast<int32_t>(block.size())) + wiretest::header(DATA_RESPONSE, 0) +
         block;
}

} // namespace netform

#endif
