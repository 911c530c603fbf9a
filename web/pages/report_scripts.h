#ifndef REPORT_SCRIPTS_H
#define REPORT_SCRIPTS_H

// The report scripts of the group's Reports table as the web's Reports page
// offers them. The page reads the table itself: it has no menu separators,
// no environment mode and no printing, so it keeps less of each line than
// the Issues program does.
//
// A line is trimmed of leading and trailing characters below "!"; empty
// lines and "#" lines are skipped. The label runs to the first tab
// ("SEPARATOR" entries are skipped), the command is the next word (ended by
// a blank, tab or the line's end), and one option word may follow: when it
// holds "name" the script is run once over a list file of the issue names,
// otherwise once per issue. A label without a command is skipped with a
// debug line. At most 64 entries, in file order; a label is cut to 79
// characters and a command to 1027.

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
extern std::vector<report_script_t> Report_scripts;

// Fills Report_scripts from <table directory>/Reports. A table that cannot be
// opened gives the error page "Unable to open Table/Reports file." and ends
// the run (-1). 0.
int load_report_scripts();
// The same from the named file: 0, or -1 when it cannot be opened (nothing
// is written).
int read_report_scripts(const std::string &path, std::vector<report_script_t> *scripts);

#endif
