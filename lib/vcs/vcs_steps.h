#ifndef VCS_STEPS_H
#define VCS_STEPS_H

// The steps every operation sequence on a borrowed version-control daemon
// is made of, shared by the command-line client's sequences and the tool
// agents' (versions_kid, threads_kid): the missing-daemon check, the
// record with its fixed-width texts, the action scripts with their
// arguments one shell word each, the file commands, the "..." backup copy
// and the destination of a get or check-out.

#include <initializer_list>
#include <string>

#include "client_server.h"

// True (and "<fn>(): No Vcs Daemon Connection" in the command log) when
// sock is 0.
bool vcs_no_daemon(int sock, const char *fn);

// Fills a version-command record for the current group. A text goes into
// its field whole or not at all: a cut name or version would act on another
// item. False (named on standard error and in the command log, with fn)
// when one does not fit.
bool vcs_fill_request(vcs_request_t *r, int cmd, int is_binary, int keywords, const char *filename, const char *rev,
                      const char *rev2, const char *title, const char *fn);

// Runs an action script with QUARN_ACTION set first and each argument
// passed as one shell word; 0 when the script text is empty or missing.
int run_action_script(const char *script, const char *action, std::initializer_list<const char *> args);

// "/bin/rm -f path" through the command log; its result.
int vcs_rm_f(const char *path);

// The "..." backup of a source file beside it, with the source's own mode
// (so that nobody else may rewrite the user's text), made in this process:
// 0, or 1 with the reason in the command log (an old backup that cannot be
// removed, a source that cannot be read, a copy that cannot be written;
// nothing of a cut copy is left). *backup (when given) receives its path.
int vcs_backup_copy_here(const std::string &src, std::string *backup = nullptr);

// Joins a directory and a name with one "/"; an empty directory gives the
// name alone.
std::string vcs_join(const char *dir, const char *name);

// After a get (readonly) or check-out into dest: the written file's mode
// plus mode, less every write bit for a get; a get whose file cannot be
// stat'ed sets mode plus owner read.
void vcs_set_local_mode(const char *dest, int mode, bool readonly);

#endif
