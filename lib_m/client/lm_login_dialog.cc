// Remote mode's connection dialog: the universe directory, the login
// manager's port and host and the local address; its OK asks the login
// manager where the universe is served and hands over to the user login.
#include "remote_login.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_globals.h"
#include "equal_space_row.h"
#include "login_dialog_foot.h"
#include "notices.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "toolbox_strings.h"
#include "win_toolbox.h"

// Null while no dialog exists. show_lm_login_info sets it and a successful OK clears it, so the
// callbacks test it before they touch a widget.
lm_login_info_p1_objects *Lm_login_info_p1 = nullptr;

namespace {

// Lets constant strings pass to toolkit calls that take a plain char pointer. Use it only where
// the callee does not write to the string.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// The login manager's usual port; the history does not keep ports.
const char Default_lm_port[] = "16151";

// Closing the window from its frame counts as Cancel and so ends the program.
void wm_close(Widget w, XtPointer, XtPointer)
{
  LMLoginInfoCancel(w, nullptr, nullptr);
}

// A frame with its title and work-area form, under `above` (the form's top
// when null).
Widget framed(Widget parent, const char *frame_name, const char *label_name, const char *title,
              const char *form_name, Widget above, int left)
{
  Widget frame = above == nullptr
                     ? XtVaCreateManagedWidget(frame_name, xmFrameWidgetClass, parent, XmNshadowType,
                                               XmSHADOW_ETCHED_IN, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset,
                                               20, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, left,
                                               XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr)
                     : XtVaCreateManagedWidget(frame_name, xmFrameWidgetClass, parent, XmNshadowType,
                                               XmSHADOW_ETCHED_IN, XmNtopAttachment, XmATTACH_WIDGET,
                                               XmNtopWidget, above, XmNtopOffset, 20, XmNleftAttachment,
                                               XmATTACH_FORM, XmNleftOffset, left, XmNrightAttachment,
                                               XmATTACH_FORM, XmNrightOffset, 10, nullptr);
  // The label keeps its own copy of the compound string, so this one is freed as soon as the
  // widget exists.
  XmString s = qn_xmstring(title);
  XtVaCreateManagedWidget(label_name, xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD,
                          XmNlabelString, s, nullptr);
  XmStringFree(s);
  // The caller gets the inner form, not the frame. To place something under the frame it has to go
  // through XtParent of this result.
  return XtVaCreateManagedWidget(form_name, xmFormWidgetClass, frame, XmNchildType, XmFRAME_WORKAREA_CHILD,
                                 XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
}

Widget caption(Widget form, const char *name, const char *text, Widget above)
{
  // Without a widget above, the caption sits 8 pixels below the form's top; otherwise it sits 12
  // pixels below that widget.
  XmString s = qn_xmstring(text);
  Widget w = above == nullptr
                 ? XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, s, XmNtopAttachment,
                                           XmATTACH_FORM, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
                                           XmNleftOffset, 10, nullptr)
                 : XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, s, XmNtopAttachment,
                                           XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, 12,
                                           XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  XmStringFree(s);
  return w;
}

// A text field right of its caption, level with it.
Widget field(Widget form, const char *name, Widget label, short columns, bool editable)
{
  // The field is tied to the caption's top edge and raised by 5 pixels, which makes up for the
  // border and margin around its text.
  Widget w = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XmNcolumns, columns, XmNeditable,
                                     editable ? True : False, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                                     label, XmNleftOffset, 5, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                                     XmNtopWidget, label, XmNtopOffset, -5, nullptr);
  // Return in a field does the same as the OK button.
  XtAddCallback(w, XmNactivateCallback, LMLoginInfoOk, nullptr);
  return w;
}

// A history list under its field and as wide, feeding it.
Widget history(Widget form, const char *name, Widget text, short rows)
{
  // Eleven of the twelve slots are used, so adding more than one resource means enlarging the
  // array. The counter is raised outside XtSetArg because that macro evaluates its first argument
  // more than once.
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNvisibleItemCount, rows), n++;
  XtSetArg(args[n], XmNwidth, 150), n++;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), n++;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), n++;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, text), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, text), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET), n++;
  XtSetArg(args[n], XmNrightWidget, text), n++;
  Widget list = XmCreateScrolledList(form, name_of(name), args, n);
  // XmCreateScrolledList returns the list itself, but the form's child is the scrolled window
  // around it. The bottom attachment therefore has to be set on the parent.
  XtVaSetValues(XtParent(list), XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 4, nullptr);
  // The two callbacks share a handler but differ in client data: a single selection passes the
  // text field to feed, a double click passes the OK function instead.
  XtAddCallback(list, XmNbrowseSelectionCallback, LoginListSelect, text);
  XtAddCallback(list, XmNdefaultActionCallback, LoginListSelect, reinterpret_cast<XtPointer>(LMLoginInfoOk));
  XtManageChild(list);
  return list;
}

// Replaces the whole contents, so showing the dialog again does not double the entries. It stops
// at count or at the first null item, whichever comes first, and a null array leaves the list
// empty.
void fill(Widget list, char **items, int count)
{
  XmListDeleteAllItems(list);
  for (int i = 0; i < count && items != nullptr && items[i] != nullptr; i++) {
    XmString s = qn_xmstring(items[i]);
    // Position 0 means the end of the list, which keeps the order of the items.
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
  }
}

// Turns a code from get_remote_connect_info into text for the user. For 1006 the port shown is the
// one actually tried, so a mistyped port appears as 0. The caller adds the line about whom to
// contact.
std::string refusal(int ret, const char *host, int port, const char *udir)
{
  char buf[512];
  switch (ret) {
  case 1000:
    return std::string("Unable to locate host \"") + host + "\"";
  case 1002:
    return "There seems to be some internal error with the\nprogram as it tries to establish a socket connecton.";
  case 1006:
    return std::string("The host \"") + host + "\" does not appear to be running\nthe Quarn login manager on port " +
           std::to_string(port) + ".";
  case QN_DB_NOT_SERVED:
    return std::string("The Database server for \"") + udir + "\" does not appear to be running.";
  default:
    snprintf(buf, sizeof buf, "Unknown error [%d] returned from get_remote_connect_info()", ret);
    return buf;
  }
}

} // namespace

// Builds the dialog without filling it in; show_lm_login_info does that on each showing. The
// record is allocated here and released by LMLoginInfoOk after a successful lookup.
lm_login_info_p1_objects *lm_login_info_p1_objects_initialize(Display *display, const char *app_name,
                                                              const char *app_class)
{
  auto *ip = static_cast<lm_login_info_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(lm_login_info_p1_objects))));
  const std::string title = std::string(app_name) + " Login...";
  // With XmDO_NOTHING the shell does not act on a close request by itself, so the protocol
  // callback below decides what happens.
  ip->p1 = XtVaAppCreateShell(app_name, app_class, applicationShellWidgetClass, display, XmNtitle, title.c_str(),
                              XmNdeleteResponse, XmDO_NOTHING, XmNallowShellResize, True, nullptr);
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, wm_delete, wm_close, nullptr);

  // With XmNautoUnmanage off, pressing a button does not take the form down, so the entries stay
  // on view for another try after a refused OK.
  ip->c1 = XtVaCreateWidget("LmLoginForm", xmFormWidgetClass, ip->p1, XmNmarginWidth, 0, XmNmarginHeight, 0,
                            XmNautoUnmanage, False, nullptr);

  Widget f1 = framed(ip->c1, "Frame101", "Label100", "Database Universe:", "Frame101Form", nullptr, 10);
  Widget l101 = caption(f1, "Label101", "Universe Dir:", nullptr);
  ip->t_udir = field(f1, "t_udir", l101, 40, true);
  ip->l_udir = history(f1, "l_udir", ip->t_udir, 6);

  // The form f1 lies inside its frame, so the next frame is attached below XtParent(f1), which is
  // a sibling in c1.
  Widget f2 = framed(ip->c1, "Frame102", "Label200", "Login Manager:", "Frame102Form", XtParent(f1), 10);
  Widget l201 = caption(f2, "Label201", "Port:", nullptr);
  ip->t_lm_port = field(f2, "t_lm_port", l201, 10, true);
  Widget l202 = caption(f2, "Label202", "Host:", l201);
  ip->t_hostname = field(f2, "t_hostname", l202, 40, true);
  // The port field stands level with its caption, left-aligned with the host field.
  XtVaSetValues(ip->t_lm_port, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, ip->t_hostname,
                XmNleftOffset, 0, nullptr);
  ip->l_hostname = history(f2, "l_hostname", ip->t_hostname, 6);

  Widget f3 = framed(ip->c1, "Frame103", "Label203", "Local Host:", "Frame103Form", XtParent(f2), 10);
  Widget l204 = caption(f3, "Label204", "Host:", nullptr);
  // This field cannot be typed in; its address comes from the machine's own list shown below it.
  ip->t_localhost = field(f3, "t_localhost", l204, 40, false);
  ip->l_localhost = history(f3, "l_localhost", ip->t_localhost, 3);

  finish_login_dialog(ip->p1, ip->c1, LMLoginInfoOk, LMLoginInfoCancel);
  return ip;
}

void show_lm_login_info()
{
  dprintf("show_lm_login_info():\n");
  // A dialog that already exists is used again, and its lists and fields are refreshed below.
  if (Lm_login_info_p1 == nullptr)
    Lm_login_info_p1 = lm_login_info_p1_objects_initialize(display, App_name, App_class);
  lm_login_info_p1_objects *ip = Lm_login_info_p1;

  char **list = nullptr;
  int count = get_history_list(QN_HISTORY_UDIR, &list);
  fill(ip->l_udir, list, count);
  // A universe that is already set, for example from the command line, wins over the history.
  // Otherwise the first history entry is proposed and marked in the list.
  if (Universe_dir != nullptr) {
    XmTextFieldSetString(ip->t_udir, Universe_dir);
  } else if (count > 0) {
    // List positions count from 1 while the array counts from 0, so position 1 is list[0]. False
    // keeps the selection callback from running, which is why the field is set separately.
    XmListSelectPos(ip->l_udir, 1, False);
    XmTextFieldSetString(ip->t_udir, list[0]);
  }
  XmTextFieldSetString(ip->t_lm_port, name_of(Default_lm_port));

  list = nullptr;
  count = get_history_list(QN_HISTORY_HOST, &list);
  fill(ip->l_hostname, list, count);
  if (count > 0) {
    XmListSelectPos(ip->l_hostname, 1, False);
    XmTextFieldSetString(ip->t_hostname, list[0]);
  }

  // The first local address becomes the proposal and the full chain fills the list. Without
  // addresses, both the field and the list stay as they are.
  if (ip_list_t *addrs = ip_address_list()) {
    XmTextFieldSetString(ip->t_localhost, addrs->ip != nullptr ? addrs->ip : name_of(""));
    XmListDeleteAllItems(ip->l_localhost);
    for (ip_list_t *a = addrs; a != nullptr; a = a->next) {
      XmString s = qn_xmstring(a->ip != nullptr ? a->ip : name_of(""));
      XmListAddItemUnselected(ip->l_localhost, s, 0);
      XmStringFree(s);
    }
  }
  QnShowItem(ip->p1);
}

void LMLoginInfoOk(Widget, XtPointer, XtPointer)
{
  // Takes the entries, saves the history, asks the login manager for the server's address and
  // ports, then either moves on to the user login or explains the refusal and leaves this dialog
  // up.
  lm_login_info_p1_objects *ip = Lm_login_info_p1;
  if (ip == nullptr)
    return;
  // Each of the four strings is a copy that the toolkit allocated. They stay valid after the
  // widgets are destroyed and are given back with XtFree at the end.
  char *udir = XmTextFieldGetString(ip->t_udir);
  char *host = XmTextFieldGetString(ip->t_hostname);
  char *port_text = XmTextFieldGetString(ip->t_lm_port);
  char *local = XmTextFieldGetString(ip->t_localhost);

  // The chosen local address is set before the login manager is contacted.
  set_internet_addr(local);
  dprintf("LMLoginInfoOk(): QUD = [%s]\n", udir);
  dprintf("LMLoginInfoOk(): LM host = [%s], port = [%s], local host = [%s]\n", host, port_text, local);

  // Written before the attempt: a failed one is remembered too, as typed.
  shuffle_to_top(ip->l_udir, udir);
  shuffle_to_top(ip->l_hostname, host);
  // The histories are read back from the list widgets, so this has to follow the two shuffles or
  // the new entries would be missing.
  store_udir_hostnames(get_list_entries(ip->l_udir), get_list_entries(ip->l_hostname));

  char *asked = remote_universe_dir(udir);
  free(Universe_dir);
  // The global gets its own copy, because asked is still needed for the request and the refusal
  // text and is freed at the end.
  Universe_dir = qn_strdup(asked);

  // A port that is not a decimal number is tried as 0.
  char *end = nullptr;
  // "16151" gives 16151, while an empty field, "80x", "-1" and "70000" all give 0.
  long port = strtol(port_text, &end, 10);
  if (end == port_text || *end != '\0' || port < 0 || port > 65535)
    port = 0;

  // Results of an earlier attempt are released and cleared first, so a failed lookup cannot leave
  // pointers to freed memory behind.
  free(Server_name);
  free(Server_ip);
  Server_name = nullptr;
  Server_ip = nullptr;
  int ret = get_remote_connect_info(host, static_cast<int>(port), asked, &Server_name, &Server_ip, &Server_port,
                                    &Server_kid_port, &Server_status_inode);
  if (ret == 0) {
    // This runs inside a callback of the dialog's own widgets, where the toolkit puts off the
    // actual destruction until the callback is done. The record is freed and its pointer cleared
    // before the next dialog opens.
    XtDestroyWidget(ip->p1);
    free(ip);
    Lm_login_info_p1 = nullptr;
    show_user_login_info();
  } else {
    std::string text =
        refusal(ret, host, static_cast<int>(port), asked) + "\n\nPlease contact your QUARN Administrator.";
    notice(ip->p1, text.c_str());
  }
  // asked did not come from the toolkit and goes to free, whereas the text field strings need
  // XtFree.
  free(asked);
  XtFree(udir);
  XtFree(host);
  XtFree(port_text);
  XtFree(local);
}

void LMLoginInfoCancel(Widget, XtPointer, XtPointer)
{
  // The cancel button and the window manager's close both end here, and the program leaves with
  // status 0.
  if (Lm_login_info_p1 != nullptr)
    XtDestroyWidget(Lm_login_info_p1->p1);
  exit(0);
}
