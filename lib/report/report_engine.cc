// The report engine's shared state, its binding to a program's item list
// and the tables that every load replaces.
#include "report_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attr_kinds.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "report_filter.h"
#include "report_detailed.h"
#include "report_summary.h"
#include "report_writer.h"

const char *const REPORT_TYPE[RPT_NUM_KINDS] = {"format", "filter", "definition"};
const char *const REPORT_TYPE_UC[RPT_NUM_KINDS] = {"FORMAT", "FILTER", "DEFINITION"};
const char *const sformats[RPT_NUM_FORMATS] = {"File", "HTML", "Pie Chart", "Bar Chart"};
const int iformats[RPT_NUM_FORMATS] = {0, 1, 2, 3};
const char *const locales[RPT_NUM_LOCALES] = {"User", "Database"};
const int ilocales[RPT_NUM_LOCALES] = {RPT_LOCALE_USER, RPT_LOCALE_DATABASE};

rpt_format_t rpt_format_settings;
rpt_filter_attr_t rpt_filter_settings;
rpt_definition_t rpt_definition_settings;

rpt_output_order_t *Rpt_output = nullptr;
int Rpt_output_size = 0;
rpt_attr_order_t *Rpt_Attr_order = nullptr;
int Rpt_Attr_order_size = 0;

file_summary_t *Rpt_info = nullptr;
time_stamp_val_t *Time_stamp = nullptr;
list_attr_desc_t *Rpt_State_info = nullptr;

file_summary_t **Rpt_Sum = nullptr;
int Rpt_Sum_num = 0;
int Rpt_Sum_all = 0;
attr_desc_t **Rpt_Attr_desc = nullptr;
int Rpt_Num_attr = 0;
FSF Rpt_state_matcher = nullptr;

char Rpt_error_msg[RPT_ERROR_MSG_SIZE];

int Report_locale = -1;
int Filter_form_active = 0;
int Format_form_active = 0;

namespace {

// The caller's sources, by address: the engine sees the list as it is when
// a report starts.
file_summary_t ***Primed_sum = nullptr;
int *Primed_sum_num = nullptr;
attr_desc_t ***Primed_attr_desc = nullptr;
int *Primed_num_attr = nullptr;

int Time_stamp_room = 0;
int Output_room = 0;

FSORT Sort_func = nullptr;

// The kinds Rpt_info's values were made with, NULL-terminated: freeing it
// must not depend on descriptors the program may have replaced since.
std::vector<attr_desc_t> Info_kinds;
std::vector<attr_desc_t *> Info_kind_list;

void free_output_table()
{
  for (int i = 0; Rpt_output != nullptr && i < Output_room; i++)
    free(Rpt_output[i].label);
  free(Rpt_output);
  Rpt_output = nullptr;
  Output_room = 0;
  Rpt_output_size = 0;
}

void free_attr_order_table()
{
  for (int i = 0; Rpt_Attr_order != nullptr && i < Rpt_Attr_order_size; i++)
    free(Rpt_Attr_order[i].label);
  free(Rpt_Attr_order);
  Rpt_Attr_order = nullptr;
  Rpt_Attr_order_size = 0;
}

// Time_stamp with at least n zeroed ranges beyond those it keeps.
void grow_time_stamps(int n)
{
  if (n <= Time_stamp_room)
    return;
  auto *grown = static_cast<time_stamp_val_t *>(qn_calloc(n, sizeof(time_stamp_val_t)));
  if (Time_stamp != nullptr && Time_stamp_room > 0)
    memcpy(grown, Time_stamp, static_cast<size_t>(Time_stamp_room) * sizeof(time_stamp_val_t));
  free(Time_stamp);
  Time_stamp = grown;
  Time_stamp_room = n;
}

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
  free(Time_stamp);
  Time_stamp = nullptr;
  Time_stamp_room = 0;
  grow_time_stamps(num_attr != nullptr ? *num_attr : 0);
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
  grow_time_stamps(Rpt_Num_attr);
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

int rpt_value_type(int type)
{
  if (attr_is_one_of_many(type) || type == STATE)
    return X_OF_MANY;
  if (type == TIME_STAMP || type == TEXT)
    return TEXT_FIELD;
  return type;
}

void free_rpt_info()
{
  if (Rpt_info != nullptr)
    qn_free_summary_item(Info_kind_list.empty() ? nullptr : Info_kind_list.data(), Rpt_info);
  Rpt_info = nullptr;
  Info_kinds.clear();
  Info_kind_list.clear();
}

void rpt_keep_info(file_summary_t *info)
{
  free_rpt_info();
  int n = attr_desc_count(Rpt_Attr_desc);
  if (n > Rpt_Num_attr)
    n = Rpt_Num_attr;
  Info_kinds.assign(static_cast<size_t>(n), attr_desc_t{});
  for (int i = 0; i < n; i++)
    Info_kinds[static_cast<size_t>(i)].type = static_cast<attr_type_t>(rpt_value_type(Rpt_Attr_desc[i]->type));
  for (attr_desc_t &d : Info_kinds)
    Info_kind_list.push_back(&d);
  Info_kind_list.push_back(nullptr);
  Rpt_info = info;
}

int rpt_info_kind(int slot)
{
  if (Rpt_info == nullptr || Rpt_info->attr_val == nullptr || slot < 0 ||
      static_cast<size_t>(slot) >= Info_kinds.size())
    return -1;
  return Info_kinds[static_cast<size_t>(slot)].type;
}

void rpt_new_output_table(int room)
{
  free_output_table();
  if (room < 0)
    room = 0;
  Rpt_output = static_cast<rpt_output_order_t *>(qn_calloc(room > 0 ? room : 1, sizeof(rpt_output_order_t)));
  Output_room = room;
  Rpt_output_size = room;
}

void rpt_new_attr_order_table(int n)
{
  free_attr_order_table();
  if (n < 0)
    n = 0;
  Rpt_Attr_order = static_cast<rpt_attr_order_t *>(qn_calloc(n > 0 ? n : 1, sizeof(rpt_attr_order_t)));
  Rpt_Attr_order_size = n;
}

int rpt_output_room()
{
  return Output_room;
}

int rpt_time_stamp_room()
{
  return Time_stamp_room;
}

void rpt_set_text(char **slot, const char *text)
{
  free(*slot);
  *slot = qn_strdup(text != nullptr ? text : "");
}
