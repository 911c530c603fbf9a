#ifndef NEW_THREAD_H
#define NEW_THREAD_H

// Creating a thread from a list file: the list is checked against the file
// group, turned into thread-file lines, sorted and entered as version 1.1 of
// a new item of the threads group, under the group's introduction baton.

#include "cmd_table.h"

// group: the threads group; filename: the new thread's name; list_file: the
// list (NULL: the file in the current directory named like the thread);
// multiples: a file may be pinned more than once. 0 on success; -1 for a
// bad name, a projects group or a refused list; 1 for an existing name or a
// failed sort; the server's answer for a refused introduction; the daemon
// step's result for a failed entry.
int do_new_thread(const char *group, const char *filename, const char *list_file, int multiples);

// Checks the list file against the file group of input_group and writes the
// thread lines of its '+' entries into the working copy: 0, or -1 after the
// message naming the bad line.
int validate_list_file(const char *list_file, const char *input_group);

// Sorts the working copy by the sort key of the file names and, without
// multiples, refuses a file named twice (a branch item counts as its file):
// 0 or -1.
int sort_list_file(int multiples);

// The path of the working copy ("" when none).
const char *new_thread_list_file();

// The command-table handler of new_thread.
int cmd_new_thread(const cmd_run_t &run);

#endif
