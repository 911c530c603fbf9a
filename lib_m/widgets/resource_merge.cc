// The universe's X resource files merged over the resources the program
// started with: first Xdefaults, then the file named after the application,
// so that the application's own file wins.
#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

#include "qn_client_mode.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "win_toolbox.h"

namespace {

// Merges one file when it could be read and holds something; a missing,
// unreadable or empty file is skipped.
void merge_file(Display *display, const std::string &path)
{
  const int mode = get_client_mode();
  struct qn_stat st {};
  if (qn_stat(path.c_str(), &st, mode) != 0 || !qn_S_ISREG(st.st_mode, mode))
    return;
  char *text = nullptr;
  if (qn_file_read(path.c_str(), &text, 0, mode) != 0 || text == nullptr || *text == '\0') {
    free(text);
    return;
  }
  XrmDatabase source = XrmGetStringDatabase(text);
  free(text);
  if (source == nullptr)
    return;
  XrmDatabase target = XtDatabase(display);
  const bool had_target = target != nullptr;
  // Entries of the file replace equal ones already there.
  XrmCombineDatabase(source, &target, True);
  if (!had_target)
    XrmSetDatabase(display, target);
}

} // namespace

void QnSetResources(Display *display, const char *app_name)
{
  if (display == nullptr)
    return;
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  const std::string dir = universe != nullptr ? universe : "";
  merge_file(display, dir + "/Xdefaults");
  if (app_name != nullptr && *app_name != '\0')
    merge_file(display, dir + "/" + app_name);
}
