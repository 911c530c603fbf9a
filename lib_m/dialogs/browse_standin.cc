// Stands in for the browse windows until they exist: the window's shell,
// titled by its kind, with the read-only text and a Cancel button that
// destroys it. It has no Save, Print or Help and joins no list of open
// windows.
#include "toolkit_later.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include <cstdlib>

#include "gui_client.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"

namespace {

// Builds a top-level shell holding a form, a read-only scrolled text and a Cancel button, and
// hands back a heap record of its widgets. The type picks a title and a form name from a table,
// and the record is the client data for both ways of closing. Either way ends in one callback that
// destroys the shell and frees the record, so the caller's pointer dies with the window.
struct browse_kind {
  const char *title;
  const char *form;
};

const browse_kind Kinds[] = {
    {"Browse", "Browse"},     {"Script", "Script"},     {"Errors/Warnings", "Errors"},
    {"Command Output", "Commands"}, {"Report Output", "Reports"},
};

void destroy_browse(Widget, XtPointer client_data, XtPointer)
{
  auto *b = static_cast<browse_w1_objects *>(client_data);
  XtDestroyWidget(b->w1);
  free(b);
}

} // namespace

browse_w1_objects *browse_w1_objects_initialize(int type)
{
  // Types count from 1 and the table from 0: type 4 reads Kinds[3], "Command Output". A number
  // outside 1 to 5, say 0 or 6, is reported and becomes type 1, so the index stays within the five
  // rows.
  if (type < 1 || type > 5) {
    eprintf("browse_w1_objects_initialize(): no browse window of type %d.\n", type);
    type = 1;
  }
  const browse_kind &kind = Kinds[type - 1];
  auto *b = static_cast<browse_w1_objects *>(qn_calloc(1, sizeof(browse_w1_objects)));
  b->w1 = XtVaAppCreateShell(App_name != nullptr ? App_name : "browse", App_class != nullptr ? App_class : "Browse",
                             topLevelShellWidgetClass, display, XmNtitle, kind.title, XmNdeleteResponse,
                             XmDO_NOTHING, XmNiconic, False, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(b->w1), const_cast<char *>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(b->w1, delete_window, destroy_browse, b);

  Widget form = XtVaCreateManagedWidget(kind.form, xmFormWidgetClass, b->w1, XmNmarginWidth, 0, XmNmarginHeight,
                                        0, nullptr);
  b->b_cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, form, XmNbottomAttachment,
                                        XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM,
                                        XmNleftOffset, 15, nullptr);
  XtAddCallback(b->b_cancel, XmNactivateCallback, destroy_browse, b);
  Arg args[] = {
      {const_cast<char *>(XmNeditMode), XmMULTI_LINE_EDIT},
      {const_cast<char *>(XmNeditable), False},
      {const_cast<char *>(XmNwordWrap), True},
      {const_cast<char *>(XmNcolumns), 80},
      {const_cast<char *>(XmNrows), 24},
  };
  b->tp_browse = XmCreateScrolledText(form, const_cast<char *>("Text"), args, XtNumber(args));
  // The form lays out the scrolled window that XmCreateScrolledText() puts around the text, hence
  // the parent. Its bottom edge hangs on Cancel, so Cancel has to exist first.
  XtVaSetValues(XtParent(b->tp_browse), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                b->b_cancel, XmNbottomOffset, 5, nullptr);
  XtManageChild(b->tp_browse);
  XtVaSetValues(form, XmNcancelButton, b->b_cancel, nullptr);
  return b;
}
