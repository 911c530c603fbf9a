// The main-list filter's test of one item.
#include "filter_criteria.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "attr_kinds.h"
#include "filter_tests.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "text_match.h"

namespace {

// Choices 0..31 are the states a bit set can hold.
constexpr int State_bits = 32;

bool searched(const std::string &expression, const char *text)
{
  return filter_text_matches(expression.c_str(), text, 0);
}

// Expressions every one-line text matches: the name test of a filter
// without a name pattern passes without a search.
bool matches_every_line(const std::string &expression)
{
  // The spellings are compared literally; an equivalent such as ".*$" is not recognised and merely
  // costs a search per name.
  return expression.empty() || expression == ".*" || expression == "^.*" || expression == "^.*$";
}

// An index outside the vector reads as not chosen, so a short or empty choice list cannot be
// overrun.
bool chosen(const filter_value_t &v, int index)
{
  return index >= 0 && static_cast<size_t>(index) < v.chosen.size() && v.chosen[static_cast<size_t>(index)] != 0;
}

// A state matcher takes precedence over the current-state rule; with neither, one chosen choice
// numbered below the item's num_states is enough, and an item with no states fails.
bool state_passes(const filter_criteria_t &c, const filter_value_t &v, file_summary_t *it)
{
  if (c.state_matcher != nullptr)
    return c.state_matcher(it, c.state_val) != 0;
  if (c.current_state) {
    int bit = current_state_bit(it, c.state_val);
    // The sign test must stay: current_state_bit gives -1 for an undetermined version, and -1 & 4
    // is 4, which would pass the item.
    return bit > 0 && (bit & c.state_val) != 0;
  }
  for (int k = 0; k < it->num_states; k++)
    if (chosen(v, k))
      return true;
  return false;
}

// The test of attribute j; a type without one fails after its message.
bool type_has_test(int type)
{
  const filter_family_t f = filter_family(type);
  return f != FILTER_INERT && f != FILTER_NO_TEST;
}

bool attribute_passes(const filter_criteria_t &c, file_summary_t *it, int j, const attr_desc_t *d)
{
  const filter_family_t family = filter_family(d->type);
  if (family == FILTER_INERT)
    return true;
  // This comes before the selected test, so a type without a test fails the item even when nothing
  // is chosen for it.
  if (family == FILTER_NO_TEST) {
    eprintf("ERROR:  validate_filter(), %d, bad attr_type.\n", d->type);
    return false;
  }
  if (static_cast<size_t>(j) >= c.values.size() || !c.values[static_cast<size_t>(j)].selected)
    return true;
  const filter_value_t &v = c.values[static_cast<size_t>(j)];
  // Only a selected attribute gets this far, so an item without any values fails it rather than
  // passing by default.
  if (it->attr_val == nullptr)
    return false;
  const attr_val_t &iv = it->attr_val[j];
  const int flags = static_cast<int>(v.chosen.size());
  switch (family) {
  case FILTER_CHOICE:
    return filter_choice_passes(iv, attr_num_choices(d), v.chosen.data(), flags);
  case FILTER_MULTI:
    return filter_choices_meet(iv, attr_num_choices(d), v.chosen.data(), flags);
  case FILTER_TEXT:
    return searched(v.expression, iv.text_string);
  // Bit 1 makes checked 2 or 3, which passes at once; 0 passes unchecked items and 1 checked ones,
  // with any non-zero item value counted as 1.
  case FILTER_CHECK:
    // The value toggle alone restricts; with "Ignore" set nothing does.
    return v.checked > 1 || (iv.checked != 0 ? 1 : 0) == v.checked;
  case FILTER_STATE:
    return state_passes(c, v, it);
  case FILTER_TIME: {
    if (static_cast<size_t>(j) >= c.ranges.size())
      return true;
    const time_stamp_val_t &r = c.ranges[static_cast<size_t>(j)];
    return filter_in_range(iv.time_stamp, r.val1, r.val2);
  }
  default:
    return true;
  }
}

} // namespace

// Name expression and flag must change together: with a stale true flag, criteria_pass would skip
// the search for one-line names.
void set_name_expression(filter_criteria_t &c, const std::string &expression)
{
  c.name_expression = expression;
  c.name_every_line = matches_every_line(expression);
}

int current_state_bit(file_summary_t *item, int state_val)
{
  if (item == nullptr)
    return -1;
  int k = highest_state_index(item);
  if (k < 0 && item->latest_version == nullptr)
    return -1;
  // An item with a latest version but no matching state counts as state 0; shifting by a negative
  // k would be undefined.
  if (k < 0)
    k = 0;
  // Shifting a 32-bit value by 32 or more is undefined, so such states count as not chosen.
  if (k >= State_bits)
    return 0;
  // For k = 3 the bit is 8: state_val 12 gives 8, state_val 4 gives 0.
  const unsigned bit = 1u << k;
  return (static_cast<unsigned>(state_val) & bit) != 0 ? static_cast<int>(bit) : 0;
}

// False only means that the attribute tests must run. A shown check box is always selected, so it
// gives false even with "Ignore" set.
bool attributes_let_all_through(const filter_criteria_t &c, attr_desc_t **attr_desc, int num_attr)
{
  for (int j = 0; attr_desc != nullptr && j < num_attr && attr_desc[j] != nullptr; j++) {
    const int type = attr_desc[j]->type;
    if (type == LABEL || type == TEXT_PANE)
      continue;
    if (!type_has_test(type))
      return false;
    if (static_cast<size_t>(j) < c.values.size() && c.values[static_cast<size_t>(j)].selected)
      return false;
  }
  return true;
}

bool criteria_test_only_long_names(const filter_criteria_t &c, bool attributes_free)
{
  // What criteria_pass tests after the folders and the terminated items.
  return !c.read || (c.binary != 0 && c.binary != 1 && c.name_every_line && !c.availability_present &&
                     c.mod_since == nullptr && attributes_free);
}

int criteria_pass(const filter_criteria_t &c, file_summary_t *it, attr_desc_t **attr_desc, int num_attr)
{
  return criteria_pass(c, it, attr_desc, num_attr, false);
}

int criteria_pass(const filter_criteria_t &c, file_summary_t *it, attr_desc_t **attr_desc, int num_attr,
                  bool attributes_free)
{
  if (it == nullptr)
    return 0;
  // A negative answer leaves the item undecided and the remaining tests go on.
  if (int decided = filter_frame(it, c.read); decided >= 0)
    return decided;
  // Only the values 0 and 1 restrict; -1 (no switch), 2 and 3 let both kinds through.
  if (c.binary == 0 || c.binary == 1)
    if ((it->is_binary != 0 ? 1 : 0) != c.binary)
      return 0;
  // A name holding a newline is still searched, as the flag vouches for one-line names only.
  const bool every_name = c.name_every_line &&
                          (it->filename == nullptr || strchr(it->filename, '\n') == nullptr);
  if (!every_name && !filter_name_matches(c.name_expression.c_str(), it->filename, 0))
    return 0;
  if (c.availability_present) {
    // The pointer to the name goes into a local copy, because one stored in the record would go
    // stale when who changes or the record is copied.
    availability_t a = c.availability;
    a.who = c.who.c_str();
    if (!item_available(it, &a))
      return 0;
  }
  if (c.mod_since != nullptr && c.mod_since(c.mod_field, it->time_checked_in) == 0)
    return 0;
  // attributes_free must come from attributes_let_all_through for these same criteria and
  // descriptors, or restricted items would pass.
  for (int j = 0; !attributes_free && attr_desc != nullptr && j < num_attr && attr_desc[j] != nullptr; j++)
    if (!attribute_passes(c, it, j, attr_desc[j]))
      return 0;
  return 1;
}
