// The universe's X resource files merged over the resources the program
// started with: first Xdefaults, then the file named after the application,
// so that the application's own file wins.
#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <map>
#include <string>

#include "qn_client_mode.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "win_toolbox.h"

namespace {

// What the merges have laid over the resources the program started with:
// each entry's bindings and names as text, and its type and value. The
// display's database is the start-up one with these entries over it, so
// while they stay the same the database does too; a merge that changes
// none of them changes nothing.
std::map<std::string, std::string> &Merged = *new std::map<std::string, std::string>;
unsigned long Generation = 0;

Bool note_entry(XrmDatabase *, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation *type,
                XrmValue *value, XPointer changed)
{
  std::string key;
  for (int i = 0; quarks[i] != NULLQUARK; i++) {
    key += bindings[i] == XrmBindTightly ? '.' : '*';
    key += XrmQuarkToString(quarks[i]);
  }
  std::string entry = XrmQuarkToString(*type);
  entry += '\0';
  if (value->addr != nullptr)
    entry.append(value->addr, value->size);
  std::string &held = Merged[key];
  if (held != entry) {
    held = std::move(entry);
    *reinterpret_cast<bool *>(changed) = true;
  }
  return False;
}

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
  bool changed = false;
  XrmQuark all = NULLQUARK;
  XrmEnumerateDatabase(source, &all, &all, XrmEnumAllLevels, note_entry, reinterpret_cast<XPointer>(&changed));
  if (changed)
    Generation++;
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

unsigned long QnResourceGeneration()
{
  return Generation;
}
