#ifndef THREAD_MODIFY_H
#define THREAD_MODIFY_H

// Changing a thread or a project from a change file: the file is checked
// into a validated copy, the item reserved, the starting version fetched,
// the change merged into it and the result checked in as a new version
// with a CHECK-IN history record.

#include <string>
#include <vector>

#include "cmd_table.h"
#include "qn_file_ids.h"

// index: the fetched item in Summary; revert_ver: the version to start
// from (NULL: the latest); group: the threads group; list_file: the change
// file (NULL: the file in the current directory named like the item). 0 on
// success, else the failing step's result (-1 for a refused change file, a
// refused reservation or a failed merge).
int mod_thread(int index, const char *revert_ver, const char *group, const char *list_file, const char *title,
               int multiples);
int mod_project(int index, const char *revert_ver, const char *list_file, const char *title);

// Check a change file into the validated copy: 0, or -1 after the message
// naming the bad line.
int validate_thread_file(const char *list_file, const char *thread_group);
int validate_project_file(const char *list_file);
// The path of the validated copy ("" before the check).
const char *validated_copy();

// The values of one thread line; the id from its fifth field, else from the
// id table by file group and name (empty, after a warning, when none).
struct thread_vals_t {
  std::string flag, file, version, binary, id;
};
void line_to_vals(qn_id_list_t *table, const char *file_group, const std::string &line, thread_vals_t *vals);

// The merges on texts already split into lines (empty and '#' lines
// dropped). thread_lines and change_lines are sorted here; exists tells
// whether a file is still an item of the file group. *out gets the merged
// text. 0, or -1 after the message of a duplicate change.
typedef bool (*file_exists_fn)(const char *file_group, const std::string &file);
int merge_thread_lines(const char *file_group, std::vector<std::string> thread_lines,
                       std::vector<std::string> change_lines, qn_id_list_t *table, file_exists_fn exists,
                       int multiples, std::string *out);
int merge_project_lines(std::vector<std::string> project_lines, std::vector<std::string> change_lines,
                        std::string *out);

// The file-level merges: the fetched text and the validated copy into
// out_file. 0, or -1 (the command log removed).
int merge_thread_files(const char *thread_group, const char *thread_file, const char *list_file,
                       const char *out_file, int multiples);
int merge_project_files(const char *project_file, const char *list_file, const char *out_file);

// The command-table handler of modify.
int cmd_modify(const cmd_run_t &run);

#endif
