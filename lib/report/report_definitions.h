#ifndef REPORT_DEFINITIONS_H
#define REPORT_DEFINITIONS_H

// Saved report entries (formats, filters, definitions) in the universe's
// report definitions files, fetched whole from the central server and read
// into the report engine's state (report_engine.h).
//
// A file is lines of TAB-separated fields: an entry's prefix
// ("*.<group>.report_<kind>.<name>:", formats "*.*.report_format.<name>:"),
// a key and a value, and on a filter's attribute lines a fourth field with
// the attribute's filter value.

#include <cstddef>

// Loads the entry of kind report_type (RPT_FORMAT, RPT_FILTER,
// RPT_DEFINITION) named id from the shared file (locale 1) or the user's
// (any other locale). The list decorations of strip_report_name are cut off
// id in place; an empty or NULL id names the entry without a name. 0 when a
// line of the entry was read, else -1. Report_locale is left as it was.
// The engine must have taken its descriptors (rpt_filter with First_time).
int get_rpt_setup(const char *prog_name, char *id, int report_type, int locale);

// The full path of the file Report_locale chooses and the path the server
// knows it by, into the caller's buffers of the sizes given. -1 (both
// buffers emptied) when USER cannot name a personal file or a path does not
// fit.
int GetReportSaveFile(char *full_name, size_t full_size, char *relative_name, size_t relative_size);

// Cuts a list decoration (" *", " (Database)", " (Personal)") off the name
// in place: 0 for " (Personal)", else 1 for " *" or " (Database)", else 0.
int strip_report_name(char *name);

// Reads the text ("<start> to <end>" in the attribute's date format) as the
// inclusive range of TIME_STAMP attribute index into Time_stamp[index]. A
// date without a time of day covers whole days; a missing or unreadable end
// leaves that end open.
void set_rpt_filter_time_val(int index, const char *str);

#endif
