// Who-lists and the Roles table they name.
#include "roles.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access_table.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "who_entries.h"

namespace {

struct role_t {
  std::string role;
  std::vector<std::string> users; // whole entries, each once
};

// In file order; a role exists once it has been given an entry.
std::vector<role_t> Roles;
access_table_key Roles_key;

role_t *find_role(std::string_view name)
{
  for (role_t &r : Roles)
    if (r.role == name)
      return &r;
  return nullptr;
}

// The current user: USER. A process may take on another user once it has
// proved who it acts for, so the value is looked at on every question.
const std::string &current_user()
{
  static std::string user;
  const char *u = getenv("USER");
  if (u == nullptr)
    u = "";
  if (user != u)
    user = u;
  return user;
}

bool member_entry_matches(std::string_view entry, std::string_view user, const char *group)
{
  if (entry == "*" || entry == user)
    return true;
  return entry.size() > 1 && entry[0] == '+' && group != nullptr && entry.substr(1) == group;
}

enum match_t { NO_MATCH, MATCH, PASSED_OVER };

// Whether the target of an entry (the entry without its "!") names the user.
match_t target_match(std::string_view target, const std::string &user, const char *group)
{
  if (target == "*")
    return MATCH;
  if (target[0] == '%') {
    const role_t *r = target.size() > 1 ? find_role(target.substr(1)) : nullptr;
    if (r == nullptr)
      return PASSED_OVER;
    for (const std::string &m : r->users)
      if (member_entry_matches(m, user, group))
        return MATCH;
    return NO_MATCH;
  }
  if (target[0] == '+') {
    if (group == nullptr || target.size() == 1)
      return PASSED_OVER;
    return target.substr(1) == group ? MATCH : NO_MATCH;
  }
  return !user.empty() && target == user ? MATCH : NO_MATCH;
}

// After the last line: every entry once, and an entry that the same list
// also holds negated is dropped (the negated one stays and admits nobody).
void settle_role(role_t &r)
{
  std::vector<std::string> unique;
  for (std::string &u : r.users) {
    bool seen = false;
    for (const std::string &k : unique)
      seen = seen || k == u;
    if (!seen)
      unique.push_back(std::move(u));
  }
  r.users.clear();
  for (std::string &u : unique) {
    bool negated = false;
    for (const std::string &k : unique)
      negated = negated || (k.size() == u.size() + 1 && k[0] == '!' && k.compare(1, std::string::npos, u) == 0);
    if (!negated)
      r.users.push_back(u);
  }
}

// Adds the members of one Roles line, reporting the role entries that name
// no known role.
void read_role_line(const access_line_t &line, const std::string &path)
{
  size_t end = line.text.find_first_of(" \t");
  if (end == std::string::npos)
    return;
  std::string role = line.text.substr(0, end);
  who_entries entries(line.text.c_str() + end);
  std::string_view entry;
  while (entries.next(entry)) {
    std::string user(entry);
    if (add_user_to_role(role.c_str(), user.c_str()) != 0) {
      eprintf("WARNING! Unable to resolve user %s defined on line %d of the file\n", user.c_str(), line.number);
      eprintf("%s\n", path.c_str());
    }
  }
}

} // namespace

int user_in_role(const char *who)
{
  return named_user_in_role(who, current_user().c_str(), getenv("QUARN_USER_GROUP"));
}

int named_user_in_role(const char *who, const char *user_name, const char *group)
{
  if (who == nullptr)
    return 0;
  if (strcmp(who, "*") == 0)
    return 1;
  load_roles();
  const std::string user = user_name != nullptr ? user_name : "";
  bool admitted = false;
  who_entries entries(who);
  std::string_view entry;
  while (entries.next(entry)) {
    bool negated = entry[0] == '!';
    std::string_view target = negated ? entry.substr(1) : entry;
    if (target.empty())
      continue;
    match_t m = target_match(target, user, group);
    if (m == PASSED_OVER)
      continue;
    if (negated && m == MATCH)
      return 0;
    if (negated || m == MATCH)
      admitted = true;
  }
  return admitted ? 1 : 0;
}

int user_is_member(const char *list, const char *user)
{
  if (list == nullptr || user == nullptr)
    return 0;
  const char *group = getenv("QUARN_USER_GROUP");
  who_entries entries(list);
  std::string_view entry;
  while (entries.next(entry))
    if (member_entry_matches(entry, user, group))
      return 1;
  return 0;
}

int reload_roles()
{
  Roles_key.forget();
  return load_roles();
}

int load_roles()
{
  if (!Roles_key.changed())
    return 0;
  Roles.clear();
  std::vector<access_line_t> lines;
  std::string path = std::string(qn_table_dir()) + "/Roles";
  access_read_t got = read_access_table(path, lines, "load_roles()");
  if (got == ACCESS_TABLE_MISSING) {
    path = std::string(qn_universe_dir()) + "/Tables/Roles";
    got = read_access_table(path, lines, "load_roles()");
  }
  if (got == ACCESS_TABLE_MISSING)
    dprintf("load_roles(): No Roles defined.\n");
  for (const access_line_t &line : lines)
    read_role_line(line, path);
  for (role_t &r : Roles)
    settle_role(r);
  return 0;
}

char *role_to_user(const char *role)
{
  load_roles();
  const role_t *r = role != nullptr ? find_role(role) : nullptr;
  if (r == nullptr || r->users.empty())
    return nullptr;
  std::string list;
  for (const std::string &u : r->users) {
    if (!list.empty())
      list += ", ";
    list += u;
  }
  return qn_strdup(list.c_str());
}

int add_user_to_role(const char *role, const char *user)
{
  if (role == nullptr || user == nullptr || *role == '\0' || *user == '\0')
    return 0;
  std::vector<std::string> adding;
  if (user[0] == '%') {
    // A role naming itself would only repeat what it has; reported as unknown.
    const role_t *named = strcmp(user + 1, role) != 0 ? find_role(user + 1) : nullptr;
    if (named == nullptr)
      return 1;
    adding = named->users;
  } else {
    adding.push_back(user);
  }
  role_t *r = find_role(role);
  if (r == nullptr) {
    Roles.push_back({role, {}});
    r = &Roles.back();
  }
  for (std::string &a : adding) {
    bool have = false;
    for (const std::string &u : r->users)
      have = have || u == a;
    if (!have)
      r->users.push_back(std::move(a));
  }
  return 0;
}
