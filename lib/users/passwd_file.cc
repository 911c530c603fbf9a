// The password file: its records, reading and rewriting it, and the changes
// the login manager makes to its users.
#include "passwd_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_passwd.h"
#include "qn_write_whole.h"

namespace {

// One record: the enciphered name and password, the group, then the
// numbers little-endian. On disk `locked` comes before `num_days`.
constexpr size_t REC_CREDENTIAL = 0;
constexpr size_t REC_GROUP = 33;
constexpr size_t REC_EXPIRATION = 50;
constexpr size_t REC_LOCKED = 58;
constexpr size_t REC_NUM_DAYS = 62;
constexpr size_t REC_MUST_CHANGE = 66;
static_assert(REC_GROUP == REC_CREDENTIAL + sizeof(tEncyptedCredential));
static_assert(REC_EXPIRATION == REC_GROUP + QN_PASSWD_FIELD_SIZE);
static_assert(REC_LOCKED == REC_EXPIRATION + 8 && REC_NUM_DAYS == REC_LOCKED + 4);
static_assert(REC_MUST_CHANGE == REC_NUM_DAYS + 4 && QN_PASSWD_RECORD_SIZE == REC_MUST_CHANGE + 4);

// Owner-only while a reader or writer has it open; no bits at rest.
const mode_t Open_mode = 0600;
const mode_t Rest_mode = 0;

void put_le(unsigned char *p, uint64_t v, int bytes)
{
  for (int i = 0; i < bytes; i++)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get_le(const unsigned char *p, int bytes)
{
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--)
    v = (v << 8) | p[i];
  return v;
}

// A field zero-filled after its text, so that no stray memory is stored.
void copy_text(char *to, const char *from)
{
  size_t n = from != nullptr ? strnlen(from, QN_PASSWD_TEXT_MAX) : 0;
  if (n > 0)
    memmove(to, from, n);
  memset(to + n, 0, QN_PASSWD_FIELD_SIZE - n);
}

// Decodes one record; false when it holds no user name.
bool decode_record(const BLOWFISH_KEY *key, const unsigned char *rec, passwd_t *entry)
{
  tEncyptedCredential credential;
  memcpy(credential.encryptUsernamePasswd, rec + REC_CREDENTIAL, sizeof credential);
  credential.encryptUsernamePasswd[32] = '\0';
  char group[QN_PASSWD_FIELD_SIZE];
  memcpy(group, rec + REC_GROUP, sizeof group);
  group[QN_PASSWD_TEXT_MAX] = '\0';
  char user[QN_PASSWD_FIELD_SIZE], passwd[QN_PASSWD_FIELD_SIZE];
  decrypt_credential(key, &credential, user, passwd);
  set_entry(entry, user, passwd, group, static_cast<time_t>(static_cast<int64_t>(get_le(rec + REC_EXPIRATION, 8))),
            static_cast<int32_t>(get_le(rec + REC_NUM_DAYS, 4)), static_cast<int32_t>(get_le(rec + REC_LOCKED, 4)),
            static_cast<int32_t>(get_le(rec + REC_MUST_CHANGE, 4)));
  explicit_bzero(passwd, sizeof passwd);
  return entry->username[0] != '\0';
}

// False only for an entry without a user name, which cannot be enciphered.
bool encode_record(const BLOWFISH_KEY *key, const passwd_t *entry, unsigned char *rec)
{
  memset(rec, 0, QN_PASSWD_RECORD_SIZE);
  tEncyptedCredential credential;
  if (encrypt_credential(key, entry->username, entry->passwd, &credential) != 0)
    return false;
  memcpy(rec + REC_CREDENTIAL, credential.encryptUsernamePasswd, sizeof credential);
  memcpy(rec + REC_GROUP, entry->group, strnlen(entry->group, QN_PASSWD_TEXT_MAX));
  put_le(rec + REC_EXPIRATION, static_cast<uint64_t>(static_cast<int64_t>(entry->expiration)), 8);
  put_le(rec + REC_LOCKED, static_cast<uint32_t>(entry->locked), 4);
  put_le(rec + REC_NUM_DAYS, static_cast<uint32_t>(entry->num_days), 4);
  put_le(rec + REC_MUST_CHANGE, static_cast<uint32_t>(entry->passwd_must_change), 4);
  return true;
}

// The installation's key, wiped when it goes.
class CredentialKey {
 public:
  CredentialKey() { usable_ = credential_key(&key_) == 0; }
  ~CredentialKey() { explicit_bzero(&key_, sizeof key_); }
  CredentialKey(const CredentialKey &) = delete;
  CredentialKey &operator=(const CredentialKey &) = delete;
  bool usable() const { return usable_; }
  const BLOWFISH_KEY *get() const { return &key_; }

 private:
  BLOWFISH_KEY key_;
  bool usable_ = false;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  // 0, or -1 when closing reported a failure (a write that did not land).
  int reset()
  {
    int r = fd_ >= 0 ? close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool read_all_of(int fd, std::string *bytes)
{
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    bytes->append(buf, static_cast<size_t>(n));
  }
}

// Reads the whole file; false when it cannot be read. Only a regular file
// is opened, and it goes back to mode 0 whatever happened.
bool read_passwd_bytes(const char *path, std::string *bytes)
{
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  chmod(path, Open_mode);
  Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && st.st_size > 0)
    bytes->reserve(static_cast<size_t>(st.st_size));
  bool ok = fd.get() >= 0 && read_all_of(fd.get(), bytes);
  fd.reset();
  chmod(path, Rest_mode);
  return ok;
}

void directory_of(const std::string &path, std::string *dir, std::string *base)
{
  size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (dir->empty())
    *dir = "/";
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the bytes into a new file beside the target, flushes it and renames
// it over the target, so that the old file or the new one is whole.
int replace_passwd_file(const char *path, const std::string &bytes)
{
  std::string dir, base;
  directory_of(path, &dir, &base);
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; attempt++) {
    tmp = dir + "/." + base + ".qnw" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    raw = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Open_mode);
    if (raw < 0 && errno != EEXIST)
      break;
  }
  if (raw < 0) {
    eprintf("Unable to open passwd file for write!\n");
    eperror(tmp.c_str());
    return 1;
  }
  Fd fd(raw);
  bool ok = qn_write_whole(fd.get(), bytes) && fsync(fd.get()) == 0 && fchmod(fd.get(), Rest_mode) == 0;
  ok = fd.reset() == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    eperror(path);
    eprintf("store_passwd_file() - Unable to write %s; it stays as it was.\n", path);
    unlink(tmp.c_str());
    return 1;
  }
  // The rename itself reaches the disk.
  Fd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0)
    fsync(dir_fd.get());
  return 0;
}

// The file's whole records and the key they are enciphered with.
class PasswdRecords {
 public:
  // 0 (a missing file has no records), or 1 with a message when the file
  // cannot be read or the key setting is unusable.
  int read(const char *path)
  {
    struct stat st;
    if (lstat(path, &st) != 0 && errno == ENOENT)
      return 0;
    if (!read_passwd_bytes(path, &bytes_) || !key_.usable()) {
      eprintf("load_passwd_file_local() - Unable to read %s\n", path);
      return 1;
    }
    if (size_t rest = bytes_.size() % QN_PASSWD_RECORD_SIZE)
      eprintf("load_passwd_file_local() - %s ends in %zu bytes that are not a whole record; ignored\n", path, rest);
    return 0;
  }
  size_t count() const { return bytes_.size() / QN_PASSWD_RECORD_SIZE; }
  const unsigned char *record(size_t i) const
  {
    return reinterpret_cast<const unsigned char *>(bytes_.data()) + i * QN_PASSWD_RECORD_SIZE;
  }
  const BLOWFISH_KEY *key() const { return key_.get(); }

 private:
  std::string bytes_;
  CredentialKey key_;
};

time_t expiration_after(int num_days, time_t now)
{
  return num_days != 0 ? now + static_cast<time_t>(num_days) * SECONDS_PER_DAY : 0;
}

// The caller's list, or one loaded from the file and freed when this goes.
class WorkingList {
 public:
  explicit WorkingList(passwd_list_t *given) : given_(given) {}
  ~WorkingList() { free_passwd_list(&loaded_); }
  WorkingList(const WorkingList &) = delete;
  WorkingList &operator=(const WorkingList &) = delete;
  int load()
  {
    return given_ != nullptr ? 0 : load_passwd_file_local(qn_passwd_file(), &loaded_);
  }
  passwd_list_t **head() { return given_ != nullptr ? &given_ : &loaded_; }

 private:
  passwd_list_t *given_;
  passwd_list_t *loaded_ = nullptr;
};

} // namespace

void set_entry(passwd_t *entry, const char *user, const char *passwd, const char *group, time_t expiration,
               int num_days, int locked, int must_change)
{
  copy_text(entry->username, user);
  copy_text(entry->passwd, passwd);
  copy_text(entry->group, group);
  entry->expiration = expiration;
  entry->num_days = num_days;
  entry->locked = locked;
  entry->passwd_must_change = must_change;
}

int append_passwd_entry(passwd_list_t **list, const passwd_t *entry)
{
  auto *node = static_cast<passwd_list_t *>(calloc(1, sizeof(passwd_list_t)));
  auto *copy = static_cast<passwd_t *>(malloc(sizeof(passwd_t)));
  if (node == nullptr || copy == nullptr) {
    free(node);
    free(copy);
    eprintf("append_passwd_entry(): out of memory\n");
    return 1;
  }
  *copy = *entry;
  node->entry = copy;
  passwd_list_t **at = list;
  while (*at != nullptr)
    at = &(*at)->next;
  *at = node;
  return 0;
}

passwd_t *find_passwd_entry(passwd_list_t *list, const char *user)
{
  if (user == nullptr)
    return nullptr;
  for (passwd_list_t *node = list; node != nullptr; node = node->next)
    if (strncmp(node->entry->username, user, QN_PASSWD_TEXT_MAX) == 0)
      return node->entry;
  return nullptr;
}

int passwd_list_count(const passwd_list_t *list)
{
  int n = 0;
  for (; list != nullptr; list = list->next)
    n++;
  return n;
}

void free_passwd_list(passwd_list_t **list)
{
  if (list == nullptr)
    return;
  passwd_list_t *node = *list;
  while (node != nullptr) {
    passwd_list_t *next = node->next;
    if (node->entry != nullptr)
      explicit_bzero(node->entry, sizeof(passwd_t));
    free(node->entry);
    free(node);
    node = next;
  }
  *list = nullptr;
}

int load_passwd_file_local(const char *path, passwd_list_t **list)
{
  free_passwd_list(list);
  PasswdRecords file;
  if (file.read(path) != 0)
    return 1;
  passwd_list_t **tail = list;
  for (size_t i = 0; i < file.count(); i++) {
    passwd_t entry;
    if (!decode_record(file.key(), file.record(i), &entry)) {
      eprintf("load_passwd_file_local() - %s: record %zu holds no user name; ignored\n", path, i + 1);
      continue;
    }
    int r = append_passwd_entry(tail, &entry);
    explicit_bzero(&entry, sizeof entry);
    if (r != 0) {
      free_passwd_list(list);
      return 1;
    }
    tail = &(*tail)->next;
  }
  return 0;
}

int find_passwd_user(const char *path, const char *user, passwd_t *entry, int *found, int *users)
{
  *found = 0;
  *users = 0;
  PasswdRecords file;
  if (file.read(path) != 0)
    return 1;
  // Names are enciphered block by block under one key, so the stored form of
  // the name sought is found without deciphering the others; a record whose
  // name field was padded otherwise is still found by the second pass.
  tEncyptedCredential sought;
  if (user != nullptr && encrypt_credential(file.key(), user, "", &sought) == 0) {
    for (size_t i = 0; i < file.count(); i++) {
      if (memcmp(file.record(i) + REC_CREDENTIAL, sought.encryptUsernamePasswd, QN_PASSWD_TEXT_MAX) == 0 &&
          decode_record(file.key(), file.record(i), entry) &&
          strncmp(entry->username, user, QN_PASSWD_TEXT_MAX) == 0) {
        *found = 1;
        *users = static_cast<int>(file.count());
        return 0;
      }
    }
  }
  for (size_t i = 0; i < file.count(); i++) {
    tEncyptedCredential credential;
    memcpy(credential.encryptUsernamePasswd, file.record(i) + REC_CREDENTIAL, sizeof credential);
    char name[QN_PASSWD_FIELD_SIZE];
    decrypt_credential_user(file.key(), &credential, name);
    if (name[0] == '\0')
      continue;
    ++*users;
    if (!*found && user != nullptr && strncmp(name, user, QN_PASSWD_TEXT_MAX) == 0)
      *found = decode_record(file.key(), file.record(i), entry);
  }
  return 0;
}

int store_passwd_file(passwd_list_t *list)
{
  const char *path = qn_passwd_file();
  CredentialKey key;
  if (!key.usable()) {
    eprintf("Unable to open passwd file for write!\n");
    return 1;
  }
  std::string bytes;
  unsigned char rec[QN_PASSWD_RECORD_SIZE];
  for (passwd_list_t *node = list; node != nullptr; node = node->next) {
    const passwd_t *entry = node->entry;
    if (strcmp(entry->group, QN_DELETE_ME_GROUP) == 0)
      continue;
    if (!encode_record(key.get(), entry, rec)) {
      eprintf("store_passwd_file() - an entry without a user name is not stored\n");
      continue;
    }
    bytes.append(reinterpret_cast<const char *>(rec), sizeof rec);
  }
  return replace_passwd_file(path, bytes);
}

int set_user(passwd_list_t *list, const char *user, const char *passwd, int must_change, const char *group,
             int num_days, int lock)
{
  if (user == nullptr || *user == '\0') {
    eprintf("set_user(): no user name given\n");
    return 1;
  }
  WorkingList work(list);
  if (int r = work.load())
    return r;
  const time_t now = time(nullptr);
  passwd_t *entry = find_passwd_entry(*work.head(), user);
  if (entry != nullptr) {
    time_t expiration = entry->expiration;
    const int old = entry->num_days;
    // Aging turned off moves the date back by the old days; with no days
    // the date is never looked at, and aging turned on again starts anew.
    if (old == 0)
      expiration = expiration_after(num_days, now);
    else if (old != num_days)
      expiration += static_cast<time_t>(num_days - old) * SECONDS_PER_DAY;
    char kept[QN_PASSWD_FIELD_SIZE];
    copy_text(kept, passwd != nullptr && *passwd != '\0' ? passwd : entry->passwd);
    set_entry(entry, user, kept, group, expiration, num_days, lock, must_change);
    explicit_bzero(kept, sizeof kept);
  } else {
    passwd_t fresh;
    set_entry(&fresh, user, passwd, group, expiration_after(num_days, now), num_days, lock, must_change);
    int r = append_passwd_entry(work.head(), &fresh);
    explicit_bzero(&fresh, sizeof fresh);
    if (r != 0)
      return r;
  }
  return store_passwd_file(*work.head());
}

int set_user_pw(passwd_list_t *list, const char *user, const char *passwd, const char *group)
{
  WorkingList work(list);
  if (int r = work.load())
    return r;
  passwd_t *entry = find_passwd_entry(*work.head(), user);
  if (entry == nullptr)
    return 1;
  time_t expiration = entry->expiration;
  if (entry->num_days != 0)
    expiration = expiration_after(entry->num_days, time(nullptr));
  set_entry(entry, entry->username, passwd, group, expiration, entry->num_days, entry->locked, 0);
  return store_passwd_file(*work.head());
}

const char *get_pwd_mode_txt(int mode)
{
  switch (mode) {
  case USE_QN_PASSWD:
    return "Quarn Password file";
  case USE_LOCAL_PASSWORD_FILE:
    return "Local Password file";
  default:
    return "Local and Quarn Password files";
  }
}
