// qn_notice: a window that shows a script's message, collects up to four
// typed values and one choice among buttons. The script reads the values
// from standard output as shell assignments and the choice from the exit
// status. The program connects to no server.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_context.h"
#include "gui_client.h"
#include "notice_fallbacks.h"
#include "notice_options.h"
#include "notice_window.h"
#include "qn_errors.h"
#include "widget_probe.h"
#include "win_toolbox.h"

namespace {

const char Notice_class[] = "QnNotice";
// The application name when the toolkit found none, or the program's own.
const char Notice_name[] = "Qn_notice";

} // namespace

int main(int argc, char **argv)
{
  notice_options_t options;
  process_notice_cmdline(&argc, argv, &options);

  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  if (ctx == nullptr) {
    printf("Unable to create context.\n");
    exit(NOTICE_EXIT_NO_TOOLKIT);
  }
  QnSetFallbackResources(ctx, Notice_fallbacks, argc, argv);
  display = XtOpenDisplay(ctx, nullptr, nullptr, Notice_class, nullptr, 0, &argc, argv);
  if (display == nullptr) {
    printf("Unable to open the display.\n");
    exit(NOTICE_EXIT_NO_TOOLKIT);
  }

  String name = nullptr, cls = nullptr;
  XtGetApplicationNameAndClass(display, &name, &cls);
  App_name = qn_strdup(name == nullptr || *name == '\0' || strcmp(name, "qn_notice") == 0 ? Notice_name : name);
  App_class = qn_strdup(cls == nullptr || *cls == '\0' ? Notice_name : cls);
  screen = DefaultScreen(display);
  colormap = DefaultColormap(display, screen);
  depth = DefaultDepth(display, screen);
  set_app_context(ctx);
  qn_widget_probe_init(ctx);

  qn_notice_objects *notice = create_qn_notice(options.default_text, options.text, options.file, options.title,
                                               options.buttons, options.fields, options.center, options.width);
  QnInitWinToolbox(notice->shell);
  XtPopup(QnMainWin(), XtGrabNone);
  XtAppMainLoop(ctx);
  return 0;
}
