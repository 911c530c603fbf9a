#ifndef THREAD_SCRIPT_H
#define THREAD_SCRIPT_H

// Build scripts of thread and project versions: shell scripts that fetch
// every file a version pins into a directory tree, written from the thread
// or project file, the site's templates and the thread rules.

#include <cstdio>

#include "cmd_table.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Results of the writers.
enum {
  QN_SCRIPT_OK = 0,
  QN_SCRIPT_NO_PROJECT = 101,
  QN_SCRIPT_NOT_WRITABLE = 102,
  QN_SCRIPT_BAD_RULES = 103,
  QN_SCRIPT_NO_THREAD = 104,
};

// Fetches version ver (NULL: the latest) of thread index of Summary and
// writes its script into dir: 0, or non-zero after the failure was told (a
// failed fetch by the daemon's text in the command log).
int do_make_script(const char *dir, int index, const char *ver, const char *top_dir, const char *group,
                   int is_using_remote_cli, const char *rmt_conn_profile, const char *rmt_user_home);

// The writers. The thread file (project file) is the one named like the
// thread (project) in QUARN_TMP; sum and attr are the file group's items
// (sort-key order) and descriptors; the current group is the threads group.
int make_it(const char *file, const char *thread_ver, const char *output_dir, const char *top_dir,
            file_summary_t **sum, attr_desc_t **attr, int num_attr);
int make_it_remote(const char *file, const char *thread_ver, const char *output_dir, const char *top_dir,
                   file_summary_t **sum, attr_desc_t **attr, int num_attr, const char *rmt_conn_profile,
                   const char *rmt_user_home);
int make_it_project(const char *project, const char *project_ver, const char *output_dir, const char *top_dir);

// Writes each line of a NULL-terminated list followed by a newline.
void write_template(FILE *fp, const char *const *lines);

// The built-in get functions of local and remote scripts.
extern const char *const Get_file_script[];
extern const char *const Get_file_script_remote[];

// The command-table handler of thread and thread_script_remote.
int cmd_thread_script(const cmd_run_t &run);

#endif
