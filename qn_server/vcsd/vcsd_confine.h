#ifndef VCSD_CONFINE_H
#define VCSD_CONFINE_H

// What a borrower may have of the daemon, which runs as the universe's
// owner. A borrower the daemon serves as itself (borrower().privileged:
// root or the owner on this host) has every request as the daemon's own
// account would. Any other proved user gets what the system's own clients
// ask of a daemon, and nothing more:
// - version commands (VCS_COMMAND) in a group of the universe, on a file
//   below it: the store tool's sub-commands and the group's own issue
//   scripts, built here with every value quoted;
// - command lines (EXEC_REMOTE_CMD, WWW_EXEC_REMOTE_SCRIPT) only as the web
//   runs a report script of the group's Reports table:
//     qn_vk_script <log> <command> <list> <pid>
//     qn_vk_script <log> <command> <issue> <version> <pid> <marker>
//   with <command> a command of that table, <log> and <list> the run's
//   files QN_REPORT_LOG.<n> and QN_REPORT.<n> in the universe's Vantik
//   directory, <pid> a number, and every word one plain or quoted word;
// - no command line through the file service (SYSTEM_REQ, POPEN_FILE);
// - files read and looked at inside the universe or the daemon's work
//   directory, never in the licence directory; written, removed and their
//   modes changed (permission bits only) inside the work directory alone.
// Each refusal is one line on the error output naming the user, the host
// and the program or path refused.

#include <string>

#include "agent_file_service.h"

// A name a request gives for use as a path below a group: "" when it stays
// there (relative, no empty, "." or ".." component; with may_nest folders
// are allowed), else the reason, beginning with what.
std::string path_refusal(const char *what, const char *name, bool may_nest);

// For a command line the borrower sent with the request (named for the
// log) in the group, which is current: "" when it may run, else the reason,
// which is already reported.
std::string command_refusal(const char *request, const std::string &line, const char *group);

// The daemon's policy for the remote file layer (set_qn_layer_policy).
bool daemon_layer_policy(int sock, const qn_layer_ask_t &ask, std::string *act_on);

#endif
