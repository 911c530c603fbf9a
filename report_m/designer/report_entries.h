#ifndef REPORT_ENTRIES_H
#define REPORT_ENTRIES_H

// The saved entries of the report definitions files as the designer's
// windows use them: one loaded into its window, the lists of saved names,
// and the report engine run over the program's items. Each works on the
// file Report_locale chooses (report_engine.h). Report types of the file:
// 0 format, 1 filter, 2 definition.

#include <X11/Intrinsic.h>

// How a window takes the lines of a saved entry: begin before the first
// (none when null), line for each (key: the setting key; value: the third
// field; number: its integer value, negative taken as 0; extra: the fourth
// field or ""), end after the last (none when null).
struct rpt_entry_reader {
  void (*begin)();
  void (*line)(const char *id, const char *key, const char *value, int number, const char *extra);
  void (*end)();
};

// Loads the saved entry id (decorations cut) of report_type into its
// window through the window's reader. -1 when the type is unknown or the
// file cannot be fetched (the window is left as it was), else 0.
int load_rpt_setup(const char *id, int report_type, const rpt_entry_reader &reader);
// Appends the formats and the current group's filters of the file to the
// two lists, each sorted, Database names with " *", the locale as row data.
// -1 when the file cannot be fetched ("No init file: %s found.\n" in
// Rpt_error_msg), else 0.
int populate_rpt_list_options(Widget format_list, Widget filter_list);
// Empties both lists and fills them from the Database file, then the
// personal one; Report_locale is kept. The personal pass's result.
int repopulate_rpt_list_options(Widget format_list, Widget filter_list);
// Fills a list with the sorted names of one report type of the file, the
// locale as row data.
int load_rpt_list(Widget list, int report_type);
// Selects the first row whose text without decoration is name; its row
// (from 1) or 0.
int SetListItem(Widget list, const char *name);
// Deletes the first row whose text without decoration is name and whose
// row data is locale; the number of rows left.
int RemoveListItem(Widget list, const char *name, int locale);
// Runs the report engine over the program's items into a new report file:
// with First_time 0 and show_results set the report of the loaded settings
// is written and shown; with First_time 1 the engine only takes the items
// again. A refusal shows the engine's message over the Definition window
// (the main window before it exists). The engine's result.
int do_rpt_filter(int First_time, int show_results);

#endif
