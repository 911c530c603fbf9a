// The rule for an item's name as a path inside its group.
#include "item_path_names.h"

#include <cstring>

// Looks for control bytes first, then checks the components between slashes. The unsigned cast
// lets bytes from 0x80 on pass, which as negative chars would look like control bytes.
bool qn_item_path_ok(const char *name)
{
  if (name == nullptr)
    return false;
  for (const char *p = name; *p != '\0'; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
      return false;
  return qn_item_path_shape_ok(name);
}

bool qn_item_path_shape_ok(const char *name)
{
  if (name == nullptr || *name == '\0')
    return false;
  for (const char *p = name;;) {
    const char *slash = strchr(p, '/');
    const size_t len = slash != nullptr ? static_cast<size_t>(slash - p) : strlen(p);
    // "/a", "a//b" and "a/" each have a component of length 0.
    if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
      return false;
    if (slash == nullptr)
      return true;
    p = slash + 1;
  }
}
