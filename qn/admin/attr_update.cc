// Applying an edited definition to a group: verification, the new files,
// the rewritten Info tree, the swap and the clean-up. At every moment each
// table and the Info directory exist whole, old or new: a table is replaced
// by swapping names with its new version, which then keeps the old content
// as F.T; Info swaps names with Info.U the same way. A failed swap puts
// back everything it had replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin_groups.h"
#include "admin_paths.h"
#include "admin_requests.h"
#include "attr_editor.h"
#include "client_server.h"
#include "db_admin.h"
#include "durable_batch.h"
#include "later_removal.h"
#include "qn_diag.h"
#include "qn_dir_tree.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_write_whole.h"

namespace {

const char Module[] = "quarn_d_attr_update";

// What the swap has put in place, in order, so that it can be put back.
struct swapped_t {
  std::string live;
  std::string backup;
  bool had_old;
  bool dir;
};

struct update_t {
  group_attr_table *defs = nullptr;
  int count = 0;
  output_file_t log;
  bool Update_info_files = false;
  std::string backup_end;  // T: the time at the start, in seconds
  std::string new_end;     // U: T + 1
  DurableBatch batch;
  std::map<std::string, int> staged;   // table or choice file -> its new file
  std::map<int, size_t> sizes;         // bytes written into each new file
  std::set<std::string> existed;       // tables there at the verification
  std::vector<std::pair<std::string, int>> choice_files;  // written, in order
  bool info_made = false;
  bool info_written = false;
  std::vector<swapped_t> swapped;
  int transfer = 0;  // the first failed answer to the tool
};

update_t *Update = nullptr;

std::string info_path()
{
  return qn_info_dir();
}

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int answer(int sock, int value)
{
  if (Update->transfer != 0)
    return Update->transfer;
  int ret = qn_send_num(sock, NUMERIC_RESPONSE, value);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "ADMIN_PUT_ATTR_INFO", ret);
    Update->transfer = ret;
  }
  return ret;
}

int answer_text(int sock, const char *text)
{
  if (Update->transfer != 0)
    return Update->transfer;
  int ret = qn_send_null_string(sock, text);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "ADMIN_PUT_ATTR_INFO", ret);
    Update->transfer = ret;
  }
  return ret;
}

bool table_of_kind(const table_file_t &t, int issues)
{
  return issues != 0 ? t.issues : t.versions;
}

bool is_table_name(const std::string &name)
{
  for (int i = 0; i < num_table_files; i++)
    if (name == table_files[i].name)
      return true;
  return false;
}

// The definition's own consistency: the choice files it names are plain
// names of files that may be replaced, and every rule names an attribute.
bool definition_sound()
{
  for (const std::string &file : choice_files_of(Update->defs, Update->count)) {
    const std::string path = table_path(file.c_str());
    struct stat st;
    if (!plain_file_name(file.c_str()) || is_table_name(file)) {
      log_update("Error: Invalid choice file name [%s]\n", file.c_str());
      return false;
    }
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      log_update("Error: choice file [%s] is not a plain file\n", path.c_str());
      return false;
    }
    const std::string backup = path + "." + Update->backup_end;
    if (exists(backup)) {
      log_update("Error: Unable to move table file [%s] to [%s]\n\n", path.c_str(), backup.c_str());
      return false;
    }
  }
  for (int a = 0; a < Update->count; a++) {
    const group_attr_table &e = Update->defs[a];
    for (int i = 0; e.delete_flag == 0 && i < e.insensitive_count; i++) {
      const attr_insensitive &r = e.insensitive[i];
      if (r.delete_flag == 0 && (r.attr_index < 0 || r.attr_index >= Update->count)) {
        log_update("Error: Insensitive rule %d of [%s] names no attribute (%d)\n", i + 1, e.label, r.attr_index);
        return false;
      }
    }
  }
  return true;
}

// Removes a directory tree without following a link in it.
void remove_tree(const std::string &path)
{
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec)
    log_update("Error: Unable to remove [%s]: %s\n", path.c_str(), ec.message().c_str());
}

// The old Info tree, out of the way at once and removed by the process's
// remover: freeing thousands of files right after thousands were made
// durable waits on the file system's journal for each of them.
void remove_old_tree(const std::string &path)
{
  static int serial = 0;
  const std::string away = std::string(qn_group_dir()) + "/.Info." + Update->backup_end + "." +
                           std::to_string(getpid()) + "." + std::to_string(serial++) + ".removing";
  if (rename(path.c_str(), away.c_str()) != 0) {
    remove_tree(path);
    return;
  }
  defer_removals();
  remove_later(away);
}

// ---- the Info tree

struct info_entry {
  std::string name;  // below Info
  mode_t mode;       // its own (lstat)
};

// The walk of Info, each entry seen as it is: a link is an entry of its own
// and what lies behind it is not walked.
bool info_entries(std::vector<info_entry> *out)
{
  qn_dir_list_t *list = nullptr;
  int n = get_dir_tree(info_path().c_str(), &list, QN_MODE_LOCAL);
  std::string skip;
  for (qn_dir_list_t *e = list; n >= 0 && e != nullptr && e->d_name != nullptr; e = e->next) {
    const std::string name = e->d_name;
    if (!skip.empty() && name.compare(0, skip.size(), skip) == 0)
      continue;
    skip.clear();
    struct stat st;
    if (lstat((info_path() + "/" + name).c_str(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode))
      skip = name + "/";
    out->push_back({name, st.st_mode});
  }
  free_dir_list(list);
  return n >= 0;
}

bool read_all_of(const std::string &path, std::string *text)
{
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool write_new(const std::string &path, const std::string &text, mode_t mode)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = qn_write_whole(fd, text);
  ok = fchmod(fd, mode & 07777) == 0 && ok;
  return close(fd) == 0 && ok;
}

// One entry of the tree into Info.U; false after a log line.
bool copy_entry(const info_entry &e, std::vector<std::pair<std::string, mode_t>> *dirs)
{
  const std::string from = info_path() + "/" + e.name;
  const std::string to = info_path() + "." + Update->new_end + "/" + e.name;
  if (S_ISDIR(e.mode)) {
    // Its own mode once its entries are made: a folder without write
    // permission would refuse them.
    if (mkdir(to.c_str(), 0700) != 0) {
      log_update("Error: Unable to open [%s] for write.", to.c_str());
      return false;
    }
    dirs->emplace_back(to, e.mode);
    return true;
  }
  if (S_ISLNK(e.mode)) {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = readlink(from.c_str(), target.data(), PATH_MAX);
    if (n < 0) {
      log_update("Error: Unable to open [%s] for read.\n", from.c_str());
      return false;
    }
    if (symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0) {
      log_update("Error: Unable to open [%s] for write.", to.c_str());
      return false;
    }
    return true;
  }
  std::string text;
  if (!S_ISREG(e.mode) || !read_all_of(from, &text)) {
    log_update("Error: Unable to open [%s] for read.\n", from.c_str());
    return false;
  }
  if (!write_new(to, rewrite_info_text(text, Update->defs, Update->count), e.mode)) {
    log_update("Error: Unable to open [%s] for write.", to.c_str());
    return false;
  }
  return true;
}

// Makes what was written below the directory durable: one flush of its
// file system, which costs less than a flush of each of thousands of files.
bool flush_tree(const std::string &dir)
{
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = syncfs(fd) == 0;
  return close(fd) == 0 && ok;
}

// ---- the swap

bool place_file(const std::string &name, int index)
{
  const std::string live = table_path(name.c_str());
  const std::string backup = live + "." + Update->backup_end;
  bool had_old = false;
  if (!Update->batch.exchange_into_place(static_cast<size_t>(index), backup, &had_old)) {
    log_update("Error: Unable to move table file [%s] to [%s]\n\n", Update->batch.temp_name(index).c_str(),
               live.c_str());
    return false;
  }
  Update->swapped.push_back({live, backup, had_old, false});
  return true;
}

bool place_info()
{
  const std::string live = info_path();
  const std::string fresh = live + "." + Update->new_end;
  const std::string backup = live + "." + Update->backup_end;
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) != 0) {
    log_update("Error: Unable to move info directory [%s] to [%s]\n", live.c_str(), backup.c_str());
    return false;
  }
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) {
    log_update("Error: Unable to move new info directory [%s] to [%s]\n", fresh.c_str(), live.c_str());
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) != 0)
      log_update("Error: Unable to put back [%s]\n", live.c_str());
    return false;
  }
  Update->swapped.push_back({live, backup, true, true});
  return true;
}

// Everything the swap replaced goes back, the newest first.
void put_back()
{
  for (auto it = Update->swapped.rbegin(); it != Update->swapped.rend(); ++it) {
    const swapped_t &s = *it;
    bool ok;
    if (s.dir) {
      ok = renameat2(AT_FDCWD, s.backup.c_str(), AT_FDCWD, s.live.c_str(), RENAME_EXCHANGE) == 0;
      if (ok)
        remove_tree(s.backup);
    } else if (s.had_old) {
      ok = rename(s.backup.c_str(), s.live.c_str()) == 0;
    } else {
      ok = unlink(s.live.c_str()) == 0;
    }
    if (!ok)
      log_update("Error: Unable to put back [%s]\n", s.live.c_str());
    else
      log_update("\tPut back [%s]\n", s.live.c_str());
  }
  Update->swapped.clear();
}

// Every edited attribute and value: a rename or a deletion marks its
// attribute renamed and calls for the Info rewrite.
bool mark_renames(group_attr_table *defs, int count)
{
  bool rewrite = false;
  for (int a = 0; a < count; a++) {
    group_attr_table &e = defs[a];
    for (int i = 0; i < e.value_list_count; i++)
      if (e.value_list[i].delete_flag != 0 || e.value_list[i].rename_flag != 0)
        e.rename_flag = 1;
    if (e.delete_flag != 0 || e.rename_flag != 0)
      rewrite = true;
  }
  return rewrite;
}

int put_definition(int sock, int issues)
{
  const char *what = "ADMIN_PUT_ATTR_INFO";
  log_update("Database Update Log\n\n\n");
  const time_t now = time(nullptr);
  Update->backup_end = std::to_string(static_cast<long>(now));
  Update->new_end = std::to_string(static_cast<long>(now) + 1);

  bool failed = verify_file_permissions(issues) == 0;
  answer(sock, failed ? 0 : 1);
  if (!failed) {
    group_attr_table *defs = Update->defs;
    const int count = Update->count;
    int wrote = write_attribute_file(defs, count);
    wrote |= write_choice_files(defs, count);
    wrote |= write_bitmaps_file(defs, count);
    if (issues != 0) {
      wrote |= write_insensitive_file(defs, count);
      wrote |= write_permissions_file(defs, count);
    } else {
      wrote |= write_promoters_file(defs, count);
    }
    failed = wrote != 0 || Update->transfer != 0;
    if (Update->Update_info_files && !failed)
      failed = write_info_files(sock, defs, count) != 0;
    else
      answer(sock, 0);
    failed = failed || Update->transfer != 0;
  }
  if (!failed) {
    std::vector<bool> ok;
    if (!Update->batch.sync_all(&ok) ||
        (Update->info_written && !flush_tree(info_path() + "." + Update->new_end))) {
      log_update("Error: Unable to flush the new files to disk: %s\n", strerror(errno));
      failed = true;
    }
  }
  if (!failed)
    failed = update_group_files(issues) != 0;

  log_update("\n\n\n");
  log_update("%s", failed ? "Errors occurred" : "Database update successful");
  log_update("\n\n");
  log_update("Database updates complete");
  if (Update->log)
    fflush(Update->log.get());
  Update->log.reset();
  remove_backup_files(failed ? 1 : 0, issues);
  answer(sock, 0);
  if (Update->transfer != 0)
    qn_check_ret(Module, __LINE__, what, Update->transfer);
  return Update->transfer;
}

} // namespace

const table_file_t table_files[] = {
    {"Attributes", true, true}, {"Bitmaps", true, true},    {"Permissions", true, false},
    {"Insensitive", true, false}, {"Promoters", false, true},
};
const int num_table_files = static_cast<int>(sizeof table_files / sizeof table_files[0]);

void log_update(const char *fmt, ...)
{
  if (Update == nullptr || !Update->log)
    return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(Update->log.get(), fmt, ap);
  va_end(ap);
}

int open_new_table_file(const char *name)
{
  auto found = Update->staged.find(name);
  int index = found != Update->staged.end() ? found->second : -1;
  if (index < 0) {
    const std::string live = table_path(name);
    index = Update->batch.open_as(live, live + "." + Update->new_end);
    if (index < 0)
      return -1;
    Update->staged[name] = index;
  }
  log_update("\n\tUpdating table file %s/%s", qn_table_dir(), name);
  return index;
}

int write_new_file(int index, const std::string &text)
{
  if (!Update->batch.write(static_cast<size_t>(index), text)) {
    log_update("Error: Unable to write new table file [%s]: %s\n", Update->batch.temp_name(index).c_str(),
               strerror(errno));
    return 1;
  }
  Update->sizes[index] += text.size();
  return 0;
}

void note_choice_file_written(const std::string &name, int index)
{
  Update->choice_files.emplace_back(name, index);
}

int verify_file_permissions(int issues)
{
  if (!current_group_is_universe_group()) {
    log_update("Error: the group [%s] is no group directory of the universe\n", qn_group_name());
    return 0;
  }
  // The server writes Info files for its clients: a change made between the
  // copy and the swap would be lost. In administration mode it serves none.
  if (db_admin_mode() == 0) {
    log_update("Error: the database server is not in administration mode\n");
    return 0;
  }
  if (!definition_sound())
    return 0;
  for (int i = 0; i < num_table_files; i++) {
    const table_file_t &t = table_files[i];
    if (!table_of_kind(t, issues))
      continue;
    const std::string live = table_path(t.name);
    const std::string backup = live + "." + Update->backup_end;
    struct stat st;
    if (lstat(live.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) || exists(backup)) {
        log_update("Error: Unable to move table file [%s] to [%s]\n\n", live.c_str(), backup.c_str());
        return 0;
      }
      Update->existed.insert(t.name);
    } else if (strcmp(t.name, "Attributes") == 0) {
      log_update("Error: Unable to stat table file [%s]\n", live.c_str());
      return 0;
    }
    const std::string fresh = live + "." + Update->new_end;
    int index = Update->batch.open_as(live, fresh);
    if (index < 0) {
      log_update("Error: Unable to open new table file [%s]\n", fresh.c_str());
      return 0;
    }
    Update->staged[t.name] = index;
  }
  if (Update->Update_info_files) {
    const std::string live = info_path();
    const std::string backup = live + "." + Update->backup_end;
    const std::string fresh = live + "." + Update->new_end;
    struct stat st;
    if (lstat(live.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || exists(backup)) {
      log_update("Error: Unable to move info directory [%s] to [%s]\n", live.c_str(), backup.c_str());
      return 0;
    }
    if (mkdir(fresh.c_str(), 0700) != 0) {
      log_update("Error: Unable to create info directory [%s]\n", fresh.c_str());
      return 0;
    }
    Update->info_made = true;
  }
  return 1;
}

int write_info_files(int sock, group_attr_table *, int)
{
  const std::string info = info_path();
  const std::string fresh = info + "." + Update->new_end;
  log_update("\n\tUpdating info files %s\n", info.c_str());
  std::vector<info_entry> entries;
  bool failed = !info_entries(&entries);
  if (failed)
    log_update("Error: Unable to open [%s] for read.\n", info.c_str());
  if (answer(sock, static_cast<int>(entries.size())) != 0)
    return 1;
  std::vector<std::pair<std::string, mode_t>> dirs;
  for (const info_entry &e : entries) {
    if (answer_text(sock, e.name.c_str()) != 0)
      return 1;
    if (!failed)
      failed = !copy_entry(e, &dirs);
  }
  struct stat st;
  if (!failed && stat(info.c_str(), &st) == 0)
    dirs.insert(dirs.begin(), {fresh, st.st_mode});
  for (auto it = dirs.rbegin(); !failed && it != dirs.rend(); ++it)
    if (chmod(it->first.c_str(), it->second & 07777) != 0) {
      log_update("Error: Unable to open [%s] for write.", it->first.c_str());
      failed = true;
    }
  Update->info_written = !failed;
  return failed ? 1 : 0;
}

int update_group_files(int issues)
{
  bool ok = true;
  for (const auto &[name, index] : Update->choice_files)
    if (ok)
      ok = place_file(name, index);
  for (int i = 0; ok && i < num_table_files; i++) {
    const table_file_t &t = table_files[i];
    if (!table_of_kind(t, issues))
      continue;
    const std::string live = table_path(t.name);
    if (strcmp(t.name, "Attributes") == 0 && !exists(live)) {
      log_update("Error: Unable to stat table file [%s]\n\n", live.c_str());
      ok = false;
      break;
    }
    const int index = Update->staged[t.name];
    // A table that was not there stays away rather than come back empty:
    // an empty Promoters file would refuse every promoter.
    if (Update->existed.count(t.name) == 0 && Update->sizes[index] == 0)
      continue;
    ok = place_file(t.name, index);
  }
  if (ok && Update->info_written)
    ok = place_info();
  if (!ok)
    put_back();
  return ok ? 0 : 1;
}

void remove_backup_files(int error, int)
{
  if (error == 0) {
    for (const swapped_t &s : Update->swapped) {
      if (s.dir)
        remove_old_tree(s.backup);
      else if (s.had_old && unlink(s.backup.c_str()) != 0)
        log_update("Error: Unable to remove [%s]\n", s.backup.c_str());
    }
  }
  // New files not put in place go with the batch; so does a new Info tree.
  Update->batch.drop_from(0);
  const std::string fresh = info_path() + "." + Update->new_end;
  if (Update->info_made && exists(fresh))
    remove_tree(fresh);
  Update->swapped.clear();
}

int admin_put_attr_info(int sock)
{
  const char *what = "ADMIN_PUT_ATTR_INFO";
  int issues = 0, count = 0;
  group_attr_table *defs = nullptr;
  QN_CHECK_STEP(recv_group_attr_info(sock, &issues, &defs, &count), what);
  char *log_path = nullptr;
  int ret = qn_recv_null_string(sock, &log_path);
  if (ret != 0) {
    free_group_attr_info(&defs, &count);
    QN_CHECK_STEP(ret, what);
  }
  update_t update;
  Update = &update;
  update.defs = defs;
  update.count = count;
  update.Update_info_files = mark_renames(defs, count);
  update.log = open_output_file(log_path);
  free(log_path);
  ret = put_definition(sock, issues);
  Update = nullptr;
  free_group_attr_info(&defs, &count);
  return ret;
}

int serve_put_attr_info(int sock)
{
  return admin_put_attr_info(sock);
}
