#ifndef GROUP_DIRS_H
#define GROUP_DIRS_H

// Directories of a group made on a client's request, and a copy of a file
// inside the universe. Each answers NUMERIC_RESPONSE and returns 0, or the
// transfer code of a failed step.

#include "client_server.h"

// NEW_FOLDER: group, folder; makes the folder's Info, History, archive and
// binary directories, each with the permission bits of its area (the binary
// one with those of the archive's store directory). 0 made, 1 not (those
// already made are removed again).
int new_folder(int sock, const request_t *req);
// NEW_DIR: group, subdirectory; makes "<group directory>/<subdirectory>"
// with the bits of the group's Info directory. 0 made, 1 not.
int new_dir(int sock, const request_t *req);
// COPY_FILE: from and to paths, both inside the universe. 0 copied, -1 not.
int do_copy_file(int sock, const request_t *req);

#endif
