// Report menus filled from the report definitions files, and the entry
// operations of a pulldown.
#include "report_menus.h"

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn_db_files.h"
#include "qn_errors.h"
#include "qn_diag.h"
#include "qn_owned.h"
#include "report_def_lines.h"
#include "report_engine.h"
#include "report_preview.h"
#include "win_toolbox.h"
#include "window_frame.h"

namespace {

// One kind of menu: the entries it lists and how they act. The toggle
// kinds' callbacks are the designer windows' own, installed when each is
// made (set_rpt_menu_action).
struct menu_kind {
  const char *word;
  int report_type;
  WidgetClass *entry_class;
  const char *callback_list;
  XtCallbackProc callback;
};

// DEFINITION and PREVIEW list the same entries and differ only in widget class and callback. The
// table is writable because set_rpt_menu_action fills in the toggle kinds' null callbacks.
menu_kind Kinds[] = {
    {"DEFINITION", RPT_DEFINITION, &xmToggleButtonWidgetClass, XmNvalueChangedCallback, nullptr},
    {"FILTER", RPT_FILTER, &xmToggleButtonWidgetClass, XmNvalueChangedCallback, nullptr},
    {"FORMAT", RPT_FORMAT, &xmToggleButtonWidgetClass, XmNvalueChangedCallback, nullptr},
    {"PREVIEW", RPT_DEFINITION, &xmPushButtonWidgetClass, XmNactivateCallback, rpt_preview_pushbutton_cb},
};

// Entries per column of a long menu.
constexpr int Entries_per_column = 20;

menu_kind *kind_named(const char *word)
{
  for (menu_kind &k : Kinds)
    if (word != nullptr && strcmp(word, k.word) == 0)
      return &k;
  return nullptr;
}

// A copy of the child list, so that making or destroying entries while a caller walks it cannot
// upset the loop. A null menu gives an empty list.
std::vector<Widget> children(Widget menu)
{
  WidgetList kids = nullptr;
  int n = menu != nullptr ? QnGetKids(menu, &kids) : 0;
  return std::vector<Widget>(kids, kids + (n > 0 ? n : 0));
}

// A widget destroyed from within a callback stays among its parent's children, marked like this,
// until Xt finishes the dispatch; such an entry must be neither counted nor reused.
bool going(Widget w)
{
  return w->core.being_destroyed != 0;
}

// An entry that shows a label: a label widget or one of its button kinds.
bool labelled(Widget w)
{
  return XtIsWidget(w) && XmIsLabel(w) && !going(w);
}

bool has_label(Widget w, const char *label)
{
  if (!labelled(w) || label == nullptr)
    return false;
  qn_owned_text text(QnGetLabelString(w));
  return text != nullptr && strcmp(text.get(), label) == 0;
}

void set_default(char **ret_default, const char *text)
{
  if (ret_default == nullptr)
    return;
  // The old string is freed first, so *ret_default must be null or heap text on entry, and text
  // must not point into it.
  free(*ret_default);
  *ret_default = qn_strdup(text != nullptr ? text : "");
}

// Packs the menu in one column per Entries_per_column entries.
void set_columns(Widget menu, int count)
{
  // Whole-number division: 39 entries still give one column, 40 give two, and an empty menu gets
  // one.
  short columns = static_cast<short>(std::max(1, count / Entries_per_column));
  XtVaSetValues(menu, XmNpacking, XmPACK_COLUMN, XmNnumColumns, columns, nullptr);
}

} // namespace

// The file is fetched before the menu is touched, so a failed fetch leaves the entries as they
// were and only turns the button off. Otherwise the sorted names are laid over the existing
// entries, and new ones are made just for the surplus.
int populate_rpt_menu(const char *id, Widget menu, Widget menu_button, char **ret_default, const char *menu_string)
{
  const menu_kind *kind = kind_named(menu_string);
  if (kind == nullptr || menu == nullptr) {
    eprintf("populate_rpt_menu(): no menu, or unknown menu kind '%s'.\n", menu_string != nullptr ? menu_string : "");
    return -1;
  }
  set_default(ret_default, "");
  std::string full, relative;
  char *buf = nullptr;
  int fetched = rpt_definition_paths(&full, &relative) ? qn_get_db_file(relative.c_str(), &buf) : -1;
  qn_owned_text text(fetched == 0 ? buf : nullptr);
  if (fetched != 0) {
    free(buf);
    dprintf("populate_rpt_menu(): no report definitions file %s.\n", relative.c_str());
    if (menu_button != nullptr)
      XtSetSensitive(menu_button, False);
    return -1;
  }
  set_default(ret_default, id);
  clear_menu_toggles(menu);

  std::vector<std::string> names;
  for (const rpt_line_fields &f : rpt_keyed_lines(text.get(), rpt_label_key(kind->report_type)))
    names.emplace_back(f.count >= 2 ? f.field[1] : std::string_view());
  // Chosen before the sort, while the names are in file order: with no id and the file holding
  // beta, then alpha, the default is beta although the menu shows alpha first.
  if (ret_default != nullptr && (*ret_default)[0] == '\0' && !names.empty())
    set_default(ret_default, names.front().c_str());
  std::sort(names.begin(), names.end());

  // Entries of the kind's class are refilled in order; the others (a
  // title or a separator the caller put there) are left alone.
  std::vector<Widget> reusable;
  for (Widget w : children(menu))
    if (XtClass(w) == *kind->entry_class && !going(w))
      reusable.push_back(w);

  const int locale = Report_locale == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
  // The callbacks run after this function has returned, so they get the address of the lasting
  // array element and not that of the local variable.
  XtPointer client_data = const_cast<int *>(&ilocales[locale]);
  bool marked = false;
  for (size_t i = 0; i < names.size(); i++) {
    Widget entry;
    if (i < reusable.size()) {
      entry = reusable[i];
      // Without this a reused entry would run its callback once more for each refill, the older
      // ones with the client data of an earlier locale.
      XtRemoveAllCallbacks(entry, const_cast<char *>(kind->callback_list));
    } else {
      entry = XtCreateWidget(names[i].c_str(), *kind->entry_class, menu, nullptr, 0);
    }
    QnSetLabelString(entry, names[i].c_str());
    // Only the first of several equal names is marked, and the final False sets the toggle without
    // running its callback.
    if (*kind->entry_class == xmToggleButtonWidgetClass && !marked && id != nullptr && names[i] == id) {
      XmToggleButtonSetState(entry, True, False);
      marked = true;
    }
    // A toggle kind has no callback until its action is installed; entries filled before that stay
    // without one until the next filling.
    if (kind->callback != nullptr)
      XtAddCallback(entry, const_cast<char *>(kind->callback_list), kind->callback, client_data);
    XtManageChild(entry);
  }
  // No entry of an earlier filling stays in view, also when none is left.
  for (size_t i = names.size(); i < reusable.size(); i++)
    XtUnmanageChild(reusable[i]);

  if (menu_button != nullptr)
    XtSetSensitive(menu_button, names.empty() ? False : True);
  set_columns(menu, static_cast<int>(names.size()));
  return names.empty() ? 1 : 0;
}

void set_rpt_menu_action(const char *menu_string, XtCallbackProc action)
{
  menu_kind *kind = kind_named(menu_string);
  if (kind != nullptr && *kind->entry_class == xmToggleButtonWidgetClass)
    kind->callback = action;
}

bool fill_locale_open_menu(int locale, const char *id, Widget menu, Widget cascade, Widget remove,
                           const char *menu_string, char **ret_default)
{
  // Set first, because the filling takes both the file and the entries' client data from
  // Report_locale.
  Report_locale = locale;
  const bool any = populate_rpt_menu(id, menu, cascade, ret_default, menu_string) == 0;
  show_saved_entries(cascade, remove, any);
  return any;
}

void clear_menu_toggles(Widget menu)
{
  for (Widget w : children(menu))
    if (XtIsWidget(w) && XmIsToggleButton(w) && !going(w))
      XmToggleButtonSetState(w, False, False);
}

int GetMenuItem(Widget menu, const char *label)
{
  std::vector<Widget> kids = children(menu);
  // Hidden children cannot match but still count in the position: for a title, a hidden entry and
  // then the match, the result is 2.
  for (size_t i = 0; i < kids.size(); i++)
    if (XtIsManaged(kids[i]) && has_label(kids[i], label))
      return static_cast<int>(i);
  return -1;
}

int GetMenuCount(Widget menu)
{
  int n = 0;
  for (Widget w : children(menu))
    if (XtIsManaged(w) && !going(w))
      n++;
  return n;
}

int RemoveMenuItem(Widget menu, const char *label)
{
  for (Widget w : children(menu))
    if (XtIsManaged(w) && has_label(w, label)) {
      // Unmanaged at once, since Xt may put off the destruction until the running callback ends;
      // the entry is then already out of view and out of the count below.
      XtUnmanageChild(w);
      XtDestroyWidget(w);
    }
  return GetMenuCount(menu);
}
