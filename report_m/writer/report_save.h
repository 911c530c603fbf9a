#ifndef REPORT_SAVE_H
#define REPORT_SAVE_H

// The writer of the report definitions files: saving a format, filter or
// definition, deleting one, and the test whether a saved definition still
// names a format or filter. Each save and delete fetches the file that
// Report_locale chooses whole from the central server, stores the fetched
// bytes as "<file>.BAK", then stores the new text: the other entries and the
// comment lines keep their order, empty lines go, and the saved entry moves
// to the end after its label line.
//
// The values come as plain records, filled by the window of the entry's
// kind. Texts of any length are taken. Plain texts (titles, descriptions,
// patterns, user lists, dates, chart sizes, attribute values) are written
// with TAB, CR and LF turned into blanks; the escaped texts of a format (its
// four delimiters, title, header, footer and date format) keep TAB and LF as
// the two characters "\t" and "\n" and have CR turned into a blank. So no
// value can split a line or add a field.
//
// Messages of a failure go to Rpt_error_msg (report_engine.h).

#include <cstddef>
#include <string>
#include <vector>

// A format as the Format window holds it.
struct rpt_format_values_t {
  // Output kind toggles; the first set of File, Pie Chart, Bar Chart, HTML
  // (in this order) is written, none when none is set.
  int file = 0;
  int pie_chart = 0;
  int bar_chart = 0;
  int html = 0;
  int numeric_values = 0;
  int attr_names = 0;
  int sequence = 0;
  int count = 0;
  int sum = 0;
  int min = 0;
  int max = 0;
  int avg = 0;
  int total = 0;
  int state_avg = 0;
  // Escaped texts.
  std::string record_delim, field_delim, item_delim, value_delim;
  std::string title, header, footer, date_format;
  // Plain texts, as typed.
  std::string chart_width, chart_height;
};

// One row of the Filter window's output-column list: its text and its
// column code (an attribute's index from 0, or a special column's -1..-9).
struct rpt_column_values_t {
  std::string text;
  int code = 0;
};

// One attribute of the Filter window's panel.
struct rpt_attribute_values_t {
  std::string label;
  int type = 0;          // attr_type_t
  int has_sort_menu = 1; // 0: the rank is written as 0
  int sort_rank = 0;     // 0 none, 1 to 4 for Sort 1st to 4th
  // TEXT_FIELD, TIME_STAMP ("<from> to <to>") and TEXT: the text as typed.
  std::string text;
  // CHECK_BOX: the toggles as a bit set (bit n for toggle n).
  int toggle_bits = 0;
  // The choice kinds: the labels of the selected choices, in choice order.
  std::vector<std::string> chosen;
};

// A filter as the Filter window holds it. Which of the group-kind settings
// are written depends on the current group's kind.
struct rpt_filter_values_t {
  std::vector<rpt_column_values_t> columns;
  int match_typing = 0;
  // Issues groups.
  int case_match = 0;
  int invert_order = 0;
  int sort_by_mod_date = 0;
  // Versions groups (use_regex also threads and projects groups).
  int use_regex = 0;
  int ignore_binary = 0;
  int binary = 0;
  std::string regex;
  int checked_in = 0;
  int checked_out = 0;
  int checked_out_by_me = 0;
  int checked_out_by_who = 0;
  std::string by_who;
  int trunk = 0;
  int branch = 0;
  int modified = 0;
  std::string mod_date;
  std::vector<rpt_attribute_values_t> attributes;
};

// A definition as the Definition window holds it. A selected format or
// filter is its list row's text ("Weekly *" for a Database entry): the
// name is the text without its decoration and the locale 1 when the
// decoration says Database, else 0. Empty: none selected.
struct rpt_definition_values_t {
  std::string title;
  std::string description;
  std::string format_row;
  std::string filter_row;
};

// The values of one entry; save_rpt_setup reads the member of its kind.
struct rpt_entry_t {
  rpt_format_values_t format;
  rpt_filter_values_t filter;
  rpt_definition_values_t definition;
};

// The output text of the save or delete under way: its used length, its
// capacity and its growth step, set afresh by each save and delete.
extern size_t BfrLen;
extern size_t BfrSize;
extern size_t ChunkSize;

// Appends str to buf (BfrSize bytes, BfrLen of them used): while the text
// and its NUL do not fit, ChunkSize doubles and BfrSize grows by it. The
// buffer may move; the new one is returned.
char *bufcat(char *buf, const char *str);

// Saves the entry of kind report_type named id (its list decorations are
// cut off id in place) into the file Report_locale chooses. 0 when stored;
// -1 with the message in Rpt_error_msg. Nothing is stored when the name is
// empty or holds a TAB or a line break, or when the file could not be read:
// a file counts as missing (and is worked on as empty) only when the server
// cannot open it and it does not exist. "Unable to create temporary file
// [<file>.BAK]." when the backup cannot be stored (the file is then left as
// it was), "Unable to write file [<file>].\n" when the file cannot.
int save_rpt_setup(char *id, int report_type, const rpt_entry_t *entry);

// Removes the entry of kind type named name (used as it is) from the file
// Report_locale chooses: its lines, its label line and its default line.
// 0, or -1 with the message in Rpt_error_msg, under the same rules as a
// save.
int delete_rpt_entry(const char *name, int type);

// 1 when a saved definition of any group, in the personal or the shared
// file, names the format (type 0) or filter (type 1) id (decorations cut)
// with the locale Report_locale holds; else 0. A file that cannot be
// fetched counts as empty. Report_locale is left as it was.
int find_rpt_setup(const char *id, int type);

#endif
