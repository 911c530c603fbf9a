// The web's filter and sort engine: the selections of one run, the
// filter/sort file they come from, the test of an issue and the sort.
#include "filter_engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "attr_kinds.h"
#include "filter_match.h"
#include "filter_tests.h"
#include "page.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_group_kinds.h"
#include "report_sorter.h"
#include "rules.h"
#include "table_text.h"
#include "vk_state.h"

namespace {

// The reader's line buffer: a longer line is read as several.
const int Line_size = 1024;
const int Highest_position = 4;
// The key list holds the attributes' keys, the modification date, the name
// and the end.
const int Attribute_keys = RPT_SORT_KEYS - 3;

struct time_range_t {
  time_t from = 0;
  time_t to = 0;
};

// ---- the engine's state for the run

// One slot per attribute: NULL until the first load, then always an array.
attr_val_t *Selections = nullptr;
// Entry count of the parallel arrays: Active, Ranges and Positions use the same index as
// Selections, so a changed count has to go through reset_state before a line of a file is stored.
int Slots = 0;
// Per attribute: whether it is tested (CHECK_BOX, BINARY: their number,
// above 1 untested), its range and its sort position.
std::vector<int> Active;
std::vector<time_range_t> Ranges;
std::vector<int> Positions;
// The compiled expressions of the tested TEXT_FIELD attributes.
std::vector<std::unique_ptr<filter_regex>> Patterns;
// Attribute kinds the engine has no test for that were reported in this load.
std::vector<bool> Reported_kind;

// reset_state leaves these three switches alone. They carry over from one load to the next until a
// SORT line or one of the setters changes them.
int Invert_order = 0;
int Sort_by_mod_date = 0;
int Case_insensitive = 0;

// rpt_sort_items is given no length, so the list must always hold an RPT_KEY_END entry. build_keys
// rewrites the list from the front and closes it again.
cfunc_t Keys[RPT_SORT_KEYS] = {{RPT_KEY_NAME, 0}, {RPT_KEY_END, 0}};

// These kinds own a flag array in xom_selected. Allocation in read_selection_file and release in
// free_slot both go by this test, so a kind added here changes both together.
bool is_list_kind(int type)
{
  return attr_is_one_of_many(type) || attr_is_x_of_many(type) || type == STATE;
}

// These kinds own a heap string in text_string. LABEL and TEXT_PANE store one as well, although
// set_active never makes them tested.
bool holds_text(int type)
{
  return type == TEXT_FIELD || type == LABEL || type == TEXT_PANE;
}

bool is_check_kind(int type)
{
  return type == CHECK_BOX || type == BINARY;
}

// Kinds the engine knows: tested or deliberately never tested.
bool known_kind(int type)
{
  // Relies on the order of the kind constants: a kind numbered outside ONE_OF_MANY to TEXT_PANE
  // counts as unknown, and attribute_passes then rejects the issue.
  return type >= ONE_OF_MANY && type <= TEXT_PANE;
}

// Building a std::string from a null pointer is undefined, so labels, choice names and environment
// values that may be null pass through here.
std::string text_of(const char *text)
{
  return text != nullptr ? text : "";
}

// The attributes the engine holds a slot for: the count given, within the
// array's NULL end.
int slots_for(attr_desc_t **attrs, int count)
{
  int n = 0;
  while (attrs != nullptr && n < count && attrs[n] != nullptr)
    n++;
  return n;
}

qn_boolean_t *new_flags(const attr_desc_t *d)
{
  // One flag per choice, all 0, plus a spare, so that an attribute without choices still requests
  // a nonempty array.
  return static_cast<qn_boolean_t *>(qn_calloc(attr_num_choices(d) + 1, sizeof(qn_boolean_t)));
}

// The kind of each slot, for freeing what it holds.
std::vector<int> Slot_types;

void free_slot(int type, attr_val_t &slot)
{
  if (is_list_kind(type))
    free(slot.xom_selected);
  else if (holds_text(type))
    free(slot.text_string);
  // Zeroing drops the freed pointer, so freeing the same slot again is harmless.
  memset(&slot, 0, sizeof slot);
}

void free_selections()
{
  // Goes by the kinds recorded at load time, because the attribute list of the earlier load is not
  // at hand here.
  for (int i = 0; Selections != nullptr && i < Slots; i++)
    free_slot(Slot_types[static_cast<size_t>(i)], Selections[i]);
  free(Selections);
  Selections = nullptr;
  Slots = 0;
  Slot_types.clear();
}

// Untested attributes without positions or ranges; check boxes through the
// number 2.
void reset_state(attr_desc_t **attrs, int n)
{
  const size_t slots = static_cast<size_t>(n);
  Active.assign(slots, 0);
  Ranges.assign(slots, time_range_t());
  Positions.assign(slots, 0);
  Patterns.clear();
  Reported_kind.assign(slots, false);
  // For a check box 0 and 1 are both values to test for, so "untested" needs a number above 1. For
  // other kinds 0 already means untested.
  for (size_t i = 0; i < slots; i++)
    if (is_check_kind(attrs[i]->type))
      Active[i] = 2;
}

void report(const std::string &message)
{
  page_error(message.c_str());
}

// ---- the lines of the file

struct line_t {
  std::string keyword, name, number, value;
};

// Splits at the first three tabs; the value is the rest.
line_t split_line(const std::string &text)
{
  line_t l;
  std::string *field[] = {&l.keyword, &l.name, &l.number, &l.value};
  size_t at = 0;
  for (int f = 0; f < 4; f++) {
    // The fourth field takes the whole rest, tabs included: "FILTER", "Title", "2", "a<tab>b"
    // gives the value "a<tab>b". A line with fewer tabs leaves the later fields empty.
    size_t tab = f < 3 ? text.find('\t', at) : std::string::npos;
    *field[f] = text.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    if (tab == std::string::npos)
      break;
    at = tab + 1;
  }
  return l;
}

// A whole signed 64-bit decimal number, or false.
bool decimal_time(const std::string &piece, time_t *out)
{
  if (piece.empty())
    return false;
  // A sign alone, such as "-", has no digits and is refused by the next test.
  size_t i = piece[0] == '-' || piece[0] == '+' ? 1 : 0;
  if (i == piece.size())
    return false;
  // strtoll would skip leading blanks and stop quietly at the first odd character, so "12x" would
  // pass as 12. Checking the digits first refuses it.
  for (size_t k = i; k < piece.size(); k++)
    if (piece[k] < '0' || piece[k] > '9')
      return false;
  // strtoll sets errno only on overflow and never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  long long v = strtoll(piece.c_str(), nullptr, 10);
  if (errno == ERANGE)
    return false;
  *out = static_cast<time_t>(v);
  return true;
}

void disect_sort(const std::string &name, int value)
{
  for (sort_option_t &row : Sort_options) {
    if (name != row.word)
      continue;
    // The table row keeps the number as the file gave it, while the engine's switch becomes 0 or
    // 1: a value of 5 leaves 5 in the row and 1 in the switch.
    row.value = value;
    const int flag = value != 0 ? 1 : 0;
    // The word finds the row, but its label decides which switch is set. The fragments leave out
    // the first letter, so its case does not matter. Rewording a label in Sort_options can
    // disconnect its option.
    if (strstr(row.label, "nvert") != nullptr)
      Invert_order = flag;
    else if (strstr(row.label, "odification") != nullptr)
      Sort_by_mod_date = flag;
    else if (strstr(row.label, "nsensitive") != nullptr)
      Case_insensitive = flag;
    return;
  }
  report("disect_sort(): invalid sort option: '" + name + "'");
}

void disect_attr(attr_desc_t **attrs, const std::string &label, attr_val_t *selections, const std::string &value,
                 int position)
{
  if (selections == nullptr || Slots == 0) {
    report("disect_attr: There SHOULD NOT be any attributes!");
    return;
  }
  int i = 0;
  while (i < Slots && text_of(attrs[i]->label) != label)
    i++;
  if (i == Slots) {
    report("disect_attr: Could not find an attribute with name: '" + label +
           "'.  Resave the filter file and try again.");
    return;
  }
  const attr_desc_t *d = attrs[i];
  attr_val_t &slot = selections[i];
  // The sort position is stored for any kind and even with an empty value, so a file can sort by
  // an attribute it does not filter on.
  Positions[i] = position;
  const int type = d->type;
  if (is_list_kind(type)) {
    // A second FILTER line for the same attribute replaces the first one's choices instead of
    // adding to them.
    free_slot(type, slot);
    slot.xom_selected = new_flags(d);
    // A piece that matches no choice is skipped without a report. If none matches, no flag is set
    // and set_active leaves the attribute untested.
    for (std::string_view piece : split_runs(value, ", "))
      for (int c = 0; c < attr_num_choices(d); c++)
        if (piece == text_of(d->l_info->choice_string[c])) {
          slot.xom_selected[c] = 1;
          break;
        }
  } else if (holds_text(type)) {
    free_slot(type, slot);
    slot.text_string = qn_strdup(value.c_str());
  } else if (type == TIME_STAMP) {
    std::vector<std::string_view> pieces = split_runs(value, " ,");
    time_range_t r;
    // Fewer than two pieces means no range: the attribute stays untested and nothing is reported.
    bool whole = pieces.size() >= 2;
    if (whole && !(decimal_time(std::string(pieces[0]), &r.from) && decimal_time(std::string(pieces[1]), &r.to))) {
      // The range the file names is unknown; testing another would hide
      // issues it admits.
      report("disect_attr: invalid time range for '" + label + "': '" + value + "'");
      whole = false;
      // The first number may already be in r.from when the second one fails, so the pair is reset
      // as a whole.
      r = time_range_t();
    }
    Ranges[i] = r;
    slot.checked = whole ? 1 : 0;
  } else if (is_check_kind(type)) {
    // Only the low byte counts: "1" tests for checked, "0" for unchecked, and "258" becomes 2,
    // which means untested.
    slot.checked = static_cast<qn_boolean_t>(read_ll(value.c_str()) & 0xff);
  }
}

struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};

// Reads the lines of the file into the slots.
void read_lines(FILE *fp, attr_desc_t **attrs, attr_val_t *selections)
{
  const std::string universe = text_of(R_universe), group = text_of(R_group);
  // Both start false, so lines ahead of the first DATABASE line are ignored.
  bool same_universe = false, same_group = false;
  char buf[Line_size];
  while (qn_fgets(buf, sizeof buf, fp, QN_MODE_LOCAL) != nullptr) {
    std::string text = buf;
    // Only a real line end goes: the last line of a file may have none, and
    // a piece of an overlong line ends where the buffer did.
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    if (text.empty() || text[0] == '#')
      continue;
    const line_t l = split_line(text);
    if (l.keyword.empty())
      continue;
    if (l.keyword == "DATABASE") {
      // A DATABASE line carries the universe in its second field and the group in its third. It
      // governs the lines below it until the next DATABASE line, so one file can hold sections for
      // several groups.
      same_universe = l.name == universe;
      same_group = l.number == group;
      continue;
    }
    if (!same_universe || !same_group)
      continue;
    // The third field is the sort position on a FILTER line, but the option's value on a SORT
    // line.
    if (l.keyword == "FILTER")
      disect_attr(attrs, l.name, selections, l.value, read_int(l.number.c_str()));
    else if (l.keyword == "SORT")
      disect_sort(l.name, read_int(l.number.c_str()));
    else
      report("read_selection_file(): invalid filter/sort option: '" + l.keyword + " " + l.name + "'");
  }
}

// Which attributes the loaded slots test.
void set_active(attr_desc_t **attrs)
{
  for (int i = 0; i < Slots; i++) {
    const attr_desc_t *d = attrs[i];
    const attr_val_t &slot = Selections[i];
    const int type = d->type;
    if (is_list_kind(type))
      Active[i] = filter_any_flag(slot.xom_selected, attr_num_choices(d)) ? 1 : 0;
    else if (type == TEXT_FIELD)
      Active[i] = slot.text_string != nullptr && slot.text_string[0] != '\0' ? 1 : 0;
    else if (type == TIME_STAMP || is_check_kind(type))
      Active[i] = slot.checked;
    else if (known_kind(type))
      Active[i] = 0; // LABEL, TEXT_PANE; STATE_TEXT, TEXT have no test
    else {
      Active[i] = 0;
      report("ERROR: set_selections_from_file() - " + std::to_string(type) + ", bad attribute type.");
    }
  }
}

// Each tested pattern is compiled once for the whole load.
void compile_patterns()
{
  // Cleared before resizing, since resize alone would keep expressions compiled for the previous
  // load.
  Patterns.clear();
  Patterns.resize(static_cast<size_t>(Slots));
  for (int i = 0; i < Slots; i++)
    if (Active[i] && Slot_types[static_cast<size_t>(i)] == TEXT_FIELD)
      Patterns[i] = std::make_unique<filter_regex>(Selections[i].text_string, Case_insensitive != 0);
}

bool text_passes(int i, const char *text)
{
  if (Patterns.size() <= static_cast<size_t>(i))
    Patterns.resize(static_cast<size_t>(Slots));
  std::unique_ptr<filter_regex> &p = Patterns[static_cast<size_t>(i)];
  // The case option may have changed since the load (set_case_sensitive).
  if (p == nullptr || p->folded() != (Case_insensitive != 0))
    p = std::make_unique<filter_regex>(Selections[i].text_string, Case_insensitive != 0);
  // Only a result of exactly 1 passes; any other result of matches rejects the issue.
  return p->matches(text) == 1;
}

// The test of one attribute of the issue.
bool attribute_passes(const file_summary_t *issue, int i, const attr_desc_t *d)
{
  const int type = d->type;
  const attr_val_t &slot = Selections[i];
  if (!known_kind(type)) {
    // This runs for one issue after another. The flag limits the message to one per attribute
    // until reset_state clears it, while the issue is rejected each time.
    if (!Reported_kind[static_cast<size_t>(i)]) {
      Reported_kind[static_cast<size_t>(i)] = true;
      report("ERROR: validate_filter() " + std::to_string(type) + ", bad attribute type.");
    }
    return false;
  }
  const int active = Active[i];
  const bool check = is_check_kind(type);
  // The two scales of Active meet here: a check box with 0 is still tested, for unchecked, while 0
  // for any other kind means there is nothing to test.
  if ((check && active > 1) || (!check && !active))
    return true;
  // An issue without attribute values fails as soon as one attribute is really tested; untested
  // attributes have already passed above.
  if (issue->attr_val == nullptr)
    return false;
  const attr_val_t &v = issue->attr_val[i];
  const int choices = attr_num_choices(d);
  if (attr_is_one_of_many(type))
    return filter_choice_passes(v, choices, slot.xom_selected, choices);
  if (attr_is_x_of_many(type))
    return filter_choices_meet(v, choices, slot.xom_selected, choices);
  switch (type) {
  case TEXT_FIELD:
    return text_passes(i, v.text_string);
  case CHECK_BOX:
  case BINARY:
    return (v.checked & 0xff) == (slot.checked & 0xff);
  case STATE: {
    // Capped at the number of choices, so that the loop below stays within the flag array even if
    // the issue reports more states.
    const int reached = issue->num_states < choices ? issue->num_states : choices;
    // In an issues group only the current state counts; elsewhere any state reached so far will
    // do. With 3 states reached and only choice 1 selected, the current state is 2, so an issues
    // group rejects the issue, while another group passes it through k = 1. No states reached
    // gives -1 and a rejection.
    if (is_issues_group(qn_group_name())) {
      const int current = issue->num_states - 1;
      return current >= 0 && current < choices && slot.xom_selected[current] != 0;
    }
    for (int k = 0; k < reached; k++)
      if (slot.xom_selected[k])
        return true;
    return false;
  }
  case TIME_STAMP:
    return filter_in_range(v.time_stamp, Ranges[i].from, Ranges[i].to);
  default:
    return true;
  }
}

// 0 means the kind cannot be sorted by; build_keys then ignores the position given for it.
int key_kind(int type)
{
  if (attr_is_one_of_many(type))
    return RPT_KEY_CHOICE;
  switch (type) {
  case TEXT_FIELD:
    return RPT_KEY_TEXT;
  case STATE:
    return RPT_KEY_STATE;
  case TIME_STAMP:
    return RPT_KEY_TIME_STAMP;
  default:
    return 0;
  }
}

void build_keys(attr_desc_t **attrs, int n)
{
  const int attributes = Positions.empty() ? 0 : slots_for(attrs, n < Slots ? n : Slots);
  int k = 0;
  // The outer loop runs over positions, so the keys come out in position order and equal positions
  // in attribute order. Positions 2, 0, 1 on three sortable attributes give the keys for attribute
  // 2, then attribute 0. A position outside 1 to 4 yields no key.
  for (int position = 1; position <= Highest_position; position++)
    for (int i = 0; i < attributes && k < Attribute_keys; i++) {
      const int kind = key_kind(attrs[i]->type);
      if (Positions[i] == position && kind != 0)
        Keys[k++] = {kind, i};
    }
  // Attribute_keys leaves room for exactly this key, the name and the end, so these writes need no
  // bounds check of their own. Another fixed key needs a larger reserve there.
  if (Sort_by_mod_date)
    Keys[k++] = {RPT_KEY_MOD_DATE, 0};
  Keys[k++] = {RPT_KEY_NAME, 0};
  Keys[k] = {RPT_KEY_END, 0};
}

} // namespace

int read_selection_file(attr_desc_t **attrs, int count, attr_val_t **selections, const char *path)
{
  // Must come before Slots changes, because the old count and the old kinds say what there is to
  // free.
  free_selections();
  Slots = slots_for(attrs, count);
  // read_lines writes into Positions and Ranges, so they must have the right size by now.
  // set_selections_from_file has already done this; the test serves a direct call.
  if (Active.size() != static_cast<size_t>(Slots))
    reset_state(attrs, Slots);
  // The spare entry keeps the request nonempty when there are no attributes. validate_filter tells
  // filter_frame whether an array exists, so a load of zero attributes must still produce one.
  Selections = static_cast<attr_val_t *>(qn_calloc(Slots + 1, sizeof(attr_val_t)));
  for (int i = 0; i < Slots; i++) {
    const attr_desc_t *d = attrs[i];
    Slot_types.push_back(d->type);
    if (holds_text(d->type))
      Selections[i].text_string = qn_strdup("");
    else if (is_check_kind(d->type))
      Selections[i].checked = 2;
    else if (is_list_kind(d->type))
      Selections[i].xom_selected = new_flags(d);
  }
  // Handed out before the file is opened, so the caller gets the default slots even when opening
  // fails. The engine keeps ownership and frees the array at the next load.
  if (selections != nullptr)
    *selections = Selections;
  if (path == nullptr || path[0] == '\0')
    return 0;
  std::unique_ptr<FILE, file_closer> fp(qn_fopen(path, "r", QN_MODE_LOCAL));
  if (fp == nullptr) {
    report(std::string("read_selection_file(): unable to open '") + path + "'");
    return 1;
  }
  read_lines(fp.get(), attrs, Selections);
  return 0;
}

int set_selections_from_file(const char *path, attr_desc_t **attrs, int count)
{
  reset_state(attrs, slots_for(attrs, count));
  int r = read_selection_file(attrs, count, nullptr, path);
  // Without a file, or when it cannot be opened, Active stays as reset_state left it and no
  // attribute is tested. set_active must come before compile_patterns, which compiles only active
  // text attributes.
  if (r == 0 && path != nullptr && path[0] != '\0') {
    set_active(attrs);
    compile_patterns();
  }
  return r;
}

int validate_filter(file_summary_t *issue, attr_desc_t **attrs, int count)
{
  // The mark is sticky: an issue rejected under an earlier filter stays rejected under later ones
  // until clear_filter_marks runs. load_page_filters uses this to combine two filters.
  if (issue == nullptr || issue->meRejectedByFilter)
    return 0;
  // A result of 0 or more is the final answer, returned before the mark is touched here; a
  // negative one leaves the decision to the attributes.
  if (int decided = filter_frame(issue, Selections != nullptr); decided >= 0)
    return decided;
  // Set in advance and taken back only after all tests pass, so the early return in the loop
  // leaves the issue marked.
  issue->meRejectedByFilter = 1;
  const int n = slots_for(attrs, count < Slots ? count : Slots);
  // A pattern is the dearest test: the patterns come after the other tests,
  // which decide most rejections first. The outcome is the same in any
  // order.
  for (int patterns = 0; patterns < 2; patterns++)
    for (int i = 0; i < n; i++)
      if ((attrs[i]->type == TEXT_FIELD) == (patterns == 1) && !attribute_passes(issue, i, attrs[i]))
        return 0;
  issue->meRejectedByFilter = 0;
  return 1;
}

void filter_sort_issues(file_summary_t ***issues, int *count, attr_desc_t **attrs, int n)
{
  build_keys(attrs, n);
  if (issues == nullptr || count == nullptr)
    return;
  rpt_sort_items(*issues, *count, Keys, Invert_order);
}

// Both pointers refer to the engine's own storage. A later load frees or rewrites it, so callers
// should fetch them again after loading and must not free them.
void get_filter_selections(attr_val_t **selections, int **sort_positions)
{
  if (selections != nullptr)
    *selections = Selections;
  if (sort_positions != nullptr)
    *sort_positions = Positions.empty() ? nullptr : Positions.data();
}

// An index without a slot gives 0 for both ends instead of reading past the ranges.
void get_filter_time_range(int i, time_t *from, time_t *to)
{
  const bool known = i >= 0 && static_cast<size_t>(i) < Ranges.size();
  if (from != nullptr)
    *from = known ? Ranges[static_cast<size_t>(i)].from : 0;
  if (to != nullptr)
    *to = known ? Ranges[static_cast<size_t>(i)].to : 0;
}

void set_case_sensitive(int flag)
{
  // The flag asks for case sensitivity, but the state holds the opposite. Patterns already
  // compiled are not touched here; text_passes notices the difference and compiles them again.
  Case_insensitive = flag ? 0 : 1;
}

void set_invert_order(int flag)
{
  Invert_order = flag;
}

void set_sort_by_mod_date(int flag)
{
  Sort_by_mod_date = flag;
}

int filter_invert_order()
{
  return Invert_order;
}

int filter_sort_by_mod_date()
{
  return Sort_by_mod_date;
}

int filter_case_insensitive()
{
  return Case_insensitive;
}

std::string filter_working_file(const std::string &name)
{
  return text_of(getenv("QN_VK_TMP")) + "/" + name;
}

std::string sys_filter_file(const char *group, const char *user)
{
  const std::string stem = filter_working_file("user/sys_filter.") + text_of(group) + ".";
  // The user's own file wins over the group's default: for group "g1" and user "ann",
  // "sys_filter.g1.ann" is tried before "sys_filter.g1.default". An empty result means there is
  // neither.
  for (const std::string &path : {stem + text_of(user), stem + "default"}) {
    // An empty user leaves the bare stem, which names no user's file.
    if (path == stem)
      continue;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return path;
  }
  return "";
}

void clear_filter_marks(file_summary_t **issues, int count)
{
  for (int i = 0; issues != nullptr && i < count; i++)
    if (issues[i] != nullptr)
      issues[i]->meRejectedByFilter = 0;
}

int load_page_filters(file_summary_t ***issues, int *count, attr_desc_t **attrs, int n, const char *group,
                      const char *user, const std::string &user_file)
{
  // validate_filter turns away marked issues at once, so marks of an earlier pass would otherwise
  // keep hiding issues.
  clear_filter_marks(issues != nullptr ? *issues : nullptr, count != nullptr ? *count : 0);
  const std::string system = sys_filter_file(group, user);
  if (!system.empty()) {
    // The engine holds one set of selections, so the system filter has to be applied to the issues
    // now, before the user's file replaces it. The result is not checked: a failed load tests no
    // attribute.
    set_selections_from_file(system.c_str(), attrs, n);
    filter_sort_issues(issues, count, attrs, n);
    for (int i = 0; issues != nullptr && count != nullptr && i < *count; i++)
      validate_filter((*issues)[i], attrs, n);
  }
  // The user's filter is loaded but not applied here; the caller runs validate_filter, which also
  // honours the marks left by the system filter. Only this load's result is returned.
  int r = set_selections_from_file(user_file.c_str(), attrs, n);
  filter_sort_issues(issues, count, attrs, n);
  return r;
}
