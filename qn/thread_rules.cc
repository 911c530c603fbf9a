// The thread rules file and the destination directories of a thread's files.
#include "thread_rules.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_info_file.h"

namespace {

// The rules in file order, and where the next lookup in the item list
// starts.
std::vector<thread_rule_t> Table;
// An index into the item list handed to get_dir, so it has a meaning for one list alone;
// load_rules sets it back to 0.
int Cursor = 0;
// Holds the text behind the pointer get_dir returns.
std::string Dir_buffer;
// The descriptors the table's pieces and label indexes were made for.
attr_desc_t **Checked_attr = nullptr;

const size_t Max_path = 1023;

// STATE counts here, so a path may expand it and valid_attr accepts its choices, while dir_match
// passes over a STATE attribute when it picks a case.
bool is_choice_kind(attr_type_t type)
{
  return type == ONE_OF_MANY || type == ONE_OF_MANY_STACK || type == STATE || type == ONE_OF_MANY_LIST;
}

// The first descriptor with the label wins. *index stays as it was when nothing matches, so
// callers that read it afterwards preset it to -1.
attr_desc_t *find_attr(const char *label, attr_desc_t **attr, int *index)
{
  for (int i = 0; attr != nullptr && attr[i] != nullptr; i++)
    if (attr[i]->label != nullptr && strcasecmp(attr[i]->label, label) == 0) {
      if (index != nullptr)
        *index = i;
      return attr[i];
    }
  return nullptr;
}

// Every character below '!' goes at both ends.
std::string trim(const std::string &line)
{
  // The cast matters: where char is signed, bytes from 128 up would be negative, compare below '!'
  // and be trimmed off names that hold them.
  size_t b = 0, e = line.size();
  while (b < e && static_cast<unsigned char>(line[b]) < '!')
    b++;
  while (e > b && static_cast<unsigned char>(line[e - 1]) < '!')
    e--;
  return line.substr(b, e - b);
}

// The token at pos ended by one of the delimiters; pos moves onto the
// delimiter (or the end).
std::string token(const std::string &text, size_t *pos, const char *delims)
{
  size_t end = text.find_first_of(delims, *pos);
  if (end == std::string::npos)
    end = text.size();
  std::string t = text.substr(*pos, end - *pos);
  *pos = end;
  return t;
}

void skip_blanks(const std::string &text, size_t *pos)
{
  while (*pos < text.size() && (text[*pos] == ' ' || text[*pos] == '\t'))
    (*pos)++;
}

// The first word picks the kind. "case Linux: src/linux" gives the value "Linux", ended by the
// colon, and the path "src/linux"; "default: misc" gives the path "misc". Any other line is taken
// as an attribute line.
thread_rule_t parse_line(const std::string &line)
{
  thread_rule_t rule;
  size_t pos = 0;
  const std::string first = token(line, &pos, " \t");
  if (strcasecmp(first.c_str(), "case") == 0) {
    rule.type = thread_rule_t::CASE;
    skip_blanks(line, &pos);
    rule.attribute = token(line, &pos, ": \t");
    if (pos < line.size())
      pos++; // the character that ended the value
    skip_blanks(line, &pos);
    rule.path = token(line, &pos, " \t\n");
    dprintf("Found case: %s\t%s\n", rule.attribute.c_str(), rule.path.c_str());
  } else if (strcasecmp(first.c_str(), "default:") == 0) {
    rule.type = thread_rule_t::DEFAULT;
    skip_blanks(line, &pos);
    rule.path = token(line, &pos, " \t\n");
    dprintf("Found default: %s\n", rule.path.c_str());
  } else {
    rule.type = thread_rule_t::ATTRIBUTE;
    // The last character goes whatever it is, so "Platform:" becomes "Platform". The test for an
    // empty word keeps size() - 1 from wrapping round.
    rule.attribute = first.substr(0, first.empty() ? 0 : first.size() - 1);
    dprintf("ID: %s\n", rule.attribute.c_str());
  }
  return rule;
}

// The '#'-separated pieces of a path (runs of '#' count as one; '#' at
// either end is dropped).
std::vector<std::string> path_pieces(const std::string &path)
{
  // "src/#Platform#/inc" gives "src/", "Platform" and "/inc". Which piece stood between '#' marks
  // is not kept: a piece counts as an attribute when its text equals a label.
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '#')
      pos++;
    if (pos >= path.size())
      break;
    size_t end = path.find('#', pos);
    if (end == std::string::npos)
      end = path.size();
    pieces.push_back(path.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}

// A path must say where to go, and may expand only attributes that have a
// choice text for every item: a free text could name any place.
std::string path_error(const thread_rule_t &rule, attr_desc_t **attr)
{
  const std::string what = rule.type == thread_rule_t::CASE ? "case " + rule.attribute : std::string("default");
  if (rule.path.empty())
    return what + ": no directory given";
  for (const std::string &piece : path_pieces(rule.path)) {
    // A piece that names no attribute is plain directory text and passes.
    attr_desc_t *a = find_attr(piece.c_str(), attr, nullptr);
    if (a != nullptr && !is_choice_kind(a->type))
      return what + ": #" + piece + "# is not a choice attribute";
  }
  return "";
}

} // namespace

int valid_label(const char *label, attr_desc_t **attr)
{
  return find_attr(label, attr, nullptr) != nullptr ? 1 : 0;
}

int valid_attr(const char *label, const char *value, attr_desc_t **attr)
{
  attr_desc_t *a = find_attr(label, attr, nullptr);
  if (a == nullptr || !is_choice_kind(a->type) || a->l_info == nullptr)
    return -1;
  // The position found is what dir_match later compares with an item's oom_index.
  for (int i = 0; i < a->l_info->num_choices; i++)
    if (a->l_info->choice_string[i] != nullptr && strcasecmp(a->l_info->choice_string[i], value) == 0)
      return i;
  return -1;
}

// An attribute line's label holds for the cases after it, up to the next attribute line. The walk
// stops at the first bad rule, so the rules behind it keep pieces and indexes that were not
// renewed.
int check_table(attr_desc_t **attr)
{
  std::string label, error;
  bool have_label = false;
  // Cleared first and set again after a full pass, so that after a failed check the look-ups
  // search by label instead of using half-made indexes.
  Checked_attr = nullptr;
  for (thread_rule_t &rule : Table) {
    rule.pieces.clear();
    for (const std::string &piece : path_pieces(rule.path)) {
      int index = -1;
      find_attr(piece.c_str(), attr, &index);
      rule.pieces.push_back({piece, index});
    }
    rule.label_index = -1;
    if (rule.type == thread_rule_t::CASE && have_label)
      find_attr(label.c_str(), attr, &rule.label_index);
    if (rule.type == thread_rule_t::ATTRIBUTE) {
      if (!valid_label(rule.attribute.c_str(), attr)) {
        error = rule.attribute;
        break;
      }
      label = rule.attribute;
      have_label = true;
      continue;
    }
    if (rule.type == thread_rule_t::CASE) {
      if (!have_label) {
        error = "case " + rule.attribute + ": no attribute line before it";
        break;
      }
      rule.attr_index = valid_attr(label.c_str(), rule.attribute.c_str(), attr);
      if (rule.attr_index < 0) {
        error = "\n" + rule.attribute + " not in member of " + label + "\n";
        break;
      }
    }
    // Attribute lines have left through continue, so cases and defaults alone get their path
    // checked.
    error = path_error(rule, attr);
    if (!error.empty())
      break;
  }
  if (error.empty()) {
    Checked_attr = attr;
    return 0;
  }
  fprintf(stderr, "Bad token in Thread table: %s\n", error.c_str());
  fprintf(stderr, "Please correct table and re-try.\n");
  return -2;
}

int load_rules(attr_desc_t **attr)
{
  // Without a rules file the list stays empty, and dir_match then gives an empty directory for
  // every item.
  Cursor = 0;
  Table.clear();
  const std::string path = std::string(qn_table_dir()) + "/Thread_rules";
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return -1;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#')
      continue;
    Table.push_back(parse_line(line));
  }
  return check_table(attr);
}

std::string dir_expand(file_summary_t *item, const thread_rule_t &rule, attr_desc_t **attr)
{
  std::string out;
  std::vector<thread_rule_t::piece_t> searched;
  // Stored indexes fit the checked descriptor array alone; for another array the pieces are looked
  // up again. With the pieces "src/", "Platform", "/inc" and an item whose Platform is Linux, the
  // result is "src/Linux/inc".
  if (attr != Checked_attr)
    for (const std::string &piece : path_pieces(rule.path)) {
      int index = -1;
      find_attr(piece.c_str(), attr, &index);
      searched.push_back({piece, index});
    }
  for (const thread_rule_t::piece_t &piece : attr == Checked_attr ? rule.pieces : searched) {
    const int index = piece.index;
    attr_desc_t *a = index >= 0 ? attr[index] : nullptr;
    if (a == nullptr) {
      out += piece.text;
      continue;
    }
    if (!is_choice_kind(a->type) || a->l_info == nullptr || item->attr_val == nullptr)
      continue;
    // A choice index outside the list, or a choice without text, adds nothing, and the pieces
    // around it are simply joined.
    int choice = item->attr_val[index].oom_index;
    if (choice >= 0 && choice < a->l_info->num_choices && a->l_info->choice_string[choice] != nullptr)
      out += a->l_info->choice_string[choice];
  }
  // A longer result is cut to 1023 bytes, not refused.
  if (out.size() > Max_path)
    out.resize(Max_path);
  return out;
}

// The first matching case ends the search. A default is just remembered, so it may stand before
// the cases without hiding them, and a later default replaces an earlier one.
std::string dir_match(file_summary_t *item, attr_desc_t **attr)
{
  std::string fallback, label;
  for (const thread_rule_t &rule : Table) {
    switch (rule.type) {
    case thread_rule_t::DEFAULT:
      fallback = dir_expand(item, rule, attr);
      break;
    case thread_rule_t::ATTRIBUTE:
      label = rule.attribute;
      break;
    case thread_rule_t::CASE: {
      int index = rule.label_index;
      attr_desc_t *a = attr == Checked_attr ? (index >= 0 ? attr[index] : nullptr) : find_attr(label.c_str(), attr, &index);
      // A null descriptor also means index may be -1, so this test has to come before attr_val is
      // indexed.
      if (a != nullptr && a->type != STATE && item->attr_val != nullptr &&
          item->attr_val[index].oom_index == rule.attr_index)
        return dir_expand(item, rule, attr);
      break;
    }
    }
  }
  return fallback;
}

// Builds a temporary item from the Info file so that dir_match can treat it like a listed one. A
// missing group, name or Info file, or a failed read, gives an empty directory.
std::string check_deleted(const char *, const char *group, const char *id_name, attr_desc_t **attr, int num_attr)
{
  if (group == nullptr || id_name == nullptr || *group == '\0' || *id_name == '\0')
    return "";
  const std::string info = std::string(qn_domain_dir()) + "/" + group + "/Info";
  if (!qn_file_exists(info.c_str(), id_name, QN_MODE_LOCAL))
    return "";
  list_attr_desc_t *states = nullptr;
  for (int i = 0; attr != nullptr && attr[i] != nullptr; i++)
    if (attr[i]->type == STATE) {
      states = attr[i]->l_info;
      break;
    }
  file_summary_t *item = nullptr;
  make_new_item(&item, attr, num_attr);
  // The names set by make_new_item are freed before their replacements go in; the sort key and
  // level must follow the new name.
  free(item->filename);
  item->filename = qn_strdup(id_name);
  free(item->sortname);
  item->sortname = sortname(id_name);
  item->level = dir_level(id_name);
  std::string dir;
  if (qn_read_file_info(states, attr, num_attr, item, (info + "/" + id_name).c_str()) == 0)
    dir = dir_match(item, attr);
  qn_free_summary_item(attr, item);
  return dir;
}

// With the items a, c, e, asking for b stops at c and leaves Cursor at 1; asking for c then
// matches at once and moves it to 2. A name not in the list goes to check_deleted.
const char *get_dir(const char *name, const char *group, const char *id_name, file_summary_t **sum,
                    attr_desc_t **attr, int num_attr, int renamed)
{
  // A renamed file's current name need not follow the name before it in order, so it is searched
  // from the top, and the cursor is set back again afterwards for the names that follow.
  if (renamed)
    Cursor = 0;
  // The list is in sort-key order ('/' sorting before every other
  // character), so the walk compares sort keys.
  static std::vector<char> key;
  key.assign(strlen(name) + 1, '\0');
  sortname_convert(name, key.data());
  std::string dir;
  bool found = false, decided = false;
  int k = Cursor;
  for (; sum != nullptr && sum[k] != nullptr; k++) {
    const char *item_key = sum[k]->sortname != nullptr ? sum[k]->sortname : "";
    int c = strcmp(item_key, key.data());
    if (c == 0) {
      dir = dir_match(sum[k], attr);
      found = !dir.empty();
      Cursor = k + 1;
      decided = true;
      break;
    }
    if (c > 0) {
      // The cursor stays on this item, not behind it, because the next name asked for may be this
      // very one.
      Cursor = k;
      break;
    }
  }
  if (!decided) {
    if (sum == nullptr || sum[k] == nullptr)
      Cursor = k;
    dir = check_deleted(name, group, id_name, attr, num_attr);
    found = !dir.empty();
  }
  if (renamed)
    Cursor = 0;
  // An empty directory, from the rules or from check_deleted, is reported as NULL.
  if (!found)
    return nullptr;
  Dir_buffer = dir;
  return Dir_buffer.c_str();
}
