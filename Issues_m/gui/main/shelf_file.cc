// The shelf file, written so that a planted link or file never gets the
// issues (or is emptied) instead.
#include "shelf_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qn_client_mode.h"
#include "qn_file.h"

namespace {

// The effective user is the owner of files this process creates, so a file made by an earlier run
// passes.
bool own_regular(const struct stat &st)
{
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

int write_local(const std::string &path, const std::vector<std::string> &lines)
{
  // There is no O_TRUNC, because an existing file must keep its contents until the owner check
  // below has passed. O_NONBLOCK makes opening a FIFO without a reader fail at once instead of
  // hanging the GUI.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  struct stat st {};
  // The checks use the descriptor, so they hold for the very file written even if the path is
  // renamed meanwhile.
  if (fstat(fd, &st) != 0 || !own_regular(st) || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  // On success the stream owns fd and fclose closes it; only a failed fdopen leaves it to be
  // closed here.
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    close(fd);
    return -1;
  }
  bool ok = true;
  for (const std::string &line : lines)
    ok = ok && fputs(line.c_str(), fp) >= 0;
  // fclose comes first so that the stream is closed even after a failed write, and because its
  // flush can be what reports a full disk.
  return fclose(fp) == 0 && ok ? 0 : -1;
}

// On the agent's host: a fresh name beside the file, written, renamed over
// it (a rename replaces a link, never what it points to).
int write_remote(const std::string &path, const std::vector<std::string> &lines)
{
  const int mode = QN_MODE_REMOTE;
  char *temp = qn_tempnam("/tmp", "QNSHF", mode);
  if (temp == nullptr)
    return -1;
  FILE *fp = qn_fopen(temp, "w", mode);
  if (fp == nullptr) {
    free(temp);
    return -1;
  }
  bool ok = true;
  for (const std::string &line : lines)
    ok = ok && qn_fwrite(line.data(), 1, line.size(), fp, mode) == line.size();
  ok = qn_fclose(fp, mode) == 0 && ok;
  // The mode is set before the rename, so the file never stands under its final name with wider
  // permissions.
  ok = ok && qn_chmod(temp, 0600, mode) == 0 && qn_rename(temp, path.c_str(), mode) == 0;
  if (!ok)
    qn_remove(temp, mode);
  free(temp);
  return ok ? 0 : -1;
}

} // namespace

std::string shelf_file_path()
{
  const char *user = getenv("USER");
  std::string name = user != nullptr ? user : "";
  if (user == nullptr) {
    struct passwd *pw = getpwuid(geteuid());
    name = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::to_string(geteuid());
  }
  char path[4200];
  snprintf(path, sizeof path, "%s/.QUARN.SHELF.%s", "/tmp", name.c_str());
  return path;
}

int write_shelf_file(const std::vector<std::string> &lines)
{
  const std::string path = shelf_file_path();
  return get_client_mode() == QN_MODE_REMOTE ? write_remote(path, lines) : write_local(path, lines);
}

void remove_shelf_file()
{
  const std::string path = shelf_file_path();
  if (get_client_mode() == QN_MODE_REMOTE) {
    struct qn_stat st {};
    const int mode = QN_MODE_REMOTE;
    if (qn_stat(path.c_str(), &st, mode) == 0 && qn_S_ISREG(st.st_mode, mode) &&
        st.st_uid == qn_geteuid(mode))
      qn_remove(path.c_str(), mode);
    return;
  }
  struct stat st {};
  // lstat looks at a link itself, which is no regular file, so a link is left in place.
  if (lstat(path.c_str(), &st) == 0 && own_regular(st))
    unlink(path.c_str());
}
