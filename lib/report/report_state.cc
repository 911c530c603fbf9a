// The report engine's shared state and the tables that every load
// replaces.
#include "report_state.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "attr_kinds.h"
#include "qn_errors.h"

// Holds the loaded format, filter and definition as plain globals, and replaces the heap tables
// behind them. A replaced table is freed together with its labels and a zeroed one takes its
// place, so pointers into the old table die at that moment. The filter's value record is stored
// with a private list of the types its values were made with, taken from Rpt_Attr_desc and
// Rpt_Num_attr, which therefore must be set before the record is kept.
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

int Time_stamp_room = 0;
// Entries allocated in Rpt_output, kept apart from Rpt_output_size, which counts only the columns
// in use.
int Output_room = 0;

// The kinds Rpt_info's values were made with, NULL-terminated: freeing it
// must not depend on descriptors the program may have replaced since.
std::vector<attr_desc_t> Info_kinds;
// Points into Info_kinds, so that vector must not be resized while this list is in use.
std::vector<attr_desc_t *> Info_kind_list;

void free_output_table()
{
  // Goes by the room, not the columns in use: labels past Rpt_output_size would otherwise leak.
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

} // namespace

void rpt_grow_time_stamps(int n)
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

void rpt_reset_time_stamps(int n)
{
  // The room must drop to 0 first, or growing to a smaller n would return early and leave no
  // table.
  free(Time_stamp);
  Time_stamp = nullptr;
  Time_stamp_room = 0;
  rpt_grow_time_stamps(n);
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
  // The kinds are cleared only afterwards, because freeing the values reads them.
  if (Rpt_info != nullptr)
    qn_free_summary_item(Info_kind_list.empty() ? nullptr : Info_kind_list.data(), Rpt_info);
  Rpt_info = nullptr;
  Info_kinds.clear();
  Info_kind_list.clear();
}

void rpt_keep_info(file_summary_t *info)
{
  // Frees the record held so far, so info must not be that same record.
  free_rpt_info();
  int n = attr_desc_count(Rpt_Attr_desc);
  if (n > Rpt_Num_attr)
    n = Rpt_Num_attr;
  Info_kinds.assign(static_cast<size_t>(n), attr_desc_t{});
  // Stores the held type, not the attribute's own: a STATE attribute is recorded as X_OF_MANY.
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
  // Room 0 still requests one entry, while the recorded size stays 0.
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
  // The old text goes first, so text must not point into *slot.
  free(*slot);
  *slot = qn_strdup(text != nullptr ? text : "");
}
