// The lines qn_notice prints for a script to evaluate.
#include "notice_output.h"

#include <cstring>

std::string notice_shell_value(const char *value)
{
  std::string out;
  if (value == nullptr)
    return out;
  // At most every byte doubled.
  out.reserve(2 * strlen(value) + 1);
  for (const char *p = value; *p != '\0'; p++) {
    switch (*p) {
    case '"':
    case '\\':
    case '$':
      out += '\\';
      out += *p;
      break;
    case '`':
      out += '\'';
      break;
    default:
      out += *p;
    }
  }
  return out;
}

std::string notice_field_line(const char *name, const char *value)
{
  return std::string(name != nullptr ? name : "") + "=\"" + notice_shell_value(value) + "\"\n";
}
