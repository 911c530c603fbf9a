// The Attributes file of a group and its choice files: one descriptor per
// line, in file order. Lines may be of any length.
#include "qn_attr_desc.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_time.h"
#include "table_text.h"

namespace {

const char *const Reader = "GET_ATTR_DESC_ARRAY";
const char *const Default_time_fmt = "%m/%d/%Y %T";

// Labels of BINARY lines, newest first. The list outlives a single read and may span groups,
// growing until free_obsoleted_attrs empties it.
obsoleted_attrs_t *Obsoleted_attrs = nullptr;

// What the field parsers need besides their fields.
struct parse_ctx {
  // Nonzero makes parse_choices keep, beside each choice, the name of the file it came from, or ""
  // for a choice written in the Attributes file itself.
  int track_choice_file;
};

// A parser hangs its newly allocated info structure on desc and returns 0. Any other value ends
// the whole read and becomes its result; desc needs no cleanup by the parser then, since it is
// already in the reader's list.
typedef int (*attr_parser_t)(attr_desc_t *desc, const std::string &info, const std::string &extras,
                             const parse_ctx &ctx);

int parse_check_box(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);
int parse_text_field(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);
int parse_label(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);
int parse_pane(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);
int parse_time_stamp(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);
int parse_choices(attr_desc_t *, const std::string &, const std::string &, const parse_ctx &);

// A row with issues_only set is refused outside an issue group. A row may lack a parser only if
// the reader skips its type before the parser call, as it does for BINARY.
struct valid_type_t {
  const char *name;
  int issues_only;
  attr_type_t type;
  attr_parser_t parser;
};

// Row order matters: the administration side addresses rows by index.
const valid_type_t valid_type[] = {
    {"CHECK_BOX", 0, CHECK_BOX, parse_check_box},
    {"BINARY", 0, BINARY, nullptr},
    {"TEXT_FIELD", 0, TEXT_FIELD, parse_text_field},
    {"LABEL", 1, LABEL, parse_label},
    {"TEXT_PANE", 1, TEXT_PANE, parse_pane},
    {"TIME_STAMP", 1, TIME_STAMP, parse_time_stamp},
    {"ONE_OF_MANY_STACK", 0, ONE_OF_MANY_STACK, parse_choices},
    {"ONE_OF_MANY", 0, ONE_OF_MANY, parse_choices},
    {"X_OF_MANY", 0, X_OF_MANY, parse_choices},
    {"STATE", 0, STATE, parse_choices},
    {"X_OF_MANY_LIST", 0, X_OF_MANY_LIST, parse_choices},
    {"ONE_OF_MANY_LIST", 0, ONE_OF_MANY_LIST, parse_choices},
    {nullptr, 0, static_cast<attr_type_t>(0), nullptr},
};
// The closing NULL row is left out: 13 rows give 12, so valid indexes run from 0 to 11.
constexpr int Num_rows = static_cast<int>(sizeof valid_type / sizeof valid_type[0]) - 1;

enum time_key_kind { KEY_NUMBER, KEY_FLAG, KEY_TEXT };

// Lets parse_time_val store every key through one loop. The kind must fit the member at the
// offset: numbers and flags are written as int, text as a char * that is freed when replaced.
struct time_key_t {
  char id;
  size_t member; // offset in time_attr_desc_t
  time_key_kind kind;
};

const time_key_t time_keys[] = {
    {'I', offsetof(time_attr_desc_t, inc), KEY_NUMBER},
    {'P', offsetof(time_attr_desc_t, preload), KEY_FLAG},
    {'U', offsetof(time_attr_desc_t, update), KEY_FLAG},
    {'R', offsetof(time_attr_desc_t, required), KEY_FLAG},
    {'V', offsetof(time_attr_desc_t, verify), KEY_FLAG},
    {'W', offsetof(time_attr_desc_t, writable), KEY_FLAG},
    {'S', offsetof(time_attr_desc_t, state), KEY_TEXT},
};

std::string group_name()
{
  const char *g = qn_group_name();
  return g != nullptr ? g : "";
}

// Lines of a table text: split at runs of newlines, each trimmed at both
// ends. Number counts the non-empty lines, comments and blank-only lines
// included, as the messages count them.
struct table_line {
  int number;
  std::string text;
};

// For "A", an empty line, "# c" and "B" the result is A with number 1 and B with number 3: the
// empty line vanishes in the split, while the comment is counted but not returned.
std::vector<table_line> table_lines(const std::string &text)
{
  std::vector<table_line> lines;
  int number = 0;
  for (std::string_view piece : split_runs(text, "\n")) {
    number++;
    std::string line(piece);
    left_justify(line.data());
    // left_justify edits the characters in place and cannot shorten the std::string, so the string
    // is cut at the NUL that now ends the text.
    line.resize(strlen(line.c_str()));
    if (line.empty() || line[0] == '#')
      continue;
    lines.push_back({number, std::move(line)});
  }
  return lines;
}

// ---------------------------------------------------------------- field parsers

int parse_check_box(attr_desc_t *desc, const std::string &info, const std::string &, const parse_ctx &)
{
  desc->c_info = static_cast<check_attr_desc_t *>(qn_calloc(1, sizeof(check_attr_desc_t)));
  desc->c_info->dflt = strcasecmp(info.c_str(), "TRUE") == 0 || strcasecmp(info.c_str(), "YES") == 0;
  return 0;
}

int parse_text_field(attr_desc_t *desc, const std::string &info, const std::string &extras, const parse_ctx &)
{
  auto *t = static_cast<text_attr_desc_t *>(qn_calloc(1, sizeof(text_attr_desc_t)));
  desc->t_info = t;
  // The number picks one of three forms. Info "80" with extras "1" gives maximum length 80, width
  // 50, height 0 and required. Info "-1,30,2,200,1" gives width 30, height 2, maximum length 200
  // and required, and the extras are ignored. Any other number takes the defaults.
  int n = read_int(info.c_str());
  if (n > 0) {
    t->max_len = n;
    t->nWidth = 50;
    t->nHeight = 0;
    t->required = !extras.empty() && extras[0] == '1';
  } else if (n == -1) {
    // -1,width,height,maximum length,required; reading stops at the first
    // missing item.
    std::vector<std::string_view> items = split_runs(info, ",");
    size_t have = items.size();
    auto item = [&](size_t i) { return read_int(std::string(items[i]).c_str()); };
    int width = have > 1 ? item(1) : 0;
    int height = have > 2 ? item(2) : 0;
    t->nWidth = width == 0 ? 50 : width;
    t->nHeight = height < 1 ? 0 : height;
    if (have > 3) {
      int max_len = item(3);
      t->max_len = max_len == 0 ? 10 : max_len;
    } else {
      t->max_len = -1;
    }
    t->required = have > 4 && item(4) != 0;
    dprintf("Text Attr v2\n");
    dprintf("Width %i\n", t->nWidth);
    dprintf("Height %i\n", t->nHeight);
    dprintf("MaxLen %i\n", t->max_len);
  } else {
    t->max_len = 10;
    t->nWidth = 50;
    t->nHeight = 0;
    t->required = 0;
  }
  return 0;
}

int parse_label(attr_desc_t *desc, const std::string &info, const std::string &, const parse_ctx &)
{
  desc->lbl_info = static_cast<label_attr_desc_t *>(qn_calloc(1, sizeof(label_attr_desc_t)));
  desc->lbl_info->value = qn_strdup(info.c_str());
  desc->lbl_info->max_len = static_cast<int>(strlen(desc->lbl_info->value));
  return 0;
}

// A pane's caption; the label (given in place of the extras) names the pane.
int parse_pane(attr_desc_t *desc, const std::string &info, const std::string &label, const parse_ctx &ctx)
{
  // Compared exactly, case included, so "text1" is refused although type names match in any case.
  if (label != "TEXT1" && label != "TEXT2") {
    eprintf("\nERROR! TEXT_PANE attributes must be named ");
    eprintf("TEXT1 %s TEXT%d\n\n", "or", 2);
    return 1;
  }
  return parse_label(desc, info, label, ctx);
}

int parse_time_stamp(attr_desc_t *desc, const std::string &info, const std::string &extras, const parse_ctx &)
{
  auto *t = static_cast<time_attr_desc_t *>(qn_calloc(1, sizeof(time_attr_desc_t)));
  desc->time_info = t;
  t->writable = 1;
  std::string fmt = info.substr(0, info.find_first_of("\t\n"));
  // A stamp without a format returns here with the default one, before the keys in the extras are
  // read.
  if (fmt.empty()) {
    t->fmt = qn_strdup(Default_time_fmt);
    t->has_time = time_in_fmt(t->fmt);
    return 0;
  }
  t->fmt = qn_strdup(fmt.c_str());
  t->has_time = time_in_fmt(t->fmt);
  // Errors in keys are reported; the stamp keeps its defaults for them.
  for (std::string_view token : split_runs(extras, ", \n"))
    parse_time_val(t, std::string(token).c_str());
  return 0;
}

// Collects the choices of an info field: names separated by commas and
// blanks, and "file:<name>" for the choices of a file in the table directory.
int parse_choices(attr_desc_t *desc, const std::string &info, const std::string &extras, const parse_ctx &ctx)
{
  // Names and files build one linked list in the order of the field, with tail at the link to fill
  // next. If file f holds "x y", then "a,file:f b" gives a, x, y, b and num_choices 4.
  attr_choice_item_t *list = nullptr;
  attr_choice_item_t **tail = &list;
  int cnt = 0;
  for (std::string_view piece : split_runs(info, ", \t")) {
    std::string token(piece);
    if (token.size() >= 5 && strncasecmp(token.c_str(), "file:", 5) == 0) {
      std::string name = token.substr(5);
      // Only files of the group's own table directory may feed a list.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        eprintf("Invalid choice file name '%s': only a file of '%s' may be named\n", name.c_str(), qn_table_dir());
      } else {
        std::string path = std::string(qn_table_dir()) + "/" + name;
        // The result is not needed: a file that cannot be read has been reported and adds nothing,
        // and the remaining choices still count.
        load_attr_choices(path.c_str(), ctx.track_choice_file, &list, &cnt);
      }
      // The load appended to the list without moving tail, so tail must run to the new end, or the
      // next name would overwrite the link to the file's choices.
      while (*tail != nullptr)
        tail = &(*tail)->next;
    } else {
      auto *item = static_cast<attr_choice_item_t *>(qn_calloc(1, sizeof(attr_choice_item_t)));
      item->choice = qn_strdup(token.c_str());
      item->file = ctx.track_choice_file ? qn_strdup("") : nullptr;
      *tail = item;
      tail = &item->next;
      cnt++;
    }
    if (cnt > QN_MAX_CHOICES)
      break;
  }
  if (cnt > QN_MAX_CHOICES) {
    eprintf("Exceeded limitation of [%d] choices for X_OF_MANY and/or ", QN_MAX_CHOICES);
    eprintf("ONE_OF_MANY attribute in group [%s].\n", group_name().c_str());
    eprintf("...Ignoring excess choices.\n");
    // Only the count is lowered. The list keeps its surplus items, which the copy below does not
    // reach and free_attr_choice_list frees.
    cnt = QN_MAX_CHOICES;
  }

  auto *l = static_cast<list_attr_desc_t *>(qn_calloc(1, sizeof(list_attr_desc_t)));
  desc->l_info = l;
  l->num_choices = cnt;
  l->num_rows = extras.empty() ? 0 : read_int(extras.c_str());
  l->choice_string = static_cast<char **>(qn_calloc(cnt + 1, sizeof(char *)));
  if (ctx.track_choice_file)
    l->choice_file_list = static_cast<char **>(qn_calloc(cnt + 1, sizeof(char *)));
  int i = 0;
  for (attr_choice_item_t *p = list; p != nullptr && i < cnt; p = p->next, i++) {
    l->choice_string[i] = p->choice;
    // The string now belongs to the descriptor; without the NULL, freeing the list would free it
    // too.
    p->choice = nullptr;
    if (ctx.track_choice_file) {
      l->choice_file_list[i] = p->file != nullptr ? p->file : qn_strdup("");
      p->file = nullptr;
    }
  }
  free_attr_choice_list(list);
  return 0;
}

// ---------------------------------------------------------------- the file

void add_obsolete_label(const std::string &label)
{
  auto *entry = static_cast<obsoleted_attrs_t *>(qn_calloc(1, sizeof(obsoleted_attrs_t)));
  entry->label = qn_strdup((label + group_name()).c_str());
  entry->next = Obsoleted_attrs;
  Obsoleted_attrs = entry;
}

// Matches in any case, unlike attr_desc_to_type; NULL for an unknown name.
const valid_type_t *find_row(const std::string &name)
{
  for (int i = 0; i < Num_rows; i++)
    if (strcasecmp(valid_type[i].name, name.c_str()) == 0)
      return &valid_type[i];
  return nullptr;
}

// Owns the descriptors while the file is read.
struct desc_list {
  // Until release, these descriptors are freed by the destructor, so an error return of the reader
  // can leave at once.
  std::vector<attr_desc_t *> descs;
  ~desc_list()
  {
    if (!descs.empty())
      qn_free_attr_desc_array(release());
  }
  // Hands the descriptors over as a NULL-terminated array and empties the vector, so the
  // destructor then frees nothing. An empty list still gives an array, holding just the NULL.
  attr_desc_t **release()
  {
    if (descs.empty() || descs.back() != nullptr)
      descs.push_back(nullptr);
    auto **array = static_cast<attr_desc_t **>(qn_calloc(static_cast<int>(descs.size()), sizeof(attr_desc_t *)));
    for (size_t i = 0; i < descs.size(); i++)
      array[i] = descs[i];
    descs.clear();
    return array;
  }
};

void saw_line(const char *path, int line, const std::string &type_name)
{
  eprintf("    '%s' line %d ... saw '%s'\n", path, line, type_name.c_str());
}

} // namespace

// ---------------------------------------------------------------- interfaces

int load_attr_choices(const char *filename, int track_choice_file, attr_choice_item_t **list, int *cnt)
{
  // Appends to *list and adds to *cnt without resetting either, so *list must be NULL or a proper
  // list. The text is read whole first: on a failure, which returns 1, both stay as they were. The
  // limit on choices is left to parse_choices.
  std::string text;
  switch (read_whole_file(filename, text, get_client_mode(), true)) {
  case WHOLE_FILE_READ:
    break;
  case WHOLE_FILE_NOT_MEASURED:
    eprintf("Unable to stat %s\n", filename);
    return 1;
  default:
    eprintf("Unable to open %s for read\n", filename);
    return 1;
  }
  char *base = track_choice_file ? basename(filename) : nullptr;
  attr_choice_item_t **tail = list;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  for (const table_line &line : table_lines(text))
    for (std::string_view piece : split_runs(line.text, " \t,")) {
      auto *item = static_cast<attr_choice_item_t *>(qn_calloc(1, sizeof(attr_choice_item_t)));
      item->choice = qn_strdup(std::string(piece).c_str());
      item->file = base != nullptr ? qn_strdup(base) : nullptr;
      *tail = item;
      tail = &item->next;
      (*cnt)++;
    }
  free(base);
  return 0;
}

void free_attr_choice_list(attr_choice_item_t *list)
{
  while (list != nullptr) {
    attr_choice_item_t *next = list->next;
    free(list->choice);
    free(list->file);
    free(list);
    list = next;
  }
}

int parse_time_val(time_attr_desc_t *time_info, const char *token)
{
  if (time_info == nullptr || token == nullptr)
    return -1;
  // Only the token's first letter, whose case counts, and the text after '=' matter: "I=15" sets
  // inc to 15 and "W=n" clears writable. A token that fails returns -1 and leaves the structure
  // unchanged.
  for (const time_key_t &key : time_keys) {
    if (token[0] != key.id)
      continue;
    const char *eq = strchr(token, '=');
    if (eq == nullptr) {
      eprintf("Bad token - %s.  No '=' found\n", token);
      return -1;
    }
    const char *value = eq + 1;
    char *field = reinterpret_cast<char *>(time_info) + key.member;
    switch (key.kind) {
    case KEY_NUMBER:
      *reinterpret_cast<int *>(field) = read_int(value);
      break;
    // A value beginning with Y or y sets the flag; anything else, even nothing, clears it.
    case KEY_FLAG:
      *reinterpret_cast<int *>(field) = value[0] == 'Y' || value[0] == 'y';
      break;
    case KEY_TEXT: {
      char **text = reinterpret_cast<char **>(field);
      free(*text);
      *text = qn_strdup(value);
      break;
    }
    }
    return 0;
  }
  eprintf("Invalid token %s specified.\n", token);
  return -1;
}

int qn_read_attr_desc_array(attr_desc_t ***attr_desc_array, int *num, int is_issue_group, int track_choice_file)
{
  // The caller's array is freed before anything is read, so its pointer must be initialised. A
  // failed read leaves NULL and 0, not the earlier descriptors.
  qn_free_attr_desc_array(*attr_desc_array);
  *attr_desc_array = nullptr;
  *num = 0;

  int mode = get_client_mode();
  std::string path = std::string(qn_table_dir()) + "/Attributes";
  std::string text;
  whole_file_t got = read_whole_file(path.c_str(), text, mode, true);
  // The second name is tried only when Attributes could not be opened; a file that opens but
  // cannot be measured or read is an error.
  if (got == WHOLE_FILE_NOT_OPENED) {
    std::string old_path = std::string(qn_table_dir()) + "/File_attr_desc";
    got = read_whole_file(old_path.c_str(), text, mode, true);
    if (got == WHOLE_FILE_NOT_OPENED) {
      eprintf("%s: Unable to open '%s'\n", Reader, path.c_str());
      return 1;
    }
    path = old_path;
  }
  if (got == WHOLE_FILE_NOT_MEASURED) {
    eprintf("%s: Unable to stat '%s'\n", Reader, path.c_str());
    return 1;
  }
  if (got == WHOLE_FILE_NOT_READ) {
    eprintf("%s: Unable to open '%s'\n", Reader, path.c_str());
    return 1;
  }

  const char *p = path.c_str();
  parse_ctx ctx{track_choice_file};
  desc_list built;
  bool have_state = false;
  for (const table_line &line : table_lines(text)) {
    std::vector<std::string_view> fields = split_runs(line.text, "\t");
    if (fields.size() < 3) {
      eprintf("%s: Line %d of '%s'\n", Reader, line.number, p);
      eprintf("                     has incorrect syntax.\n");
      // The line as it stands, TABs and all: the log writer would show a
      // value's TAB as a blank.
      eprintf(" Line: ");
      for (size_t at = 0;;) {
        const size_t tab = line.text.find('\t', at);
        const size_t end = tab == std::string::npos ? line.text.size() : tab;
        eprintf(tab == std::string::npos ? "%.*s\n" : "%.*s\t", static_cast<int>(end - at), line.text.c_str() + at);
        if (tab == std::string::npos)
          break;
        at = tab + 1;
      }
      eprintf(" Expecting 3 TAB separated fields.\n");
      return 1;
    }
    std::string type_name(fields[0]);
    std::string label(fields[1]);
    std::string info(fields[2]);
    std::string extras = fields.size() > 3 ? std::string(fields[3]) : std::string();

    const valid_type_t *row = find_row(type_name);
    if (row == nullptr) {
      eprintf("%s: Unknown attribute type\n", Reader);
      eprintf("    '%s' line %d ... '%s'\n", p, line.number, type_name.c_str());
      return 1;
    }
    if (row->type == BINARY)
      add_obsolete_label(label);
    if (row->type == STATE) {
      if (have_state) {
        eprintf("Only 1 STATE attribute is allowed.\n");
        saw_line(p, line.number, type_name);
        return 1;
      }
      have_state = true;
    }
    // Descriptors are counted, not lines, so comments may come before the title, but a BINARY line
    // may not.
    if (is_issue_group && built.descs.empty() && row->type != TEXT_FIELD) {
      // The first attribute of an issue is its title: value slot 0.
      eprintf("%s: First attribute in an issues \n", Reader);
      eprintf("    Attributes file MUST be a TEXT_FIELD \n");
      saw_line(p, line.number, type_name);
      return 1;
    }
    if (!is_issue_group && row->issues_only) {
      eprintf("%s: Only the issues tool \n", Reader);
      eprintf("    Attributes file can use a %s type \n", row->name);
      saw_line(p, line.number, type_name);
      return 1;
    }
    // No descriptor is made, so a BINARY line takes no place in the array; its table row also has
    // no parser to call.
    if (row->type == BINARY)
      continue;

    auto *desc = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    desc->type = row->type;
    // Listed before parsing, so that a parser's failure frees this descriptor too, at that point
    // still without a label.
    built.descs.push_back(desc);
    int ret = row->parser(desc, info, row->type == TEXT_PANE ? label : extras, ctx);
    if (ret != 0) {
      eprintf("Problems parsing attributes on line ");
      eprintf("%d of:\n\t'%s'\n", line.number, p);
      return ret;
    }
    desc->label = qn_strdup(label.c_str());
  }

  std::vector<attr_desc_t *> &d = built.descs;
  // Panes can only be called TEXT1 or TEXT2, so this allows at most one of each. The type test in
  // the inner loop's condition skips the scan for other types.
  for (size_t i = 0; i < d.size(); i++)
    for (size_t j = i + 1; d[i]->type == TEXT_PANE && j < d.size(); j++)
      if (d[j]->type == TEXT_PANE && strcmp(d[i]->label, d[j]->label) == 0) {
        eprintf("Duplicate TEXT_PANE names - %s is %s\n", d[j]->label, p);
        return 1;
      }
  // The links follow the array's order. The bound is written as i + 1 < size because size - 1
  // would wrap around when there are no descriptors.
  for (size_t i = 0; i + 1 < d.size(); i++)
    d[i]->next = d[i + 1];
  // Taken before release, which adds the NULL and then empties the vector that d refers to. A file
  // without descriptors succeeds with 0 and an array of one NULL.
  int count = static_cast<int>(d.size());
  *attr_desc_array = built.release();
  *num = count;
  return 0;
}

int is_obsoleted_attr(const char *label)
{
  if (label == nullptr)
    return 0;
  // The group is looked up at each call, so the answer depends on which group is current.
  std::string key = std::string(label) + group_name();
  for (obsoleted_attrs_t *p = Obsoleted_attrs; p != nullptr; p = p->next)
    if (key == p->label)
      return 1;
  return 0;
}

void free_obsoleted_attrs()
{
  while (Obsoleted_attrs != nullptr) {
    obsoleted_attrs_t *next = Obsoleted_attrs->next;
    free(Obsoleted_attrs->label);
    free(Obsoleted_attrs);
    Obsoleted_attrs = next;
  }
}

int set_ft_index(file_summary_t *item, attr_desc_t **attr_desc)
{
  if (item == nullptr)
    return 0;
  // Both are reset first, so -1 remains when no attribute fits; the first fitting one wins. A
  // match at position 2 whose value has oom_index 4 gives fta_index 2 and ftc_index 4.
  item->fta_index = -1;
  item->ftc_index = -1;
  if (attr_desc == nullptr)
    return 0;
  // Searched every time: an array read again may reuse the old address.
  for (int i = 0; attr_desc[i] != nullptr; i++) {
    const attr_desc_t *d = attr_desc[i];
    if (!attr_is_one_of_many(d->type) || d->label == nullptr)
      continue;
    if (strcasecmp(d->label, "filetype") != 0 && strcasecmp(d->label, "file_type") != 0)
      continue;
    item->fta_index = static_cast<short>(i);
    // attr_val runs parallel to attr_desc, so it must have an entry for position i; without values
    // the index stays -1.
    item->ftc_index = item->attr_val != nullptr ? item->attr_val[i].oom_index : -1;
    break;
  }
  return 0;
}

int attr_desc_to_type(const char *name)
{
  if (name == nullptr)
    return -1;
  // Exact match, case included; an unknown name gives -1.
  for (int i = 0; i < Num_rows; i++)
    if (strcmp(valid_type[i].name, name) == 0)
      return valid_type[i].type;
  return -1;
}

const char *attr_type_to_desc(int type)
{
  for (int i = 0; i < Num_rows; i++)
    if (valid_type[i].type == type)
      return valid_type[i].name;
  return nullptr;
}

int attr_index_to_info(int row, const char **name, int *issues_only)
{
  // A caller can count up from 0 until the result is 0 to list the types. Outside the range the
  // name becomes NULL and *issues_only is left alone.
  if (row < 0 || row >= Num_rows) {
    if (name != nullptr)
      *name = nullptr;
    return 0;
  }
  if (name != nullptr)
    *name = valid_type[row].name;
  if (issues_only != nullptr)
    *issues_only = valid_type[row].issues_only;
  return 1;
}

int attr_type_check(int type)
{
  return attr_is_one_of_many(type) || attr_is_x_of_many(type);
}

int attr_changeable_type(int row, const char **name, int type)
{
  if (row < 0 || row >= Num_rows) {
    if (name != nullptr)
      *name = nullptr;
    return 0;
  }
  if (name != nullptr)
    *name = valid_type[row].name;
  // A type may change only within its own family, one-of-many or x-of-many; a type of neither
  // family gives 0 for every row. The name has already been set, so it is valid even when the
  // answer is 0.
  int to = valid_type[row].type;
  return (attr_is_one_of_many(type) && attr_is_one_of_many(to)) || (attr_is_x_of_many(type) && attr_is_x_of_many(to));
}
