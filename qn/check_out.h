#ifndef CHECK_OUT_H
#define CHECK_OUT_H

// Check-out, check-in and undo check-out of the command form, each one run
// of the operation frame on item index of Summary. An item whose state
// refuses the command ("already checked out", "not currently checked out")
// gives 1, as does a reservation the server refused, after the reason; an
// unchanged file refused by the group's rule and a declined overwrite give
// 0; a failed daemon step gives its code after the reservation is
// completed.

#include "cmd_table.h"

// work_dir: the work directory; work_file: the path the text goes to or
// comes from; absolute: the work directory was given with -d.
int check_out(int index, const char *work_dir, const char *work_file, const char *title, const char *email,
              int absolute);
int check_in(int index, const char *work_dir, const char *work_file, const char *title, const char *email,
             int absolute);
int un_edit(int index);

// A new record (qn_free_string_array) with one element per line of the
// record's elements: the server keeps each element on one History line.
char **record_lines(char **record);
// Sends the changed item with the record (one line per element) and
// Issues; a failure ends the process with status 255.
void send_update(int index, char **record);

// The command-table handlers of co, ci and un_co/unget.
int do_check_out(const cmd_run_t &run);
int do_check_in(const cmd_run_t &run);
int do_un_edit(const cmd_run_t &run);

#endif
