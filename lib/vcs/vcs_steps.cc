// Steps of the operation sequences on a borrowed version-control daemon.
#include "vcs_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "command_argv.h"
#include "command_log.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_shell_quote.h"
#include "qn_write_whole.h"

namespace {

// Copies a text with its terminator, so a 16-byte field takes at most 15 characters. A longer text
// is refused, not cut, since a cut path or version could name something else. Null counts as
// empty.
bool put_field(char *field, size_t size, const char *text, const char *fn, const char *what)
{
  if (text == nullptr)
    text = "";
  if (strlen(text) >= size) {
    char msg[256];
    snprintf(msg, sizeof msg, "%s(): %s longer than %zu characters", fn, what, size - 1);
    eprintf("%s\n", msg);
    append_to_log(msg);
    return false;
  }
  memcpy(field, text, strlen(text) + 1);
  return true;
}

// "..." and the base name, beside the source.
std::string backup_name(const std::string &src)
{
  // "a.c" gives "./...a.c", "src/a.c" gives "src/...a.c" and "/a.c" gives "/...a.c"; the root is
  // handled apart so that its slash is not doubled.
  std::string dir = ".";
  std::string base = src;
  size_t slash = src.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : src.substr(0, slash);
    base = src.substr(slash + 1);
  }
  return (dir == "/" ? "/" : dir + "/") + "..." + base;
}

} // namespace

bool vcs_no_daemon(int sock, const char *fn)
{
  if (sock != 0)
    return false;
  append_to_log((std::string(fn) + "(): No Vcs Daemon Connection").c_str());
  return true;
}

bool vcs_fill_request(vcs_request_t *r, int cmd, int is_binary, int keywords, const char *filename, const char *rev,
                      const char *rev2, const char *title, const char *fn)
{
  // Clears the whole record, so the bytes behind each text hold no leftover stack contents.
  memset(r, 0, sizeof *r);
  r->vcs_cmd = cmd;
  r->is_binary = is_binary;
  r->expand_keywords = keywords;
  // Stops at the first text that does not fit, so one field is reported. The record is then only
  // partly filled and must not be sent.
  return put_field(r->group_name, sizeof r->group_name, qn_group_name(), fn, "group") &&
         put_field(r->filename, sizeof r->filename, filename, fn, "item path") &&
         put_field(r->rev, sizeof r->rev, rev, fn, "version") &&
         put_field(r->rev2, sizeof r->rev2, rev2, fn, "second version") &&
         put_field(r->title, sizeof r->title, title, fn, "title");
}

int run_action_script(const char *script, const char *action, std::initializer_list<const char *> args)
{
  if (script == nullptr || *script == '\0')
    return 0;
  setenv("QUARN_ACTION", action, 1);
  // The script text is taken as shell text and may hold words of its own; only the arguments are
  // quoted. A null argument becomes an empty word, so those after it keep their positions.
  std::string line = script;
  for (const char *a : args) {
    line += ' ';
    line += shell_quote(a != nullptr ? a : "");
  }
  return do_cmd(line.c_str());
}

int vcs_rm_f(const char *path)
{
  const char *argv[] = {"/bin/rm", "-f", path, nullptr};
  return do_cmd_argv(argv);
}

int vcs_backup_copy_here(const std::string &src, std::string *backup_path)
{
  const std::string backup = backup_name(src);
  if (backup_path != nullptr)
    *backup_path = backup;
  // Reads errno when called, so it must run before any close or other call that could change it.
  auto failed = [&](const char *step, const std::string &path) {
    const std::string text = "Backup copy of " + src + ": " + step + " " + path + ": " + strerror(errno);
    append_to_log(text.c_str());
    return 1;
  };
  // An old backup has to go first: the O_EXCL creation below fails on an existing name.
  if (unlink(backup.c_str()) != 0 && errno != ENOENT)
    return failed("cannot remove", backup);
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return failed("cannot open", src);
  struct stat st;
  const bool stated = fstat(in, &st) == 0;
  // Opening a directory for reading succeeds, so it is caught here, with errno set by hand for the
  // message.
  if (!stated || S_ISDIR(st.st_mode)) {
    if (stated)
      errno = EISDIR;
    int r = failed("cannot copy", src);
    close(in);
    return r;
  }
  // Made private first; the source's own mode is set once the text is in.
  int out = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int r = failed("cannot create", backup);
    close(in);
    return r;
  }
  const size_t size = 1 << 17;
  std::unique_ptr<char[]> buf(new char[size]);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.get(), size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      failed("cannot read", src);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    if (!qn_write_whole(out, buf.get(), static_cast<size_t>(n))) {
      failed("cannot write", backup);
      ok = false;
      break;
    }
  }
  close(in);
  // The mask drops the file type: 0100644 becomes 0644.
  if (ok && fchmod(out, st.st_mode & 07777) != 0) {
    failed("cannot set the mode of", backup);
    ok = false;
  }
  // Close may report a late write error, which also spoils the copy. It runs in any case, but adds
  // a message only when no step failed before.
  if (close(out) != 0 && ok) {
    failed("cannot write", backup);
    ok = false;
  }
  if (ok)
    return 0;
  // A cut copy would pass for the user's text.
  unlink(backup.c_str());
  return 1;
}

std::string vcs_join(const char *dir, const char *name)
{
  std::string d = dir != nullptr ? dir : "";
  std::string n = name != nullptr ? name : "";
  // An empty dir gives the bare name, not "/name", which would point at the root.
  return d.empty() ? n : d + "/" + n;
}

void vcs_set_local_mode(const char *dest, int mode, bool readonly)
{
  struct stat st;
  if (stat(dest, &st) != 0) {
    if (readonly)
      chmod(dest, static_cast<mode_t>(mode | 0400));
    return;
  }
  // The bits of mode are added to those the file has, and write bits are cleared last: 0644 with
  // mode 0111 gives 0755, or 0555 when readonly.
  mode_t m = (st.st_mode & 07777) | static_cast<mode_t>(mode);
  if (readonly)
    m &= ~static_cast<mode_t>(0222);
  chmod(dest, m);
}
