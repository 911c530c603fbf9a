// Windows dropped with a connection, a group or a database.
#include "window_drops.h"

#include <cstdlib>
#include <initializer_list>

#include "issues_globals.h"
#include "time_dialogs.h"

// Pops the two time dialogs down at once and leaves their destruction to timers that run
// destroy_it.
void destroy_it(XtPointer client_data, XtIntervalId *)
{
  if (client_data != nullptr)
    XtDestroyWidget(static_cast<Widget>(client_data));
}

void drop_time_dialogs()
{
  for (time_p1_objects **rec : {&Time_entry_p1, &Time_range_p1}) {
    if (*rec == nullptr)
      continue;
    XtPopdown((*rec)->p1);
    // The timer gets the widget itself, since the record is freed right after.
    XtAppAddTimeOut(Ctx, 0, destroy_it, (*rec)->p1);
    free(*rec);
    *rec = nullptr;
  }
}
