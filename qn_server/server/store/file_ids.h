#ifndef FILE_IDS_H
#define FILE_IDS_H

// File ids: the number every non-folder item of a file group keeps through
// renames and removals, and the Mapping file of the universe that links each
// id to the group and name its item lives under now ("%09d\t%s\t%s\n": id,
// group, name). The server holds the same table in memory from the load on;
// the file is its durable copy, changed at the moment of each change.

#include <string>
#include <vector>

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"

// ---- the load

// Reads the Mapping file into the table. When it cannot be read, the table
// starts empty and the ids of removed items are entered again from the
// groups' Delete areas (rebuild_deleted_map). Bad lines are reported with
// their line number and kept in the file as they are; lines of groups that
// hold no files are dropped and the file rewritten. 0.
int load_file_id_table();
// Enters the ids of the group's removed items (under "<group>/Archive/Delete"
// and their names in the Delete area) when the Mapping file could not be read.
void rebuild_deleted_map(const char *group, attr_desc_t **attr);
// 1 when the item's id is not 0 and the first entry under the group and the
// item's name holds that id.
int valid_id(const file_summary_t *item, const char *group);
// Items whose id must be set once every group is read; the descriptors stay
// with the loaded group.
void queue_id_setting(const char *group, list_attr_desc_t *state_info, attr_desc_t **attr, int num_attr,
                      file_summary_t *item);
// Records the queued items, those that carry an id first, so that the new
// ids lie above every id found; then rewrites their Info files. A conflict or
// a failure to record or rewrite ends the process.
void flush_id_queue();
// Writes the whole table to the Mapping file. 0, or 1 when the file could
// not be replaced (it is then as it was).
int rewrite_mapping_file();

// ---- recording ids

// Results of append_id and append_ids besides 0; the reason is logged and
// appended to the error text.
enum {
  ID_CONFLICT = 1,     // the item's id is recorded for another group or name
  ID_UNSTORABLE = 2,   // the group or name cannot be held on one Mapping line
  ID_EXHAUSTED = 3,    // no id is left to hand out
  ID_NOT_RECORDED = 4, // the line could not be written and flushed
};

struct id_claim {
  file_summary_t *item;
  const char *group;
};
// Makes sure each item has an id and the Mapping holds its entry, in order:
// an item without id takes the id of the entry under its group and name, or
// a new one. All the new lines go to the file in one write, flushed to disk
// before any id is used. 0; otherwise nothing is recorded and every item
// keeps the id it had.
int append_ids(const std::vector<id_claim> &claims);
int append_id(file_summary_t *item, const char *group);

// Moves one id's entry to a new group and name, moving the item's database
// files too when asked. 0; 1 an Info file exists under the new name; 2 the
// new Mapping could not be begun; 3 the Mapping could not be read; 4 it
// could not be written, or the entry would not fit on one line; -1 no entry
// has the id; or the result of moving the files. On any result but 0 the
// entry stays as it was.
int rename_id(int id, const char *new_group, const char *new_name, int move_files);
// Moves an entry back to where it was before a failed change, whatever
// files are there. As rename_id without moving files.
int put_id_back(int id, const char *group, const char *name);
// 0 with new copies of the group and name of the first entry with the id,
// 1 when none has it.
int get_file_id_info(int id, char **group, char **name);
// The next name of a new Mapping written beside the old one:
// "<Mapping>.<pid>.<n>", n from 1 to 100000 and round again.
std::string next_mapping_copy_path();

// 1 when the group is the old group and the name is the old folder or lies
// below it ("<folder>/..."); folder_len is strlen(old_folder).
int check_folder_member(const char *name, const char *group, const char *old_folder, const char *old_group,
                        size_t folder_len);
// Moves the entries of every member of a folder (check_folder_member) to the
// new group and folder, around move(), which moves the files: the new
// Mapping is begun first and written only when move() gave 0. 0; 5 the new
// Mapping could not be begun; 6 the Mapping could not be read; 7 it could
// not be written (undo() then puts the files back); or move()'s result. On
// any result but 0 every entry stays as it was.
int rename_folder_ids(const char *old_group, const char *old_folder, const char *new_group, const char *new_folder,
                      int (*move)(void *), void (*undo)(void *), void *data);

// ---- requests

// GET_ID_INFO: the id; answers 0 with the group and the name, or 1 alone.
int get_id_info(int sock, const request_t *req);
// GET_ID_TABLE: answers the number of entries, then "<id>\t<name>\t<group>"
// for each in table order.
int get_id_table(int sock, const request_t *req);

#endif
