#ifndef QN_TMPDIR_H
#define QN_TMPDIR_H

// The per-process work directory under QUARN_TMP: made private at start,
// exported as QUARN_TMP for everything the program starts, and removed at
// exit (also after a fatal signal) when nothing was left in it.

#define QN_TMP_PREFIX "QNTMP"
#define QN_REMOTE_AREA "QN_REMOTE"
// Made in a work directory its process left files in at its exit: kept on
// purpose, it is not taken for a killed process's.
#define QN_KEPT_MARK ".QN_KEPT"

// Once per process: points TMP, TEMP and TMPDIR (those already set) at a
// valid QUARN_TMP.
void tmpdir_control();
// Makes <base>/QNTMP_<user>.<pid> (remote: also its QN_REMOTE area), exports
// it and returns its path; exits with status 1 when it cannot be made or
// written. A second call returns the first path.
const char *set_quarn_tmp(int pid, int remote);
// Makes the work directory again after it vanished: 1 made, 0 not.
int recreate_quarn_tmp();
// Before set_quarn_tmp, by a program whose work directory is named with its
// own process id: removes, with all they hold, the work directories under
// the base of this user and this account whose process has gone without
// reaching its exit (a killed one never removes its own) and that no
// process holds, one line each (tell 1: error output, 0: debug output). The
// number removed.
int remove_dead_work_dirs(int tell);

#endif
