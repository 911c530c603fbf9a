#ifndef ACTIVITY_PANEL_H
#define ACTIVITY_PANEL_H

// The Activity panel of an issue: its Activity file as a sortable table
// that can be printed; and the Objects panel: its Objects file, read-only.
// Each is built once at start-up and shown for one issue window at a time;
// while one is up the main and issue windows are busy.

#include <X11/Intrinsic.h>

#include "activity_data.h"
#include "qn_list.h"

struct issue_form;

// A browse window opened from the Activity panel (w is null once it is gone).
typedef struct activity_browse_win_t {
  Widget w;
  void *browse; // its browse_w1_objects
  struct activity_browse_win_t *next;
} activity_browse_win_t;

typedef struct activity_p1_objects {
  Widget p1, form, tp1;
  Widget sortBy, byOp, byUser, byVer, byState, byTime, byFile;
  Widget PrintBtn, CancelBtn, HelpBtn;
  char *title;
  activity_list_t *activity_data;
  int sorting; // an ACTIVITY_SORT_TYPE; -1 before the first load
  activity_browse_win_t *browse_wins;
  char *name;              // the name it was built with
  unsigned long resources; // the resource generation it was built with
} activity_p1_objects;

typedef struct objects_p1_objects {
  Widget p1, form, tp1;
} objects_p1_objects;

extern activity_p1_objects *Activity_p1;
extern objects_p1_objects *Objects_p1;

// The Activity panel of the main window parent, built on it once: later
// calls return the panel built. The panel of a main window put away by a
// database switch stays with that window, as a new one would be, and is
// the panel again when the switch comes back to the window while the
// display's resources are still those it was built with; otherwise it is
// built again.
activity_p1_objects *ActivityInitialize(Widget parent, const char *name);
void Show_activity(struct issue_form *ip, activity_p1_objects *panel);
void CancelActivity(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByOperation(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByUser(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByVersion(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByState(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByTime(Widget w, XtPointer client_data, XtPointer call_data);
void SortActivityByFile(Widget w, XtPointer client_data, XtPointer call_data);
void PrintActivity(Widget w, XtPointer client_data, XtPointer call_data);
void HelpActivity(Widget w, XtPointer client_data, XtPointer call_data);
// What the row list's double click does (client data: the panel): the
// start-up installs the browse of the row's version (activity_browse.h);
// until then nothing. Panels built before keep what they were built with.
void set_activity_row_opened(CB_FUNC open_row);
void RefreshActivityList(activity_p1_objects *panel);

void ObjectsInitialize(Widget parent);
void Show_objects(struct issue_form *ip, objects_p1_objects *panel);
// Its Cancel item, Ctrl+c, Escape and the window manager's close.
void CancelObjects(Widget w, XtPointer client_data, XtPointer call_data);

#endif
