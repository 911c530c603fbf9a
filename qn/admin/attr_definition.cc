// A group's definition as the tool sends it back, and its release.
#include "admin_attr_defs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"

namespace {

const char Module[] = "quarn_d_attr_defs";

// Counts beyond this are refused; below it memory still follows the items
// that arrive, never the count.
const int Max_count = QN_MAX_WIRE_ARRAY;

// A null string; an absent one is "" unless it is required.
int recv_text(int sock, bool required, char **out)
{
  char *text = nullptr;
  int ret = qn_recv_null_string(sock, &text);
  if (ret != 0)
    return ret;
  if (text == nullptr) {
    if (required)
      return QN_WRONG_SIZE;
    text = qn_strdup("");
  }
  *out = text;
  return 0;
}

int recv_int(int sock, int *value)
{
  info_type_t nature;
  int32_t n = 0;
  int ret = qn_recv_num(sock, &nature, &n);
  if (ret == 0)
    *value = n;
  return ret;
}

int recv_count(int sock, int *count)
{
  int ret = recv_int(sock, count);
  if (ret == 0 && (*count < 0 || *count > Max_count)) {
    eprintf("recv_group_attr_info(): a count of %d is out of range\n", *count);
    return QN_WRONG_SIZE;
  }
  return ret;
}

void free_value(attr_value_list &v, int entries)
{
  free(v.choice_file);
  free(v.value);
  free(v.orig_value);
  free(v.file);
  if (v.permission_list != nullptr)
    for (int i = 0; i < entries; i++) {
      free(v.permission_list[i].to);
      free(v.permission_list[i].who);
      free(v.permission_list[i].email);
    }
  free(v.permission_list);
  v = attr_value_list{};
}

// The entries received so far; whatever is still held when it goes is
// freed.
struct definition_holder {
  std::vector<group_attr_table> entries;
  ~definition_holder()
  {
    for (group_attr_table &e : entries)
      free_attr_entry(&e);
  }
};

template <typename T>
T *array_of(std::vector<T> &items)
{
  if (items.empty())
    return nullptr;
  auto *out = static_cast<T *>(qn_calloc(static_cast<int>(items.size()), sizeof(T)));
  memcpy(static_cast<void *>(out), items.data(), items.size() * sizeof(T));
  items.clear();
  return out;
}

int recv_attribute(int sock, group_attr_table *e)
{
  QN_CHECK_STEP(recv_int(sock, &e->type), "attribute type");
  QN_CHECK_STEP(recv_text(sock, true, &e->type_desc), "type name");
  QN_CHECK_STEP(recv_text(sock, true, &e->orig_label), "previous label");
  QN_CHECK_STEP(recv_text(sock, true, &e->label), "label");
  for (int *flag : {&e->new_flag, &e->delete_flag, &e->rename_flag, &e->length, &e->checkbox})
    QN_CHECK_STEP(recv_int(sock, flag), "attribute numbers");
  QN_CHECK_STEP(recv_text(sock, false, &e->text), "text");
  QN_CHECK_STEP(recv_text(sock, false, &e->timestamp.setting), "time-stamp setting");
  QN_CHECK_STEP(recv_text(sock, false, &e->timestamp.selection), "time-stamp selection");
  attr_timestamp &t = e->timestamp;
  for (int *flag : {&t.auto_inc, &t.auto_load, &t.auto_update, &t.required, &t.writeable})
    QN_CHECK_STEP(recv_int(sock, flag), "time-stamp numbers");
  return 0;
}

int recv_permissions(int sock, int entries, attr_value_list *v)
{
  std::vector<attr_permissions> list;
  int ret = 0;
  for (int i = 0; i < entries && ret == 0; i++) {
    attr_permissions p{};
    ret = recv_text(sock, true, &p.to);
    if (ret == 0)
      ret = recv_text(sock, true, &p.who);
    if (ret == 0)
      ret = recv_text(sock, true, &p.email);
    list.push_back(p);
  }
  if (ret != 0) {
    for (attr_permissions &p : list) {
      free(p.to);
      free(p.who);
      free(p.email);
    }
    return ret;
  }
  v->permission_list = array_of(list);
  return 0;
}

int recv_values(int sock, group_attr_table *e)
{
  int count = 0;
  QN_CHECK_STEP(recv_count(sock, &count), "value count");
  std::vector<attr_value_list> values;
  int ret = 0;
  for (int i = 0; i < count && ret == 0; i++) {
    attr_value_list v{};
    int permissions = 0;
    ret = recv_text(sock, false, &v.value);
    if (ret == 0)
      ret = recv_text(sock, false, &v.orig_value);
    if (ret == 0)
      ret = recv_text(sock, false, &v.choice_file);
    for (int *flag : {&v.new_flag, &v.delete_flag, &v.rename_flag})
      if (ret == 0)
        ret = recv_int(sock, flag);
    if (ret == 0)
      ret = recv_text(sock, false, &v.file);
    if (ret == 0)
      ret = recv_int(sock, &permissions);
    if (ret == 0 && permissions != 0)
      ret = recv_permissions(sock, count, &v);
    values.push_back(v);
  }
  if (ret != 0) {
    // Every permission list has an entry per announced value.
    for (attr_value_list &v : values)
      free_value(v, count);
    qn_check_ret(Module, __LINE__, "values", ret);
    return ret;
  }
  e->value_list_count = count;
  e->value_list = array_of(values);
  return 0;
}

int recv_rules(int sock, group_attr_table *e)
{
  int count = 0;
  QN_CHECK_STEP(recv_count(sock, &count), "insensitive count");
  std::vector<attr_insensitive> rules;
  int ret = 0;
  for (int i = 0; i < count && ret == 0; i++) {
    attr_insensitive r{};
    ret = recv_int(sock, &r.delete_flag);
    if (ret == 0)
      ret = recv_text(sock, true, &r.value);
    if (ret == 0)
      ret = recv_text(sock, true, &r.who);
    if (ret == 0)
      ret = recv_int(sock, &r.attr_index);
    rules.push_back(r);
  }
  e->insensitive_count = static_cast<int>(rules.size());
  e->insensitive = array_of(rules);
  if (ret != 0)
    qn_check_ret(Module, __LINE__, "insensitive rules", ret);
  return ret;
}

} // namespace

void free_attr_entry(group_attr_table *entry)
{
  if (entry == nullptr)
    return;
  free(entry->type_desc);
  free(entry->orig_label);
  free(entry->label);
  free(entry->text);
  for (int i = 0; entry->value_list != nullptr && i < entry->value_list_count; i++)
    free_value(entry->value_list[i], entry->value_list_count);
  free(entry->value_list);
  for (int i = 0; entry->insensitive != nullptr && i < entry->insensitive_count; i++) {
    free(entry->insensitive[i].value);
    free(entry->insensitive[i].who);
  }
  free(entry->insensitive);
  free(entry->timestamp.setting);
  free(entry->timestamp.selection);
  free(entry->promoters);
  *entry = group_attr_table{};
}

void free_group_attr_info(group_attr_table **table, int *count)
{
  if (table == nullptr)
    return;
  for (int i = 0; *table != nullptr && count != nullptr && i < *count; i++)
    free_attr_entry(&(*table)[i]);
  free(*table);
  *table = nullptr;
  if (count != nullptr)
    *count = 0;
}

int recv_group_attr_info(int sock, int *issues, group_attr_table **table, int *count)
{
  *table = nullptr;
  *count = 0;
  int attrs = 0;
  QN_CHECK_STEP(recv_int(sock, issues), "issues flag");
  QN_CHECK_STEP(recv_count(sock, &attrs), "attribute count");
  definition_holder held;
  for (int i = 0; i < attrs; i++) {
    held.entries.emplace_back();
    QN_CHECK_STEP(recv_attribute(sock, &held.entries.back()), "attribute");
  }
  for (group_attr_table &e : held.entries) {
    QN_CHECK_STEP(recv_values(sock, &e), "attribute values");
    if (*issues != 0)
      QN_CHECK_STEP(recv_rules(sock, &e), "attribute rules");
    else
      QN_CHECK_STEP(recv_text(sock, false, &e.promoters), "promoters");
  }
  *count = static_cast<int>(held.entries.size());
  *table = array_of(held.entries);
  return 0;
}
