#ifndef STORE_SESSION_H
#define STORE_SESSION_H

// The archive moves of item removals. Quarn's own version-store tool
// (qn_sccs) is started once in its serving mode and kept for the server's
// life, so that removing many items starts no process per item; any other
// tool, or one that does not serve, is run per command as vcs_mv and vcs_cp
// run it. Either way the command log holds the same command line, the
// tool's output and how it ended, and the result is the one of vcs_mv.

#include <string>

// sub is "mv" or "cp"; the other arguments are those of vcs_mv.
int store_move(const char *sub, const char *group, const char *archive_dir, const char *base_dir, const char *dest,
               const char *name);

// Brings the archive of an item of a file group back to what its record
// holds, through the tool's settle: version is the version last recorded
// (NULL when no record holds the name: an archive of it comes from an
// introduction that was never completed), checked_out whether the record
// holds it checked out. folder is the item's folder ("" for none), base
// its last component. 0 when the archive agrees with the record now, also
// when the group's tool is not Quarn's own (it has no settle); else the
// tool's result. *changes receives the tool's lines, joined by "; ".
// The settle holds the archive's lock alone (archive_lock.h): it waits for
// the daemons' jobs on the archive to end, 30 s at most (QN_CMD_UNKNOWN
// when they do not).
int store_settle(const char *group, const char *archive_dir, const char *folder, const char *base,
                 const char *version, bool checked_out, std::string *changes);

#endif
