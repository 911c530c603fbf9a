// The File Attachments panel: its window, its rows and buttons, and the
// pending additions and removals it marks in the attachment list.
#include "attach_panel.h"

#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "app_resources.h"
#include "attach_store.h"
#include "attach_window_frame.h"
#include "busy_cursor.h"
#include "chooser.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "help_window.h"
#include "issue_form.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_diag.h"
#include "win_toolbox.h"

file_attachment_p1_objects *FileAttachments_p1 = nullptr;

namespace {

const char Add_pending[] = "**Add Pending**";

// Set while the file chooser is open for the panel's Add: only then does a
// reset of the panel take the chooser down. It may be open for a text
// pane's Include file instead, which a closing issue window must not cut
// short.
bool Chooser_for_panel = false;
// Whether the panel is up.
bool Panel_shown = false;
const char Delete_pending[] = "**Delete Pending**";

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

const char *current_user()
{
  const char *u = getenv("USER");
  return u != nullptr && *u != '\0' ? u : "Unknown";
}

int name_length()
{
  return App_resource.fileAttachFilenameLength > 0 ? App_resource.fileAttachFilenameLength : 32;
}

// The columns "%-N.Ns %-10.10s %-20.20s" give, without a format to parse
// for every row: the width of a row, and its columns written into row,
// which holds that many blanks.
size_t row_width()
{
  return static_cast<size_t>(name_length()) + 1 + 10 + 1 + 20;
}

void put_column(char *at, const char *text, size_t width)
{
  if (text != nullptr)
    memcpy(at, text, strnlen(text, width));
}

void write_row(char *row, const char *name, const char *user, const char *stamp)
{
  const auto n = static_cast<size_t>(name_length());
  put_column(row, name, n);
  put_column(row + n + 1, user, 10);
  put_column(row + n + 12, stamp, 20);
}

std::string row_text(const char *name, const char *user, const char *stamp)
{
  std::string out(row_width(), ' ');
  write_row(out.data(), name, user, stamp);
  return out;
}

const char *node_stamp(const tFileAttachList *node)
{
  return node->FileAttachStatus == eeDeletePending ? Delete_pending : node->TimestampStr;
}

std::string node_row(const tFileAttachList *node)
{
  return row_text(node->DisplayFilename, node->Username, node_stamp(node));
}

void set_sensitive(Widget w, bool on)
{
  if (w != nullptr)
    XtSetSensitive(w, on ? True : False);
}

// The button's right, or 0 after a debug note.
bool may(const char *operation, const char *fn)
{
  if (user_on_access_list(operation))
    return true;
  dprintf("%s(): INFO - user [%s] may not [%s]\n", fn, current_user(), operation);
  return false;
}

void set_title(file_attachment_p1_objects *panel, const char *issue)
{
  char title[QN_ATTACH_PATH_SIZE + 64];
  snprintf(title, sizeof title, "File Attachments for Issue %s", issue);
  QnSetTitle(panel->p1, title);
}

// The first selected row of the panel's list, 0 for none.
int selected_row(file_attachment_p1_objects *panel)
{
  return panel != nullptr ? QnListFirstSelected(panel->listAttachFiles) : 0;
}

// The node of the row (from 1), cross-checked against the row's display
// name; NULL when there is none.
tFileAttachList *node_of_row(int row, const char *fn)
{
  tFileAttachList *node = getSelectedFileAttachListNode(row - 1, gpFileAttachList);
  if (node == nullptr || FileAttachments_p1 == nullptr)
    return node;
  char *text = QnGetPanelListStr(FileAttachments_p1->listAttachFiles, row);
  char *shown = getDisplayFilenameFromPanelListStr(text);
  if (shown != nullptr && node->DisplayFilename != nullptr && strcmp(shown, node->DisplayFilename) != 0)
    eprintf("%s WARNING - Possible list selection error [%s] [%s]\n", fn, shown, node->DisplayFilename);
  free(shown);
  free(text);
  return node;
}

void pop_down_companions()
{
  FileAttachHistCancel(nullptr, nullptr, nullptr);
  FileAttachViewerCancelCB(nullptr, nullptr, nullptr);
}

// The panel's shell goes with the window it was made for (a database
// switch rebuilds the main window): the record goes with it, and so does
// the list it served, so that the next build starts afresh.
void panel_destroyed(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<file_attachment_p1_objects *>(client_data);
  if (FileAttachments_p1 == ip) {
    FileAttachments_p1 = nullptr;
    Panel_shown = false;
    freeFileAttachList(&gpFileAttachList);
    snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", "UnknownIssueName");
  }
  free(ip);
}

void load_issue(file_attachment_p1_objects *panel, const char *issue)
{
  snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", issue);
  set_title(panel, gaCurrIssueName);
  clearIssueFileAttachList(panel, &gpFileAttachList);
  loadCurrIssueFileAttachList();
  loadFileAttachList(gpFileAttachList);
}

} // namespace

char *getDisplayFilenameFromPanelListStr(const char *apRow)
{
  if (apRow == nullptr)
    return nullptr;
  std::string name(apRow, strnlen(apRow, static_cast<size_t>(name_length())));
  while (name.size() > 1 && (name.back() == ' ' || name.back() == '\t'))
    name.pop_back();
  return strdup(name.c_str());
}

void issuesIsBusy(int anFlag, const char *apCaller)
{
  dprintf("issuesIsBusy(%d) for %s\n", anFlag, apCaller != nullptr ? apCaller : "");
  busy(anFlag);
}

void attachPanelIsBusy(int anFlag, const char *apCaller)
{
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (ip == nullptr || ip->p1 == nullptr)
    return;
  const bool now = is_busy(ip->p1) != 0;
  if ((anFlag != 0) == now)
    return;
  dprintf("attachPanelIsBusy(%d) for %s\n", anFlag, apCaller != nullptr ? apCaller : "");
  QN_FRAME_BUSY(ip->p1, anFlag);
  QN_CURSOR_BUSY(ip->p1, anFlag);
}

void file_attachment_ui_create(Widget parent)
{
  if (FileAttachments_p1 != nullptr || parent == nullptr)
    return;
  auto *ip = static_cast<file_attachment_p1_objects *>(calloc(1, sizeof(file_attachment_p1_objects)));
  const attach_window_frame frame =
      make_attach_window_frame(parent, "File Attachment Title", "IssueFileAttach", "FileAttachPulldown",
                               IssueFileAttachReset, panel_destroyed, ip);
  ip->p1 = frame.shell;
  ip->c1 = frame.form;
  Widget menu_bar = frame.menu_bar;

  Arg args[16];
  Cardinal n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNheight, 30), n++;
  Widget es_row = XmCreateEqualSpaceRow(ip->c1, name_of("EsRow"), args, n);
  // The panel's buttons are gadgets, drawn in the window of the row or form
  // that holds them: a window of their own for each would be mapped,
  // exposed and painted on its own whenever the panel comes up. A manager's
  // translations take a press soon after another one anywhere in it (the
  // click that raised the panel, say) as the second of a double click,
  // which arms no gadget: here every press arms the gadget under it and
  // every release activates it, as with buttons that have windows of their
  // own.
  XtTranslations press_and_release = XtParseTranslationTable("<Btn1Down>: ManagerGadgetArm()\n"
                                                             "<Btn1Up>: ManagerGadgetActivate()");
  XtOverrideTranslations(es_row, press_and_release);
  ip->btnApply = XtVaCreateManagedWidget("Ok", xmPushButtonGadgetClass, es_row, nullptr);
  XtAddCallback(ip->btnApply, XmNactivateCallback, IssueFileAttachOk, nullptr);
  ip->btnReset = XtVaCreateManagedWidget("Cancel", xmPushButtonGadgetClass, es_row, nullptr);
  XtAddCallback(ip->btnReset, XmNactivateCallback, IssueFileAttachReset, nullptr);
  ip->btnHelp = XtVaCreateManagedWidget("Help", xmPushButtonGadgetClass, es_row, nullptr);
  XtAddCallback(ip->btnHelp, XmNactivateCallback, ShowHelp, name_of("Issues_file_attach.help"));
  XtManageChild(es_row);

  // The operation buttons: a column at the right, each below the one before.
  XtOverrideTranslations(ip->c1, press_and_release);
  struct {
    const char *name, *label;
    XtCallbackProc cb;
    Widget *out;
  } const buttons[] = {
      {"FileAttachAdd", "Add", addIssueFileAttachmentCB, &ip->btnAdd},
      {"FileAttachRemove", "Remove", removeIssueFileAttachmentCB, &ip->btnRemove},
      {"FileAttachView", "View", viewIssueFileAttachmentCB, &ip->btnView},
      {"FileAttachExport", "Export", exportIssueFileAttachmentCB, &ip->btnExport},
      {"FileAttachHistory", "History", historyIssueFileAttachmentCB, &ip->btnHistory},
  };
  Widget above = menu_bar;
  for (const auto &b : buttons) {
    XmString label = XmStringCreateLocalized(name_of(b.label));
    *b.out = XtVaCreateManagedWidget(b.name, xmPushButtonGadgetClass, ip->c1, XmNlabelString, label,
                                     XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, XmNtopAttachment,
                                     XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, 10, nullptr);
    XmStringFree(label);
    XtAddCallback(*b.out, XmNactivateCallback, b.cb, nullptr);
    above = *b.out;
  }

  n = 0;
  XtSetArg(args[n], XmNselectionPolicy, XmSINGLE_SELECT), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), n++;
  ip->listAttachFiles = XmCreateScrolledList(ip->c1, name_of("FileAttachList"), args, n);
  XtVaSetValues(XtParent(ip->listAttachFiles), XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 120, XmNtopAttachment, XmATTACH_WIDGET,
                XmNtopWidget, menu_bar, XmNtopOffset, 10, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                es_row, XmNbottomOffset, 10, nullptr);
  XtAddCallback(ip->listAttachFiles, XmNsingleSelectionCallback, singleFileAttachSelection, nullptr);
  XtAddCallback(ip->listAttachFiles, XmNdefaultActionCallback, doubleClickFileAttachSelection, nullptr);
  XtManageChild(ip->listAttachFiles);
  XtManageChild(ip->c1);
  FileAttachments_p1 = ip;
  for (Widget b : {ip->btnAdd, ip->btnRemove, ip->btnView, ip->btnExport, ip->btnHistory})
    set_sensitive(b, false);
}

void enableFileAttachOps(const char *apIssueName, file_attachment_p1_objects *apPanel, int anStatus,
                         int anIndex, const char *apCaller)
{
  static const char fn[] = "enableFileAttachOps():";
  if (apPanel == nullptr) {
    eprintf("%s ERROR - Invalid attach obj\n", fn);
    return;
  }
  if (apIssueName == nullptr || *apIssueName == '\0') {
    eprintf("%s ERROR - Invalid issue specified\n", fn);
    return;
  }
  if (apCaller == nullptr || *apCaller == '\0') {
    eprintf("%s ERROR - Invalid caller specified\n", fn);
    return;
  }
  const bool history = issueAttachHistExists(gaCurrIssueName) != 0;
  int state = 0;
  if (anIndex >= 0 && anIndex <= QnSizeOfList(apPanel->listAttachFiles)) {
    if (tFileAttachList *node = getSelectedFileAttachListNode(anIndex, gpFileAttachList)) {
      if (node->FileAttachStatus >= eeInDB && node->FileAttachStatus <= eeDeleted)
        state = node->FileAttachStatus;
      else
        dprintf("%s WARNING - node %d in state %d counts as no selection (for %s)\n", fn, anIndex,
                node->FileAttachStatus, apCaller);
    }
  }
  for (Widget b : {apPanel->btnAdd, apPanel->btnRemove, apPanel->btnView, apPanel->btnExport, apPanel->btnHistory})
    set_sensitive(b, false);
  const bool modifying = anStatus == ISSUE_BEING_MODIFIED;
  const bool readable = state == eeInDB || state == eeDeletePending;
  if (modifying && may("Issue_Add_File_Attach", "enableFileAttachOps"))
    set_sensitive(apPanel->btnAdd, true);
  if (modifying && state == eeInDB && may("Issue_Remove_File_Attach", "enableFileAttachOps"))
    set_sensitive(apPanel->btnRemove, true);
  if (readable && may("Issue_View_File_Attach", "enableFileAttachOps"))
    set_sensitive(apPanel->btnView, true);
  if (readable && may("Issue_Export_File_Attach", "enableFileAttachOps"))
    set_sensitive(apPanel->btnExport, true);
  if (history && may("Issue_View_File_Attach_History", "enableFileAttachOps"))
    set_sensitive(apPanel->btnHistory, true);
}

int loadFileAttachList(tFileAttachList *apList)
{
  if (FileAttachments_p1 == nullptr)
    return 0;
  Widget list = FileAttachments_p1->listAttachFiles;
  int row = QnSizeOfList(list);
  size_t count = 0;
  for (tFileAttachList *node = apList; node != nullptr; node = node->next)
    count++;
  // Every row's text in one buffer of blanks, each row ended by a NUL: one
  // allocation for the lot rather than one for each row, and the columns
  // copied in.
  const size_t width = row_width();
  std::string texts(count * (width + 1), ' ');
  std::vector<const char *> rows(count);
  std::vector<int> data(count);
  size_t i = 0;
  for (tFileAttachList *node = apList; node != nullptr; node = node->next, i++) {
    char *text = texts.data() + i * (width + 1);
    write_row(text, node->DisplayFilename, node->Username, node_stamp(node));
    text[width] = '\0';
    rows[i] = text;
    data[i] = ++row;
  }
  // Into an empty list (an issue's rows loaded) they go as its items: the
  // list then draws them when the panel comes up, not also while it is
  // down.
  if (QnSizeOfList(list) == 0)
    QnListSetTexts(list, rows, data);
  else
    QnListAppendTexts(list, rows, data);
  return 0;
}

void clearIssueFileAttachList(file_attachment_p1_objects *apPanel, tFileAttachList **apList)
{
  if (apPanel != nullptr)
    QnClearList(apPanel->listAttachFiles);
  if (apList != nullptr)
    freeFileAttachList(apList);
}

void show_FileAttachments(issue_form *ip, file_attachment_p1_objects *panel)
{
  if (panel == nullptr) {
    eprintf("show_FileAttachments(): ERROR - Invalid attach obj\n");
    issuesIsBusy(0, "show_FileAttachments");
    return;
  }
  const char *issue = ip != nullptr ? ip->issue_name : nullptr;
  if (gpFileAttachList == nullptr) {
    snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", "UnknownIssueName");
    if (issue != nullptr && *issue != '\0')
      load_issue(panel, issue);
    else
      clearIssueFileAttachList(panel, &gpFileAttachList);
  } else if (issue != nullptr && *issue != '\0') {
    if (strcmp(issue, gaCurrIssueName) == 0) {
      QnShowItem(panel->p1);
      Panel_shown = true;
      return;
    }
    load_issue(panel, issue);
    FileAttachHistCancel(nullptr, nullptr, nullptr);
  }
  gnCurrIssueIsLocked = ip != nullptr ? ip->status : 0;
  QnDeselectAll(panel->listAttachFiles);
  enableFileAttachOps(gaCurrIssueName, panel, gnCurrIssueIsLocked, -1, "show_FileAttachments");
  QnShowItem(panel->p1);
  Panel_shown = true;
}

void hideIssueFileAttachPanel()
{
  if (FileAttachments_p1 != nullptr)
    XtPopdown(FileAttachments_p1->p1);
  Panel_shown = false;
  pop_down_companions();
}

void resetIssueFileAttachPanel()
{
  clearIssueFileAttachList(FileAttachments_p1, &gpFileAttachList);
  if (FileAttachments_p1 != nullptr) {
    XtPopdown(FileAttachments_p1->p1);
    Panel_shown = false;
    // A chooser taken down under it no longer answers for it.
    attachPanelIsBusy(0, "resetIssueFileAttachPanel");
  }
  pop_down_companions();
  if (Chooser_for_panel) {
    Chooser_for_panel = false;
    chooser_complete();
  }
  issuesIsBusy(0, "resetIssueFileAttachPanel");
}

void issueIsAtReview(const char *apIssueName)
{
  if (apIssueName == nullptr || *apIssueName == '\0')
    return;
  gnCurrIssueIsLocked = ISSUE_BEING_REVIEWED;
  if (FileAttachments_p1 != nullptr && strcmp(apIssueName, gaCurrIssueName) == 0) {
    enableFileAttachOps(gaCurrIssueName, FileAttachments_p1, gnCurrIssueIsLocked, -1, "issueIsAtReview");
    resetIssueFileAttachPanel();
  }
}

void issueIsAtModify(const char *apIssueName)
{
  if (apIssueName == nullptr || *apIssueName == '\0')
    return;
  gnCurrIssueIsLocked = ISSUE_BEING_MODIFIED;
  if (FileAttachments_p1 != nullptr && strcmp(apIssueName, gaCurrIssueName) == 0)
    enableFileAttachOps(gaCurrIssueName, FileAttachments_p1, gnCurrIssueIsLocked, -1, "issueIsAtModify");
}

void IssueFileAttachOk(Widget, XtPointer, XtPointer)
{
  if (FileAttachments_p1 == nullptr || is_busy(FileAttachments_p1->p1))
    return;
  XtPopdown(FileAttachments_p1->p1);
  Panel_shown = false;
  issuesIsBusy(0, "IssueFileAttachOk");
}

void IssueFileAttachReset(Widget, XtPointer, XtPointer)
{
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (ip == nullptr || is_busy(ip->p1))
    return;
  if (pendingFileAttachExist() &&
      notice_yes_no(ip->c1, "File attachment Add and/or Remove operations are pending.\n"
                            "\nContinue and lose pending changes?") == 0)
    return;
  resetIssueFileAttachPanel();
}

void singleFileAttachSelection(Widget, XtPointer, XtPointer)
{
  if (FileAttachments_p1 == nullptr)
    return;
  enableFileAttachOps(gaCurrIssueName, FileAttachments_p1, gnCurrIssueIsLocked,
                      selected_row(FileAttachments_p1) - 1, "singleFileAttachSelection");
}

void doubleClickFileAttachSelection(Widget, XtPointer, XtPointer)
{
  if (FileAttachments_p1 == nullptr || !user_on_access_list("Issue_View_File_Attach"))
    return;
  const int row = selected_row(FileAttachments_p1);
  if (row > 0)
    doViewIssueFileAttachment(row, 1);
}

void addIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  if (FileAttachments_p1 == nullptr || is_busy(FileAttachments_p1->p1))
    return;
  set_chooser_cb(addFileAttachApplyCB);
  set_chooser_cancel_cb(addFileAttachCancelCB);
  chooser_setfilepattern("*.*");
  attachPanelIsBusy(1, "addIssueFileAttachmentCB");
  Chooser_for_panel = true;
  chooser(FileAttachments_p1->p1, 0);
}

void addFileAttachApplyCB(char *apDir, char *apFile)
{
  // A chooser left open (Apply keeps it) answers no panel that was reset
  // meanwhile.
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (ip == nullptr || !Panel_shown) {
    dprintf("addFileAttachApplyCB(): INFO - the panel is down; [%s] not added\n", apFile != nullptr ? apFile : "");
    return;
  }
  addFileAttach(apDir, apFile, &gpFileAttachList);
  attachPanelIsBusy(0, "addFileAttachApplyCB");
}

void addFileAttachCancelCB()
{
  Chooser_for_panel = false;
  attachPanelIsBusy(0, "addFileAttachCancelCB");
}

int addFileAttach(const char *apDir, const char *apFile, tFileAttachList **apList)
{
  static const char fn[] = "addFileAttach():";
  if (apFile == nullptr || *apFile == '\0')
    return 1;
  if (apDir == nullptr || *apDir == '\0')
    return 2;
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (ip == nullptr || apList == nullptr)
    return 3;
  char text[QN_ATTACH_PATH_SIZE + 128];
  if (strcmp(apFile, getFileAttachManifestFilename()) == 0) {
    snprintf(text, sizeof text,
             "Attachment manifest filename [%s] is reserved for use by Quarn; Rename proposed file attachment",
             apFile);
    notice_continue(ip->c1, text);
    return 4;
  }
  if (strcmp(apFile, getFileAttachHistoryFilename()) == 0) {
    snprintf(text, sizeof text,
             "Attachment history filename [%s] is reserved for use by Quarn; Rename proposed file attachment",
             apFile);
    notice_continue(ip->c1, text);
    return 4;
  }
  // A name that cannot be a file of the issue's directory, or that the
  // manifest's readers would skip, never becomes a pending addition.
  if (const char *why = fileAttachNameRefusal(apFile)) {
    std::string shown(apFile);
    for (char &c : shown)
      if (c == '\t' || c == '\n' || c == '\r')
        c = '?';
    snprintf(text, sizeof text, "File name [%s] cannot be used for an attachment: %s; Rename proposed file attachment",
             shown.c_str(), why);
    notice_continue(ip->c1, text);
    return 4;
  }
  if (isUniqueFileAttach(apFile, *apList) == 0) {
    notice_continue(ip->c1, "Specified file is already attached or attachment is pending");
    return 4;
  }
  auto *node = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
  if (node == nullptr)
    return 5;
  const size_t dir_len = strlen(apDir);
  std::string local = std::string(apDir) + (apDir[dir_len - 1] == '/' ? "" : "/") + apFile;
  node->DisplayFilename = strdup(apFile);
  node->Username = strdup(current_user());
  node->TimestampStr = strdup(Add_pending);
  node->LocalFilename = strdup(local.c_str());
  node->FileAttachStatus = eeAddPending;
  if (insertFileAttachListNode(node, apList) != 0) {
    eprintf("%s ERROR - cannot append [%s]\n", fn, apFile);
    discardFileAttachListNode(node);
    return 5;
  }
  Widget list = ip->listAttachFiles;
  const int row = QnSizeOfList(list) + 1;
  QnListInsert(list, row, row_text(node->DisplayFilename, node->Username, Add_pending).c_str(), row);
  XmUpdateDisplay(list);
  return 0;
}

void removeIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (ip == nullptr || is_busy(ip->p1) || gpFileAttachList == nullptr)
    return;
  const int row = selected_row(ip);
  if (row <= 0)
    return;
  tFileAttachList *node = node_of_row(row, "removeIssueFileAttachmentCB():");
  if (node == nullptr)
    return;
  // The buttons keep their state: a second Remove of the row is answered
  // with a notice.
  markDeletedFileAttachListNode(node->DisplayFilename, row - 1, &gpFileAttachList);
}

int markDeletedFileAttachListNode(const char *apDisplayName, int anIndex, tFileAttachList **apList)
{
  static const char fn[] = "markDeletedFileAttachListNode():";
  file_attachment_p1_objects *ip = FileAttachments_p1;
  if (apDisplayName == nullptr || apList == nullptr || ip == nullptr)
    return 1;
  tFileAttachList *node = getSelectedFileAttachListNode(anIndex, *apList);
  if (node == nullptr)
    return 1;
  if (node->Username == nullptr || *node->Username == '\0') {
    eprintf("%s ERROR - Stored username is invalid\n", fn);
    return 3;
  }
  if (node->DisplayFilename == nullptr || *node->DisplayFilename == '\0') {
    eprintf("%s ERROR - File attachment's displayname is invalid\n", fn);
    return 3;
  }
  switch (node->FileAttachStatus) {
  case eeAddPending:
    notice_continue(ip->c1, "Add operation is already pending for selected attachment");
    return 2;
  case eeDeletePending:
    notice_continue(ip->c1, "Remove operation is already pending for selected attachment");
    return 2;
  case eeInDB:
    break;
  default:
    return 2;
  }
  // A manifest line naming no file of the issue's directory (written by
  // hand) stays listed but is never handed to the server for removal.
  if (const char *why = fileAttachNameRefusal(node->DisplayFilename)) {
    char text[QN_ATTACH_PATH_SIZE + 128];
    snprintf(text, sizeof text, "Attachment [%s] cannot be removed: its name is not a file name (%s)", node->DisplayFilename, why);
    notice_continue(ip->c1, text);
    return 2;
  }
  node->FileAttachStatus = eeDeletePending;
  setFileAttachNodeText(&node->Username, current_user());
  QnListUpdateNow(ip->listAttachFiles, anIndex + 1, node_row(node).c_str(), anIndex + 1);
  return 0;
}
