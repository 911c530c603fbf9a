// Values between an issue's record and its window's attribute panel, the
// guarded state choice and the read-only rules.
#include "issue_fields.h"

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_resources.h"
#include "field_sensitivity.h"
#include "issue_window.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "panel_items.h"
#include "qn_errors.h"
#include "qn_time.h"
#include "state_permissions.h"
#include "win_toolbox.h"

namespace {

// The head of the panel's item chain is kept as the panel widget's user data. A null panel gives
// an empty chain, so the loops over it simply do nothing.
panel_item_t *head_item(Widget panel)
{
  return panel != nullptr ? static_cast<panel_item_t *>(QnGetUserData(panel)) : nullptr;
}

// The chain is read from the panel once by each caller: each read of a
// widget resource costs a look-up of its name.
panel_item_t *item_for(panel_item_t *head, const attr_desc_t *attr)
{
  // Descriptors are compared by address, so the panel must have been built from the same Attr
  // entries the caller passes.
  for (panel_item_t *p = head; p != nullptr; p = p->next)
    if (p->attr_desc == attr)
      return p;
  return nullptr;
}

void no_item(const char *who, int i)
{
  fprintf(stderr, "%s: There's no panel item for ", who);
  fprintf(stderr, " Attr[%d]!?\n", i);
}

// The text of a text field or text, as a new string.
char *text_of(Widget w)
{
  // Motif's string goes back through XtFree, while the copy belongs to the caller, who releases it
  // with free.
  char *t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  char *copy = qn_strdup(t != nullptr ? t : "");
  XtFree(t);
  return copy;
}

// A field that already shows the value is left alone: set again, it would
// draw itself once more.
void set_text(Widget w, const char *text)
{
  QnTextSetStringIfChanged(w, text);
}

// A text field holds a single line, so newlines are dropped both when a value is shown and when it
// is read back: "ab\ncd" becomes "abcd". Null gives an empty string.
std::string without_newlines(const char *text)
{
  std::string out;
  for (const char *c = text != nullptr ? text : ""; *c != '\0'; c++)
    if (*c != '\n')
      out += *c;
  return out;
}

int num_choices(const attr_desc_t *d)
{
  return d->l_info != nullptr ? d->l_info->num_choices : 0;
}

Widget first_kid(Widget w)
{
  WidgetList kids = nullptr;
  return QnGetKids(w, &kids) > 0 ? kids[0] : nullptr;
}

// The toggles' old callbacks are removed first because a window is filled more than once;
// otherwise one click would run the check several times. This also drops any other value-changed
// callback on them, which is why attach_sensitivity_callbacks passes the state field by.
void register_state_callbacks(Widget state_box, issue_form *ip)
{
  WidgetList kids = nullptr;
  int n = QnGetKids(state_box, &kids);
  for (int k = 0; k < n; k++) {
    XtRemoveAllCallbacks(kids[k], XmNvalueChangedCallback);
    XtAddCallback(kids[k], XmNvalueChangedCallback, attempted_state_change, ip);
  }
}

// One field from one value, by the attribute's type.
void fill(Widget w, const attr_desc_t *d, const attr_val_t *v, issue_form *ip)
{
  switch (d->type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case ONE_OF_MANY_LIST:
    QnSetOneOfMany(w, v->oom_index);
    break;
  case X_OF_MANY:
  case X_OF_MANY_LIST: {
    // The choices are packed 32 to a word: choice 37 is bit 5 of word 1. Choices beyond
    // QN_CHOICE_WORDS * 32 are not shown, and a null selection array shows as nothing chosen.
    int words[QN_CHOICE_WORDS] = {};
    const int n = std::min(num_choices(d), QN_CHOICE_WORDS * 32);
    for (int c = 0; c < n && v->xom_selected != nullptr; c++)
      if (v->xom_selected[c])
        words[c / 32] |= 1 << (c % 32);
    QnSetXOfMany(w, words);
    break;
  }
  case TEXT_FIELD:
    set_text(w, without_newlines(v->text_string).c_str());
    break;
  case CHECK_BOX:
    // The toggle is the first child of the field's widget. Notify is False, so filling the field
    // does not set off the sensitivity callback.
    if (Widget t = first_kid(w))
      XmToggleButtonSetState(t, v->checked ? True : False, False);
    break;
  case TIME_STAMP: {
    const time_attr_desc_t *t = d->time_info;
    const bool writable = t != nullptr && t->writable;
    // Set again, an editable field draws its cursor once more.
    Boolean editable = False, cursor = False;
    XtVaGetValues(w, XmNeditable, &editable, XmNcursorPositionVisible, &cursor, nullptr);
    if ((editable != False) != writable || (cursor != False) != writable)
      XtVaSetValues(w, XmNeditable, writable ? True : False, XmNcursorPositionVisible, writable ? True : False,
                    nullptr);
    // A preloaded stamp in a new issue's window takes its text from init_time_stamp, not from the
    // item. Otherwise a time below 1 shows as an empty field, which panel_to_item reads back as
    // -1, so "no time" survives the round trip.
    if (ip != nullptr && ip->status == ISSUE_BEING_CREATED && t != nullptr && t->preload) {
      init_time_stamp(w, d->time_info);
    } else if (v->time_stamp < 1) {
      set_text(w, "");
    } else {
      char *s = qn_fmt_time(v->time_stamp, t != nullptr && t->fmt != nullptr ? t->fmt : "%Y/%m/%d");
      set_text(w, s);
      free(s);
    }
    break;
  }
  case TEXT:
    set_text(w, v->text_string);
    break;
  default:
    break;
  }
}

// The STATE case needs the item's state number, which lives beside the
// values.
void fill_item(Widget w, const attr_desc_t *d, const file_summary_t *item, int i, issue_form *ip)
{
  // num_states counts the states reached while the box wants an index: 3 states reached select
  // choice 2. This case needs no attr_val, so it comes before the null test.
  if (d->type == STATE) {
    QnSetOneOfMany(w, item->num_states - 1);
    register_state_callbacks(w, ip);
    return;
  }
  if (item->attr_val != nullptr)
    fill(w, d, &item->attr_val[i], ip);
}

XmFontList state_fonts = nullptr;
bool state_font_tried = false;

void load_state_font(Widget w)
{
  // The flag is set before the attempt, so a missing font is looked up and warned about once per
  // run, and the labels then keep the font list they have.
  if (state_font_tried)
    return;
  state_font_tried = true;
  const char *name = App_resource.state_font != nullptr ? App_resource.state_font : "";
  XFontStruct *font = XLoadQueryFont(XtDisplay(w), name);
  if (font == nullptr) {
    fprintf(stderr, "Warning. Unable to load StateFont %s\n", name);
    return;
  }
  XmFontListEntry e = XmFontListEntryCreate(const_cast<char *>("StateFont"), XmFONT_IS_FONT, font);
  state_fonts = XmFontListAppendEntry(nullptr, e);
  XmFontListEntryFree(&e);
}

void label_states(panel_item_t *p, const file_summary_t *item)
{
  const attr_desc_t *d = p->attr_desc;
  WidgetList kids = nullptr;
  const int n = QnGetKids(p->widget_id, &kids);
  const int len = App_resource.state_name_len > 0 ? App_resource.state_name_len : 15;
  char fmt[32];
  // Builds the format from the configured width. With 15 it becomes "%-15.15s %s": a name is
  // padded or cut to 15 characters, so the versions after it line up when the font has a fixed
  // width.
  snprintf(fmt, sizeof fmt, "%%-%d.%ds %%s", len, len);
  for (int k = 0; k < n && k < num_choices(d); k++) {
    // Versions at or beyond num_states are not looked at, even if the array holds some; those
    // states show "---", as an empty version does.
    const char *version = item->blessed_version != nullptr && k < item->num_states ? item->blessed_version[k]
                                                                                    : nullptr;
    const char *name = d->l_info->choice_string[k] != nullptr ? d->l_info->choice_string[k] : "";
    // The first call just measures. The buffer gets one more character for the terminator snprintf
    // writes, and the resize then takes it off again.
    const int size = snprintf(nullptr, 0, fmt, name, version != nullptr && *version ? version : "---");
    std::string text(static_cast<size_t>(size) + 1, '\0');
    snprintf(text.data(), text.size(), fmt, name, version != nullptr && *version ? version : "---");
    text.resize(static_cast<size_t>(size));
    XmString s = XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("StateFont"));
    // A label set again lays the whole panel out again, even when it reads
    // the same: the labels change only when the issue's approvals do.
    if (QnLabelShows(kids[k], s)) {
      XmStringFree(s);
      continue;
    }
    if (state_fonts != nullptr)
      XtVaSetValues(kids[k], XmNlabelString, s, XmNfontList, state_fonts, nullptr);
    else
      XtVaSetValues(kids[k], XmNlabelString, s, nullptr);
    XmStringFree(s);
  }
}

// The widget's own flag, whatever its ancestors' (a busy or restricted
// window does not count).
bool own_sensitive(Widget w)
{
  return w->core.sensitive != False;
}

// These are the types whose value can make other fields read-only. Free text, labels and time
// stamps are left out, because the rules test a choice index or a check box.
bool is_controlling(int type)
{
  return type != TEXT_FIELD && type != TEXT && type != TEXT_PANE && type != LABEL && type != TIME_STAMP;
}

// For these types the widget itself is switched on and off; for the others it is the widget's
// children, as the toggles of a choice box.
bool whole_widget(int type)
{
  return type == TEXT_FIELD || type == TEXT || type == LABEL || type == ONE_OF_MANY_LIST || type == X_OF_MANY_LIST ||
         type == TIME_STAMP;
}

// Acts on the first STATE field in the chain and stops there. The flag is turned round because the
// toolbox call takes "insensitive", not "sensitive".
void set_state_ability(Widget form, bool on)
{
  if (Num_possible_states <= 0)
    return;
  for (panel_item_t *p = head_item(form); p != nullptr; p = p->next)
    if (p->attr_desc != nullptr && p->attr_desc->type == STATE && p->widget_id != nullptr) {
      QnSetRcInsensitive(p->widget_id, on ? False : True);
      return;
    }
}

// Whether the window is up on the screen. A reused window is filled while
// it is still popped down: it shows nothing until it is mapped, and the
// exposures of its mapping draw it whole.
bool window_shown(const issue_form *ip)
{
  Widget shell = ip->shell;
  // The shell test must come before the cast, since popped_up exists only in a shell's record.
  return shell != nullptr && XtIsShell(shell) && XtIsRealized(shell) &&
         reinterpret_cast<ShellWidget>(shell)->shell.popped_up;
}

} // namespace

// Goes through Attr by index, because value i of the item belongs to attribute i, and finds the
// matching widget in the panel's chain. The state labels follow once the fields are filled, and
// the read-only pass comes last, as it reads the choices just set.
int item_to_panel(issue_form *ip, file_summary_t *item)
{
  if (ip == nullptr || item == nullptr || ip->work_area == nullptr)
    return 0;
  load_state_font(ip->work_area);
  panel_item_t *head = head_item(ip->work_area);
  // The chain's head carries the window, and make_fields_insensitive finds its issue through it.
  // It must be set before that call, or the pass would work with the window stored there earlier.
  if (head != nullptr)
    head->ip = ip;
  panel_item_t *state = nullptr;
  for (int i = 0; i < Attr_num && Attr != nullptr && Attr[i] != nullptr; i++) {
    const attr_desc_t *d = Attr[i];
    if (d->type == TEXT_PANE) {
      // The pane's label comes from the attribute's own value.
      for (int n = 0; n < 2; n++)
        if (d->label != nullptr && std::string(d->label) == "TEXT" + std::to_string(n + 1) &&
            d->lbl_info != nullptr && d->lbl_info->value != nullptr && *d->lbl_info->value &&
            ip->text_button[n] != nullptr)
          // Set again, a pane's label lays the window's panes out again.
          QnSetLabelStringIfChanged(ip->text_button[n], d->lbl_info->value);
      continue;
    }
    panel_item_t *p = item_for(head, d);
    if (p == nullptr) {
      no_item("item_to_panel", i);
      continue;
    }
    if (p->widget_id == nullptr)
      continue;
    fill_item(p->widget_id, d, item, i, ip);
    if (d->type == STATE && state == nullptr)
      state = p;
  }
  if (state != nullptr) {
    label_states(state, item);
    // The new labels show at once; in a window not yet shown there is
    // nothing to update, and waiting for the server would only hold the
    // opening up.
    if (window_shown(ip)) {
      XFlush(XtDisplay(ip->work_area));
      XmUpdateDisplay(ip->work_area);
    }
  }
  // orig_blessings is the state the permission check starts from. Both counts start equal, meaning
  // no change of state has been chosen yet.
  ip->form_status.orig_blessings = ip->form_status.new_blessings = item->num_states;
  // SENS_KEEP is enough here: the fields were filled from the item a moment ago, so there is
  // nothing to restore.
  make_fields_insensitive(ip->work_area, SENS_KEEP);
  return 0;
}

// The reverse of item_to_panel, using the same index for attribute and value. Old strings in the
// item are freed as they are replaced, so pointers to them taken earlier are no longer valid after
// this call.
int panel_to_item(issue_form *ip, file_summary_t *item)
{
  if (ip == nullptr || item == nullptr || ip->work_area == nullptr)
    return 0;
  panel_item_t *head = head_item(ip->work_area);
  for (int i = 0; i < Attr_num && Attr != nullptr && Attr[i] != nullptr; i++) {
    const attr_desc_t *d = Attr[i];
    if (d->type == TEXT_PANE)
      continue;
    panel_item_t *p = item_for(head, d);
    if (p == nullptr) {
      no_item("panel_to_item", i);
      continue;
    }
    Widget w = p->widget_id;
    if (w == nullptr || item->attr_val == nullptr)
      continue;
    attr_val_t *v = &item->attr_val[i];
    switch (d->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      v->oom_index = static_cast<short>(QnGetOneOfMany(w));
      break;
    case X_OF_MANY:
    case X_OF_MANY_LIST: {
      int words[QN_CHOICE_WORDS] = {};
      QnGetXOfMany(w, words);
      const int n = num_choices(d);
      // An item that had no selection array gets a zeroed one here, which the item then owns. It
      // is sized by the number of choices, so that number must not be zero.
      if (v->xom_selected == nullptr && n > 0)
        v->xom_selected = static_cast<qn_boolean_t *>(qn_calloc(n, sizeof(qn_boolean_t)));
      // The shift comes before the mask: for choice 37, word 1 is moved right by 5 and its lowest
      // bit kept. Choices past the last word read as not chosen.
      for (int c = 0; c < n; c++)
        v->xom_selected[c] = c < QN_CHOICE_WORDS * 32 && (words[c / 32] >> (c % 32) & 1) ? 1 : 0;
      break;
    }
    case TEXT_FIELD: {
      char *t = text_of(w);
      free(v->text_string);
      v->text_string = qn_strdup(without_newlines(t).c_str());
      free(t);
      break;
    }
    case CHECK_BOX:
      if (Widget t = first_kid(w))
        v->checked = XmToggleButtonGetState(t) ? 1 : 0;
      break;
    case STATE:
      // The index becomes a count again: choice 2 stores 3 states.
      item->num_states = static_cast<short>(QnGetOneOfMany(w) + 1);
      break;
    case TIME_STAMP: {
      char *t = text_of(w);
      const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "%Y/%m/%d";
      if (*t == '\0') {
        v->time_stamp = -1;
      } else {
        // A field the user cannot type into shows only what its format can
        // tell of a time (a date without its year reads back as 1900). When
        // that text reads as no time, the item keeps the time it has: a
        // negative one stored in its place would lose the date.
        const time_t read = qn_timeval(t, fmt);
        const bool writable = d->time_info != nullptr && d->time_info->writable;
        // For a field the user can edit, the text decides even when it reads as no positive time;
        // for others, just a positive time replaces the stored one.
        if (read > 0 || writable)
          v->time_stamp = read;
      }
      free(t);
      break;
    }
    case TEXT: {
      char *t = text_of(w);
      free(v->text_string);
      // The new string passes to the item, so it is not freed here, unlike in the TEXT_FIELD case,
      // which stores a cleaned copy.
      v->text_string = t;
      break;
    }
    default:
      break;
    }
  }
  // Moving an issue back drops the versions of the states it left. With 5 possible states and
  // choice 1 selected, num_states is 2 and entries 2, 3 and 4 are freed. The pointers are set to
  // null so that they are not freed again later.
  if (item->blessed_version != nullptr)
    for (int i = item->num_states; i >= 0 && i < Num_possible_states; i++) {
      free(item->blessed_version[i]);
      item->blessed_version[i] = nullptr;
    }
  return 0;
}

void set_field(Widget w, attr_desc_t *attr, issue_form *ip)
{
  if (ip == nullptr || ip->item == nullptr || attr == nullptr)
    return;
  // The index is looked up by label, since callers hold a descriptor but the value array needs its
  // position. A label not found is reported and the widget left unchanged.
  const int i = get_attr_index(Attr, attr->label);
  if (i < 0) {
    fprintf(stderr, "set_field() - Invalid attribute name '%s'specified.\n", attr->label != nullptr ? attr->label : "");
    return;
  }
  fill_item(w, Attr[i], ip->item, i, ip);
}

void attempted_state_change(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *ip = static_cast<issue_form *>(client_data);
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // Choosing a state also turns the previous toggle off; that call is ignored. Without call data
  // the toggle's own state decides.
  if (ip == nullptr || (cbs != nullptr && !cbs->set) || (cbs == nullptr && !XmToggleButtonGetState(w)))
    return;
  Widget box = XtParent(w);
  // The check runs from the state the window was loaded with, not from the last one clicked. With
  // 2 blessings loaded, clicking choice 3 and then choice 2 tests 1 to 3 and then 1 to 2.
  const int from = ip->form_status.orig_blessings - 1;
  const int to = QnGetOneOfMany(box);
  char *extra = nullptr;
  if (qn_permitted(Attr, from, to, &extra)) {
    ip->form_status.new_blessings = to + 1;
  } else {
    // A refused choice is undone in the box as well as in new_blessings, so the panel and the
    // count agree.
    QnSetOneOfMany(box, from);
    ip->form_status.new_blessings = ip->form_status.orig_blessings;
    notice(ip->form, "Sorry, but it seems\nthat you don't have\npermission to change the\nstate of Issues that way.");
  }
  free(extra);
  // The state toggles do not call insensitive_cb, so rules that depend on the state are applied
  // from here, after a refusal too.
  make_fields_insensitive(ip->work_area, SENS_RESTORE);
}

// Callbacks are added without removing earlier ones, so a second call on the same panel would run
// the read-only pass twice per click. With no Sens_table nothing is attached.
void attach_sensitivity_callbacks(Widget attr_panel, attr_desc_t **)
{
  if (Sens_table == nullptr)
    return;
  for (panel_item_t *p = head_item(attr_panel); p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr || p->widget_id == nullptr)
      continue;
    const int type = p->attr_desc->type;
    // The state field is skipped because register_state_callbacks clears its toggles' callbacks at
    // each fill.
    if (!is_controlling(type) || type == STATE)
      continue;
    if (type == ONE_OF_MANY_LIST) {
      XtAddCallback(p->widget_id, XmNbrowseSelectionCallback, insensitive_cb, attr_panel);
      continue;
    }
    if (type == X_OF_MANY_LIST) {
      XtAddCallback(p->widget_id, XmNextendedSelectionCallback, insensitive_cb, attr_panel);
      continue;
    }
    // A stack's toggles are children of its menu, not of the panel widget. insensitive_cb makes
    // the same distinction when it looks for the field, so the two must stay in step.
    Widget rc = type == ONE_OF_MANY_STACK ? QnGetPanelItemMenu(p->widget_id) : p->widget_id;
    WidgetList kids = nullptr;
    const int n = QnGetKids(rc, &kids);
    for (int k = 0; k < n; k++)
      XtAddCallback(kids[k], XmNvalueChangedCallback, insensitive_cb, attr_panel);
  }
}

void insensitive_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  if (Sens_table == nullptr)
    return;
  Widget panel = static_cast<Widget>(client_data);
  // A list reports itself, while a toggle reports as a child of its box or menu, so the parent is
  // what gets compared with the chain.
  Widget owner = XmIsList(w) ? w : XtParent(w);
  panel_item_t *found = nullptr;
  for (panel_item_t *p = head_item(panel); p != nullptr && found == nullptr; p = p->next) {
    if (p->attr_desc == nullptr || p->widget_id == nullptr)
      continue;
    Widget mine = p->attr_desc->type == ONE_OF_MANY_STACK ? QnGetPanelItemMenu(p->widget_id) : p->widget_id;
    if (mine == owner)
      found = p;
  }
  if (found == nullptr) {
    fprintf(stderr, "insensitive_cb() - Unable to match entry for %s.\n", XtName(w));
    return;
  }
  const int type = found->attr_desc->type;
  // In a one-of-many field the toggle going off is followed by another going on, so one pass is
  // enough. An X_OF_MANY toggle or a check box matters both ways and is not filtered.
  if (type == ONE_OF_MANY || type == ONE_OF_MANY_STACK || type == STATE) {
    auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
    if (cbs != nullptr && !cbs->set)
      return;
  }
  make_fields_insensitive(panel, SENS_RESTORE);
}

// Works in two passes: the first tests the table's rules against the values showing and collects
// the target fields, the second sets the sensitivity. A field named by several rules may be
// collected twice, which does no harm because the second pass just asks whether it is there.
int make_fields_insensitive(Widget attr_panel, int reset)
{
  if (Sens_table == nullptr)
    return 0;
  panel_item_t *head = head_item(attr_panel);
  auto *ip = head != nullptr ? static_cast<issue_form *>(head->ip) : nullptr;
  const bool creating = ip != nullptr && ip->status == ISSUE_BEING_CREATED;
  // The read-only set is derived afresh from the values, then applied in
  // one pass that touches only widgets whose sensitivity changes (a panel
  // made all sensitive first would redraw every read-only field each time).
  std::vector<panel_item_t *> read_only;
  for (panel_item_t *p = head; p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr || p->widget_id == nullptr || !is_controlling(p->attr_desc->type))
      continue;
    const attr_desc_t *d = p->attr_desc;
    const int type = d->type;
    WidgetList kids = nullptr;
    int count = 0;
    if (XmIsList(p->widget_id))
      XtVaGetValues(p->widget_id, XmNitemCount, &count, nullptr);
    else if (type == ONE_OF_MANY_STACK)
      count = QnGetKids(QnGetPanelItemMenu(p->widget_id), &kids);
    else
      count = QnGetKids(p->widget_id, &kids);
    for (sens_t *r = Sens_table; r != nullptr; r = r->next) {
      if (!r->applies_to_user || r->attr_name == nullptr || d->label == nullptr || strcmp(r->attr_name, d->label) != 0)
        continue;
      // val_index is used as an index into the children below, so it must be less than their
      // count. A check box is exempt because its val_index means on or off: 1 is valid although
      // the box may have one child.
      if (!(r->val_index < count || r->is_check_box)) {
        fprintf(stderr, "Bad val_index (%d) for %s\n", r->val_index, d->label);
        continue;
      }
      bool holds = false;
      if (r->is_check_box) {
        Widget t = first_kid(p->widget_id);
        const bool checked = t != nullptr && XmToggleButtonGetState(t);
        // Non-zero val_index asks for a checked box, zero for an unchecked one. A box without a
        // toggle counts as unchecked.
        holds = (r->val_index != 0 && checked) || (r->val_index == 0 && !checked);
      } else if (r->is_list) {
        // Motif numbers list rows from 1, so val_index 0 is row 1.
        holds = r->val_index >= 0 && XmIsList(p->widget_id) && XmListPosSelected(p->widget_id, r->val_index + 1);
      } else if (r->val_index >= 0 && kids != nullptr) {
        holds = XmIsToggleButton(kids[r->val_index]) && XmToggleButtonGetState(kids[r->val_index]);
      }
      if (!holds)
        continue;
      for (panel_item_t *t = head; t != nullptr; t = t->next) {
        if (t->attr_desc == nullptr || t->attr_desc->type == TEXT_PANE || t->attr_desc->label == nullptr ||
            r->ins_name == nullptr || strcmp(t->attr_desc->label, r->ins_name) != 0)
          continue;
        if (t->widget_id != nullptr) {
          read_only.push_back(t);
          // SENS_RESTORE puts the item's value back, so an edit made before the field became
          // read-only is discarded.
          if (reset == SENS_RESTORE)
            set_field(t->widget_id, t->attr_desc, ip);
        }
        break;
      }
    }
  }
  for (panel_item_t *p = head; p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr || p->widget_id == nullptr || p->attr_desc->type == TEXT_PANE)
      continue;
    const int type = p->attr_desc->type;
    const bool off = std::find(read_only.begin(), read_only.end(), p) != read_only.end();
    if (whole_widget(type)) {
      // The comparison finds the widgets in need of a change: sensitive and due to be off, or
      // insensitive and due to be on. The other two combinations already fit and are left alone.
      if (own_sensitive(p->widget_id) == off)
        XtSetSensitive(p->widget_id, off ? False : True);
      continue;
    }
    // A new issue's state choice is not made sensitive here.
    if (type == STATE && creating && !off)
      continue;
    WidgetList kids = nullptr;
    const int n = QnGetKids(p->widget_id, &kids);
    for (int k = 0; k < n; k++)
      if (own_sensitive(kids[k]) == off)
        XtSetSensitive(kids[k], off ? False : True);
  }
  return 0;
}

void enable_state_item(Widget form)
{
  set_state_ability(form, true);
}

void disable_state_item(Widget form)
{
  set_state_ability(form, false);
}
