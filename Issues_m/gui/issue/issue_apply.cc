// OK and Apply of an issue window.
#include "issue_apply.h"

#include "attach_panel.h"
#include "busy_cursor.h"
#include "issue_introduce.h"
#include "issue_modify.h"
#include "issue_window.h"
#include "notices.h"
#include "qn_diag.h"

void apply_issue_form(Widget w, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<issue_form_t *>(client_data);
  if (ip == nullptr || is_busy(ip->shell))
    return;
  // Both buttons share this callback: OK asks for the window to close, and any other widget gives
  // 0.
  const int dismiss = w == ip->ok_button ? 1 : 0;
  switch (ip->status) {
  case ISSUE_BEING_CREATED:
    // The status changes before the work starts, so a second press arriving meanwhile falls into
    // the FORM_IN_FLUX case and submits nothing.
    ip->status = FORM_IN_FLUX;
    introduce_new_issue(ip, dismiss);
    break;
  case ISSUE_BEING_MODIFIED:
    ip->status = FORM_IN_FLUX;
    if (modify_old_issue(ip, dismiss) != 0)
      notice_continue(ip->form, "Problems during issue modification");
    break;
  case FORM_IN_FLUX:
    eprintf("apply_issue_form: Huh... Where'd this come from ");
    eprintf("... FORM_IN_FLUX\a\n");
    break;
  case ISSUE_BEING_REVIEWED:
    eprintf("apply_issue_form: Huh... How'd we get here?! ");
    eprintf("... ISSUE_BEING_REVIEWED\a\n");
    break;
  default:
    eprintf("apply_issue_form: Huh... Where'd this come from ");
    eprintf("... FORM_STATUS was %d\a\n", ip->status);
    break;
  }
  // Reached from each case of the switch, the unexpected ones too; just the early return above
  // skips it.
  hideIssueFileAttachPanel();
}
