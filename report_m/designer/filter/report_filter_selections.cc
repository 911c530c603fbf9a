// The Report Filter window as the report engine sees it: the copy into the
// engine's settings, the snapshot and change test, and the live count.
#include "report_filter_selections.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "folder_tree.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_current.h"
#include "report_filter.h"
#include "report_filter_form.h"
#include "report_run.h"
#include "win_toolbox.h"

// Reads the widgets of Rpt_filter for two separate purposes. One path copies them into the
// engine's tables and settings and hands over a fresh value record; the live count runs this copy,
// tests the main list's items against it and writes the number in the left footer. The other path
// reduces the widgets to flags and short texts, kept in Snapshot and later compared with the
// window. Panel items and engine attributes are paired by position, so the loops over the chain
// advance their index even for items they skip.
int State_val = 0;

namespace {

// A plain flag, not a nesting count: a single enable ends however many disables came before it.
int Disable_rpt_filter_count_em = 0;

// The filter values being made by the copy under way.
file_summary_t *Building = nullptr;
// The bound make_rpt_xom checks its index against. Both variables are set only around the value
// loop of the copy, so outside it make_rpt_xom does nothing.
int Building_num = 0;

// The snapshot. A value is compared on its first 256 characters.
enum { SNAP_TEXT = 256 };

// One entry for each panel item, labels and hidden items included, so that an entry's index is the
// item's place in the chain.
struct value_t {
  int sort_val;
  char str_val[SNAP_TEXT + 1];
};

// One row of the output list: the number stored with the row and its text. The order of the rows
// counts as part of the snapshot.
struct order_t {
  int type;
  char label[SNAP_TEXT + 1];
};

// Only the options of the window's own group kind are written and compared; the fields of the
// other kinds are not looked at.
struct snapshot_t {
  std::vector<value_t> form_value;
  std::vector<order_t> order_value;
  // Issues groups.
  int saved_case_match = 0, saved_invert_order = 0, saved_sort_by_mod_date = 0;
  // File and thread groups.
  int saved_match_typing = 0, saved_binary = 0, saved_ignore_binary = 0, saved_use_regex = 0, saved_branch = 0,
      saved_trunk = 0, saved_checked_in = 0, saved_checked_out = 0, saved_by_me = 0, saved_modified = 0;
  // Unlike the panel's values, these texts are kept and compared at full length.
  std::string saved_pattern, saved_who, saved_mod_date;
};

// Null until the first SaveFilterForm and again after forget_filter_form.
snapshot_t *Snapshot = nullptr;

// A null widget, such as an option of another group kind, and a widget that is no toggle both read
// as 0, so callers need no test of their own.
int toggle_state(Widget w)
{
  return w != nullptr && XmIsToggleButton(w) && XmToggleButtonGetState(w) ? 1 : 0;
}

std::string text_of(Widget w)
{
  // The string belongs to the caller and is freed below once copied; null becomes an empty text.
  char *s = QnGetString(w);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

// Attributes the engine has, within the descriptors there are.
int engine_attrs()
{
  if (Rpt_Attr_desc == nullptr || Rpt_Num_attr <= 0)
    return 0;
  // The smaller count wins: 10 descriptors with Rpt_Num_attr at 12 give 10, so an index below the
  // result has a descriptor.
  int n = attr_desc_count(Rpt_Attr_desc);
  return n < Rpt_Num_attr ? n : Rpt_Num_attr;
}

// The panel item i stands for engine attribute i only while both have the
// same type: a panel of another group's attributes gives nothing.
bool item_matches(const panel_item_t *p, int i)
{
  // The bound is tested before the descriptor is read; with no engine attributes the bound is 0
  // and nothing matches.
  return p->attr_desc != nullptr && i < engine_attrs() && Rpt_Attr_desc[i]->type == p->attr_desc->type;
}

int sort_position(const panel_item_t *p)
{
  return p->sort_menu != nullptr ? QnGetOneOfMany(p->sort_menu) : 0;
}

// The output list's position (from 1) of the row with this text; 0 when
// it is not an output column.
int find_report_output_item(const char *label)
{
  Widget l = Rpt_filter->l_output;
  int rows = QnSizeOfList(l);
  // Rows count from 1, which leaves 0 free for "not found". With equal texts the first row wins.
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(l, r);
    bool same = text != nullptr && label != nullptr && strcmp(text, label) == 0;
    free(text);
    if (same)
      return r;
  }
  return 0;
}

void check_box_toggles(Widget w, Widget *value, Widget *ignore)
{
  // The first child is the value toggle and the second the ignore toggle. A missing one stays
  // null, which toggle_state reads as 0.
  WidgetList kids = nullptr;
  int n = w != nullptr ? QnGetKids(w, &kids) : 0;
  *value = n >= 1 ? kids[0] : nullptr;
  *ignore = n >= 2 ? kids[1] : nullptr;
}

// The snapshot's text of one panel item.
std::string encode_item(const panel_item_t *p)
{
  Widget w = p->widget_id;
  if (p->attr_desc == nullptr || w == nullptr)
    return "";
  switch (p->attr_desc->type) {
  case TEXT_FIELD:
  case TIME_STAMP:
  case TEXT:
    return text_of(w).substr(0, SNAP_TEXT);
  case CHECK_BOX: {
    Widget value = nullptr, ignore = nullptr;
    check_box_toggles(w, &value, &ignore);
    // Bit 0 is the value and bit 1 the ignore toggle; the shift binds before the "or", so both set
    // give 1 | 2 = "3".
    return std::to_string(toggle_state(value) | toggle_state(ignore) << 1);
  }
  case ONE_OF_MANY_LIST: {
    int first = QnListFirstSelected(w);
    return std::to_string(first > 0 ? first - 1 : 0);
  }
  case LABEL:
  case X_OF_MANY_LIST:
  case TEXT_PANE:
    return "";
  // The remaining kinds are read as a row of toggles, one digit and a comma each: three toggles
  // with the second set give "0,1,0,".
  default: {
    std::string out;
    WidgetList kids = nullptr;
    int n = QnGetKids(w, &kids);
    for (int k = 0; k < n; k++) {
      std::string piece = std::to_string(toggle_state(kids[k])) + ",";
      // Whole pieces only: at two characters each the text ends at 254 characters, after 127
      // toggles, so copy_text never has to cut it.
      if (out.size() + piece.size() > SNAP_TEXT - 1)
        break;
      out += piece;
    }
    return out;
  }
  }
}

// The target must hold SNAP_TEXT + 1 characters, as the terminator may land at index 256.
void copy_text(char *to, const std::string &from)
{
  size_t n = from.size() < size_t{SNAP_TEXT} ? from.size() : size_t{SNAP_TEXT};
  memcpy(to, from.data(), n);
  to[n] = '\0';
}

} // namespace

void make_rpt_xom(Widget w, int num_choices, int index)
{
  // Rpt_Attr_desc is indexed below, so the index must also be valid there; the copy ensures this
  // by calling item_matches first.
  if (Building == nullptr || index < 0 || index >= Building_num || num_choices < 0)
    return;
  attr_val_t &v = Building->attr_val[index];
  // Frees an earlier result for this index, so a repeated call does not leak it.
  free(v.xom_selected);
  v.xom_selected = static_cast<qn_boolean_t *>(qn_calloc(num_choices > 0 ? num_choices : 1, 1));
  // Choice j is bit j % 32 of word j / 32: choice 37 is bit 5 of word 1. Choices beyond the words'
  // capacity stay 0 from the allocation.
  int words[QN_CHOICE_WORDS] = {0};
  QnGetXOfMany(w, words);
  for (int j = 0; j < num_choices && j < QN_CHOICE_WORDS * 32; j++)
    v.xom_selected[j] = (static_cast<unsigned>(words[j / 32]) >> (j % 32)) & 1u;
  if (Rpt_Attr_desc[index]->type == STATE)
    State_val = words[0];
}

int get_form_rpt_filter_selections()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return 0;
  const int n = engine_attrs();

  // The output columns, in list order.
  int rows = QnSizeOfList(fw->l_output);
  // The table is made for the row count before it is filled; list row k + 1 goes to entry k.
  rpt_new_output_table(rows);
  for (int k = 0; k < rows; k++) {
    char *text = QnGetPanelListStr(fw->l_output, k + 1);
    rpt_set_text(&Rpt_output[k].label, text);
    Rpt_output[k].type = QnGetListData(fw->l_output, k + 1);
    dprintf("report output[%d]: %s, %d\n", k, text != nullptr ? text : "", Rpt_output[k].type);
    free(text);
  }
  rpt_new_attr_order_table(n);

  rpt_filter_attr_t &f = rpt_filter_settings;
  f.match_typing = toggle_state(fw->b_match_type);
  // Only the settings of the window's group kind are written here; those of the other kinds keep
  // what they held.
  switch (fw->kind) {
  case RPT_FILTER_ISSUES:
    f.case_match = toggle_state(fw->b_case);
    f.invert_order = toggle_state(fw->b_invert_order);
    f.sort_by_date = toggle_state(fw->b_sort_by_mod_date);
    break;
  case RPT_FILTER_FILES:
    f.use_regex = toggle_state(fw->s_regex);
    rpt_set_text(&f.pattern, text_of(fw->t_pattern).c_str());
    f.checked_in = toggle_state(fw->b_checked_in);
    f.checked_out = toggle_state(fw->b_checked_out);
    f.by_me = toggle_state(fw->b_by_me);
    f.by_who = toggle_state(fw->b_by_who);
    rpt_set_text(&f.who, text_of(fw->t_checked_by).c_str());
    f.trunk = toggle_state(fw->t_trunk);
    f.branch = toggle_state(fw->t_branch);
    rpt_set_text(&f.mod_date, text_of(fw->t_mod_since).c_str());
    f.binary = toggle_state(fw->b_binary);
    f.ignore_binary = toggle_state(fw->b_ignore_binary);
    // How many of the six availability toggles are set, from 0 to 6: "checked in" and "trunk"
    // alone give 2.
    f.available = f.checked_in + f.checked_out + f.by_me + f.by_who + f.trunk + f.branch;
    break;
  default:
    f.use_regex = toggle_state(fw->s_regex);
    rpt_set_text(&f.pattern, text_of(fw->t_pattern).c_str());
    break;
  }
  // An empty pattern means every name. Issues groups come through here too, though no pattern
  // widget is read for them.
  if (f.pattern == nullptr || f.pattern[0] == '\0')
    rpt_set_text(&f.pattern, "*");

  // Sort ranks and output positions.
  int i = 0;
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr && i < n; p = p->next, i++) {
    // Leaves the fresh order entry untouched for an item that does not fit the engine's attribute
    // or has no column.
    if (!item_matches(p, i) || p->attr_desc->type == LABEL || p->attr_desc->type == TEXT_PANE)
      continue;
    rpt_set_text(&Rpt_Attr_order[i].label, p->attr_desc->label);
    // The place in the output list counted from 1, so the third column gets 3 and a column not
    // printed gets 0.
    Rpt_Attr_order[i].order_val = find_report_output_item(p->attr_desc->label);
    Rpt_Attr_order[i].sort_val = sort_position(p);
  }

  // The values, made afresh: the engine frees the previous ones, and their
  // texts, when it takes these.
  auto *info = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  // At least one element is allocated, even without attributes.
  info->attr_val = static_cast<attr_val_t *>(qn_calloc(n > 0 ? n : 1, sizeof(attr_val_t)));
  // Lets make_rpt_xom write into the new record during the loop below.
  Building = info;
  Building_num = n;
  // Cleared first, so a panel without a shown STATE item leaves no states from an earlier copy.
  State_val = 0;
  // Time ranges wait here by attribute index until rpt_keep_info has taken the record, because
  // set_rpt_filter_time_val is given only an index and a text.
  std::vector<std::string> ranges(static_cast<size_t>(n));
  i = 0;
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr && i < n; p = p->next, i++) {
    if (p->attr_desc == nullptr)
      continue;
    const int type = p->attr_desc->type;
    attr_val_t &v = info->attr_val[i];
    // Without restriction until the item says otherwise.
    if (type == CHECK_BOX)
      v.checked = 2;
    // A mismatched item keeps the defaults: a zeroed value, or 2 for a check box.
    if (!item_matches(p, i))
      continue;
    // A hidden item, or one without a widget, keeps its defaults as well.
    const bool shown = !p->hide && p->widget_id != nullptr;
    switch (type) {
    case TEXT_FIELD:
    case TEXT:
      if (shown)
        v.text_string = QnGetString(p->widget_id);
      break;
    case CHECK_BOX: {
      if (!shown)
        break;
      Widget value = nullptr, ignore = nullptr;
      check_box_toggles(p->widget_id, &value, &ignore);
      // The value toggle adds 1 and the ignore toggle 2: a set value gives 1, or 3 when ignored
      // too, and a clear value with ignore gives 2.
      v.checked = static_cast<qn_boolean_t>(toggle_state(value) + (toggle_state(ignore) ? 2 : 0));
      break;
    }
    case TIME_STAMP:
      if (shown) {
        v.text_string = QnGetString(p->widget_id);
        ranges[static_cast<size_t>(i)] = v.text_string != nullptr ? v.text_string : "";
      }
      break;
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case X_OF_MANY:
    case STATE:
    case X_OF_MANY_LIST:
    case ONE_OF_MANY_LIST:
      if (shown)
        make_rpt_xom(p->widget_id, attr_num_choices(p->attr_desc), i);
      break;
    case LABEL:
    case TEXT_PANE:
      break;
    default:
      // An unknown type is reported, its value stays zeroed and the copy goes on.
      eprintf("ERROR:  get_rpt_form_filter_selections(), %d, bad attr_type.\n", type);
      break;
    }
  }
  // Cleared before the record is handed over, so Building never points at a record the engine
  // owns.
  Building = nullptr;
  Building_num = 0;
  rpt_keep_info(info);
  // Runs after the hand-over and before get_rpt_filter_selections, which derives its flags from
  // the values including these ranges.
  for (int k = 0; k < n; k++)
    if (Rpt_Attr_desc[k]->type == TIME_STAMP && !ranges[static_cast<size_t>(k)].empty())
      set_rpt_filter_time_val(k, ranges[static_cast<size_t>(k)].c_str());
  // The flags that say which attributes restrict follow from the values.
  get_rpt_filter_selections();
  return 0;
}

void SaveFilterForm()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  if (Snapshot == nullptr)
    Snapshot = new snapshot_t;
  snapshot_t &s = *Snapshot;
  switch (fw->kind) {
  case RPT_FILTER_ISSUES:
    s.saved_case_match = toggle_state(fw->b_case);
    s.saved_invert_order = toggle_state(fw->b_invert_order);
    s.saved_sort_by_mod_date = toggle_state(fw->b_sort_by_mod_date);
    break;
  case RPT_FILTER_FILES:
    s.saved_match_typing = toggle_state(fw->b_match_type);
    s.saved_binary = toggle_state(fw->b_binary);
    s.saved_ignore_binary = toggle_state(fw->b_ignore_binary);
    s.saved_use_regex = toggle_state(fw->s_regex);
    s.saved_branch = toggle_state(fw->t_branch);
    s.saved_trunk = toggle_state(fw->t_trunk);
    s.saved_checked_in = toggle_state(fw->b_checked_in);
    s.saved_checked_out = toggle_state(fw->b_checked_out);
    s.saved_by_me = toggle_state(fw->b_by_me);
    s.saved_modified = toggle_state(fw->b_date_disable);
    s.saved_pattern = text_of(fw->t_pattern);
    s.saved_who = text_of(fw->t_checked_by);
    s.saved_mod_date = text_of(fw->t_mod_since);
    break;
  default:
    s.saved_match_typing = toggle_state(fw->b_match_type);
    s.saved_use_regex = toggle_state(fw->s_regex);
    s.saved_pattern = text_of(fw->t_pattern);
    break;
  }
  // The snapshot object is reused, so old rows must go before the present ones are added.
  s.order_value.clear();
  int rows = QnSizeOfList(fw->l_output);
  for (int r = 1; r <= rows; r++) {
    order_t o{};
    o.type = QnGetListData(fw->l_output, r);
    char *text = QnGetPanelListStr(fw->l_output, r);
    copy_text(o.label, text != nullptr ? text : "");
    free(text);
    s.order_value.push_back(o);
  }
  s.form_value.clear();
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next) {
    value_t v{};
    v.sort_val = sort_position(p);
    copy_text(v.str_val, encode_item(p));
    s.form_value.push_back(v);
  }
}

// Compares in the order options, output list, panel, and returns at the first difference.
int FilterFormChanged()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || Snapshot == nullptr)
    return 0;
  const snapshot_t &s = *Snapshot;
  switch (fw->kind) {
  case RPT_FILTER_ISSUES:
    if (s.saved_case_match != toggle_state(fw->b_case) || s.saved_invert_order != toggle_state(fw->b_invert_order) ||
        s.saved_sort_by_mod_date != toggle_state(fw->b_sort_by_mod_date))
      return 1;
    break;
  case RPT_FILTER_FILES:
    if (s.saved_match_typing != toggle_state(fw->b_match_type) || s.saved_binary != toggle_state(fw->b_binary) ||
        s.saved_ignore_binary != toggle_state(fw->b_ignore_binary) || s.saved_use_regex != toggle_state(fw->s_regex) ||
        s.saved_branch != toggle_state(fw->t_branch) || s.saved_trunk != toggle_state(fw->t_trunk) ||
        s.saved_checked_in != toggle_state(fw->b_checked_in) ||
        s.saved_checked_out != toggle_state(fw->b_checked_out) || s.saved_by_me != toggle_state(fw->b_by_me) ||
        s.saved_modified != toggle_state(fw->b_date_disable))
      return 1;
    if (s.saved_pattern != text_of(fw->t_pattern) || s.saved_who != text_of(fw->t_checked_by) ||
        s.saved_mod_date != text_of(fw->t_mod_since))
      return 1;
    break;
  default:
    if (s.saved_match_typing != toggle_state(fw->b_match_type) || s.saved_use_regex != toggle_state(fw->s_regex))
      return 1;
    if (s.saved_pattern != text_of(fw->t_pattern))
      return 1;
    break;
  }
  int rows = QnSizeOfList(fw->l_output);
  // Equal lengths are settled first, which keeps the index r - 1 below within the saved rows.
  if (static_cast<size_t>(rows) != s.order_value.size())
    return 1;
  for (int r = 1; r <= rows; r++) {
    const order_t &o = s.order_value[static_cast<size_t>(r - 1)];
    char *text = QnGetPanelListStr(fw->l_output, r);
    char now[SNAP_TEXT + 1];
    // The present text is cut just as the saved one was; otherwise an unchanged label of over 256
    // characters would count as changed.
    copy_text(now, text != nullptr ? text : "");
    free(text);
    if (strcmp(now, o.label) != 0 || QnGetListData(fw->l_output, r) != o.type)
      return 1;
  }
  size_t k = 0;
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next, k++) {
    // The chain now has more items than were saved.
    if (k >= s.form_value.size())
      return 1;
    char now[SNAP_TEXT + 1];
    copy_text(now, encode_item(p));
    if (s.form_value[k].sort_val != sort_position(p) || strcmp(s.form_value[k].str_val, now) != 0)
      return 1;
  }
  // Catches a chain that became shorter: with 5 saved entries and 4 items the loop ends at k = 4,
  // which gives 1.
  return k != s.form_value.size() ? 1 : 0;
}

void forget_filter_form()
{
  delete Snapshot;
  Snapshot = nullptr;
}

std::string rpt_filter_count_text(int kind, int count)
{
  // The threads kind also covers projects, so "thread" is used only when the group itself is a
  // threads group; otherwise it stays "file".
  const char *word = kind == RPT_FILTER_ISSUES ? "issue" : "file";
  if (kind == RPT_FILTER_THREADS && is_threads_group(qn_group_name()))
    word = "thread";
  if (count == 0)
    return std::string("No matching ") + word + "s";
  if (count == 1)
    return std::string("One matching ") + word;
  return std::to_string(count) + " matching " + word + "s";
}

void rpt_filter_count_em_txt(int count)
{
  if (Rpt_filter == nullptr)
    return;
  QnSetLeftFooter(Rpt_filter->f1, rpt_filter_count_text(Rpt_filter->kind, count).c_str());
}

void rpt_filter_count_em()
{
  // While suspended, the engine's settings are not refreshed either, not just the footer.
  if (Disable_rpt_filter_count_em || Rpt_filter == nullptr)
    return;
  // The engine's view of the main list as the list is now: the list may
  // have been rebuilt since the engine last looked, and the items it held
  // freed.
  rpt_filter(1, nullptr);
  // Without attributes the footer keeps its former text.
  if (engine_attrs() == 0) {
    dprintf("No attributes yet??\n");
    return;
  }
  // Must come before the loop, since validate_rpt_filter judges items by the settings copied here.
  get_form_rpt_filter_selections();
  int count = 0;
  // The list and its length are read anew on each round, as re_open_folder is handed both inside
  // the loop.
  for (int i = 0; i < Rpt_Sum_num && Rpt_Sum != nullptr; i++) {
    file_summary_t *it = Rpt_Sum[i];
    if (it == nullptr || it->is_terminated)
      continue;
    // Folders are never counted themselves; an open one is passed to re_open_folder.
    if (it->is_dir) {
      if (it->open == 1)
        re_open_folder(i, Rpt_Sum, Rpt_Sum_num);
      continue;
    }
    if (validate_rpt_filter(i))
      count++;
  }
  rpt_filter_count_em_txt(count);
}

void disable_rpt_filter_count_em()
{
  Disable_rpt_filter_count_em = 1;
}

// Does not count by itself; the footer is brought up to date by the next rpt_filter_count_em.
void enable_rpt_filter_count_em()
{
  Disable_rpt_filter_count_em = 0;
}

void rpt_filter_count_cb(Widget, XtPointer, XtPointer)
{
  rpt_filter_count_em();
}
