#ifndef ISSUE_NUMBER_H
#define ISSUE_NUMBER_H

// The number of an issue as users and scripts write it: a display name
// such as "I..12-345", a plain number, or either followed by a colon and an
// issues group.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The decimal digits of the text read as one number, every other character
// skipped: at most max_digits of them, and the value stays at cap once it
// reaches it (so a caller sees "too large" without an overflow).
long long issue_digits(std::string_view text, long long cap, size_t max_digits = SIZE_MAX);

// The decimal digits before the first ':' (other characters skipped) as a
// number; 0 for no text or no digits. A name part longer than any display
// name (QN_ISSUENAME_SIZE - 1 characters) or a number beyond an int is
// reported on standard error and gives 0.
int convert_issue_number(const char *text);

// Whether the text is exactly the display name make_issuename_string gives
// its own number (from 1 on) in the issues group: what may name an issue
// that outside input asks for, before it reaches a request or a path.
bool is_issue_display_name(const char *text, const char *group);

#endif
