#ifndef REPLACE_TEMP_NAME_H
#define REPLACE_TEMP_NAME_H

// A file is replaced through a temporary copy beside it named "." and the
// file's name, ".qnw", the writer's process id, "_" and the attempt; a copy
// that a crash left behind is no item. The copy's name for a path, and
// whether a name (or the last component of a path) is such a copy.

#include <string>

std::string qn_replace_temp_name(const std::string &path, int attempt);
int qn_is_replace_temp(const char *name);

#endif
