// The Issues program's report glue: the main window's menus of saved
// report definitions kept in step as definitions are saved and deleted,
// and the report refresh of the item list.
#include "report_items.h"

#include <X11/IntrinsicP.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui_client.h"
#include "issues_filter.h"
#include "main_view.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_menus.h"
#include "report_preview.h"
#include "win_toolbox.h"

namespace {

// The menu and cascade of the current locale: Database for 1, else the
// user's.
bool locale_menu(Widget *menu, Widget *cascade, int *locale)
{
  if (main_view() == nullptr)
    return false;
  const bool database = Report_locale == RPT_LOCALE_DATABASE;
  const main_menu_t which = database ? MAIN_MENU_DATABASE_REPORTS : MAIN_MENU_USER_REPORTS;
  *menu = main_view_menu(which);
  *cascade = main_view_cascade(which);
  *locale = database ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
  return *menu != nullptr;
}

} // namespace

int my_cmp(const void *a, const void *b)
{
  return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void AddReportItem(const char *name)
{
  Widget menu = nullptr, cascade = nullptr;
  int locale = RPT_LOCALE_USER;
  if (name == nullptr || !locale_menu(&menu, &cascade, &locale))
    return;
  Widget entry = XtCreateWidget(name, xmPushButtonWidgetClass, menu, nullptr, 0);
  QnSetLabelString(entry, name);
  XtAddCallback(entry, XmNactivateCallback, rpt_preview_pushbutton_cb, const_cast<int *>(&ilocales[locale]));
  XtManageChild(entry);
  if (cascade != nullptr)
    XtSetSensitive(cascade, True);

  // Every entry of the menu runs the definition its label names, so the
  // entries are relabelled into order rather than moved.
  WidgetList kids = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
  std::vector<Widget> children;
  for (Cardinal i = 0; i < count; i++)
    if (!kids[i]->core.being_destroyed)
      children.push_back(kids[i]);
  std::vector<char *> labels;
  for (Widget w : children)
    if (XtIsManaged(w))
      labels.push_back(QnGetLabelString(w));
  qsort(labels.data(), labels.size(), sizeof(char *), my_cmp);
  for (size_t i = 0; i < children.size(); i++) {
    if (i < labels.size()) {
      QnSetLabelString(children[i], labels[i]);
      XtManageChild(children[i]);
    } else {
      XtUnmanageChild(children[i]);
    }
  }
  for (char *l : labels)
    free(l);
}

void DeleteReportItem(const char *name)
{
  Widget menu = nullptr, cascade = nullptr;
  int locale = RPT_LOCALE_USER;
  if (name == nullptr || !locale_menu(&menu, &cascade, &locale))
    return;
  if (RemoveMenuItem(menu, name) == 0 && cascade != nullptr)
    XtSetSensitive(cascade, False);
}

void my_do_rpt_filter(int First_time)
{
  do_rpt_filter(First_time, 1);
  list_refreshed();
}

void fill_report_definition_menus()
{
  char *default_name = nullptr;
  Report_locale = 0;
  populate_rpt_menu(Prog_name, main_view_menu(MAIN_MENU_USER_REPORTS), main_view_cascade(MAIN_MENU_USER_REPORTS),
                    &default_name, "PREVIEW");
  free(default_name);
  default_name = nullptr;
  Report_locale = 1;
  populate_rpt_menu(Prog_name, main_view_menu(MAIN_MENU_DATABASE_REPORTS),
                    main_view_cascade(MAIN_MENU_DATABASE_REPORTS), &default_name, "PREVIEW");
  free(default_name);
  Report_locale = -1;
  set_reports_menu();
  init_report_locales();
}
