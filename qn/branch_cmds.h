#ifndef BRANCH_CMDS_H
#define BRANCH_CMDS_H

// Branching a versioned file and terminating a branch. A branch is an item
// of its own in the file's group, named after the file, '@' and the branch
// number of its first delta (a.c@1.3.1 for 1.3.1.1); its deltas live on an
// SCCS branch of the file's archive. The trunk counts its live branches.

#include "cmd_table.h"

// The branch number of a version: its first three parts when it has a
// third, else its first two (1.2.1 for 1.2.1.4, 1.2 for 1.2). out holds
// at least strlen(version) + 1 bytes.
void branch_ver(const char *version, char *out);
// The ancestor number of a version: always its first two parts.
void ancestor_ver(const char *version, char *out);

// Exit statuses of a branch item whose History does not tell its trunk
// version.
enum {
  QN_BRANCHED_FROM_NO_FILE = 255, // no History, or no INTRODUCE record in it
  QN_BRANCHED_FROM_FORMAT = 254,  // the record's notes line is missing
  QN_BRANCHED_FROM_TRUNK = 253,   // the notes do not say "from"
  QN_BRANCHED_FROM_REV = 252,     // what follows "from " is no version
};

// The trunk version the branch item was made from (what follows "from " on
// the notes line of its INTRODUCE record in the group's History), into out
// (QN_VERSION_SIZE bytes). A History that does not give it ends the process
// with one of the statuses above after its message.
void branched_from(const char *name, char *out);

// Branches the trunk version ver of item index of Summary; title goes with
// the new delta. On 0 new_version (QN_VERSION_SIZE bytes) holds the new
// delta's id. 1 after a refusal (nothing printed as made); a failed daemon
// step gives its code.
int branch_it(int index, const char *ver, const char *title, char *new_version, int expand_keywords);

// Terminates the fetched branch item at version ver, which must be its
// latest. 0 in every case: the message tells the outcome.
int terminateBranch(const char *ver);

// The command-table handlers of branch and terminate.
int cmd_branch(const cmd_run_t &run);
int cmd_terminate(const cmd_run_t &run);

#endif
