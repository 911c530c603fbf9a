// The pieces the two submissions of an issue window share
// (issue_submission.h).
#include "issue_submission.h"

#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>

#include "issue_window.h"
#include "issue_snapshot.h"
#include "issue_text_panes.h"
#include "issues_globals.h"
#include "item_env.h"
#include "mail_destinations.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_path_expand.h"
#include "qn_socket_monitor.h"
#include "win_toolbox.h"

namespace {

// Prepares an issue window for a submission and puts it back afterwards. The work comes in pairs
// that the caller must balance: the close held and given back, the issue's variables exported and
// cleared, the panes taken and the saved ones returned or dropped. Nothing is remembered here
// between the calls; the replaced pane texts wait in the caller's saved array.
Atom delete_window_atom(Widget shell)
{
  return XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
}

} // namespace

void hold_submission_close(issue_form_t *ip)
{
  const Atom atom = delete_window_atom(ip->shell);
  // Motif finds the callback to remove by function and client data together, so ip must be the
  // window it was added with.
  XmRemoveWMProtocolCallback(ip->shell, atom, issue_window_close(), ip);
  XmAddWMProtocolCallback(ip->shell, atom, QnNullCb, nullptr);
}

void give_submission_close_back(issue_form_t *ip)
{
  const Atom atom = delete_window_atom(ip->shell);
  XmRemoveWMProtocolCallback(ip->shell, atom, QnNullCb, nullptr);
  XmAddWMProtocolCallback(ip->shell, atom, issue_window_close(), ip);
}

void export_issue_to_agent(file_summary_t *item)
{
  const int removed = qn_remove_socket_monitor();
  item_to_env(kid_sock(), item, Attr);
  // The monitor is put back only when this call's removal returned 0; otherwise it is left as the
  // caller had it.
  if (removed == 0)
    qn_add_socket_monitor();
}

void clear_issue_export()
{
  const int removed = qn_remove_socket_monitor();
  clear_env(kid_sock());
  if (removed == 0)
    qn_add_socket_monitor();
}

void submission_destinations(const char *who, const char *issue, const char *extra, char *dest)
{
  char expanded[QN_EXPAND_BUF_SIZE] = "";
  // Expansion runs in the larger buffer, so that fit_destinations can cut at an address boundary.
  // The length limit below is the last bound: dest must have room for MOD_DEST_SIZE bytes, the
  // closing NUL included.
  expand_email_addr(const_cast<char *>(extra != nullptr ? extra : ""), expanded, get_client_mode());
  if (fit_destinations(expanded))
    dprintf("%s the destinations of [%s] were cut to [%s]\n", who, issue != nullptr ? issue : "", expanded);
  const size_t len = strnlen(expanded, MOD_DEST_SIZE - 1);
  memcpy(dest, expanded, len);
  dest[len] = '\0';
}

void take_window_panes(issue_form_t *ip, char *saved[2])
{
  for (int n = 0; n < 2; n++) {
    char *whole = get_issue_text(ip->readonly_text[n], ip->text[n]);
    // saved must hold NULL or heap strings on entry. The old pane text moves into it without a
    // copy, so the window needs its new text at once, or both would own the same string.
    free(saved[n]);
    saved[n] = ip->pane_text[n];
    ip->pane_text[n] = snapshot_pane_text(whole);
    free(whole);
  }
}

void give_saved_panes_back(issue_form_t *ip, char *saved[2], bool restore)
{
  for (int n = 0; n < 2; n++) {
    // A NULL entry in saved leaves the window's present text alone. With ip NULL, as for a window
    // that is gone, the saved texts are just freed.
    if (restore && ip != nullptr && saved[n] != nullptr) {
      free(ip->pane_text[n]);
      ip->pane_text[n] = saved[n];
    } else {
      free(saved[n]);
    }
    saved[n] = nullptr;
  }
}

bool title_is_blank(const char *text)
{
  if (text == nullptr)
    return true;
  // " \t" is blank and " a" is not; a line end counts as text.
  for (const char *c = text; *c != '\0'; c++)
    if (*c != ' ' && *c != '\t')
      return false;
  return true;
}

const char *submission_title(const file_summary_t *item)
{
  if (item == nullptr || item->attr_val == nullptr || Attr == nullptr || Attr[0] == nullptr)
    return nullptr;
  const int type = Attr[0]->type;
  if (type != TEXT_FIELD && type != TEXT && type != TEXT_PANE)
    return nullptr;
  // The pointer still belongs to the item, so callers must not free it.
  return item->attr_val[0].text_string;
}
