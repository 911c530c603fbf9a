// View and Export of a stored attachment.

#include "attach_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "attach_panel.h"
#include "attach_viewer.h"
#include "busy_cursor.h"
#include "chooser.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "pending_attach.h"
#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "win_toolbox.h"

// Gives the user a copy of an attachment held on the server, either to look at or to keep. Both
// operations turn a panel row (from 1) into a list index (from 0), check the node, its state and
// its name, and confirm that the server file exists. Viewing then downloads at once and hands the
// copy to the viewer panel. Exporting parks the server path in gaDbFilename, opens the chooser and
// finishes in the chooser's callback. The attachments panel is busy meanwhile, so a path that ends
// the operation has to clear that state.
char gaDbFilename[QN_ATTACH_PATH_SIZE] = "";

namespace {

const char Readonly_prefix[] = "QN_READONLY_ATTACH_";

// Null until the attachments panel exists. notice() then writes to the debug output instead, and
// the overwrite question counts as answered with no.
Widget notice_parent()
{
  return FileAttachments_p1 != nullptr ? FileAttachments_p1->c1 : nullptr;
}

void notice(const std::string &text)
{
  if (Widget w = notice_parent())
    notice_continue(w, text.c_str());
  else
    eprintf("%s\n", text.c_str());
}

std::string server_path(const char *issue, const char *name)
{
  // With domain directory "/d", group "g", issue "12" and name "a.txt" this gives
  // "/d/g/Attachments/12/a.txt". A null group leaves that component empty. Nothing is checked
  // here, so callers run checked_node and refused_name first.
  const char *g = qn_group_name();
  return std::string(qn_domain_dir()) + "/" + (g != nullptr ? g : "") + "/Attachments/" + issue + "/" + name;
}

bool on_server(const std::string &path)
{
  struct qn_stat st;
  // Any failure of the stat counts as a missing file, not only a file that is absent.
  return qn_stat(path.c_str(), &st, get_client_mode()) == 0;
}

// The node of the index after the checks both operations share: 0, or the
// result to give.
int checked_node(const char *fn, const char *apDisplayName, int anIndex, tFileAttachList *apList,
                 const char *apIssueName, tFileAttachList **out)
{
  // The out pointer is written only on success, so a caller must not touch its node after a
  // nonzero result.
  if (apDisplayName == nullptr || *apDisplayName == '\0' || apList == nullptr)
    return 1;
  if (anIndex < 0 || anIndex > getFileAttachListSize(apList)) {
    eprintf("%s WARNING - Selection index [%d] is invalid\n", fn, anIndex);
    return 1;
  }
  if (apIssueName == nullptr || *apIssueName == '\0')
    return 1;
  tFileAttachList *node = getSelectedFileAttachListNode(anIndex, apList);
  if (node == nullptr) {
    eprintf("%s WARNING - Error retrieving node\n", fn);
    return 2;
  }
  if (node->DisplayFilename == nullptr || *node->DisplayFilename == '\0')
    return 3;
  // A mismatch between row text and node is only logged. From here on the node's own name decides
  // which file is used.
  if (strcmp(node->DisplayFilename, apDisplayName) != 0)
    eprintf("%s WARNING - Possible list selection error [%s] [%s]\n", fn, apDisplayName, node->DisplayFilename);
  *out = node;
  return 0;
}

// A manifest line may name something that is no file of the issue's
// directory ("../x"): such a name never becomes part of a local or server
// path. True after the refusal's notice.
bool refused_name(const tFileAttachList *node, const char *what)
{
  // Null means the name is acceptable; otherwise this is the reason, which goes into the notice.
  const char *why = fileAttachNameRefusal(node->DisplayFilename);
  if (why == nullptr)
    return false;
  notice(std::string("Attachment [") + node->DisplayFilename + "] cannot be " + what +
         ": its name is not a file name (" + why + ")");
  return true;
}

// The first selected row of the panel and its display name; 0 for none.
int selected(std::string *name)
{
  if (FileAttachments_p1 == nullptr)
    return 0;
  // Rows count from 1, so 0 is free to mean no selection; the name is then left untouched.
  const int row = QnListFirstSelected(FileAttachments_p1->listAttachFiles);
  if (row <= 0)
    return 0;
  char *text = QnGetPanelListStr(FileAttachments_p1->listAttachFiles, row);
  char *shown = getDisplayFilenameFromPanelListStr(text);
  *name = shown != nullptr ? shown : "";
  // Both strings belong to this function once fetched; the name has been copied out before they
  // are freed.
  free(shown);
  free(text);
  return row;
}

} // namespace

void viewIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  // A click while the panel is busy is dropped: a second view would overwrite the file path the
  // viewer panel is still working on.
  if (FileAttachments_p1 == nullptr || is_busy(FileAttachments_p1->p1) ||
      QnSizeOfList(FileAttachments_p1->listAttachFiles) == 0)
    return;
  std::string name;
  if (int row = selected(&name))
    doViewIssueFileAttachment(row, 0);
}

void doViewIssueFileAttachment(int anRow, int anAutoLaunch)
{
  if (FileAttachments_p1 == nullptr)
    return;
  Widget list = FileAttachments_p1->listAttachFiles;
  const int rows = QnSizeOfList(list);
  // The row may come from a caller other than the View button, so it is checked against the list
  // again. Row 3 becomes index 2 below.
  if (rows == 0 || anRow < 1 || anRow > rows)
    return;
  char *text = QnGetPanelListStr(list, anRow);
  char *shown = getDisplayFilenameFromPanelListStr(text);
  free(text);
  attachPanelIsBusy(1, "doViewIssueFileAttachment");
  const int rc = viewFileAttach(shown, anRow - 1, gpFileAttachList, gaCurrIssueName, anAutoLaunch);
  free(shown);
  // On success the panel stays busy, because the viewer panel is now up and its View or Cancel
  // clears the state. On failure nobody else would, so it is cleared here.
  if (rc != 0)
    attachPanelIsBusy(0, "doViewIssueFileAttachment");
}

int viewFileAttach(const char *apDisplayName, int anIndex, tFileAttachList *apList, const char *apIssueName,
                   int anAutoLaunch)
{
  const char *fn = "viewFileAttach():";
  tFileAttachList *node = nullptr;
  if (int rc = checked_node(fn, apDisplayName, anIndex, apList, apIssueName, &node))
    return rc;
  // Only a stored file can be copied. Refusals return 11, not 0, so that doViewIssueFileAttachment
  // ends the busy state.
  switch (node->FileAttachStatus) {
  case eeAddPending:
    notice("Add operation is pending.  Cannot view until add is complete");
    return 11;
  case eeDeleted:
    eprintf("%s WARNING - Attachment [%s] is at Deleted state\n", fn, node->DisplayFilename);
    notice("ERROR - specified file has been deleted");
    return 11;
  // The removal has not been carried out yet, so after the notice the view goes ahead.
  case eeDeletePending:
    notice("Remove operation is pending.  Will be unable to view once remove is complete");
    break;
  case eeInDB:
    break;
  default:
    return 11;
  }
  if (refused_name(node, "viewed"))
    return 11;
  const std::string remote = server_path(apIssueName, node->DisplayFilename);
  if (!on_server(remote)) {
    eprintf("%s ERROR - qn_stat() FAILED for file attachment: [%s]; Attachment removed from DB?\n", fn,
            remote.c_str());
    return 6;
  }
  char local[QN_ATTACH_PATH_SIZE];
  if (genLocalTmpFilename(local, Readonly_prefix) != 0) {
    eprintf("%s ERROR - genLocalTmpFilename() FAILED for file attachment [%s] of issue [%s]\n", fn,
            node->DisplayFilename, apIssueName);
    return 9;
  }
  // With a local name "/tmp/x" and attachment "a.txt" the copy is "/tmp/x_a.txt". Keeping the
  // attachment's name at the end keeps its extension, which the viewer panel uses to look up a
  // program.
  const std::string copy = std::string(local) + "_" + node->DisplayFilename;
  // The copy arrives beside its name and is renamed over it whole, so a
  // link planted at the name is replaced, never followed. A failed copy is
  // never shown: an old or partial file would pass for the attachment.
  if (qnDownloadDbFile(copy.c_str(), remote.c_str(), 1) != 0) {
    eprintf("%s ERROR - qnDownloadDbFile() failed for [%s] [%s]\n", fn, remote.c_str(), copy.c_str());
    notice(std::string("Unable to copy attachment [") + node->DisplayFilename + "] from the server; nothing to view");
    return 12;
  }
  struct stat st;
  // lstat does not follow a link, so only a regular file passes. Mode 0555 takes away write
  // permission for everybody, the owner included.
  if (lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || chmod(copy.c_str(), 0555) != 0) {
    eprintf("%s ERROR - qnDownloadDbFile() failed for [%s] [%s]\n", fn, remote.c_str(), copy.c_str());
    notice(std::string("Unable to copy attachment [") + node->DisplayFilename + "] from the server; nothing to view");
    return 12;
  }
  if (initFileAttachViewerPanel(copy.c_str(), anAutoLaunch) != 0) {
    eprintf("%s ERROR - initFileAttachViewerPanel() failed for [%s]\n", fn, copy.c_str());
    return 10;
  }
  return 0;
}

void exportIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  if (FileAttachments_p1 == nullptr || is_busy(FileAttachments_p1->p1))
    return;
  std::string name;
  const int row = selected(&name);
  if (row <= 0)
    return;
  // The result is dropped; busy was not set here, so there is nothing to undo on failure.
  exportFileAttach(name.c_str(), row - 1, gpFileAttachList, gaCurrIssueName);
}

int exportFileAttach(const char *apDisplayName, int anIndex, tFileAttachList *apList, const char *apIssueName)
{
  const char *fn = "exportFileAttach():";
  tFileAttachList *node = nullptr;
  if (int rc = checked_node(fn, apDisplayName, anIndex, apList, apIssueName, &node))
    return rc;
  // Unlike viewFileAttach, a refusal returns 0 here: the user has had the notice, and the panel is
  // not yet busy.
  switch (node->FileAttachStatus) {
  case eeAddPending:
    notice("Add operation is pending.  Cannot export until add is complete");
    return 0;
  case eeDeleted:
    notice("ERROR - specified file has been deleted");
    return 0;
  case eeDeletePending:
    notice("Remove operation is pending.  Will be unable to view once remove is complete");
    break;
  case eeInDB:
    break;
  default:
    return 9;
  }
  if (refused_name(node, "exported"))
    return 0;
  const std::string remote = server_path(apIssueName, node->DisplayFilename);
  if (!on_server(remote)) {
    eprintf("%s WARNING - qn_stat() FAILED for file attachment: [%s]\n", fn, remote.c_str());
    return 6;
  }
  // Success means that the chooser was opened. The copy itself is made later, in
  // locateExportFileAttachCB.
  return doExportFileAttach(remote.c_str()) == 0 ? 0 : 10;
}

int doExportFileAttach(const char *apServerPath)
{
  if (apServerPath == nullptr || *apServerPath == '\0')
    return 1;
  // The chooser's callback receives only a directory and a file name, so the server path has to
  // wait here until it runs.
  snprintf(gaDbFilename, sizeof gaDbFilename, "%s", apServerPath);
  // Both callbacks are set before the chooser opens; each of them ends the busy state set below.
  set_chooser_cb(locateExportFileAttachCB);
  set_chooser_cancel_cb(cancelExportFileAttachCB);
  attachPanelIsBusy(1, "doExportFileAttach");
  chooser(FileAttachments_p1 != nullptr ? FileAttachments_p1->p1 : nullptr, 0);
  return 0;
}

void locateExportFileAttachCB(char *apDir, char *)
{
  const char *fn = "locateExportFileAttachCB():";
  // The last component of the server path becomes the local name; the file name picked in the
  // chooser is ignored. Directory "/home/u" or "/home/u/" with "a.txt" both give "/home/u/a.txt".
  // An empty directory leaves the bare name, relative to the working directory.
  const char *slash = strrchr(gaDbFilename, '/');
  const std::string name = slash != nullptr ? slash + 1 : gaDbFilename;
  std::string target;
  if (apDir != nullptr && *apDir != '\0')
    target = std::string(apDir) + (apDir[strlen(apDir) - 1] == '/' ? "" : "/");
  target += name;
  if (gaDbFilename[0] == '\0' || name.empty()) {
    attachPanelIsBusy(0, "locateExportFileAttachCB");
    return;
  }
  struct stat st;
  // lstat also finds a link whose target is gone, so that too leads to the question before it is
  // replaced.
  if (lstat(target.c_str(), &st) == 0) {
    const std::string text = "File [" + target + "] already exsits.  Overwrite?";
    Widget on = notice_parent();
    // Only an answer of 1 goes on; without a window to ask in, the existing file is kept.
    if (on == nullptr || notice_prompt(on, text.c_str(), "Overwrite", "Cancel") != 1) {
      attachPanelIsBusy(0, "locateExportFileAttachCB");
      return;
    }
    // The old file stays until the new one has come whole: the download's
    // rename replaces it, so a failure keeps it.
  }
  if (completeExportFileAttach(target.c_str(), gaDbFilename) != 0)
    eprintf("%s qnDownloadDbFile() failed for [%s] to [%s]\n", fn, gaDbFilename, target.c_str());
  attachPanelIsBusy(0, "locateExportFileAttachCB");
}

void cancelExportFileAttachCB()
{
  // gaDbFilename keeps its old value, which the next export overwrites before its chooser opens.
  attachPanelIsBusy(0, "cancelExportFileAttachCB");
}

int completeExportFileAttach(const char *apLocalFile, const char *apServerPath)
{
  if (apLocalFile == nullptr || *apLocalFile == '\0' || apServerPath == nullptr || *apServerPath == '\0')
    return 2;
  return qnDownloadDbFile(apLocalFile, apServerPath, 1) == 0 ? 0 : 1;
}
