// The text action quarn_cmd: a command of the user's own translations run
// over the selected text (or with no input at the cursor), its output put
// in place of the selection or at the cursor.
#include <unistd.h>

#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_shell_quote.h"
#include "text_files.h"
#include "win_toolbox.h"

namespace {

// A temporary name in QUARN_TMP, or the fallback with this process's id.
std::string temp_name(const char *fallback, int mode)
{
  const char *dir = qn_getenv("QUARN_TMP", QN_MODE_LOCAL);
  char *name = qn_tempnam(dir, "QN", mode);
  std::string out;
  if (name != nullptr && *name != '\0') {
    out = name;
  } else {
    char text[64];
    snprintf(text, sizeof text, "%s.%d", fallback, static_cast<int>(getpid()));
    out = text;
  }
  free(name);
  return out;
}

Time event_time(XEvent *event)
{
  int type = event != nullptr ? event->type : 0;
  switch (type) {
  case KeyPress:
  case KeyRelease:
    return event->xkey.time;
  case ButtonPress:
  case ButtonRelease:
    return event->xbutton.time;
  default:
    eprintf("Unknown event - %d\n", type);
    return CurrentTime;
  }
}

// Writes the selected text into a new file through the layer: its name, or
// "" after the message.
std::string write_paste_file(const char *text, int mode)
{
  std::string paste = temp_name("QN_PASTE", mode);
  FILE *fp = qn_fopen(paste.c_str(), "w", mode);
  if (fp == nullptr) {
    eprintf("QnQuarnCmd() - Unable to open %s for write.\n", paste.c_str());
    return "";
  }
  std::string s(text);
  qn_fwrite(s.data(), 1, s.size(), fp, mode);
  qn_fclose(fp, mode);
  return paste;
}

} // namespace

void QnQuarnCmd(Widget w, XEvent *event, String *params, Cardinal *num_params)
{
  if (num_params == nullptr || *num_params == 0 || params == nullptr || params[0] == nullptr) {
    dprintf("QnQuarnCmd() - Nothing specified\n");
    return;
  }
  if (w == nullptr || !XtIsWidget(w) || !(XmIsText(w) || XmIsTextField(w)))
    return;
  if (!XmTextGetEditable(w)) {
    XBell(XtDisplay(w), 100);
    return;
  }
  const int mode = get_client_mode();
  const std::string out = temp_name("QN_OUT", mode);
  std::string paste;
  std::string command;
  XmTextPosition at = 0;

  XmTextPosition left = 0, right = 0;
  if (XmTextGetSelectionPosition(w, &left, &right) && left < right) {
    char *selected = XmTextGetSelection(w);
    if (selected == nullptr)
      return;
    paste = write_paste_file(selected, mode);
    XtFree(selected);
    if (paste.empty())
      return;
    // The paths are quoted; the command is the user's own.
    command = "cat " + shell_quote(paste.c_str()) + " | " + params[0] + " > " + shell_quote(out.c_str());
    // A cut that cannot take the clipboard still takes the text away, so
    // that the output replaces it rather than lands beside it.
    if (!XmTextCut(w, event_time(event)))
      XmTextReplace(w, left, right, const_cast<char *>(""));
    at = left;
  } else {
    at = XmTextGetInsertionPosition(w);
    command = std::string(params[0]) + " > " + shell_quote(out.c_str());
  }

  dprintf("QnQuarnCmd() - %s\n", command.c_str());
  int status = qn_system(command.c_str(), mode);
  if (status != 0)
    eprintf("QnQuarnCmd() - the command ended with status %d\n", status);
  // The output is read where the command ran.
  insert_file_in_mode(w, at, out.c_str(), mode);

  if (!paste.empty())
    qn_remove(paste.c_str(), mode);
  qn_remove(out.c_str(), mode);
}
