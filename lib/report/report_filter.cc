// The report filter's test of one item and the attribute selections it
// works from.
#include "report_filter.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "filter_tests.h"
#include "item_availability.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_time.h"
#include "report_state.h"
#include "text_match.h"

int *rpt_filter_selected = nullptr;

namespace {

// Flags in rpt_filter_selected.
int Selected_count = 0;

const char Checkin_fmt[] = "%m/%d/%Y, %T";
constexpr int Mask_bits = 32;

// Attributes the engine may read: its count, within the descriptors there are.
int engine_attrs()
{
  int n = attr_desc_count(Rpt_Attr_desc);
  return n < Rpt_Num_attr ? n : Rpt_Num_attr;
}

// The filter's value of attribute j, when it was made for the kind the
// attribute has now.
const attr_val_t *filter_value(int j)
{
  if (rpt_info_kind(j) != rpt_value_type(Rpt_Attr_desc[j]->type))
    return nullptr;
  return &Rpt_info->attr_val[j];
}

bool is_selected(const attr_desc_t *d, const attr_val_t *v)
{
  switch (filter_family(d->type)) {
  case FILTER_TEXT:
  case FILTER_TIME:
    return v->text_string != nullptr && v->text_string[0] != '\0';
  case FILTER_CHECK:
    return v->checked == 0 || v->checked == 1;
  case FILTER_CHOICE:
  case FILTER_MULTI:
  case FILTER_STATE:
    return filter_any_flag(v->xom_selected, attr_num_choices(d));
  default:
    return false;
  }
}

// A filter pattern against an item's text: a missing pattern matches
// nothing, an empty one everything.
bool pattern_matches(const char *pattern, const char *text)
{
  return filter_text_matches(pattern, text, rpt_filter_settings.case_match);
}

bool available(const file_summary_t *it)
{
  rpt_filter_attr_t &f = rpt_filter_settings;
  if (!f.trunk && !f.branch)
    f.trunk = f.branch = 1;
  const availability_t choice{f.checked_in, f.checked_out, f.by_me, f.by_who, f.trunk, f.branch, f.who};
  return item_available(it, &choice) != 0;
}

struct time_range {
  time_t low = 0;
  time_t high = std::numeric_limits<time_t>::max();
  bool readable = true;
};

// The check-in range "<start> to <end>"; a side that is missing or does not
// parse leaves that end open.
time_range checkin_range(const char *text)
{
  time_range r;
  std::string s = text != nullptr ? text : "";
  size_t to = s.find(" to ");
  std::string start = s.substr(0, to), end = to == std::string::npos ? std::string() : s.substr(to + 4);
  if (!start.empty()) {
    time_t t = qn_timeval(start.c_str(), Checkin_fmt);
    if (t == -1)
      r.readable = false;
    else
      r.low = t;
  }
  if (!end.empty()) {
    time_t t = qn_timeval(end.c_str(), Checkin_fmt);
    if (t == -1)
      r.readable = false;
    else
      r.high = t;
  }
  return r;
}

bool checked_in_within(const file_summary_t *it)
{
  const char *range = rpt_filter_settings.mod_date;
  if (range == nullptr || range[0] == '\0')
    return true;
  time_range r = checkin_range(range);
  return r.low <= it->time_checked_in && it->time_checked_in <= r.high;
}

// The mask of the selected states up to the item's own, as far as the mask
// reaches.
int state_mask(const file_summary_t *it, const attr_desc_t *d, const attr_val_t *v)
{
  int n = it->num_states;
  if (n > attr_num_choices(d))
    n = attr_num_choices(d);
  if (n > Mask_bits)
    n = Mask_bits;
  unsigned mask = 0;
  for (int k = 0; k < n && v->xom_selected != nullptr; k++)
    if (v->xom_selected[k])
      mask |= 1u << k;
  return static_cast<int>(mask);
}

// The test of one selected attribute.
bool attribute_passes(const file_summary_t *it, int j, const attr_desc_t *d, const attr_val_t *v)
{
  if (it->attr_val == nullptr)
    return false;
  const attr_val_t &iv = it->attr_val[j];
  int choices = attr_num_choices(d);
  switch (filter_family(d->type)) {
  case FILTER_CHOICE:
    return filter_choice_passes(iv, choices, v->xom_selected, choices);
  case FILTER_MULTI:
    return filter_choices_meet(iv, choices, v->xom_selected, choices);
  case FILTER_TEXT:
    return pattern_matches(v->text_string, iv.text_string);
  case FILTER_CHECK:
    return (iv.checked != 0 ? 1 : 0) == v->checked;
  case FILTER_STATE: {
    int mask = state_mask(it, d, v);
    if (Rpt_state_matcher != nullptr)
      return Rpt_state_matcher(const_cast<file_summary_t *>(it), mask) != 0;
    return mask != 0;
  }
  case FILTER_TIME:
    if (j >= rpt_time_stamp_room())
      return false;
    return filter_in_range(iv.time_stamp, Time_stamp[j].val1, Time_stamp[j].val2);
  default:
    return true;
  }
}

} // namespace

int is_issues_program()
{
  return is_issues_group(qn_group_name());
}

int is_versions_program()
{
  return is_file_group(qn_group_name());
}

int is_threads_program()
{
  const char *group = qn_group_name();
  return is_threads_group(group) || is_projects_group(group);
}

int rpt_filter_state_matcher(file_summary_t *issue, int val)
{
  if (issue == nullptr || issue->num_states < 1 || issue->num_states > Mask_bits)
    return 0;
  return (static_cast<unsigned>(val) >> (issue->num_states - 1)) & 1u;
}

int get_rpt_filter_selections()
{
  free(rpt_filter_selected);
  int n = engine_attrs();
  rpt_filter_selected = static_cast<int *>(qn_calloc(n > 0 ? n : 1, sizeof(int)));
  Selected_count = n;
  // An empty name pattern stays empty, which matches every name.
  for (int j = 0; j < n; j++) {
    const attr_desc_t *d = Rpt_Attr_desc[j];
    if (filter_family(d->type) == FILTER_NO_TEST) {
      eprintf("ERROR:  get_rpt_filter_selections(), %d, bad attr_type.\n", d->type);
      continue;
    }
    const attr_val_t *v = filter_value(j);
    rpt_filter_selected[j] = v != nullptr && is_selected(d, v) ? 1 : 0;
  }
  const rpt_filter_attr_t &f = rpt_filter_settings;
  if (Rpt_info != nullptr && is_versions_program() && f.modified == 0 && !checkin_range(f.mod_date).readable)
    eprintf("get_rpt_filter_selections(): the check-in range '%s' is not in the form '%s to %s'; an unreadable "
            "end is open.\n",
            f.mod_date, Checkin_fmt, Checkin_fmt);
  return 0;
}

int validate_rpt_filter(int i)
{
  if (Rpt_Sum == nullptr || i < 0 || i >= Rpt_Sum_num || Rpt_Sum[i] == nullptr)
    return 0;
  const file_summary_t *it = Rpt_Sum[i];
  if (int decided = filter_frame(it, Rpt_info != nullptr); decided >= 0)
    return decided;

  const rpt_filter_attr_t &f = rpt_filter_settings;
  bool versions = is_versions_program() != 0;
  if (versions && !f.ignore_binary && it->is_binary != f.binary)
    return 0;
  if ((versions || is_threads_program()) && f.use_regex && !filter_name_matches(f.pattern, it->filename, f.case_match))
    return 0;
  if (versions && f.available && !available(it))
    return 0;
  if (versions && f.modified == 0 && !checked_in_within(it))
    return 0;

  int n = engine_attrs();
  for (int j = 0; j < n; j++) {
    const attr_desc_t *d = Rpt_Attr_desc[j];
    if (filter_family(d->type) == FILTER_NO_TEST) {
      // A STATE_TEXT or BINARY attribute is never selected: it restricts
      // nothing, and the group's other attributes still decide. Only a
      // type no group holds fails the item.
      if (d->type == STATE_TEXT || d->type == BINARY)
        continue;
      eprintf("ERROR:  validate_rpt_filter(), %d, bad attr_type.\n", d->type);
      return 0;
    }
    if (j >= Selected_count || rpt_filter_selected == nullptr || !rpt_filter_selected[j])
      continue;
    const attr_val_t *v = filter_value(j);
    if (v != nullptr && !attribute_passes(it, j, d, v))
      return 0;
  }
  return 1;
}
