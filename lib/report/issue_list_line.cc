// The issue list's line, its date columns and its order.
#include "issue_list_line.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "attr_kinds.h"
#include "report_sorter.h"

namespace {

// Half a year: younger times show their hour, older ones their year.
constexpr double Recent_seconds = 15768000.0;
constexpr int Seconds_per_day = 86400;
constexpr int Lowest_rank = 1;
constexpr int Highest_rank = 4;
// The name key, the end mark and the date key always have their places.
constexpr int Attribute_keys = RPT_SORT_KEYS - 3;

char Time_text[100];
char Day_text[32];

// %h of the C locale.
const char Months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void two_digits(char *at, int n, char lead)
{
  at[0] = n >= 10 ? static_cast<char>('0' + n / 10) : lead;
  at[1] = static_cast<char>('0' + n % 10);
}

// "%h %e %H:%M", or with year "%h %e  %Y", as strftime writes them in the C
// locale, into out (13 bytes): a page of thousands of issues writes one for
// every line. False, having written nothing, in another locale (a program
// that set its own names its months in its language) or for a year of other
// than four digits.
bool c_locale_date(const struct tm &local, bool year, char *out)
{
  const int y = local.tm_year + 1900;
  if (local.tm_mon < 0 || local.tm_mon > 11 || (year && (y < 1000 || y > 9999)))
    return false;
  const char *locale = setlocale(LC_TIME, nullptr);
  if (locale == nullptr || (strcmp(locale, "C") != 0 && strcmp(locale, "POSIX") != 0))
    return false;
  memcpy(out, Months[local.tm_mon], 3);
  out[3] = ' ';
  two_digits(out + 4, local.tm_mday, ' ');
  out[6] = ' ';
  if (year) {
    out[7] = ' ';
    two_digits(out + 8, y / 100, '0');
    two_digits(out + 10, y % 100, '0');
  } else {
    two_digits(out + 7, local.tm_hour, '0');
    out[9] = ':';
    two_digits(out + 10, local.tm_min, '0');
  }
  out[12] = '\0';
  return true;
}

issue_sort_hook_t Sort_hook = nullptr;
cfunc_t Keys[RPT_SORT_KEYS] = {{RPT_KEY_NAME, 0}, {RPT_KEY_END, 0}};
int Invert = 0;

void build_keys(const issue_sort_view_t &view)
{
  int n = 0;
  for (int rank = Lowest_rank; rank <= Highest_rank; rank++)
    for (int k = 0; k < view.count && view.descs != nullptr && view.ranks != nullptr; k++) {
      const attr_desc_t *d = view.descs[k];
      const int kind = d != nullptr ? rpt_sort_key_kind(d->type) : 0;
      if (view.ranks[k] == rank && kind != 0 && n < Attribute_keys)
        Keys[n++] = {kind, k};
    }
  if (view.by_mod_date)
    Keys[n++] = {RPT_KEY_MOD_DATE, 0};
  Keys[n++] = {RPT_KEY_NAME, 0};
  Keys[n] = {RPT_KEY_END, 0};
  Invert = view.invert;
}

// Value 0 as a text; the descriptor says which member of the value is set.
const char *title_text(const file_summary_t *issue, const attr_desc_t *first)
{
  if (first == nullptr || issue->attr_val == nullptr)
    return "";
  const attr_val_t &v = issue->attr_val[0];
  if (first->type == TEXT_FIELD || first->type == TEXT)
    return v.text_string != nullptr ? v.text_string : "";
  if (attr_is_one_of_many(first->type) && v.oom_index >= 0 && v.oom_index < attr_num_choices(first) &&
      first->l_info->choice_string != nullptr && first->l_info->choice_string[v.oom_index] != nullptr)
    return first->l_info->choice_string[v.oom_index];
  return "";
}

// Texts put one after the other into a buffer of room bytes, cut where it
// is full, as snprintf would.
struct LinePieces {
  char *line;
  size_t room;
  size_t used = 0; // characters in line
  size_t full = 0; // characters of all the pieces

  void put(const char *text, size_t n)
  {
    full += n;
    const size_t take = std::min(n, room - 1 - used);
    memcpy(line + used, text, take);
    used += take;
  }
  void put(const char *text) { put(text, strlen(text)); }
  void put(char c)
  {
    full++;
    if (used + 1 < room)
      line[used++] = c;
  }
  // The characters the whole text has, or room - 1 when it was cut.
  int end()
  {
    line[used] = '\0';
    return static_cast<int>(full < room ? full : room - 1);
  }
};

} // namespace

const char *issue_timestring_at(time_t t, time_t now)
{
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    snprintf(Time_text, sizeof Time_text, "%12s", "");
    return Time_text;
  }
  const double d = static_cast<double>(now) - static_cast<double>(t);
  const bool recent = d < Recent_seconds;
  if (c_locale_date(local, !recent, Time_text))
    return Time_text;
  const char *format = recent ? "%h %e %H:%M" : "%h %e  %Y";
  if (strftime(Time_text, sizeof Time_text, format, &local) == 0)
    snprintf(Time_text, sizeof Time_text, "%12s", "");
  return Time_text;
}

const char *issue_daystring_at(time_t t, time_t now)
{
  // Whole 64-bit times: a difference never wraps to another age.
  const long long days = (static_cast<long long>(now) - static_cast<long long>(t)) / Seconds_per_day;
  // "%4lld" without the formatter: a page of thousands of issues writes one
  // for every line.
  char back[24];
  int n = 0;
  const unsigned long long magnitude = static_cast<unsigned long long>(days);
  unsigned long long left = days < 0 ? 0 - magnitude : magnitude;
  do {
    back[n++] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left != 0);
  if (days < 0)
    back[n++] = '-';
  int at = 0;
  for (; at < 4 - n; at++)
    Day_text[at] = ' ';
  while (n > 0)
    Day_text[at++] = back[--n];
  Day_text[at] = '\0';
  return Day_text;
}

const char *issue_timestring(time_t t)
{
  return issue_timestring_at(t, time(nullptr));
}

const char *issue_daystring(time_t t)
{
  return issue_daystring_at(t, time(nullptr));
}

int format_line(const file_summary_t *issue, const attr_desc_t *first, char *line, size_t room, int date, int days)
{
  if (line == nullptr || room == 0)
    return 0;
  line[0] = '\0';
  if (issue == nullptr)
    return 0;
  const char *name = issue->filename != nullptr ? issue->filename : "";
  const char *title = title_text(issue, first);
  // The pieces of "%s %s%s%s%s%s%s%s", put together without the formatter:
  // the list calls this for every row of every rebuild.
  const size_t name_len = strlen(name);
  if (!date && !days) {
    // The main list's usual row, the name and the title: in one go when it
    // fits.
    const size_t title_len = strlen(title);
    if (name_len + 1 + title_len < room) {
      memcpy(line, name, name_len);
      line[name_len] = ' ';
      memcpy(line + name_len + 1, title, title_len + 1);
      return static_cast<int>(name_len + 1 + title_len);
    }
  }
  const time_t when = issue->last_modified_sec;
  LinePieces out{line, room};
  out.put(name, name_len);
  out.put(' ');
  if (date) {
    out.put(' ');
    out.put(issue_timestring(when));
    out.put("  ", 2);
  }
  if (days && !date)
    out.put(' ');
  if (days) {
    out.put(issue_daystring(when));
    out.put(" days  ", 7);
  }
  out.put(title);
  return out.end();
}

void set_issue_sort_hook(issue_sort_hook_t hook)
{
  Sort_hook = hook;
}

void issue_sort_keys()
{
  issue_sort_view_t view;
  if (Sort_hook != nullptr)
    Sort_hook(&view);
  build_keys(view);
}

void issue_sorter(file_summary_t ***summary, int *summary_num)
{
  issue_sort_keys();
  if (summary == nullptr || summary_num == nullptr)
    return;
  rpt_sort_items(*summary, *summary_num, Keys, Invert);
}

std::string issue_sort_key_text()
{
  std::string text = std::to_string(Invert);
  for (int i = 0; i < RPT_SORT_KEYS; i++) {
    text += ' ' + std::to_string(Keys[i].type) + ':' + std::to_string(Keys[i].avi);
    if (Keys[i].type == RPT_KEY_END)
      break;
  }
  return text;
}

int isorter(const void *a, const void *b)
{
  return rpt_compare_items(*static_cast<file_summary_t *const *>(a), *static_cast<file_summary_t *const *>(b), Keys,
                           Invert);
}
