// Access lists: the three Access_list files, the table of valid operations
// and the answer for the current user.
#include "access_lists.h"

#include <strings.h>

#include <algorithm>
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

// A rule and the room of the block its who-list is kept in: a file's lines
// for one operation are appended in place, not copied anew each time.
struct rule_slot {
  access_list_t *rule;
  size_t length;
  size_t room;
};

access_list_t *Access_list = nullptr;
access_list_t **Tail = &Access_list;
// The rules by operation; the keys are the rules' own names.
std::unordered_map<std::string_view, rule_slot, case_hash, case_equal> Rule_index;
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
  // The first row of a name, as a walk of the table finds it.
  static const auto index = [] {
    std::unordered_map<std::string_view, const valid_op_t *, case_hash, case_equal> ops;
    for (const valid_op_t *op = Valid_op; op->name != nullptr; op++)
      ops.emplace(op->name, op);
    return ops;
  }();
  auto found = index.find(name);
  return found != index.end() ? found->second : nullptr;
}

// Makes room in the rule's who-list block for size bytes and its end.
void reserve_who(rule_slot &slot, size_t size)
{
  if (size < slot.room)
    return;
  const size_t room = std::max(size + 1, slot.room * 2);
  slot.rule->who = static_cast<char *>(qn_realloc(slot.rule->who, static_cast<int>(room)));
  slot.room = room;
}

// Puts the text at the end of the who-list when append is set (after ", "
// if the list is not empty), else in its place.
void put_who(rule_slot &slot, std::string_view who, bool append)
{
  const size_t start = append && slot.length > 0 ? slot.length + 2 : 0;
  reserve_who(slot, start + who.size());
  char *out = slot.rule->who;
  if (start > 0)
    memcpy(out + slot.length, ", ", 2);
  memcpy(out + start, who.data(), who.size());
  slot.length = start + who.size();
  out[slot.length] = '\0';
}

// add_access_entry for views.
void add_rule(std::string_view operation, std::string_view who, int from)
{
  auto found = Rule_index.find(operation);
  if (found != Rule_index.end()) {
    rule_slot &slot = found->second;
    // A second line of the same file adds to the list; a rule of another
    // file replaces it.
    if (slot.rule->from != from)
      put_who(slot, who, false);
    else if (slot.length == 0 || !who.empty())
      put_who(slot, who, slot.length > 0);
    slot.rule->from = from;
    return;
  }
  auto *rule = static_cast<access_list_t *>(qn_calloc(1, sizeof(access_list_t)));
  rule->operation = static_cast<char *>(qn_calloc(static_cast<int>(operation.size() + 1), 1));
  memcpy(rule->operation, operation.data(), operation.size());
  rule->from = from;
  *Tail = rule;
  Tail = &rule->next;
  rule_slot slot{rule, 0, 0};
  put_who(slot, who, false);
  Rule_index.emplace(std::string_view(rule->operation, operation.size()), slot);
}

// What an access-list file's bytes made when they were last read: a file
// read again unchanged (the rights check before an update and the reload
// after it, the reload of each request) gives its rules again without
// being parsed again. Its rules are in the order their operations first
// appear, the who-lists of an operation's lines joined as the lines would
// join them; the lines naming no valid operation are kept for the same
// messages.
struct parsed_file {
  long serial = 0; // a new number for every parse
  std::string path;
  int from = 0;
  int mask = 0;
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> rules;
  std::vector<std::pair<std::string, int>> invalid;
};

// The files read last, the latest at the end.
std::vector<parsed_file> Parsed;
const size_t Parsed_kept = 8;
long Last_serial = 0;

// The parses the rules were last built from by a whole load (0: a file not
// read), while nothing has changed the rules since: a load that finds the
// same bytes in all three files would build exactly these rules again.
struct loaded_t {
  bool current = false;
  long serial[3] = {0, 0, 0};
};
loaded_t Loaded;

void parse_access_file(parsed_file &file)
{
  std::unordered_map<std::string_view, size_t, case_hash, case_equal> index;
  for_each_table_line(file.bytes, [&](int number, std::string_view line) {
    // The operation, then the who-list: the words after it, however they
    // are spaced, joined by one blank each.
    auto separator = [](char c) { return c == ' ' || c == '\t'; };
    const char *at = line.data(), *const end = at + line.size();
    while (at < end && !separator(*at))
      at++;
    const std::string_view operation(line.data(), static_cast<size_t>(at - line.data()));
    std::string who;
    while (at < end) {
      while (at < end && separator(*at))
        at++;
      if (at == end)
        break;
      const char *word = at;
      while (at < end && !separator(*at))
        at++;
      if (!who.empty())
        who += ' ';
      who.append(word, static_cast<size_t>(at - word));
    }
    if (who.empty())
      return;
    const valid_op_t *op = find_valid_op(operation);
    if (op == nullptr) {
      file.invalid.emplace_back(std::string(operation), number);
      return;
    }
    if ((op->mask & file.mask) == 0)
      return;
    auto [slot, added] = index.emplace(operation, file.rules.size());
    if (added)
      file.rules.emplace_back(std::string(operation), std::move(who));
    else
      file.rules[slot->second].second.append(", ").append(who);
  });
}

// The parsed rules of the file whose bytes are text, parsed now unless
// they are the ones last read from it.
const parsed_file &parsed_access_file(const char *path, int from, int mask, std::string &text)
{
  auto same = std::find_if(Parsed.begin(), Parsed.end(), [&](const parsed_file &f) {
    return f.from == from && f.mask == mask && f.path == path;
  });
  if (same != Parsed.end() && same->bytes == text) {
    std::rotate(same, same + 1, Parsed.end());
    return Parsed.back();
  }
  if (same != Parsed.end())
    Parsed.erase(same);
  else if (Parsed.size() >= Parsed_kept)
    Parsed.erase(Parsed.begin());
  parsed_file file;
  file.serial = ++Last_serial;
  file.path = path;
  file.from = from;
  file.mask = mask;
  file.bytes = std::move(text);
  parse_access_file(file);
  Parsed.push_back(std::move(file));
  return Parsed.back();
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
    return admits(rule->second.rule->who);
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
  return rule != Rule_index.end() && named_user_in_role(rule->second.rule->who, user, group) ? 1 : 0;
}

namespace {

// Reads an access-list file and says what its lines name no valid
// operation; the serial of its parse, 0 when it was not read.
long read_access_file(const char *file, int from, int mask)
{
  std::string text;
  if (read_access_text(file, text, "build_access_list()") != ACCESS_TABLE_READ)
    return 0;
  const parsed_file &parsed = parsed_access_file(file, from, mask, text);
  for (const auto &[operation, number] : parsed.invalid) {
    eprintf("Operation %s is not a valid entry.\n", operation.c_str());
    eprintf("Line %d of %s\n\n", number, file);
  }
  return parsed.serial;
}

void add_parsed_rules(long serial)
{
  auto file = std::find_if(Parsed.begin(), Parsed.end(), [&](const parsed_file &f) { return f.serial == serial; });
  if (file == Parsed.end())
    return;
  for (const auto &[operation, who] : file->rules)
    add_rule(operation, who, file->from);
}

} // namespace

int load_access_list(int force)
{
  bool changed = Access_key.changed();
  if (!changed && !force)
    return 0;
  load_roles();
  // Every file is read and its messages given on every load; the rules are
  // built again unless all three files hold the bytes they were built from.
  const long serial[3] = {
      read_access_file((std::string(qn_universe_dir()) + "/Tables/Access_list").c_str(), ACCESS_FROM_UNIVERSE,
                       ACCESS_ANYWHERE),
      read_access_file((std::string(qn_table_dir()) + "/Access_list").c_str(), ACCESS_FROM_GROUP, ACCESS_ANYWHERE),
      read_access_file((std::string(qn_license_dir()) + "/LM_Access_list").c_str(), ACCESS_FROM_LM, ACCESS_LM),
  };
  if (Loaded.current && std::equal(serial, serial + 3, Loaded.serial))
    return 0;
  free_rules();
  // The three parses are the latest, all still kept.
  for (long s : serial)
    if (s != 0)
      add_parsed_rules(s);
  Loaded.current = true;
  std::copy(serial, serial + 3, Loaded.serial);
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
  Loaded.current = false;
  const long serial = read_access_file(file, from, mask);
  if (serial != 0)
    add_parsed_rules(serial);
  return 0;
}

int add_access_entry(const char *operation, const char *who, int from)
{
  if (operation == nullptr || who == nullptr)
    return 0;
  Loaded.current = false;
  add_rule(operation, who, from);
  return 0;
}

int admin_read_access_list(const char *file, const char *group, access_list_t **list, int *count)
{
  // The list given out is the caller's to change.
  Loaded.current = false;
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
  Loaded.current = false;
  free_rules();
  Access_key.forget();
}
