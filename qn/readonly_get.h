#ifndef READONLY_GET_H
#define READONLY_GET_H

// The read-only commands of the command form: get (a version into a work
// directory or onto standard output), report, and the two name printers.

#include "cmd_table.h"

int do_readonly_get(const cmd_run_t &run);
int do_report(const cmd_run_t &run);
int do_make_issuename(const cmd_run_t &run);
int do_make_threadscriptname(const cmd_run_t &run);

#endif
