#ifndef ATTACH_HISTORY_H
#define ATTACH_HISTORY_H

// The File Attachment History window: the issue's attachment history, one
// row per applied addition or removal, in the file's order. Not modal; it
// stays up until its Cancel, or until the File Attachments panel is reset,
// hidden or switches to another issue.

#include <X11/Intrinsic.h>

typedef struct FileAttachHist_p1_objects {
  Widget p1;           // the transient shell
  Widget c1;           // "FileAttachHistForm"
  Widget listHistText; // "AttachHistText"
} FileAttachHist_p1_objects;

// NULL until fileAttachHist_ui_create has run.
extern FileAttachHist_p1_objects *FileAttachHist_p1;

void fileAttachHist_ui_create(Widget parent);
// The panel's History button, and the window's Cancel.
void historyIssueFileAttachmentCB(Widget w, XtPointer client_data, XtPointer call_data);
void FileAttachHistCancel(Widget w, XtPointer client_data, XtPointer call_data);
// 0 shown; 2 no history file; 1 no name or no window.
int showFileAttachHist(const char *apIssueName);
// Appends one row per complete, accepted line of the history file.
void loadAttachHistScrolledText(Widget apList, const char *apPath, int anMode);

#endif
