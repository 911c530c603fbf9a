#ifndef QN_FUTIL_H
#define QN_FUTIL_H

// Names, paths and whole files: the library's own basename and dirname,
// existence and write tests, whole-file reading and writing through the qn
// layer, wildcard patterns, the notice file of a failed script and a
// re-entrant tokenizer.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <libgen.h>

#include "qn_client_mode.h"

// The C library declares basename and dirname with other meanings (and
// libgen.h makes basename a macro); ours return a new heap text and take the
// path unchanged. The headers are included above so that their declarations
// are never renamed; from here on the names are ours.
#undef basename
#undef dirname
#define basename qn_basename
#define dirname qn_dirname

// ---- names and paths (new texts are heap texts: free() them)

// The last component as the POSIX utility gives it ("/" for slashes only,
// "" for ""). A NULL path ends the process with status 1.
char *basename(const char *path);
// The path up to its last '/' ("/" when that is the first character, "."
// when there is none); NULL for NULL.
char *dirname(const char *path);
// The number of '/' in the path; 0 for NULL.
int dir_level(const char *path);
// 0 when every character is an ASCII letter, digit, '_', '.' or '-', else -1.
int check_filename(const char *name);
// 1 when every character is a digit (an empty text too), 0 otherwise.
int is_numeric(const char *text);
// Copies the name without a version suffix ("@r.l.b..." whose first three
// parts are numbers). out holds at least strlen(name) + 1 bytes.
void filename_proper(const char *name, char *out);
// The anchored regular expression of a wildcard pattern ('*', '?'; '.'
// literal). out holds at least 2 * strlen(pattern) + 4 bytes.
void convert_to_expr(const char *pattern, char *out);
// The next token of text; *rest is where the following call starts, NULL at
// the end. An all-delimiter text gives the empty token.
char *qn_strtok_r(char *text, const char *delims, char **rest);
// Appends text to the heap text *str, or makes a copy when *str is NULL.
void qn_cat_str(char **str, const char *text);

// ---- files (mode: QN_MODE_LOCAL or QN_MODE_REMOTE)

// 1 when the file, in the directory when one is given, exists.
int qn_file_exists(const char *dir, const char *name, int mode);
// 1 when the path exists and is a directory.
int qn_dir_exists(const char *path, int mode);
// 1 when the path (on this host) exists and is a directory or a symbolic
// link, else 0.
int isExistingDirectory(const char *path);
// 1 when a probe file can be made in the directory (local).
int dir_writeable(const char *dir);

// Results of writeable().
enum {
  QN_WRITEABLE = 0,
  QN_NOT_WRITEABLE = 1,
  QN_DIR_NOT_WRITEABLE = 2,
  QN_FILE_ABSENT = 3,
};
// Whether this process may write the file, by its owner and group write
// bits only (a privileged user counts for nothing).
int writeable(const char *dir, const char *name);
// 1 when the file may be written or made.
int file_writeable(const char *path);

// Reads the whole file into a new heap buffer (NUL-terminated unless
// binary): 0 read (NULL for an empty file), -1 cannot be opened, 1 read failed.
int qn_file_read(const char *path, char **buffer, int binary, int mode);
// Writes the buffer as the whole file: 0, or 1 after a message.
int qn_file_write(const char *path, const char *buffer, size_t size, int binary, int mode);
// Copies a file on this host: 0, or -1 after a message.
int copy_file(const char *from, const char *to);

// Shows and removes the notice a failed script left for its exit status:
// 1 shown, 0 none.
int notice_file(int status);

#endif
