// Issue numbers out of issue names.
#include "issue_number.h"

#include <climits>
#include <cstring>

#include "qn_diag.h"
#include "qn_group_kinds.h"

long long issue_digits(std::string_view text, long long cap, size_t max_digits)
{
  long long number = 0;
  size_t digits = 0;
  for (char c : text) {
    if (digits == max_digits)
      break;
    if (c < '0' || c > '9')
      continue;
    digits++;
    number = number > (cap - (c - '0')) / 10 ? cap : number * 10 + (c - '0');
  }
  return number;
}

int convert_issue_number(const char *text)
{
  if (text == nullptr)
    return 0;
  // Display names grow with the number (I1000-000 has nine characters), so
  // the bound is the longest name an int gives, not a fixed width.
  size_t len = strcspn(text, ":");
  long long number = issue_digits(std::string_view(text, len), INT_MAX + 1LL);
  if (len > QN_ISSUENAME_SIZE - 1 || number > INT_MAX) {
    eprintf("convert_issue_number() - Invalid string - %s\n", text);
    return 0;
  }
  return static_cast<int>(number);
}

bool is_issue_display_name(const char *text, const char *group)
{
  if (text == nullptr)
    return false;
  const size_t len = strnlen(text, QN_ISSUENAME_SIZE);
  if (len == 0 || len > QN_ISSUENAME_SIZE - 1)
    return false;
  const long long number = issue_digits(std::string_view(text, len), INT_MAX + 1LL);
  if (number < 1 || number > INT_MAX)
    return false;
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, static_cast<int>(number), group);
  return strcmp(name, text) == 0;
}
