/*
 * Wraps the text in single quotes byte by byte, so it's becomes 'it'\''s'.
 */
#include "qn_shell_quote.h"

std::string shell_quote(const char *text)
{
  std::string q = "'";
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += '\'';
  return q;
}
