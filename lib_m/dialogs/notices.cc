// Modal notices and the print-command prompt, each waiting in a local event
// loop for its own answer.
#include "notices.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/MessageB.h>
#include <Xm/MwmUtil.h>
#include <Xm/SelectioB.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "app_context.h"
#include "busy_cursor.h"
#include "client_globals.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "toolbox_strings.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

namespace {

// One open dialog: its answer (and typed text) and whether the dialog or its
// parent went away while it waited. Each dialog has its own, so that a
// notice raised from a timer while another waits ends only itself.
struct OpenDialog {
  prompt_data_t data{-1, nullptr};
  bool dialog_gone = false;
  bool parent_gone = false;
};

// The last prompt's answer, handed to the caller of prompt_main.
prompt_data_t Prompt_data{-1, nullptr};

// Open dialogs per parent shell: the parent's close stays off until the last
// of them ends.
std::map<Widget, int> Close_blocked;

const char Help_file[] = "Print_setup.help";

void dialog_destroyed(Widget, XtPointer client_data, XtPointer)
{
  static_cast<OpenDialog *>(client_data)->dialog_gone = true;
}

void parent_destroyed(Widget, XtPointer client_data, XtPointer)
{
  static_cast<OpenDialog *>(client_data)->parent_gone = true;
}

// The display of the program, for a notice that has no parent at all.
Display *program_display()
{
  if (display != nullptr)
    return display;
  XtAppContext ctx = get_app_context();
  if (ctx == nullptr)
    return nullptr;
  Display **displays = nullptr;
  Cardinal count = 0;
  XtGetDisplays(ctx, &displays, &count);
  Display *d = count > 0 ? displays[0] : nullptr;
  XtFree(reinterpret_cast<char *>(displays));
  return d;
}

// The parent: the widget given, else the main window, else (before the main
// window exists) an unmapped shell in the middle of the screen, made once.
Widget dialog_parent(Widget w)
{
  if (w != nullptr)
    return w;
  if (QnMainWin() != nullptr)
    return QnMainWin();
  static Widget hidden = nullptr;
  if (hidden != nullptr)
    return hidden;
  Display *d = program_display();
  if (d == nullptr)
    return nullptr;
  Screen *s = DefaultScreenOfDisplay(d);
  hidden = XtVaAppCreateShell(App_name != nullptr ? App_name : "quarn", App_class != nullptr ? App_class : "Quarn",
                              applicationShellWidgetClass, d, XmNmappedWhenManaged, False, XmNx,
                              WidthOfScreen(s) / 2, XmNy, HeightOfScreen(s) / 2, XmNwidth, 1, XmNheight, 1, nullptr);
  XtRealizeWidget(hidden);
  return hidden;
}

// Takes the window manager's Close away from the parent shell. Where the
// functions say "all but these", Close joins the exceptions; where they list
// what is allowed, it leaves the list; unset counts as all.
void block_close(Widget parent)
{
  if (!XtIsVendorShell(parent) || Close_blocked[parent]++ > 0)
    return;
  int functions = -1;
  XtVaGetValues(parent, XmNmwmFunctions, &functions, nullptr);
  if (functions == -1)
    functions = MWM_FUNC_ALL | MWM_FUNC_CLOSE;
  else if (functions & MWM_FUNC_ALL)
    functions |= MWM_FUNC_CLOSE;
  else
    functions &= ~MWM_FUNC_CLOSE;
  XtVaSetValues(parent, XmNmwmFunctions, functions, nullptr);
}

// After the last dialog over it: all functions.
void allow_close(Widget parent, bool parent_gone)
{
  auto it = Close_blocked.find(parent);
  if (it == Close_blocked.end())
    return;
  if (--it->second > 0)
    return;
  Close_blocked.erase(it);
  if (!parent_gone)
    XtVaSetValues(parent, XmNmwmFunctions, MWM_FUNC_ALL, nullptr);
}

// A button place: labelled and answering, or unmanaged (and insensitive
// when asked).
void set_button(Widget dialog, Widget button, const char *label, const char *label_resource,
                const char *callback_resource, XtCallbackProc callback, XtPointer client_data, bool insensitive_if_none)
{
  if (label != nullptr) {
    XmString s = qn_xmstring(label);
    XtVaSetValues(dialog, label_resource, s, nullptr);
    XmStringFree(s);
    XtAddCallback(dialog, callback_resource, callback, client_data);
    return;
  }
  if (insensitive_if_none)
    XtSetSensitive(button, False);
  XtUnmanageChild(button);
}

// Pops the dialog up with an exclusive grab, waits until it is answered
// (or goes away with its parent), then takes it down. The answer stays in
// open.data; one that never came counts as the second button (0).
void run_modal(Widget dialog, Widget parent, OpenDialog &open)
{
  // Windows on their way to busy are busy before the user is asked.
  QN_FRAMES_BUSY_FINISH();
  Widget shell = XtParent(dialog);
  XtAddCallback(shell, XtNdestroyCallback, dialog_destroyed, &open);
  XtAddCallback(parent, XtNdestroyCallback, parent_destroyed, &open);
  XtManageChild(dialog);
  XtPopup(shell, XtGrabExclusive);
  block_close(parent);

  XtAppContext ctx = get_app_context();
  if (ctx == nullptr)
    ctx = XtWidgetToApplicationContext(shell);
  Display *d = XtDisplay(shell);
  open.data.answer = -1;
  while (open.data.answer == -1 && !open.dialog_gone && !open.parent_gone)
    XtAppProcessEvent(ctx, XtIMAll);
  if (open.data.answer == -1)
    open.data.answer = 0;

  if (!open.dialog_gone) {
    XtRemoveCallback(shell, XtNdestroyCallback, dialog_destroyed, &open);
    // Down at once, also when the destruction waits for the end of the
    // callback that asked.
    XtPopdown(shell);
    XtDestroyWidget(shell);
  }
  if (!open.parent_gone)
    XtRemoveCallback(parent, XtNdestroyCallback, parent_destroyed, &open);
  XSync(d, False);
  if (!open.parent_gone)
    XmUpdateDisplay(parent);
  allow_close(parent, open.parent_gone);
}

} // namespace

void notice_cb(Widget, XtPointer client_data, XtPointer call_data)
{
  auto *answer = static_cast<int *>(client_data);
  auto *cbs = static_cast<XmAnyCallbackStruct *>(call_data);
  if (answer == nullptr || cbs == nullptr)
    return;
  switch (cbs->reason) {
  case XmCR_OK:
    *answer = 1;
    break;
  case XmCR_CANCEL:
    *answer = 0;
    break;
  case XmCR_HELP:
    *answer = 2;
    break;
  default:
    break;
  }
}

int notice_main(Widget parent, const char *str, const char *yes_str, const char *no_str, const char *maybe_str)
{
  Widget owner = dialog_parent(parent);
  if (owner == nullptr) {
    // No display to show it on: the text at least is not lost.
    eprintf("%s\n", str != nullptr ? str : "");
    return 0;
  }
  Widget dialog = XmCreateQuestionDialog(owner, const_cast<char *>("Notice"), nullptr, 0);
  Widget shell = XtParent(dialog);
  QnSetTitle(shell, "Notice");
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XtVaSetValues(dialog, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);

  OpenDialog open;
  XtPointer cell = &open.data.answer;
  set_button(dialog, XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON), yes_str, XmNokLabelString, XmNokCallback,
             notice_cb, cell, false);
  set_button(dialog, XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON), no_str, XmNcancelLabelString,
             XmNcancelCallback, notice_cb, cell, true);
  set_button(dialog, XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), maybe_str, XmNhelpLabelString,
             XmNhelpCallback, notice_cb, cell, false);
  XmString message = qn_xmstring(str);
  XtVaSetValues(dialog, XmNmessageString, message, nullptr);
  XmStringFree(message);

  run_modal(dialog, owner, open);
  return open.data.answer;
}

int notice(Widget w, const char *txt)
{
  return notice_main(w, txt, "Continue", nullptr, nullptr);
}

int notice_continue(Widget w, const char *txt)
{
  return notice_main(w, txt, "Continue", nullptr, nullptr);
}

int notice_yes_no(Widget w, const char *txt)
{
  return notice_main(w, txt, "Yes", "No", nullptr);
}

int notice_prompt(Widget w, const char *txt, const char *yes, const char *no)
{
  return notice_main(w, txt, yes, no, nullptr);
}

int notice_prompt3(Widget w, const char *txt, const char *yes, const char *no, const char *maybe)
{
  return notice_main(w, txt, yes, no, maybe);
}

void prompt_cb(Widget, XtPointer client_data, XtPointer call_data)
{
  auto *data = static_cast<prompt_data_t *>(client_data);
  auto *cbs = static_cast<XmSelectionBoxCallbackStruct *>(call_data);
  if (data == nullptr || cbs == nullptr)
    return;
  free(data->text);
  data->text = nullptr;
  if (cbs->reason == XmCR_OK) {
    data->answer = 1;
    char *text = nullptr;
    if (cbs->value != nullptr &&
        XmStringGetLtoR(cbs->value, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text) && text != nullptr)
      data->text = qn_strdup(text);
    XtFree(text);
  } else if (cbs->reason == XmCR_CANCEL) {
    data->answer = 0;
  }
}

prompt_data_t *prompt_main(Widget parent, const char *label, const char *preload, const char *yes_str,
                           const char *no_str, const char *maybe_str)
{
  Widget owner = dialog_parent(parent);
  if (owner == nullptr) {
    free(Prompt_data.text);
    Prompt_data = prompt_data_t{0, nullptr};
    return &Prompt_data;
  }
  Widget dialog = XmCreatePromptDialog(owner, const_cast<char *>("PrintSetup"), nullptr, 0);
  Widget shell = XtParent(dialog);
  QnSetTitle(shell, "Print Setup");
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);

  XmString label_s = qn_xmstring(label);
  XmString preload_s = qn_xmstring(preload);
  XtVaSetValues(dialog, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, XmNselectionLabelString, label_s,
                XmNtextString, preload_s, XmNwidth, 450, XmNheight, 140, nullptr);
  XmStringFree(label_s);
  XmStringFree(preload_s);

  OpenDialog open;
  set_button(dialog, XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON), yes_str, XmNokLabelString, XmNokCallback,
             prompt_cb, &open.data, false);
  set_button(dialog, XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON), no_str, XmNcancelLabelString,
             XmNcancelCallback, prompt_cb, &open.data, true);
  // Help does not answer: it opens the help window beside the prompt.
  set_button(dialog, XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), maybe_str, XmNhelpLabelString,
             XmNhelpCallback, ShowHelp, const_cast<char *>(Help_file), false);

  run_modal(dialog, owner, open);
  free(Prompt_data.text);
  Prompt_data = open.data;
  return &Prompt_data;
}

int prompt_query(Widget w, const char *label, const char *preload, char **query_text)
{
  prompt_data_t *answer = prompt_main(w, label, preload, "OK", "Cancel", "Help");
  if (answer->answer == 1 && query_text != nullptr)
    *query_text = qn_strdup(answer->text != nullptr ? answer->text : "");
  return answer->answer;
}
