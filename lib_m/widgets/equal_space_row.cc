// XmEqualSpaceRow: equal gaps between children that keep their own sizes.
// It takes the manager's translations, which arm and activate gadget
// children and pass them the keyboard, and draws its gadget children in its
// window whenever a part of it is exposed.
#include "equal_space_row_p.h"

namespace {

// Places the managed children from x 0 at y 0 with equal whole-pixel gaps;
// the pixels lost to the truncation stay at the right end. Runs only while
// the row has a window.
void Resize(Widget w)
{
  if (!XtIsRealized(w))
    return;
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  Dimension sum = 0;
  int n = 0;
  for (Cardinal i = 0; i < cw->composite.num_children; i++) {
    Widget c = cw->composite.children[i];
    if (!XtIsManaged(c))
      continue;
    sum = static_cast<Dimension>(sum + c->core.width + 2 * c->core.border_width);
    n++;
  }
  if (n == 0)
    return;
  int gap = 0;
  if (n > 1 && sum < w->core.width)
    gap = (w->core.width - sum) / (n - 1);
  Position x = 0;
  for (Cardinal i = 0; i < cw->composite.num_children; i++) {
    Widget c = cw->composite.children[i];
    if (!XtIsManaged(c))
      continue;
    XtMoveWidget(c, x, 0);
    x = static_cast<Position>(x + c->core.width + 2 * c->core.border_width + gap);
  }
}

// Gadgets have no window of their own: the row's exposures are theirs too.
// Having an expose procedure also makes the row's window ask for exposures.
void Redisplay(Widget w, XEvent *event, Region region)
{
  XmeRedisplayGadgets(w, event, region);
}

void Initialize(Widget request, Widget new_w, ArgList, Cardinal *)
{
  if (request->core.width == 0)
    new_w->core.width = 5;
  if (request->core.height == 0)
    new_w->core.height = 5;
  Resize(new_w);
}

void Realize(Widget w, XtValueMask *value_mask, XSetWindowAttributes *attributes)
{
  XtCreateWindow(w, InputOutput, CopyFromParent, *value_mask, attributes);
  Resize(w);
}

void ChangeManaged(Widget w)
{
  Resize(w);
  // Keyboard traversal among the buttons follows the managed set.
  XmeNavigChangeManaged(w);
}

// Every request is granted. The new size is applied before the layout runs,
// so that the gaps are worked out with it; the row keeps its own size.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry *request, XtWidgetGeometry *)
{
  if (request->request_mode & XtCWQueryOnly)
    return XtGeometryYes;
  Dimension width = request->request_mode & CWWidth ? request->width : child->core.width;
  Dimension height = request->request_mode & CWHeight ? request->height : child->core.height;
  Dimension border = request->request_mode & CWBorderWidth ? request->border_width : child->core.border_width;
  // A window cannot be made 0 pixels wide or high.
  XtResizeWidget(child, width > 0 ? width : 1, height > 0 ? height : 1, border);
  Resize(XtParent(child));
  return XtGeometryDone;
}

} // namespace

XmEqualSpaceRowClassRec xmEqualSpaceRowClassRec = {
    // core
    {
        reinterpret_cast<WidgetClass>(&xmManagerClassRec), // superclass
        const_cast<String>("XmEqualSpaceRow"),              // class_name
        sizeof(XmEqualSpaceRowRec),                         // widget_size
        nullptr,                                            // class_initialize
        nullptr,                                            // class_part_initialize
        False,                                              // class_inited
        Initialize,                                         // initialize
        nullptr,                                            // initialize_hook
        Realize,                                            // realize
        nullptr,                                            // actions
        0,                                                  // num_actions
        nullptr,                                            // resources
        0,                                                  // num_resources
        NULLQUARK,                                          // xrm_class
        True,                                               // compress_motion
        XtExposeCompressSeries,                             // compress_exposure
        True,                                               // compress_enterleave
        False,                                              // visible_interest
        nullptr,                                            // destroy
        Resize,                                             // resize
        Redisplay,                                          // expose
        nullptr,                                            // set_values
        nullptr,                                            // set_values_hook
        XtInheritSetValuesAlmost,                           // set_values_almost
        nullptr,                                            // get_values_hook
        nullptr,                                            // accept_focus
        XtVersion,                                          // version
        nullptr,                                            // callback_private
        XtInheritTranslations,                              // tm_table
        nullptr,                                            // query_geometry
        XtInheritDisplayAccelerator,                        // display_accelerator
        nullptr,                                            // extension
    },
    // composite
    {
        GeometryManager,      // geometry_manager
        ChangeManaged,        // change_managed
        XtInheritInsertChild, // insert_child
        XtInheritDeleteChild, // delete_child
        nullptr,              // extension
    },
    // constraint
    {
        nullptr,                        // resources
        0,                              // num_resources
        sizeof(XmManagerConstraintRec), // constraint_size
        nullptr,                        // initialize
        nullptr,                        // destroy
        nullptr,                        // set_values
        nullptr,                        // extension
    },
    // manager
    {
        XtInheritTranslations,  // translations
        nullptr,                // syn_resources
        0,                      // num_syn_resources
        nullptr,                // syn_constraint_resources
        0,                      // num_syn_constraint_resources
        XmInheritParentProcess, // parent_process
        nullptr,                // extension
    },
    // own part
    {
        0, // empty
    },
};

WidgetClass xmEqualSpaceRowWidgetClass = reinterpret_cast<WidgetClass>(&xmEqualSpaceRowClassRec);

Widget XmCreateEqualSpaceRow(Widget parent, char *name, ArgList args, Cardinal num_args)
{
  return XtCreateWidget(name, xmEqualSpaceRowWidgetClass, parent, args, num_args);
}
