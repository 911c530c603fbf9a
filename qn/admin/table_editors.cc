// The editors of whole table files: a group's action scripts, the roles and
// the access lists of a group, the universe or the login manager, and the
// login manager's settings file. A write keeps a time-stamped copy of the
// old file while it lasts, writes the new one whole beside it, flushes it
// and renames it over the old one, so that a reader always finds the old
// table or the new one and a cut transfer changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "access_lists.h"
#include "admin_groups.h"
#include "admin_paths.h"
#include "admin_requests.h"
#include "admin_rights.h"
#include "client_server.h"
#include "client_timeout.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "received_text.h"
#include "replacement_file.h"
#include "sock_transfer.h"
#include "table_editors.h"
#include "quarn_d.h"
#include "table_text.h"

namespace {

const char Module[] = "quarn_d_table_editors";
const char Lm_group[] = " ;;LM;; ";

// The path the last build_*_filename set, "" when the group named none.
std::string Editor_file;

int answer(int sock, int value, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), what);
  return 0;
}

bool no_group(const char *group) { return group == nullptr || *group == '\0'; }
bool lm_group(const char *group) { return group != nullptr && strcmp(group, Lm_group) == 0; }

std::string in_dir(const char *dir, const char *name)
{
  return dir != nullptr && strcmp(dir, "NULL") != 0 ? std::string(dir) + "/" + name : "";
}

// The table of the current group when it is one of the universe.
std::string current_table(const char *name)
{
  return current_group_is_universe_group() ? table_path(name) : "";
}

// A named group, made current; its table.
std::string group_table(const char *group, const char *name)
{
  return select_universe_group(group) ? table_path(name) : "";
}

std::string dir_of(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string trimmed(const std::string &line)
{
  size_t b = 0, e = line.size();
  while (b < e && isspace(static_cast<unsigned char>(line[b])))
    b++;
  while (e > b && isspace(static_cast<unsigned char>(line[e - 1])))
    e--;
  return line.substr(b, e - b);
}

// The first word of the text (ended by a blank or TAB) and the rest after
// the blanks that follow it.
bool split_word(const std::string &text, std::string *word, std::string *rest)
{
  const size_t end = text.find_first_of(" \t");
  if (end == std::string::npos)
    return false;
  *word = text.substr(0, end);
  const size_t next = text.find_first_not_of(" \t", end);
  if (next == std::string::npos)
    return false;
  *rest = text.substr(next);
  return true;
}

// The lines of a table worth reading: trimmed, without empty lines and
// comments; read whole however long.
std::vector<std::string> table_lines(const std::string &path)
{
  std::vector<std::string> lines;
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return lines;
  char *buf = nullptr;
  size_t cap = 0;
  while (getline(&buf, &cap, fp) >= 0) {
    const std::string line = trimmed(buf);
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  }
  free(buf);
  fclose(fp);
  return lines;
}

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The new table's text goes to its file in pieces of about this size.
const size_t Write_piece = 64 * 1024;

// Copies what is left of in to out: by the kernel where the file system
// can, else through a buffer.
bool copy_bytes(int in, int out)
{
  bool first = true;
  for (;;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0)
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      break;
    if (n < 0)
      return false;
    first = false;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0)
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n)
      return false;
  }
}

// A copy of the old table under "<path>.<seconds>" while an update lasts;
// removed when the update ends, however it ends.
class Backup {
 public:
  // false when the old file exists and could not be copied.
  bool make(const std::string &path)
  {
    if (!exists(path))
      return true;
    name_ = path + "." + std::to_string(static_cast<long>(time(nullptr)));
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
      return false;
    int fd = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
      made_ = true;
      ok = copy_bytes(in, fd);
      close(fd);
    }
    close(in);
    dprintf("backup of [%s] as [%s]: %s\n", path.c_str(), name_.c_str(), ok ? "made" : "failed");
    return ok;
  }
  const std::string &name() const { return name_; }
  ~Backup()
  {
    if (made_ && unlink(name_.c_str()) == 0)
      dprintf("backup [%s] removed\n", name_.c_str());
  }

 private:
  std::string name_;
  bool made_ = false;
};

// The log of an update: a client-named output file, or none.
class UpdateLog {
 public:
  explicit UpdateLog(const char *path) : fp_(open_output_file(path)) {}
  void say(const char *format, const std::string &a = "", const std::string &b = "")
  {
    if (fp_) {
      fprintf(fp_.get(), format, a.c_str(), b.c_str());
      fflush(fp_.get());
    }
  }
  void close() { fp_.reset(); }

 private:
  output_file_t fp_;
};

// The texts of one editor's update.
struct editor_t {
  const char *what;
  const char *title;
  const char *move_error;
  const char *updating;
  const char *complete;
  int fields;
  std::string (*locate)(const char *group);
};

// Whether the tool's user may write the table the group names.
bool may_write(const char *group, bool lm_table)
{
  return lm_table && lm_group(group) ? tool_owns_lm_dir() : tool_is_administrator();
}

// The common write of Actions, Roles and access lists.
int put_table(int sock, const editor_t &ed, bool lm_table)
{
  const char *what = ed.what;
  ReceivedText log_path, group;
  QN_CHECK_STEP(log_path.receive_null(sock), what);
  // The log is begun once the request's first items are here: a request
  // cut short before them leaves nothing behind.
  QN_CHECK_STEP(group.receive_null(sock), what);
  UpdateLog log(log_path.get());
  log.say(ed.title);
  const std::string path = ed.locate(group.get());
  if (!may_write(group.get(), lm_table)) {
    eprintf("%s: %s refused for %s\n", QUARN_D_PROG_ID, what, refused_user());
    log.say("\nError: %s may not change this table\n\n", refused_user());
    return answer(sock, 0, what);
  }
  Backup backup;
  std::string confined;
  if (path.empty() || !qn_file_inside(path.c_str(), dir_of(path).c_str(), &confined) || !backup.make(confined)) {
    log.say(ed.move_error, path, backup.name());
    return answer(sock, 0, what);
  }
  QN_CHECK_STEP(answer(sock, 1, what), what);
  info_type_t nature;
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), what);
  if (n < 0 || n > QN_MAX_WIRE_ARRAY) {
    qn_check_ret(Module, __LINE__, what, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  std::unique_ptr<ReplacementFile> out;
  if (n > 0) {
    out = std::make_unique<ReplacementFile>(confined.c_str(), 0);
    if (out->open())
      log.say(ed.updating, path);
    else
      log.say("Error: Unable to open [%s] for write\n", path);
  }
  // The entries' strings are taken in as runs of the items that have come,
  // rather than with two receives each; an item not whole yet is waited
  // for as any receive waits. Each is flattened straight into the new
  // table's text, which goes to the file in large pieces.
  int64_t remaining = static_cast<int64_t>(n) * ed.fields;
  std::string text;
  if (n > 0)
    text.reserve(Write_piece + 4096);
  size_t line_start = 0;
  int field = 0, entry = 0;
  auto add_field = [&](const char *bytes, size_t size) {
    if (field > 0)
      text += '\t';
    append_flattened(&text, bytes, size);
    if (++field < ed.fields)
      return;
    dprintf("%s: entry %d: %s\n", what, entry, text.substr(line_start).c_str());
    text += '\n';
    field = 0;
    entry++;
    if (text.size() >= Write_piece) {
      if (out->open())
        out->write(text.data(), text.size());
      text.clear();
    }
    line_start = text.size();
  };
  while (remaining > 0) {
    const int want = static_cast<int>(std::min<int64_t>(remaining, INT32_MAX));
    qn_take_strings_ahead(sock, want);
    int got = qn_take_held_string_views(sock, want, add_field);
    if (got == 0) {
      char *raw = nullptr;
      const int ret = qn_recv_string(sock, &raw);
      qn_owned_text one(raw);
      QN_CHECK_STEP(ret, what);
      add_field(raw != nullptr ? raw : "", raw != nullptr ? strlen(raw) : 0);
      got = 1;
    }
    remaining -= got;
  }
  if (out != nullptr && out->open() && !text.empty())
    out->write(text.data(), text.size());
  if (n > 0 && (!out->open() || !out->commit())) {
    if (out->open())
      log.say("Error: Unable to open [%s] for write\n", path);
    return answer(sock, 0, what);
  }
  if (n == 0 && exists(confined) && unlink(confined.c_str()) != 0) {
    log.say("Error: Unable to open [%s] for write\n", path);
    return answer(sock, 0, what);
  }
  if (lm_table) {
    log.say("\nAccess list reloaded\n");
    reload_access_list();
  }
  log.say(ed.complete);
  log.close();
  return answer(sock, 1, what);
}

// Actions and Roles: per entry 1 and its fields, then 0.
int get_table(int sock, const std::string &path, int fields, const char *what)
{
  dprintf("%s: [%s]\n", what, path.c_str());
  for (const std::string &line : path.empty() ? std::vector<std::string>{} : table_lines(path)) {
    std::string first, rest, second, third;
    if (!split_word(line, &first, &rest))
      continue;
    if (fields == 3 && !split_word(rest, &second, &third))
      continue;
    QN_CHECK_STEP(answer(sock, 1, what), what);
    QN_CHECK_STEP(qn_send_string(sock, first.c_str()), what);
    if (fields == 3) {
      QN_CHECK_STEP(qn_send_string(sock, second.c_str()), what);
      QN_CHECK_STEP(qn_send_string(sock, third.c_str()), what);
    } else {
      QN_CHECK_STEP(qn_send_string(sock, rest.c_str()), what);
    }
  }
  return answer(sock, 0, what);
}

std::string actions_file(const char *group)
{
  return no_group(group) ? current_table("Actions") : lm_group(group) ? "" : group_table(group, "Actions");
}

std::string roles_file(const char *group)
{
  build_role_filename(group);
  return Editor_file;
}

std::string access_file(const char *group)
{
  build_access_list_filename(group);
  return Editor_file;
}

const editor_t Actions_editor = {"admin_put_actions",
                                 "Actions File Update Log\n\n\n",
                                 "\nError: Unable to move actions file [%s] to [%s]\n\n",
                                 "\n\tUpdating actions file %s\n",
                                 "\nActions file update complete\n",
                                 3,
                                 actions_file};
const editor_t Roles_editor = {"admin_put_roles",
                               "Roles Update Log\n\n\n",
                               "\nError: Unable to move roles file [%s] to [%s]\n\n",
                               "\n\tUpdating roles file %s\n",
                               "\nRoles file update complete\n",
                               2,
                               roles_file};
const editor_t Access_editor = {"admin_put_access_list",
                                "Access List Update Log\n\n\n",
                                "\nError: Unable to move Access_list file [%s] to [%s]\n\n",
                                "\n\tUpdating access list file %s\n",
                                "\n\nAccess list file update complete\n",
                                2,
                                access_file};

int recv_group(int sock, ReceivedText *group, const char *what)
{
  QN_CHECK_STEP(group->receive_null(sock), what);
  return 0;
}

std::string lm_conf_path() { return in_dir(qn_license_dir(), "License.conf"); }

} // namespace

void build_role_filename(const char *group)
{
  if (no_group(group))
    Editor_file = in_dir(qn_universe_dir(), "Tables/Roles");
  else if (lm_group(group))
    Editor_file = current_table("Roles");
  else
    Editor_file = group_table(group, "Roles");
}

void build_access_list_filename(const char *group)
{
  if (no_group(group))
    Editor_file = in_dir(qn_universe_dir(), "Tables/Access_list");
  else if (lm_group(group))
    Editor_file = in_dir(qn_license_dir(), "LM_Access_list");
  else
    Editor_file = group_table(group, "Access_list");
}

int check_action_file(int sock)
{
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, "check_action_file"), "check_action_file");
  const std::string path = actions_file(group.get());
  return answer(sock, !path.empty() && dir_writeable(dir_of(path).c_str()) == 1 ? 1 : 0, "check_action_file");
}

int admin_get_actions(int sock)
{
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, "admin_get_actions"), "admin_get_actions");
  return get_table(sock, actions_file(group.get()), 3, "admin_get_actions");
}

int admin_put_actions(int sock) { return put_table(sock, Actions_editor, false); }

int check_roles_file(int sock)
{
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, "check_roles_file"), "check_roles_file");
  build_role_filename(group.get());
  return answer(sock, !Editor_file.empty() && file_writeable(Editor_file.c_str()) == 1 ? 1 : 0, "check_roles_file");
}

int admin_get_roles(int sock)
{
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, "admin_get_roles"), "admin_get_roles");
  build_role_filename(group.get());
  return get_table(sock, Editor_file, 2, "admin_get_roles");
}

int admin_put_roles(int sock) { return put_table(sock, Roles_editor, false); }

int check_access_list_file(int sock)
{
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, "check_access_list_file"), "check_access_list_file");
  build_access_list_filename(group.get());
  const bool ok = !Editor_file.empty() && dir_writeable(dir_of(Editor_file).c_str()) == 1;
  return answer(sock, ok ? 1 : 0, "check_access_list_file");
}

int admin_get_access_list(int sock)
{
  const char *what = "admin_get_access_list";
  ReceivedText group;
  QN_CHECK_STEP(recv_group(sock, &group, what), what);
  build_access_list_filename(group.get());
  free_access_list();
  access_list_t *list = nullptr;
  int valid = 0;
  if (!Editor_file.empty())
    admin_read_access_list(Editor_file.c_str(), group.get(), &list, &valid);
  int count = 0;
  for (access_list_t *e = list; e != nullptr; e = e->next)
    count++;
  // The strings are sent from copies: the list belongs to the library.
  std::vector<std::pair<std::string, std::string>> entries;
  for (access_list_t *e = list; e != nullptr; e = e->next)
    entries.emplace_back(e->operation != nullptr ? e->operation : "", e->who != nullptr ? e->who : "");
  free_access_list();
  QN_CHECK_STEP(answer(sock, count, what), what);
  for (const auto &[operation, who] : entries) {
    QN_CHECK_STEP(qn_send_string(sock, operation.c_str()), what);
    QN_CHECK_STEP(qn_send_string(sock, who.c_str()), what);
  }
  return 0;
}

int admin_put_access_list(int sock) { return put_table(sock, Access_editor, true); }

int check_lm_conf(int sock)
{
  const char *dir = qn_license_dir();
  const bool ok = dir != nullptr && strcmp(dir, "NULL") != 0 && dir_writeable(dir) == 1;
  return answer(sock, ok ? 1 : 0, "check_lm_conf");
}

int get_lm_conf(int sock)
{
  const char *what = "get_lm_conf";
  lm_conf_t conf{};
  read_lm_conf(lm_conf_path().c_str(), &conf);
  QN_CHECK_STEP(answer(sock, conf.debug, what), what);
  QN_CHECK_STEP(answer(sock, conf.autologin, what), what);
  QN_CHECK_STEP(answer(sock, conf.pwd_mode, what), what);
  return 0;
}

int put_lm_conf(int sock)
{
  const char *what = "put_lm_conf";
  ReceivedText log_path;
  QN_CHECK_STEP(log_path.receive_null(sock), what);
  // Everything is received before the log, the backup or the file is
  // touched: a request cut short changes nothing.
  lm_conf_t conf{};
  for (int *value : {&conf.debug, &conf.autologin, &conf.pwd_mode}) {
    info_type_t nature;
    int32_t n = 0;
    QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), what);
    *value = n;
  }
  UpdateLog log(log_path.get());
  log.say("License.conf Update Log\n\n\n");
  const std::string path = lm_conf_path();
  Backup backup;
  std::string confined;
  const bool placed = !path.empty() && qn_file_inside(path.c_str(), dir_of(path).c_str(), &confined);
  if (!tool_owns_lm_dir()) {
    eprintf("%s: %s refused for %s\n", QUARN_D_PROG_ID, what, refused_user());
    log.say("\nError: %s may not change the login manager's settings\n\n", refused_user());
    return 0;
  }
  if (conf.pwd_mode < 0 || conf.pwd_mode > 2) {
    log.say("\nError: Invalid password mode [%s]; the file is left as it was\n\n", std::to_string(conf.pwd_mode));
    return 0;
  }
  if (!placed || !backup.make(confined)) {
    log.say("\nError: Unable to move License.conf file [%s] to [%s]\n\n", path, backup.name());
    return 0;
  }
  std::string old_text;
  if (FILE *in = fopen(confined.c_str(), "r")) {
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
      old_text.append(buf, n);
    fclose(in);
  }
  const std::string text = lm_conf_text(old_text, conf);
  ReplacementFile out(confined.c_str(), 0);
  if (!out.open()) {
    log.say("Error: Unable to open [%s] for write\n", path);
    return 0;
  }
  log.say("\n\tUpdating License.conf file %s\n", path);
  if (!out.write(text.data(), text.size()) || !out.commit()) {
    log.say("Error: Unable to open [%s] for write\n", path);
    return 0;
  }
  log.say("\nLicense.conf file update complete\n");
  return 0;
}
