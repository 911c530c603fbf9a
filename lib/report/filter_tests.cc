// The tests the filters share.
#include "filter_tests.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "attr_kinds.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "text_match.h"

int filter_frame(const file_summary_t *item, bool loaded)
{
  // Tested before is_terminated, so a terminated folder still passes, and so does a terminated
  // item while nothing is loaded.
  if (item->is_dir || !loaded)
    return 1;
  if (item->is_terminated)
    return 0;
  return -1;
}

filter_family_t filter_family(int type)
{
  // The two predicates take whole groups of kinds first; the switch sees only what they leave.
  if (attr_is_one_of_many(type))
    return FILTER_CHOICE;
  if (attr_is_x_of_many(type))
    return FILTER_MULTI;
  switch (type) {
  case TEXT_FIELD:
  case TEXT:
    return FILTER_TEXT;
  case CHECK_BOX:
    return FILTER_CHECK;
  case STATE:
    return FILTER_STATE;
  case TIME_STAMP:
    return FILTER_TIME;
  case LABEL:
  case TEXT_PANE:
    return FILTER_INERT;
  default:
    return FILTER_NO_TEST;
  }
}

namespace {

bool flagged(const qn_boolean_t *flags, int nflags, int k)
{
  // A k outside the array counts as not set, so a flag array shorter than the choice list is never
  // read past its end.
  return flags != nullptr && k >= 0 && k < nflags && flags[k] != 0;
}

} // namespace

bool filter_choice_passes(const attr_val_t &value, int choices, const qn_boolean_t *flags, int nflags)
{
  // Both limits apply: with 5 choices and 3 flags, index 4 is a valid choice but has no flag and
  // fails. A negative index fails too.
  return value.oom_index >= 0 && value.oom_index < choices && flagged(flags, nflags, value.oom_index);
}

bool filter_choices_meet(const attr_val_t &value, int choices, const qn_boolean_t *flags, int nflags)
{
  // xom_selected needs an entry for each of the choices; when it is NULL the loop never starts and
  // the item fails.
  for (int k = 0; value.xom_selected != nullptr && k < choices; k++)
    if (value.xom_selected[k] && flagged(flags, nflags, k))
      return true;
  return false;
}

bool filter_any_flag(const qn_boolean_t *flags, int n)
{
  for (int k = 0; flags != nullptr && k < n; k++)
    if (flags[k])
      return true;
  return false;
}

bool filter_in_range(time_t stamp, time_t low, time_t high)
{
  // A low above high lets no time through.
  return low <= stamp && stamp <= high;
}

std::string wildcard_expression(const char *pattern)
{
  const char *p = pattern != nullptr ? pattern : "";
  // Two bytes per pattern character plus four, so "a.b" gets 10 and an empty pattern 4.
  // convert_to_expr() isn't told the size, so a change to what it writes must keep within this.
  std::vector<char> out(2 * strlen(p) + 4);
  convert_to_expr(p, out.data());
  return out.data();
}

std::string regex_expression(const char *pattern, bool fold)
{
  const char *p = pattern != nullptr ? pattern : "";
  if (!fold || p[0] == '\0')
    return p;
  // make_case_insensitive() takes the pointer's address and may put another buffer there, so it
  // needs a heap copy, and what is freed is the pointer as it stands afterwards.
  char *copy = qn_strdup(p);
  make_case_insensitive(&copy);
  std::string out = copy;
  free(copy);
  return out;
}

bool filter_text_matches(const char *expression, const char *text, int ignore_case)
{
  if (expression == nullptr)
    return false;
  // Only a result of 1 is a match; any other value counts as not found.
  return match_exp(expression, text != nullptr ? text : "", ignore_case, MATCH_WHOLE) == 1;
}

bool filter_name_matches(const char *expression, const char *filename, int ignore_case)
{
  // Kept for the next item: a filter tests every item of a group.
  static thread_local std::vector<char> proper;
  const char *name = filename != nullptr ? filename : "";
  // Room for the full name and its NUL, enough because the result is the name with its suffix
  // dropped.
  proper.resize(strlen(name) + 1);
  filename_proper(name, proper.data());
  return filter_text_matches(expression, proper.data(), ignore_case);
}
