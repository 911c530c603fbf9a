// The STATE and ATTRIBUTE lines of an Info file, rewritten for an edited
// definition: renamed states, attributes and values take their new names,
// deleted ones leave. Every other line is kept as it is, and so is the
// free text after the key lines' end marker.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attr_editor.h"
#include "attr_kinds.h"
#include "qn_info_file.h"
#include "table_text.h"

namespace {

std::string flat(const char *text)
{
  return flatten_text(text != nullptr ? text : "");
}

bool same(const char *previous, const std::string &word)
{
  return previous != nullptr && *previous != '\0' && word == previous;
}

const attr_value_list *value_was(const group_attr_table &e, const std::string &word)
{
  for (int i = 0; i < e.value_list_count; i++)
    if (same(e.value_list[i].orig_value, word))
      return &e.value_list[i];
  return nullptr;
}

std::string trimmed(std::string_view piece)
{
  const char *blanks = " \t";
  size_t start = piece.find_first_not_of(blanks);
  if (start == std::string_view::npos)
    return "";
  size_t end = piece.find_last_not_of(blanks);
  return std::string(piece.substr(start, end - start + 1));
}

// The values of a choice line taken over to their new names; those that
// match no remaining value leave.
std::string mapped_values(const group_attr_table &e, const std::string &values)
{
  std::string out;
  for (std::string_view piece : split_runs(values, ",")) {
    const std::string word = trimmed(piece);
    if (word.empty())
      continue;
    const attr_value_list *v = value_was(e, word);
    if (v == nullptr || v->delete_flag != 0)
      continue;
    // A one-of-many value is one choice, read back only as it stands.
    if (attr_is_one_of_many(e.type))
      return flat(v->value);
    out += flat(v->value) + ",";
  }
  return out;
}

bool mapped_kind(int type)
{
  return attr_is_one_of_many(type) || attr_is_x_of_many(type);
}

// The line rewritten; false when it leaves the file.
bool rewrite_line(std::string_view line, const group_attr_table *defs, int count, const group_attr_table *state,
                  std::string *out)
{
  std::vector<std::string_view> f = split_runs(line, "\t");
  const std::string key = f.empty() ? "" : std::string(f[0]);
  if (key != "STATE" && key != "ATTRIBUTE") {
    *out = line;
    return true;
  }
  if (f.size() < 2)
    return false;
  const std::string second(f[1]);
  const std::string third = f.size() > 2 ? std::string(f[2]) : "";
  if (key == "STATE") {
    if (state == nullptr)
      return false;
    const attr_value_list *v = value_was(*state, second);
    if (v != nullptr && v->delete_flag != 0)
      return false;
    *out = v != nullptr && v->rename_flag != 0 ? "STATE\t" + flat(v->value) + "\t" + third : std::string(line);
    return true;
  }
  for (int a = 0; a < count; a++) {
    const group_attr_table &e = defs[a];
    if (!same(e.orig_label, second))
      continue;
    if (e.delete_flag != 0)
      return false;
    if (e.rename_flag == 0)
      break;
    *out = "ATTRIBUTE\t" + flat(e.label) + "\t" + (mapped_kind(e.type) ? mapped_values(e, third) : third);
    return true;
  }
  *out = line;
  return true;
}

} // namespace

std::string rewrite_info_text(const std::string &text, const group_attr_table *defs, int count)
{
  const group_attr_table *state = nullptr;
  for (int a = 0; a < count && state == nullptr; a++)
    if (defs[a].type == STATE && defs[a].delete_flag == 0)
      state = &defs[a];
  std::string out;
  out.reserve(text.size() + 64);
  const size_t marker = strlen(QN_INFO_TERMINATOR);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool ended = end != std::string::npos;
    if (!ended)
      end = text.size();
    const std::string_view line(text.data() + at, end - at);
    if (line.substr(0, marker) == QN_INFO_TERMINATOR) {
      out.append(text, at, std::string::npos);
      break;
    }
    std::string kept;
    if (rewrite_line(line, defs, count, state, &kept)) {
      out += kept;
      if (ended)
        out += '\n';
    }
    at = end + 1;
  }
  return out;
}
