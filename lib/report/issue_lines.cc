// Issue list lines and their two date columns.
#include "issue_lines.h"

#include <cstdio>

namespace {

issue_column_switch_t Date_column = nullptr;
issue_column_switch_t Days_column = nullptr;
// The address of the owner's pointer, not the array itself, so format_line() sees a new array as
// soon as the owner swaps it.
attr_desc_t ***Attr_source = nullptr;

bool holds_text(const attr_desc_t *first)
{
  // An unknown descriptor counts as a text, so callers passing NULL must have a text as value 0.
  return first == nullptr || first->type == TEXT_FIELD || first->type == TEXT;
}

// Half a year in seconds: older times show their year instead of the hour.
constexpr double Half_year = 15768000.0;

} // namespace

const char *issue_timestring(time_t t)
{
  static char text[100];
  struct tm local {};
  localtime_r(&t, &local);
  // A time ahead gives a negative age, which falls under the half year and shows the hour.
  const double age = static_cast<double>(time(nullptr) - t);
  // After a 0 from strftime() the buffer's contents are undefined, hence the reset to an empty
  // text.
  if (strftime(text, sizeof text, age < Half_year ? "%h %e %H:%M" : "%h %e  %Y", &local) == 0)
    text[0] = '\0';
  return text;
}

const char *issue_daystring(time_t t)
{
  static char text[32];
  // The division drops the fraction toward zero: 200000 seconds give "   2", and a time one hour
  // ahead gives "   0".
  snprintf(text, sizeof text, "%4d", static_cast<int>((time(nullptr) - t) / 86400));
  return text;
}

int format_issue_line(const file_summary_t *issue, const attr_desc_t *first, char *line, int date_column,
                      int days_column)
{
  const char *name = issue != nullptr && issue->filename != nullptr ? issue->filename : "";
  const char *title = issue != nullptr && issue->attr_val != nullptr && holds_text(first) &&
                              issue->attr_val[0].text_string != nullptr
                          ? issue->attr_val[0].text_string
                          : "";
  const time_t mod = issue != nullptr ? issue->last_modified_sec : 0;
  // Both date texts can stand in one call because each has its own static buffer. With days alone,
  // an issue "12" that is 3 days old gives "12", two blanks, "   3", " days  " and the title; with
  // both columns off, just "12", a blank and the title.
  int n = snprintf(line, ISSUE_LINE_SIZE, "%s %s%s%s%s%s%s%s", name, date_column ? " " : "",
                   date_column ? issue_timestring(mod) : "", date_column ? "  " : "",
                   days_column && !date_column ? " " : "", days_column ? issue_daystring(mod) : "",
                   days_column ? " days  " : "", title);
  if (n < 0) {
    line[0] = '\0';
    return 0;
  }
  // snprintf() returns the length the uncut line would have: for 3000 the text was cut and 2047 is
  // returned.
  return n < ISSUE_LINE_SIZE ? n : ISSUE_LINE_SIZE - 1;
}

void set_issue_line_columns(issue_column_switch_t date_column, issue_column_switch_t days_column,
                            attr_desc_t ***attr)
{
  Date_column = date_column;
  Days_column = days_column;
  Attr_source = attr;
}

void format_line(file_summary_t *issue, char *line)
{
  // Looked up afresh for every line; NULL at either level leaves the descriptor unknown.
  const attr_desc_t *first = Attr_source != nullptr && *Attr_source != nullptr ? (*Attr_source)[0] : nullptr;
  format_issue_line(issue, first, line, Date_column != nullptr && Date_column(),
                    Days_column != nullptr && Days_column());
}
