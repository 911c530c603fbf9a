// The current issues group.
#include "group_setting.h"

#include <strings.h>
#include <unistd.h>

#include <Xm/Xm.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_resources.h"
#include "chooser.h"
#include "database_switch.h"
#include "field_sensitivity.h"
#include "gui_client.h"
#include "issues_globals.h"
#include "main_view.h"
#include "options_table.h"
#include "qn_attr_types.h"
#include "qn_chooser_path.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_path_expand.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "roles.h"
#include "startup_window.h"

before_after_t Scripts;

namespace {

// "++ISSUES++." before the group's own name.
constexpr size_t Issues_prefix_len = sizeof(Issues_Group_Spec);

const char *own_name(const char *group)
{
  return strlen(group) > Issues_prefix_len ? group + Issues_prefix_len : "";
}

int issues_group_count()
{
  int count = 0;
  for (int i = 0; i < Num_groups; i++)
    if (is_issues_group(Group[i]))
      count++;
  return count;
}

void no_issues_groups()
{
  eprintf("\n\nSorry, but you do not have any ISSUES groups ");
  eprintf("defined.\nUse 'qn_add_issues_group <group name>' to add an ");
  eprintf("issues group.\n\n");
  exit(1);
}

} // namespace

int load_group_menu(const char *wanted)
{
  set_startup_status(Startup_w1, "Loading group menu...");
  Widget menu = Issues_main_w1->s_group;
  WidgetList old = nullptr;
  Cardinal old_count = 0;
  XtVaGetValues(menu, XmNchildren, &old, XmNnumChildren, &old_count, nullptr);
  for (Cardinal i = old_count; i > 0; i--)
    XtDestroyWidget(old[i - 1]);

  int selected = -1;
  Widget selected_toggle = nullptr;
  for (int i = 0; i < Num_groups; i++) {
    if (!is_issues_group(Group[i]))
      continue;
    const char *label = is_main_issues_group(Group[i]) ? App_resource.default_group_string : own_name(Group[i]);
    XmString text = XmStringCreateLocalized(const_cast<char *>(label));
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, text);
    XtSetArg(args[1], XmNindicatorType, XmONE_OF_MANY);
    Widget toggle = XmCreateToggleButton(menu, const_cast<char *>(label), args, 2);
    XmStringFree(text);
    XtAddCallback(toggle, XmNvalueChangedCallback, change_group_callback, reinterpret_cast<XtPointer>(static_cast<long>(i)));
    // A refused switch selects the current group's choice again by it.
    XtVaSetValues(toggle, XmNuserData, reinterpret_cast<XtPointer>(static_cast<long>(i)), nullptr);
    XtManageChild(toggle);
    if (selected < 0 || (wanted != nullptr && strcmp(Group[i], wanted) == 0 && strcmp(Group[selected], wanted) != 0)) {
      selected = i;
      selected_toggle = toggle;
    }
  }
  int count = issues_group_count();
  if (count == 0)
    no_issues_groups();

  short columns = static_cast<short>(App_resource.group_columns > 0 ? App_resource.group_columns : count / 20 + 1);
  XtVaSetValues(menu, XmNnumColumns, columns, nullptr);
  if (count == 1)
    XtUnmanageChild(Issues_main_w1->b_group);
  else
    XmToggleButtonSetState(selected_toggle, True, False);
  return selected;
}

void init_group_setting(int index)
{
  set_group(load_group_menu(index >= 0 && index < Num_groups ? Group[index] : nullptr));
}

void set_title_bar(int index)
{
  char *base = nullptr;
  XtVaGetValues(Issues_main_w1->s_group, XmNuserData, &base, nullptr);
  if (base == nullptr) {
    dprintf("Unable to get title.\n");
    return;
  }
  std::string title = base;
  if (index >= 0 && index < Num_groups && is_main_issues_group(Group[index])) {
    if (issues_group_count() >= 2 && strcmp(App_resource.default_group_string, "-Issues-") != 0)
      title += std::string("  (") + App_resource.default_group_string + ")";
  } else if (index >= 0 && index < Num_groups) {
    title += std::string(" (") + own_name(Group[index]) + ")";
  }
  XtVaSetValues(Issues_main_w1->w1, XmNtitle, title.c_str(), nullptr);
}

void set_group(int index)
{
  char status[512];
  snprintf(status, sizeof status, "Subscribing to group %s...", Group[index]);
  set_startup_status(Startup_w1, status);
  set_title_bar(index);

  qn_free_summary_array(Attr, Summary);
  Summary = nullptr;
  Summary_num = 0;

  Issue_group_num = index;
  if (int r = qn_subscribe(index))
    qn_error_out(r, "set_group(): qn_subscribe()");
  qn_set_group(Group[index]);
  load_client_actions();

  if (qn_get_attr_desc_array(&Attr, &Attr_num) != 0)
    qn_error_out(QN_RECV_FAILED, "set_group():  qn_get_attr_desc_array()");

  Possible_states = nullptr;
  Num_possible_states = 0;
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++)
    if (Attr[i]->type == STATE && Attr[i]->l_info != nullptr) {
      Possible_states = Attr[i]->l_info->choice_string;
      Num_possible_states = Attr[i]->l_info->num_choices;
      break;
    }
  load_roles();
  LoadOptionsDB();
  load_sensitivity_table(Attr);

  const char *start_dir = Rc_param.maStartDirs != nullptr ? Rc_param.maStartDirs[index] : nullptr;
  if (is_issues_group(Group[index]) && start_dir != nullptr && *start_dir != '\0')
    set_base_dir(start_dir);
  else
    init_base_dir();
  sync_chooser_dir();
  chooser_setdir(base_dir());
}

void load_client_actions()
{
  Scripts.before_script[0] = '\0';
  Scripts.after_script[0] = '\0';
  load_action_scripts(set_issues_actions);
  const char *tmp = getenv("QUARN_TMP");
  char preload[4200];
  snprintf(preload, sizeof preload, "%s/QUARN_PRELOAD.%d", tmp != nullptr ? tmp : "/tmp", static_cast<int>(getpid()));
  setenv("QUARN_PRELOAD", preload, 1);
}

void set_issues_actions(const char *operation, const char *before, const char *after)
{
  if (operation == nullptr || strcasecmp(operation, "PRELOAD") != 0)
    return;
  char text[QN_EXPAND_BUF_SIZE];
  snprintf(text, sizeof text, "%s", before != nullptr ? before : "");
  expand_path(text, Scripts.before_script, get_client_mode());
  snprintf(text, sizeof text, "%s", after != nullptr ? after : "");
  expand_path(text, Scripts.after_script, get_client_mode());
}
