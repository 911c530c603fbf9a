#ifndef TIME_RANGE_H
#define TIME_RANGE_H

// The inclusive time range a filter text gives for a TIME_STAMP attribute:
// "<from> to <to>" in the attribute's date format, either side optional.
// The report filter and the GUI's list filter read their ranges with it.

#include <ctime>

#include "qn_attr_types.h"

// The inclusive range of a TIME_STAMP attribute.
struct time_stamp_val_t {
  time_t val1;
  time_t val2;
};

// Reads text by the descriptor's format (a NULL format or descriptor part
// reads "%m/%d/%Y %T" with a time of day). The text is split at its first
// " to ". A format without a time of day covers whole days: the earlier
// day from 00:00:00, the later one to 23:59:59, whichever order they were
// written in. A missing side leaves that end open (0, or no upper bound);
// so does a side that does not parse, after the message
// "<caller>(): '<side>' does not match the date format '<fmt>'; that end of
// the range is open.\n" on the error output. The two ends come back
// ordered: val1 <= val2.
time_stamp_val_t parse_time_range(const attr_desc_t *desc, const char *text, const char *caller);

// The upper end of a range without one.
time_t time_range_open_end();

#endif
