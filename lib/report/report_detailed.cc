// The detailed report: one row per passing item, its totals and the Total
// row.
#include "report_detailed.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "client_server.h"
#include "history_notes.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_time.h"
#include "report_filter.h"
#include "report_state.h"

namespace {

// Special output columns.
enum {
  // The special columns are negative so that zero and up stay free for attribute indexes; the sign
  // of a type alone tells the two apart.
  COL_NAME = -1,
  COL_MODIFIED = -2,
  COL_VERSION = -3,
  COL_CHECKED_OUT = -4,
  COL_OWNER = -5,
  COL_REASON = -6,
  COL_RELATED = -7,
  COL_PANE_1 = -8,
  COL_PANE_2 = -9,
};

// What one output column writes.
struct column_t {
  // Zero or more indexes both Rpt_Attr_desc and an item's attr_val; negative is one of the COL_
  // values.
  int type;                   // as resolved
  const attr_desc_t *desc;    // an attribute column's descriptor, else NULL
};

// Totals of one column. Wider than the values, so that no sum overflows.
struct rpt_totals_t {
  // Tells a column that counted nothing, whose totals stay empty, from one whose totals are really
  // 0.
  int used = 0;
  long long min_value = 0;
  long long max_value = 0;
  long long sum_value = 0;
  long long avg_value = 0; // the running sum for the average
};

const char *or_empty(const char *text)
{
  return text != nullptr ? text : "";
}

// Serves one report. The constructor copies the column types out of Rpt_output, so
// rpt_resolve_columns must have run before. The item rows feed totals_, which runs parallel to
// columns_, and the totals rows read it afterwards.
class DetailedReport {
 public:
  explicit DetailedReport(RptWriter &w) : w_(w)
  {
    const rpt_format_t &f = rpt_format_settings;
    numeric_ = f.numeric_values != 0;
    // Any totals row needs a leading cell for its word, so the label row and the item rows get one
    // too. The Total row alone does not bring it in.
    summary_ = f.min || f.max || f.avg || f.sum;
    seq_ = f.seq != 0;
    int descs = attr_desc_count(Rpt_Attr_desc);
    if (descs > Rpt_Num_attr)
      descs = Rpt_Num_attr;
    for (int c = 0; c < Rpt_output_size; c++) {
      // An index past the descriptors gets no descriptor, which sends it to special_field for an
      // empty cell instead of reading past the array.
      int type = Rpt_output[c].type;
      columns_.push_back({type, type >= 0 && type < descs ? Rpt_Attr_desc[type] : nullptr});
    }
    totals_.assign(columns_.size(), rpt_totals_t{});
  }

  int write()
  {
    const rpt_format_t &f = rpt_format_settings;
    // A reference into the writer: numbers taken here advance the writer's own sequence.
    long long &counter = w_.sequence();
    w_.line(f.title);
    w_.line(f.header);
    if (f.attr_names)
      label_row();

    int passing = 0, folders = 0;
    for (int i = 0; i < Rpt_Sum_num && Rpt_Sum != nullptr; i++) {
      file_summary_t *it = Rpt_Sum[i];
      if (it == nullptr || it->is_terminated)
        continue;
      // Done before the folder's own test, so a folder that fails the filter is marked too.
      if (it->is_dir)
        rpt_folder_marks(Rpt_Sum, Rpt_Sum_num, i);
      if (!validate_rpt_filter(i))
        continue;
      // A passing folder gets no row; it is counted only to be taken off the Total row's "out of".
      if (it->is_dir) {
        folders++;
        continue;
      }
      passing++;
      item_row(it, counter);
      if (seq_)
        counter++;
    }

    const char *rows[] = {"Min", "Max", "Avg", "Sum"};
    const int chosen[] = {f.min, f.max, f.avg, f.sum};
    for (int k = 0; k < 4; k++)
      if (chosen[k])
        totals_row(k, rows[k], passing);

    const char *kind = rpt_kind_word();
    if (f.total) {
      // With 10 items, of which 2 passing folders and 5 passing files, the row says 5 out of 8,
      // while the closing message below says out of 10.
      int out_of = is_issues_program() ? Rpt_Sum_all : Rpt_Sum_all - folders;
      w_.row_start();
      if (counter > 0) {
        w_.field_number(counter++);
        w_.separator();
      }
      w_.separator();
      char text[128];
      snprintf(text, sizeof text, "Total of %d %ss (out of %d)", passing, kind, out_of);
      w_.span_field(Rpt_output_size, text);
      w_.row_end();
    }
    w_.line(f.footer);
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Output %d %ss (out of %d).", passing, kind, Rpt_Sum_all);
    // Failed output does not show in this result; rpt_filter learns of it from finish() and the
    // closing of the file.
    return 1;
  }

 private:
  // Every field of a row but its first is preceded by the field delimiter.
  void next_field()
  {
    if (fields_++ > 0)
      w_.separator();
  }

  void label_row()
  {
    fields_ = 0;
    if (summary_) {
      next_field();
      w_.heading("Summary");
    }
    if (seq_) {
      next_field();
      w_.heading("Seq");
    }
    for (int c = 0; c < Rpt_output_size; c++) {
      next_field();
      w_.heading(rpt_column_heading(c));
    }
    if (Rpt_output_size > 0)
      w_.raw("\n");
  }

  void item_row(file_summary_t *it, long long counter)
  {
    w_.row_start();
    fields_ = 0;
    if (summary_) {
      next_field();
      w_.field("");
    }
    if (seq_) {
      next_field();
      w_.field_number(counter);
    }
    for (size_t c = 0; c < columns_.size(); c++) {
      next_field();
      if (columns_[c].desc != nullptr)
        attribute_field(it, c);
      else
        special_field(it, columns_[c].type);
    }
    w_.row_end();
  }

  // The first value seeds every total, so the zeros of an unused record never pass for a minimum
  // or maximum. Values 5 and 3 give min 3, max 5 and sum 8.
  void count(size_t c, long long value)
  {
    rpt_totals_t &t = totals_[c];
    if (!t.used) {
      t = {1, value, value, value, value};
      return;
    }
    if (value < t.min_value)
      t.min_value = value;
    if (value > t.max_value)
      t.max_value = value;
    t.sum_value += value;
    t.avg_value += value;
  }

  void attribute_field(const file_summary_t *it, size_t c)
  {
    const attr_desc_t *d = columns_[c].desc;
    int j = columns_[c].type;
    // Nothing is counted for such an item, yet its row still adds to the divisor of the average.
    if (it->attr_val == nullptr) {
      w_.field("");
      return;
    }
    const attr_val_t &v = it->attr_val[j];
    char number[32];
    if (attr_is_one_of_many(d->type)) {
      // The index is counted even when the text is shown, so the totals rows can turn a minimum or
      // maximum back into a choice text.
      count(c, v.oom_index);
      if (numeric_) {
        snprintf(number, sizeof number, "%d", v.oom_index);
        w_.field(number);
      } else {
        w_.field(rpt_choice_text(d, v.oom_index));
      }
      return;
    }
    if (attr_is_x_of_many(d->type)) {
      // Index texts live as long as the row's field.
      std::vector<std::string> numbers;
      values_.clear();
      int n = attr_num_choices(d);
      for (int k = 0; k < n && v.xom_selected != nullptr; k++)
        if (v.xom_selected[k]) {
          if (numeric_)
            numbers.push_back(std::to_string(k));
          else
            values_.push_back(rpt_choice_text(d, k));
        }
      // The views are taken only once numbers is complete: a growing vector moves its strings,
      // which would leave earlier views dangling.
      for (const std::string &s : numbers)
        values_.push_back(s);
      w_.field_values(values_);
      return;
    }
    switch (d->type) {
    case TEXT_FIELD:
    case TEXT:
      w_.field(v.text_string);
      return;
    case LABEL:
    case TEXT_PANE:
      w_.bare_field();
      return;
    case CHECK_BOX: {
      // Any nonzero value becomes 1, so the column's sum is the number of checked items.
      int checked = v.checked != 0 ? 1 : 0;
      count(c, checked);
      w_.field(numeric_ ? (checked ? "1" : "0") : (checked ? "Yes" : "No"));
      return;
    }
    case STATE: {
      // The state comes from the item's state count, not from its attribute value. An item with no
      // states gives -1, which shows as an empty text in a format that is not numeric.
      int index = it->num_states - 1;
      count(c, index);
      if (numeric_) {
        snprintf(number, sizeof number, "%d", index);
        w_.field(number);
      } else {
        w_.field(rpt_choice_text(d, index));
      }
      return;
    }
    case TIME_STAMP: {
      std::string text = v.time_stamp > 0 ? rpt_date_text(v.time_stamp) : "n/a";
      // Totals work on the number the shown text starts with, not on the time itself: "03/15/2024"
      // counts as 3 and "n/a" as 0.
      count(c, rpt_leading_number(text.c_str()));
      w_.field(text);
      return;
    }
    default:
      // The field stays open: what is written so far shows where it broke.
      w_.open_field();
      snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "ERROR:  rpt_filter_line(), %d, bad attr_type.\n", d->type);
      eprintf("ERROR:  rpt_filter_line(), %d, bad attr_type.\n", d->type);
      return;
    }
  }

  // None of these columns is counted, so their cells in the totals rows stay empty.
  void special_field(const file_summary_t *it, int type)
  {
    switch (type) {
    case COL_NAME:
      w_.field(it->filename);
      return;
    case COL_MODIFIED:
      w_.field(rpt_date_text(it->last_modified_sec));
      return;
    case COL_VERSION:
      w_.field(it->latest_version);
      return;
    case COL_CHECKED_OUT:
      w_.field(it->checked_out ? "Yes" : "No");
      return;
    case COL_OWNER:
      w_.field(it->owner);
      return;
    case COL_REASON:
    case COL_RELATED:
      history_field(it, type);
      return;
    case COL_PANE_1:
    case COL_PANE_2:
      pane_field(it, type == COL_PANE_1 ? 1 : 2);
      return;
    default:
      // An index past the attributes, or no column the engine knows.
      if (type >= 0)
        w_.field("");
      else
        w_.bare_field();
      return;
    }
  }

  void history_field(const file_summary_t *it, int type)
  {
    // Both results belong to this method, which frees them after the field is written, whichever
    // of the two was wanted.
    char *title = nullptr;
    char **issues = nullptr;
    get_history_info(it->filename, it->latest_version, nullptr, nullptr, &title, &issues, nullptr);
    if (type == COL_REASON) {
      w_.field(title);
    } else {
      std::string joined;
      for (int k = 0; issues != nullptr && issues[k] != nullptr; k++) {
        if (k > 0)
          joined += or_empty(rpt_format_settings.is);
        joined += issues[k];
      }
      w_.field(joined);
    }
    free(title);
    qn_free_string_array(issues);
  }

  void pane_field(const file_summary_t *it, int pane)
  {
    std::string path = std::string(or_empty(qn_group_name())) + "/" + qn_latest_name() + "/" + or_empty(it->filename) +
                       "." + std::to_string(pane);
    char *text = nullptr;
    // A pane that cannot be fetched puts the error text into its own cell, and the report goes on.
    if (qn_get_db_file(path.c_str(), &text) == 0) {
      w_.pane_field(text);
    } else {
      char error[64];
      snprintf(error, sizeof error, "ERROR GETTING TEXT_PANE_%d", pane);
      w_.pane_field(error);
    }
    free(text);
  }

  void totals_row(int k, const char *word, int rows)
  {
    w_.row_start();
    fields_ = 0;
    next_field();
    w_.field(word);
    if (seq_) {
      next_field();
      w_.field("");
    }
    for (size_t c = 0; c < columns_.size(); c++) {
      next_field();
      const rpt_totals_t &t = totals_[c];
      if (!t.used) {
        w_.field("");
        continue;
      }
      // The average divides by all passing rows, not just the counted ones, and drops the
      // fraction: a running sum of 8 over 3 rows gives 2.
      long long value = k == 0 ? t.min_value : k == 1 ? t.max_value : k == 2 ? t.avg_value / (rows > 0 ? rows : 1)
                                                                             : t.sum_value;
      // Never NULL here: only attribute_field counts values, and it runs only for columns with a
      // descriptor.
      const attr_desc_t *d = columns_[c].desc;
      // An average is shown as a choice too: indexes 0 and 3 average to 1 and show the text of
      // choice 1. Sums don't get here as text, since options_agree refuses a sum without numeric
      // values.
      if (!numeric_ && (attr_is_one_of_many(d->type) || d->type == STATE))
        w_.field(rpt_choice_text(d, value));
      else
        w_.field_number(value);
    }
    w_.row_end();
  }

  RptWriter &w_;
  bool numeric_, summary_, seq_;
  std::vector<column_t> columns_;
  std::vector<rpt_totals_t> totals_;
  // Views into descriptor texts or a local vector, valid only within one attribute_field call;
  // kept as a member to reuse its storage.
  std::vector<std::string_view> values_;
  int fields_ = 0;
};

} // namespace

void rpt_resolve_columns()
{
  int descs = attr_desc_count(Rpt_Attr_desc);
  if (descs > Rpt_Num_attr)
    descs = Rpt_Num_attr;
  for (int c = 0; c < Rpt_output_size && Rpt_output != nullptr; c++) {
    rpt_output_order_t &col = Rpt_output[c];
    if (col.type < 0)
      continue;
    // The label wins over the stored index: a column stored with type 4 whose label now belongs to
    // attribute 2 becomes 2. Of equal labels the first is taken.
    for (int j = 0; j < descs; j++)
      if (Rpt_Attr_desc[j]->label != nullptr && strcmp(Rpt_Attr_desc[j]->label, or_empty(col.label)) == 0) {
        col.type = j;
        break;
      }
  }
}

std::string rpt_column_heading(int column)
{
  const rpt_output_order_t &col = Rpt_output[column];
  std::string label = or_empty(col.label);
  if (col.type >= 0)
    return label;
  // The length test also keeps size() - 6 from wrapping around; a label of six characters or fewer
  // gives an empty heading.
  return label.size() > 6 ? label.substr(3, label.size() - 6) : std::string();
}

int rpt_write_detailed(RptWriter &w)
{
  DetailedReport report(w);
  return report.write();
}

// The text stays the descriptor's, so callers must not free it. The wide index lets totals be
// passed unchanged.
const char *rpt_choice_text(const attr_desc_t *d, long long index)
{
  const list_attr_desc_t *l = d->l_info;
  if (l == nullptr || l->choice_string == nullptr || index < 0 || index >= attr_num_choices(d))
    return "";
  return or_empty(l->choice_string[index]);
}

long long rpt_leading_number(const char *text)
{
  errno = 0;
  // Parsing stops at the first character that is no digit, so "2024-03-15" gives 2024. A number
  // outside the int range counts as 0.
  long long v = strtoll(text, nullptr, 10);
  if (errno != 0 || v > INT_MAX || v < INT_MIN)
    return 0;
  return v;
}

std::string rpt_date_text(time_t t)
{
  // The formatted text is this function's to free, once it is copied; a NULL result becomes an
  // empty string.
  char *text = qn_fmt_time(t, or_empty(rpt_format_settings.date_format));
  std::string out = or_empty(text);
  free(text);
  return out;
}
