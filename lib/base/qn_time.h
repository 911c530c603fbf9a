#ifndef QN_TIME_H
#define QN_TIME_H

// Time stamps and time texts. Times are seconds since the epoch, shown in the
// local time zone. Parsing uses the library's own strptime, which reads
// English names and ASCII white space whatever the process's locale.

#include <ctime>

#include "qn_strptime.h"

// A change stamp of the central server: stamps order by sec, then inc, and
// two stamps of one process never compare equal.
struct qn_time_t {
  int sec; // low 32 bits of the current time
  int inc; // stamps made before this one in the same second by this process
};
static_assert(sizeof(qn_time_t) == 8, "qn_time_t is two 32-bit fields");

// One report date format: the label shown to the user and its strftime format.
struct date_format_t {
  const char *str;
  const char *fmt;
};

// The report date formats: 14 rows, then a row of two null pointers. Row 0
// ("Custom") stands for a format of the user's own; row 1 is the default.
extern const date_format_t date_format[15];

// The conversions that make a format show a time of day.
extern const char *const Time_fmt[13];

// The standard time text "%Y/%m/%d,%H:%M:%S" of t in local time, in a static
// buffer that the next call overwrites. A negative t, or one above
// 999999999999, means now; the empty text when t cannot be shown.
const char *qn_timestring(time_t t);

// t in local time by a strftime format, as a new text (at most 511
// characters; free() it). A t of 0 or less, or 4294967295, is shown as 0; a
// time that falls in 1969, or that cannot be formatted, gives the empty text.
char *qn_fmt_time(time_t t, const char *fmt);

// Fills a unique change stamp, newer than every stamp this process made
// before and later than the second it was told of (qn_time_after_second).
void qn_time(qn_time_t *stamp);

// Every later stamp of this process falls in a second after sec: for the
// newest second read back from stored records, which keep no count, so an
// earlier run may have given out that second's stamps with any count.
void qn_time_after_second(time_t sec);

// The local time a text gives when read by a strptime format; -1 when the
// text does not parse. Fields the format does not set are 0, except the day
// of the month, which is 1.
time_t qn_timeval(const char *text, const char *fmt);

// 1 when the format shows a time of day (any Time_fmt entry occurs in it).
int time_in_fmt(const char *fmt);

const date_format_t *get_date_format();
const date_format_t *get_rpt_default_format();

#endif
