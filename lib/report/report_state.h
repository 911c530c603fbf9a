#ifndef REPORT_STATE_H
#define REPORT_STATE_H

// The report engine's process-wide state, shared by the definitions reader,
// the filter, the writers and the report designer: the loaded format, filter
// and definition, the output-column and sort-rank tables, the filter's
// values and time ranges, and the item list the engine is bound to.
//
// Texts in the records are owned (malloc'd) and NULL until the first load
// of their kind; every load leaves them non-NULL.

#include <ctime>

#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "time_range.h"

// Kinds of saved entry.
enum { RPT_FORMAT = 0, RPT_FILTER = 1, RPT_DEFINITION = 2, RPT_NUM_KINDS = 3 };
// Kind words: the lower-case one names entries, the upper-case one labels.
extern const char *const REPORT_TYPE[RPT_NUM_KINDS];
extern const char *const REPORT_TYPE_UC[RPT_NUM_KINDS];

// Output kinds of a format and their numbers.
enum { RPT_NUM_FORMATS = 4 };
extern const char *const sformats[RPT_NUM_FORMATS];
extern const int iformats[RPT_NUM_FORMATS];
// Locale words ("User" 0, "Database" 1) and their numbers.
enum { RPT_LOCALE_USER = 0, RPT_LOCALE_DATABASE = 1, RPT_NUM_LOCALES = 2 };
extern const char *const locales[RPT_NUM_LOCALES];
extern const int ilocales[RPT_NUM_LOCALES];

// Room of a format's output kind, with its terminator.
enum { RPT_FORMAT_NAME_SIZE = 20 };

struct rpt_format_t {
  int format; // cleared, otherwise unused
  int seq;
  int total;
  int count;
  int sum;
  int min;
  int max;
  int avg;
  int state_avg;
  int numeric_values;
  int attr_names;
  char *mod_date; // cleared at every load
  // Delimiters, stored with "\t" and "\n" as two-character escapes.
  char *rs;
  char *fs;
  char *vs;
  char *is;
  char *title;
  char *header;
  char *footer;
  char *date_format;
  char report_format[RPT_FORMAT_NAME_SIZE];
  int chart_width;  // 0: 600
  int chart_height; // 0: 500
};

struct rpt_definition_t {
  char *file_name; // emptied at every load
  char *report_title;
  char *report_description;
  char *format_label;
  char *filter_label;
  int definition_locale;
  int format_locale;
  int filter_locale;
};

struct rpt_filter_attr_t {
  int invert_order;
  int sort_by_date;
  int case_match;
  int match_typing;
  int binary;
  int ignore_binary;
  int use_regex;
  int available; // sum of the six availability flags after a load
  int branch;
  int trunk;
  int checked_in;
  int checked_out;
  int by_me;
  int by_who;
  int modified;
  char *filename; // emptied at every load
  char *pattern;
  char *who;
  char *mod_date;
  // One zeroed slot per attribute slot of the load (Rpt_Attr_order_size).
  int *types;
  attr_val_t *values;
};

// One output column: label, type (attribute index, or -1..-9 for a
// special column) and the count the writers fill in.
struct rpt_output_order_t {
  char *label;
  int type;
  int max_values;
};

// One attribute line of the filter: label and sort rank (0 none, 1 to 4).
struct rpt_attr_order_t {
  char *label;
  int order_val;
  int sort_val;
};

// State matcher: non-zero when the item's state is among the mask's bits.
typedef int (*FSF)(file_summary_t *item, int selected_states);
extern rpt_format_t rpt_format_settings;
extern rpt_filter_attr_t rpt_filter_settings;
extern rpt_definition_t rpt_definition_settings;

// Output columns in use (Rpt_output_size of them; the table has room for
// rpt_output_room()).
extern rpt_output_order_t *Rpt_output;
extern int Rpt_output_size;
// Sort ranks: entry k belongs to the group's attribute k.
extern rpt_attr_order_t *Rpt_Attr_order;
extern int Rpt_Attr_order_size;

// The filter's values as one item of Rpt_Num_attr values. A slot holds the
// value of the kind rpt_value_type() gives for its descriptor: choice kinds
// and STATE as choice flags, TIME_STAMP and TEXT as text.
extern file_summary_t *Rpt_info;
// One range per attribute slot; at least Rpt_Num_attr of them once the
// engine took its descriptors.
extern time_stamp_val_t *Time_stamp;
// Choices of the group's STATE attribute (NULL without one).
extern list_attr_desc_t *Rpt_State_info;

// What the engine took from its primed sources at the last rpt_filter call.
extern file_summary_t **Rpt_Sum;
extern int Rpt_Sum_num;
// The number of items of the caller's list, which the reports count. While
// a sorted report is written, Rpt_Sum and Rpt_Sum_num are a sorted list of
// only the items the report shows.
extern int Rpt_Sum_all;
extern attr_desc_t **Rpt_Attr_desc;
extern int Rpt_Num_attr;
// The state matcher given at priming (may be NULL).
extern FSF Rpt_state_matcher;

// The engine's last message.
enum { RPT_ERROR_MSG_SIZE = 1000 };
extern char Rpt_error_msg[RPT_ERROR_MSG_SIZE];

// The definitions file in use: 1 the shared one, anything else the user's;
// -1 none chosen yet.
extern int Report_locale;
// 1 while the GUI's report filter dialog, respectively its report format
// dialog, is open; 0 otherwise.
extern int Filter_form_active;
extern int Format_form_active;

// The type a filter value of an attribute of this type is held as.
int rpt_value_type(int type);

// Frees the filter's value record and sets it to none.
void free_rpt_info();
// Makes info the filter's value record (freeing the one before). Its values
// were made for the first Rpt_Num_attr descriptors of Rpt_Attr_desc while
// they had the types rpt_value_type() gives; it is later freed by those
// kinds, so the descriptors may be gone by then.
void rpt_keep_info(file_summary_t *info);
// The type value `slot` of Rpt_info was made as, -1 when it has no such
// slot: a test reads a value only by the kind it has.
int rpt_info_kind(int slot);

// Replace the output-column table by `room` empty columns (Rpt_output_size
// becomes room) and the sort-rank table by n empty entries.
void rpt_new_output_table(int room);
void rpt_new_attr_order_table(int n);
int rpt_output_room();
// Ranges in Time_stamp.
int rpt_time_stamp_room();
// Time_stamp with at least n zeroed ranges beyond those it keeps.
void rpt_grow_time_stamps(int n);
// A new Time_stamp of n zeroed ranges.
void rpt_reset_time_stamps(int n);

// Makes *slot an owned copy of text (NULL reads as "").
void rpt_set_text(char **slot, const char *text);

#endif
