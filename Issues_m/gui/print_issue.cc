// Printing an issue and printing a file.
#include "print_issue.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent_actions.h"
#include "busy_cursor.h"
#include "error_log.h"
#include "issues_startup.h"
#include "issue_form.h"
#include "issues_globals.h"
#include "item_env.h"
#include "later_standins.h"
#include "notices.h"
#include "printing.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"
#include "win_toolbox.h"

namespace {

// Prints an issue by having the agent run a print script and then printing the text that comes
// back. print_form sets up the busy state, the output file name and the environment and sends the
// request; print_success, registered for both outcomes, prints the output and undoes that setup.
// The button and the file name pass between them in file-level variables, so they serve one print
// at a time.
Widget Print_button = nullptr;
char Print_output[4096];

void print_success(qn_response_t *response)
{
  const int mode = get_client_mode();
  // Only a positive result is printed; a failure or empty output goes straight to the cleanup
  // below.
  if (parse_response_log_file(response, Print_output, 1, 0) > 0)
    print_file(Print_button, Print_output, mode == QN_MODE_REMOTE ? 1 : 0);
  qn_remove(Print_output, mode);
  // The issue's values must not reach a later command line.
  clear_env(0);
  busy(0);
}

} // namespace

void print_form(Widget w, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<issue_form_t *>(client_data);
  if (ip == nullptr || ip->item == nullptr || ip->item->filename == nullptr)
    return;
  if (is_busy(ip->shell))
    return;
  busy(1);
  Print_button = w;
  const int mode = get_client_mode();
  char *name = qn_tempnam(getenv("QUARN_TMP"), "QN", mode);
  snprintf(Print_output, sizeof Print_output, "%s", name != nullptr ? name : "QN_SCRIPT_OUT");
  free(name);
  item_to_env(0, ip->item, Attr);
  // The name is quoted: it is the shell's word, whatever it holds.
  const std::string command = "qn_issue_print -f " + shell_quote(ip->item->filename);
  perform_procs(print_success, print_success);
  perform(22, "", command.c_str(), static_cast<int>(getpid()), 0);
}
