// The File Attachment History window.

#include "attach_history.h"

#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_resources.h"
#include "attach_panel.h"
#include "attach_store.h"
#include "attach_window_frame.h"
#include "gui_client.h"
#include "lists_and_choices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "win_toolbox.h"

// Null until fileAttachHist_ui_create has run, and again after the window is destroyed; the
// functions below test it before use.
FileAttachHist_p1_objects *FileAttachHist_p1 = nullptr;

namespace {

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

void hist_destroyed(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<FileAttachHist_p1_objects *>(client_data);
  if (FileAttachHist_p1 == ip)
    FileAttachHist_p1 = nullptr;
  // The record was allocated with calloc in fileAttachHist_ui_create and lasts as long as the
  // window.
  free(ip);
}

// The five fields of a history line, or false when one is missing or empty.
bool fields_of(const std::string &line, std::vector<std::string> &out)
{
  out.clear();
  size_t at = 0;
  // Single tabs part the fields, so two tabs in a row make an empty field and the line is refused.
  // The fifth may end the line; a tab after it is accepted too, and what follows is ignored.
  for (int i = 0; i < 5; i++) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (out.back().empty())
      return false;
    if (tab == std::string::npos)
      return i == 4;
    at = tab + 1;
  }
  return true;
}

} // namespace

void fileAttachHist_ui_create(Widget parent)
{
  if (FileAttachHist_p1 != nullptr || parent == nullptr)
    return;
  auto *ip = static_cast<FileAttachHist_p1_objects *>(calloc(1, sizeof(FileAttachHist_p1_objects)));
  const attach_window_frame frame =
      make_attach_window_frame(parent, "File Attachment History", "FileAttachHistForm", "FileAttachHistPulldown",
                               FileAttachHistCancel, hist_destroyed, ip);
  ip->p1 = frame.shell;
  ip->c1 = frame.form;
  Widget menu_bar = frame.menu_bar;

  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNselectionPolicy, XmSINGLE_SELECT), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  // A constant size keeps long rows from widening the list; they are reached by scrolling.
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), n++;
  ip->listHistText = XmCreateScrolledList(ip->c1, name_of("AttachHistText"), args, n);
  // The parent is the scrolled window that XmCreateScrolledList puts around the list; as the
  // form's child, it takes the attachments.
  XtVaSetValues(XtParent(ip->listHistText), XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNtopAttachment, XmATTACH_WIDGET,
                XmNtopWidget, menu_bar, XmNtopOffset, 5, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5,
                nullptr);
  XtManageChild(ip->listHistText);
  XtManageChild(ip->c1);
  FileAttachHist_p1 = ip;
}

void loadAttachHistScrolledText(Widget apList, const char *apPath, int anMode)
{
  const char *fn = "loadAttachHistScrolledText():";
  // Rows are added to those already in the list; showFileAttachHist clears it first.
  if (apList == nullptr || apPath == nullptr)
    return;
  FILE *fp = qn_fopen(apPath, "r", anMode);
  if (fp == nullptr) {
    eprintf("%s ERROR - Unable to open issue history file [%s]\n", fn, apPath);
    return;
  }
  const int n = App_resource.fileAttachFilenameLength > 0 ? App_resource.fileAttachFilenameLength : 32;
  char format[64];
  // Doubled percent signs survive this first formatting. With n at 32 the row format becomes "%-6s
  // %-32.32s %-10.10s %-20.20s %-s", which pads and cuts the second field to 32 characters and
  // leaves the fifth whole.
  snprintf(format, sizeof format, "%%-6s %%-%d.%ds %%-10.10s %%-20.20s %%-s", n, n);
  std::vector<std::string> rows;
  std::vector<int> data;
  std::vector<std::string> f;
  char line[4096];
  bool continued = false; // inside a line longer than the reader takes
  while (qn_fgets(line, sizeof line, fp, anMode) != nullptr) {
    const size_t len = strlen(line);
    const bool complete = len > 0 && line[len - 1] == '\n';
    // continued still tells about the piece before. A line of 5000 characters comes as 4095 and
    // then the rest: the first piece has no newline, the second has one but follows an unfinished
    // piece, so both are dropped and the next line is read afresh.
    const bool skip = continued;
    continued = !complete;
    // Only whole lines are rows: the tail of a long line, or a last line
    // cut short, is no entry.
    if (skip || !complete)
      continue;
    std::string text(line, len - 1);
    if (text.empty() || text[0] == '#' || !fields_of(text, f))
      continue;
    std::string row(static_cast<size_t>(n) + f[4].size() + 64, '\0');
    int w = snprintf(&row[0], row.size(), format, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(),
                     f[4].c_str());
    row.resize(w > 0 ? static_cast<size_t>(w) : 0);
    rows.push_back(row);
    data.push_back(static_cast<int>(rows.size()));
  }
  qn_fclose(fp, anMode);
  QnListAppendRows(apList, rows, data);
}

int showFileAttachHist(const char *apIssueName)
{
  const char *fn = "showFileAttachHist():";
  FileAttachHist_p1_objects *ip = FileAttachHist_p1;
  // The list is emptied before any other check, so no earlier issue's history stays when this call
  // fails. The result is 1 without a name or a window, 2 when the file cannot be found and 0 once
  // shown.
  if (ip != nullptr)
    QnClearList(ip->listHistText);
  if (apIssueName == nullptr || *apIssueName == '\0' || ip == nullptr)
    return 1;
  const std::string path =
      std::string(qn_group_dir()) + "/Attachments/" + apIssueName + "/" + getFileAttachHistoryFilename();
  struct qn_stat st;
  if (qn_stat(path.c_str(), &st, get_client_mode()) != 0) {
    eprintf("%s ERROR - Unable to locate file attachment history file [%s]\n", fn, path.c_str());
    return 2;
  }
  loadAttachHistScrolledText(ip->listHistText, path.c_str(), get_client_mode());
  const std::string title = std::string("File Attachment History for ") + apIssueName;
  QnSetTitle(ip->p1, title.c_str());
  QnShowItem(ip->p1);
  return 0;
}

void historyIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  // The result is not used: with no current issue the call only empties the list.
  showFileAttachHist(gaCurrIssueName);
}

void FileAttachHistCancel(Widget, XtPointer, XtPointer)
{
  // The window is hidden, not destroyed, so the next show can use it again.
  if (FileAttachHist_p1 != nullptr)
    XtPopdown(FileAttachHist_p1->p1);
}
