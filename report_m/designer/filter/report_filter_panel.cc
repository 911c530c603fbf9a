// The Report Filter window's attribute panel: built for the current
// group's attributes, and built anew when they are no longer those.
#include "report_filter_panel.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/ScrolledW.h>

#include <string>
#include <utility>
#include <vector>

#include "form_builder.h"
#include "panel_items.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_filter_controls.h"
#include "report_filter_selections.h"
#include "report_host.h"
#include "report_menus.h"
#include "report_sorter.h"
#include "time_dialogs.h"
#include "win_toolbox.h"

namespace {

// The descriptors the panel was built for, with their kinds and labels: a
// descriptor freed by a group switch may leave its address to another.
std::vector<std::pair<int, std::string>> Panel_shape;
std::vector<const attr_desc_t *> Panel_descs;

std::vector<const attr_desc_t *> descs_of(attr_desc_t **attrs, int num)
{
  std::vector<const attr_desc_t *> out;
  for (int i = 0; attrs != nullptr && i < num && attrs[i] != nullptr; i++)
    out.push_back(attrs[i]);
  return out;
}

std::vector<std::pair<int, std::string>> shape_of(attr_desc_t **attrs, int num)
{
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; attrs != nullptr && i < num && attrs[i] != nullptr; i++)
    out.emplace_back(attrs[i]->type, attrs[i]->label != nullptr ? attrs[i]->label : "");
  return out;
}

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

void release_panel(Widget form, XtPointer, XtPointer)
{
  destroy_panel_items(form);
}

Widget create_rpt_sort_menu(Widget form, Widget control)
{
  static const char *const ranks[] = {"Sort 1st", "Sort 2nd", "Sort 3rd", "Sort 4th"};
  return create_sort_rank_menu(form, control, ranks, -1);
}

// The widget a sort menu lines up with: a list's or text's scrolled window.
Widget outer(Widget w)
{
  Widget parent = XtParent(w);
  return parent != nullptr && XmIsScrolledWindow(parent) ? parent : w;
}

} // namespace

Widget make_rpt_filter_panel_form(Widget scrolled_window)
{
  Widget form = XmCreateForm(scrolled_window, name_of("ReportFilterOptionsForm"), nullptr, 0);
  XtAddCallback(form, XmNdestroyCallback, release_panel, nullptr);
  return form;
}

namespace {

// Builds the panel for the current descriptors into a new form in the
// panel's scrolled window (a former one goes, with its chain).
void build_panel(rpt_filter_form_t *fw)
{
  Widget sw = XtParent(fw->f2);
  if (fw->panel_attrs != nullptr) {
    XtDestroyWidget(fw->f2);
    fw->f2 = make_rpt_filter_panel_form(sw);
  }
  set_time_range_cb(reinterpret_cast<XtPointer>(ShowTimeRange));
  set_allow_hide(1);
  set_populate_offset(120);
  attr_desc_t **const attrs = *report_host().attrs;
  const int attr_count = *report_host().attr_count;
  populate_from_attrs(fw->f2, attrs, attr_count, POPULATE_FILTER_PANEL);
  // Back to the builder's own offset for the forms built later.
  set_populate_offset(5);
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next) {
    p->sort_menu = nullptr;
    if (!p->hide && p->widget_id != nullptr && p->attr_desc != nullptr && rpt_filter_column_type(p->attr_desc->type))
      p->sort_menu = create_rpt_sort_menu(fw->f2, outer(p->widget_id));
  }
  for (panel_item_t *p = rpt_filter_panel_items(); p != nullptr; p = p->next)
    if (!p->hide && p->widget_id != nullptr && p->attr_desc != nullptr && rpt_filter_column_type(p->attr_desc->type))
      QnAttachCounter(p->widget_id, rpt_filter_count_cb);
  XtManageChild(fw->f2);
  fw->panel_attrs = attrs;
  fw->panel_num_attrs = attr_count;
  Panel_shape = shape_of(attrs, attr_count);
  Panel_descs = descs_of(attrs, attr_count);
}

} // namespace

bool fill_rpt_filter_open_menu(rpt_filter_form_t *fw, int locale, const char *id)
{
  const int keep = Report_locale;
  const bool database = locale == RPT_LOCALE_DATABASE;
  const bool any = fill_locale_open_menu(
      locale, id, database ? fw->rpt_database_filter_menu : fw->rpt_personal_filter_menu,
      database ? fw->cb_rpt_database_filter : fw->cb_rpt_personal_filter,
      database ? fw->b_modify_database : fw->b_modify_personal, "FILTER");
  Report_locale = keep;
  return any;
}

int rpt_filter_panel_fits()
{
  attr_desc_t **const attrs = *report_host().attrs;
  const int attr_count = *report_host().attr_count;
  return Rpt_filter != nullptr && Rpt_filter->panel_attrs == attrs && Rpt_filter->panel_num_attrs == attr_count &&
                 Panel_descs == descs_of(attrs, attr_count) && Panel_shape == shape_of(attrs, attr_count)
             ? 1
             : 0;
}

void populate_rpt_form(int first_time)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  if (first_time)
    prime_rpt_filter(rpt_filter_state_matcher, report_host().items, report_host().item_count, report_host().attrs,
                     report_host().attr_count);
  set_rpt_filter_sort_func(rpt_issue_sorter);
  build_panel(fw);
  const int keep = Report_locale;
  for (int locale : {RPT_LOCALE_DATABASE, RPT_LOCALE_USER}) {
    fill_rpt_filter_open_menu(fw, locale, nullptr);
    XtSetSensitive(fw->b_save, False);
    XtSetSensitive(fw->mb_save, False);
    XtSetSensitive(fw->b_saveas, True);
  }
  init_report_output_items();
  init_report_filter_toggles();
  Report_locale = keep;
}
