#ifndef EQUAL_SPACE_ROW_P_H
#define EQUAL_SPACE_ROW_P_H

// The class and instance records of XmEqualSpaceRow, for subclasses. The
// class adds no state of its own: its width and its children's widths,
// borders and managed flags live in the core and composite parts.

#include <Xm/XmP.h>
#include <Xm/ManagerP.h>

#include "equal_space_row.h"

typedef struct {
  int empty;
} XmEqualSpaceRowClassPart;

typedef struct _XmEqualSpaceRowClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  XmEqualSpaceRowClassPart equal_space_row_class;
} XmEqualSpaceRowClassRec;

extern XmEqualSpaceRowClassRec xmEqualSpaceRowClassRec;

typedef struct {
  int empty;
} XmEqualSpaceRowPart;

typedef struct _XmEqualSpaceRowRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  XmEqualSpaceRowPart equal_space_row;
} XmEqualSpaceRowRec;

#endif
