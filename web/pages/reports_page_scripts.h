#ifndef REPORTS_PAGE_SCRIPTS_H
#define REPORTS_PAGE_SCRIPTS_H

// The report scripts of the group's Reports table as the web's Reports page
// offers them (the table's reader and its rules: reports_table.h). A label
// without a command is told on the debug output.

#include <vector>

#include "reports_table.h"

extern std::vector<report_script_t> Report_scripts;

// Fills Report_scripts from <table directory>/Reports. A table that cannot be
// opened gives the error page "Unable to open Table/Reports file." and ends
// the run (-1). 0.
int load_report_scripts();

#endif
