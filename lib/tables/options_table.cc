// The built-in options and the Options files of the universe and the group.
#include "options_table.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "table_text.h"

namespace {

// Fields shared by several options.
constexpr option_field_t Who_field = {CHAR_FIELD, 2, "Who", {"1024"}, "*"};
// Differs from Tag_states_field only in its slot: a caller of get_option finds these states at
// index 3, those of the tag options at index 4.
constexpr option_field_t States_field = {CHAR_FIELD, 3, "State(s)", {"1024"}, "*"};
constexpr option_field_t Role_field = {CHAR_FIELD, 2, "Role", {"1024"}, "*"};
constexpr option_field_t Tag_states_field = {CHAR_FIELD, 4, "State(s)", {"1024"}, "*"};
constexpr option_field_t Text_mode_field = {
    PICK_ONE, 0, "Issue Text", {"AppendOnly", "Readonly", "Writeable"}, "Writeable"};

} // namespace

// The administration tool lists the options in this order, and the loaded
// list follows it.
const option_info_t OptionDef[] = {
    {"FileCheckIn", "versions", ADMIN_ONLY,
     {{PICK_ONE, 0, "File Check In", {"AllowNoChange", "WarnIfNoChange", "MustChange"}, "AllowNoChange"},
      {CHAR_FIELD, 2, "Who", {"7"}, "*"}}},
    {"MustHaveIssues", "versions, threads, quarn", ADMIN_ONLY,
     {{PICK_ANY, 0, "Must Have Issues for",
       {"ALL", "CHECKIN", "CHECKOUT", "BRANCH", "PROMOTE", "INTRODUCE", "MODIFY_THREAD", "CREATE_THREAD"}, "ALL"},
      {CHAR_FIELD, 3, "File state(s)", {"1024"}, "*"},
      {CHAR_FIELD, 4, "Issue state", {"1024"}, "*"}}},
    {"MustEnterCheckinDesc", "versions, threads, quarn", ADMIN_ONLY,
     {{TOGGLE, 0, "Must Enter Checkin Description", {}, "FALSE"}, Who_field, States_field}},
    {"MustEnterCheckoutDesc", "versions, threads, quarn", ADMIN_ONLY,
     {{TOGGLE, 0, "Must Enter Checkout Description", {}, "FALSE"}, Who_field, States_field}},
    {"EmailOnIssueFieldChange", "issues", ADMIN_ONLY,
     {{CHAR_FIELD, 0, "Field", {"1024"}, ""},
      {CHAR_FIELD, 2, "Email to", {"1024"}, "*"},
      States_field}},
    {"EmailOnFileOperation", "versions, quarn", ADMIN_ONLY,
     {{PICK_ANY, 0, "Email on file operation",
       {"ALL", "CHECK IN", "CHECK OUT", "BRANCH", "PROMOTE", "INTRODUCE", "MODIFY_THREAD", "CREATE_THREAD"}, "ALL"},
      {CHAR_FIELD, 2, "Email to", {"1024"}, ""},
      {CHAR_FIELD, 3, "File state(s)", {"1024"}, "*"}}},
    {"IssueText1", "issues", ADMIN_ONLY, {Text_mode_field, Who_field, States_field}},
    {"IssueText1AnnotateMods", "issues", ADMIN_ONLY,
     {{TOGGLE, 0, "Annotate modifications to Issues text pane #1", {}, "FALSE"}, Who_field, States_field}},
    {"IssueText2", "issues", ADMIN_ONLY, {Text_mode_field, Who_field, States_field}},
    {"IssueText2AnnotateMods", "issues", ADMIN_ONLY,
     {{TOGGLE, 0, "Annotate modifications to Issues text pane #2", {}, "FALSE"}, Who_field, States_field}},
    {"IssueTextTag1", "issues", ANYONE,
     {{CHAR_FIELD, 0, "Issue tag", {"1024"}, ""}, Role_field, Tag_states_field}},
    {"IssueTextTag2", "issues", ANYONE,
     {{CHAR_FIELD, 0, "Issue tag command", {"1024"}, ""}, Role_field, Tag_states_field}},
    {"AutoDetectBinaryChars", "versions, quarn", ADMIN_ONLY,
     {{CHAR_FIELD, 0, "Decimal values of binary chars:", {"2048"}, ""}}},
    {"permitFileVersionRollback", "threads, quarn", ADMIN_ONLY,
     {{TOGGLE, 0, "Permit file version rollback during during edit of thread", {}, "TRUE"}}},
    {"makeBackupOnRemoveAttach", "issues, quarn", ADMIN_ONLY,
     {{TOGGLE, 0, "Make backup when attachment is removed", {}, "TRUE"}}},
    {"copyFileAttachForIssuesBeforeScripts", "issues, quarn", ADMIN_ONLY,
     {{TOGGLE, 0, "Copy added file attachments for Issues before scripts", {}, "FALSE"}}},
    {nullptr, nullptr, ANYONE, {}},
};

// Entry i belongs to OptionDef[i]. set_option_item and get_option use one index for both arrays,
// so the list must not be reordered or filtered.
option_t **Option_list = nullptr;

namespace {

const char *const Validator = "validate_option_item()";
// Longest line of an Options file; a longer one is refused whole rather
// than cut into a line that says something else.
constexpr size_t Max_line = 1023;
constexpr int Max_values = 16;

// The count leaves out the nameless end row; load_default_options adds one entry for its own
// terminator.
int num_rows()
{
  int n = 0;
  while (OptionDef[n].option_name != nullptr)
    n++;
  return n;
}

// Fields of a row: up to the first one without a label.
int num_fields(const option_info_t &row)
{
  // The bound comes first, so a row that uses all of its fields needs no unlabelled one to end it.
  int n = 0;
  while (n < QN_OPTION_FIELDS && row.field[n].label != nullptr)
    n++;
  return n;
}

bool is_separator(char c)
{
  return c == ' ' || c == ',';
}

// The longest choice written at pos and ended by a separator or the end of
// the value; 0 when none is. A choice may hold a blank ("CHECK IN"), so the
// value is matched against whole choices, not cut at every blank first.
size_t choice_at(const std::string &value, size_t pos, const option_field_t &field)
{
  // In "CHECK IN,BRANCH" at position 0, "CHECK IN" fits with length 8 because a comma follows.
  // "CHECK INN" would not fit, since the character after the match is no separator. pos must not
  // lie past the end of the value, or compare throws.
  size_t best = 0;
  for (const char *choice : field.choice) {
    if (choice == nullptr)
      continue;
    size_t len = strlen(choice);
    if (len > best && value.compare(pos, len, choice) == 0 &&
        (pos + len == value.size() || is_separator(value[pos + len])))
      best = len;
  }
  return best;
}

// The first token of a PICK_ANY value that names no choice, or "" when every
// one does.
std::string bad_pick(const std::string &value, const option_field_t &field)
{
  // For "BRANCH, FOO" the first match moves pos to 6, the separators move it to 8, and "FOO" is
  // returned because no choice fits there. A value that is empty or holds separators alone names
  // nothing wrong and passes. Each round either returns or moves pos by a nonzero length, so the
  // loop ends.
  size_t pos = 0;
  for (;;) {
    while (pos < value.size() && is_separator(value[pos]))
      pos++;
    if (pos == value.size())
      return "";
    size_t len = choice_at(value, pos, field);
    if (len == 0) {
      // The token is cut at the next separator for the message only; a wrong "CHECK OFF" is
      // therefore reported as "CHECK".
      size_t end = pos;
      while (end < value.size() && !is_separator(value[end]))
        end++;
      return value.substr(pos, end - pos);
    }
    pos += len;
  }
}

// The whole value must equal one choice, case included; several choices in one value are refused
// here, unlike in bad_pick.
bool is_choice(const std::string &value, const option_field_t &field)
{
  for (const char *choice : field.choice)
    if (choice != nullptr && value == choice)
      return true;
  return false;
}

// The limit is kept as text in the first choice, so "1024" allows 1024 characters. A number of
// zero or less becomes 0, which lets just an empty value through and keeps a negative one from
// turning into a huge size_t.
size_t max_length(const option_field_t &field)
{
  int n = read_int(field.choice[0]);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// A whole decimal number, optionally signed, that fits an int.
bool parse_number(const std::string &value, int *out)
{
  if (value.empty())
    return false;
  // strtol reports overflow through errno but doesn't reset it on success, so an old error would
  // otherwise refuse a good number. The end pointer catches text without digits and trailing text
  // as in "12x"; the int limits matter where long is wider than int.
  errno = 0;
  char *end = nullptr;
  long v = strtol(value.c_str(), &end, 10);
  if (errno != 0 || end == value.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
    return false;
  *out = static_cast<int>(v);
  return true;
}

// Checks one value against its field; false after the message.
bool check_value(const option_info_t &row, const option_field_t &field, const std::string &value, int line_num,
                 const char *filename)
{
  // Each case returns by itself, so the message after the switch is reached only for a type
  // outside the enumeration.
  const char *name = row.option_name;
  switch (field.type) {
  case PICK_ONE:
    if (is_choice(value, field))
      return true;
    eprintf("Option %s has an illegal value of %s (line %d in %s).\n", name, value.c_str(), line_num, filename);
    return false;
  case PICK_ANY: {
    std::string bad = bad_pick(value, field);
    if (bad.empty())
      return true;
    eprintf("Option %s has an illegal value of %s (line %d in %s).\n", name, bad.c_str(), line_num, filename);
    return false;
  }
  case CHAR_FIELD:
    if (value.size() <= max_length(field))
      return true;
    eprintf("Option %s has a length which is too long on line %d in %s", name, line_num, filename);
    return false;
  case NUMERIC_FIELD: {
    int low = read_int(field.choice[1]);
    int high = read_int(field.choice[2]);
    int number = 0;
    if (value.size() <= max_length(field) && parse_number(value, &number) && low <= number && number <= high)
      return true;
    eprintf("Option %s is not in the range %d...%d (line %d in %s).\n", name, low, high, line_num, filename);
    return false;
  }
  case TOGGLE:
    // Either word is accepted in any case, and set_option_item stores it as written, so code that
    // reads a toggle has to compare without regard to case.
    if (strcasecmp(value.c_str(), "TRUE") == 0 || strcasecmp(value.c_str(), "FALSE") == 0)
      return true;
    eprintf("Option %s must have a value of TRUE or FALSE (line %d in %s).\n", name, line_num, filename);
    return false;
  }
  eprintf("%s - Unknown internal option %s.\n", Validator, name);
  return false;
}

} // namespace

// Unused field slots are null, which free accepts, so the whole array is released without asking
// how many fields the option has.
void free_option_item(option_t *item)
{
  if (item == nullptr)
    return;
  free(item->option_name);
  for (char *v : item->field_val)
    free(v);
  free(item);
}

// Walks to the null entry at the end, then clears the pointer, so a second call does nothing and
// get_option reports that no options are loaded.
void free_option_list()
{
  if (Option_list == nullptr)
    return;
  for (int i = 0; Option_list[i] != nullptr; i++)
    free_option_item(Option_list[i]);
  free(Option_list);
  Option_list = nullptr;
}

// Replaces the list with fresh copies of the defaults; pointers taken from the former list are
// invalid afterwards. Vectors from get_option are copies and stay usable.
void load_default_options()
{
  free_option_list();
  int rows = num_rows();
  // The extra entry stays null and ends the list for free_option_list and get_option.
  auto **list = static_cast<option_t **>(qn_calloc(rows + 1, sizeof(option_t *)));
  for (int i = 0; i < rows; i++) {
    const option_info_t &row = OptionDef[i];
    auto *item = static_cast<option_t *>(qn_calloc(1, sizeof(option_t)));
    item->option_name = qn_strdup(row.option_name);
    // A field without a default gets "" rather than null, because get_option stops at the first
    // null value and would lose the fields after it.
    for (int j = 0; j < num_fields(row); j++)
      item->field_val[j] = qn_strdup(row.field[j].dflt != nullptr ? row.field[j].dflt : "");
    list[i] = item;
  }
  Option_list = list;
}

// Checks a line without changing the loaded options, so a bad value late in the line can't leave
// the earlier ones applied. *row is written on success alone, and the caller passes it on to
// set_option_item.
int validate_option_item(const char *line, int line_num, const char *filename, int *row)
{
  if (line == nullptr)
    return 0;
  if (filename == nullptr)
    filename = "";
  if (strlen(line) > Max_line) {
    eprintf("%s - Line %d in %s is longer than %zu characters.\n", Validator, line_num, filename, Max_line);
    return 0;
  }
  std::vector<std::string_view> tokens = split_runs(line, "\t");
  int found = -1;
  // A line that yields no tokens skips the search and is reported as an unknown option. Names must
  // match exactly, case included.
  if (!tokens.empty())
    for (int i = 0; OptionDef[i].option_name != nullptr && found < 0; i++)
      if (tokens[0] == OptionDef[i].option_name)
        found = i;
  if (found < 0) {
    eprintf("%s - Unknown option '%s' on line %d in %s\n", Validator, line, line_num, filename);
    eprintf("If the entry looks correct, make sure the fields are TAB separated.\n");
    return 0;
  }
  const option_info_t &def = OptionDef[found];
  // The first token is the name, so three tokens mean two values.
  int values = static_cast<int>(tokens.size()) - 1;
  if (values > Max_values)
    values = Max_values;
  int fields = num_fields(def);
  // Values pair with fields by their place in the row, not by val_index: in a FileCheckIn line
  // token 1 is checked against the choice list and token 2 against the length of "Who". Missing
  // values are fine, and surplus ones are ignored rather than refused.
  for (int k = 0; k < values && k < fields; k++)
    if (!check_value(def, def.field[k], std::string(tokens[k + 1]), line_num, filename))
      return 0;
  if (row != nullptr)
    *row = found;
  return 1;
}

// Expects a row and line that validate_option_item has accepted; it tests the row's range but not
// the values.
void set_option_item(int row, const char *line)
{
  if (Option_list == nullptr || line == nullptr || row < 0 || row >= num_rows())
    return;
  option_t *item = Option_list[row];
  std::vector<std::string_view> tokens = split_runs(line, "\t");
  // Values past the option's fields have no slot to go to.
  int fields = num_fields(OptionDef[row]);
  // Fields the line doesn't reach keep what they had, so a group line with one value replaces the
  // first field and leaves the universe's setting of the second.
  for (int k = 0; k < fields && k + 1 < static_cast<int>(tokens.size()); k++) {
    free(item->field_val[k]);
    item->field_val[k] = qn_strdup(std::string(tokens[k + 1]).c_str());
  }
}

// Changes are laid over whatever the list holds now, so the defaults must be loaded first; without
// a list set_option_item drops each line.
void include_options(const char *filename)
{
  if (filename == nullptr)
    return;
  dprintf("%s: Checking file %s...\n\n", "include_options()", filename);
  std::string text;
  whole_file_t got = read_whole_file(filename, text, get_client_mode(), false);
  if (got == WHOLE_FILE_NOT_OPENED)
    return;
  if (got != WHOLE_FILE_READ) {
    eprintf("%s: Cannot read %s; its options are not applied.\n", "include_options()", filename);
    return;
  }
  std::vector<std::string_view> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line(lines[i]);
    // Only the very first character marks a comment; a "#" after a blank goes on to validation and
    // is reported as an unknown option.
    if (line.empty() || line[0] == '#' || line[0] == '!')
      continue;
    int row = -1;
    // A refused line is dropped whole and the loop goes on, so one mistake doesn't cost the rest
    // of the file. The index counts skipped lines too, which makes i + 1 the line's number in the
    // file.
    if (validate_option_item(line.c_str(), static_cast<int>(i) + 1, filename, &row))
      set_option_item(row, line.c_str());
  }
}

void LoadOptionsDB()
{
  dprintf("%s - Loading options...\n", "LoadOptionsDB");
  // The order decides who wins: defaults first, then the universe, then the group, each
  // overwriting the fields it names. Starting from the defaults also removes settings left by a
  // group loaded earlier.
  load_default_options();
  std::string universe_file = std::string(qn_universe_dir()) + "/Tables/Options";
  include_options(universe_file.c_str());
  std::string group_file = std::string(qn_table_dir()) + "/Options";
  include_options(group_file.c_str());
}

int get_option(const char *name, char ***vals)
{
  if (Option_list == nullptr || name == nullptr || vals == nullptr)
    return 1;
  int row = -1;
  for (int i = 0; Option_list[i] != nullptr && row < 0; i++)
    if (strcmp(Option_list[i]->option_name, name) == 0)
      row = i;
  if (row < 0)
    return 1;
  // One slot more than the fields can fill stays null and ends the vector.
  auto **v = static_cast<char **>(qn_calloc(QN_OPTION_SLOTS, sizeof(char *)));
  const option_info_t &def = OptionDef[row];
  const option_t *item = Option_list[row];
  int fields = num_fields(def);
  for (int j = 0; j < fields && item->field_val[j] != nullptr; j++) {
    // The slot comes from the field's definition, not its position: the three values of
    // MustHaveIssues land in slots 0, 3 and 4, and the loop below fills 1, 2, 5, 6 and 7 with "".
    int slot = def.field[j].val_index;
    if (slot < 0 || slot >= QN_OPTION_FIELDS)
      continue;
    // Should two fields name the same slot, the later one wins and the earlier copy is released.
    free(v[slot]);
    v[slot] = qn_strdup(item->field_val[j]);
  }
  for (int s = 0; s < QN_OPTION_FIELDS; s++)
    if (v[s] == nullptr)
      v[s] = qn_strdup("");
  *vals = v;
  return 0;
}

// Frees the eight text slots and then the vector, and nulls the caller's pointer so that a
// repeated call is harmless.
void free_option_vals(char ***vals)
{
  if (vals == nullptr || *vals == nullptr)
    return;
  for (int s = 0; s < QN_OPTION_FIELDS; s++)
    free((*vals)[s]);
  free(*vals);
  *vals = nullptr;
}
