// The View Attachment panel.

#include "attach_viewer.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "attach_panel.h"
#include "gui_client.h"
#include "help_window.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_shell_quote.h"
#include "win_toolbox.h"

// Runs a command of the user's choice on a local copy of an attachment and remembers commands by
// file extension. initFileAttachViewerPanel stores the path in gaFileToView, finds the extension,
// presets the panel from the stored associations and shows it. The radio buttons decide which text
// field supplies the command and which widgets are sensitive. View starts that command in the
// background and then brings the associations in line with the check boxes.
// FileAttachViewer_ui_create must come first; without it initFileAttachViewerPanel returns 1. View
// and Cancel both end the attachments panel's busy state.
FileAttachViewer_p1_objects *FileAttachViewer_p1 = nullptr;
char gaFileToView[QN_ASSOC_TEXT_SIZE] = "";

namespace {

// Whether the file the panel works on has an extension: only then can a
// choice be remembered.
bool File_has_extension = false;

char *name_of(const char *name)
{
  // Xt and Motif declare many string arguments as plain char * although they only read them; the
  // cast is for such calls alone.
  return const_cast<char *>(name);
}

void set_sensitive(Widget w, bool on)
{
  if (w != nullptr)
    XtSetSensitive(w, on ? True : False);
}

void set_state(Widget w, bool on)
{
  if (w != nullptr)
    XmToggleButtonSetState(w, on ? True : False, False);
}

bool state_of(Widget w)
{
  // A widget that does not exist reads as off.
  return w != nullptr && XmToggleButtonGetState(w) == True;
}

std::string field_text(Widget w)
{
  char *text = XmTextFieldGetString(w);
  std::string out = text != nullptr ? text : "";
  // XmTextFieldGetString returns an allocated string that the caller must release with XtFree,
  // which accepts null.
  XtFree(text);
  return out;
}

void viewer_destroyed(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<FileAttachViewer_p1_objects *>(client_data);
  // The global is cleared only if it still points to this structure. After that the panel counts
  // as not created, and FileAttachViewer_ui_create can build it again.
  if (FileAttachViewer_p1 == ip)
    FileAttachViewer_p1 = nullptr;
  free(ip);
}

Widget toggle(Widget parent, const char *name, const char *label, bool radio, XtCallbackProc cb)
{
  XmString text = XmStringCreateLocalized(name_of(label));
  // The indicator type changes only the look. These toggles sit directly in a form, not in a radio
  // box, so Motif does not make them exclusive; setRadioButtonCntrlState does.
  Widget w = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNlabelString, text,
                                     XmNindicatorType, radio ? XmONE_OF_MANY : XmN_OF_MANY, nullptr);
  // The widget keeps its own copy of the label, so the string can go at once.
  XmStringFree(text);
  XtAddCallback(w, XmNvalueChangedCallback, cb, nullptr);
  return w;
}

void attach_below(Widget w, Widget above, int left, int offset = 8)
{
  // The left offset shows the grouping: radio buttons are placed at 16, the fields and check boxes
  // that belong to them at 40.
  XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, left, nullptr);
}

} // namespace

void FileAttachViewer_ui_create(Widget parent)
{
  if (FileAttachViewer_p1 != nullptr || parent == nullptr)
    return;
  // Zeroed memory leaves members null until their widgets are made, which the helpers above test
  // for.
  auto *ip = static_cast<FileAttachViewer_p1_objects *>(calloc(1, sizeof(FileAttachViewer_p1_objects)));
  // XmDO_NOTHING stops the window manager's close from destroying the shell. The protocol callback
  // below turns it into a Cancel, so the busy state ends as well.
  ip->p1 = XtVaCreatePopupShell(App_name != nullptr ? App_name : "Issues", transientShellWidgetClass, parent,
                                XmNtitle, "View Attachment", XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(ip->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, delete_window, FileAttachViewerCancelCB, nullptr);
  XtAddCallback(ip->p1, XmNdestroyCallback, viewer_destroyed, ip);
  // Without XmNautoUnmanage False the form would unmanage itself when one of its push buttons is
  // pressed. It is managed only after all its children exist, so the layout is worked out once.
  ip->c1 = XtVaCreateWidget("FileAttachViewerForm", xmFormWidgetClass, ip->p1, XmNautoUnmanage, False, nullptr);

  Widget using_label = XtVaCreateManagedWidget("LabelUsing", xmLabelWidgetClass, ip->c1, XmNtopAttachment,
                                               XmATTACH_FORM, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
                                               XmNleftOffset, 8, nullptr);
  XmString text = XmStringCreateLocalized(name_of("Using"));
  XtVaSetValues(using_label, XmNlabelString, text, nullptr);
  XmStringFree(text);

  ip->btnRadioAssocProg =
      toggle(ip->c1, "radioViewerUseAssoc", "Associated program:", true, FileAttachViewerRadioToggleCB);
  attach_below(ip->btnRadioAssocProg, using_label, 16);
  ip->txtAssocProgExe = XtVaCreateManagedWidget("ViewerProgExe", xmTextFieldWidgetClass, ip->c1, XmNcolumns, 40,
                                                nullptr);
  attach_below(ip->txtAssocProgExe, ip->btnRadioAssocProg, 40, 2);
  XtVaSetValues(ip->txtAssocProgExe, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 8, nullptr);
  ip->chkAlwaysUseAssoc =
      toggle(ip->c1, "chkAlwaysUseAssoc", "Always use this associated program when viewing this type of attachment",
             false, FileAttachViewerCheckBtnCB);
  attach_below(ip->chkAlwaysUseAssoc, ip->txtAssocProgExe, 40, 2);

  ip->btnRadioPickViewer = toggle(ip->c1, "radioViewerPick", "Viewer:", true, FileAttachViewerRadioToggleCB);
  attach_below(ip->btnRadioPickViewer, ip->chkAlwaysUseAssoc, 16, 12);
  ip->txtViewerPath = XtVaCreateManagedWidget("ViewerPath", xmTextFieldWidgetClass, ip->c1, XmNcolumns, 40, nullptr);
  attach_below(ip->txtViewerPath, ip->btnRadioPickViewer, 40, 2);
  XtVaSetValues(ip->txtViewerPath, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 8, nullptr);
  // Only this field has a text callback: it is the one that may be empty while it is open for
  // typing, so View has to follow its content.
  XtAddCallback(ip->txtViewerPath, XmNvalueChangedCallback, ViewerProgExeTextCB, nullptr);
  ip->chkAlwaysUseViewer = toggle(ip->c1, "chkAlwaysUseViewer",
                                  "Always use this viewer when viewing this type of attachment", false,
                                  FileAttachViewerCheckBtnCB);
  attach_below(ip->chkAlwaysUseViewer, ip->txtViewerPath, 40, 2);

  Widget separator = XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, ip->c1, XmNleftAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attach_below(separator, ip->chkAlwaysUseViewer, 0, 10);

  // Positions are hundredths of the form's width by default. Each button is 20 wide, so they span
  // 5 to 25, 40 to 60 and 75 to 95.
  struct {
    const char *name, *label;
    Widget *out;
    int position;
  } const buttons[] = {
      {"FileAttachViewerView", "View", &ip->btnView, 5},
      {"FileAttachViewerCancel", "Cancel", &ip->btnCancel, 40},
      {"FileAttachViewerHelp", "Help", &ip->btnHelp, 75},
  };
  for (const auto &b : buttons) {
    XmString label = XmStringCreateLocalized(name_of(b.label));
    *b.out = XtVaCreateManagedWidget(b.name, xmPushButtonWidgetClass, ip->c1, XmNlabelString, label,
                                     XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, separator, XmNtopOffset, 8,
                                     XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 8, XmNleftAttachment,
                                     XmATTACH_POSITION, XmNleftPosition, b.position, XmNrightAttachment,
                                     XmATTACH_POSITION, XmNrightPosition, b.position + 20, nullptr);
    XmStringFree(label);
  }
  XtAddCallback(ip->btnView, XmNactivateCallback, FileAttachViewerViewCB, nullptr);
  XtAddCallback(ip->btnCancel, XmNactivateCallback, FileAttachViewerCancelCB, nullptr);
  XtAddCallback(ip->btnHelp, XmNactivateCallback, ShowHelp, name_of("Issues_file_attach_viewer.help"));
  XtManageChild(ip->c1);
  // The global is set last, so a callback that runs during construction finds null and returns.
  FileAttachViewer_p1 = ip;
}

void setRadioButtonCntrlState(int anState)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr || (anState != 0 && anState != 1))
    return;
  // Both buttons are set each time, so exactly one is on afterwards: 0 for the associated program,
  // 1 for the viewer typed in. Other values change nothing.
  set_state(ip->btnRadioAssocProg, anState == 0);
  set_state(ip->btnRadioPickViewer, anState == 1);
}

int getRadioButtonCntrlState()
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr)
    return -1;
  const bool assoc = state_of(ip->btnRadioAssocProg), pick = state_of(ip->btnRadioPickViewer);
  // Both on or both off is no valid choice and gives -1, which getSelectedViewer treats as no
  // command.
  if (assoc == pick)
    return -1;
  return assoc ? 0 : 1;
}

int getSelectedViewer(char *apCmd, int *apRadioState)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  const int state = getRadioButtonCntrlState();
  // The state is reported even when the function then fails for an empty field; the radio handler
  // needs it in that case too.
  if (apRadioState != nullptr)
    *apRadioState = state;
  if (ip == nullptr || state < 0)
    return 1;
  const std::string cmd = field_text(state == 0 ? ip->txtAssocProgExe : ip->txtViewerPath);
  if (cmd.empty())
    return 1;
  // The buffer must hold QN_ASSOC_TEXT_SIZE characters; a longer command is cut. With a null
  // buffer the call only asks whether a command is there.
  if (apCmd != nullptr)
    snprintf(apCmd, QN_ASSOC_TEXT_SIZE, "%s", cmd.c_str());
  return 0;
}

int getAssocViewerExe(char *apCmd)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr)
    return 1;
  // The ticked check box picks the field here, not the radio button as in getSelectedViewer. With
  // neither ticked there is nothing to remember.
  Widget field = state_of(ip->chkAlwaysUseAssoc)    ? ip->txtAssocProgExe
                 : state_of(ip->chkAlwaysUseViewer) ? ip->txtViewerPath
                                                    : nullptr;
  if (field == nullptr)
    return 1;
  const std::string cmd = field_text(field);
  if (cmd.empty()) {
    eprintf("%s WARNING - Unable to locate viewer to associate\n", "getAssocViewerExe():");
    return 1;
  }
  if (apCmd != nullptr)
    snprintf(apCmd, QN_ASSOC_TEXT_SIZE, "%s", cmd.c_str());
  return 0;
}

void FileAttachViewerRadioToggleCB(Widget w, XtPointer, XtPointer)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr)
    return;
  // Clicking a toggle that is already on turns it off, so the state is set again for both buttons
  // instead of trusting what the click left.
  if (w == ip->btnRadioAssocProg)
    setRadioButtonCntrlState(0);
  else if (w == ip->btnRadioPickViewer)
    setRadioButtonCntrlState(1);
  else
    dprintf("%s WARNING invalid widget\n", "FileAttachViewerRadioToggleCB():");
  int state = -1;
  // This has to follow the radio change, since the state decides which field is read.
  const bool named = getSelectedViewer(nullptr, &state) == 0;
  if (state == 0) {
    // A choice can be remembered only if there is a command and an extension to file it under. The
    // check box of the other group is always disabled.
    set_sensitive(ip->chkAlwaysUseAssoc, named && File_has_extension);
    set_sensitive(ip->chkAlwaysUseViewer, false);
    set_sensitive(ip->txtAssocProgExe, named);
    set_sensitive(ip->txtViewerPath, false);
  } else if (state == 1) {
    set_sensitive(ip->chkAlwaysUseAssoc, false);
    set_sensitive(ip->chkAlwaysUseViewer, named && File_has_extension);
    set_sensitive(ip->txtAssocProgExe, false);
    // The path field stays open even when empty, or nothing could be typed into it. View stays
    // disabled until ViewerProgExeTextCB sees text.
    set_sensitive(ip->txtViewerPath, true);
  }
  set_sensitive(ip->btnView, named);
}

void FileAttachViewerCheckBtnCB(Widget w, XtPointer, XtPointer)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr)
    return;
  // Ticking one box clears the other, so at most one command is remembered. Unticking leaves both
  // off, which manageViewerAssociations takes as a wish not to keep an association.
  if (w == ip->chkAlwaysUseAssoc) {
    if (state_of(w))
      set_state(ip->chkAlwaysUseViewer, false);
  } else if (w == ip->chkAlwaysUseViewer) {
    if (state_of(w))
      set_state(ip->chkAlwaysUseAssoc, false);
  } else {
    eprintf("%s WARNING unknown checkbox widget\n", "FileAttachViewerCheckBtnCB():");
  }
}

void ViewerProgExeTextCB(Widget, XtPointer, XtPointer)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (ip == nullptr)
    return;
  // Besides typing, this runs when initFileAttachViewerPanel empties the field. View is disabled
  // then, and the configuration call that follows sets it for the new file.
  const bool named = !field_text(ip->txtViewerPath).empty();
  set_sensitive(ip->btnView, named);
  set_sensitive(ip->chkAlwaysUseViewer, named && File_has_extension);
}

void configPanelForPickingViewer()
{
  if (FileAttachViewer_p1 != nullptr)
    FileAttachViewerRadioToggleCB(FileAttachViewer_p1->btnRadioPickViewer, nullptr, nullptr);
}

void configPanelForAssocApp()
{
  if (FileAttachViewer_p1 != nullptr)
    FileAttachViewerRadioToggleCB(FileAttachViewer_p1->btnRadioAssocProg, nullptr, nullptr);
}

void cancelFileAttachViewer()
{
  if (FileAttachViewer_p1 != nullptr)
    XtPopdown(FileAttachViewer_p1->p1);
}

int initFileAttachViewerPanel(const char *apLocalFile, int anAutoLaunch)
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  if (apLocalFile == nullptr || *apLocalFile == '\0' || ip == nullptr)
    return 1;
  snprintf(gaFileToView, sizeof gaFileToView, "%s", apLocalFile);
  // The panel is reused from file to file, so what the last one left is undone first: an earlier
  // file without an association has disabled the associated program's button.
  set_sensitive(ip->btnRadioAssocProg, true);
  set_sensitive(ip->btnRadioPickViewer, true);
  XmTextFieldSetString(ip->txtAssocProgExe, name_of(""));
  XmTextFieldSetString(ip->txtViewerPath, name_of(""));
  set_sensitive(ip->txtAssocProgExe, false);
  set_state(ip->chkAlwaysUseAssoc, false);
  set_state(ip->chkAlwaysUseViewer, false);

  char ext[QN_ASSOC_TEXT_SIZE];
  File_has_extension = findFileExtension(gaFileToView, ext) == 0;
  if (!File_has_extension) {
    set_sensitive(ip->chkAlwaysUseAssoc, false);
    set_sensitive(ip->chkAlwaysUseViewer, false);
  }
  char viewer[QN_ASSOC_TEXT_SIZE];
  // The order of the test matters: ext is used only if findFileExtension succeeded.
  if (!File_has_extension || lookupAssocViewer(ext, viewer) != 0) {
    configPanelForPickingViewer();
    // No program is stored for this file, so only the viewer path remains to choose, and the panel
    // waits for the user even if auto-launch was asked for.
    set_sensitive(ip->btnRadioAssocProg, false);
    QnShowItem(ip->p1);
    return 0;
  }
  // The field must be filled before the configuration call, which reads it to decide whether View
  // and the check box are enabled.
  XmTextFieldSetString(ip->txtAssocProgExe, viewer);
  configPanelForAssocApp();
  // The tick mirrors the stored association. If the user clears it and presses View,
  // manageViewerAssociations offers to drop the association.
  set_state(ip->chkAlwaysUseAssoc, true);
  set_sensitive(ip->chkAlwaysUseAssoc, true);
  QnShowItem(ip->p1);
  if (anAutoLaunch != 0) {
    XmProcessTraversal(ip->btnView, XmTRAVERSE_CURRENT);
    // Sends the queued X requests out before the command is started.
    XFlush(XtDisplay(ip->p1));
    FileAttachViewerViewCB(ip->btnView, nullptr, nullptr);
  }
  return 0;
}

void decodeSystemExecuteError(int anErrno)
{
  const char *fn = "decodeSystemExecuteError():";
  switch (anErrno) {
  case EAGAIN:
    eprintf("%s ERROR - [%d] Running system() process would exceed system-imposed\n", fn, anErrno);
    eprintf("%s limit on number of processes under execution by single user\n", fn);
    break;
  case ENOMEM:
    eprintf("%s ERROR - [%d] The new process requires more memory than is available\n", fn, anErrno);
    break;
  case EINTR:
    eprintf("%s ERROR - [%d] The system() function was interrupted by a signal\n", fn, anErrno);
    break;
  default:
    eprintf("%s ERROR - Unknown error [%d] in execution of system() function\n", fn, anErrno);
  }
}

int FileAttachViewerView()
{
  const char *fn = "FileAttachViewerView():";
  char viewer[QN_ASSOC_TEXT_SIZE];
  if (getSelectedViewer(viewer, nullptr) != 0)
    return 2;
  // The viewer command is the user's own; the path goes on as one word,
  // whatever the attachment's name holds.
  const std::string line = std::string(viewer) + " " + shell_quote(gaFileToView) + " &";
  dprintf("%s INFO running [%s]\n", fn, line.c_str());
  if (system(line.c_str()) < 0) {
    // Saved first, because the output call may change errno.
    const int err = errno;
    eprintf("%s WARNING system() failed for [%s]; errno: [%d]\n", fn, line.c_str(), err);
    decodeSystemExecuteError(err);
    return 1;
  }
  if (FileAttachViewer_p1 != nullptr)
    set_sensitive(FileAttachViewer_p1->btnView, true);
  // Reads the check boxes, so it runs only for a command that was launched and before the caller
  // takes the panel down.
  manageViewerAssociations();
  return 0;
}

void manageViewerAssociations()
{
  FileAttachViewer_p1_objects *ip = FileAttachViewer_p1;
  char ext[QN_ASSOC_TEXT_SIZE];
  if (ip == nullptr || findFileExtension(gaFileToView, ext) != 0)
    return;
  char viewer[QN_ASSOC_TEXT_SIZE];
  // Four cases follow: stored but not ticked asks whether to drop the entry, ticked stores the
  // command whether or not one existed, and neither leaves the list alone.
  const bool has = lookupAssocViewer(ext, viewer) == 0;
  const bool ticked = state_of(ip->chkAlwaysUseAssoc) || state_of(ip->chkAlwaysUseViewer);
  if (has && !ticked) {
    std::string text = std::string("Attachment viewer [") + viewer + "]\nhad been specified as the default viewer for [" +
                       ext + "] files.\n" +
                       "\nStop using this viewer as the default viewer for these types of attachments?";
    Widget on = FileAttachments_p1 != nullptr ? FileAttachments_p1->c1 : ip->c1;
    // The list is written out only after the entry was really removed; a no keeps the association
    // although the box is clear.
    if (notice_yes_no(on, text.c_str()) != 0 && removeAssocViewerListEntry(ext) == 0)
      storeAssocViewerList();
    return;
  }
  if (ticked) {
    char cmd[QN_ASSOC_TEXT_SIZE];
    // An empty field makes getAssocViewerExe fail, so an existing entry is not replaced by an
    // empty command.
    if (getAssocViewerExe(cmd) == 0 && updateAssocViewerList(ext, cmd) == 0)
      storeAssocViewerList();
  }
}

void FileAttachViewerViewCB(Widget, XtPointer, XtPointer)
{
  // The panel goes down only if the command was launched; otherwise it stays up with its fields
  // intact. The busy state ends in both cases.
  if (FileAttachViewerView() == 0)
    cancelFileAttachViewer();
  attachPanelIsBusy(0, "FileAttachViewerViewCB");
}

void FileAttachViewerCancelCB(Widget, XtPointer, XtPointer)
{
  // Serves the Cancel button and the window manager's close alike. Associations are left as they
  // were, since only a launched view updates them.
  cancelFileAttachViewer();
  attachPanelIsBusy(0, "FileAttachViewerCancelCB");
}
