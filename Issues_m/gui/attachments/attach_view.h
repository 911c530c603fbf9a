#ifndef ATTACH_VIEW_H
#define ATTACH_VIEW_H

// What the File Attachments panel's View and Export do with a stored
// attachment: View copies it to a read-only file of this program's host
// and opens the View Attachment panel on it; Export copies it into a
// directory the user picks, always under the attachment's own name.

#include <X11/Intrinsic.h>

#include "attach_list.h"

// The panel's View and Export buttons.
void viewIssueFileAttachmentCB(Widget w, XtPointer client_data, XtPointer call_data);
void exportIssueFileAttachmentCB(Widget w, XtPointer client_data, XtPointer call_data);
// Views the row (from 1) of the panel's list; auto-launch 1 starts the
// user's viewer at once.
void doViewIssueFileAttachment(int anRow, int anAutoLaunch);

// The server path of the attachment being exported, while the chooser is
// open.
extern char gaDbFilename[QN_ATTACH_PATH_SIZE];

// 0 viewer panel opened (or nothing to do); 11 refused with a notice; 6 the
// attachment is missing on the server; 9 no local name; 10 the viewer panel
// failed; 12 the copy could not be made (a notice says so); 1, 2, 3 bad
// arguments.
int viewFileAttach(const char *apDisplayName, int anIndex, tFileAttachList *apList, const char *apIssueName,
                   int anAutoLaunch);
// 0 chooser opened or refused with a notice; 6 missing; 10 no chooser; 9 an
// unknown state; 1, 2, 3 bad arguments.
int exportFileAttach(const char *apDisplayName, int anIndex, tFileAttachList *apList, const char *apIssueName);
// 0; 1 for an empty path.
int doExportFileAttach(const char *apServerPath);
void locateExportFileAttachCB(char *apDir, char *apFile);
void cancelExportFileAttachCB();
// 0; 1 the download failed; 2 an argument missing or empty.
int completeExportFileAttach(const char *apLocalFile, const char *apServerPath);

#endif
