// Status, file-system calls, environment and directories of the qn file
// layer. This build serves local mode and refuses remote mode.
#include "qn_file.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "qn_diag.h"
#include "qn_errors.h"

// Allocated by qn_opendir() and freed by qn_closedir().
struct qn_DIR_s {
  DIR *dir;
};

namespace {

// Only prints the line; each caller picks the value it returns for a refusal.
void refuse(const char *fn)
{
  eprintf("%s: Invalid remote call\n", fn);
}

// The one record qn_getpwnam() hands out. It owns its strings, so callers must neither free them
// nor keep them past the next local call.
qn_passwd Passwd_rec;
// Shared by all open directories: reading an entry from one of them also ends the life of the name
// last read from another.
qn_dirent Dirent_rec;

// Zeroing after the frees matters: if the next lookup finds nobody, the record keeps null
// pointers, and the release after that frees nothing twice.
void release_passwd()
{
  free(Passwd_rec.pw_name);
  free(Passwd_rec.pw_passwd);
  free(Passwd_rec.pw_gecos);
  free(Passwd_rec.pw_dir);
  free(Passwd_rec.pw_shell);
  memset(&Passwd_rec, 0, sizeof Passwd_rec);
}

} // namespace

// Uses stat(), so a symbolic link is followed and the record describes its target. On failure buf
// is left untouched.
int qn_stat(const char *path, struct qn_stat *buf, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_stat");
    return -1;
  }
  struct stat st;
  if (path == nullptr || buf == nullptr || stat(path, &st) != 0)
    return -1;
  // The record is 32 bits wide everywhere; larger values keep their low bits.
  buf->st_dev = static_cast<qn_dev_t>(st.st_dev);
  buf->st_ino = static_cast<qn_ino_t>(st.st_ino);
  buf->st_mode = st.st_mode;
  buf->st_nlink = static_cast<qn_nlink_t>(st.st_nlink);
  buf->st_uid = static_cast<qn_uid_t>(st.st_uid);
  buf->st_gid = static_cast<qn_gid_t>(st.st_gid);
  buf->st_rdev = static_cast<qn_dev_t>(st.st_rdev);
  buf->st_size = static_cast<qn_off_t>(st.st_size);
  buf->qn_st_atime = st.st_atime;
  buf->qn_st_mtime = st.st_mtime;
  buf->qn_st_ctime = st.st_ctime;
  return 0;
}

int init_remote_stat_fields()
{
  refuse("init_remote_stat_fields");
  return 0;
}

// The name argument is only pasted and quoted, so it stays as written, while value expands to the
// platform's number; that is why each use gives the constant twice. QN_PERM_CONST(S_IRUSR,
// S_IRUSR) defines qn_S_IRUSR(), which returns 0400 locally and 0, no bit at all, in remote mode.
#define QN_PERM_CONST(name, value)              \
  int qn_##name(int remote_mode_flag)           \
  {                                             \
    if (remote_mode_flag == QN_MODE_REMOTE) {   \
      refuse("qn_" #name);                      \
      return 0;                                 \
    }                                           \
    return value;                               \
  }

QN_PERM_CONST(S_ISUID, S_ISUID)
QN_PERM_CONST(S_ISGID, S_ISGID)
QN_PERM_CONST(S_IRWXU, S_IRWXU)
QN_PERM_CONST(S_IRUSR, S_IRUSR)
QN_PERM_CONST(S_IWUSR, S_IWUSR)
QN_PERM_CONST(S_IXUSR, S_IXUSR)
QN_PERM_CONST(S_IRWXG, S_IRWXG)
QN_PERM_CONST(S_IRGRP, S_IRGRP)
QN_PERM_CONST(S_IWGRP, S_IWGRP)
QN_PERM_CONST(S_IXGRP, S_IXGRP)
QN_PERM_CONST(S_IRWXO, S_IRWXO)
QN_PERM_CONST(S_IROTH, S_IROTH)
QN_PERM_CONST(S_IWOTH, S_IWOTH)
QN_PERM_CONST(S_IXOTH, S_IXOTH)

#define QN_TYPE_TEST(name, type_const, complain)   \
  int qn_##name(mode_t st_mode, int remote_mode_flag) \
  {                                                \
    if (remote_mode_flag == QN_MODE_REMOTE) {      \
      if (complain)                                \
        refuse("qn_" #name);                       \
      return 0;                                    \
    }                                              \
    return (st_mode & S_IFMT) == (type_const);     \
  }

QN_TYPE_TEST(S_ISFIFO, S_IFIFO, true)
QN_TYPE_TEST(S_ISCHR, S_IFCHR, true)
QN_TYPE_TEST(S_ISDIR, S_IFDIR, false)
QN_TYPE_TEST(S_ISBLK, S_IFBLK, false)
QN_TYPE_TEST(S_ISREG, S_IFREG, false)
QN_TYPE_TEST(S_ISLNK, S_IFLNK, false)

struct qn_passwd *qn_getpwnam(const char *name, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_getpwnam");
    return nullptr;
  }
  // The previous answer goes before the new lookup, even one that fails, so name must not point
  // into the record returned earlier.
  release_passwd();
  if (name == nullptr)
    return nullptr;
  struct passwd *pw = getpwnam(name);
  if (pw == nullptr)
    return nullptr;
  // The strings become the record's own because getpwnam() may overwrite its storage on the next
  // call.
  Passwd_rec.pw_name = qn_strdup2(pw->pw_name);
  Passwd_rec.pw_passwd = qn_strdup2(pw->pw_passwd);
  Passwd_rec.pw_uid = static_cast<int>(pw->pw_uid);
  Passwd_rec.pw_gid = static_cast<int>(pw->pw_gid);
  Passwd_rec.pw_gecos = qn_strdup2(pw->pw_gecos);
  Passwd_rec.pw_dir = qn_strdup2(pw->pw_dir);
  Passwd_rec.pw_shell = qn_strdup2(pw->pw_shell);
  return &Passwd_rec;
}

int qn_getegid(int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_getegid");
    return 0;
  }
  return static_cast<int>(getegid());
}

int qn_geteuid(int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_geteuid");
    return 0;
  }
  return static_cast<int>(geteuid());
}

// The name comes from tempnam(), so the caller releases it with free().
char *qn_tempnam(const char *dir, const char *pfx, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_tempnam");
    return nullptr;
  }
  // The layer hands out a name, as its callers expect; they create the file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return tempnam(dir, pfx);
#pragma GCC diagnostic pop
}

int qn_remove(const char *filename, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_remove");
    return -1;
  }
  return filename ? remove(filename) : -1;
}

// A remote refusal gives 1 while a null name or a failed rename gives -1, so callers have to test
// for non-zero, not for a negative result.
int qn_rename(const char *old_file, const char *new_file, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_rename");
    return 1;
  }
  return (old_file && new_file) ? rename(old_file, new_file) : -1;
}

int qn_chmod(const char *path, mode_t mode, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_chmod");
    return -1;
  }
  return path ? chmod(path, mode) : -1;
}

// The result is the raw status of system(), not the exit code: on Linux a command that exits with
// 3 gives 768, which WEXITSTATUS turns back into 3.
int qn_system(const char *cmd, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_system");
    return -1;
  }
  return system(cmd);
}

// A null or empty name is answered before the mode is looked at, so it prints no refusal. A value
// found belongs to the environment and must not be freed.
char *qn_getenv(const char *name, int remote_mode_flag)
{
  if (name == nullptr || *name == '\0')
    return nullptr;
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_getenv");
    return nullptr;
  }
  return getenv(name);
}

// Refuses in either mode and leaves the output buffer as it was.
int qn_expand_path(const char *, char *, size_t)
{
  refuse("qn_expand_path");
  return 1;
}

// Reads the directory twice, first to size the list and then to fill it. *namelist is written only
// in local mode: null at first, and the list once the scan succeeds. The caller gives the list
// back through free_qn_scandir().
int qn_scandir(const char *dirname, struct qn_direct ***namelist, int (*select)(const struct qn_direct *),
               int (*compar)(const void *, const void *), int mode)
{
  if (mode == QN_MODE_REMOTE) {
    eprintf("qn_scandir(): Illegal remote call.\n");
    return 0;
  }
  *namelist = nullptr;
  DIR *d = dirname ? opendir(dirname) : nullptr;
  if (d == nullptr)
    return -1;
  int total = 0;
  while (readdir(d) != nullptr)
    total++;
  rewinddir(d);
  // At least one slot is asked for, so an empty result still has a list to release.
  auto **list = static_cast<qn_direct **>(qn_calloc(total > 0 ? total : 1, sizeof(qn_direct *)));
  int kept = 0;
  struct dirent *e;
  // The directory may change between the two passes. If 4 entries were counted and 6 are there
  // now, the loop stops after 4 and kept cannot outgrow the list; if some have gone, readdir()
  // ends it early.
  for (int seen = 0; seen < total && (e = readdir(d)) != nullptr; seen++) {
    qn_direct entry;
    snprintf(entry.d_name, sizeof entry.d_name, "%s", e->d_name);
    // The filter sees a local entry, so heap memory is spent only on the entries that are kept.
    if (select == nullptr || select(&entry)) {
      auto *copy = static_cast<qn_direct *>(qn_malloc(sizeof(qn_direct)));
      *copy = entry;
      list[kept++] = copy;
    }
  }
  closedir(d);
  if (compar != nullptr && kept > 1)
    qsort(list, static_cast<size_t>(kept), sizeof(qn_direct *), compar);
  *namelist = list;
  return kept;
}

// qsort() passes the addresses of list slots, hence the extra dereference. The order is by byte
// value, not by locale or number: "Z" comes before "a", and "10" before "9".
int qn_alphasort(const void *a, const void *b)
{
  const qn_direct *x = *static_cast<const qn_direct *const *>(a);
  const qn_direct *y = *static_cast<const qn_direct *const *>(b);
  return strcmp(x->d_name, y->d_name);
}

// num_files must be the count qn_scandir() returned, since the list carries no end mark. After a
// failed local scan the list is null and nothing is done.
void free_qn_scandir(int num_files, struct qn_direct **namelist)
{
  if (namelist == nullptr)
    return;
  for (int i = 0; i < num_files; i++)
    free(namelist[i]);
  free(namelist);
}

qn_DIR *qn_opendir(const char *dirname, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_opendir");
    return nullptr;
  }
  DIR *d = dirname ? opendir(dirname) : nullptr;
  if (d == nullptr)
    return nullptr;
  auto *q = static_cast<qn_DIR *>(qn_malloc(sizeof(qn_DIR)));
  q->dir = d;
  return q;
}

struct qn_dirent *qn_readdir(qn_DIR *dirp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_readdir");
    return nullptr;
  }
  // The last name is freed before anything is read, so it is gone even when this call reaches the
  // end. Null stands for both the end and a read error.
  free(Dirent_rec.d_name);
  Dirent_rec.d_name = nullptr;
  if (dirp == nullptr)
    return nullptr;
  struct dirent *e = readdir(dirp->dir);
  if (e == nullptr)
    return nullptr;
  Dirent_rec.d_name = qn_strdup(e->d_name);
  return &Dirent_rec;
}

int qn_closedir(qn_DIR *dirp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_closedir");
    return -1;
  }
  if (dirp == nullptr)
    return -1;
  // The wrapper is freed whether or not closedir() succeeds, so dirp must not be used again or
  // closed a second time.
  int r = closedir(dirp->dir);
  free(dirp);
  return r;
}

void qn_rewinddir(qn_DIR *dirp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_rewinddir");
    return;
  }
  if (dirp != nullptr)
    rewinddir(dirp->dir);
}
