// The frame of the program's own top-level windows.
#include "window_frame.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include <cstdlib>
#include <vector>

#include "client_globals.h"
#include "equal_space_row.h"

namespace {

// Builds the shared parts of a top-level window, from the shell down to the separator above the
// buttons. make_window_frame comes first, since its form is the parent of the other pieces. Those
// are stacked from the bottom up by form attachments: the footers sit on the form's lower edge,
// the button row is attached to a footer and the separator to the row, so each must exist before
// the next. name_of only drops the const that Motif's char * parameters do not accept.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// Destroy callback of the form; free matches the calloc in make_window_footers, which passes the
// pair as client data.
void free_footers(Widget, XtPointer data, XtPointer)
{
  free(data);
}

// XmATTACH_FORM as side picks the lower left corner, any other value the lower right. Either way
// three arguments are set, which fills args.
Widget footer(Widget form, const char *name, unsigned char side)
{
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  if (side == XmATTACH_FORM) {
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftOffset, 5), n++;
  } else {
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 5), n++;
  }
  Widget l = XmCreateLabel(form, name_of(name), args, n);
  QnSetLabelString(l, "");
  XtManageChild(l);
  return l;
}

} // namespace

window_frame make_window_frame(Widget parent, const window_frame_spec &spec)
{
  window_frame f{};
  std::vector<Arg> args;
  Arg arg;
  XtSetArg(arg, XmNtitle, spec.title), args.push_back(arg);
  // Motif's default response would destroy the shell after the callback; with this one,
  // spec.closed decides what closing does.
  XtSetArg(arg, XmNdeleteResponse, XmDO_NOTHING), args.push_back(arg);
  // Shown only when asked for (XtPopup), not when it is realized.
  XtSetArg(arg, XmNmappedWhenManaged, False), args.push_back(arg);
  args.insert(args.end(), spec.shell_args, spec.shell_args + spec.num_shell_args);
  const char *name = App_name;
  const char *klass = App_class;
  // Each of the two is replaced only where it is null: with App_name set and App_class null, the
  // shell keeps its name and takes the fallback as its class.
  if (spec.fallback_name != nullptr) {
    name = name != nullptr ? name : spec.fallback_name;
    klass = klass != nullptr ? klass : spec.fallback_name;
  }
  f.shell = XtAppCreateShell(name, klass, spec.shell_class, XtDisplay(parent), args.data(),
                             static_cast<Cardinal>(args.size()));
  Atom delete_window = XmInternAtom(XtDisplay(f.shell), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(f.shell, delete_window, spec.closed, nullptr);

  f.form = XtCreateWidget(spec.form_name, xmFormWidgetClass, f.shell, const_cast<Arg *>(spec.form_args),
                          spec.num_form_args);
  // The icon function is given the form, so this has to follow the form's creation.
  if (spec.icon != nullptr)
    QnCreateIconWindow(f.shell, spec.icon(f.form));

  Arg bar_args[3];
  Cardinal n = 0;
  XtSetArg(bar_args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(bar_args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(bar_args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  f.menu_bar = XmCreateMenuBar(f.form, name_of(spec.menu_bar_name), bar_args, n);
  return f;
}

window_t *make_window_footers(Widget form, const char *left_name, const char *right_name)
{
  auto *footers = static_cast<window_t *>(calloc(1, sizeof(window_t)));
  footers->left_footer = footer(form, left_name, XmATTACH_FORM);
  footers->right_footer = footer(form, right_name, XmATTACH_NONE);
  // The footer setters find the pair through this user data, so other data stored on the form
  // would cut them off from it.
  QnSetUserData(form, footers);
  XtAddCallback(form, XmNdestroyCallback, free_footers, footers);
  return footers;
}

Widget make_window_button_row(Widget form, const char *name, Widget footer, Dimension inset)
{
  // Six arguments are set in every case and two more with an inset, which fills all eight places.
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, footer), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  // No inset leaves the offsets to the form's own spacing.
  if (inset != 0) {
    XtSetArg(args[n], XmNleftOffset, inset), n++;
    XtSetArg(args[n], XmNrightOffset, inset), n++;
  }
  return XmCreateEqualSpaceRow(form, name_of(name), args, n);
}

Widget make_window_separator(Widget form, Widget row, Dimension inset)
{
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, row), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  // Here the inset is the gap to the row below, not a distance from the form's sides.
  if (inset != 0)
    XtSetArg(args[n], XmNbottomOffset, inset), n++;
  Widget sep = XmCreateSeparator(form, name_of("Separator"), args, n);
  XtManageChild(sep);
  return sep;
}

// Unmanaging takes the cascade out of its menu, while the remove entry stays in place and is only
// greyed out.
void show_saved_entries(Widget cascade, Widget remove, bool any)
{
  if (any)
    XtManageChild(cascade);
  else
    XtUnmanageChild(cascade);
  XtSetSensitive(remove, any ? True : False);
}
