// Count and state-time reports: the count tables of the output columns,
// filled from the passing items, and the rows written from them.
#include "report_summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr_kinds.h"
#include "qn_errors.h"
#include "qn_time.h"
#include "report_chart.h"
#include "report_detailed.h"
#include "report_filter.h"
#include "report_state.h"

rpt_filter_summary_t **rpt_filter_summary = nullptr;
int Num_sets = 0;
int records = 0;
int files = 0;

namespace {

enum {
  COL_NAME = -1,
  COL_MODIFIED = -2,
  COL_VERSION = -3,
  COL_CHECKED_OUT = -4,
  COL_OWNER = -5,
};

const char Stamp_format[] = "%Y/%m/%d,%H:%M:%S";
const char Skipped[] = "(skipped)";

// Entries of each count table made, for freeing them whatever became of
// the output columns since.
std::vector<int> Table_sizes;

const char *or_empty(const char *text)
{
  return text != nullptr ? text : "";
}

// One value an item gives for a column.
struct value_t {
  int value;
  std::string text;
};

// A column's count table with an index over it. Entries are taken in order,
// so the used ones are always the leading ones; an equal value finds its
// entry through the index instead of a walk over the table, and a new value
// takes the first unused entry (none left: the value is not counted).
class CountTable {
 public:
  CountTable(rpt_filter_summary_t *entries, int room, bool numeric) : e_(entries), room_(room), numeric_(numeric) {}

  // The entry of the value, -1 when the table is full.
  int lookup(int value, const std::string &text)
  {
    if (numeric_) {
      auto hit = by_value_.find(value);
      if (hit != by_value_.end())
        return hit->second;
    } else {
      auto hit = by_text_.find(text);
      if (hit != by_text_.end())
        return hit->second;
    }
    if (taken_ >= room_)
      return -1;
    int k = taken_++;
    rpt_filter_summary_t &e = e_[k];
    e.used = 1;
    e.val1 = value;
    e.str1 = qn_strdup(text.c_str());
    // The key lives in the entry's own text, which an equal text never
    // replaces.
    if (numeric_)
      by_value_.emplace(value, k);
    else
      by_text_.emplace(std::string_view(e.str1), k);
    return k;
  }

  // Enters one value: 1 more for its entry; its index, or -1 when it found
  // no room.
  int add(int value, const std::string &text, bool count)
  {
    int k = lookup(value, text);
    if (k < 0)
      return -1;
    rpt_filter_summary_t &e = e_[k];
    e.val1 = value;
    e.state_avg_value = value;
    if (numeric_ && text != e.str1) {
      free(e.str1);
      e.str1 = qn_strdup(text.c_str());
    }
    if (count)
      e.count++;
    return k;
  }

 private:
  rpt_filter_summary_t *e_;
  int room_;
  bool numeric_;
  int taken_ = 0;
  std::unordered_map<int, int> by_value_;
  std::unordered_map<std::string_view, int> by_text_;
};

// What one output column counts.
struct column_t {
  int type;
  const attr_desc_t *desc; // an attribute column's descriptor, else NULL
  const char *label;
};

class SummaryReport {
 public:
  explicit SummaryReport(RptWriter &w) : w_(w)
  {
    const rpt_format_t &f = rpt_format_settings;
    numeric_ = f.numeric_values != 0;
    count_ = f.count != 0;
    state_avg_ = f.state_avg != 0;
    seq_ = f.seq != 0;
    int descs = attr_desc_count(Rpt_Attr_desc);
    if (descs > Rpt_Num_attr)
      descs = Rpt_Num_attr;
    for (int c = 0; c < Rpt_output_size; c++) {
      int type = Rpt_output[c].type;
      columns_.push_back(
          {type, type >= 0 && type < descs ? Rpt_Attr_desc[type] : nullptr, or_empty(Rpt_output[c].label)});
    }
  }

  int write()
  {
    const rpt_format_t &f = rpt_format_settings;
    w_.line(f.title);
    w_.line(f.header);
    files = 0;
    records = 0;
    Num_sets = 0;
    if (f.attr_names)
      label_row();
    make_tables();
    if (state_avg_ && !columns_.empty() && columns_[0].desc != nullptr && columns_[0].desc->type == STATE) {
      steps_.assign(static_cast<size_t>(attr_num_choices(columns_[0].desc)), step_t{});
    }
    if (!walk())
      return fail();
    if (state_avg_) {
      if (columns_.empty() || columns_[0].desc == nullptr || columns_[0].desc->type != STATE) {
        snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "The STATE field was not the first selected.");
        return fail();
      }
      state_rows();
    }
    if (count_)
      count_rows();
    const char *kind = rpt_kind_word();
    if (f.total)
      total_row(kind);
    w_.line(f.footer);
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Output %d %ss (out of %d).", files, kind, Rpt_Sum_all);
    return 1;
  }

 private:
  // One step between consecutive states: its sum of seconds and the items
  // that added to it.
  struct step_t {
    float sum = 0;
    int items = 0;
  };

  int fail()
  {
    files = 0;
    return -1;
  }

  void next_field()
  {
    if (fields_++ > 0)
      w_.separator();
  }

  void label_row()
  {
    w_.row_start();
    fields_ = 0;
    for (const column_t &col : columns_) {
      if (seq_) {
        next_field();
        w_.heading("Seq");
      }
      next_field();
      w_.heading(col.label);
      if (count_) {
        next_field();
        w_.heading(std::string("Count(") + col.label + ")");
      }
      if (state_avg_) {
        next_field();
        w_.heading(std::string("Avg State(") + col.label + ")");
      }
    }
    w_.row_end();
  }

  // One table per column, the choices of a choice column (and "Yes", "No"
  // of a check box) entered beforehand with no count.
  void make_tables()
  {
    size_t n = columns_.size();
    rpt_filter_summary = static_cast<rpt_filter_summary_t **>(qn_calloc(static_cast<int>(n) + 1, sizeof(rpt_filter_summary_t *)));
    Num_sets = static_cast<int>(n);
    for (size_t c = 0; c < n; c++) {
      const attr_desc_t *d = columns_[c].desc;
      int room;
      bool choices = d != nullptr && (attr_is_one_of_many(d->type) || attr_is_x_of_many(d->type) || d->type == STATE);
      if (choices)
        room = attr_num_choices(d);
      else if (d != nullptr && d->type == CHECK_BOX)
        room = 2;
      else
        room = Rpt_Sum_num;
      if (room < 0)
        room = 0;
      Rpt_output[c].max_values = room;
      Table_sizes.push_back(room);
      rpt_filter_summary[c] = static_cast<rpt_filter_summary_t *>(
          qn_calloc(room > 0 ? room : 1, sizeof(rpt_filter_summary_t)));
      tables_.emplace_back(rpt_filter_summary[c], room, numeric_);
      if (d != nullptr && d->type == CHECK_BOX) {
        tables_[c].add(1, "Yes", false);
        tables_[c].add(0, "No", false);
      } else if (choices) {
        for (int j = 0; j < room; j++)
          tables_[c].add(j, rpt_choice_text(d, j), false);
      }
    }
  }

  // Counts every passing item; false on a column that cannot be counted.
  bool walk()
  {
    std::vector<value_t> values;
    for (int i = 0; i < Rpt_Sum_num && Rpt_Sum != nullptr; i++) {
      file_summary_t *it = Rpt_Sum[i];
      if (it == nullptr || it->is_terminated)
        continue;
      if (it->is_dir) {
        if (it->open == 1)
          rpt_folder_marks(Rpt_Sum, Rpt_Sum_num, i);
        files++;
        continue;
      }
      if (!validate_rpt_filter(i))
        continue;
      files++;
      for (size_t c = 0; c < columns_.size(); c++) {
        values.clear();
        if (!column_values(it, columns_[c], values)) {
          snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "The %s field can't be a summary field.",
                   columns_[c].desc != nullptr ? or_empty(columns_[c].desc->label) : columns_[c].label);
          return false;
        }
        for (const value_t &v : values) {
          int k = tables_[c].add(v.value, v.text, true);
          if (k > highest_)
            highest_ = k;
        }
        if (c == 0 && !steps_.empty())
          add_stamps(it);
      }
    }
    return true;
  }

  bool column_values(const file_summary_t *it, const column_t &col, std::vector<value_t> &out)
  {
    const attr_desc_t *d = col.desc;
    if (d == nullptr) {
      switch (col.type) {
      case COL_NAME:
        out.push_back({0, or_empty(it->filename)});
        return true;
      case COL_MODIFIED:
        out.push_back({static_cast<int>(it->last_modified_sec), rpt_date_text(it->last_modified_sec)});
        return true;
      case COL_VERSION:
        out.push_back({0, or_empty(it->latest_version)});
        return true;
      case COL_CHECKED_OUT:
        out.push_back({0, it->checked_out ? "Yes" : "No"});
        return true;
      case COL_OWNER:
        out.push_back({0, or_empty(it->owner)});
        return true;
      default:
        if (col.type >= 0)
          return false; // an attribute the group no longer has
        out.push_back({0, "???"});
        return true;
      }
    }
    int j = col.type;
    const attr_val_t *v = it->attr_val != nullptr ? &it->attr_val[j] : nullptr;
    if (attr_is_one_of_many(d->type)) {
      if (v != nullptr)
        out.push_back({v->oom_index, rpt_choice_text(d, v->oom_index)});
      return true;
    }
    if (attr_is_x_of_many(d->type)) {
      if (numeric_)
        return false;
      for (int k = 0; v != nullptr && v->xom_selected != nullptr && k < attr_num_choices(d); k++)
        if (v->xom_selected[k])
          out.push_back({k, rpt_choice_text(d, k)});
      return true;
    }
    switch (d->type) {
    case TEXT_FIELD:
    case TEXT:
      if (numeric_)
        return false;
      out.push_back({0, v != nullptr ? or_empty(v->text_string) : ""});
      return true;
    case CHECK_BOX: {
      int checked = v != nullptr && v->checked != 0 ? 1 : 0;
      out.push_back({checked, numeric_ ? (checked ? "1" : "0") : (checked ? "Yes" : "No")});
      return true;
    }
    case STATE: {
      int index = it->num_states - 1;
      out.push_back({index, rpt_choice_text(d, index)});
      return true;
    }
    case TIME_STAMP: {
      time_t t = v != nullptr ? v->time_stamp : 0;
      std::string text = t > 0 ? rpt_date_text(t) : "n/a";
      int value = static_cast<int>(rpt_leading_number(text.c_str()));
      out.push_back({value, std::move(text)});
      return true;
    }
    default:
      return false;
    }
  }

  // The item's times between the states it reached: each reached state adds
  // its time since the state reached before it to the step that ends in it.
  void add_stamps(const file_summary_t *it)
  {
    if (it->blessed_version == nullptr)
      return;
    int n = it->num_states;
    if (n > static_cast<int>(steps_.size()))
      n = static_cast<int>(steps_.size());
    time_t previous = -1;
    if (n > 0 && it->blessed_version[0] != nullptr)
      previous = qn_timeval(it->blessed_version[0], Stamp_format);
    for (int k = 1; k < n; k++) {
      const char *stamp = it->blessed_version[k];
      if (stamp == nullptr || strcmp(stamp, Skipped) == 0)
        continue;
      time_t t = qn_timeval(stamp, Stamp_format);
      if (t == -1)
        continue;
      if (previous != -1) {
        step_t &s = steps_[static_cast<size_t>(k - 1)];
        s.sum += static_cast<float>(t > previous ? t - previous : previous - t);
        s.items++;
      }
      previous = t;
    }
  }

  void state_rows()
  {
    long long &counter = w_.sequence();
    const attr_desc_t *d = columns_[0].desc;
    for (size_t p = 1; p < steps_.size(); p++) {
      w_.row_start();
      if (counter > 0) {
        w_.field_number(counter++);
        w_.separator();
      }
      w_.field(std::string(rpt_choice_text(d, static_cast<long long>(p) - 1)) + " - " +
               rpt_choice_text(d, static_cast<long long>(p)));
      w_.separator();
      const step_t &s = steps_[p - 1];
      if (s.items == 0) {
        w_.field("n/a");
      } else {
        float average = s.sum / static_cast<float>(s.items);
        if (numeric_) {
          char text[64];
          snprintf(text, sizeof text, "%f", static_cast<double>(average));
          w_.field(text);
        } else {
          w_.field(rpt_duration_text(average));
        }
      }
      w_.row_end();
    }
  }

  void count_rows()
  {
    long long &counter = w_.sequence();
    char number[32];
    for (int p = 0; p <= highest_; p++) {
      w_.row_start();
      fields_ = 0;
      for (size_t c = 0; c < columns_.size(); c++) {
        const rpt_filter_summary_t *e = nullptr;
        if (p < Rpt_output[c].max_values && rpt_filter_summary[c][p].used)
          e = &rpt_filter_summary[c][p];
        if (counter > 0) {
          next_field();
          w_.field_number(counter++);
        }
        next_field();
        if (e == nullptr) {
          w_.field("");
        } else if (numeric_) {
          snprintf(number, sizeof number, "%d", e->val1);
          w_.field(number);
        } else {
          w_.field(e->str1);
        }
        if (count_) {
          next_field();
          if (e == nullptr)
            w_.field("");
          else
            w_.field_number(e->count);
        }
      }
      w_.row_end();
      records++;
    }
  }

  void total_row(const char *kind)
  {
    long long &counter = w_.sequence();
    w_.row_start();
    if (counter > 0) {
      w_.field_number(counter++);
      w_.separator();
    }
    // The fields of a value row; a state-time report spans its label row.
    int per_column = (seq_ ? 1 : 0) + 1 + (count_ ? 1 : 0) + (state_avg_ ? 1 : 0);
    char text[160];
    snprintf(text, sizeof text, "Total of %d %ss (out of %d)", files, kind, Rpt_Sum_all);
    w_.span_field(static_cast<int>(columns_.size()) * per_column, text);
    w_.row_end();
  }

  RptWriter &w_;
  bool numeric_, count_, state_avg_, seq_;
  std::vector<column_t> columns_;
  std::vector<CountTable> tables_;
  std::vector<step_t> steps_;
  int highest_ = -1;
  int fields_ = 0;
};

// n whole units of `size` seconds taken off `seconds`, as "%d <name>, ".
void duration_part(std::string &out, float &seconds, float size, const char *name)
{
  float units = std::floor(seconds / size);
  if (!(units >= 1))
    return;
  // Far beyond any real time: one part says so without overflowing.
  long long n = units < 9e18f ? static_cast<long long>(units) : 9000000000000000000LL;
  out += std::to_string(n) + " " + name + ", ";
  seconds -= units * size;
}

} // namespace

std::string rpt_duration_text(float seconds)
{
  std::string out;
  if (!std::isfinite(seconds) || seconds < 0)
    return out;
  duration_part(out, seconds, 29030400.0f, "years");
  duration_part(out, seconds, 2419200.0f, "months");
  duration_part(out, seconds, 604800.0f, "weeks");
  duration_part(out, seconds, 86400.0f, "days");
  duration_part(out, seconds, 3600.0f, "hours");
  duration_part(out, seconds, 60.0f, "minutes");
  if (seconds > 0)
    out += std::to_string(static_cast<long long>(seconds)) + " seconds.";
  return out;
}

int rpt_write_summary(RptWriter &w)
{
  rpt_free_summary();
  SummaryReport report(w);
  return report.write();
}

void rpt_free_summary()
{
  if (rpt_filter_summary == nullptr)
    return;
  for (size_t c = 0; c < Table_sizes.size(); c++) {
    rpt_filter_summary_t *table = rpt_filter_summary[c];
    for (int k = 0; table != nullptr && k < Table_sizes[c]; k++)
      free(table[k].str1);
    free(table);
  }
  free(rpt_filter_summary);
  rpt_filter_summary = nullptr;
  Table_sizes.clear();
}

int rpt_chart_step(const char *chart_kind, const char *report_file_name)
{
  // After a detailed report there are no count tables, hence no rows.
  return generate_chart(rpt_filter_summary != nullptr ? records : 0, Num_sets, report_file_name, rpt_filter_summary,
                        chart_kind);
}
