// The report engine: its binding to a program's item list and the run of a
// report over it.
#include "report_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn_file.h"
#include "report_filter.h"
#include "report_detailed.h"
#include "report_summary.h"
#include "report_writer.h"

namespace {

// The caller's sources, by address: the engine sees the list as it is when
// a report starts.
file_summary_t ***Primed_sum = nullptr;
int *Primed_sum_num = nullptr;
attr_desc_t ***Primed_attr_desc = nullptr;
int *Primed_num_attr = nullptr;

FSORT Sort_func = nullptr;

// The options of the loaded format that cannot go together; false with the
// message set.
bool options_agree()
{
  const rpt_format_t &f = rpt_format_settings;
  const char *msg = nullptr;
  if (Rpt_output == nullptr || Rpt_output_size <= 0)
    msg = "No attributes were selected to report on!";
  else if (f.report_format[0] == '\0')
    msg = "No report format specified!";
  else if (f.state_avg && (f.sum || f.count || f.min || f.max || f.avg))
    msg = "State Summary Avg and min/max/avg/count/sum options can not both be selected!";
  else if (f.sum && !f.numeric_values)
    msg = "The output format must be numeric to compute sums!";
  else if (f.sum && (f.avg || f.count || f.min || f.max))
    msg = "Sum and min/max/avg/count options can not both be selected!";
  if (msg == nullptr)
    return true;
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "%s", msg);
  return false;
}

// While it lives the engine walks a sorted list of the items the report
// shows (those that pass the filter, folders included). The caller's array
// is never reordered, and the folder marks the writers put into the records
// are taken back, so pointers kept elsewhere still see the same item as
// before. The other items are only counted (Rpt_Sum_all).
class SortedView {
 public:
  SortedView()
  {
    if (Sort_func == nullptr || Rpt_Sum == nullptr || Rpt_Sum_num <= 0)
      return;
    saved_ = Rpt_Sum;
    saved_num_ = Rpt_Sum_num;
    for (int i = 0; i < saved_num_; i++) {
      file_summary_t *it = saved_[i];
      marks_.push_back(it != nullptr ? it->open : 0);
      if (it != nullptr && !it->is_terminated && validate_rpt_filter(i))
        view_.push_back(it);
    }
    int n = static_cast<int>(view_.size());
    view_.push_back(nullptr);
    file_summary_t **array = view_.data();
    Sort_func(&array, &n);
    // The sort function orders the list in place.
    Rpt_Sum = view_.data();
    Rpt_Sum_num = static_cast<int>(view_.size()) - 1;
  }
  ~SortedView()
  {
    if (saved_ == nullptr)
      return;
    Rpt_Sum = saved_;
    Rpt_Sum_num = saved_num_;
    for (int i = 0; i < saved_num_; i++)
      if (saved_[i] != nullptr)
        saved_[i]->open = marks_[static_cast<size_t>(i)];
  }
  SortedView(const SortedView &) = delete;
  SortedView &operator=(const SortedView &) = delete;
 private:
  file_summary_t **saved_ = nullptr;
  int saved_num_ = 0;
  std::vector<file_summary_t *> view_;
  std::vector<short> marks_;
};

// The chart kind of a chart format; NULL for the others.
const char *chart_kind(const char *format)
{
  if (strcmp(format, "Pie Chart") == 0 || strcmp(format, "Chart") == 0)
    return "Pie";
  if (strcmp(format, "Bar Chart") == 0)
    return "Bar";
  return nullptr;
}

} // namespace

void prime_rpt_filter(FSF s_func, file_summary_t ***sum, int *sum_num, attr_desc_t ***attr_desc, int *num_attr)
{
  Rpt_state_matcher = s_func;
  Primed_sum = sum;
  Primed_sum_num = sum_num;
  Primed_attr_desc = attr_desc;
  Primed_num_attr = num_attr;
  rpt_reset_time_stamps(num_attr != nullptr ? *num_attr : 0);
}

int rpt_filter(int First_time, char *report_file_name)
{
  Rpt_Sum = Primed_sum != nullptr ? *Primed_sum : nullptr;
  Rpt_Sum_num = Primed_sum_num != nullptr ? *Primed_sum_num : 0;
  if (Rpt_Sum_num < 0)
    Rpt_Sum_num = 0;
  Rpt_Sum_all = Rpt_Sum_num;
  Rpt_Attr_desc = Primed_attr_desc != nullptr ? *Primed_attr_desc : nullptr;
  Rpt_Num_attr = Primed_num_attr != nullptr ? *Primed_num_attr : 0;
  if (Rpt_Num_attr < 0)
    Rpt_Num_attr = 0;
  // Every user of the ranges indexes them by attribute.
  rpt_grow_time_stamps(Rpt_Num_attr);
  if (First_time)
    return 1;
  if (!options_agree())
    return -1;
  rpt_resolve_columns();
  const char *name = report_file_name != nullptr ? report_file_name : "";
  FILE *fp = report_file_name != nullptr ? qn_fopen(report_file_name, "w", QN_MODE_LOCAL) : nullptr;
  if (fp == nullptr) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Could not create '%s'", name);
    return -1;
  }
  rpt_convert_delimiters();

  const rpt_format_t &f = rpt_format_settings;
  bool summary = f.count || f.state_avg;
  int result;
  bool written;
  {
    SortedView sorted;
    RptWriter w(fp);
    result = summary ? rpt_write_summary(w) : rpt_write_detailed(w);
    written = w.finish();
  }
  written = qn_fclose(fp, QN_MODE_LOCAL) == 0 && written;
  if (result != -1 && !written) {
    // A full disk must not pass for a report.
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Could not write '%s'", name);
    result = -1;
  }
  if (result == -1) {
    if (summary)
      rpt_free_summary();
    return -1;
  }
  if (const char *kind = chart_kind(f.report_format))
    result = rpt_chart_step(kind, name);
  if (summary)
    rpt_free_summary();
  return result;
}

void set_rpt_filter_sort_func(FSORT func)
{
  Sort_func = func;
}

