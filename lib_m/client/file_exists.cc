// The existence test with its notice, apart from the start-up so that
// dialogs can use it without the client's connection code.
#include "gui_client.h"

#include <cstring>
#include <string>

#include "notices.h"
#include "qn_futil.h"

int file_exists(const char *dir, const char *name, int show_notice, Widget parent, int mode)
{
  if (qn_file_exists(dir, name, mode))
    return 1;
  if (show_notice) {
    std::string text;
    if (name != nullptr && strcmp(name, ".") == 0) {
      text = std::string("Directory ") + (dir != nullptr ? dir : "") + " not found.";
    } else {
      std::string path = dir != nullptr ? dir : "";
      if (dir != nullptr && (path.empty() || path.back() != '/'))
        path += '/';
      path += name != nullptr ? name : "";
      text = "File " + path + " not found.";
    }
    notice_continue(parent, text.c_str());
  }
  return 0;
}
