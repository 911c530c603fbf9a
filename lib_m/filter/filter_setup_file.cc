// The saved setups' line file: paths, keys, fields, whole reads and whole
// rewrites.
#include "filter_setup_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"

namespace filter_setup_file {

namespace {

constexpr size_t Chunk = 65536;

struct file_closer {
  void operator()(FILE *fp) const
  {
    if (fp != nullptr)
      qn_fclose(fp, QN_MODE_LOCAL);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Writes the bytes into a new file at path (made exclusively: a stale one is
// removed first), flushed and synced, with the mode bits given (or the
// umask's). False when any step failed; the file is then removed.
bool write_new(const std::string &path, const char *bytes, size_t n, const struct stat *like,
               struct stat *written = nullptr)
{
  unlink(path.c_str());
  FILE *fp = qn_fopen(path.c_str(), "wx", QN_MODE_LOCAL);
  if (fp == nullptr)
    return false;
  if (like != nullptr)
    chmod(path.c_str(), like->st_mode & 07777);
  bool ok = n == 0 || qn_fwrite(bytes, 1, n, fp, QN_MODE_LOCAL) == n;
  ok = fflush(fp) == 0 && ok;
  ok = fsync(fileno(fp)) == 0 && ok;
  if (written != nullptr && ok)
    ok = fstat(fileno(fp), written) == 0;
  ok = qn_fclose(fp, QN_MODE_LOCAL) == 0 && ok;
  if (!ok)
    unlink(path.c_str());
  return ok;
}

// The rest of an open file's bytes, st its status; false when unreadable.
bool read_open(FILE *fp, const struct stat *st, std::string *out)
{
  out->clear();
  // Straight into the text, growing it only when the file grows meanwhile.
  size_t size = st != nullptr && st->st_size > 0 ? static_cast<size_t>(st->st_size) : 0;
  size_t have = 0;
  for (;;) {
    out->resize(have + size + Chunk);
    const size_t n = qn_fread(out->data() + have, 1, out->size() - have, fp, QN_MODE_LOCAL);
    have += n;
    if (n == 0 || have < out->size())
      break;
    size = Chunk;
  }
  out->resize(have);
  return ferror(fp) == 0;
}

// The file's bytes; false when unreadable.
bool read_bytes(const std::string &path, std::string *out)
{
  out->clear();
  file_ptr fp(qn_fopen(path.c_str(), "r", QN_MODE_LOCAL));
  if (fp == nullptr)
    return false;
  struct stat st;
  return read_open(fp.get(), fstat(fileno(fp.get()), &st) == 0 ? &st : nullptr, out);
}

// The text the file had when this process last read or rewrote it, with the
// file's identity then: device, inode, size, and the times of its last
// change of contents and of status. A save then need not read back the
// megabyte it has just written. Any change since, in place or by a rename
// over it, by this process or another, shows in one of them: a new inode,
// or new times (the kernel gives a write after a look at the times a later
// time than the one seen). The file is opened and its status taken from the
// open file, so that a network file system checks the name afresh.
struct known_file {
  bool valid = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  std::string text;
};

known_file &known()
{
  static known_file k;
  return k;
}

bool same_time(const timespec &a, const timespec &b)
{
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool is_known(const known_file &k, const std::string &path, const struct stat &st)
{
  return k.valid && k.path == path && k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size &&
         same_time(k.mtime, st.st_mtim) && same_time(k.ctime, st.st_ctim) &&
         k.text.size() == static_cast<size_t>(st.st_size);
}

void remember(known_file &k, const std::string &path, const struct stat &st)
{
  k.path = path;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.size = st.st_size;
  k.mtime = st.st_mtim;
  k.ctime = st.st_ctim;
  k.valid = S_ISREG(st.st_mode) && k.text.size() == static_cast<size_t>(st.st_size);
}

// Makes the backup of the file as it is now: a hard link at a temporary
// name renamed over the backup, or a copy where the file system makes no
// link. With no file, an empty backup unless one is there: an older backup
// may hold the only copy of earlier setups.
bool make_backup(const std::string &path, const struct stat *old)
{
  const std::string bak = backup_path(path);
  if (old == nullptr) {
    struct stat st;
    if (lstat(bak.c_str(), &st) == 0)
      return true;
    return write_new(bak, "", 0, nullptr);
  }
  const std::string staged = temp_path(bak);
  unlink(staged.c_str());
  if (link(path.c_str(), staged.c_str()) != 0) {
    std::string bytes;
    if (!read_bytes(path, &bytes) || !write_new(staged, bytes.data(), bytes.size(), old))
      return false;
  }
  if (qn_rename(staged.c_str(), bak.c_str(), QN_MODE_LOCAL) != 0) {
    unlink(staged.c_str());
    return false;
  }
  return true;
}

} // namespace

std::string file_path()
{
  std::string path = quarn_local_home();
  path += "/.quarn-init";
  const char *user = getenv("QUARN_USER");
  if (user != nullptr && *user != '\0') {
    path += ".";
    path += user;
  }
  return path;
}

std::string blanked(std::string_view text)
{
  std::string s(text);
  for (char &c : s)
    if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return s;
}

std::string setup_key(const std::string &prog, const std::string &group, const std::string &id)
{
  if (id.empty())
    return blanked(prog) + "." + blanked(group) + ".filter:";
  return blanked(prog) + "." + blanked(group) + ".filter." + blanked(id) + ":";
}

std::string label_key(const std::string &prog, const std::string &group)
{
  return blanked(prog) + "." + blanked(group) + ".FILTER_LABEL:";
}

std::string default_key(const std::string &prog, const std::string &group)
{
  return blanked(prog) + "." + blanked(group) + ".FILTER_DEFAULT:";
}

bool field(std::string_view line, int n, std::string_view *out)
{
  // Each TAB is looked for once: the one that ends a field begins the next.
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos)
    return false;
  size_t start = 0;
  for (int i = 0; i < n; i++) {
    if (tab == std::string_view::npos)
      return false;
    start = tab + 1;
    tab = line.find('\t', start);
  }
  *out = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
  return true;
}

std::string_view first_field(std::string_view line)
{
  std::string_view f;
  return field(line, 0, &f) ? f : std::string_view();
}

bool current_text(const std::string &path, std::string_view *text)
{
  known_file &k = known();
  *text = std::string_view();
  file_ptr fp(qn_fopen(path.c_str(), "r", QN_MODE_LOCAL));
  if (fp == nullptr)
    return false;
  struct stat st;
  const bool have_st = fstat(fileno(fp.get()), &st) == 0;
  if (!have_st || !is_known(k, path, st)) {
    k.valid = false;
    if (!read_open(fp.get(), have_st ? &st : nullptr, &k.text)) {
      // What could be read, as a reader without the kept text had it.
      *text = k.text;
      return false;
    }
    if (have_st)
      remember(k, path, st);
  }
  *text = k.text;
  return true;
}

bool read_text(const std::string &path, std::string *text)
{
  std::string_view t;
  const bool ok = current_text(path, &t);
  text->assign(t);
  return ok;
}

bool read_lines(const std::string &path, std::vector<std::string> *lines)
{
  lines->clear();
  std::string_view text;
  if (!current_text(path, &text))
    return false;
  each_line(text, [&](std::string_view l) { lines->emplace_back(l); });
  return true;
}

int rewrite(const std::string &path, const std::string &text, const char *op, const char *abort_line)
{
  std::string copy = text;
  return rewrite_taking(path, &copy, op, abort_line);
}

int rewrite_taking(const std::string &path, std::string *text_in, const char *op, const char *abort_line)
{
  known_file &k = known();
  // Whatever happens now, the file may no longer be the one last seen.
  k.valid = false;
  const std::string &text = *text_in;
  struct stat old, written;
  const bool have_old = stat(path.c_str(), &old) == 0;
  const std::string tmp = temp_path(path);
  if (!write_new(tmp, text.data(), text.size(), have_old ? &old : nullptr, &written)) {
    eprintf("%s: Unable to write file [%s].\n", op, path.c_str());
    eprintf("%s\n", abort_line);
    return -1;
  }
  if (!make_backup(path, have_old ? &old : nullptr)) {
    unlink(tmp.c_str());
    eprintf("%s: Unable to create temporary file [%s].\n", op, backup_path(path).c_str());
    eprintf("%s\n", abort_line);
    return -1;
  }
  if (qn_rename(tmp.c_str(), path.c_str(), QN_MODE_LOCAL) != 0) {
    unlink(tmp.c_str());
    eprintf("%s: Unable to write file [%s].\n", op, path.c_str());
    eprintf("%s\n", abort_line);
    return -1;
  }
  // The text is the file's when the name still holds the file just written,
  // unchanged since it was synced (the rename changes its status time only).
  struct stat now;
  if (stat(path.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino &&
      now.st_size == written.st_size && same_time(now.st_mtim, written.st_mtim)) {
    k.text.swap(*text_in);
    remember(k, path, now);
  }
  return 0;
}

} // namespace filter_setup_file
