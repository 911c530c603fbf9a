// The binary store: each version's bytes compressed under
// <archive>/BINARY/<folder>/<name>@<version>.Z, those of removed files under
// <archive>/Delete/Archive/BINARY. The universe's own Scripts/compress and
// Scripts/zcat are used when the daemon may run them, gzip otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"
#include "vcsd_state.h"
#include "vcsd_version.h"

namespace {

std::string Pushed_from;

void log_text(const char *fmt, const std::string &a, const std::string &b = "")
{
  char text[9000];
  snprintf(text, sizeof text, fmt, a.c_str(), b.c_str());
  append_to_log(text);
}

// Executable by this process by the bits that apply to it: the owner's when
// it owns the script, else the group's when it is of the script's group,
// else the others'.
bool may_run(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (st.st_uid == geteuid())
    return (st.st_mode & S_IXUSR) != 0;
  if (st.st_gid == getegid())
    return (st.st_mode & S_IXGRP) != 0;
  return (st.st_mode & S_IXOTH) != 0;
}

std::string universe_script(const char *name, const char *fallback)
{
  const std::string path = std::string(qn_universe_dir()) + "/Scripts/" + name;
  return may_run(path) ? shell_quote(path.c_str()) : fallback;
}

std::string store_name(const char *filename)
{
  std::vector<char> out(strlen(filename) + 1);
  filename_proper(filename, out.data());
  return out.data();
}

std::string dir_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkdir -p without a shell: the name is made exactly as it is.
int make_dirs(const std::string &dir)
{
  for (size_t at = 1; at <= dir.size(); at++) {
    if (at != dir.size() && dir[at] != '/')
      continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) {
      log_text("Unable to create directory %s - %s\n", part, strerror(errno));
      return 1;
    }
  }
  return 0;
}

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

} // namespace

int push_dir(const char *dir)
{
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr)
    return -1;
  if (chdir(dir) != 0)
    return -1;
  Pushed_from = here;
  return 0;
}

int pop_dir()
{
  if (Pushed_from.empty())
    return -1;
  int r = chdir(Pushed_from.c_str());
  Pushed_from.clear();
  return r == 0 ? 0 : -1;
}

int create_binary_placeholder(const char *dir, const char *name)
{
  const std::string path = std::string(dir) + "/" + name;
  return qn_file_write(path.c_str(), BINARY_PLACEHOLDER, strlen(BINARY_PLACEHOLDER), 0, QN_MODE_LOCAL) == 0 ? 0 : -1;
}

int compress_file(const char *source, std::string *result)
{
  dprintf("compress_file()\n");
  const char *tmp = getenv("QUARN_TMP");
  char *name = qn_tempnam(tmp, "QNBIN", QN_MODE_LOCAL);
  if (name == nullptr) {
    log_text("Unable to create temporary file %s/QNBIN...\n", tmp != nullptr ? tmp : "");
    return 1;
  }
  const std::string copy = name;
  free(name);
  int r = copy_file(source, copy.c_str());
  if (r != 0) {
    log_text("Unable to copy %s to %s\n", source, copy);
    return r;
  }
  const std::string packed = copy + ".Z";
  const std::string line = universe_script("compress", "gzip") + " -fc " + shell_quote(last_part(copy).c_str()) +
                           " > " + shell_quote(last_part(packed).c_str());
  dprintf("[%s]\n", line.c_str());
  r = push_dir(dir_part(copy).c_str());
  if (r == 0) {
    r = do_cmd(line.c_str());
    pop_dir();
  } else {
    log_text("Unable to enter %s%s\n", dir_part(copy));
  }
  unlink(copy.c_str());
  // Some compressors end with 2 when they only warn.
  if (r != 0 && r != 2) {
    unlink(packed.c_str());
    return r;
  }
  // The redirection makes the file in any case: an empty one was not
  // written (a compressed stream is never empty).
  struct stat st;
  if (stat(packed.c_str(), &st) != 0 || st.st_size == 0) {
    unlink(packed.c_str());
    log_text("Compress did not create %s\n", packed);
    return 1;
  }
  *result = packed;
  return 0;
}

int put_binary_file(const char *compressed, const char *filename, const char *version)
{
  dprintf("put_binary_file()\n");
  const std::string name = store_name(filename);
  const std::string archive = qn_archive_dir();
  const std::string folder = name.find('/') == std::string::npos ? "." : dir_part(name);
  const std::string dir = archive + "/BINARY/" + folder;
  if (!qn_dir_exists(dir.c_str(), QN_MODE_LOCAL) && make_dirs(dir) != 0)
    return 1;
  const std::string target = archive + "/BINARY/" + name + "@" + version + ".Z";
  // Copied beside its place and renamed into it: a version is whole or absent.
  const std::string part = target + ".part";
  int r = copy_file(compressed, part.c_str());
  if (r == 0 && rename(part.c_str(), target.c_str()) != 0)
    r = -1;
  if (r != 0) {
    unlink(part.c_str());
    log_text("Unable to copy %s to %s\n", compressed, target);
    return r;
  }
  unlink(compressed);
  return 0;
}

int get_binary_file(const char *filename, const char *dest, const char *version, int deleted)
{
  std::string base = qn_archive_dir();
  const std::string suffix = "Archive/Delete/Archive";
  if (deleted && (base.size() < suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0))
    base += "/Delete/Archive";
  const std::string name = store_name(filename);
  std::string stored = base + "/BINARY/" + name + "@" + version + ".Z";
  if (deleted) {
    const std::string path = base + "/BINARY/" + name;
    const size_t dot = path.rfind('.');
    const size_t name_dot = name.rfind('.');
    if (dot != std::string::npos && name_dot != std::string::npos)
      stored = path.substr(0, dot) + "@" + version + ".Z" + name.substr(name_dot);
  }
  if (unlink(dest) != 0 && errno != ENOENT) {
    log_text("Unable to remove %s - %s\n", dest, strerror(errno));
    return 1;
  }
  if (push_dir(dir_part(stored).c_str()) != 0) {
    log_text("Unable to enter %s - %s\n", dir_part(stored), strerror(errno));
    return 1;
  }
  const std::string expander = universe_script("zcat", "gunzip -c ");
  std::string expand = last_part(stored);
  if (deleted) {
    // A removed file's version is renamed on its first expansion, once.
    const std::string renamed = expand + ".Z";
    if (!exists(renamed) && rename(expand.c_str(), renamed.c_str()) != 0) {
      int e = errno;
      log_text("Unable to rename %s - %s\n", stored, strerror(e));
      pop_dir();
      return e != 0 ? e : 1;
    }
    expand = renamed;
  }
  const std::string line = expander + " " + shell_quote(expand.c_str()) + " > " + shell_quote(dest);
  dprintf("[%s]\n", line.c_str());
  int r = do_cmd(line.c_str());
  pop_dir();
  return r;
}
