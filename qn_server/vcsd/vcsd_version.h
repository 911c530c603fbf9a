#ifndef VCSD_VERSION_H
#define VCSD_VERSION_H

// The daemon's version commands (VCS_COMMAND): the frame and the commands
// (vcsd_version_cmds.cc), the version-store tool's command lines
// (vcsd_tool_cmds.cc) and the binary store (vcsd_binary_store.cc).

#include <string>

// Receives one VCS_COMMAND after its header and answers it. 0; non-zero when
// the connection is out of step and must end (nothing more is answered).
int handle_vcs_command(int sock);

// ---- the tool's command lines, each run through the command log: the
// tool's status, or do_cmd's own results; 1 when a value does not fit its
// option (the refusal is in the log). A NULL value leaves its option out.

int vcs_get(const char *archive, const char *folder, const char *version, int keywords, const char *dest,
            const char *name);
int vcs_get_edit(const char *archive, const char *folder, const char *version, const char *dest, const char *name);
int vcs_co(const char *archive, const char *folder, const char *version, const char *dest, const char *name);
// kind: 0 ci, 1 ci_bump, 2 branch_ci.
int vcs_ci(const char *archive, const char *folder, const char *title, const char *version, const char *major,
           const char *name, int kind);
// Undoes the check-out whose new version follows the given one.
int vcs_unco(const char *archive, const char *folder, const char *version, const char *name);
int vcs_branch(const char *archive, const char *folder, const char *version, const char *name);
int vcs_enter(const char *archive, const char *store_base, const char *folder, const char *name);
int vcs_dumpver(const char *archive, const char *folder, const char *dest, const char *name);
int vcs_rm(const char *archive, const char *folder, const char *name);

// ---- the binary store: the bytes of every version of a binary file,
// compressed, under <archive>/BINARY; the tool keeps a placeholder text.

#define BINARY_PLACEHOLDER "BINARY FILE\n"

// Writes the placeholder as <dir>/<name>: 0, or -1.
int create_binary_placeholder(const char *dir, const char *name);
// Compresses a copy of the source: 0 with *result the compressed file's
// path, else a non-zero status (the reason in the command log).
int compress_file(const char *source, std::string *result);
// Stores a compressed file as a version of the file (its path in the
// group) and removes it: 0 or a non-zero status.
int put_binary_file(const char *compressed, const char *filename, const char *version);
// Expands a stored version (of a removed file when deleted is set) into
// dest: 0 or a non-zero status.
int get_binary_file(const char *filename, const char *dest, const char *version, int deleted);
// Changes the working directory, and back (one level): 0 or -1.
int push_dir(const char *dir);
int pop_dir();

#endif
