// The Issues program's application resources and fallback list.
#include "app_resources.h"

#include <Xm/Xm.h>

#include <cstddef>

#include "qn_diag.h"

// Holds the program's settings and gets them from the X resource database. A table ties each
// resource name to one field of App_resource, with a text default for a name that is not set.
// read_app_resources fills the structure in two passes, the second for another name of the
// tool-bar flag. It checks no ranges: clamp_app_resources does that for the two name lengths and
// has to run after the read, since a new read puts the raw values back. The fallback list is
// separate data, lines for widget sizes, fonts, colours and labels that the functions here do not
// touch.
resource_t App_resource;

// Where two lines fit the same widget, the X resource manager takes the more specific one,
// whatever their order: an XmList gets highlightThickness 0 from its own line although
// "*highlightThickness: 2" comes later, and the menu bar's white foreground beats the general
// black. Order counts only between lines with the same name part, where the later one replaces the
// earlier. So a new general line cannot override a specific one by standing below it. The casts
// are there because String is a plain char pointer; the literals themselves must not be written
// to. New lines go before the closing null, which is how a reader finds the end.
String Fallback_resources[] = {
    // Button widths.
    (String) "*Ok*width: 85",
    (String) "*Apply*width: 85",
    (String) "*Preview*width: 85",
    (String) "*Save*width: 85",
    (String) "*Save as*width: 85",
    (String) "*Cancel*width: 85",
    (String) "*Clear*width: 85",
    (String) "*Reset*width: 85",
    (String) "*Activity*width: 85",
    (String) "*Attach*width: 85",
    (String) "*Objects*width: 85",
    (String) "*Help*width: 85",
    (String) "*Print*width: 85",
    (String) "*Email*width: 85",
    (String) "*Save Setup*width: 90",
    (String) "*SaveFile*width: 85",
    (String) "*Delete*width: 85",
    (String) "*Rename*width: 85",
    (String) "*Modify*width: 85",
    (String) "*FileAttachAdd*width: 85",
    (String) "*FileAttachRemove*width: 85",
    (String) "*FileAttachView*width: 85",
    (String) "*FileAttachExport*width: 85",
    (String) "*FileAttachHistory*width: 85",
    (String) "*FileAttachViewerView*width: 85",
    (String) "*FileAttachViewerCancel*width: 85",
    (String) "*FileAttachViewerHelp*width: 85",
    // Attachments.
    (String) "*FileAttachList.rightOffset: 120",
    (String) "*FileAttachList.fontList: -*-courier-medium-r-normal--12-*",
    (String) "*IssueFileAttach.width: 650",
    (String) "*IssueFileAttach.height: 400",
    (String) "*IssueFileAttach.filenameLength: 32",
    (String) "*FileAttachHistForm.width: 500",
    (String) "*FileAttachHistForm.height: 250",
    (String) "*FileAttachViewerForm.width: 650",
    (String) "*FileAttachViewerForm.height: 300",
    // Labels.
    (String) "*Activity.labelString: Activity...",
    (String) "*Objects.labelString: Objects...",
    // Fonts.
    (String) "*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*XmList.fontList: -*-courier-bold-r-normal--12-*",
    (String) "*Commands*Text.fontList: -*-courier-bold-r-normal--12-*",
    (String) "*Reports*Text.fontList: -*-courier-bold-r-normal--12-*",
    (String) "*ActivityText*fontList: -*-courier-bold-r-normal--12-*",
    (String) "*Text1.fontList: -*-courier-medium-r-normal--12-*",
    (String) "*AppendText1.fontList: -*-courier-medium-r-normal--12-*",
    (String) "*Text2.fontList: -*-courier-medium-r-normal--12-*",
    (String) "*AppendText2.fontList: -*-courier-medium-r-normal--12-*",
    (String) "*FilterForm*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*ReportFormatForm*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*ReportFilterForm*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*ReportDefineForm*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*FormWorkArea*fontList: -*-helvetica-bold-r-normal--12-*",
    (String) "*StartupForm*fontList: -*-helvetica-bold-r-normal-*-12-*",
    // Lists and text panes.
    (String) "*XmList.highlightThickness: 0",
    (String) "*XmList.listSpacing: 1",
    (String) "*Text1.wordWrap: True",
    (String) "*Text1.scrollHorizontal: False",
    (String) "*AppendText1.wordWrap: True",
    (String) "*AppendText1.scrollHorizontal: False",
    (String) "*Text2.wordWrap: True",
    (String) "*Text2.scrollHorizontal: False",
    (String) "*AppendText2.wordWrap: True",
    (String) "*AppendText2.scrollHorizontal: False",
    (String) "*Text1*rows: 5",
    (String) "*AppendText1*rows: 3",
    (String) "*Text2*rows: 5",
    (String) "*AppendText2*rows: 3",
    (String) "*TextForm1.height: 100",
    (String) "*TextForm2.height: 100",
    (String) "*TextButton1.labelString: Problem",
    (String) "*TextButton2.labelString: Solution",
    (String) "*TextLabel1.labelString: Problem",
    (String) "*TextLabel2.labelString: Solution",
    (String) "*AppendText1*background: LightGray",
    (String) "*AppendText2*background: LightGray",
    (String) "*FormPane.sashWidth: 20",
    // Window sizes.
    (String) "*FormWorkArea.height:   480",
    (String) "*FileSaveForm.height:   140",
    (String) "*PrintSetupForm.height:   100",
    (String) "*TextMatch.MainForm.width:   520",
    (String) "*TextMatch.MainForm.height:   500",
    (String) "*TextFind.MainForm.width:   380",
    (String) "*TextFind.MainForm.height:   250",
    (String) "*StatusForm.width: 275",
    (String) "*StatusForm.height: 110",
    (String) "*StatusForm.Stop.foreground: red",
    (String) "*FindTextForm.width: 400",
    (String) "*FindTextForm.height: 200",
    (String) "*MatchWhileTyping.set: 1",
    (String) "*LoginForm.width: 400",
    (String) "*LoginForm.height: 400",
    (String) "*LmLoginForm.width: 500",
    (String) "*LmLoginForm.height: 610",
    // The colour block, left out on request.
    (String) "COLORS",
    (String) "*foreground:black",
    (String) "*background: gray95",
    (String) "*highlightColor: cyan4",
    (String) "*selectColor: cyan4",
    (String) "*MenuBar*foreground: white",
    (String) "*MenuBar*background: cyan4",
    (String) "*MenuBar*selectColor: white",
    (String) "*XmText.background: white",
    (String) "*XmTextField.background: white",
    (String) "*XmList.background: white",
    (String) "*XmScrolledWindow*XmScrollBar.background: white",
    (String) "COLORS",
    (String) "*highlightThickness: 2",
    (String) "*MainList.highlightThickness: 0",
    (String) "*Reports*Text.columns: 80",
    (String) "*Reports*Text.rows: 40",
    (String) "*Browse*Text.columns: 80",
    (String) "*Browse*Text.rows: 40",
    (String) "*Commands*Text.columns: 80",
    (String) "*Commands*Text.rows: 40",
    (String) "*ActivityText.columns: 96",
    (String) "*ActivityText.rows: 6",
    (String) "*MainWindow.width: 520",
    (String) "*MainWindow.height: 320",
    (String) "*WhichNumber.MainForm.width: 285",
    (String) "*IssueFilter.width: 640",
    (String) "*IssueFilter.height: 500",
    (String) "*ReportFormat.width: 360",
    (String) "*ReportFormat.height: 470",
    (String) "*FilterSave.MainForm.height: 135",
    (String) "*ReportFormatForm.width: 565",
    (String) "*ReportFormatForm.height: 530",
    (String) "*ReportSave.MainForm.height: 135",
    (String) "*ReportDefineForm.width: 500",
    (String) "*ReportDefineForm.height: 400",
    (String) "*ReportFilterTo.MainForm.height: 140",
    (String) "*ReportDefinitionTo.MainForm.height: 140",
    (String) "*ReportFilterForm.width: 625",
    (String) "*ReportFilterForm.height: 650",
    (String) "*ReportFormat.MainForm.width: 360",
    (String) "*ReportFormat.MainForm.height: 480",
    // Mail composition defaults; the default recipient is the site's to set.
    (String) "*ComposeTo.value: ",
    (String) "*ComposeCc.value: ",
    (String) "*ComposeLogSubject.value: Quarn Log Output",
    (String) "*ComposeCommentSubject.value: Quarn Comments",
    (String) "*XmSeparator*ShadowThickness:4",
    (String) "*XmSeparatorGadget*ShadowThickness:4",
    (String) "*XmPanedWindow.sashIndent: -30",
    (String) "*ToolBar.topOffset: 5",
    (String) "*ToolBar.entryBorder: 0",
    (String) "*ToolBar.spacing: 0",
    (String) "*ToolBar*highlightThickness: 1",
    (String) "*ChooserMainForm.width: 520",
    (String) "*ChooserMainForm.height: 385",
    nullptr,
};

namespace {

// Xt stores a value at the structure's address plus this offset, so an entry built with it is
// right only when the address handed to Xt is that of a resource_t.
#define RES_OFFSET(field) XtOffsetOf(resource_t, field)

// Each entry's type and size must agree with its field: Boolean is smaller than int, so an int
// entry on a Boolean field would write over the fields next to it. The defaults are text and go
// through the same Xt converters as a value from a resource file: "15" is stored as the int 15 and
// "True" as a Boolean. The defaults 15 and 32 of the two lengths lie inside the clamped ranges, so
// an unset resource is never reported. The table needs no end mark because its length is taken
// with XtNumber.
XtResource Resource[] = {
    {(String) "stateFont", (String) "StateFont", XtRString, sizeof(char *), RES_OFFSET(state_font), XtRString,
     (XtPointer) "-*-courier-bold-r-normal--12-*"},
    {(String) "defaultGroupString", (String) "DefaultGroupString", XtRString, sizeof(char *),
     RES_OFFSET(default_group_string), XtRString, (XtPointer) "-Issues-"},
    {(String) "stateNameLen", (String) "StateNameLen", XtRInt, sizeof(int), RES_OFFSET(state_name_len), XtRString,
     (XtPointer) "15"},
    {(String) "updateDuringModify", (String) "UpdateDuringModify", XtRBoolean, sizeof(Boolean),
     RES_OFFSET(update_during_mod), XtRString, (XtPointer) "True"},
    {(String) "hideToolbar", (String) "HideToolbar", XtRBoolean, sizeof(Boolean), RES_OFFSET(hide_toolbar),
     XtRString, (XtPointer) "False"},
    {(String) "ignoreEscape", (String) "IgnoreEscape", XtRBoolean, sizeof(Boolean), RES_OFFSET(ignore_esc), XtRString,
     (XtPointer) "False"},
    {(String) "enableCopy", (String) "EnableCopy", XtRBoolean, sizeof(Boolean), RES_OFFSET(enable_copy), XtRString,
     (XtPointer) "True"},
    {(String) "enableDnd", (String) "EnableDnd", XtRBoolean, sizeof(Boolean), RES_OFFSET(enable_dnd), XtRString,
     (XtPointer) "True"},
    {(String) "problemToBottom", (String) "ProblemToBottom", XtRBoolean, sizeof(Boolean), RES_OFFSET(prob_to_bottom),
     XtRString, (XtPointer) "False"},
    {(String) "solutionToBottom", (String) "SolutionToBottom", XtRBoolean, sizeof(Boolean),
     RES_OFFSET(sol_to_bottom), XtRString, (XtPointer) "False"},
    {(String) "adjustFormScrollbar", (String) "AdjustFormScrollbar", XtRBoolean, sizeof(Boolean),
     RES_OFFSET(adjust_sb), XtRString, (XtPointer) "True"},
    {(String) "groupColumns", (String) "GroupColumns", XtRInt, sizeof(int), RES_OFFSET(group_columns), XtRString,
     (XtPointer) "0"},
    {(String) "fileAttachFilenameLength", (String) "fileAttachFilenameLength", XtRInt, sizeof(int),
     RES_OFFSET(fileAttachFilenameLength), XtRString, (XtPointer) "32"},
};

} // namespace

// The order of the two reads matters, since the second uses the first one's result as its default.
// With hideToolbar True and hideControls unset, the first read stores True and the second stores
// True again; with hideControls False as well, the second read replaces it with False. In the
// opposite order hideToolbar, or its default, would win every time.
void read_app_resources(Widget w)
{
  // Fills all the fields, those without a setting from the table's defaults. The two text fields
  // receive pointers to strings that Xt or the table holds, so they must not be freed or written
  // through.
  XtGetApplicationResources(w, &App_resource, Resource, XtNumber(Resource), nullptr, 0);
  // The second name of the tool-bar flag: a site's hideToolbar holds
  // unless hideControls itself is given.
  XtResource hide_controls = {(String) "hideControls", (String) "HideControls", XtRBoolean, sizeof(Boolean),
                              RES_OFFSET(hide_toolbar), XtRImmediate,
                              (XtPointer)(long) App_resource.hide_toolbar};
  // XtRImmediate means that the default is the value itself, carried in the pointer, and not the
  // address of a text to convert. The count of 1 limits this pass to hide_toolbar; the other
  // fields keep what the first read gave them.
  XtGetApplicationResources(w, &App_resource, &hide_controls, 1, nullptr, 0);
}

// Changes the caller's structure in place and looks at no other field, so it can be used when only
// this length has been set anew. The pointer must not be null.
void clamp_state_name_len(resource_t *r)
{
  // Zero and negative numbers land here too. 9 becomes 10, while 10 itself is left alone.
  if (r->state_name_len <= 9) {
    // Reported before the assignment, so that the message shows the number that was asked for and
    // not its replacement.
    eprintf("Ridiculously short stateNameLen suggested - %d\n", r->state_name_len);
    r->state_name_len = 10;
  } else if (r->state_name_len > 128) {
    // The upper limit itself is allowed: 128 passes without a message and 129 is brought down to
    // 128.
    eprintf("Ridiculously long stateNameLen suggested - %d\n", r->state_name_len);
    r->state_name_len = 128;
  }
}

// A second call changes and reports nothing, because every value it stores is inside its own
// range. Out-of-range settings are corrected and the program goes on; there is no failure for a
// caller to handle.
void clamp_app_resources(resource_t *r)
{
  // The lower limit here is 8, not the 10 of the state names: 7 or a negative number becomes 8,
  // and 8 stays.
  if (r->fileAttachFilenameLength < 8) {
    eprintf("Ridiculously short fileAttachFilenameLength suggested - %d\n", r->fileAttachFilenameLength);
    r->fileAttachFilenameLength = 8;
  } else if (r->fileAttachFilenameLength > 128) {
    eprintf("Ridiculously long fileAttachFilenameLength suggested - %d\n", r->fileAttachFilenameLength);
    r->fileAttachFilenameLength = 128;
  }
  // Left to the shared function, so that both ways of clamping this length keep the same limits.
  clamp_state_name_len(r);
}
