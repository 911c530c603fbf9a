// The Permissions table of a group's state transitions, and the Promoters
// table.
#include "state_permissions.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "access_lists.h"
#include "access_table.h"
#include "attr_kinds.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "roles.h"
#include "table_text.h"
#include "who_entries.h"

namespace {

// One cell of the matrix that a line of the table set.
struct permission_t {
  std::string user_list;
  std::string extra; // the mail list; empty: none
};

// The number of states, which is also the row width in cell_key. While it is 0 the qn_permitted
// functions permit everything.
int P_num = 0;
std::vector<std::string> Choice_list;
// Keyed by from * P_num + to. Cells without a line admit anyone; a group may
// have many states, so only the cells a line set are held.
std::map<long, permission_t> Permission;
access_table_key Permission_key;

int Promo_allow_flag = 0;

const attr_desc_t *state_attr(attr_desc_t **attr)
{
  for (int i = 0; attr != nullptr && attr[i] != nullptr; i++)
    if (attr[i]->type == STATE)
      return attr[i];
  return nullptr;
}

// With 4 states, the move from 2 to 1 has key 2 * 4 + 1 = 9. The keys of one row are contiguous, 8
// to 11 for state 2, and qn_permitted_from relies on that.
long cell_key(int from, int to)
{
  return static_cast<long>(from) * P_num + to;
}

void join(std::string &list, std::string_view entry)
{
  if (!list.empty())
    list += ", ";
  list += entry;
}

// The plain user names of a mail list: roles stand for their members,
// negated and group entries (also those a role brought) are dropped.
std::string mail_list(const std::string &field)
{
  // Two passes are needed because a role's member list can itself hold entries to drop. If dev has
  // the members "carl, +qa", the field "%dev, ann, !bob" first becomes "carl, +qa, ann" and then
  // "carl, ann".
  std::string expanded;
  who_entries entries(field.c_str());
  std::string_view entry;
  while (entries.next(entry)) {
    if (entry[0] == '!' || entry[0] == '+')
      continue;
    if (entry[0] == '%') {
      char *members = role_to_user(std::string(entry.substr(1)).c_str());
      if (members != nullptr)
        join(expanded, members);
      // role_to_user hands over new text, or NULL for an unknown or empty role, which adds
      // nothing.
      free(members);
      continue;
    }
    join(expanded, entry);
  }
  std::string names;
  who_entries again(expanded.c_str());
  while (again.next(entry))
    if (entry[0] != '+' && entry[0] != '!' && entry[0] != '%')
      join(names, entry);
  return names;
}

void set_extra(char **extra, const std::string &text)
{
  if (extra != nullptr)
    *extra = qn_strdup(text.c_str());
}

void read_permission_line(const access_line_t &line, const std::string &path)
{
  // The columns are from state, to state, who-list and an optional mail list.
  std::vector<std::string_view> fields = split_runs(line.text, "\t");
  int from = -1, to = -1;
  if (fields.size() >= 3) {
    from = index_for(std::string(fields[0]).c_str());
    to = index_for(std::string(fields[1]).c_str());
  }
  if (fields.size() < 3 || from < 0 || to < 0) {
    eprintf("permission_prep: Line %d of '%s'\n", line.number, path.c_str());
    if (fields.size() < 3)
      eprintf("   is malformed... (so I'm ignoring it)\n");
    else
      eprintf("   looks incorrect (so I'm ignoring it)\n");
    return;
  }
  // A later line for the same transition replaces the earlier one entirely: if it has no fourth
  // column, the earlier mail list is gone too.
  permission_t &cell = Permission[cell_key(from, to)];
  cell.user_list = fields[2];
  cell.extra = fields.size() > 3 ? mail_list(std::string(fields[3])) : std::string();
}

} // namespace

int permission_prep(attr_desc_t **attr)
{
  if (!Permission_key.changed())
    return 0;
  load_roles();
  // The old matrix is emptied before the return for a group without a STATE attribute, so that
  // such a group does not inherit the states of the one before it.
  Permission.clear();
  Choice_list.clear();
  P_num = 0;
  const attr_desc_t *states = state_attr(attr);
  if (states == nullptr)
    return 0;
  P_num = attr_num_choices(states);
  // Choice_list must be complete before any line is read, since index_for resolves the state names
  // through it. A missing choice still takes a place, which keeps positions equal to state
  // numbers.
  for (int i = 0; i < P_num; i++)
    Choice_list.push_back(states->l_info->choice_string[i] != nullptr ? states->l_info->choice_string[i] : "");

  std::string path = std::string(qn_table_dir()) + "/Permissions";
  std::vector<access_line_t> lines;
  if (read_access_table(path, lines, "permission_prep") == ACCESS_TABLE_MISSING)
    dprintf("permission_prep: No permissions.\n");
  for (const access_line_t &line : lines)
    read_permission_line(line, path);
  return 0;
}

int qn_permitted(attr_desc_t **attr, int from, int to, char **extra)
{
  permission_prep(attr);
  if (P_num == 0) {
    dprintf("qn_permitted() - Apparently we have no states.\n");
    set_extra(extra, "");
    return 1;
  }
  if (from < 0 || from >= P_num || to < 0 || to >= P_num) {
    if (from < 0 || from >= P_num)
      eprintf("qn_permitted(f): '%d' is not a valid state!\n", from);
    else
      eprintf("qn_permitted(t): '%d' is not a valid state!\n", to);
    set_extra(extra, "");
    return 0;
  }
  auto cell = Permission.find(cell_key(from, to));
  if (cell == Permission.end()) {
    set_extra(extra, "");
    return 1;
  }
  // The who-list is judged at each question, while the mail list was already expanded when the
  // table was loaded.
  if (user_in_role(cell->second.user_list.c_str()) != 0) {
    set_extra(extra, cell->second.extra);
    return 1;
  }
  set_extra(extra, "");
  return 0;
}

int qn_permitted_ever(attr_desc_t **attr)
{
  permission_prep(attr);
  // Fewer entries than P_num squared means that some cell has no line and so admits anyone. With 3
  // states there are 9 cells, and 8 entries already settle the answer without looking at a
  // who-list.
  if (P_num == 0 || Permission.size() < static_cast<size_t>(P_num) * static_cast<size_t>(P_num))
    return 1;
  for (const auto &cell : Permission)
    if (user_in_role(cell.second.user_list.c_str()) != 0)
      return 1;
  return 0;
}

int qn_permitted_from(attr_desc_t **attr, int from)
{
  permission_prep(attr);
  if (P_num == 0)
    return 1;
  if (from < 0 || from >= P_num)
    return 0;
  // The row is the key range from cell_key(from, 0) up to, but not including, the first key of the
  // next row. With 4 states and from = 2 that is 8 up to 12. For the last state the upper bound
  // lies past every key, so last is the end of the map.
  auto first = Permission.lower_bound(cell_key(from, 0));
  auto last = Permission.lower_bound(cell_key(from + 1, 0));
  int lines = 0;
  for (auto cell = first; cell != last; ++cell, ++lines)
    if (user_in_role(cell->second.user_list.c_str()) != 0)
      return 1;
  // A cell of the row without a line admits anyone.
  return lines < P_num ? 1 : 0;
}

// Does not prepare the matrix itself; before the first permission_prep the list is empty and the
// answer is -1. If two choices have the same text, the first one counts.
int index_for(const char *state)
{
  if (state == nullptr)
    return -1;
  for (size_t i = 0; i < Choice_list.size(); i++)
    if (Choice_list[i] == state)
      return static_cast<int>(i);
  return -1;
}

void init_promo_permission()
{
  // Starts from refusal, so each return below that does not set the flag leaves promotion
  // forbidden.
  Promo_allow_flag = 0;
  load_roles();
  if (user_on_access_list("PROMOTE") == 0)
    return;
  std::vector<access_line_t> lines;
  std::string path = std::string(qn_table_dir()) + "/Promoters";
  access_read_t got = read_access_table(path, lines, "init_promo_permission()");
  // Only a missing Promoters file leads to the second name, and only when both are missing is
  // everyone who passed the access list allowed. A file that exists but cannot be read counts as
  // neither.
  if (got == ACCESS_TABLE_MISSING) {
    path = std::string(qn_table_dir()) + "/Promotors";
    got = read_access_table(path, lines, "init_promo_permission()");
  }
  if (got == ACCESS_TABLE_MISSING) {
    Promo_allow_flag = 1;
    return;
  }
  // Each line is a who-list of its own. A negated entry that refuses the user on one line does not
  // stop a later line from admitting the same user.
  for (const access_line_t &line : lines)
    if (user_in_role(line.text.c_str()) != 0) {
      Promo_allow_flag = 1;
      return;
    }
}

int promotion_allowed()
{
  return Promo_allow_flag;
}
