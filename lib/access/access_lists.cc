// Access lists: the three Access_list files, the table of valid operations
// and the answer for the current user.
#include "access_lists.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access_table.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "roles.h"
#include "table_text.h"

const valid_op_t Valid_op[] = {
    {"Quarn_down", ACCESS_UNIVERSE},

    {"Issue_commands", ACCESS_ISSUES},
    {"Issue_create", ACCESS_ISSUES},
    {"Issue_database", ACCESS_ISSUES},
    {"Issue_modify", ACCESS_ISSUES},
    {"Issue_view", ACCESS_ISSUES},
    {"Issue_reports_modify", ACCESS_ISSUES},
    {"Issue_reports_view", ACCESS_ISSUES},
    {"Issue_Add_File_Attach", ACCESS_ISSUES},
    {"Issue_Remove_File_Attach", ACCESS_ISSUES},
    {"Issue_View_File_Attach", ACCESS_ISSUES},
    {"Issue_Edit_File_Attach", ACCESS_ISSUES},
    {"Issue_Export_File_Attach", ACCESS_ISSUES},
    {"Issue_View_File_Attach_History", ACCESS_ISSUES},

    {"Introduce", ACCESS_FILES},
    {"Checkin", ACCESS_FILES},
    {"Checkout", ACCESS_FILES},
    {"Readonly", ACCESS_FILES},
    {"Promote", ACCESS_FILES},
    {"Branch", ACCESS_FILES},
    {"File_props", ACCESS_FILES},
    {"Merge", ACCESS_FILES},
    {"Merge_checkin", ACCESS_FILES},
    {"New_folder", ACCESS_FILES},
    {"Remove_folder", ACCESS_FILES},
    {"Rename", ACCESS_FILES},
    {"Terminate", ACCESS_FILES},
    {"Uncheckout", ACCESS_FILES},
    {"Revert", ACCESS_FILES},
    {"File_commands", ACCESS_FILES},
    {"User_scripts", ACCESS_FILES},
    {"File_view", ACCESS_FILES},
    {"File_bump", ACCESS_FILES},
    {"File_reports_modify", ACCESS_FILES},
    {"File_reports_view", ACCESS_FILES},
    {"WWW_LOGGER_CONFIG_VIEW", ACCESS_FILES},
    {"WWW_LOGGER_CONFIG_MODIFY", ACCESS_FILES},

    {"Thread_create", ACCESS_THREADS},
    {"Thread_modify", ACCESS_THREADS},
    {"Thread_extract", ACCESS_THREADS},
    {"Thread_view", ACCESS_THREADS},
    {"Thread_dup", ACCESS_THREADS},
    {"Thread_commands", ACCESS_THREADS},
    {"Thread_bump", ACCESS_THREADS},
    {"Thread_reports_modify", ACCESS_THREADS},
    {"Thread_reports_view", ACCESS_THREADS},

    {"Project_create", ACCESS_PROJECTS},
    {"Project_modify", ACCESS_PROJECTS},
    {"Project_extract", ACCESS_PROJECTS},
    {"Project_view", ACCESS_PROJECTS},
    {"Project_commands", ACCESS_PROJECTS},
    {"Project_bump", ACCESS_PROJECTS},
    {"Project_reports_modify", ACCESS_PROJECTS},
    {"Project_reports_view", ACCESS_PROJECTS},

    {"Quarn_lm_down", ACCESS_LM},
    {"Add_user", ACCESS_LM},
    {"Modify_user", ACCESS_LM},
    {"Remove_user", ACCESS_LM},
    {"set_passwd_aging", ACCESS_LM},
    {"Lockout_user", ACCESS_LM},

    {"Remove", ACCESS_ANYWHERE},
    {"TALLY_PORT", ACCESS_ANYWHERE},
    {"User_reports", ACCESS_ANYWHERE},

    {nullptr, 0},
};
static_assert(std::size(Valid_op) == 64, "63 operations and the end row");

namespace {

const char *const Admin_lm_group = " ;;LM;; ";

// Operations that no rule grants: user administration stays closed until a
// list names who may do it.
const char *const Refused_without_rule[] = {"Add_user", "Modify_user", "Remove_user", "User_scripts"};

char lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct case_hash {
  size_t operator()(std::string_view s) const
  {
    size_t h = 14695981039346656037ull;
    for (char c : s)
      h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h;
  }
};

struct case_equal {
  bool operator()(std::string_view a, std::string_view b) const
  {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
  }
};

access_list_t *Access_list = nullptr;
access_list_t **Tail = &Access_list;
// The rules by operation; the keys are the rules' own names.
std::unordered_map<std::string_view, access_list_t *, case_hash, case_equal> Rule_index;
access_table_key Access_key;

void free_rules()
{
  Rule_index.clear();
  while (Access_list != nullptr) {
    access_list_t *next = Access_list->next;
    free(Access_list->operation);
    free(Access_list->who);
    free(Access_list);
    Access_list = next;
  }
  Tail = &Access_list;
}

const valid_op_t *find_valid_op(std::string_view name)
{
  for (const valid_op_t *op = Valid_op; op->name != nullptr; op++)
    if (case_equal()(op->name, name))
      return op;
  return nullptr;
}

bool refused_without_rule(std::string_view operation)
{
  for (const char *op : Refused_without_rule)
    if (case_equal()(op, operation))
      return true;
  return false;
}

// The kinds of operations the administration view of a group shows.
int admin_kinds(const char *group)
{
  if (group == nullptr || *group == '\0')
    return ACCESS_ANYWHERE;
  if (is_issues_group(group))
    return ACCESS_ISSUES;
  if (is_threads_group(group))
    return ACCESS_THREADS;
  if (is_projects_group(group))
    return ACCESS_PROJECTS;
  if (strcmp(group, Admin_lm_group) == 0)
    return ACCESS_LM;
  return ACCESS_FILES;
}

// Whether the operation's rule admits, as admits() judges its who-list.
template <typename Admits>
int rule_admits(const char *operation, Admits admits)
{
  if (operation == nullptr || *operation == '\0')
    return 0;
  load_access_list(0);
  auto rule = Rule_index.find(operation);
  if (rule != Rule_index.end())
    return admits(rule->second->who);
  if (Access_list != nullptr)
    dprintf("%s INFO access list has no entry for [%s]; Allowing operation\n", "user_on_access_list():", operation);
  return refused_without_rule(operation) ? 0 : 1;
}

} // namespace

int user_on_access_list(const char *operation)
{
  return rule_admits(operation, [](const char *who) { return user_in_role(who); });
}

int named_user_on_access_list(const char *operation, const char *user, const char *group)
{
  return rule_admits(operation, [=](const char *who) { return named_user_in_role(who, user, group); });
}

int named_user_granted(const char *operation, const char *user, const char *group)
{
  if (operation == nullptr || *operation == '\0')
    return 0;
  load_access_list(0);
  auto rule = Rule_index.find(operation);
  return rule != Rule_index.end() && named_user_in_role(rule->second->who, user, group) ? 1 : 0;
}

int load_access_list(int force)
{
  bool changed = Access_key.changed();
  if (!changed && !force)
    return 0;
  load_roles();
  free_rules();
  build_access_list((std::string(qn_universe_dir()) + "/Tables/Access_list").c_str(), ACCESS_FROM_UNIVERSE,
                    ACCESS_ANYWHERE);
  build_access_list((std::string(qn_table_dir()) + "/Access_list").c_str(), ACCESS_FROM_GROUP, ACCESS_ANYWHERE);
  build_access_list((std::string(qn_license_dir()) + "/LM_Access_list").c_str(), ACCESS_FROM_LM, ACCESS_LM);
  return 0;
}

int reload_access_list()
{
  return load_access_list(1);
}

int build_access_list(const char *file, int from, int mask)
{
  if (file == nullptr)
    return 0;
  std::vector<access_line_t> lines;
  read_access_table(file, lines, "build_access_list()");
  for (const access_line_t &line : lines) {
    std::vector<std::string_view> tokens = split_runs(line.text, " \t");
    if (tokens.size() < 2)
      continue;
    std::string operation(tokens[0]);
    const valid_op_t *op = find_valid_op(operation);
    if (op == nullptr) {
      eprintf("Operation %s is not a valid entry.\n", operation.c_str());
      eprintf("Line %d of %s\n\n", line.number, file);
      continue;
    }
    if ((op->mask & mask) == 0)
      continue;
    std::string who(tokens[1]);
    for (size_t i = 2; i < tokens.size(); i++) {
      who += ' ';
      who += tokens[i];
    }
    add_access_entry(operation.c_str(), who.c_str(), from);
  }
  return 0;
}

int add_access_entry(const char *operation, const char *who, int from)
{
  if (operation == nullptr || who == nullptr)
    return 0;
  auto found = Rule_index.find(operation);
  if (found != Rule_index.end()) {
    access_list_t *rule = found->second;
    std::string merged = who;
    if (rule->from == from && *rule->who != '\0')
      merged = *who != '\0' ? std::string(rule->who) + ", " + who : std::string(rule->who);
    free(rule->who);
    rule->who = qn_strdup(merged.c_str());
    rule->from = from;
    return 0;
  }
  auto *rule = static_cast<access_list_t *>(qn_calloc(1, sizeof(access_list_t)));
  rule->operation = qn_strdup(operation);
  rule->who = qn_strdup(who);
  rule->from = from;
  *Tail = rule;
  Tail = &rule->next;
  Rule_index.emplace(rule->operation, rule);
  return 0;
}

int admin_read_access_list(const char *file, const char *group, access_list_t **list, int *count)
{
  int kinds = admin_kinds(group);
  int from = group != nullptr && strcmp(group, Admin_lm_group) != 0 ? ACCESS_FROM_GROUP : ACCESS_FROM_UNIVERSE;
  int valid = 0;
  for (const valid_op_t *op = Valid_op; op->name != nullptr; op++)
    if ((op->mask & kinds) != 0) {
      add_access_entry(op->name, "", 0);
      valid++;
    }
  build_access_list(file, from, kinds);
  for (access_list_t *rule = Access_list; rule != nullptr; rule = rule->next)
    for (char *c = rule->operation; *c != '\0'; c++)
      *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  // The list now shows a file, not the user's rights: the next question
  // loads the lists again.
  Access_key.forget();
  if (list != nullptr)
    *list = Access_list;
  if (count != nullptr)
    *count = valid;
  return 0;
}

void free_access_list()
{
  free_rules();
  Access_key.forget();
}
