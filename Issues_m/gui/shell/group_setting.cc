// The current issues group.
#include "group_setting.h"

#include <strings.h>
#include <unistd.h>

#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_resources.h"
#include "chooser.h"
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

// Switches the program to a group by replacing the shared globals that describe it. set_group
// subscribes first and then loads the descriptors, from which the states and the sensitivity table
// are taken. The PRELOAD scripts arrive through a callback that load_client_actions passes on.
before_after_t Scripts;

namespace {

// "++ISSUES++." before the group's own name.
constexpr size_t Issues_prefix_len = sizeof(Issues_Group_Spec);

// The result points into the given name and lives only as long as it. The length test keeps a
// short name from being read past its end.
const char *own_name(const char *group)
{
  return strlen(group) > Issues_prefix_len ? group + Issues_prefix_len : "";
}

} // namespace

int issues_group_count()
{
  int count = 0;
  for (int i = 0; i < Num_groups; i++)
    if (is_issues_group(Group[i]))
      count++;
  return count;
}

const char *group_label(const char *group)
{
  return is_main_issues_group(group) ? App_resource.default_group_string : own_name(group);
}

// The main group is named only when there are at least two issues groups and its label was changed
// from "-Issues-". An index out of range leaves the bare title.
void set_title_bar(int index)
{
  const char *base = main_view_base_title();
  if (base == nullptr) {
    dprintf("Unable to get title.\n");
    return;
  }
  std::string title = base;
  if (index >= 0 && index < Num_groups && is_main_issues_group(Group[index])) {
    if (issues_group_count() >= 2 && strcmp(App_resource.default_group_string, "-Issues-") != 0)
      title += std::string("  (") + App_resource.default_group_string + ")";
  } else if (index >= 0 && index < Num_groups) {
    title += std::string(" (") + group_label(Group[index]) + ")";
  }
  main_view_set_title(title.c_str());
}

// The index is used unchecked, so it must be a valid one.
void set_group(int index)
{
  char status[512];
  snprintf(status, sizeof status, "Subscribing to group %s...", Group[index]);
  set_startup_status(Startup_w1, status);
  set_title_bar(index);

  // Freed while Attr still holds the descriptors these summaries came with; they are replaced
  // below.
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

  // Cleared first, so that a group without a state attribute does not keep the last group's list.
  // The list belongs to the descriptor.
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
  // Emptied first, or a group without PRELOAD scripts would keep the previous group's.
  Scripts.before_script[0] = '\0';
  Scripts.after_script[0] = '\0';
  load_action_scripts(set_issues_actions);
  const char *tmp = getenv("QUARN_TMP");
  char preload[4200];
  // The process id keeps running copies apart: /tmp/QUARN_PRELOAD.4321 for process 4321 without
  // QUARN_TMP.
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
