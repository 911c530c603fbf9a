/*
 * Works on format settings as plain values, without touching a widget. The window code reads its
 * controls into an rpt_format_state_t, passes it here to be preset, summarised, compared or named
 * by kind, and then shows or stores the result. Nothing is kept between calls, so the answers
 * depend only on the arguments and on the shared tables of kind words and date formats.
 */
#include "report_format_rules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qn_time.h"
#include "report_engine.h"

namespace {

const char Html_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY><CENTER>";
const char Chart_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY bgcolor=\"#ffffff\"><CENTER>";

struct preset_t {
  const char *title, *header, *footer;
  int attr_names, count, total;
};

// Indexed directly by the kind number, so the rows must stay in the order of the RPT_KIND_ values.
const preset_t Presets[] = {
  {"", "", "", 1, 0, 0},                                                      // File
  {Html_title, "<TABLE BORDER>", "</TABLE></CENTER></BODY></HTML>", 1, 0, 1}, // HTML
  {Chart_title, "", "</CENTER></BODY></HTML>", 0, 1, 1},                     // Pie Chart
  {Chart_title, "", "</CENTER></BODY></HTML>", 0, 1, 1},                     // Bar Chart
};

} // namespace

void apply_rpt_format_preset(int kind, rpt_format_state_t *state)
{
  // A number outside the table leaves the state exactly as it was.
  if (kind < 0 || kind >= RPT_NUM_FORMATS)
    return;
  const preset_t &p = Presets[kind];
  // A backslash followed by a letter, two characters each, so that the text field shows the escape
  // and not a real line break or tab.
  state->record_delim = "\\n";
  state->field_delim = "\\t";
  state->item_delim = ", ";
  state->value_delim = "";
  state->title = p.title;
  state->header = p.header;
  state->footer = p.footer;
  state->chart_width = "600";
  state->chart_height = "500";
  state->sequence = 0;
  state->attr_names = p.attr_names;
  state->numeric_values = 0;
  state->count = p.count;
  state->total = p.total;
  state->sum = state->min = state->max = state->avg = state->state_avg = 0;
}

// The order of the tests decides when several toggles are set: with file and html both on, the
// word is that of File.
const char *rpt_format_kind_word(const rpt_format_state_t &state)
{
  if (state.file)
    return sformats[RPT_KIND_FILE];
  if (state.pie_chart)
    return sformats[RPT_KIND_PIE];
  if (state.bar_chart)
    return sformats[RPT_KIND_BAR];
  if (state.html)
    return sformats[RPT_KIND_HTML];
  return "";
}

int rpt_date_format_row(const char *format)
{
  const date_format_t *rows = get_date_format();
  if (format == nullptr)
    return 0;
  // Starts at row 1 because 0 is the answer for no match; a null str ends the table.
  for (int i = 1; rows[i].str != nullptr; i++)
    if (strcmp(rows[i].fmt, format) == 0)
      return i;
  return 0;
}

// The first part present starts with a capital and later ones follow a comma: attr_names, sequence
// and count give "Attr names, seq #s, summary", sequence alone gives "Seq #s".
std::string rpt_format_option_summary(const rpt_format_state_t &s)
{
  std::string text;
  if (s.attr_names && s.numeric_values)
    text = "Attr names, numeric values";
  else if (s.attr_names)
    text = "Attr names";
  else if (s.numeric_values)
    text = "Numeric values";
  if (s.sequence)
    text += text.empty() ? "Seq #s" : ", seq #s";
  if (s.count || s.sum || s.min || s.max || s.avg || s.total || s.state_avg)
    text += text.empty() ? "Summary" : ", summary";
  return text;
}

int rpt_format_changed(const rpt_format_state_t &a, const rpt_format_state_t &b)
{
  // Kinds are compared by their word, so toggles that lead to the same word count as equal.
  if (strcmp(rpt_format_kind_word(a), rpt_format_kind_word(b)) != 0)
    return 1;
  const int toggles_a[] = {a.numeric_values, a.attr_names, a.sequence, a.count, a.sum,
                           a.total,          a.avg,        a.min,      a.max,   a.state_avg};
  const int toggles_b[] = {b.numeric_values, b.attr_names, b.sequence, b.count, b.sum,
                           b.total,          b.avg,        b.min,      b.max,   b.state_avg};
  // The two arrays must list the toggles in the same order. Values are compared as on or off, so 1
  // and 5 are no difference.
  for (size_t i = 0; i < sizeof toggles_a / sizeof toggles_a[0]; i++)
    if ((toggles_a[i] != 0) != (toggles_b[i] != 0))
      return 1;
  const std::string *texts_a[] = {&a.record_delim, &a.field_delim, &a.value_delim, &a.item_delim, &a.title,
                                  &a.header,       &a.footer,      &a.date_format, &a.chart_width, &a.chart_height};
  const std::string *texts_b[] = {&b.record_delim, &b.field_delim, &b.value_delim, &b.item_delim, &b.title,
                                  &b.header,       &b.footer,      &b.date_format, &b.chart_width, &b.chart_height};
  for (size_t i = 0; i < sizeof texts_a / sizeof texts_a[0]; i++)
    if (*texts_a[i] != *texts_b[i])
      return 1;
  return 0;
}

int rpt_chart_size(const std::string &text)
{
  const char *start = text.c_str();
  while (*start == ' ')
    start++;
  // Demanding a digit first rejects signs, which strtol would accept: "-5" and "+5" both give 0.
  if (*start < '0' || *start > '9')
    return 0;
  char *end = nullptr;
  errno = 0;
  long value = strtol(start, &end, 10);
  while (*end == ' ')
    end++;
  // Trailing spaces are allowed but nothing else: " 600 " gives 600, "600px" gives 0. errno
  // reports a number too large for long, and the INT_MAX test covers platforms where long is wider
  // than int.
  if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}
