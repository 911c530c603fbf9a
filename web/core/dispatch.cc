// The command table of the web interface.
#include "dispatch.h"

#include <cstring>

#include "cgi_output.h"
#include "page.h"
#include "vk_startup.h"

// In this order: the first name that begins the command wins.
const vk_command_t Vk_commands[VK_COMMAND_COUNT] = {
    {"info", nullptr},          // diagnostic page
    {"list", nullptr},          // issue list
    {"form", nullptr},          // form of an existing issue: "form_" and its name
    {"new_form", nullptr},      // form of a new issue
    {"modissue", nullptr},      // submit a modified issue
    {"newissue", nullptr},      // submit a new issue
    {"num_form", nullptr},      // Which Issue page
    {"selectissue", nullptr},   // select an issue by number
    {"match_form", nullptr},    // Text Match page
    {"date_mod_form", nullptr}, // list with the modification-date column switched
    {"days_form", nullptr},     // list with the days column switched
    {"match_issues", nullptr},  // apply a text match
    {"fs_form", nullptr},       // Filter and Sort page
    {"fs_issues", nullptr},     // apply or store the filter and sort
    {"rpt_form", nullptr},      // Report Selection page
    {"report", nullptr},        // run a report
    {"opt_form", nullptr},      // User Options page
    {"options", nullptr},       // apply the user options
    {"disconnect", nullptr},    // end the web session, show the login page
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
  page_printf("Fatal error: Unidentified Zcmd \"%s\"\n", html_escape(command).c_str());
  return VK_EXIT_FATAL;
}
