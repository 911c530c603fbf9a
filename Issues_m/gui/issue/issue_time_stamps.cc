// The time-stamp fields of an issue window: preset when a new issue is
// composed, set when a modification begins, checked before a submission.
#include <Xm/Xm.h>
#include <Xm/TextF.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "issue_fields.h"
#include "notices.h"
#include "panel_items.h"
#include "qn_time.h"
#include "time_dialogs.h"
#include "win_toolbox.h"

namespace {

// Fills and checks the time-stamp fields of an issue form. The fields are found by walking the
// list of panel items hung on the form as its user data. Presets and updates both go through
// load_time_stamp, and the same format, the attribute's own or a default of year, month and day,
// is used for writing a field and for checking it.
const char *fmt_of(const time_attr_desc_t *t)
{
  return t != nullptr && t->fmt != nullptr ? t->fmt : "%Y/%m/%d";
}

void set_text(Widget w, const char *text)
{
  // A field may be a text field or a text widget, and each class has its own calls.
  if (XmIsTextField(w))
    XmTextFieldSetString(w, const_cast<char *>(text));
  else
    XmTextSetString(w, const_cast<char *>(text));
}

std::string text_of(Widget w)
{
  char *t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string s = t != nullptr ? t : "";
  XtFree(t);
  return s;
}

} // namespace

void load_time_stamp(Widget w, time_attr_desc_t *time_info)
{
  if (w == nullptr)
    return;
  const int inc = time_info != nullptr ? time_info->inc : 0;
  // inc counts days: 7 adds 604800 seconds. The cast comes before the multiplication, so a large
  // count such as 25000 days does not overflow an int.
  char *s = qn_fmt_time(time(nullptr) + static_cast<time_t>(inc) * 86400, fmt_of(time_info));
  set_text(w, s);
  free(s);
}

void init_time_stamp(Widget w, time_attr_desc_t *time_info)
{
  if (w == nullptr)
    return;
  // The field is emptied first, so without preload it starts blank.
  set_text(w, "");
  if (time_info != nullptr && time_info->preload)
    load_time_stamp(w, time_info);
}

void update_time_stamps(Widget form)
{
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(form)); p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr || p->attr_desc->type != TIME_STAMP || p->widget_id == nullptr)
      continue;
    time_attr_desc_t *t = p->attr_desc->time_info;
    // A field without time information cannot be edited. The update below does not depend on this:
    // a field closed to the user can still get a new time.
    const Boolean writable = t != nullptr && t->writable ? True : False;
    XtVaSetValues(p->widget_id, XmNeditable, writable, XmNcursorPositionVisible, writable, nullptr);
    if (t != nullptr && t->update)
      load_time_stamp(p->widget_id, t);
  }
}

int verify_time_stamps(Widget form)
{
  std::string failure;
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(form)); p != nullptr; p = p->next) {
    // Hidden fields are passed over, since the user could not correct them.
    if (p->attr_desc == nullptr || p->attr_desc->type != TIME_STAMP || p->widget_id == nullptr || p->hide)
      continue;
    const time_attr_desc_t *t = p->attr_desc->time_info;
    const std::string text = text_of(p->widget_id);
    const char *name = XtName(p->widget_id);
    if (!text.empty()) {
      if (qn_timeval(text.c_str(), fmt_of(t)) <= 0) {
        // The user can correct a writable field, so a notice is enough. Any other field cannot be
        // typed into, so the time entry dialog is offered; accepting it returns 1 at once, which
        // stops the submission until a time has been set.
        if (t != nullptr && t->writable) {
          failure = "Invalid time format in '" + std::string(name) + "'\n";
        } else {
          const std::string ask =
              "The field " + std::string(name) + " contains a bad value.\nWould you to set it?";
          if (notice_yes_no(form, ask.c_str()) == 1) {
            ShowTimeEntry(p->widget_id, p, nullptr);
            return 1;
          }
        }
      }
    } else if (t != nullptr && t->required) {
      // The walk goes on after a failure and failure is overwritten, so the single notice names
      // the last field that failed.
      failure = "An entry is required in '" + std::string(name) + "'\n";
    }
  }
  if (failure.empty())
    return 0;
  notice(form, failure.c_str());
  return 1;
}
