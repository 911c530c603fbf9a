#ifndef QN_STRPTIME_H
#define QN_STRPTIME_H

#include <ctime>

// Parses text by fmt into *tm, setting only the fields the format names.
// Returns the position after the parsed text, or NULL when the text does not
// match, a number is out of bounds or the format holds an unknown conversion.
const char *qn_strptime(const char *text, const char *fmt, struct tm *tm);

#endif
