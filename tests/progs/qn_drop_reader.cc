// A drop target on the display of DISPLAY, through the toolkit's drag and
// drop layer: watches the root window and, for every change of QN_DND,
// prints "state N" (get_dnd_data); at a drop (102) it prints the text
// "dropped TEXT" (get_dnd_string; "dropped (null)" when there is none).
// "ready" comes first, once it watches. It runs until it is stopped.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>

#include "app_context.h"
#include "drag_drop.h"
#include "gui_client.h"

int main(int argc, char **argv)
{
  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  Display *d = XtOpenDisplay(ctx, nullptr, "qn_drop_reader", "QnDropReader", nullptr, 0, &argc, argv);
  if (d == nullptr) {
    fprintf(stderr, "qn_drop_reader: cannot open the display\n");
    return 1;
  }
  set_app_context(ctx);
  display = d;
  Widget shell = XtAppCreateShell("qn_drop_reader", "QnDropReader", applicationShellWidgetClass, d, nullptr, 0);
  const Window root = DefaultRootWindow(d);
  const Atom state = XInternAtom(d, "QN_DND", False);
  XSelectInput(d, root, PropertyChangeMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent ev;
    XtAppNextEvent(ctx, &ev);
    if (ev.type != PropertyNotify || ev.xproperty.window != root) {
      XtDispatchEvent(&ev);
      continue;
    }
    if (ev.xproperty.atom != state)
      continue;
    const int value = get_dnd_data(shell);
    printf("state %d\n", value);
    if (value == Dnd_dropped) {
      char *text = get_dnd_string(shell);
      printf("dropped %s\n", text != nullptr ? text : "(null)");
      free(text);
    }
    fflush(stdout);
  }
}
