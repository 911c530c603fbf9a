// The command table of the web interface.
#include "dispatch.h"

#include <cstring>

#include "cgi_output.h"
#include "diagnostic.h"
#include "filter_sort.h"
#include "issue_form.h"
#include "issue_list.h"
#include "issue_submit.h"
#include "page.h"
#include "reports_page.h"
#include "text_match_page.h"
#include "user_options.h"
#include "vk_state.h"
#include "web_session.h"
#include "which_issue.h"

// In this order: the first name that begins the command wins.
const vk_command_t Vk_commands[VK_COMMAND_COUNT] = {
    {"info", html_info, false},           // diagnostic page
    {"list", html_list, false},           // issue list
    {"form", html_form, false},           // form of an existing issue: "form_" and its name
    {"new_form", html_new_form, false},   // form of a new issue
    {"modissue", html_mod_issue, true},          // submit a modified issue
    {"newissue", html_new_issue, true},          // submit a new issue
    {"num_form", html_num_form, false},        // Which Issue page
    {"selectissue", html_sel_issue, false},      // select an issue by number
    {"match_form", match_form, false},       // Text Match page
    {"date_mod_form", html_date_mod_form, false}, // list with the modification-date column switched
    {"days_form", html_days_form, false}, // list with the days column switched
    {"match_issues", match_issues, false},     // apply a text match
    {"fs_form", html_fs_form, false},          // Filter and Sort page
    {"fs_issues", html_fs_issues, true},         // apply or store the filter and sort
    {"rpt_form", rpt_form, false},        // Report Selection page
    {"report", run_report, true},          // run a report
    {"opt_form", opt_form, false},        // User Options page
    {"options", options, true},          // apply the user options
    {"disconnect", html_disconnect, false}, // end the web session, show the login page
};

const vk_command_t *vk_find_command(const char *command)
{
  for (const vk_command_t &c : Vk_commands)
    if (strncmp(command, c.name, strlen(c.name)) == 0)
      return &c;
  return nullptr;
}

int vk_dispatch(const char *command, int argc, char **argv)
{
  const vk_command_t *c = vk_find_command(command);
  if (c != nullptr && c->handler != nullptr)
    return c->handler(argc, argv);
  put_held_blocks();
  page_printf("Fatal error: Unidentified Zcmd \"%s\"\n", html_escape(command).c_str());
  return VK_EXIT_FATAL;
}
