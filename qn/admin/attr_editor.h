#ifndef ATTR_EDITOR_H
#define ATTR_EDITOR_H

// The editor of a group's definition: its attributes with their choices,
// choice files and glyphs, and an issues group's field sensitivity and state
// permissions or a versions group's promoters. The tool reads the definition
// (ADMIN_GET_ATTR_INFO), asks whether the group's files may be rewritten
// (CHECK_ATTRIBUTE_FILES) and sends an edited definition back
// (ADMIN_PUT_ATTR_INFO): every table is written anew beside the live one,
// the Info files are rewritten when attributes or values were renamed or
// deleted, and the new files replace the old ones only when all of them
// were written and made durable; a failed replacement puts back what it had
// replaced. Numbers are answered as NUMERIC_RESPONSE items.

#include <string>
#include <vector>

#include "admin_attr_defs.h"

// The three requests: 0, or the transfer code of the failing step.
int admin_get_attr_info(int sock);
int check_attribute_files(int sock);
int admin_put_attr_info(int sock);

// The group's table files, in the order they are verified and swapped.
struct table_file_t {
  const char *name;
  bool issues;    // one of an issues group
  bool versions;  // one of a versions group
};
extern const table_file_t table_files[];
extern const int num_table_files;

// The writers of the new table files, each for the definition in its order
// and only for what is not deleted: 0, or 1 when a new file could not be
// written (the update then fails).
int write_attribute_file(group_attr_table *defs, int count);
int write_choice_files(group_attr_table *defs, int count);
int write_bitmaps_file(group_attr_table *defs, int count);
int write_insensitive_file(group_attr_table *defs, int count);
int write_permissions_file(group_attr_table *defs, int count);
int write_promoters_file(group_attr_table *defs, int count);

// The texts the writers put into the files (for the writers and the tests).
std::string attribute_file_text(const group_attr_table *defs, int count);
std::string bitmaps_file_text(const group_attr_table *defs, int count);
std::string insensitive_file_text(const group_attr_table *defs, int count);
std::string permissions_file_text(const group_attr_table *defs, int count);
std::string promoters_file_text(const group_attr_table *defs, int count);
// The choices of one choice file: the values from it of the first attribute
// that references it, one per line.
std::string choice_file_text(const group_attr_table *defs, int count, const std::string &file);

// The steps of an update; they work on the update in progress.
// Opens the new version name.U of a table in the Tables directory (the one
// the verification made, or a new one) and logs it; the file's index in the
// update's batch, or -1.
int open_new_table_file(const char *name);
// Rewrites the Info tree into Info.U, answering the entry count and each
// entry's path: 0, or 1 when the rewrite failed.
int write_info_files(int sock, group_attr_table *defs, int count);
// 1 when the group's files may be rewritten (the new files are then made),
// else 0 after a log line.
int verify_file_permissions(int issues);
// Puts the new files in place: 0, or 1 after a log line, with every file
// put back as it was.
int update_group_files(int issues);
// Removes the backups after success, the new files after a failure.
void remove_backup_files(int error, int issues);

// The choice files the definition's values reference (deleted values and
// attributes left out), each once, in the order of first reference.
std::vector<std::string> choice_files_of(const group_attr_table *defs, int count);
// Writes the text as the whole new file of the update's batch: 0, or 1
// after a log line.
int write_new_file(int index, const std::string &text);
// Notes a choice file whose new version was written, for the swap.
void note_choice_file_written(const std::string &name, int index);
// A line of the update's log (nothing when it has none).
void log_update(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// One Info file's text rewritten for the definition: its STATE and
// ATTRIBUTE lines follow the renamed and deleted attributes and values.
std::string rewrite_info_text(const std::string &text, const group_attr_table *defs, int count);

#endif
