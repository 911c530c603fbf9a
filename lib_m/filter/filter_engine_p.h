#ifndef FILTER_ENGINE_P_H
#define FILTER_ENGINE_P_H

// The list filter's module state, shared by its units (list_filter.cc binds
// and rebuilds, filter_panel.cc reads the window into the criteria).

#include <X11/Intrinsic.h>

#include <ctime>
#include <memory>
#include <vector>

#include "filter_criteria.h"
#include "list_filter.h"

// What a rebuild read of the program's array: its items in their places,
// and the places of those whose merge mark was not ORIGINAL. The engine
// holds the last one for the next merge; the rows a rebuild kept with its
// list hold the same one for the next rebuild of that list.
struct held_read_t {
  std::vector<file_summary_t *> items;
  std::vector<int> unmarked;
};

struct filter_engine_t {
  bool bound = false;
  Widget main_window = nullptr;
  Widget main_list = nullptr;
  Widget popup = nullptr;
  Widget attr_control = nullptr;
  Widget count_field = nullptr;
  Widget pattern_field = nullptr;
  Widget regex_switch = nullptr;
  Widget avail_box = nullptr;
  Widget binary_switch = nullptr;
  FSF state_matcher = nullptr;
  FBS row_formatter = nullptr;
  FBSN row_length_formatter = nullptr;
  file_summary_t ***summary = nullptr;
  int *summary_num = nullptr;
  attr_desc_t ***attr = nullptr;
  int *num_attr = nullptr;
  FSORT sort = nullptr;
  FSORTKEYS sort_keys = nullptr;
  FSORTCMP sort_cmp = nullptr;
  FROWKEY row_key = nullptr;
  // The items the last fetch received (merged in since), and whether it
  // merged them into held items (the merge then leaves the array in its
  // key order).
  std::vector<file_summary_t *> received;
  bool merged = false;
  // What the last rebuild read of the program's array, for the next merge:
  // the array, what it read of it (null: nothing known), and whether the
  // items were in the merge's key order. A write into a held item outside
  // the merge forgets it (held_item_changed).
  file_summary_t **held_array = nullptr;
  std::shared_ptr<held_read_t> held;
  bool held_key_sorted = false;
  Widget mod_field = nullptr;
  FMODSINCE mod_since = nullptr;
  Widget case_toggle = nullptr;
  int update_mode = 0;
  int glyphs_on = 0;
  int count_suspended = 0;
  bool current_state = false;
  // The fetch brought nothing: the rebuild marks the held items ORIGINAL.
  bool mark_original = false;
  // What the last rebuild read, and how many of its items the merge had
  // marked MODIFIED (and where, in ascending order).
  file_summary_t **read_array = nullptr;
  int read_count = -1;
  int read_modified = 0;
  std::vector<int> read_modified_at;
  time_t last_sec = 0;
  time_t last_inc = 0;
  char previous_name[QN_FILTER_NAME_SIZE] = "";
  filter_criteria_t criteria;
};

filter_engine_t &filter_engine();

// The program's attribute descriptors and how many of them the engine
// reads (the count, within the array).
attr_desc_t **engine_attr(const filter_engine_t &e);
int engine_attr_num(const filter_engine_t &e);

// Reads the window into the criteria (the start of every rebuild and count).
void read_selections(filter_engine_t &e);

#endif
