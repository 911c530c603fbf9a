#ifndef NOTICE_OUTPUT_H
#define NOTICE_OUTPUT_H

// What qn_notice tells its calling script on standard output.

#include <string>

// A typed value as it may stand between double quotes in a line the script
// evaluates with the shell: '"', '\' and '$' get a backslash, a backquote
// becomes an apostrophe, every other byte stays.
std::string notice_shell_value(const char *value);
// The line for one field: name="value" and a line break.
std::string notice_field_line(const char *name, const char *value);

#endif
