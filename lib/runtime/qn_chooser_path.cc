// Base directory, path joining and directory labels of the file choosers.
#include "qn_chooser_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_errors.h"

namespace {

char Base_dir[QN_PATH_BUF_SIZE];
char Abbrev_buf[QN_PATH_BUF_SIZE];
char Peel_buf[QN_PATH_BUF_SIZE];

// Labels show at most this many characters of a directory.
constexpr size_t ABBREV_TAIL = 48;

void copy_out(const std::string &s, char *out, size_t size)
{
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(out, s.data(), n);
  out[n] = '\0';
}

std::string peel(const std::string &dir)
{
  if (dir.size() <= 2)
    return dir;
  if (dir.size() >= 3 && dir.compare(dir.size() - 3, 3, "../") == 0)
    return dir + "../";
  std::string d = dir;
  if (d.back() == '/')
    d.pop_back();
  size_t slash = d.rfind('/');
  // A relative directory of one component peels to the empty text, which
  // later components are appended to as a relative path.
  return slash == std::string::npos ? std::string() : d.substr(0, slash + 1);
}

void drop_automount_prefix(std::string &s)
{
  if (s.compare(0, 9, "/tmp_mnt/") == 0)
    s.erase(0, 8);
}

} // namespace

void init_base_dir()
{
  if (getcwd(Base_dir, sizeof Base_dir) == nullptr) {
    int e = errno;
    eprintf("Oh Oh!!  Can't getwd() in INIT_BASE_DIR().\n");
    eprintf("ERROR MESSAGE: %s\n", strerror(e));
    eprintf("Please contact your Quarn Administrator.\n");
    eprintf("Goodbye...\n\n");
    // A failed start is not a success for whoever started the program.
    exit(QN_EXIT_FAILURE);
  }
}

const char *base_dir()
{
  return Base_dir;
}

int set_base_dir(const char *dir)
{
  // Kept so that a directory whose name cannot be read back is left again.
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char now[QN_PATH_BUF_SIZE];
  bool ok = dir != nullptr && chdir(dir) == 0;
  if (ok && getcwd(now, sizeof now) == nullptr) {
    ok = false;
    if (back < 0 || fchdir(back) != 0)
      eprintf("SET_BASE_DIR: Unable to return to '%s'\n", Base_dir);
  }
  if (back >= 0)
    close(back);
  if (!ok) {
    eprintf("SET_BASE_DIR: Unable to chdir to '%s'\n", dir ? dir : "(null)");
    return -1;
  }
  memcpy(Base_dir, now, sizeof Base_dir);
  return 0;
}

void append_dir(const char *dir, const char *tail, char *out)
{
  if (out == nullptr)
    return;
  std::string t = tail ? tail : "";
  std::string d = dir ? dir : "";
  drop_automount_prefix(t);
  drop_automount_prefix(d);
  if (!t.empty() && t[0] == '/') {
    copy_out(t, out, QN_PATH_BUF_SIZE);
    return;
  }
  std::string result = d;
  if (result.empty() || result.back() != '/')
    result += '/';
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t slash = t.find('/', pos);
    if (slash == std::string::npos)
      slash = t.size();
    std::string comp = t.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty())
      continue;
    if (comp == "..")
      result = peel(result);
    else
      result += comp + "/";
  }
  copy_out(result, out, QN_PATH_BUF_SIZE);
}

const char *peel_back(const char *dir)
{
  copy_out(peel(dir ? dir : ""), Peel_buf, sizeof Peel_buf);
  return Peel_buf;
}

const char *abbrev_cwd(const char *prefix, const char *dir)
{
  std::string p = prefix ? prefix : "";
  std::string d = dir ? dir : "";
  std::string label;
  if (d.size() <= ABBREV_TAIL) {
    label = p + " " + d;
  } else {
    std::string tail = d.substr(d.size() - ABBREV_TAIL);
    size_t slash = tail.find('/');
    if (slash != std::string::npos)
      tail.erase(0, slash);
    label = p + " ...." + tail;
  }
  if (label.back() != '/')
    label += '/';
  copy_out(label, Abbrev_buf, sizeof Abbrev_buf);
  return Abbrev_buf;
}
