/*
 * Tests a name against a chain of refusals and returns the text of the first that applies, a
 * string literal that must not be freed.
 */
#include "attachment_names.h"

#include <cstring>

namespace {

// The longest name a directory entry may have.
const size_t Name_max = 255;

} // namespace

const char *attachment_name_refusal(const char *name)
{
  if (name == nullptr || *name == '\0')
    return "no name";
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return "a name of the directory itself or its parent";
  if (strpbrk(name, "/\t\r\n") != nullptr)
    return "holds a '/', TAB, CR or LF";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as signed chars they
  // would be negative and count as below 0x20.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++)
    if (*p < 0x20 || *p == 0x7f)
      return "holds a control character";
  if (name[0] == ' ' || name[0] == '#')
    return "begins with '#' or a blank";
  if (name[0] == '-')
    return "begins with '-'";
  if (strlen(name) > Name_max)
    return "longer than a file name may be";
  if (strcmp(name, QN_ATTACH_MANIFEST_NAME) == 0 || strcmp(name, QN_ATTACH_HISTORY_NAME) == 0)
    return "reserved for the attachment directory's own files";
  return nullptr;
}
