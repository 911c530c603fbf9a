#ifndef MAKE_DIR_H
#define MAKE_DIR_H

#include <sys/types.h>

// Creates every missing directory of the path, each new one with exactly
// the mode given (whatever the creation mask); existing ones keep theirs.
// 0; 1 when a component exists but is no directory, or the path has no
// component; or the failing system call's result.
int make_dir(const char *path, mode_t mode);

#endif
