#ifndef REPORT_RUN_H
#define REPORT_RUN_H

// Running a saved report definition by name, as the command-line client and
// the web interface do, and the temporary report files they write into.

// Runs the saved definition report_name of group group_name (the current
// group) into report_file_name: its definition, then its format, then its
// filter are loaded and the report written. locale_string beginning with
// 'd' or 'D' takes the definition from the shared file, anything else from
// the user's. 0 when the report was written; else non-zero with the message
// in Rpt_error_msg and, when an entry was missing, no file written.
// The engine must have been primed, given its sort function and called with
// its first-time flag.
int generate_report_from_cmd_line(const char *report_name, const char *group_name, const char *locale_string,
                                  const char *report_file_name);

// A new temporary report file name ("QNRPT" in the process's temporary
// directory), owned by the list of such names.
char *new_report_file_name();
// Removes every file named by new_report_file_name and empties the list.
void delete_temp_report_files();

#endif
