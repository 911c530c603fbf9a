#ifndef THREAD_COMPARE_H
#define THREAD_COMPARE_H

// Comparing two versions of one thread or project, or versions of two
// threads or projects of one group: a table of what changed between their
// members.

#include <string>
#include <vector>

#include "cmd_table.h"

// Compares version ver1 of thread with version ver2 of thread2 (NULL: the
// same item). Prints the heading and the table on standard output. 0, -1
// for an unknown second item, else the failing step's code.
int compare_thread(const char *group, const char *thread, const char *thread2, const char *ver1, const char *ver2);

// The daemon's two read-only gets into first_file and second_file: 0, or
// the failing get's code (the first file removed when the second fails).
int get_thread_files(int sock, const char *first, const char *first_ver, const char *first_file, const char *second,
                     const char *second_ver, const char *second_file);

// One output line per member of either side ("file\tleft\tright\tremark",
// or the padded project columns). 0, or 1 when a file cannot be read.
int thread_diff(const char *left_file, const char *right_file, std::vector<std::string> *out);
int project_diff(const char *left_file, const char *right_file, std::vector<std::string> *out);

// The lines of a file, empty ones dropped: 0, or 1 after "stat() error on
// <path>" or "Unable to open <path>".
int file_to_buf(const char *path, std::vector<std::string> *lines);

// The command-table handler of thread_compare, compare_thread and
// thread_diff.
int cmd_thread_compare(const cmd_run_t &run);

#endif
