// File ids and the Mapping file: the table read at load, ids of removed
// items entered again when the file was lost, new ids recorded as items are
// introduced, entries moved when items move, and the two id requests.
//
// The file is only ever appended to, in one write flushed before the new ids
// are used, or replaced whole by a new file written beside it and renamed
// over it: a crash leaves the old or the new file, never a short one.
#include "file_ids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "attr_kinds.h"
#include "connection_table.h"
#include "item_moves.h"
#include "qn_diag.h"
#include "qn_dir_tree.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_time.h"
#include "qn_write_whole.h"
#include "server_exits.h"
#include "table_text.h"

namespace {

const char Module[] = "file_ids";

// A Mapping line is read with at most this many characters, its newline
// included; nothing longer is ever written.
const size_t Max_line = 1023;
const int Last_copy_number = 100000;
const char Delete_area[] = "/Archive/Delete";

// ---------------------------------------------------------------- the table

struct id_entry {
  int id = 0;
  std::string group, name;
  // A line that makes no entry, kept as it was so that a rewrite does not
  // lose it; no look-up sees it.
  std::string raw;
  bool is_raw = false;
};

// The entries in file order, with the first entry of each id and of each
// group and name found by index.
class IdTable {
 public:
  bool loaded = false;
  std::vector<id_entry> entries;

  void clear()
  {
    entries.clear();
    by_id_.clear();
    by_name_.clear();
  }
  void add(id_entry e)
  {
    size_t at = entries.size();
    if (!e.is_raw) {
      by_id_[e.id].push_back(at);
      by_name_[key(e.group, e.name)].push_back(at);
    }
    entries.push_back(std::move(e));
  }
  // Drops the entries from the n-th on.
  void truncate(size_t n)
  {
    while (entries.size() > n) {
      size_t at = entries.size() - 1;
      const id_entry &e = entries.back();
      if (!e.is_raw) {
        drop(by_id_, e.id, at);
        drop(by_name_, key(e.group, e.name), at);
      }
      entries.pop_back();
    }
  }
  // Index of the first entry with the id, or -1.
  long first_by_id(int id) const
  {
    auto it = by_id_.find(id);
    return it == by_id_.end() || it->second.empty() ? -1 : static_cast<long>(it->second.front());
  }
  long first_by_name(std::string_view group, std::string_view name) const
  {
    auto it = by_name_.find(key(group, name));
    return it == by_name_.end() || it->second.empty() ? -1 : static_cast<long>(it->second.front());
  }
  void rename(size_t at, const std::string &group, const std::string &name)
  {
    id_entry &e = entries[at];
    drop(by_name_, key(e.group, e.name), at);
    e.group = group;
    e.name = name;
    std::vector<size_t> &list = by_name_[key(group, name)];
    list.insert(std::lower_bound(list.begin(), list.end(), at), at);
  }

 private:
  // Neither part can hold a NUL.
  static std::string key(std::string_view group, std::string_view name)
  {
    std::string k;
    k.reserve(group.size() + name.size() + 1);
    k.append(group).push_back('\0');
    k.append(name);
    return k;
  }
  template <typename Map, typename Key> static void drop(Map &map, const Key &k, size_t at)
  {
    auto it = map.find(k);
    if (it == map.end())
      return;
    auto &list = it->second;
    list.erase(std::remove(list.begin(), list.end(), at), list.end());
    if (list.empty())
      map.erase(it);
  }
  std::unordered_map<int, std::vector<size_t>> by_id_;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
};

IdTable &Table = *new IdTable;
// The highest id known: new ids are File_id + 1.
int File_id = 0;
// The Mapping file could not be read at load.
int Rebuild_mapping = 0;
int Copy_number = 1;

struct queued_item {
  std::string group;
  list_attr_desc_t *state_info;
  attr_desc_t **attr;
  int num_attr;
  file_summary_t *item;
};
std::vector<queued_item> &Queue = *new std::vector<queued_item>;

void require_table(const char *who)
{
  if (Table.loaded)
    return;
  eprintf("%s Id list not initialized.  Use load_file_id_table() first.\n", who);
  exit(SERVER_EXIT_FAILURE);
}

// ---------------------------------------------------------------- lines

std::string format_line(int id, std::string_view group, std::string_view name)
{
  char number[16];
  int n = snprintf(number, sizeof number, "%09d", id);
  std::string line(number, static_cast<size_t>(n));
  line.reserve(line.size() + group.size() + name.size() + 3);
  line.append("\t").append(group).append("\t").append(name).append("\n");
  return line;
}

// Whether an entry can be held on one line that reads back as the same
// entry: no tab or newline in either part, neither empty, and short enough.
bool storable(int id, std::string_view group, std::string_view name)
{
  auto clean = [](std::string_view s) { return !s.empty() && s.find_first_of("\t\n") == std::string_view::npos; };
  return clean(group) && clean(name) && format_line(id, group, name).size() <= Max_line;
}

// The id of a first field of digits, 0 when it is none or out of range.
int read_id(std::string_view field)
{
  if (field.empty() || field.size() > 12)
    return 0;
  long long v = 0;
  for (char c : field) {
    if (c < '0' || c > '9')
      return 0;
    v = v * 10 + (c - '0');
  }
  return v > 0 && v <= INT_MAX ? static_cast<int>(v) : 0;
}

enum line_kind {
  LINE_SKIPPED,     // empty or a comment
  LINE_ENTRY,
  LINE_OTHER_GROUP, // a group that holds no files: dropped
  LINE_BAD,         // kept as it is, no entry
};

struct mapping_line {
  line_kind kind = LINE_SKIPPED;
  int id = 0; // of an entry; of a bad line when its first field reads as one
  std::string_view group, name;
  bool canonical = false; // the line is exactly as an entry is written
};

// Whether a group read from a line holds files; the line is short, so the
// group fits the buffer.
bool file_group(std::string_view group)
{
  char text[Max_line + 1];
  size_t n = std::min(group.size(), Max_line);
  memcpy(text, group.data(), n);
  text[n] = '\0';
  return is_file_group(text) != 0;
}

// How a line is read: the load reports bad lines and drops those of groups
// that hold no files; a rewrite keeps every line and reports nothing.
enum read_mode { READ_AT_LOAD, READ_FOR_REWRITE };

// One line without its newline; number and path name it in the reports.
mapping_line parse_line(std::string_view text, int number, const char *path, read_mode mode)
{
  mapping_line l;
  if (text.empty() || text[0] == '#')
    return l;
  size_t tab1 = text.find('\t');
  std::string_view field = text.substr(0, tab1);
  size_t tab2 = tab1 == std::string_view::npos ? tab1 : text.find('\t', tab1 + 1);
  std::string_view rest;
  if (tab1 != std::string_view::npos)
    l.group = text.substr(tab1 + 1, tab2 == std::string_view::npos ? tab2 : tab2 - tab1 - 1);
  if (tab2 != std::string_view::npos) {
    rest = text.substr(tab2 + 1);
    l.name = rest.substr(0, rest.find('\t'));
  }
  l.id = read_id(field);
  l.canonical = l.name.size() == rest.size() && (field.size() == 9 || (field.size() > 9 && field[0] != '0'));
  const char *what = nullptr;
  if (text.size() + 1 > Max_line)
    what = "ERROR line longer than 1022 characters.";
  else if (l.id == 0)
    what = "ERROR in id entry.";
  else if (l.group.empty())
    what = "ERROR in group entry.";
  else if (mode == READ_AT_LOAD && !file_group(l.group))
    l.kind = LINE_OTHER_GROUP;
  else if (l.name.empty())
    what = "ERROR in name entry.";
  else
    l.kind = LINE_ENTRY;
  if (what != nullptr) {
    l.kind = LINE_BAD;
    if (mode == READ_AT_LOAD)
      eprintf("load_file_id_table(): %s  Line %d of %s\n", what, number, path);
  }
  return l;
}

// Calls each(line text, parsed line) for the lines of the file's text in
// order, while it answers true. A last line without its newline is left
// out, and reported when a caller is named (who).
template <typename Each>
void each_line(std::string_view text, const char *path, read_mode mode, const char *who, Each each)
{
  int number = 0;
  for (size_t pos = 0; pos < text.size();) {
    number++;
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      if (who != nullptr)
        eprintf("%s ERROR no newline at the end of line %d of %s; the line is dropped\n", who, number, path);
      return;
    }
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!each(line, parse_line(line, number, path, mode)))
      return;
  }
}

bool torn_tail(std::string_view text)
{
  return !text.empty() && text.back() != '\n';
}

// ---------------------------------------------------------------- writing the file

// Appends the text to the Mapping in one write and flushes it to disk; a
// failed write is cut off again. true when it is there.
bool append_to_mapping(std::string text)
{
  const char *path = qn_mapping_file();
  if (chmod(path, 0744) != 0 && errno != ENOENT)
    eprintf("append_id(): ERROR - qn_chmod for %s FAILED\n", path);
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    eprintf("append_id():  FATAL ERROR - Unable to open mapping file %s for append.\n", path);
    eprintf("append_id(): EXITING\n");
    exit(SERVER_EXIT_FAILURE);
  }
  struct stat st;
  off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
  // A line left without its newline must not swallow the first new one.
  char last = '\n';
  if (size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n')
    text.insert(text.begin(), '\n');
  ssize_t n = write(fd, text.data(), text.size());
  bool ok = n == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  if (!ok) {
    eperror("append_id(): write");
    eprintf("append_id(): ERROR - unable to write %s; nothing is recorded\n", path);
    if (ftruncate(fd, size) != 0 || fsync(fd) != 0)
      eperror("append_id(): ftruncate");
  }
  if (close(fd) != 0) {
    eperror("append_id(): qn_fclose");
    eprintf("append_id():  ERROR - Unable to close %s\n", path);
  }
  if (chmod(path, 0444) != 0) {
    eperror("append_id(): chmod");
    eprintf("append_id():  ERROR chmod for %s FAILED\n", path);
    if (stat(path, &st) == 0) {
      eprintf("append_id: file: %s stat info inode: %x uid: %x gid: %x size: %d ", path,
              static_cast<unsigned>(st.st_ino), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
              static_cast<int>(st.st_size));
      // One time text at a time: the formatter keeps one buffer.
      eprintf("access: %s ", qn_timestring(st.st_atime));
      eprintf("modified: %s ", qn_timestring(st.st_mtime));
      eprintf("chng: %s\n", qn_timestring(st.st_ctime));
    } else {
      eprintf("append_id(): ERROR qn_stat failed for %s\n", path);
    }
  }
  return ok;
}

// A new Mapping begun beside the old one.
struct mapping_copy {
  int fd = -1;
  std::string path;
  mapping_copy() = default;
  mapping_copy(const mapping_copy &) = delete;
  mapping_copy &operator=(const mapping_copy &) = delete;
  ~mapping_copy() { discard(); }
  bool open()
  {
    // A name a crash left behind is passed over.
    for (int attempt = 0; attempt < 100; attempt++) {
      path = next_mapping_copy_path();
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0 || errno != EEXIST)
        break;
    }
    return fd >= 0;
  }
  void discard()
  {
    if (fd < 0)
      return;
    close(fd);
    unlink(path.c_str());
    fd = -1;
  }
  // Writes the text, flushes it, makes it read-only and puts it in the
  // Mapping's place. false after a message: the Mapping is as it was.
  bool commit(const std::string &text, const char *who)
  {
    bool ok = qn_write_whole(fd, text);
    ok = ok && fsync(fd) == 0 && fchmod(fd, 0444) == 0;
    ok = close(fd) == 0 && ok;
    fd = -1;
    if (ok && rename(path.c_str(), qn_mapping_file()) == 0)
      return true;
    eperror(who);
    eprintf("%s ERROR - unable to write %s; it stays as it was\n", who, qn_mapping_file());
    unlink(path.c_str());
    return false;
  }
};

// The reason of a refused id (one line, given without its line end),
// logged and given to the client.
void id_refusal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void id_refusal(const char *fmt, ...)
{
  char text[8192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text - 1, fmt, ap);
  va_end(ap);
  eprintf("%s\n", text);
  strcat(text, "\n");
  append_error_string(text);
}

int count_attr(attr_desc_t **attr)
{
  int n = 0;
  while (attr != nullptr && attr[n] != nullptr)
    n++;
  return n;
}

} // namespace

// ---------------------------------------------------------------- the load

int load_file_id_table()
{
  Rebuild_mapping = 0;
  Table.clear();
  Table.loaded = true;
  File_id = 0;
  const char *path = qn_mapping_file();
  std::string text;
  if (read_whole_file(path, text, QN_MODE_LOCAL, false) != WHOLE_FILE_READ) {
    eperror(path);
    eprintf("load_file_id_table(): ERROR Unable to open mapping file (r) : %s\n", path);
    Rebuild_mapping = 1;
    return 0;
  }
  bool rewrite = torn_tail(text);
  each_line(text, path, READ_AT_LOAD, "load_file_id_table():", [&](std::string_view line, const mapping_line &l) {
    // Even a bad line's id stays taken.
    File_id = std::max(File_id, l.id);
    if (l.kind == LINE_ENTRY) {
      Table.add({l.id, std::string(l.group), std::string(l.name), {}, false});
    } else if (l.kind == LINE_BAD) {
      Table.add({0, {}, {}, std::string(line), true});
    } else if (l.kind == LINE_OTHER_GROUP) {
      rewrite = true;
    }
    return true;
  });
  if (rewrite)
    rewrite_mapping_file();
  return 0;
}

void rebuild_deleted_map(const char *group, attr_desc_t **attr)
{
  if (!Rebuild_mapping || group == nullptr || !is_file_group(group))
    return;
  list_attr_desc_t *states = attr_state_list(attr);
  int num_attr = count_attr(attr);
  std::string top = std::string(qn_domain_dir()) + "/" + group + Delete_area + "/Info";
  std::vector<std::string> names;
  qn_dir_list_t *walk = nullptr;
  get_dir_tree(top.c_str(), &walk, QN_MODE_LOCAL);
  for (qn_dir_list_t *e = walk; e != nullptr && e->d_name != nullptr; e = e->next)
    if (!e->is_dir && !qn_is_replace_temp(e->d_name))
      names.push_back(e->d_name);
  free_dir_list(walk);
  std::sort(names.begin(), names.end());

  std::string del_group = std::string(group) + Delete_area;
  std::vector<file_summary_t *> items;
  std::vector<id_claim> claims;
  for (const std::string &name : names) {
    auto *item = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    item->filename = qn_strdup(name.c_str());
    item->sortname = sortname(item->filename);
    item->level = dir_level(item->filename);
    items.push_back(item);
    qn_read_file_info(states, attr, num_attr, item, (top + "/" + name).c_str());
    dprintf("rebuild_deleted_map(): id [%d] group[%s] filename [%s]\n", item->id, del_group.c_str(), name.c_str());
    if (item->id <= 0)
      continue;
    if (storable(item->id, del_group, name))
      claims.push_back({item, del_group.c_str()});
    else
      eprintf("rebuild_deleted_map(): '%s' of group %s cannot be held in the mapping file; its id %d is not "
              "entered\n",
              name.c_str(), del_group.c_str(), item->id);
  }
  int r = claims.empty() ? 0 : append_ids(claims);
  for (file_summary_t *item : items)
    qn_free_summary_item(attr, item);
  if (r != 0)
    exit(SERVER_EXIT_FAILURE);
}

int valid_id(const file_summary_t *item, const char *group)
{
  require_table("valid_id() -");
  if (item == nullptr || item->id == 0 || group == nullptr || item->filename == nullptr)
    return 0;
  long at = Table.first_by_name(group, item->filename);
  return at >= 0 && Table.entries[static_cast<size_t>(at)].id == item->id ? 1 : 0;
}

void queue_id_setting(const char *group, list_attr_desc_t *state_info, attr_desc_t **attr, int num_attr,
                      file_summary_t *item)
{
  Queue.push_back({group != nullptr ? group : "", state_info, attr, num_attr, item});
}

void flush_id_queue()
{
  std::vector<id_claim> claims;
  std::vector<const queued_item *> recorded;
  // Ids found first: the new ones then lie above all of them.
  for (bool carried : {true, false}) {
    for (const queued_item &q : Queue) {
      file_summary_t *item = q.item;
      if ((item->id > 0) != carried)
        continue;
      if (!storable(std::max(item->id, 1), q.group, item->filename)) {
        eprintf("flush_id_queue(): '%s' of group %s cannot be held in the mapping file; its id is not recorded\n",
                item->filename, q.group.c_str());
        // Its id, if it has one, is handed to no other item.
        File_id = std::max(File_id, item->id);
        continue;
      }
      claims.push_back({item, q.group.c_str()});
      recorded.push_back(&q);
    }
  }
  if (append_ids(claims) != 0)
    exit(SERVER_EXIT_FAILURE);
  for (const queued_item *q : recorded) {
    file_summary_t *item = q->item;
    qn_set_group(q->group.c_str());
    dprintf("Setting id for %s in group %s to %d\n", item->filename, q->group.c_str(), item->id);
    if (qn_write_file_info(q->state_info, q->attr, q->num_attr, item, nullptr) != 0) {
      eprintf("Error updating Info file %s (%s)\n", item->filename, q->group.c_str());
      exit(SERVER_EXIT_FAILURE);
    }
  }
  Queue.clear();
  Queue.shrink_to_fit();
}

int rewrite_mapping_file()
{
  eprintf("Rewriting the mapping file...\n");
  std::string text;
  for (const id_entry &e : Table.entries) {
    if (e.is_raw)
      text.append(e.raw).push_back('\n');
    else if (is_file_group(e.group.c_str()))
      text += format_line(e.id, e.group, e.name);
  }
  mapping_copy copy;
  if (!copy.open()) {
    eperror(copy.path.c_str());
    eprintf("rewrite_mapping_file():  FATAL ERROR - Unable to open mapping file %s for writing.\n", copy.path.c_str());
    exit(SERVER_EXIT_FAILURE);
  }
  return copy.commit(text, "rewrite_mapping_file():") ? 0 : 1;
}

// ---------------------------------------------------------------- recording ids

int append_ids(const std::vector<id_claim> &claims)
{
  require_table("append_id(): FATAL ERROR -");
  const char *path = qn_mapping_file();
  const size_t mark = Table.entries.size();
  const int highest = File_id;
  std::vector<std::pair<file_summary_t *, int>> before;
  std::string lines;
  int result = 0;
  for (const id_claim &c : claims) {
    file_summary_t *item = c.item;
    const char *name = item->filename != nullptr ? item->filename : "";
    const char *group = c.group != nullptr ? c.group : "";
    if (!storable(std::max(item->id, 1), group, name)) {
      id_refusal("append_id(): ERROR %s of group %s cannot be held on one line of %s", name, group, path);
      result = ID_UNSTORABLE;
      break;
    }
    if (item->id == 0) {
      long at = Table.first_by_name(group, name);
      if (at >= 0) {
        before.emplace_back(item, item->id);
        item->id = Table.entries[static_cast<size_t>(at)].id;
        continue;
      }
    } else if (item->id > 0) {
      long at = Table.first_by_id(item->id);
      if (at >= 0) {
        const id_entry &e = Table.entries[static_cast<size_t>(at)];
        if (e.group == group && e.name == name)
          continue;
        id_refusal(e.group == group ? "append_id(): ERROR Id/filename mismatch for %d {%s, %s} in %s"
                                    : "append_id(): ERROR Id/group mismatch for %d {%s, %s} in %s",
                   item->id, group, name, path);
        result = ID_CONFLICT;
        break;
      }
    }
    if (item->id <= 0) {
      if (File_id == INT_MAX) {
        id_refusal("append_id(): ERROR no file id is left for %s of group %s", name, group);
        result = ID_EXHAUSTED;
        break;
      }
      before.emplace_back(item, item->id);
      item->id = ++File_id;
    } else {
      File_id = std::max(File_id, item->id);
    }
    Table.add({item->id, group, name, {}, false});
    lines += format_line(item->id, group, name);
  }
  if (result == 0 && !lines.empty() && !append_to_mapping(lines)) {
    id_refusal("append_id(): ERROR the mapping file %s could not be written", path);
    result = ID_NOT_RECORDED;
  }
  if (result != 0) {
    Table.truncate(mark);
    File_id = highest;
    for (auto it = before.rbegin(); it != before.rend(); ++it)
      it->first->id = it->second;
  }
  return result;
}

int append_id(file_summary_t *item, const char *group)
{
  return append_ids({{item, group}});
}

std::string next_mapping_copy_path()
{
  std::string path = std::string(qn_mapping_file()) + "." + std::to_string(getpid()) + "." +
                     std::to_string(Copy_number);
  Copy_number = Copy_number >= Last_copy_number ? 1 : Copy_number + 1;
  return path;
}

namespace {

// rename_id, with or without its test that no Info file has the new name.
int move_id_entry(int id, const char *new_group, const char *new_name, int move_files, bool check_info)
{
  const char *who = "rename_id():";
  const char *path = qn_mapping_file();
  std::string group = new_group != nullptr ? new_group : "";
  std::string name = new_name != nullptr ? new_name : "";
  std::string info = std::string(qn_domain_dir()) + "/" + group + "/Info/" + name;
  int probe = check_info ? open(info.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (probe >= 0) {
    close(probe);
    eprintf("rename_id(): File %s already exists in the database\n", info.c_str());
    return 1;
  }
  if (!storable(std::max(id, 1), group, name)) {
    eprintf("rename_id(): ERROR {%s, %s} cannot be held on one line of %s\n", group.c_str(), name.c_str(), path);
    return 4;
  }
  std::string text;
  if (read_whole_file(path, text, QN_MODE_LOCAL, false) != WHOLE_FILE_READ) {
    eprintf("rename_id():  ERROR - qn_fopen (r) for %s FAILED\n", path);
    return 3;
  }
  mapping_copy copy;
  if (!copy.open()) {
    eperror(copy.path.c_str());
    eprintf("rename_id(): ERROR - unable to make tmp Mapping file (%s -> %s)\n", path, copy.path.c_str());
    return 2;
  }

  // The first entry line of the id.
  const char *found = nullptr;
  std::string old_group, old_name;
  each_line(text, path, READ_FOR_REWRITE, nullptr, [&](std::string_view line, const mapping_line &l) {
    if (l.kind != LINE_ENTRY || l.id != id)
      return true;
    found = line.data();
    old_group = l.group;
    old_name = l.name;
    return false;
  });
  int result = found != nullptr ? 0 : -1;
  if (found != nullptr && move_files) {
    result = move_db_files(old_group.c_str(), old_name.c_str(), group.c_str(), name.c_str(), 0);
    if (result != 0) {
      id_refusal("rename_id(): ERROR during rename of file %s in folder %s", old_name.c_str(), old_group.c_str());
    }
  }

  std::string out;
  out.reserve(text.size() + name.size() + group.size());
  each_line(text, path, READ_FOR_REWRITE, who, [&](std::string_view line, const mapping_line &l) {
    if (l.kind == LINE_SKIPPED)
      return true;
    if (l.kind == LINE_BAD || (l.canonical && line.data() != found)) {
      out.append(line).push_back('\n');
      return true;
    }
    bool moved = line.data() == found && result == 0;
    out += format_line(l.id, moved ? std::string_view(group) : l.group, moved ? std::string_view(name) : l.name);
    return true;
  });
  if (!copy.commit(out, who)) {
    // The entry stays where it was, and so do the files.
    if (found != nullptr && move_files && result == 0 &&
        move_db_files(group.c_str(), name.c_str(), old_group.c_str(), old_name.c_str(), 0) != 0)
      eprintf("rename_id(): ERROR the files of %s in %s stay under %s in %s\n", old_name.c_str(), old_group.c_str(),
              name.c_str(), group.c_str());
    return 4;
  }
  if (found != nullptr && result == 0) {
    long at = Table.loaded ? Table.first_by_id(id) : -1;
    if (at >= 0)
      Table.rename(static_cast<size_t>(at), group, name);
    else
      eprintf("rename_id() - Illegal id '%d' specified.\n", id);
  }
  return result;
}

} // namespace

int rename_id(int id, const char *new_group, const char *new_name, int move_files)
{
  return move_id_entry(id, new_group, new_name, move_files, true);
}

int put_id_back(int id, const char *group, const char *name)
{
  return move_id_entry(id, group, name, 0, false);
}

int get_file_id_info(int id, char **group, char **name)
{
  long at = Table.first_by_id(id);
  if (at < 0)
    return 1;
  const id_entry &e = Table.entries[static_cast<size_t>(at)];
  *group = qn_strdup(e.group.c_str());
  *name = qn_strdup(e.name.c_str());
  return 0;
}

int check_folder_member(const char *name, const char *group, const char *old_folder, const char *old_group,
                        size_t folder_len)
{
  if (name == nullptr || group == nullptr || strcmp(group, old_group) != 0 ||
      strncmp(name, old_folder, folder_len) != 0)
    return 0;
  return name[folder_len] == '\0' || name[folder_len] == '/' ? 1 : 0;
}

int rename_folder_ids(const char *old_group, const char *old_folder, const char *new_group, const char *new_folder,
                      int (*move)(void *), void (*undo)(void *), void *data)
{
  const char *who = "rename_folder():";
  const char *path = qn_mapping_file();
  const size_t len = strlen(old_folder);
  std::string text;
  if (read_whole_file(path, text, QN_MODE_LOCAL, false) != WHOLE_FILE_READ) {
    eprintf("rename_folder():  ERROR - qn_fopen (r) for %s FAILED\n", path);
    return 6;
  }
  mapping_copy copy;
  if (!copy.open()) {
    eperror(copy.path.c_str());
    eprintf("rename_folder(): ERROR making tmp copy of mapping file (%s to %s)\n", path, copy.path.c_str());
    return 5;
  }
  // Every renamed entry must still fit its line.
  auto renamed = [&](std::string_view name) { return std::string(new_folder) + std::string(name.substr(len)); };
  bool fits = true;
  each_line(text, path, READ_FOR_REWRITE, nullptr, [&](std::string_view, const mapping_line &l) {
    if (l.kind == LINE_ENTRY && check_folder_member(std::string(l.name).c_str(), std::string(l.group).c_str(),
                                                    old_folder, old_group, len) &&
        !storable(l.id, new_group, renamed(l.name))) {
      eprintf("rename_folder(): ERROR {%s, %s} cannot be held on one line of %s\n", new_group,
              renamed(l.name).c_str(), path);
      fits = false;
    }
    return fits;
  });
  if (!fits)
    return 7;

  int result = move(data);
  if (result != 0)
    return result;
  std::string out;
  out.reserve(text.size() + 64);
  each_line(text, path, READ_FOR_REWRITE, who, [&](std::string_view line, const mapping_line &l) {
    if (l.kind == LINE_SKIPPED)
      return true;
    if (l.kind == LINE_ENTRY &&
        check_folder_member(std::string(l.name).c_str(), std::string(l.group).c_str(), old_folder, old_group, len)) {
      out += format_line(l.id, new_group, renamed(l.name));
      return true;
    }
    out.append(line).push_back('\n');
    return true;
  });
  if (!copy.commit(out, who)) {
    undo(data);
    return 7;
  }
  for (size_t at = 0; at < Table.entries.size(); at++) {
    const id_entry &e = Table.entries[at];
    if (!e.is_raw && check_folder_member(e.name.c_str(), e.group.c_str(), old_folder, old_group, len))
      Table.rename(at, new_group, renamed(e.name));
  }
  return 0;
}

// ---------------------------------------------------------------- requests

int get_id_info(int sock, const request_t *)
{
  const char *who = "get_id_info";
  info_type_t nature;
  int32_t id = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &id), who);
  char *group = nullptr, *name = nullptr;
  int status = get_file_id_info(id, &group, &name);
  int r = qn_send_num(sock, NUMERIC_RESPONSE, status);
  if (r == 0 && status == 0)
    r = qn_send_string(sock, group);
  if (r == 0 && status == 0)
    r = qn_send_string(sock, name);
  free(group);
  free(name);
  if (r != 0)
    qn_check_ret(Module, __LINE__, who, r);
  return r;
}

int get_id_table(int sock, const request_t *)
{
  const char *who = "get_id_table";
  int count = 0;
  for (const id_entry &e : Table.entries)
    count += e.is_raw ? 0 : 1;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, count), who);
  for (const id_entry &e : Table.entries) {
    if (e.is_raw)
      continue;
    std::string line = std::to_string(e.id) + "\t" + e.name + "\t" + e.group;
    QN_CHECK_STEP(qn_send_string(sock, line.c_str()), who);
  }
  return 0;
}
