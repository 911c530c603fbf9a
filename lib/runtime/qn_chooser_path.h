#ifndef QN_CHOOSER_PATH_H
#define QN_CHOOSER_PATH_H

// The base directory that file choosers work from, the joining of a
// relative path to a directory, and the short label of a long directory.

// The size of the process-wide path buffers and of append_dir's out buffer.
#define QN_PATH_BUF_SIZE 4096

// Base := the current directory; the process ends when it cannot be read.
void init_base_dir();
const char *base_dir();
// Changes the current directory and records it as the base: 0, or -1 after
// a message (both left unchanged).
int set_base_dir(const char *dir);

// Joins tail to dir into out (QN_PATH_BUF_SIZE bytes): an absolute tail
// stands alone; "." and other components are appended, ".." goes one level
// up; the result ends in '/'. The automounter's "/tmp_mnt" prefix is dropped.
void append_dir(const char *dir, const char *tail, char *out);
// The directory (ending in '/') one level up, in a buffer of this unit.
const char *peel_back(const char *dir);
// "<prefix> <dir>/" with a long directory cut to its last 48 characters
// from a '/'; in a buffer of this unit.
const char *abbrev_cwd(const char *prefix, const char *dir);

#endif
