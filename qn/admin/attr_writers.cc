// The new table files of an edited definition: the texts, and the writers
// that put them into the update's new files. Every label, value, text and
// promoter is written flattened, so that none can split a line or a field.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "admin_groups.h"
#include "attr_editor.h"
#include "attr_kinds.h"
#include "qn_attr_types.h"
#include "table_text.h"

namespace {

// Turns an array of edited attributes into the text of each table and writes it to the update's
// new files. The text functions only build strings and pass over deleted entries, and most of them
// run a small row builder through per_attribute. The writers pair such a text with its table name
// in write_table, or loop over referenced_files for the choice files. Nothing goes live here:
// update_group_files swaps the files in later, so the writers must run after the verification has
// staged the tables and before that swap.
std::string flat(const char *text)
{
  return flatten_text(text != nullptr ? text : "");
}

// Decides both how the info field is built and whose values are searched for choice files, so
// every file named in an Attributes line is also one that gets written.
bool choice_kind(int type)
{
  return attr_is_one_of_many(type) || attr_is_x_of_many(type) || type == STATE;
}

const char *yes_no(int flag)
{
  return flag != 0 ? "Y" : "N";
}

// The info field of a choice attribute: its values, a run of consecutive
// values from one choice file written once as "file:<name>".
std::string choice_info(const group_attr_table &e)
{
  std::string out;
  std::string run_file;
  bool in_run = false;
  for (int i = 0; i < e.value_list_count; i++) {
    const attr_value_list &v = e.value_list[i];
    // A deleted value is passed over before the run state is touched, so deleting the middle one
    // of three values from the same file still leaves one "file:" entry.
    if (v.delete_flag != 0)
      continue;
    const std::string file = flat(v.choice_file);
    // Only neighbours are merged. With red, then a and b from file F, then blue, then c from F,
    // the result is "red, file:F, blue, file:F": blue ends the run, so F is named again and the
    // order of the values is kept.
    if (!file.empty() && in_run && file == run_file)
      continue;
    in_run = !file.empty();
    run_file = file;
    if (!out.empty())
      out += ", ";
    out += file.empty() ? flat(v.value) : "file:" + file;
  }
  return out;
}

std::string info_field(const group_attr_table &e)
{
  if (choice_kind(e.type))
    return choice_info(e);
  switch (e.type) {
  case TEXT_FIELD:
    return std::to_string(e.length);
  case CHECK_BOX:
  case BINARY:
    return e.checkbox != 0 ? "Yes" : "No";
  case LABEL:
  case TEXT_PANE: {
    std::string text = flat(e.text);
    // An empty text becomes one space, so the third column of these types is never empty.
    return text.empty() ? " " : text;
  }
  case TIME_STAMP: {
    const attr_timestamp &t = e.timestamp;
    char keys[128];
    // The longest result, with an eleven-character number, is 30 characters, well within the
    // buffer.
    snprintf(keys, sizeof keys, "\tI=%d,P=%s,R=%s,U=%s,W=%s", t.auto_inc, yes_no(t.auto_load), yes_no(t.required),
             yes_no(t.auto_update), yes_no(t.writeable));
    // The tab before the keys is added after flattening, which would not let it through. A time
    // stamp's line therefore has four tab-separated fields, not three.
    return flat(t.setting) + keys;
  }
  default:
    return "-- Invalid attr type [" + std::to_string(e.type) + "]";
  }
}

// The choice files the definition references, each once, in the order of
// first reference.
std::vector<std::string> referenced_files(const group_attr_table *defs, int count)
{
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (int a = 0; a < count; a++) {
    const group_attr_table &e = defs[a];
    if (e.delete_flag != 0 || !choice_kind(e.type))
      continue;
    for (int i = 0; i < e.value_list_count; i++) {
      const attr_value_list &v = e.value_list[i];
      const std::string file = flat(v.choice_file);
      // The insert comes last in the condition on purpose: a deleted value must not mark its file
      // as seen, or a later live reference to the same file would be lost.
      if (v.delete_flag == 0 && !file.empty() && seen.insert(file).second)
        files.push_back(file);
    }
  }
  return files;
}

// The text of the attributes not deleted: each one's piece as piece_of
// makes it, in order; a piece that is a block of lines is followed by an
// empty line when it is not empty.
template <typename Piece>
std::string per_attribute(const group_attr_table *defs, int count, bool blocks, Piece piece_of)
{
  std::string out;
  for (int a = 0; a < count; a++) {
    const group_attr_table &e = defs[a];
    if (e.delete_flag != 0)
      continue;
    const std::string piece = piece_of(e);
    out += piece;
    // Pieces "a\n" and "" give "a\n\n": an attribute without rows adds no empty line. If no
    // attribute has rows the text stays empty, which lets update_group_files leave a table absent
    // that was absent before.
    if (blocks && !piece.empty())
      out += "\n";
  }
  return out;
}

// Writes the text into the new version of the table; 0 or 1.
int write_table(const char *name, const std::string &text)
{
  // For a table staged by the verification this returns the file already opened; a negative index
  // means no file could be opened, and nothing is written.
  int index = open_new_table_file(name);
  return index < 0 ? 1 : write_new_file(index, text);
}

} // namespace

// Gives definition_sound the same list that write_choice_files later walks, so each name is
// checked before a file is created under it.
std::vector<std::string> choice_files_of(const group_attr_table *defs, int count)
{
  return referenced_files(defs, count);
}

std::string attribute_file_text(const group_attr_table *defs, int count)
{
  return per_attribute(defs, count, false, [](const group_attr_table &e) {
    return flat(e.type_desc) + "\t" + flat(e.label) + "\t" + info_field(e) + "\n";
  });
}

// The first live attribute that references the file supplies all of its text; values a later
// attribute holds for the same file are not merged in. Each value takes one line, and values from
// the attribute's other files are left out.
std::string choice_file_text(const group_attr_table *defs, int count, const std::string &file)
{
  for (int a = 0; a < count; a++) {
    const group_attr_table &e = defs[a];
    if (e.delete_flag != 0 || !choice_kind(e.type))
      continue;
    std::string out;
    bool referenced = false;
    for (int i = 0; i < e.value_list_count; i++) {
      const attr_value_list &v = e.value_list[i];
      if (v.delete_flag != 0 || flat(v.choice_file) != file)
        continue;
      referenced = true;
      out += flat(v.value) + "\n";
    }
    if (referenced)
      return out;
  }
  return "";
}

std::string bitmaps_file_text(const group_attr_table *defs, int count)
{
  return per_attribute(defs, count, true, [](const group_attr_table &e) {
    std::string block;
    for (int i = 0; i < e.value_list_count; i++) {
      const attr_value_list &v = e.value_list[i];
      const std::string glyph = flat(v.file);
      // Only live values with a glyph get a row, so an attribute without glyphs leaves no trace in
      // Bitmaps.
      if (v.delete_flag == 0 && !glyph.empty())
        block += flat(e.label) + "\t" + flat(v.value) + "\t" + glyph + "\n";
    }
    return block;
  });
}

std::string insensitive_file_text(const group_attr_table *defs, int count)
{
  return per_attribute(defs, count, true, [defs, count](const group_attr_table &e) {
    std::string block;
    for (int i = 0; i < e.insensitive_count; i++) {
      const attr_insensitive &r = e.insensitive[i];
      // The verification has made sure every rule names an attribute.
      if (r.delete_flag == 0 && r.attr_index >= 0 && r.attr_index < count)
        block += flat(e.label) + "\t" + flat(r.value) + "\t" + flat(r.who) + "\t" + flat(defs[r.attr_index].label) +
                 "\n";
    }
    return block;
  });
}

std::string permissions_file_text(const group_attr_table *defs, int count)
{
  return per_attribute(defs, count, false, [](const group_attr_table &e) {
    std::string out;
    for (int i = 0; i < e.value_list_count; i++) {
      const attr_value_list &from = e.value_list[i];
      if (from.delete_flag != 0 || from.permission_list == nullptr)
        continue;
      // The permission list runs parallel to the value list, deleted values included, so it needs
      // value_list_count entries and j must not be compacted. With three values and the second
      // deleted, the first value reads entries 0 and 2 and writes two rows.
      for (int j = 0; j < e.value_list_count; j++) {
        if (e.value_list[j].delete_flag != 0)
          continue;
        const attr_permissions &p = from.permission_list[j];
        out += flat(from.value) + "\t" + flat(p.to) + "\t" + flat(p.who) + "\t" + flat(p.email) + "\n";
      }
      // The empty line closes each source value's rows, not each attribute's, which is why
      // per_attribute is called without blocks here.
      out += "\n";
    }
    return out;
  });
}

std::string promoters_file_text(const group_attr_table *defs, int count)
{
  return per_attribute(defs, count, false, [](const group_attr_table &e) {
    // The pieces are handled as views, so the flattened text is kept in a local that outlives the
    // loop. Each promoter gets a line without its attribute's label.
    const std::string text = flat(e.promoters);
    std::string out;
    for (std::string_view piece : split_runs(text, ","))
      out += std::string(piece) + "\n";
    return out;
  });
}

int write_attribute_file(group_attr_table *defs, int count)
{
  return write_table("Attributes", attribute_file_text(defs, count));
}

int write_choice_files(group_attr_table *defs, int count)
{
  int failed = 0;
  for (const std::string &file : referenced_files(defs, count)) {
    int index = open_new_table_file(file.c_str());
    if (index < 0 || write_new_file(index, choice_file_text(defs, count, file)) != 0) {
      log_update("ERROR: Unable to create choice file [%s]\n", table_path(file.c_str()).c_str());
      failed = 1;
      // One failed file does not stop the others, so the log names each one that failed; the 1
      // returned still keeps put_definition from reaching the swap.
      continue;
    }
    // Only completely written files are noted. The swap places the noted files before the tables,
    // so a new Attributes file never goes live ahead of the choice files it names.
    note_choice_file_written(file, index);
  }
  return failed;
}

int write_bitmaps_file(group_attr_table *defs, int count)
{
  return write_table("Bitmaps", bitmaps_file_text(defs, count));
}

int write_insensitive_file(group_attr_table *defs, int count)
{
  return write_table("Insensitive", insensitive_file_text(defs, count));
}

int write_permissions_file(group_attr_table *defs, int count)
{
  return write_table("Permissions", permissions_file_text(defs, count));
}

int write_promoters_file(group_attr_table *defs, int count)
{
  return write_table("Promoters", promoters_file_text(defs, count));
}
