#ifndef QN_OWNER_REAPER_H
#define QN_OWNER_REAPER_H

// A safety net under the rigs: a test process that dies before its rigs'
// destructors run (a sanitizer report, an X error, an abort, SIGKILL) must
// not leave its servers, daemons and launchers behind.
//
// Every child a rig starts carries one environment entry naming the test
// process that owns it. The first time the entry is asked for, a small
// watcher is forked: it holds the read end of a pipe whose only write end is
// this process's (close-on-exec, so no program keeps it). When this process
// ends in any way the pipe reads end-of-file and the watcher freezes, then
// kills, every process whose environment holds exactly this entry, and every
// process descended from one (a program may start its children with a clean
// environment). Daemons that detach or start sessions of their own keep the
// entry, so they are found too. Then the watcher exits.

#include <string>
#include <vector>

namespace qntest {

// The variable's name.
extern const char *const Owner_mark_name;

// "QUARN_TEST_OWNER=<pid>:<start time>:<nonce>" for this process, the
// watcher started the first time (and again in a forked child that starts
// programs of its own).
const std::string &owner_mark();

// The entries with the owner mark in place of any inherited one.
std::vector<std::string> with_owner_mark(std::vector<std::string> entries);

// The pid of this process's watcher (0 none).
int owner_watcher_pid();

// Every live process (no zombie) whose environment holds exactly this mark.
std::vector<int> pids_with_mark(const std::string &mark);

} // namespace qntest

#endif
