// Status, file-system calls, environment and directories of the qn file
// layer. Local mode is served here; with the remote layer installed the
// calls that have a remote protocol go to the GUI's agent, and every other
// remote call is refused.
#include "qn_file.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_layer_wire.h"
#include "qn_remote_env.h"

// Serves the status, file-system, environment and directory calls by their mode flag: local mode
// calls the C library on this host, and remote mode either runs an exchange with the agent or
// prints a refusal and returns the call's error value. The anonymous namespace holds the
// exchanges: the stat, tempnam and number wrappers each take a MonitorHold, run a fixed sequence
// of sends and receives on kid_sock() and turn a failure into an error result. Remote mode tests
// depend on constants that init_remote_stat_fields must fetch first. User and directory-entry
// lookups return pointers to shared static records, so a later call replaces an earlier result.
struct qn_DIR_s {
  DIR *dir;
};

namespace {

// Tells the user which call was refused; the error value is left to each caller, since it differs
// between calls (0, 1, -1 or a null pointer).
void refuse(const char *fn)
{
  eprintf("%s: Invalid remote call\n", fn);
}

// One record each for the whole process: qn_getpwnam and qn_readdir hand out their addresses, so
// callers must not free them and must copy what they want to keep past the next call.
qn_passwd Passwd_rec;
qn_dirent Dirent_rec;

// Clearing the record after the frees makes a second release harmless, since free accepts null
// pointers. pw_age is not freed because qn_getpwnam never fills it.
void release_passwd()
{
  free(Passwd_rec.pw_name);
  free(Passwd_rec.pw_passwd);
  free(Passwd_rec.pw_gecos);
  free(Passwd_rec.pw_dir);
  free(Passwd_rec.pw_shell);
  memset(&Passwd_rec, 0, sizeof Passwd_rec);
}

const char Unit_name[] = "qn_fsys.cc";

// Follows symbolic links, so a link to a directory counts as one. A null path gives false, which
// lets fresh_temp_name pass an unset TMPDIR straight in.
bool is_directory(const char *path)
{
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A new name for a temporary file, the one the C library's tempnam gives:
// in the directory TMPDIR names when it is one, else in dir when it is
// one, else in P_tmpdir or /tmp; the first five characters of pfx ("file"
// when it is empty or absent) and six random letters and digits; a name
// that nothing has yet (the caller creates the file). NULL, errno set,
// when there is no directory or no free name.
char *fresh_temp_name(const char *dir, const char *pfx)
{
  // secure_getenv gives null in a program running with raised privileges (set-user-ID, for
  // example), so TMPDIR is ignored there and the choice falls to dir.
  const char *tmpdir = secure_getenv("TMPDIR");
  if (is_directory(tmpdir))
    dir = tmpdir;
  else if (!is_directory(dir))
    dir = is_directory(P_tmpdir) ? P_tmpdir : is_directory("/tmp") ? "/tmp" : nullptr;
  if (dir == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  // Trailing slashes go so that the joined name has a single one: "/var/tmp//" is cut to
  // "/var/tmp". The limit of 1 keeps a bare "/" from becoming empty.
  size_t dir_len = strlen(dir);
  while (dir_len > 1 && dir[dir_len - 1] == '/')
    dir_len--;
  if (pfx == nullptr || *pfx == '\0')
    pfx = "file";
  const std::string stem = std::string(dir, dir_len) + "/" + std::string(pfx, strnlen(pfx, 5));
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // At most 238328 names are tried, so a directory where each candidate is taken ends in EEXIST
  // instead of an endless loop.
  for (int attempt = 0; attempt < 62 * 62 * 62; attempt++) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return nullptr;
    std::string name = stem;
    // sizeof Letters counts the closing zero byte, so the divisor is 62 and the index stays within
    // 0 to 61. A random byte of 200 gives 200 % 62 = 14, the letter 'o'.
    for (unsigned char r : random)
      name += Letters[r % (sizeof Letters - 1)];
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as a taken name. ENOENT
    // alone means the name is free; another error, such as a directory that may not be searched,
    // would recur for each name and ends the search with errno as lstat set it.
    if (lstat(name.c_str(), &st) != 0) {
      if (errno != ENOENT)
        return nullptr;
      return strdup(name.c_str());
    }
  }
  errno = EEXIST;
  return nullptr;
}

// The agent host's mode constants, in the order the agent sends them; 0
// until init_remote_stat_fields has received them.
enum {
  // The order is the wire order: init_stat_exchange fills Remote_consts from index 0 upward, so
  // moving an entry here would attach the agent's values to the wrong names. R_COUNT stays last,
  // as it sizes the array.
  R_ISUID, R_ISGID, R_IRWXU, R_IRUSR, R_IWUSR, R_IXUSR, R_IRWXG, R_IRGRP, R_IWGRP, R_IXGRP, R_IRWXO,
  R_IROTH, R_IWOTH, R_IXOTH, R_IFMT, R_IFIFO, R_IFCHR, R_IFDIR, R_IFBLK, R_IFREG, R_IFLNK, R_COUNT
};
int32_t Remote_consts[R_COUNT];

// A file type test with the agent host's constants. Before the constants
// have come no mode is of any type.
int remote_type_test(mode_t st_mode, int type_index)
{
  // The zero check is needed because before the constants arrive the mask is zero too, and 0 == 0
  // would make a mode match every type. With the usual Linux values, mode 0040755 masked with
  // 0170000 gives 0040000, which equals the directory constant.
  int32_t type = Remote_consts[type_index];
  if (type == 0)
    return 0;
  return (static_cast<int32_t>(st_mode) & Remote_consts[R_IFMT]) == type ? 1 : 0;
}

// Sends the path and reads twelve numbers: the result of the agent's stat first, then eleven
// status fields in the order remote_stat unpacks them. All twelve have to be read, or the
// leftovers would be taken for the answer to the next request.
int stat_exchange(int sock, const char *path, int32_t fields[12])
{
  const char *fn = "qn_stat";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, STAT_REQ));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, path));
  for (int i = 0; i < 12; i++)
    QN_LAYER_STEP(fn, qnlayer::recv_number(sock, &fields[i]));
  return 0;
}

// Two kinds of failure come back: -1 when the arguments, the hold or the exchange fail, with buf
// untouched, and otherwise the agent's own result, with buf filled whatever that result is.
int remote_stat(const char *path, struct qn_stat *buf)
{
  if (path == nullptr || buf == nullptr)
    return -1;
  // The hold has to stay in scope until the last number is read, so that nothing else takes bytes
  // of this answer from the agent's socket.
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return -1;
  int32_t f[12];
  if (stat_exchange(kid_sock(), path, f) != 0)
    return -1;
  // The agent sends the fields also when its stat failed.
  buf->st_dev = f[1];
  buf->st_ino = f[2];
  buf->st_mode = static_cast<mode_t>(f[3]);
  buf->st_nlink = f[4];
  buf->st_uid = f[5];
  buf->st_gid = f[6];
  buf->st_rdev = f[7];
  buf->st_size = f[8];
  buf->qn_st_atime = f[9];
  buf->qn_st_mtime = f[10];
  buf->qn_st_ctime = f[11];
  // The agent's stat result becomes this call's result, so callers test for 0 just as in local
  // mode.
  return f[0];
}

// Reads one number for each slot of Remote_consts; the loop takes its count from the array, so a
// new enum entry also changes how many numbers are expected from the agent.
int init_stat_exchange(int sock)
{
  const char *fn = "init_remote_stat_fields";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, INIT_STAT_REQ));
  // Constants received before a failure are kept.
  for (int32_t &c : Remote_consts)
    QN_LAYER_STEP(fn, qnlayer::recv_number(sock, &c));
  return 0;
}

int tempnam_exchange(int sock, const char *dir, const char *pfx, char **name)
{
  const char *fn = "qn_tempnam";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, TEMPNAM_REQ));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, dir));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, pfx));
  QN_LAYER_STEP(fn, qn_recv_null_string(sock, name));
  return 0;
}

// The name is a heap string that passes to the caller. It is freed here when the exchange fails,
// in case part of the answer had already been stored.
char *remote_tempnam(const char *dir, const char *pfx)
{
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return nullptr;
  char *name = nullptr;
  if (tempnam_exchange(kid_sock(), dir, pfx, &name) != 0) {
    free(name);
    return nullptr;
  }
  return name;
}

// The requests answered by one number: a path, then the mode for CHMOD_REQ.
int number_exchange(int sock, const char *fn, request_type_t code, const char *text, const int32_t *extra,
                    int32_t *answer)
{
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, code));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, text));
  if (extra != nullptr)
    QN_LAYER_STEP(fn, qnlayer::send_number(sock, *extra));
  QN_LAYER_STEP(fn, qnlayer::recv_number(sock, answer));
  return 0;
}

// Shared by remove, chmod and system. A -1 can mean that the exchange failed or that the agent
// answered -1; the caller cannot tell them apart by the value.
int remote_number_call(const char *fn, request_type_t code, const char *text, const int32_t *extra)
{
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return -1;
  int32_t answer = -1;
  if (number_exchange(kid_sock(), fn, code, text, extra, &answer) != 0)
    return -1;
  return answer;
}

} // namespace

int qn_stat(const char *path, struct qn_stat *buf, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    // With the remote layer installed the agent answers; otherwise the call is refused and buf
    // stays as it was.
    if (qn_remote_layer_installed())
      return remote_stat(path, buf);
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
  // For example, a file of 5368709120 bytes (5 GiB) is recorded as 1073741824, the low 32 bits of
  // its size.
  buf->st_size = static_cast<qn_off_t>(st.st_size);
  buf->qn_st_atime = st.st_atime;
  buf->qn_st_mtime = st.st_mtime;
  buf->qn_st_ctime = st.st_ctime;
  return 0;
}

// Only a GUI in remote mode asks for the agent host's constants.
int init_remote_stat_fields()
{
  if (!qn_remote_layer_installed()) {
    refuse("init_remote_stat_fields");
    return 0;
  }
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return 0;
  // Turns the exchange's 0 for success into the 1 this function promises, so its result reads the
  // other way round from qn_stat's.
  return init_stat_exchange(kid_sock()) == 0 ? 1 : 0;
}

// Pastes one name into three: ISUID gives the function qn_S_ISUID, the slot R_ISUID and the
// system's S_ISUID, so a new constant needs an enum entry as well. The remote value is 0 until the
// constants have been received, and a mask of 0 makes a permission test fail.
#define QN_PERM_CONST(name)                   \
  int qn_S_##name(int remote_mode_flag)       \
  {                                           \
    if (remote_mode_flag == QN_MODE_REMOTE) { \
      if (qn_remote_layer_installed())        \
        return Remote_consts[R_##name];       \
      refuse("qn_S_" #name);                  \
      return 0;                               \
    }                                         \
    return S_##name;                          \
  }

QN_PERM_CONST(ISUID)
QN_PERM_CONST(ISGID)
QN_PERM_CONST(IRWXU)
QN_PERM_CONST(IRUSR)
QN_PERM_CONST(IWUSR)
QN_PERM_CONST(IXUSR)
QN_PERM_CONST(IRWXG)
QN_PERM_CONST(IRGRP)
QN_PERM_CONST(IWGRP)
QN_PERM_CONST(IXGRP)
QN_PERM_CONST(IRWXO)
QN_PERM_CONST(IROTH)
QN_PERM_CONST(IWOTH)
QN_PERM_CONST(IXOTH)

// Refused, the type tests complain only for FIFO and CHR.
#define QN_TYPE_TEST(type, local_const, index, complain)   \
  int qn_S_IS##type(mode_t st_mode, int remote_mode_flag)  \
  {                                                        \
    if (remote_mode_flag == QN_MODE_REMOTE) {              \
      if (qn_remote_layer_installed())                     \
        return remote_type_test(st_mode, index);           \
      if (complain)                                        \
        refuse("qn_S_IS" #type);                           \
      return 0;                                            \
    }                                                      \
    return (st_mode & S_IFMT) == (local_const) ? 1 : 0;    \
  }

QN_TYPE_TEST(FIFO, S_IFIFO, R_IFIFO, true)
QN_TYPE_TEST(CHR, S_IFCHR, R_IFCHR, true)
QN_TYPE_TEST(DIR, S_IFDIR, R_IFDIR, false)
QN_TYPE_TEST(BLK, S_IFBLK, R_IFBLK, false)
QN_TYPE_TEST(REG, S_IFREG, R_IFREG, false)
QN_TYPE_TEST(LNK, S_IFLNK, R_IFLNK, false)

struct qn_passwd *qn_getpwnam(const char *name, int remote_mode_flag)
{
  // Refused even with the remote layer installed, as there is no exchange for this call. The
  // record of an earlier local lookup is left alone.
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_getpwnam");
    return nullptr;
  }
  // The old record goes before the lookup, so a pointer from an earlier call loses its strings
  // even when this lookup finds nobody.
  release_passwd();
  if (name == nullptr)
    return nullptr;
  struct passwd *pw = getpwnam(name);
  if (pw == nullptr)
    return nullptr;
  // getpwnam answers from storage the C library reuses, hence the copies. pw_age is left null.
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

char *qn_tempnam(const char *dir, const char *pfx, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_tempnam(dir, pfx);
    refuse("qn_tempnam");
    return nullptr;
  }
  // The layer hands out a name, as its callers expect; they create the file.
  return fresh_temp_name(dir, pfx);
}

int qn_remove(const char *filename, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_number_call("qn_remove", REMOVE_REQ, filename, nullptr);
    refuse("qn_remove");
    return -1;
  }
  // remove takes a file or an empty directory; a directory with entries fails. A null name gives
  // -1 without a system call, so errno is not set for it.
  return filename ? remove(filename) : -1;
}

int qn_rename(const char *old_file, const char *new_file, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_rename");
    // The refusal value is 1 here while a failed local rename gives -1, so callers must test for
    // nonzero rather than for a negative result.
    return 1;
  }
  return (old_file && new_file) ? rename(old_file, new_file) : -1;
}

int qn_chmod(const char *path, mode_t mode, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed()) {
      // Passing the mode's address is what makes number_exchange send a second number after the
      // path; remove and system pass a null pointer and send only the text.
      const int32_t wire_mode = static_cast<int32_t>(mode);
      return remote_number_call("qn_chmod", CHMOD_REQ, path, &wire_mode);
    }
    refuse("qn_chmod");
    return -1;
  }
  return path ? chmod(path, mode) : -1;
}

int qn_system(const char *cmd, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    // The agent answers the raw wait status of its system().
    if (qn_remote_layer_installed())
      return remote_number_call("qn_system", SYSTEM_REQ, cmd, nullptr);
    refuse("qn_system");
    return -1;
  }
  // The result is the raw wait status, as in remote mode: a command that exits with 3 gives 768 (3
  // * 256), so it needs WEXITSTATUS to be read. A null command only asks whether a shell is
  // available.
  return system(cmd);
}

char *qn_getenv(const char *name, int remote_mode_flag)
{
  if (name == nullptr || *name == '\0')
    return nullptr;
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_getenv");
    return nullptr;
  }
  // In remote client mode the environment holds the agent host's values of
  // the synced variables; this host's own are kept aside.
  if (qn_remote_layer_installed() && get_client_mode() == QN_MODE_REMOTE) {
    // The kept value must be looked up first, because getenv would answer with the agent host's
    // value for a synced variable. Names without a kept value fall through to getenv below.
    char *local = qn_get_local_env(name);
    if (local != nullptr)
      return local;
  }
  return getenv(name);
}

int qn_expand_path(const char *cmd, char *expanded_cmd, size_t size)
{
  const char *fn = "qn_expand_path";
  // There is no mode flag, because the expansion takes place on the agent's host; without the
  // remote layer the call is refused.
  if (!qn_remote_layer_installed()) {
    refuse(fn);
    return 1;
  }
  if (cmd == nullptr || cmd[0] == '\0')
    return 1;
  qn_request_t req;
  // Zeroing the record gives the fields not set below, and the bytes of filename after the text, a
  // defined value before it is sent.
  memset(&req, 0, sizeof req);
  // A text cut to fit the record would be expanded into a wrong path.
  if (strlen(cmd) >= sizeof req.filename) {
    eprintf("%s(): text of %zu bytes refused; at most %zu\n", fn, strlen(cmd), sizeof req.filename - 1);
    return 1;
  }
  req.action = 55;
  req.vcsd_port = 0;
  req.response = 0;
  memcpy(req.filename, cmd, strlen(cmd) + 1);

  qnlayer::MonitorHold hold;
  if (!hold.held())
    return 1;
  const int sock = kid_sock();
  // A request that could not be sent, or whose acknowledgement does not arrive, ends the whole
  // program; only a failure to receive the text itself is returned to the caller as 1.
  if (qnlayer::send_header(sock, HANDLE_QN_REQUEST_FMT) != 0 || send_qn_request(sock, &req) != 0) {
    eprintf("%s(): Error sending\n", fn);
    exit(QN_EXIT_FAILURE);
  }
  info_type_t nature;
  int32_t ack = 0;
  // The acknowledgement comes before the text on the socket, so it must be read to reach the text,
  // although neither its kind nor its value is looked at.
  if (qn_recv_num(sock, &nature, &ack) != 0) {
    eprintf("%s(): Error receiving okay.\n", fn);
    exit(QN_EXIT_FAILURE);
  }
  char *text = nullptr;
  if (qn_recv_null_string(sock, &text) != 0) {
    free(text);
    eprintf("%s(): Error receiving expanded command.\n", fn);
    return 1;
  }
  if (text != nullptr && expanded_cmd != nullptr && size > 0) {
    size_t len = strlen(text);
    // Keeps room for the closing zero: with a size of 10 and a text of 12 bytes, 9 bytes are
    // copied and the zero goes to index 9.
    if (len >= size) {
      eprintf("%s(): expanded text of %zu bytes cut to %zu\n", fn, len, size - 1);
      len = size - 1;
    }
    memcpy(expanded_cmd, text, len);
    expanded_cmd[len] = '\0';
  }
  free(text);
  return 0;
}

int qn_scandir(const char *dirname, struct qn_direct ***namelist, int (*select)(const struct qn_direct *),
               int (*compar)(const void *, const void *), int mode)
{
  if (mode == QN_MODE_REMOTE) {
    eprintf("qn_scandir(): Illegal remote call.\n");
    return 0;
  }
  if (namelist == nullptr)
    return -1;
  *namelist = nullptr;
  DIR *d = dirname ? opendir(dirname) : nullptr;
  if (d == nullptr)
    return -1;
  // Entries are counted in a first pass to size the list, then read again after the rewind.
  int total = 0;
  while (readdir(d) != nullptr)
    total++;
  rewinddir(d);
  // At least one slot is allocated, so a directory that yields no entries still gives a list to
  // release with free_qn_scandir.
  auto **list = static_cast<qn_direct **>(qn_calloc(total > 0 ? total : 1, sizeof(qn_direct *)));
  int kept = 0;
  struct dirent *e;
  // The directory may change between the passes: the count stops the loop before the list
  // overflows when entries were added, and readdir's null ends it early when some are gone.
  for (int seen = 0; seen < total && (e = readdir(d)) != nullptr; seen++) {
    qn_direct entry;
    snprintf(entry.d_name, sizeof entry.d_name, "%s", e->d_name);
    // select judges a copy on the stack, and only accepted entries are allocated. Without a select
    // function "." and ".." are listed too.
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

// qsort passes the addresses of list slots, hence the double pointer. The order is by byte value:
// "B" comes before "a", and "file10" before "file9".
int qn_alphasort(const void *a, const void *b)
{
  const qn_direct *x = *static_cast<const qn_direct *const *>(a);
  const qn_direct *y = *static_cast<const qn_direct *const *>(b);
  return strcmp(x->d_name, y->d_name);
}

// num_files must be the count qn_scandir returned, as the list has no end mark.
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
  // The wrapper is a heap block that owns the open directory; qn_closedir gives back both.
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
  // The previous name is freed before the next entry is read, whichever directory it came from, so
  // walks of two directories at once must copy their names. Reaching the end frees the last name
  // too.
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
  // The directory is closed before the wrapper that holds its handle is freed. The wrapper is gone
  // even when closedir fails, so dirp must not be used again.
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
