#ifndef EQUAL_SPACE_ROW_H
#define EQUAL_SPACE_ROW_H

// XmEqualSpaceRow: the toolkit's manager for the button rows at the foot of
// dialogs. Its managed children sit side by side on one line at y 0, the
// first at the left edge and the last flush with the right edge, with equal
// gaps between them; each child keeps its own size. Children that do not fit
// are packed without gaps from the left edge. It needs no resources of its
// own; a row created with width and height 0 starts at 5 by 5.

#include <X11/Intrinsic.h>

extern WidgetClass xmEqualSpaceRowWidgetClass;

typedef struct _XmEqualSpaceRowClassRec *XmEqualSpaceRowWidgetClass;
typedef struct _XmEqualSpaceRowRec *XmEqualSpaceRowWidget;

// An unmanaged row, child of the parent, with the given resources (core and
// manager resources such as height and form attachments).
Widget XmCreateEqualSpaceRow(Widget parent, char *name, ArgList args, Cardinal num_args);

#endif
