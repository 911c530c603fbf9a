// The Review/Modify switch of an issue window: Modify reserves the issue on
// the server for this connection and opens the window for editing; Review
// gives the reservation back and shows the stored issue again.
#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "attach_panel.h"
#include "held_refresh.h"
#include "issue_fields.h"
#include "issue_window.h"
#include "issue_text_panes.h"
#include "issues_globals.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "win_toolbox.h"

namespace {

void back_on_review(issue_form_t *ip)
{
  XmToggleButtonSetState(ip->review_toggle, True, False);
  XmToggleButtonSetState(ip->modify_toggle, False, False);
}

void buttons(issue_form_t *ip, bool on)
{
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button})
    if (b != nullptr)
      XtSetSensitive(b, on ? True : False);
}

} // namespace

void allow_review(issue_form_t *ip, file_summary_t *)
{
  dprintf("allow_review()\n");
  qn_release_lock();
  item_to_panel(ip, ip->item);
  clear_mod_headers(ip);
  load_text_areas(ip, ip->pane_text);
  ip->status = ISSUE_BEING_REVIEWED;
  buttons(ip, false);
  issueIsAtReview(ip->issue_name);
  for (Widget t : ip->text)
    if (t != nullptr)
      QnTextDisallowEdits(t);
  restrict_other_forms(nullptr, 0);
  Constipated = 0;
  oob_refresh();
}

void allow_modify(issue_form_t *ip, file_summary_t *issue_item)
{
  dprintf("allow_modify()\n");
  if (ip->status == ISSUE_BEING_MODIFIED)
    return;
  file_summary_t *items[2] = {issue_item, nullptr};
  int result = 0;
  const char *name = ip->issue_name != nullptr ? ip->issue_name : "";
  if (qn_mod_request(items, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "allow_modify:  Failure in qn_mod_request.\n");
    const std::string text = "The modification of " + std::string(name) +
                             " cannot be started:\nthe server did not answer the request.";
    notice(ip->form, text.c_str());
    back_on_review(ip);
    return;
  }
  switch (result) {
  case 0:
    ip->status = ISSUE_BEING_MODIFIED;
    buttons(ip, true);
    issueIsAtModify(ip->issue_name);
    for (int n = 0; n < 2; n++)
      if (ip->text[n] != nullptr)
        set_text_mode(ip->text[n], n);
    load_text_areas(ip, ip->pane_text);
    addTextPaneModHeaders(ip);
    scroll_to_bottom(ip);
    restrict_other_forms(ip->s_edit, 1);
    Constipated = 1;
    update_time_stamps(ip->work_area);
    return;
  case -1:
    dprintf("allow_modify: result == -1\n");
    notice(ip->form, "Sorry, it seems that another user is\nactively modifying this issue.");
    break;
  case -3:
  case -4: {
    // A file of the issue cannot be written: its Info file (-3) or its
    // History file (-4); the server's own lines say which.
    char *text = nullptr;
    qn_get_error_strings("Database write error", &text);
    notice(ip->form, text != nullptr ? text : "Database write error");
    free(text);
    break;
  }
  default: {
    // The issue is gone from the server (-2) or the answer is not one the
    // server gives: this window goes back to review, the others stay.
    fprintf(stderr, result == -2 ? "allow_modify: result == -2\n" : "Unknown error.\n");
    const std::string text = result == -2 ? "The issue " + std::string(name) + " is no longer on the server (" +
                                                std::to_string(result) + ");\nit cannot be modified."
                                          : "The server gave an unexpected answer (" + std::to_string(result) +
                                                ")\nto the modification request for " + name + ".";
    notice(ip->form, text.c_str());
    break;
  }
  }
  back_on_review(ip);
}

void toggle_control(Widget w, XtPointer client_data, XtPointer call_data)
{
  dprintf("toggle_control()\n");
  auto *ip = static_cast<issue_form_t *>(client_data);
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (ip == nullptr || (cbs != nullptr ? !cbs->set : !XmToggleButtonGetState(w)))
    return;
  if (w == ip->review_toggle)
    allow_review(ip, ip->item);
  else if (w == ip->modify_toggle)
    allow_modify(ip, ip->item);
}
