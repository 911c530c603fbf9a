/*
 * Builds the name of a temporary copy and recognises one again, so both functions must keep to the
 * same pattern.
 */
#include "replace_temp_name.h"

#include <cstring>
#include <unistd.h>

std::string qn_replace_temp_name(const std::string &path, int attempt)
{
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Path "a/b.txt", process 42 and attempt 0 give "a/.b.txt.qnw42_0".
  return dir + "/." + base + ".qnw" + std::to_string(getpid()) + "_" + std::to_string(attempt);
}

int qn_is_replace_temp(const char *name)
{
  if (name == nullptr)
    return 0;
  const char *last = strrchr(name, '/');
  last = last != nullptr ? last + 1 : name;
  if (last[0] != '.')
    return 0;
  const char *mark = strstr(last + 1, ".qnw");
  // The last mark counts, because the file's own name may contain ".qnw".
  for (const char *next = mark; next != nullptr; next = strstr(next + 1, ".qnw"))
    mark = next;
  // A mark right after the dot would mean an empty file name.
  if (mark == nullptr || mark == last + 1)
    return 0;
  const char *p = mark + 4;
  const char *digits = p;
  while (*p >= '0' && *p <= '9')
    p++;
  if (p == digits || *p != '_')
    return 0;
  digits = ++p;
  while (*p >= '0' && *p <= '9')
    p++;
  return p != digits && *p == '\0' ? 1 : 0;
}
