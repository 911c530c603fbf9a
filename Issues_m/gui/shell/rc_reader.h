#ifndef RC_READER_H
#define RC_READER_H

// The Issues program's reading of the per-user run-control file: the print
// command ("print_setup") and the start directory of a group in a universe
// ("versions.starting_dir|<universe>|<group>"). Other keys belong to other
// programs and are passed over.

#include "rc_params.h"

// Empties the record, reads the group list again (a failure ends the
// program), gives maStartDirs one empty slot per group and reads the file.
// A missing file is normal; one that cannot be opened is reported.
void init_from_rc(const char *rc_filename, rc_param_t *rc);
// The same with the group list the program read last (Group) on its
// current server connection: a central server's groups are those it loaded
// when it started, so that connection would give the same list again.
void init_from_rc_same_connection(const char *rc_filename, rc_param_t *rc);

// The file's lines into the record, for the universe and its groups;
// maStartDirs has a slot per group already.
void read_rc_file(const char *rc_filename, rc_param_t *rc, char **groups, int num_groups, const char *universe);

// Index of the exact name in the list, -1 when absent.
int getGroupIndex(const char *name, char **list, int count);

#endif
