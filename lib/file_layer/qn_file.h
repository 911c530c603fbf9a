#ifndef QN_FILE_H
#define QN_FILE_H

// The qn file layer: every file and process access of the system. Each call
// takes the mode flag (QN_MODE_LOCAL or QN_MODE_REMOTE, last argument except
// for qn_fprintf). Local mode is the system's call on this host. Remote mode
// goes to the GUI's agent in a program that installed the remote layer from
// its main (qn_install_remote_layer); every other program refuses it with
// "<call>: Invalid remote call" and an error result. Each remote exchange
// holds the agent socket between qn_remove_socket_monitor and
// qn_add_socket_monitor (qn_socket_monitor.h).

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include "qn_client_mode.h"
// Whether remote calls go to an agent, and its socket.
#include "remote_layer.h"

// ---- streams and commands

FILE *qn_fopen(const char *filename, const char *type, int remote_mode_flag);
int qn_fclose(FILE *fp, int remote_mode_flag);
FILE *qn_popen(const char *command, const char *type, int remote_mode_flag);
int qn_pclose(FILE *fp, int remote_mode_flag);
char *qn_fgets(char *line, int maxline, FILE *fp, int remote_mode_flag);
int qn_fprintf(int remote_mode_flag, FILE *fp, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
size_t qn_fread(void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag);
size_t qn_fwrite(const void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag);
void qn_rewind(FILE *fp, int remote_mode_flag);

// ---- status

typedef int qn_dev_t;
typedef int qn_ino_t;
typedef int qn_nlink_t;
typedef int qn_uid_t;
typedef int qn_gid_t;
typedef int qn_off_t;

// The same on every host and on the wire: 32-bit fields, whole-second times.
struct qn_stat {
  qn_dev_t st_dev;
  qn_ino_t st_ino;
  mode_t st_mode;
  qn_nlink_t st_nlink;
  qn_uid_t st_uid;
  qn_gid_t st_gid;
  qn_dev_t st_rdev;
  qn_off_t st_size;
  time_t qn_st_atime;
  time_t qn_st_mtime;
  time_t qn_st_ctime;
};

int qn_stat(const char *path, struct qn_stat *buf, int remote_mode_flag);
// The agent host's mode constants, for the remote mode tests below; 1
// success, 0 failure (refused without the remote layer).
int init_remote_stat_fields();

int qn_S_ISUID(int remote_mode_flag);
int qn_S_ISGID(int remote_mode_flag);
int qn_S_IRWXU(int remote_mode_flag);
int qn_S_IRUSR(int remote_mode_flag);
int qn_S_IWUSR(int remote_mode_flag);
int qn_S_IXUSR(int remote_mode_flag);
int qn_S_IRWXG(int remote_mode_flag);
int qn_S_IRGRP(int remote_mode_flag);
int qn_S_IWGRP(int remote_mode_flag);
int qn_S_IXGRP(int remote_mode_flag);
int qn_S_IRWXO(int remote_mode_flag);
int qn_S_IROTH(int remote_mode_flag);
int qn_S_IWOTH(int remote_mode_flag);
int qn_S_IXOTH(int remote_mode_flag);
int qn_S_ISFIFO(mode_t st_mode, int remote_mode_flag);
int qn_S_ISCHR(mode_t st_mode, int remote_mode_flag);
int qn_S_ISDIR(mode_t st_mode, int remote_mode_flag);
int qn_S_ISBLK(mode_t st_mode, int remote_mode_flag);
int qn_S_ISREG(mode_t st_mode, int remote_mode_flag);
int qn_S_ISLNK(mode_t st_mode, int remote_mode_flag);

// ---- users, file-system calls, environment

struct qn_passwd {
  char *pw_name;
  char *pw_passwd;
  int pw_uid;
  int pw_gid;
  char *pw_age;
  char *pw_gecos;
  char *pw_dir;
  char *pw_shell;
};

struct qn_passwd *qn_getpwnam(const char *name, int remote_mode_flag);
int qn_getegid(int remote_mode_flag);
int qn_geteuid(int remote_mode_flag);
char *qn_tempnam(const char *dir, const char *pfx, int remote_mode_flag);
int qn_remove(const char *filename, int remote_mode_flag);
int qn_rename(const char *old_file, const char *new_file, int remote_mode_flag);
int qn_chmod(const char *path, mode_t mode, int remote_mode_flag);
int qn_system(const char *cmd, int remote_mode_flag);
char *qn_getenv(const char *name, int remote_mode_flag);
// Expands a path on the agent's host into the caller's buffer of the size
// given; a longer result is cut to fit, with a message. 0, or 1 when nothing
// was expanded.
int qn_expand_path(const char *cmd, char *expanded_cmd, size_t size);

// ---- directories

typedef struct qn_DIR_s qn_DIR;
struct qn_dirent {
  char *d_name;
};
struct qn_direct {
  char d_name[256];
};

int qn_scandir(const char *dirname, struct qn_direct ***namelist, int (*select)(const struct qn_direct *),
               int (*compar)(const void *, const void *), int mode);
int qn_alphasort(const void *a, const void *b);
void free_qn_scandir(int num_files, struct qn_direct **namelist);
qn_DIR *qn_opendir(const char *dirname, int remote_mode_flag);
struct qn_dirent *qn_readdir(qn_DIR *dirp, int remote_mode_flag);
int qn_closedir(qn_DIR *dirp, int remote_mode_flag);
void qn_rewinddir(qn_DIR *dirp, int remote_mode_flag);

#endif
