#ifndef ATTACH_VIEWER_H
#define ATTACH_VIEWER_H

// The View Attachment panel: it names the program to run on a read-only
// local copy of an attachment, either the one associated with the file's
// extension or one the user types, and can remember the choice
// (assoc_viewers.h). Viewers run through the shell, in the background, on
// this program's host. Made once at start-up and reused for every view.

#include <X11/Intrinsic.h>

#include "assoc_viewers.h"

typedef struct FileAttachViewer_p1_objects {
  Widget p1; // the transient shell
  Widget c1; // "FileAttachViewerForm"
  Widget btnRadioAssocProg;
  Widget txtAssocProgExe;
  Widget chkAlwaysUseAssoc;
  Widget btnRadioPickViewer;
  Widget txtViewerPath;
  Widget chkAlwaysUseViewer;
  Widget btnView;
  Widget btnCancel;
  Widget btnHelp;
} FileAttachViewer_p1_objects;

// NULL until FileAttachViewer_ui_create has run.
extern FileAttachViewer_p1_objects *FileAttachViewer_p1;
// The local path of the file the panel works on.
extern char gaFileToView[QN_ASSOC_TEXT_SIZE];

void FileAttachViewer_ui_create(Widget parent);
// 0 the panel was prepared (and, with auto-launch and an association, the
// viewer started); 1 no file, an empty name or no panel.
int initFileAttachViewerPanel(const char *apLocalFile, int anAutoLaunch);
// 0 the viewer was started; 2 no viewer is named; 1 the shell cannot be
// started.
int FileAttachViewerView();
void manageViewerAssociations();
// 0 and the command of the selected toggle (QN_ASSOC_TEXT_SIZE bytes) and
// its state (0 associated program, 1 viewer); 1 none or empty.
int getSelectedViewer(char *apCmd, int *apRadioState);
// 0 and the command to remember; 1 no box ticked or its field empty.
int getAssocViewerExe(char *apCmd);
void setRadioButtonCntrlState(int anState);
int getRadioButtonCntrlState();
void decodeSystemExecuteError(int anErrno);
void cancelFileAttachViewer();
void configPanelForPickingViewer();
void configPanelForAssocApp();

void FileAttachViewerViewCB(Widget w, XtPointer client_data, XtPointer call_data);
void FileAttachViewerCancelCB(Widget w, XtPointer client_data, XtPointer call_data);
void FileAttachViewerRadioToggleCB(Widget w, XtPointer client_data, XtPointer call_data);
void FileAttachViewerCheckBtnCB(Widget w, XtPointer client_data, XtPointer call_data);
void ViewerProgExeTextCB(Widget w, XtPointer client_data, XtPointer call_data);

#endif
