// Steps of the operation sequences on a borrowed version-control daemon.
#include "vcs_steps.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_argv.h"
#include "command_log.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_shell_quote.h"

namespace {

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
  memset(r, 0, sizeof *r);
  r->vcs_cmd = cmd;
  r->is_binary = is_binary;
  r->expand_keywords = keywords;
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

// The copy keeps the source's own mode, so that nobody else may rewrite
// the user's text.
int vcs_backup_copy(const std::string &src, std::string *backup_path)
{
  std::string dir = ".";
  std::string base = src;
  size_t slash = src.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : src.substr(0, slash);
    base = src.substr(slash + 1);
  }
  std::string backup = (dir == "/" ? "/" : dir + "/") + "..." + base;
  if (backup_path != nullptr)
    *backup_path = backup;
  if (int r = vcs_rm_f(backup.c_str()))
    return r;
  const char *cp[] = {"/bin/cp", src.c_str(), backup.c_str(), nullptr};
  if (int r = do_cmd_argv(cp))
    return r;
  struct stat st;
  char mode[16];
  snprintf(mode, sizeof mode, "%o", stat(src.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0600u);
  const char *ch[] = {"/bin/chmod", mode, backup.c_str(), nullptr};
  return do_cmd_argv(ch);
}

std::string vcs_join(const char *dir, const char *name)
{
  std::string d = dir != nullptr ? dir : "";
  std::string n = name != nullptr ? name : "";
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
  mode_t m = (st.st_mode & 07777) | static_cast<mode_t>(mode);
  if (readonly)
    m &= ~static_cast<mode_t>(0222);
  chmod(dest, m);
}
