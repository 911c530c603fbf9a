#ifndef STORE_SESSION_H
#define STORE_SESSION_H

// The archive moves of item removals. Quarn's own version-store tool
// (qn_sccs) is started once in its serving mode and kept for the server's
// life, so that removing many items starts no process per item; any other
// tool, or one that does not serve, is run per command as vcs_mv and vcs_cp
// run it. Either way the command log holds the same command line, the
// tool's output and how it ended, and the result is the one of vcs_mv.

// sub is "mv" or "cp"; the other arguments are those of vcs_mv.
int store_move(const char *sub, const char *group, const char *archive_dir, const char *base_dir, const char *dest,
               const char *name);

#endif
