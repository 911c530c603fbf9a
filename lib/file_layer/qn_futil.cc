// Names, paths and whole-file helpers shared by every program.
#include "qn_futil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"

namespace {

// Provides path splitting, name checks, pattern and token handling, and whole-file reading,
// writing and copying. Results of basename and dirname are heap strings made by heap_text, which
// the caller frees. Most file helpers go through the qn_file.h calls, some with a caller's mode
// and some fixed to local, while copy_file and isExistingDirectory use the system directly. The
// write checks build on each other: file_writeable splits a path and asks writeable, which first
// has dir_writeable create and remove a probe file.
char *heap_text(const std::string &s)
{
  return qn_strdup(s.c_str());
}

// Compares with the ASCII digits, so the locale has no influence and negative char values are
// simply not digits.
bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

bool is_trim_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "%s%s%s" of directory, '/' and name, without doubling a trailing '/'.
std::string join_path(const char *dir, const char *name)
{
  if (dir == nullptr)
    return name;
  std::string p(dir);
  // "/a" and "/a/" both give "/a/b" for the name "b". An empty directory is not the same as a null
  // one: it gives "/b", while null gives just "b".
  if (p.empty() || p.back() != '/')
    p += '/';
  return p + name;
}

} // namespace

// ---- names and paths

char *basename(const char *path)
{
  if (path == nullptr) {
    cprintf("NULL Information passed to Basename");
    exit(QN_EXIT_FAILURE);
  }
  std::string p(path);
  if (p.empty())
    return heap_text("");
  // Trailing slashes are passed over first: for "/usr/lib//" the end is the 'b' at index 7, the
  // slash before it is at 4, and the three characters from index 5 give "lib". A path of slashes
  // alone gives "/".
  size_t end = p.find_last_not_of('/');
  if (end == std::string::npos)
    return heap_text("/");
  size_t start = p.rfind('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return heap_text(p.substr(start, end + 1 - start));
}

char *dirname(const char *path)
{
  if (path == nullptr)
    return nullptr;
  // Cuts at the last slash as it stands: "a/b" gives "a", "b" gives "." and "/b" gives "/".
  // Trailing slashes are not skipped as in basename, so "/usr/lib/" gives "/usr/lib".
  const char *slash = strrchr(path, '/');
  if (slash == nullptr)
    return heap_text(".");
  if (slash == path)
    return heap_text("/");
  return heap_text(std::string(path, static_cast<size_t>(slash - path)));
}

// Counts slashes, not components: "/usr/lib" gives 2 and "/usr/lib/" gives 3. A null path gives 0.
int dir_level(const char *path)
{
  int n = 0;
  for (const char *p = path; p != nullptr && *p != '\0'; p++)
    if (*p == '/')
      n++;
  return n;
}

// Returns 0 for an accepted name and -1 otherwise, so the result must not be used as a truth
// value. A slash is refused, which limits names to a single component; an empty name is accepted.
int check_filename(const char *name)
{
  if (name == nullptr)
    return -1;
  for (const char *p = name; *p != '\0'; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.' || c == '-';
    if (!ok)
      return -1;
  }
  return 0;
}

// Digits only: "12" gives 1, while "-1" and "1.5" give 0. An empty text gives 1, as no character
// fails the test.
int is_numeric(const char *text)
{
  if (text == nullptr)
    return 0;
  for (const char *p = text; *p != '\0'; p++)
    if (!is_digit(*p))
      return 0;
  return 1;
}

// Whether a text after '@' is a version: at least three '.'-separated parts,
// the first three all digits.
static bool is_version_suffix(const char *suffix)
{
  const char *p = suffix;
  for (int part = 0; part < 3; part++) {
    const char *q = p;
    while (is_digit(*q))
      q++;
    // The first two parts must end at a '.', the third at a '.' or the end of the text. So "1.2.3"
    // and "1.2.3.beta" pass, while "1.2", "1..3" and "1.2.3b" do not.
    if (q == p || (part < 2 && *q != '.') || (part == 2 && *q != '\0' && *q != '.'))
      return false;
    p = q + 1;
  }
  return true;
}

void filename_proper(const char *name, char *out)
{
  if (out == nullptr)
    return;
  if (name == nullptr) {
    out[0] = '\0';
    return;
  }
  size_t len = strlen(name);
  const char *at = strrchr(name, '@');
  if (at != nullptr && is_version_suffix(at + 1))
    len = static_cast<size_t>(at - name);
  // memmove allows out to be the same buffer as name. The buffer needs room for the whole name and
  // its closing zero.
  memmove(out, name, len);
  out[len] = '\0';
}

// Turns a file name pattern into an anchored regular expression: "*.c" becomes "^.*\.c$".
// Characters other than '.', '?' and '*' are copied as they are and keep their meaning in the
// expression. A pattern of n characters can need 2 * n + 3 bytes in out, and a blank one needs 4.
void convert_to_expr(const char *pattern, char *out)
{
  if (out == nullptr)
    return;
  const char *start = pattern ? pattern : "";
  while (is_trim_blank(*start))
    start++;
  const char *end = start + strlen(start);
  while (end > start && is_trim_blank(end[-1]))
    end--;
  if (start == end) {
    strcpy(out, "^.*");
    return;
  }
  char *o = out;
  *o++ = '^';
  for (const char *p = start; p < end; p++) {
    switch (*p) {
    case '.':
      *o++ = '\\';
      *o++ = '.';
      break;
    case '?':
      *o++ = '.';
      break;
    case '*':
      *o++ = '.';
      *o++ = '*';
      break;
    default:
      *o++ = *p;
      break;
    }
  }
  *o++ = '$';
  *o = '\0';
}

// Cuts one token off text in place; the caller passes the value left in rest as the next text.
// With a blank as delimiter "a  b " gives "a" and leaves "b ", which gives "b" and leaves null.
// Unlike the C library's strtok_r, a text of delimiters alone gives an empty string, and null
// comes only for a null argument.
char *qn_strtok_r(char *text, const char *delims, char **rest)
{
  char *unused;
  if (rest == nullptr)
    rest = &unused;
  if (text == nullptr || delims == nullptr) {
    *rest = nullptr;
    return nullptr;
  }
  text += strspn(text, delims);
  if (*text == '\0') {
    *rest = nullptr;
    return text;
  }
  char *end = text + strcspn(text, delims);
  if (*end == '\0') {
    *rest = nullptr;
    return text;
  }
  *end++ = '\0';
  // Skipping the delimiters here makes rest null as soon as no token follows; otherwise a trailing
  // delimiter would produce one more, empty token.
  end += strspn(end, delims);
  *rest = *end != '\0' ? end : nullptr;
  return text;
}

void qn_cat_str(char **str, const char *text)
{
  if (str == nullptr || text == nullptr)
    return;
  if (*str == nullptr) {
    *str = qn_strdup(text);
    return;
  }
  // The old string must be a heap block or null, and it may move when it grows, so text must not
  // point into it. Appending "cd" to "ab" asks for 2 + 2 + 1 bytes.
  size_t old_len = strlen(*str);
  size_t add = strlen(text);
  *str = static_cast<char *>(qn_realloc(*str, static_cast<int>(old_len + add + 1)));
  memcpy(*str + old_len, text, add + 1);
}

// ---- files

int qn_file_exists(const char *dir, const char *name, int mode)
{
  if (name == nullptr)
    return 0;
  struct qn_stat st;
  // A failed status for whatever reason counts as absent, including a dangling link or a directory
  // that may not be searched.
  return qn_stat(join_path(dir, name).c_str(), &st, mode) == 0 ? 1 : 0;
}

int qn_dir_exists(const char *path, int mode)
{
  if (path == nullptr)
    return 0;
  struct qn_stat st;
  if (qn_stat(path, &st, mode) != 0)
    return 0;
  return qn_S_ISDIR(st.st_mode, mode) ? 1 : 0;
}

int isExistingDirectory(const char *path)
{
  struct stat st;
  if (path == nullptr || lstat(path, &st) != 0)
    return 0;
  // lstat looks at the link itself, so a symbolic link counts here whatever it points to, unlike
  // in qn_dir_exists.
  return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? 1 : 0;
}

int dir_writeable(const char *dir)
{
  if (dir == nullptr)
    return 0;
  // Creating a file also catches what permission bits do not show, such as a read-only file
  // system. The process id keeps probes of different processes apart.
  std::string probe = join_path(dir, ("QUARN_TMP." + std::to_string(getpid())).c_str());
  FILE *fp = qn_fopen(probe.c_str(), "a", QN_MODE_LOCAL);
  if (fp == nullptr)
    return 0;
  qn_fclose(fp, QN_MODE_LOCAL);
  qn_remove(probe.c_str(), QN_MODE_LOCAL);
  return 1;
}

int writeable(const char *dir, const char *name)
{
  int exists = qn_file_exists(dir, name, QN_MODE_LOCAL);
  // An unwriteable directory is reported ahead of a missing or unwriteable file, so that result
  // says nothing about the file itself.
  if (!dir_writeable(dir))
    return QN_DIR_NOT_WRITEABLE;
  if (!exists)
    return QN_FILE_ABSENT;
  struct qn_stat st;
  if (qn_stat(join_path(dir, name).c_str(), &st, QN_MODE_LOCAL) != 0)
    return QN_NOT_WRITEABLE;
  int euid = qn_geteuid(QN_MODE_LOCAL);
  int egid = qn_getegid(QN_MODE_LOCAL);
  // Only the owner and group bits for the effective ids count: a file with mode 0666 that belongs
  // to another user and group is reported as not writeable.
  if (st.st_uid == euid && (st.st_mode & qn_S_IWUSR(QN_MODE_LOCAL)))
    return QN_WRITEABLE;
  if (st.st_gid == egid && (st.st_mode & qn_S_IWGRP(QN_MODE_LOCAL)))
    return QN_WRITEABLE;
  return QN_NOT_WRITEABLE;
}

int file_writeable(const char *path)
{
  if (path == nullptr)
    return 0;
  char *dir = dirname(path);
  char *name = basename(path);
  int w = writeable(dir, name);
  free(dir);
  free(name);
  // An absent file counts as writeable, because by then its directory has passed the probe.
  return (w == QN_WRITEABLE || w == QN_FILE_ABSENT) ? 1 : 0;
}

int qn_file_read(const char *path, char **buffer, int binary, int mode)
{
  if (path == nullptr || buffer == nullptr)
    return -1;
  FILE *fp = qn_fopen(path, binary ? "rb" : "r", mode);
  if (fp == nullptr)
    return -1;
  int result = 0;
  struct qn_stat st;
  // An empty file, or one whose status cannot be read, gives 0 with a null buffer, so callers must
  // check the buffer as well as the result.
  int size = qn_stat(path, &st, mode) == 0 ? st.st_size : 0;
  if (size <= 0) {
    *buffer = nullptr;
  } else {
    // Text gets one extra zeroed byte and so ends like a C string; a binary buffer has exactly the
    // file's size and no end mark.
    char *buf = static_cast<char *>(qn_calloc(1, binary ? size : size + 1));
    if (qn_fread(buf, 1, static_cast<size_t>(size), fp, mode) == 0) {
      eprintf("Unable to read from [%s]\n", path);
      free(buf);
      buf = nullptr;
      result = 1;
    }
    *buffer = buf;
  }
  qn_fclose(fp, mode);
  return result;
}

int qn_file_write(const char *path, const char *buffer, size_t size, int binary, int mode)
{
  if (path == nullptr)
    return 1;
  FILE *fp = qn_fopen(path, binary ? "wb" : "w", mode);
  if (fp == nullptr) {
    eprintf("Unable to open [%s]\n", path);
    return 1;
  }
  // A short write or a failed close (where buffered data meets a full disk)
  // leaves the file incomplete.
  bool ok = size == 0 || (buffer != nullptr && qn_fwrite(buffer, 1, size, fp, mode) == size);
  // The close runs even after a failed write, since the stream has to be released either way.
  if (qn_fclose(fp, mode) != 0)
    ok = false;
  if (!ok) {
    eprintf("Unable to write to [%s]\n", path);
    return 1;
  }
  return 0;
}

int copy_file(const char *from, const char *to)
{
  // The source is opened first, so a missing one does not empty an existing target.
  FILE *in = from ? fopen(from, "r") : nullptr;
  if (in == nullptr) {
    eprintf("Error opening %s for read.\n", from ? from : "(null)");
    return -1;
  }
  FILE *out = to ? fopen(to, "w") : nullptr;
  if (out == nullptr) {
    eprintf("Error opening %s for write.\n", to ? to : "(null)");
    fclose(in);
    return -1;
  }
  char chunk[8192];
  bool write_ok = true;
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (fwrite(chunk, 1, n, out) != n) {
      write_ok = false;
      break;
    }
  }
  // fread returns 0 at the end of the file as well as on an error, and ferror tells them apart.
  // After a failed write the reading side is not blamed.
  bool read_ok = write_ok ? !ferror(in) : true;
  fclose(in);
  if (fclose(out) != 0)
    write_ok = false;
  if (!read_ok) {
    eprintf("Unable to read from [%s]\n", from);
    return -1;
  }
  if (!write_ok) {
    eprintf("Unable to write to [%s]\n", to);
    return -1;
  }
  return 0;
}

// Shows the notice stored for this status and then removes it. Returns 1 only when a notice was
// shown.
int notice_file(int status)
{
  const char *tmp = qn_getenv("QUARN_TMP", QN_MODE_LOCAL);
  const char *pid = qn_getenv("QUARN_PID", QN_MODE_LOCAL);
  if (tmp == nullptr || pid == nullptr)
    return 0;
  std::string path = std::string(tmp) + "/Quarn_notice." + pid + "." + std::to_string(status);
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return 0;
  struct qn_stat st;
  int size = qn_stat(path.c_str(), &st, QN_MODE_LOCAL) == 0 ? st.st_size : 0;
  // The limit leaves the last of the 1025 zeroed bytes untouched, so strchr and strlen below find
  // an end.
  if (size > 1024)
    size = 1024;
  char text[1025] = {};
  size_t got = size > 0 ? qn_fread(text, 1, static_cast<size_t>(size), fp, QN_MODE_LOCAL) : 0;
  if (got > 0) {
    cprintf("\n*** NOTICE ***\n");
    // Line by line: the writer shows a value's line end as a blank.
    for (const char *line = text;;) {
      const char *end = strchr(line, '\n');
      const int n = static_cast<int>(end != nullptr ? end - line : strlen(line));
      cprintf("%.*s\n", n, line);
      if (end == nullptr)
        break;
      line = end + 1;
    }
  } else {
    cprintf("Unable to read %s\n", path.c_str());
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  // A notice that could not be read, or is empty, stays in place; only one that was shown is
  // removed.
  if (got == 0)
    return 0;
  qn_remove(path.c_str(), QN_MODE_LOCAL);
  return 1;
}
