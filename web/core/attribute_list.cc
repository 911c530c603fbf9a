// The completed ATTRIBUTE list.
#include "attribute_list.h"

#include <algorithm>
#include <vector>

#include "vk_state.h"

namespace {

// Completes the shared Attribute_rules from the known attributes in Attr_descs, and looks up
// single names. An empty list first gets its three default entries. Without an ATTR_ENTRY_ALL
// entry nothing is added; with one, labels not yet listed join with its setting.
bool listed(const std::string &label)
{
  return std::any_of(Attribute_rules.begin(), Attribute_rules.end(),
                     [&](const attribute_rule_t &a) { return a.label == label; });
}

} // namespace

int expand_attribute_list()
{
  if (Attribute_rules.empty())
    Attribute_rules = {{ATTR_ENTRY_ALL, ""}, {ATTR_ENTRY_TEXT1, ""}, {ATTR_ENTRY_TEXT2, ""}};
  auto all = std::find_if(Attribute_rules.begin(), Attribute_rules.end(),
                          [](const attribute_rule_t &a) { return a.label == ATTR_ENTRY_ALL; });
  if (all == Attribute_rules.end())
    return 0;
  const std::string setting = all->setting;
  // Gathered apart, since growing Attribute_rules in the loop could invalidate the iterator all.
  std::vector<attribute_rule_t> missing;
  for (int i = 0; i < Attr_count; i++) {
    const attr_desc_t *d = Attr_descs[i];
    if (d != nullptr && d->label != nullptr && !listed(d->label) &&
        std::none_of(missing.begin(), missing.end(), [&](const attribute_rule_t &m) { return m.label == d->label; }))
      missing.push_back({d->label, setting});
  }
  // They go right after the ATTR_ENTRY_ALL entry: with X listed after it, and X, Y, Z known, the
  // order becomes ATTR_ENTRY_ALL, Y, Z, X.
  Attribute_rules.insert(all + 1, missing.begin(), missing.end());
  return 0;
}

const attr_desc_t *find_attribute(const std::string &label, int *index)
{
  for (int i = 0; i < Attr_count; i++) {
    const attr_desc_t *d = Attr_descs[i];
    if (d != nullptr && d->label != nullptr && label == d->label) {
      if (index != nullptr)
        *index = i;
      return d;
    }
  }
  if (index != nullptr)
    *index = -1;
  return nullptr;
}

int text_pane_entry(const std::string &name)
{
  if (name == ATTR_ENTRY_TEXT1)
    return 1;
  if (name == ATTR_ENTRY_TEXT2)
    return 2;
  return 0;
}
