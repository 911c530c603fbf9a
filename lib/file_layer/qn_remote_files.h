#ifndef QN_REMOTE_FILES_H
#define QN_REMOTE_FILES_H

// Whole work files between a GUI in remote mode and its agent's host, the
// permissions of the local copy, and the remote work directory. Every copy
// holds the agent socket (kid_sock) out of the GUI's event loop from its
// request to its end number.

#include <sys/types.h>

// Largest upload block; download blocks may be up to the transfer buffer.
#define QN_UPLOAD_BLOCK 131072
#define QN_DOWNLOAD_BLOCK 1048576

// "<QUARN_TMP>/QN_REMOTE" of the environment (after qn_sync_remote_env, the
// agent host's temporary directory), named once and kept for the process.
// NULL, with a message, while QUARN_TMP is unset or empty; asked again at the
// next call.
char *get_remote_workdir();

// Copies a local file to a path on the agent's host ("rb"/"wb" with
// binary_mode 1, "r"/"w" with 0). 0; 1 for a local failure or the agent's
// refusal; or the failing step's transfer code.
int put_file_remote(const char *local_file, const char *remote_file, int binary_mode);
// Copies a file of the agent's host to a local path. The copy is received
// beside the local path and takes its place only when it is complete, so a
// refusal or a broken copy leaves a file already there as it was. 0, 1 or a
// transfer code as above.
int get_file_remote(const char *local_file, const char *remote_file, int binary_mode);

// Gives a local copy the execute bits of the remote file's mode (read with
// the agent host's constants, init_remote_stat_fields) and, when readonly is
// not 0, takes away its write bits. Failures are reported and otherwise
// ignored.
void set_get_perms(const char *local_file, mode_t remote_mode, const char *func_desc, int readonly);

#endif
