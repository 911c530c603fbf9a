// The list filter's window read into its criteria: the attribute panel
// through its chain of fields, and the optional pattern, kind, case,
// availability and binary widgets.
#include <Xm/Xm.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "attr_kinds.h"
#include "filter_engine_p.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_diag.h"
#include "qn_owned.h"
#include "time_range.h"
#include "win_toolbox.h"

namespace {

// In order: four toggles, the name field, a child that is not read, and the container of the trunk
// and branch toggles.
constexpr int Avail_kids = 7;
// The number of bits in a choice array; read_field clamps to it so that bit_set stays inside the
// words.
constexpr int Max_choices = QN_CHOICE_WORDS * 32;

// The text of a text widget ("" for none).
std::string text_of(Widget w)
{
  qn_owned_text t(w != nullptr ? QnGetString(w) : nullptr);
  return t != nullptr ? std::string(t.get()) : std::string();
}

// The class is checked before the state is asked for; a missing widget or one of another class
// counts as off.
bool toggle_set(Widget w)
{
  return w != nullptr && (XmIsToggleButton(w) || XmIsToggleButtonGadget(w)) && XmToggleButtonGetState(w);
}

bool any_word(const int words[QN_CHOICE_WORDS])
{
  for (int i = 0; i < QN_CHOICE_WORDS; i++)
    if (words[i] != 0)
      return true;
  return false;
}

// n = 37 reads bit 5 of word 1. The caller keeps n within 0 to Max_choices - 1.
bool bit_set(const int words[QN_CHOICE_WORDS], int n)
{
  return (static_cast<unsigned>(words[n / 32]) >> (n % 32) & 1u) != 0;
}

// Without a pattern field the pattern is "*". The case toggle reaches only regular expressions;
// the wildcard conversion takes no such flag.
void read_name_pattern(const filter_engine_t &e, filter_criteria_t &c)
{
  const std::string pattern = e.pattern_field != nullptr ? text_of(e.pattern_field) : std::string("*");
  const bool regex = e.regex_switch != nullptr && QnGetOneOfMany(e.regex_switch) != 0;
  const bool fold = toggle_set(e.case_toggle);
  set_name_expression(c, regex ? regex_expression(pattern.c_str(), fold) : wildcard_expression(pattern.c_str()));
}

void read_availability(const filter_engine_t &e, filter_criteria_t &c)
{
  // Everything is cleared first, so the early returns below leave the box absent with nothing left
  // from the previous read.
  c.availability_present = false;
  c.availability = availability_t{};
  c.who.clear();
  if (e.avail_box == nullptr)
    return;
  WidgetList kids = nullptr;
  const int n = QnGetKids(e.avail_box, &kids);
  // The count must match exactly, since the children are then taken by position up to kids[6].
  if (n != Avail_kids) {
    // A box of another shape lets every item through.
    eprintf("check_avail() - Bad number of kids - %d\n", n);
    return;
  }
  availability_t &a = c.availability;
  a.checked_in = toggle_set(kids[0]);
  a.checked_out = toggle_set(kids[1]);
  a.by_me = toggle_set(kids[2]);
  a.by_who = toggle_set(kids[3]);
  if (XmIsTextField(kids[4]) || XmIsText(kids[4]))
    c.who = text_of(kids[4]);
  WidgetList branch_kids = nullptr;
  // With fewer than two children the missing toggles stay false and branch_kids is not read past
  // its end.
  const int m = XtIsComposite(kids[6]) ? QnGetKids(kids[6], &branch_kids) : 0;
  a.trunk = m > 0 && toggle_set(branch_kids[0]);
  a.branch = m > 1 && toggle_set(branch_kids[1]);
  c.availability_present = true;
}

// One field of the attribute panel into the value of attribute k.
void read_field(filter_engine_t &e, const panel_item_t *item, const attr_desc_t *d, int k, filter_value_t &v)
{
  const int type = d->type;
  const Widget w = item->widget_id;
  if (type == LABEL || type == TEXT_PANE)
    return;
  const bool choice = attr_is_one_of_many(type) || attr_is_x_of_many(type) || type == STATE;
  // An unknown type is reported before the hidden test, so even a hidden field of such a type
  // prints the message.
  if (!choice && type != TEXT_FIELD && type != TEXT && type != CHECK_BOX && type != TIME_STAMP) {
    eprintf("ERROR:  get_selections(), %d, bad attr_type.\n", type);
    return;
  }
  // The value keeps its fresh default, selected 0, so a hidden field does not restrict.
  if (item->hide || w == nullptr)
    return;
  filter_criteria_t &c = e.criteria;
  if (type == TEXT_FIELD || type == TEXT) {
    const std::string text = text_of(w);
    // Empty text leaves the attribute unselected, and the expression made from it is then never
    // searched.
    v.selected = !text.empty();
    v.expression = regex_expression(text.c_str(), toggle_set(e.case_toggle));
  } else if (type == CHECK_BOX) {
    int words[QN_CHOICE_WORDS];
    QnGetXOfMany(w, words);
    v.checked = words[0] & 0xff;
    // A shown check box always restricts: its value toggle alone asks for
    // checked or unchecked items, "Ignore" lets both through.
    v.selected = 1;
  } else if (type == TIME_STAMP) {
    const std::string text = text_of(w);
    // set_time_val takes a writable, terminated string, hence the copy.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // The range goes into the shared engine's criteria at slot k, not into v; v only records
    // whether it applies.
    set_time_val(k, buf.data());
    v.selected = !text.empty();
  } else {
    int words[QN_CHOICE_WORDS];
    QnGetXOfMany(w, words);
    v.selected = any_word(words);
    int n = attr_num_choices(d);
    if (n > Max_choices)
      n = Max_choices;
    // One byte per choice: with four choices and a first word of 5, chosen becomes 1, 0, 1, 0.
    v.chosen.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++)
      v.chosen[static_cast<size_t>(i)] = bit_set(words, i) ? 1 : 0;
    // STATE also keeps its first word whole, because the state matcher and current_state_bit take
    // a bit set rather than bytes.
    if (type == STATE)
      c.state_val = words[0];
  }
}

} // namespace

void read_selections(filter_engine_t &e)
{
  filter_criteria_t &c = e.criteria;
  attr_desc_t **attr = engine_attr(e);
  const int n = engine_attr_num(e);
  // Values start afresh at each read, whereas ranges only grow and keep their contents; an old
  // range has no effect while its attribute is unselected.
  c.values.assign(static_cast<size_t>(n), filter_value_t{});
  if (c.ranges.size() < static_cast<size_t>(n))
    c.ranges.resize(static_cast<size_t>(n), time_stamp_val_t{0, 0});
  // read_field sets this only for a shown STATE field, so an earlier choice would otherwise
  // survive.
  c.state_val = 0;
  read_name_pattern(e, c);
  if (e.binary_switch != nullptr) {
    int words[QN_CHOICE_WORDS];
    QnGetXOfMany(e.binary_switch, words);
    c.binary = words[0];
  } else {
    c.binary = -1;
  }
  read_availability(e, c);
  c.mod_since = e.mod_since;
  c.mod_field = e.mod_field;
  c.state_matcher = e.state_matcher;
  c.current_state = e.current_state;

  // The panel's user data is the head of a chain walked in step with the attributes. Whichever
  // ends first stops the loop, and attributes past the chain's end stay unselected.
  auto *item = e.attr_control != nullptr ? static_cast<panel_item_t *>(QnGetUserData(e.attr_control)) : nullptr;
  for (int k = 0; item != nullptr && k < n; k++, item = item->next) {
    const attr_desc_t *d = item->attr_desc != nullptr ? item->attr_desc : attr[k];
    read_field(e, item, d, k, c.values[static_cast<size_t>(k)]);
  }
  // From here on filter_frame is told that a read has happened, and the criteria begin to
  // restrict.
  c.read = true;
}

void set_time_val(int index, char *str)
{
  filter_engine_t &e = filter_engine();
  attr_desc_t **attr = engine_attr(e);
  // The bounds come first: the count is 0 when there are no descriptors, so attr is not indexed
  // then.
  if (index < 0 || index >= engine_attr_num(e) || attr[index]->type != TIME_STAMP) {
    eprintf("set_time_val(): attribute %d is not a time stamp.\n", index);
    return;
  }
  filter_criteria_t &c = e.criteria;
  // The slot may not exist yet if read_selections has not sized the ranges: index 4 with two slots
  // grows them to five, the new ones starting at {0, 0}.
  if (c.ranges.size() <= static_cast<size_t>(index))
    c.ranges.resize(static_cast<size_t>(index) + 1, time_stamp_val_t{0, 0});
  c.ranges[static_cast<size_t>(index)] = parse_time_range(attr[index], str, "set_time_val");
}
