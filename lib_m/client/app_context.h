#ifndef APP_CONTEXT_H
#define APP_CONTEXT_H

// The toolkit application context of the GUI program, recorded once at
// start-up; input callbacks and timers everywhere in the toolkit use it.

#include <X11/Intrinsic.h>

void set_app_context(XtAppContext ctx);
XtAppContext get_app_context();

#endif
