#ifndef INTRODUCE_H
#define INTRODUCE_H

// The introduction of one work file into a versions group as a new item at
// version 1.1, under the group's introduction baton at the server.

#include "cmd_table.h"

// dir: the folder in the group (NULL or "": none); input_filename: the work
// file as typed. 0 on success or a quiet cancellation, 1 on a refusal, else
// the failure of the before-script or of the daemon step.
int do_introduce(const char *dir, const char *input_filename, int is_binary, int expand_keywords);

// The command-table handler of intro.
int do_intro(const cmd_run_t &run);

#endif
