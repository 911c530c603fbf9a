#ifndef FILTER_ENGINE_H
#define FILTER_ENGINE_H

// The web interface's filter and sort engine. For one run it holds one
// selection per attribute of the issues group, loaded from a filter/sort
// file; it decides whether an issue summary passes them and sorts a summary
// array by the file's sort positions and options.
//
// It works on the group's descriptor array (Attr_descs, NULL-terminated) and
// on summaries whose attr_val[i] belongs to descriptor i. Every problem is
// reported through page_error (page.h: an alert in the Enhanced page mode, an
// error block otherwise) and processing goes on.
//
// The filter/sort file. Lines are read in pieces of at most 1023 bytes (a
// longer line is read as several lines); a line's "\n" is not part of it.
// Empty lines and lines that begin with '#' are skipped. Every other line is
// split at its first three tabs into keyword, name, number and value (the
// value is the rest of the line); a line without a keyword is skipped, a
// missing number counts as 0 and a missing value as "".
//
//   DATABASE<TAB>universe<TAB>group      opens a section; the lines after it
//                                        apply only when both equal the
//                                        rules' UNIVERSE and GROUP exactly
//   SORT<TAB>Invert|Mod_date|Case<TAB>0|1
//                                        a sort option and its flag
//   FILTER<TAB>label<TAB>position<TAB>value
//                                        the selection of the attribute with
//                                        that label (exact, first in array
//                                        order) and its sort position 0-4
//
// Lines before the first DATABASE line and sections of another universe or
// group are ignored. FILTER values by kind:
//   - ONE_OF_MANY, ONE_OF_MANY_STACK, ONE_OF_MANY_LIST, X_OF_MANY,
//     X_OF_MANY_LIST, STATE: choice texts separated by commas and blanks;
//     a piece that is no choice is ignored; none selected: no test;
//   - TEXT_FIELD: a regular expression ("" no test), matched against the
//     issue's text with the C library's re_comp syntax ("\(" groups, "\|"
//     alternates), letters of either case with the "Case" option;
//   - CHECK_BOX, BINARY: 0 (the value must be clear), 1 (must be set), 2 or
//     3 (no test), as a decimal number whose low byte counts;
//   - TIME_STAMP: "from,to" in seconds since the epoch, both ends included
//     (64-bit decimal numbers; one alone, or "", is no test);
//   - LABEL, TEXT_PANE, STATE_TEXT, TEXT: kept or ignored, never tested.
//
// Files (the web working directory is QN_VK_TMP, the universe's Vantik):
// the administrator's user/sys_filter.<group>.<user>, else
// user/sys_filter.<group>.default; the user's startup file
// user/filter_sort.<user>; the session's own file, named by the central
// server (Session_fs_file).
//
// A page first clears every summary's meRejectedByFilter, applies the system
// filter (load, sort, validate every summary), then loads the user's file,
// sorts, and validates the summaries it shows: load_page_filters does all but
// the last step. meRejectedByFilter accumulates over the loads of a run, so
// an issue the system filter rejected stays out.

#include <ctime>
#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

static_assert(sizeof(time_t) == 8, "time ranges are 64-bit");

// ---- loading

// Discards the previous selections, reads the file and sets which attributes
// are tested. An empty path reads nothing: no attribute is tested, but
// terminated issues fail from now on. 1 when the file cannot be opened
// ("read_selection_file(): unable to open '<path>'", nothing tested), else 0.
int set_selections_from_file(const char *path, attr_desc_t **attrs, int count);
// The reading step of set_selections_from_file: *selections becomes a new
// array of one cleared slot per attribute (see get_filter_selections), which
// the file's lines then fill. 0, or 1 when the file cannot be opened. The
// array belongs to the engine: use it only through set_selections_from_file.
int read_selection_file(attr_desc_t **attrs, int count, attr_val_t **selections, const char *path);

// ---- testing and sorting

// 1 when the issue passes the loaded selections, 0 when not. A summary marked
// meRejectedByFilter fails; a folder passes; before any load every issue
// passes; after one a terminated issue fails. The tests run in array order
// and the first that fails leaves the summary marked.
int validate_filter(file_summary_t *issue, attr_desc_t **attrs, int count);
// Sorts the *count pointers of *issues in place: the attributes at sort
// positions 1st to 4th (several at one position in array order; choices by
// index, states by number, texts by strcmp, time stamps newest first; other
// kinds give no key; at most 17 keys), then with "Mod_date" the
// modification date newest first, then the name. "Invert" reverses every
// key.
void filter_sort_issues(file_summary_t ***issues, int *count, attr_desc_t **attrs, int n);

// ---- what the Filter and Sort page reads and sets

// The loaded selections (NULL before a load), one attr_val_t slot per
// attribute: xom_selected for the choice kinds and STATE (one flag per
// choice), text_string for TEXT_FIELD, LABEL and TEXT_PANE (never NULL),
// checked for CHECK_BOX and BINARY (0-3) and for TIME_STAMP (1 when a whole
// range was given); and the sort positions (0 none, 1-4). Either pointer may
// be NULL.
void get_filter_selections(attr_val_t **selections, int **sort_positions);
// The range of TIME_STAMP attribute i (0 and 0 when none was loaded).
void get_filter_time_range(int i, time_t *from, time_t *to);
// The three sort flags. They keep their values from load to load until a
// SORT line sets them; the sort-option rows (Sort_options) follow the lines.
void set_case_sensitive(int flag); // case-insensitive matching := !flag
void set_invert_order(int flag);
void set_sort_by_mod_date(int flag);
int filter_invert_order();
int filter_sort_by_mod_date();
int filter_case_insensitive();

// ---- the order of a page

// <QN_VK_TMP>/<name>.
std::string filter_working_file(const std::string &name);
// The system filter file of the user in the group, when one exists: the
// user's own, else the group's default; "" when neither exists.
std::string sys_filter_file(const char *group, const char *user);
// Clears meRejectedByFilter of count summaries.
void clear_filter_marks(file_summary_t **issues, int count);
// Clears the marks; with a system filter file for the group and user, loads
// it, sorts and validates every summary (marking those it rejects); then
// loads user_file (a path; "" for none) and sorts by it. The caller
// validates the summaries it shows. set_selections_from_file's result for
// user_file.
int load_page_filters(file_summary_t ***issues, int *count, attr_desc_t **attrs, int n, const char *group,
                      const char *user, const std::string &user_file);

#endif
