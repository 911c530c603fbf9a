// Issue numbers out of issue names.
#include "issue_number.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "qn_diag.h"
#include "qn_group_kinds.h"

int convert_issue_number(const char *text)
{
  if (text == nullptr)
    return 0;
  // Display names grow with the number (I1000-000 has nine characters), so
  // the bound is the longest name an int gives, not a fixed width.
  size_t len = strcspn(text, ":");
  long long number = 0;
  bool too_big = false;
  for (size_t i = 0; i < len && !too_big; i++)
    if (isdigit(static_cast<unsigned char>(text[i]))) {
      number = number * 10 + (text[i] - '0');
      too_big = number > INT_MAX;
    }
  if (len > QN_ISSUENAME_SIZE - 1 || too_big) {
    eprintf("convert_issue_number() - Invalid string - %s\n", text);
    return 0;
  }
  return static_cast<int>(number);
}
