#ifndef REPORT_FORMAT_RULES_H
#define REPORT_FORMAT_RULES_H

// What the Report Format window decides without a display: the preset each
// output kind starts from, which row of the date format menu a format text
// belongs to, the option summary of the right footer, and the window's
// values compared with the snapshot taken at its last opening, load, save or
// reset.

#include <string>

// Output kinds, as numbered by the Definition window's New Format entries
// and by sformats.
enum { RPT_KIND_FILE = 0, RPT_KIND_HTML = 1, RPT_KIND_PIE = 2, RPT_KIND_BAR = 3 };

// Everything the window holds: the kind toggles, the option and summary
// toggles and its ten texts (delimiters, title, header and footer escaped as
// stored; the chart size as typed).
struct rpt_format_state_t {
  int file = 0, html = 0, pie_chart = 0, bar_chart = 0;
  int numeric_values = 0, attr_names = 0, sequence = 0;
  int count = 0, sum = 0, min = 0, max = 0, avg = 0, total = 0, state_avg = 0;
  std::string record_delim, field_delim, item_delim, value_delim;
  std::string title, header, footer, date_format;
  std::string chart_width, chart_height;
};

// The state with the preset of the kind applied: delimiters, adornments,
// chart size and toggles replaced, the kind toggles left to the caller, the
// date format kept. An unknown kind leaves the state as it was.
void apply_rpt_format_preset(int kind, rpt_format_state_t *state);

// The word of the set kind toggle, tested in the order File, Pie Chart, Bar
// Chart, HTML; "" when none is set.
const char *rpt_format_kind_word(const rpt_format_state_t &state);

// The date format menu's row for a format text: the first row after
// "Custom" whose format equals it, else 0 ("Custom").
int rpt_date_format_row(const char *format);

// The right footer's option summary.
std::string rpt_format_option_summary(const rpt_format_state_t &state);

// A chart size as the engine takes it: the typed number when it is a
// whole number from 1 to 2147483647, else 0 (the engine's default size).
int rpt_chart_size(const std::string &text);

// 1 when the window differs from the snapshot in the kind word, a toggle or
// a text, else 0.
int rpt_format_changed(const rpt_format_state_t &snapshot, const rpt_format_state_t &now);

#endif
