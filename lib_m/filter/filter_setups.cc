// Saved setups of the list filter's attribute panel: save, rename, delete,
// load, the menu of setups and the list of their ids.
#include "filter_setups.h"

#include <Xm/Xm.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr_kinds.h"
#include "filter_setup_file.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_owned.h"
#include "win_toolbox.h"

namespace fsf = filter_setup_file;

namespace {

// A null from QnGetString becomes an empty string, so item_line and the save need no null test of
// their own.
std::string text_of(Widget w)
{
  qn_owned_text t(QnGetString(w));
  return t != nullptr ? std::string(t.get()) : std::string();
}

std::string label_of(Widget w)
{
  qn_owned_text t(QnGetLabelString(w));
  return t != nullptr ? std::string(t.get()) : std::string();
}

std::string str(const char *s)
{
  return s != nullptr ? std::string(s) : std::string();
}

// The words a choice input's line holds: one per 32 choices begun.
int choice_words(const attr_desc_t *d)
{
  // 31 choices give 31 / 32 + 1 = 1 word, 32 give 2. The result is capped at QN_CHOICE_WORDS
  // because item_line and set_item index arrays of that size with it.
  const int n = attr_num_choices(d) / 32 + 1;
  return n < QN_CHOICE_WORDS ? n : QN_CHOICE_WORDS;
}

bool is_text_kind(int type)
{
  return type == TEXT_FIELD || type == TIME_STAMP || type == TEXT;
}

// The first of the panel's items, which hang as a linked list on the panel widget's user data.
// Without a panel it is null, and the loops over the chain simply do nothing.
panel_item_t *panel_chain()
{
  Widget panel = attr_control_widget();
  return panel != nullptr ? static_cast<panel_item_t *>(QnGetUserData(panel)) : nullptr;
}

// The refusal of a rewrite before the filter is bound (the abort line
// without its newline).
bool refuse_unbound(const char *op, const char *abort_line)
{
  if (attr_control_widget() != nullptr)
    return false;
  dprintf("%s() called before prime_filter()!\n", op);
  dprintf("%s\n", abort_line);
  return true;
}

// The attribute line of one panel item, or "" for an item that has none.
std::string item_line(const std::string &key, const panel_item_t *item)
{
  const attr_desc_t *d = item->attr_desc;
  if (d == nullptr || item->widget_id == nullptr || d->type == LABEL || d->type == TEXT_PANE)
    return std::string();
  // The colon added after the label is part of the stored field; load_line expects it when it
  // looks for the item.
  std::string line = key + "\t" + fsf::blanked(str(d->label)) + ":\t";
  if (is_text_kind(d->type)) {
    const std::string text = text_of(item->widget_id);
    // An empty text is written as "*" because load_line skips an attribute line whose value is
    // empty; set_item turns the "*" back into an empty text.
    line += text.empty() ? std::string("*") : fsf::blanked(text);
  } else {
    int words[QN_CHOICE_WORDS] = {};
    QnGetXOfMany(item->widget_id, words);
    // A check box is one number without a colon, such as "3"; other choice inputs close each word
    // with one, so the words 5 and 2 become "5:2:".
    if (d->type == CHECK_BOX) {
      line += std::to_string(words[0]);
    } else {
      for (int i = 0; i < choice_words(d); i++)
        line += std::to_string(words[i]) + ":";
    }
  }
  line += "\t" + std::to_string(item->sort_menu != nullptr ? QnGetOneOfMany(item->sort_menu) : 0) + "\n";
  return line;
}

// The id of the first default line of P in G ("" for none).
std::string default_id(const std::vector<std::string> &lines, const std::string &dflt)
{
  // The first default line that has an id field wins; later ones are not looked at.
  for (const std::string &l : lines) {
    std::string_view id;
    if (!fsf::is_comment(l) && fsf::first_field(l) == dflt && fsf::field(l, 1, &id))
      return std::string(id);
  }
  return std::string();
}

// The ids of the label lines of P in G, in file order.
std::vector<std::string> setup_ids(const std::vector<std::string> &lines, const std::string &label)
{
  std::vector<std::string> ids;
  for (const std::string &l : lines) {
    std::string_view id;
    // A label line without an id is skipped, so callers never meet an empty id. An id that occurs
    // twice is returned twice.
    if (!fsf::is_comment(l) && fsf::first_field(l) == label && fsf::field(l, 1, &id) && !id.empty())
      ids.emplace_back(id);
  }
  return ids;
}

// Sets one panel item from a line's value.
void set_item(const panel_item_t *item, std::string_view value)
{
  // The caller must have made sure that the item has a descriptor and a widget, as load_line does;
  // neither is tested here.
  const attr_desc_t *d = item->attr_desc;
  if (is_text_kind(d->type)) {
    QnSetString(item->widget_id, value == "*" ? "" : std::string(value).c_str());
    return;
  }
  // The words start at zero, so a value with fewer words than the input has clears the choices of
  // the missing ones instead of leaving them as they were.
  int words[QN_CHOICE_WORDS] = {};
  const int n = d->type == CHECK_BOX ? 1 : choice_words(d);
  size_t at = 0;
  for (int i = 0; i < n && at <= value.size(); i++) {
    // With "5:2:" and two words, the first colon is at 1, which gives 5 and moves on to 2; the
    // next is at 3 and gives 2. A value without a closing colon ends the loop after its last word.
    const size_t colon = value.find(':', at);
    const std::string word(value.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    words[i] = static_cast<int>(strtol(word.c_str(), nullptr, 10));
    if (colon == std::string_view::npos)
      break;
    at = colon + 1;
  }
  QnSetXOfMany(item->widget_id, words);
}

// Applies one line of the setup to the panel.
void load_line(std::string_view line)
{
  std::string_view label, value, sort;
  // Field 0 is the setup's key, already matched by load_filter_setup. A line without a label or
  // without a value field is passed over.
  if (!fsf::field(line, 1, &label) || !fsf::field(line, 2, &value) || label.empty())
    return;
  const bool has_sort = fsf::field(line, 3, &sort);
  Widget mod = mod_widget();
  // This must come before the test for an empty value, or a cleared modified-since text could not
  // be restored. The name carries no colon, which keeps it apart from an attribute labelled
  // ModDate, stored as "ModDate:".
  if (label == "ModDate" && mod != nullptr) {
    // An empty text was saved as an empty field and comes back as one.
    QnSetString(mod, std::string(value).c_str());
    return;
  }
  if (value.empty())
    return;
  for (panel_item_t *item = panel_chain(); item != nullptr; item = item->next) {
    const attr_desc_t *d = item->attr_desc;
    if (d == nullptr || d->type == LABEL || d->type == TEXT_PANE)
      continue;
    const char *l = d->label != nullptr ? d->label : "";
    const size_t n = strlen(l);
    // The stored label must be the item's label plus one colon: for "Size" that is 5 characters,
    // the first 4 equal and the last a colon. The length test comes first, so label[n] is within
    // the field.
    if (label.size() != n + 1 || label.compare(0, n, l) != 0 || label[n] != ':')
      continue;
    if (item->widget_id != nullptr)
      set_item(item, value);
    // A sort outside 0 to 4 falls back to 0, as does a text that is no number. A line without the
    // sort field leaves the menu as it is.
    if (item->sort_menu != nullptr && has_sort) {
      long s = strtol(std::string(sort).c_str(), nullptr, 10);
      QnSetOneOfMany(item->sort_menu, s < 0 || s > 4 ? 0 : static_cast<int>(s));
    }
    // The first item with the label takes the line; a later item of the same label is not reached.
    return;
  }
}

bool is_toggle(Widget w)
{
  return XmIsToggleButton(w) || XmIsToggleButtonGadget(w);
}

// The closing False tells Motif not to call the value-changed callbacks, so setting a toggle here
// does not load its setup. Widgets and gadgets need different calls, hence the test.
void set_toggle(Widget w, bool on)
{
  if (XmIsToggleButton(w))
    XmToggleButtonSetState(w, on ? True : False, False);
  else
    XmToggleButtonGadgetSetState(w, on ? True : False, False);
}

void label_save_button(Widget save_button, const std::string &id)
{
  if (save_button != nullptr)
    QnSetLabelString(save_button, ("Save Filter - '" + id + "'").c_str());
}

// The two path functions return pointers into these strings, so the text must outlive the call.
// Each has its own, and asking for one path leaves the other valid.
std::string Path_buffer;
std::string Backup_buffer;
// The buffer a rewrite's text is built in. A rewrite that succeeds keeps
// the text and gives back the one it kept before, so a large file costs no
// fresh memory at every save.
std::string New_text;

} // namespace

const char *getUserFilterFile()
{
  Path_buffer = fsf::file_path();
  return Path_buffer.c_str();
}

const char *getUserFilterFileBackup()
{
  Backup_buffer = fsf::backup_path(fsf::file_path());
  return Backup_buffer.c_str();
}

// Copies the file without the setup's old lines, then appends the setup anew. Saving a named setup
// again therefore moves its label line behind the others, and with it its place in the menu and
// the list.
int save_filter_setup(const char *prog_name, const char *id_arg, int is_default)
{
  const char *abort_line = " ...Filter save operation aborted.";
  if (refuse_unbound("save_filter_setup", abort_line))
    return -1;
  // The id is blanked before the key is built from it, so that the key, the label line and the
  // comparisons below all use the form that is written to the file.
  const std::string prog = str(prog_name), group = str(qn_group_name()), id = fsf::blanked(str(id_arg));
  const std::string key = fsf::setup_key(prog, group, id);
  const std::string label = fsf::label_key(prog, group);
  const std::string dflt = fsf::default_key(prog, group);
  const std::string path = fsf::file_path();

  std::string_view old_text;
  std::string &text = New_text;
  fsf::current_text(path, &old_text);
  text.clear();
  text.reserve(old_text.size() + 4096);
  fsf::copy_lines(old_text, &text, [&](std::string_view l, std::string *) {
    if (fsf::is_comment(l))
      return fsf::KEEP_LINE;
    const std::string_view first = fsf::first_field(l);
    std::string_view second;
    if (!first.empty() && first == key)
      return fsf::DROP_LINE;
    // The unnamed setup has no label line, so with an empty id no label is dropped.
    if (!id.empty() && first == label && fsf::field(l, 1, &second) && second == id)
      return fsf::DROP_LINE;
    // Only P.G's own default lines: another program's key may end in the
    // same text.
    if (is_default && first == dflt)
      return fsf::DROP_LINE;
    return fsf::KEEP_LINE;
  });

  if (!id.empty()) {
    text += label + "\t" + id + "\n";
    if (is_default)
      text += dflt + "\t" + id + "\n";
  }
  // An empty text is written as an empty field here, not as "*"; load_line handles this line
  // separately.
  if (Widget mod = mod_widget(); mod != nullptr)
    text += key + "\tModDate\t" + fsf::blanked(text_of(mod)) + "\n";
  for (panel_item_t *item = panel_chain(); item != nullptr; item = item->next)
    text += item_line(key, item);
  if (fsf::rewrite_taking(path, &text, "save_filter_setup", abort_line) != 0)
    return -1;
  dprintf("save_filter_setup():  Save of filter setup complete.\n");
  return 0;
}

int modify_filter(const char *prog_name, const char *old_arg, const char *new_arg, int make_default)
{
  const char *abort_line = " ...Filter modify operation aborted.";
  if (refuse_unbound("modify_filter", abort_line))
    return -1;
  const std::string prog = str(prog_name), group = str(qn_group_name());
  const std::string old_name = fsf::blanked(str(old_arg)), new_name = fsf::blanked(str(new_arg));
  // An empty name would stand for the unnamed setup, which has no label line to rename.
  if (old_name.empty() || new_name.empty()) {
    eprintf("modify_filter(): a setup needs a name.\n");
    eprintf("%s\n", abort_line);
    return -1;
  }
  const std::string old_key = fsf::setup_key(prog, group, old_name);
  const std::string new_key = fsf::setup_key(prog, group, new_name);
  const std::string label = fsf::label_key(prog, group);
  const std::string dflt = fsf::default_key(prog, group);
  const std::string old_default = dflt + "\t" + old_name, new_default = dflt + "\t" + new_name;
  const std::string old_label = label + "\t" + old_name, new_label = label + "\t" + new_name;
  const std::string path = fsf::file_path();

  std::string_view old_text;
  std::string &text = New_text;
  fsf::current_text(path, &old_text);
  text.clear();
  text.reserve(old_text.size() + 256);
  bool had_default = false;
  fsf::copy_lines(old_text, &text, [&](std::string_view l, std::string *r) {
    if (fsf::is_comment(l))
      return fsf::KEEP_LINE;
    const std::string_view first = fsf::first_field(l);
    if (!first.empty() && first == old_key) {
      // Only the key is exchanged; the rest of the line, from the tab after the key on, is carried
      // over, so labels, values and sorts stay untouched.
      r->assign(new_key).append(l.substr(old_key.size()));
      return fsf::REPLACE_LINE;
    }
    // Whichever setup the default line named, it now names the renamed one. This test stands
    // before the one for the old label and notes that no line has to be appended.
    if (make_default && first == dflt) {
      *r = new_default;
      had_default = true;
      return fsf::REPLACE_LINE;
    }
    // Without make_default only a default line naming the old id goes; one that names another
    // setup stays.
    if (!make_default && l == old_default)
      return fsf::DROP_LINE;
    if (l == old_label) {
      *r = new_label;
      return fsf::REPLACE_LINE;
    }
    return fsf::KEEP_LINE;
  });
  if (make_default && !had_default)
    text.append(new_default).append("\n");
  return fsf::rewrite_taking(path, &text, "modify_filter", abort_line);
}

int delete_filter(const char *prog_name, const char *name_arg)
{
  const char *abort_line = " ...Filter delete operation aborted.";
  if (refuse_unbound("delete_filter", abort_line))
    return -1;
  const std::string prog = str(prog_name), group = str(qn_group_name()), name = fsf::blanked(str(name_arg));
  if (name.empty()) {
    eprintf("delete_filter(): a setup needs a name.\n");
    eprintf("%s\n", abort_line);
    return -1;
  }
  const std::string key = fsf::setup_key(prog, group, name);
  const std::string the_default = fsf::default_key(prog, group) + "\t" + name;
  const std::string the_label = fsf::label_key(prog, group) + "\t" + name;
  const std::string path = fsf::file_path();

  std::string_view old_text;
  std::string &text = New_text;
  fsf::current_text(path, &old_text);
  text.clear();
  text.reserve(old_text.size() + 1);
  fsf::copy_lines(old_text, &text, [&](std::string_view l, std::string *) {
    // The label and default lines are compared whole, so those of other setups stay. A name that
    // matches nothing still goes through the rewrite and returns its result.
    if (!fsf::is_comment(l) &&
        ((!fsf::first_field(l).empty() && fsf::first_field(l) == key) || l == the_default || l == the_label))
      return fsf::DROP_LINE;
    return fsf::KEEP_LINE;
  });
  return fsf::rewrite_taking(path, &text, "delete_filter", abort_line);
}

int load_filter_setup(const char *prog_name, const char *id_arg)
{
  if (attr_control_widget() == nullptr) {
    dprintf("load_filter_setup() called before prime_filter()!\n");
    dprintf("Bad plan....\nTerminating load operation.\n");
    return -1;
  }
  const std::string path = fsf::file_path();
  dprintf("load_filter_setup(): Loading user defined filter setup from: [%s]\n", path.c_str());
  std::vector<std::string> lines;
  if (!fsf::read_lines(path, &lines)) {
    dprintf("No init file: [%s] found.\n", path.c_str());
    return -1;
  }
  const std::string key = fsf::setup_key(str(prog_name), str(qn_group_name()), fsf::blanked(str(id_arg)));
  // While this flag is set count_em returns at once, so changing many inputs does not count the
  // items each time. It is a flag and not a counter: enable_count_em below also ends a suspension
  // begun by the caller. No count is made here; that is left to the caller.
  disable_count_em();
  for (const std::string &l : lines)
    if (!fsf::is_comment(l) && fsf::first_field(l) == key)
      load_line(l);
  dprintf("Load of filter setup complete.\n");
  enable_count_em();
  return 0;
}

int populate_filter_menu(const char *prog_name, const char *id_arg, Widget menu, Widget save_button,
                         char *ret_default)
{
  if (attr_control_widget() == nullptr) {
    dprintf("populate_filter_menu() called before prime_filter()!\n");
    dprintf("Bad plan....\nTerminating populate operation.\n");
    return -1;
  }
  const std::string path = fsf::file_path();
  dprintf("populate_filter_menu(): Loading user defined filter setup from: [%s]\n", path.c_str());
  // Emptied before the file is read, so a missing file leaves "" in the buffer. The refusal before
  // binding leaves the buffer untouched.
  if (ret_default != nullptr)
    ret_default[0] = '\0';
  std::vector<std::string> lines;
  if (!fsf::read_lines(path, &lines)) {
    dprintf("No init file: [%s] found.\n", path.c_str());
    return -1;
  }
  const std::string prog = str(prog_name), group = str(qn_group_name());
  // A given id is taken even if no setup bears it; then no toggle is set and the save button keeps
  // its label.
  const std::string chosen =
      id_arg != nullptr && *id_arg != '\0' ? fsf::blanked(id_arg) : default_id(lines, fsf::default_key(prog, group));
  if (ret_default != nullptr) {
    // strncpy writes no closing zero when the id fills the space, so it is set by hand: of an id
    // of 300 characters the first 255 remain.
    strncpy(ret_default, chosen.c_str(), QN_FILTER_SETUP_ID_SIZE - 1);
    ret_default[QN_FILTER_SETUP_ID_SIZE - 1] = '\0';
  }

  std::vector<Widget> toggles;
  WidgetList kids = nullptr;
  const int n = menu != nullptr ? QnGetKids(menu, &kids) : 0;
  // All toggles are switched off and hidden first, and those needed are shown again below. With
  // five toggles and three setups, two stay hidden. Children of other kinds are left alone.
  for (int i = 0; i < n; i++)
    if (is_toggle(kids[i])) {
      set_toggle(kids[i], false);
      XtUnmanageChild(kids[i]);
      toggles.push_back(kids[i]);
    }

  const std::vector<std::string> ids = setup_ids(lines, fsf::label_key(prog, group));
  bool set_one = false;
  size_t reused = 0;
  for (const std::string &id : ids) {
    if (menu == nullptr)
      break;
    Widget t = nullptr;
    if (reused < toggles.size()) {
      t = toggles[reused++];
      QnSetLabelString(t, id.c_str());
      // A reused toggle still has the callback from its last use; without this, one click would
      // load the setup twice, perhaps with an older save button.
      XtRemoveAllCallbacks(t, XmNvalueChangedCallback);
    } else {
      // A new toggle shows its widget name as its label, so the id needs no separate setting. It
      // is created unmanaged and appears with XtManageChild below.
      t = XtVaCreateWidget(id.c_str(), xmToggleButtonWidgetClass, menu, nullptr);
    }
    if (!set_one && id == chosen) {
      set_toggle(t, true);
      set_one = true;
    }
    XtAddCallback(t, XmNvalueChangedCallback, filter_sel_cb, save_button);
    XtManageChild(t);
  }
  if (!ids.empty() && set_one)
    label_save_button(save_button, chosen);
  dprintf("Load of filter setup complete.\n");
  return ids.empty() ? 1 : 0;
}

void filter_sel_cb(Widget w, XtPointer save_button, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // A toggle that goes off also reports a change; only the one that goes on loads a setup.
  if (cbs == nullptr || !cbs->set)
    return;
  // The id is read from the label and not from the widget name, since a reused toggle keeps the
  // name it was created with.
  const std::string id = label_of(w);
  // The setup's key is built from the X application name, so the menu finds only setups saved with
  // that same name as prog_name.
  String name = nullptr, cls = nullptr;
  XtGetApplicationNameAndClass(XtDisplayOfObject(w), &name, &cls);
  disable_count_em();
  load_filter_setup(name, id.c_str());
  enable_count_em();
  if (!id.empty())
    label_save_button(static_cast<Widget>(save_button), id);
  // This must follow enable_count_em, as count_em does nothing while suspended.
  count_em();
}

int load_filter_list(const char *prog_name, Widget list)
{
  // Cleared before the file is read, so a missing file leaves an empty list and not the old rows.
  QnClearList(list);
  const std::string path = fsf::file_path();
  dprintf("load_filter_list(): Loading user defined filter setup from: [%s]\n", path.c_str());
  std::vector<std::string> lines;
  if (!fsf::read_lines(path, &lines)) {
    dprintf("load_filter_list():  No init file: [%s] found.\n", path.c_str());
    return -1;
  }
  const std::string prog = str(prog_name), group = str(qn_group_name());
  const std::string dflt = default_id(lines, fsf::default_key(prog, group));
  int row = 1;
  // Rows count from 1. Without a default dflt is empty, and as setup_ids returns no empty id, no
  // row is marked.
  for (const std::string &id : setup_ids(lines, fsf::label_key(prog, group)))
    QnListInsert(list, row++, id.c_str(), id == dflt ? 1 : 0);
  return 0;
}
