#ifndef ISSUE_LINES_H
#define ISSUE_LINES_H

// The text of one issue's line in an issue list (the GUI's main list, the
// web's list): the name, the optional modification-date and age columns,
// and the title (the item's first attribute value).

#include <ctime>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

enum { ISSUE_LINE_SIZE = 2048 };

// The modification time as a 12-character local date: "%h %e %H:%M" within
// half a year (and for a time ahead), else "%h %e  %Y". A static buffer,
// overwritten by the next call.
const char *issue_timestring(time_t t);
// Whole days since the time, "%4d". A static buffer of its own.
const char *issue_daystring(time_t t);

// The line with the columns asked for, cut to ISSUE_LINE_SIZE - 1
// characters; the characters written. The title is shown only when the
// group's first attribute (first, NULL when not known) holds a text.
int format_issue_line(const file_summary_t *issue, const attr_desc_t *first, char *line, int date_column,
                      int days_column);

// Where format_line reads its two column switches and the group's
// attribute descriptors (the address of the list owner's array); without
// them both columns are off and the title is taken for a text.
typedef int (*issue_column_switch_t)();
void set_issue_line_columns(issue_column_switch_t date_column, issue_column_switch_t days_column,
                            attr_desc_t ***attr);
// The row formatter the main list's filter is bound with: the line in a
// buffer of ISSUE_LINE_SIZE characters, with the columns the switches give.
void format_line(file_summary_t *issue, char *line);

#endif
