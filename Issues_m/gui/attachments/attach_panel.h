#ifndef ATTACH_PANEL_H
#define ATTACH_PANEL_H

// The File Attachments panel of the Issues program: one window, made at
// start-up and shared by every issue window, that lists the attachments of
// the issue it serves and offers Add, Remove, View, Export and History. Add
// and Remove only mark changes pending in gpFileAttachList; the issue's
// submission carries them out (pending_attach.h). While the panel is up the
// rest of the program is busy; its Ok and Cancel end that.

#include <X11/Intrinsic.h>

#include "attach_list.h"

struct issue_form;

typedef struct file_attachment_p1_objects {
  Widget p1; // the transient shell
  Widget c1; // "IssueFileAttach"
  Widget listAttachFiles;
  Widget btnAdd;
  Widget btnRemove;
  Widget btnView;
  Widget btnExport;
  Widget btnHistory;
  Widget btnApply; // Ok
  Widget btnReset; // Cancel
  Widget btnHelp;
} file_attachment_p1_objects;

// NULL until file_attachment_ui_create has run.
extern file_attachment_p1_objects *FileAttachments_p1;

// ---- what the program's shell calls

// Builds the panel into FileAttachments_p1 (once; later calls do nothing).
void file_attachment_ui_create(Widget parent);
// The issue window's attachments button, after issuesIsBusy(1): loads the
// issue's list unless the panel already serves that issue, takes the form's
// status and shows the panel.
void show_FileAttachments(struct issue_form *ip, file_attachment_p1_objects *panel);
// After an issue window started its submission: the panel down, the list
// and its pending changes kept for the submission.
void hideIssueFileAttachPanel();
// The list released (pending changes are lost), the panel and its
// companions down, the program no longer busy.
void resetIssueFileAttachPanel();
// An issue window went to review, or to modification.
void issueIsAtReview(const char *apIssueName);
void issueIsAtModify(const char *apIssueName);
// The program's busy state set (1) or cleared (0); the caller only names
// itself in the debug output.
void issuesIsBusy(int anFlag, const char *apCaller);

// ---- the panel's callbacks

void IssueFileAttachOk(Widget w, XtPointer client_data, XtPointer call_data);
void IssueFileAttachReset(Widget w, XtPointer client_data, XtPointer call_data);
void singleFileAttachSelection(Widget w, XtPointer client_data, XtPointer call_data);
void doubleClickFileAttachSelection(Widget w, XtPointer client_data, XtPointer call_data);
void addIssueFileAttachmentCB(Widget w, XtPointer client_data, XtPointer call_data);
void addFileAttachApplyCB(char *apDir, char *apFile);
void addFileAttachCancelCB();
void removeIssueFileAttachmentCB(Widget w, XtPointer client_data, XtPointer call_data);

// ---- working functions (0 for success)

// Sets the five operation buttons for the form status and the selected
// node (0-based, -1 for none) by the node's state and the user's rights.
void enableFileAttachOps(const char *apIssueName, file_attachment_p1_objects *apPanel, int anStatus,
                         int anIndex, const char *apCaller);
// One panel row per node, in list order: 0.
int loadFileAttachList(tFileAttachList *apList);
// Empties the list widget and releases the list.
void clearIssueFileAttachList(file_attachment_p1_objects *apPanel, tFileAttachList **apList);
// 0 added; 1 no file name; 2 no directory; 3 no panel; 4 refused with a
// notice; 5 the node cannot be appended.
int addFileAttach(const char *apDir, const char *apFile, tFileAttachList **apList);
// 0 marked for removal; 1 bad arguments; 2 the node was not stored (a
// notice says why); 3 the node's user or name is empty.
int markDeletedFileAttachListNode(const char *apDisplayName, int anIndex, tFileAttachList **apList);
// The panel's own busy state (while the chooser or a viewer works for it).
void attachPanelIsBusy(int anFlag, const char *apCaller);
// The display name a panel row shows: its first fileAttachFilenameLength
// characters without trailing blanks (a new string).
char *getDisplayFilenameFromPanelListStr(const char *apRow);

// ---- the viewers and the history window, which the panel opens

// What the panel's View, Export and History buttons do, what a double
// click on a row does (the row from 1, auto-launch 1), and how the
// companion windows (the history window and the View Attachment panel) go
// down with the panel. The start-up hands them over (attach_view.h,
// attach_viewer.h, attach_history.h); until then each does nothing.
struct attach_panel_actions_t {
  XtCallbackProc view;
  XtCallbackProc export_file;
  XtCallbackProc history;
  void (*view_row)(int row, int auto_launch);
  XtCallbackProc history_cancel;
  XtCallbackProc viewer_cancel;
};
// A null member keeps the one that does nothing.
void set_attach_panel_actions(const attach_panel_actions_t &actions);

#endif
