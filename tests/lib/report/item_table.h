#ifndef ITEM_TABLE_H
#define ITEM_TABLE_H

// Item tables of a group for the report filter and sorter tests: owned
// items with one value per descriptor, as a NULL-terminated list, and
// filters written the way the report designer writes them.

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "qn_sum_types.h"

namespace reportrig {

using Names = std::vector<std::string>;

class ItemTable {
 public:
  // The descriptors must outlive the table with the types they had when
  // items were added.
  explicit ItemTable(const model::Descs &desc) : desc_(desc) { list_.push_back(nullptr); }
  ~ItemTable()
  {
    for (file_summary_t *it : list_)
      qn_free_summary_item(desc_.a, it);
  }
  ItemTable(const ItemTable &) = delete;
  ItemTable &operator=(const ItemTable &) = delete;

  // A new item at the end, with empty values.
  file_summary_t &add(const std::string &name)
  {
    auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
    it->filename = strdup(name.c_str());
    it->sortname = strdup(name.c_str());
    it->time_checked_in = -1;
    it->fta_index = it->ftc_index = -1;
    it->attr_val = static_cast<attr_val_t *>(calloc(static_cast<size_t>(desc_.n), sizeof(attr_val_t)));
    for (int j = 0; j < desc_.n; j++) {
      const attr_desc_t *d = desc_[j];
      if (d->type == X_OF_MANY || d->type == X_OF_MANY_LIST)
        it->attr_val[j].xom_selected = static_cast<qn_boolean_t *>(calloc(choices(j) + 1, 1));
      else if (d->type == TEXT_FIELD || d->type == TEXT || d->type == TEXT_PANE)
        it->attr_val[j].text_string = strdup("");
      else if (d->type == LABEL)
        it->attr_val[j].label_string = strdup("");
    }
    list_.back() = it;
    list_.push_back(nullptr);
    return *it;
  }
  void text(file_summary_t &it, int j, const std::string &text)
  {
    free(it.attr_val[j].text_string);
    it.attr_val[j].text_string = strdup(text.c_str());
  }
  void flags(file_summary_t &it, int j, const std::vector<int> &set)
  {
    for (int k : set)
      it.attr_val[j].xom_selected[k] = 1;
  }

  file_summary_t **array() { return list_.data(); }
  int count() const { return static_cast<int>(list_.size()) - 1; }
  Names names() const
  {
    Names out;
    for (int i = 0; i < count(); i++)
      out.push_back(list_[static_cast<size_t>(i)]->filename);
    return out;
  }

 private:
  size_t choices(int j) const
  {
    const list_attr_desc_t *l = desc_[j]->l_info;
    return l != nullptr && l->num_choices > 0 ? static_cast<size_t>(l->num_choices) : 0;
  }
  const model::Descs &desc_;
  std::vector<file_summary_t *> list_;
};

using Lines = std::vector<std::pair<std::string, std::string>>;

// A filter entry named `name` of the group: settings lines ("Report.X"
// keys and their values), then one line per attribute with its rank and
// filter value ("rank\tvalue").
inline std::string filter_entry(const std::string &group, const std::string &name, const Lines &settings,
                                const Lines &attributes)
{
  std::string prefix = "*." + group + ".report_filter." + name + ":\t";
  std::string out;
  for (const auto &[key, value] : settings)
    out += prefix + key + ":\t" + value + "\n";
  for (const auto &[label, value] : attributes)
    out += prefix + label + ":\t" + value + "\n";
  return out;
}

} // namespace reportrig

#endif
