// The Insensitive table of a group.
#include "field_sensitivity.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access_table.h"
#include "attr_kinds.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "roles.h"
#include "table_text.h"

sens_t *Sens_table = nullptr;

namespace {

// Remembers which universe and group Sens_table was read for. free_sens_table has to forget it as
// well as free the rules, or the next load would return early and leave the table empty.
access_table_key Sens_key;

void free_rules()
{
  // The global head moves along with the loop, so it ends up NULL. The next link is read before
  // its node is freed.
  while (Sens_table != nullptr) {
    sens_t *next = Sens_table->next;
    free(Sens_table->attr_name);
    free(Sens_table->ins_name);
    free(Sens_table);
    Sens_table = next;
  }
}

// The attribute kinds that may control a rule. get_attr_val_index also tests this before it reads
// l_info for the choices.
bool controlling_type(int type)
{
  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case X_OF_MANY:
  case STATE:
  case CHECK_BOX:
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST:
    return true;
  default:
    return false;
  }
}

// A rule from one line, or NULL after the line's fault was reported.
sens_t *read_rule(attr_desc_t **attr, const access_line_t &line)
{
  // The tab-separated columns are controlling attribute, value, who-list and affected attribute.
  std::vector<std::string> f;
  for (std::string_view piece : split_runs(line.text, "\t"))
    f.emplace_back(piece);
  const int n = line.number;
  int controlling = get_attr_index(attr, f[0].c_str());
  if (controlling < 0) {
    eprintf("Attribute %s specified on line %d of the Insensitive file is invalid.\n", f[0].c_str(), n);
    return nullptr;
  }
  attr_type_t type = attr[controlling]->type;
  if (!controlling_type(type)) {
    eprintf("Attribute %s specified on line %d of the Insensitive file is not a\nvalid type.\n", f[0].c_str(), n);
    return nullptr;
  }
  if (f.size() < 2) {
    eprintf("No 'value' specified on line %d of the Insensitive file.\n", n);
    return nullptr;
  }
  int value = get_attr_val_index(attr, controlling, f[1].c_str());
  if (value < 0) {
    eprintf("Attribute value %s specified on line %d of the Insensitive file is invalid.\n", f[1].c_str(), n);
    return nullptr;
  }
  if (f.size() < 3) {
    eprintf("No 'who' specified on line %d of the Insensitive file.\n", n);
    return nullptr;
  }
  if (f.size() < 4) {
    eprintf("No 'affected item' specified on line %d of the Insensitive file.\n", n);
    return nullptr;
  }
  if (f[3] == f[0]) {
    eprintf("Attribute %s on line %d of the Insensitive file cannot operate on itself.\n", f[3].c_str(), n);
    return nullptr;
  }
  if (get_attr_index(attr, f[3].c_str()) < 0) {
    eprintf("Attribute %s specified on line %d of the Insensitive file is invalid.\n", f[3].c_str(), n);
    return nullptr;
  }
  // Every check comes before the first allocation, so the early returns have nothing to free. The
  // zeroed memory also leaves next NULL, which ends the list at this rule.
  auto *rule = static_cast<sens_t *>(qn_calloc(1, sizeof(sens_t)));
  rule->attr_name = qn_strdup(f[0].c_str());
  rule->val_index = value;
  rule->ins_name = qn_strdup(f[3].c_str());
  // The who-list is answered once, here; the rule keeps only the 0 or 1, not the text.
  rule->applies_to_user = user_in_role(f[2].c_str());
  rule->is_check_box = type == CHECK_BOX;
  rule->is_list = type == X_OF_MANY_LIST || type == ONE_OF_MANY_LIST;
  return rule;
}

} // namespace

void load_sensitivity_table(attr_desc_t **attr)
{
  // The test for descriptors must come first: changed() remembers the current pair, so asking it
  // without descriptors would mark the table as loaded and suppress the real load later.
  if (attr == nullptr || !Sens_key.changed())
    return;
  free_rules();
  std::vector<access_line_t> lines;
  read_access_table(std::string(qn_table_dir()) + "/Insensitive", lines, "load_sensitivity_table()");
  // tail points at the link to fill next. A rejected line leaves it where it is, so the good rules
  // stay chained in file order.
  sens_t **tail = &Sens_table;
  for (const access_line_t &line : lines) {
    sens_t *rule = read_rule(attr, line);
    if (rule != nullptr) {
      *tail = rule;
      tail = &rule->next;
    }
  }
}

void free_sens_table()
{
  free_rules();
  Sens_key.forget();
}

int get_attr_index(attr_desc_t **attr, const char *label)
{
  if (label == nullptr)
    return -1;
  for (int i = 0; attr != nullptr && attr[i] != nullptr; i++)
    if (attr[i]->label != nullptr && strcmp(attr[i]->label, label) == 0)
      return i;
  return -1;
}

int get_attr_val_index(attr_desc_t **attr, int index, const char *value)
{
  // An index of -1 from get_attr_index may be passed straight in; it gives -1 again.
  if (value == nullptr || index < 0 || index >= attr_desc_count(attr))
    return -1;
  const attr_desc_t *d = attr[index];
  if (d->type == CHECK_BOX) {
    // Digits only: a word would otherwise pass for 0 and make a rule the
    // author never wrote.
    if (*value == '\0' || strspn(value, "0123456789") != strlen(value) || strlen(value) > 9)
      return -1;
    // At most nine digits get here, so the largest value, 999999999, fits a 32-bit int. Leading
    // zeros are accepted: "007" gives 7.
    return atoi(value);
  }
  if (!controlling_type(d->type))
    return -1;
  // A missing choice is skipped but still counted: with the choices Open, NULL, Closed, the value
  // "Closed" gives 2.
  for (int i = 0; i < attr_num_choices(d); i++)
    if (d->l_info->choice_string[i] != nullptr && strcmp(d->l_info->choice_string[i], value) == 0)
      return i;
  return -1;
}
