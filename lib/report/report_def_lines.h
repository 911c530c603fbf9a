#ifndef REPORT_DEF_LINES_H
#define REPORT_DEF_LINES_H

// The lines of the report definitions files, as every reader and the writer
// see them: the files' names, the keys of an entry's lines, of its label line
// and of its default line, and a line's TAB-separated fields.
//
// Keys of formats carry "*" where the keys of filters and definitions carry
// the current group (qn_group_name):
//   entry   "*.*.report_format.<name>:"   "*.<group>.report_<kind>.<name>:"
//   label   "*.*.REPORT_FORMAT_LABEL:"    "*.<group>.REPORT_<KIND>_LABEL:"
//   default "*.*.REPORT_FORMAT_DEFAULT:"  "*.<group>.REPORT_<KIND>_DEFAULT:"

#include <string>
#include <string_view>
#include <vector>

// The full path of the file Report_locale chooses and the path the central
// server knows it by: "<universe>/Report_definitions/Database" for the
// shared file (locale 1), else ".../definitions.<USER>". false (after a
// message) when USER cannot name a personal file.
bool rpt_definition_paths(std::string *full, std::string *relative);

// The keys of an entry of kind report_type (RPT_FORMAT, RPT_FILTER,
// RPT_DEFINITION) in the current group. An empty or NULL name gives the key
// of the entry without a name ("*.*.report_format:").
std::string rpt_entry_key(int report_type, const char *name);
std::string rpt_label_key(int report_type);
std::string rpt_default_key(int report_type);

// The first four TAB-separated fields of a line (without its line end);
// count says how many the line has, at most 4. A field ends at the next TAB,
// so a fourth field holds no TAB.
struct rpt_line_fields {
  std::string_view field[4];
  int count = 0;
};
rpt_line_fields rpt_split_line(std::string_view line);

// Whether the first field of a line (rpt_split_line's field[0]) is key,
// found without splitting the rest of the line.
bool rpt_first_field_is(std::string_view line, std::string_view key);

// The line that starts at *at in text, without its line end; *at moves past
// the line end. false at the end of the text.
bool rpt_next_line(std::string_view text, size_t *at, std::string_view *line);

// Every line whose first field is exactly key, in file order, split.
std::vector<rpt_line_fields> rpt_keyed_lines(std::string_view text, const std::string &key);

#endif
