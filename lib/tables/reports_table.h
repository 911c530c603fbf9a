#ifndef REPORTS_TABLE_H
#define REPORTS_TABLE_H

// The report scripts of a group's Reports table as the web reads them, and
// as the version-control daemon, which runs them for the web, knows them.
// The table has no menu separators, no environment mode and no printing
// here, so less of each line is kept than the Issues program keeps.
//
// A line is trimmed of leading and trailing characters below "!"; empty
// lines and "#" lines are skipped. The label runs to the first tab
// ("SEPARATOR" entries are skipped), the command is the next word (ended by
// a blank, tab or the line's end), and one option word may follow: when it
// holds "name" the script is run once over a list file of the issue names,
// otherwise once per issue. A label without a command is skipped. At most
// 64 entries, in file order; a label is cut to 79 characters and a command
// to 1027.

#include <string>
#include <vector>

enum {
  REPORT_SCRIPT_MAX = 64,
  REPORT_LABEL_MAX = 79,
  REPORT_COMMAND_MAX = 1027,
};

struct report_script_t {
  std::string label;
  std::string command;
  bool names_only = false;
};

// Told of a label the table names no command for (the label, the table's
// path).
typedef void (*report_label_note_t)(const std::string &label, const std::string &path);

// Reads the table of that path: 0, or -1 when it cannot be opened (nothing
// is written). no_command, when given, hears of each label without a
// command.
int read_report_scripts(const std::string &path, std::vector<report_script_t> *scripts,
                        report_label_note_t no_command = nullptr);

#endif
