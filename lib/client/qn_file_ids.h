#ifndef QN_FILE_IDS_H
#define QN_FILE_IDS_H

#include <string>

// File ids of the universe (the numbers the central server keeps for every
// versioned file), a new subfolder of a group, and removing and renaming a
// file on the server host: the client requests, look-ups in a fetched id
// table, and the server's handlers of the two file requests.
//
// Request functions return 0 or the answer as stated, or the transfer code
// of the failing step after the CHECK_RET line; out-arguments are written
// only on success.

// One file id; a table ends with an entry whose name is NULL.
typedef struct {
  int id;
  char *group;
  char *name; // the file's path within its group
} qn_id_list_t;

// The group and name of an id as two new texts: 0, or the server's status
// (1: no such id) with both out-arguments untouched.
int qn_get_id_info(int id, char **group, char **name);
// The whole id table as a new table (qn_free_id_table). A malformed line
// gives -1 after its message; the rest of the answer is read and dropped.
int qn_get_id_table(qn_id_list_t **table);
void qn_free_id_table(qn_id_list_t *table);
// Look-ups, no traffic. The first entry with the id: 0 and new copies of
// its group and name, or 1.
int qn_get_id_from_table(qn_id_list_t *table, int id, char **group, char **name);
// The id of the first entry with that group and name, or -1.
int qn_name_to_id(qn_id_list_t *table, const char *group, const char *name);

// The server's answer: 0 created, non-zero not.
int qn_new_dir(const char *apGroupName, const char *apSubfolderName);
// Removes a file on the server host by its path there (the group is not
// sent): the server's 0 removed, -1 not.
int qn_remove_file(const char *group, const char *name);
// Renames a file on the server host: 0 renamed, -1 not.
int qn_rename_file(int sock, const char *old_name, const char *new_name);
// Copies a file on the server host, both paths inside the universe: the
// server's 0 copied, -1 not.
int qn_copy_file(int sock, const char *from, const char *to);

// Server side: receive the path(s), act on this host when every path lies
// inside the universe and, when the server gives one, its check lets the
// connection write there (else answer -1 and touch nothing), answer the
// result. 0, or the transfer code. The check gets the socket and the path
// to act on, and returns NULL or why it refuses. A rename's new name is
// checked with may_name when one is given.
typedef const char *(*qn_write_check_t)(int sock, const std::string &target);
int do_remove_file(int sock, qn_write_check_t may_write = nullptr);
int do_rename_file(int sock, qn_write_check_t may_write = nullptr, qn_write_check_t may_name = nullptr);

#endif
