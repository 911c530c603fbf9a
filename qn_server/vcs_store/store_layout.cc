// The sub-commands that change the store's layout for the central server:
// rename a file or folder, remove an empty folder, move or copy a file out
// to another place of the group. A file's edit record (its p-file) goes
// where its s-file goes; CSSC's lock is held on every name touched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qn_write_whole.h"
#include "vcs_store.h"

namespace {


int require_dir(const store_args &a, const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return store_fail_errno(a, path);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return store_fail_errno(a, path);
  }
  return 0;
}

int require_store(const store_args &a)
{
  return require_dir(a, store_path(a, {}));
}

// A store file named by a store-relative name (a new name is held to the
// rules for new names), below the base components when given.
int named_file(const store_args &a, const char *name, bool is_new, const std::vector<std::string> &base,
               store_file *f)
{
  std::vector<std::string> parts;
  std::string why = store_components(name, false, parts);
  if (why.empty() && is_new)
    why = new_name_refusal(name);
  if (!why.empty())
    return store_fail(a, name != nullptr ? name : "", why);
  f->base = parts.back();
  parts.pop_back();
  std::vector<std::string> dir = base;
  dir.insert(dir.end(), parts.begin(), parts.end());
  f->dir = store_path(a, dir);
  return 0;
}

// The -p components of mv and cp; none when -p is absent or ".".
int base_parts(const store_args &a, std::vector<std::string> &parts)
{
  parts.clear();
  if (a.base == nullptr)
    return 0;
  std::string why = store_components(a.base, true, parts);
  return why.empty() ? 0 : store_fail(a, a.base, why);
}

int require_s_file(const store_args &a, const store_file &f)
{
  struct stat st;
  if (lstat(f.s_file().c_str(), &st) != 0)
    return store_fail_errno(a, f.s_file());
  if (!S_ISREG(st.st_mode))
    return store_fail(a, f.s_file(), "not a regular file");
  return 0;
}

// Fails at once when a destination name is taken, before any lock is
// waited for (a rename onto itself would wait for its own lock).
int require_free(const store_args &a, const std::vector<std::string> &paths)
{
  for (const std::string &p : paths) {
    int there = path_exists(p);
    if (there == 1)
      errno = EEXIST;
    if (there != 0)
      return store_fail_errno(a, p);
  }
  return 0;
}

int move_file(const store_args &a, const store_file &from, const store_file &to)
{
  if (require_s_file(a, from) != 0 || require_dir(a, to.dir) != 0 ||
      require_free(a, {to.s_file(), to.p_file()}) != 0)
    return STORE_FAILED;
  store_lock from_lock(from.dir, from.base);
  store_lock to_lock(to.dir, to.base);
  if (from_lock.take(a) != 0 || to_lock.take(a) != 0)
    return STORE_FAILED;

  const int has_p = path_exists(from.p_file());
  if (has_p < 0)
    return store_fail_errno(a, from.p_file());
  if (rename_noreplace(from.s_file(), to.s_file()) != 0)
    return store_fail_errno(a, errno == EEXIST ? to.s_file() : from.s_file());
  if (has_p == 1 && rename_noreplace(from.p_file(), to.p_file()) != 0) {
    const int e = errno;
    const std::string failed = e == EEXIST ? to.p_file() : from.p_file();
    // The s-file goes back, so that the pair stays together.
    if (rename_noreplace(to.s_file(), from.s_file()) != 0)
      store_fail(a, to.s_file(), std::string("not moved back: ") + strerror(errno));
    errno = e;
    return store_fail_errno(a, failed);
  }
  sync_dir(from.dir);
  if (to.dir != from.dir)
    sync_dir(to.dir);
  return STORE_OK;
}

// Copies into CSSC's own name for an s-file in the making (x.<name>, ours
// while we hold z.<name>), flushes it and renames it into place.
int copy_file(const store_args &a, const store_file &from, const store_file &to)
{
  if (require_s_file(a, from) != 0 || require_dir(a, to.dir) != 0 || require_free(a, {to.s_file()}) != 0)
    return STORE_FAILED;
  store_lock from_lock(from.dir, from.base);
  store_lock to_lock(to.dir, to.base);
  if (from_lock.take(a) != 0 || to_lock.take(a) != 0)
    return STORE_FAILED;

  unique_fd in(open(from.s_file().c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (in.fd < 0 || fstat(in.fd, &st) != 0)
    return store_fail_errno(a, from.s_file());
  const std::string tmp = to.dir + "/x." + to.base;
  // Left by a copy that did not finish; the lock makes it nobody's now.
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT)
    return store_fail_errno(a, tmp);
  unique_fd out(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return store_fail_errno(a, tmp);

  std::string failed_at;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      failed_at = from.s_file();
      break;
    }
    if (n == 0)
      break;
    if (!qn_write_whole(out.fd, buf, static_cast<size_t>(n))) {
      failed_at = tmp;
      break;
    }
  }
  if (failed_at.empty() && (fchmod(out.fd, st.st_mode & 07777) != 0 || fsync(out.fd) != 0))
    failed_at = tmp;
  if (failed_at.empty() && out.release_close() != 0)
    failed_at = tmp;
  if (failed_at.empty() && rename_noreplace(tmp, to.s_file()) != 0)
    failed_at = errno == EEXIST ? to.s_file() : tmp;
  if (!failed_at.empty()) {
    const int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return store_fail_errno(a, failed_at);
  }
  sync_dir(to.dir);
  return STORE_OK;
}

// Takes CSSC's lock of every s-file below a directory.
int lock_tree(const store_args &a, const std::string &dir, store_locks &locks)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return store_fail_errno(a, dir);
  std::vector<std::string> subdirs;
  std::vector<std::string> files;
  errno = 0;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      subdirs.push_back(name);
    else if (S_ISREG(st.st_mode) && name.size() > 2 && name.compare(0, 2, "s.") == 0)
      files.push_back(name.substr(2));
  }
  closedir(d);
  for (const std::string &base : files) {
    locks.push_back(std::make_unique<store_lock>(dir, base));
    if (locks.back()->take(a) != 0)
      return STORE_FAILED;
  }
  for (const std::string &sub : subdirs)
    if (lock_tree(a, dir + "/" + sub, locks) != 0)
      return STORE_FAILED;
  return 0;
}

std::string parent_of(const std::string &path)
{
  return path.substr(0, path.rfind('/'));
}

} // namespace

int store_vcs_dir(const store_args &)
{
  printf("%s\n", STORE_DIR_NAME);
  return fflush(stdout) == 0 ? STORE_OK : STORE_FAILED;
}

int store_ren(const store_args &a)
{
  store_file from, to;
  if (require_store(a) != 0 || named_file(a, a.name, false, {}, &from) != 0 ||
      named_file(a, a.new_name, true, {}, &to) != 0)
    return STORE_FAILED;
  return move_file(a, from, to);
}

int store_ren_folder(const store_args &a)
{
  std::vector<std::string> old_parts, new_parts;
  std::string why = store_components(a.name, false, old_parts);
  if (!why.empty())
    return store_fail(a, a.name, why);
  why = store_components(a.new_name, false, new_parts);
  if (why.empty())
    why = new_name_refusal(a.new_name);
  if (!why.empty())
    return store_fail(a, a.new_name, why);
  if (require_store(a) != 0)
    return STORE_FAILED;

  const std::string from = store_path(a, old_parts);
  const std::string to = store_path(a, new_parts);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0)
    return store_fail_errno(a, from);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return store_fail_errno(a, from);
  }
  if (require_dir(a, parent_of(to)) != 0 || require_free(a, {to}) != 0)
    return STORE_FAILED;
  store_locks locks;
  if (lock_tree(a, from, locks) != 0)
    return STORE_FAILED;
  if (rename_noreplace(from, to) != 0)
    return store_fail_errno(a, errno == EEXIST || errno == ENOTEMPTY ? to : from);
  for (auto &l : locks)
    l->moved(from, to);
  sync_dir(parent_of(from));
  if (parent_of(to) != parent_of(from))
    sync_dir(parent_of(to));
  return STORE_OK;
}

int store_rmdir(const store_args &a)
{
  std::vector<std::string> parts;
  std::string why = store_components(a.name, false, parts);
  if (!why.empty())
    return store_fail(a, a.name, why);
  if (require_store(a) != 0)
    return STORE_FAILED;
  const std::string dir = store_path(a, parts);
  if (rmdir(dir.c_str()) != 0)
    return store_fail_errno(a, dir);
  sync_dir(parent_of(dir));
  return STORE_OK;
}

int store_mv(const store_args &a)
{
  std::vector<std::string> base;
  store_file from, to;
  if (require_store(a) != 0 || base_parts(a, base) != 0 || named_file(a, a.name, false, base, &from) != 0 ||
      confined_destination(a, &to) != 0)
    return STORE_FAILED;
  return move_file(a, from, to);
}

int store_cp(const store_args &a)
{
  std::vector<std::string> base;
  store_file from, to;
  if (require_store(a) != 0 || base_parts(a, base) != 0 || named_file(a, a.name, false, base, &from) != 0 ||
      confined_destination(a, &to) != 0)
    return STORE_FAILED;
  return copy_file(a, from, to);
}
