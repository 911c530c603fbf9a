// The login history ".quarn_login": the last universe directories, login
// manager hosts and user ids typed into the remote login dialogs. Always
// this host's own file, never one reached through the agent.
#include "qn_write_whole.h"
#include "remote_login.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"

namespace {

const char *const Keys[] = {"", "UDIR", "HOST", "USERID"};

char **Lists[4] = {nullptr, nullptr, nullptr, nullptr};
int Counts[4] = {0, 0, 0, 0};

void free_list(char **list)
{
  if (list == nullptr)
    return;
  for (char **p = list; *p != nullptr; p++)
    free(*p);
  free(list);
}

// A line split by the file's rules: the key is the text before the first
// colon or tab; the value the next run after tabs and newlines, up to the
// next tab or newline. False for a line without key or value.
bool split_line(const std::string &line, std::string *key, std::string *value)
{
  size_t end = line.find_first_of(":\t");
  if (end == std::string::npos || end == 0)
    return false;
  *key = line.substr(0, end);
  size_t from = line.find_first_not_of("\t\n", end + 1);
  if (from == std::string::npos)
    return false;
  size_t to = line.find_first_of("\t\n", from);
  *value = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  return !value->empty();
}

// One whole line without its newline; false at the end of the file.
bool read_line(FILE *f, std::string *line)
{
  line->clear();
  int c = 0;
  bool any = false;
  while ((c = getc(f)) != EOF) {
    any = true;
    if (c == '\n')
      return true;
    line->push_back(static_cast<char>(c));
  }
  return any;
}

bool skipped(const std::string &line)
{
  return line.empty() || line[0] == '#';
}

void read_login_history_file()
{
  char *path = login_history_path();
  if (access(path, F_OK) != 0) {
    free(path);
    return;
  }
  FILE *f = fopen(path, "r");
  if (f == nullptr) {
    eprintf("Error on open of login history file %s.\n", path);
    free(path);
    return;
  }
  for (int kind = QN_HISTORY_UDIR; kind <= QN_HISTORY_USERID; kind++) {
    free_list(Lists[kind]);
    Lists[kind] = static_cast<char **>(qn_calloc(QN_HISTORY_MAX + 1, static_cast<int>(sizeof(char *))));
    Counts[kind] = 0;
  }
  std::string line, key, value;
  while (read_line(f, &line)) {
    if (skipped(line) || !split_line(line, &key, &value))
      continue;
    for (int kind = QN_HISTORY_UDIR; kind <= QN_HISTORY_USERID; kind++)
      if (key == Keys[kind] && Counts[kind] < QN_HISTORY_MAX)
        Lists[kind][Counts[kind]++] = qn_strdup(value.c_str());
  }
  fclose(f);
  free(path);
}

// A value as one line holds it: carriage returns, newlines and tabs would
// end or split the entry, so they are stored as blanks.
std::string one_line(const char *value)
{
  std::string out = value;
  for (char &c : out)
    if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return out;
}


// The old file's bytes into "<file>.BAK", so that a backup exists while the
// file itself is never missing.
void keep_backup(const std::string &path, const std::string &old_text, bool had_file)
{
  std::string bak = path + ".BAK";
  unlink(bak.c_str());
  if (!had_file)
    return;
  int fd = open(bak.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    return;
  qn_write_whole(fd, old_text);
  close(fd);
}

// Rewrites the file with the other keys' lines first, then the replaced
// keys' entries. The file is the old one or the new one whole: the new
// text goes to "<file>.TMP", is flushed to disk and renamed over it.
void write_login_history_file(const char *key1, char **list1, const char *key2, char **list2)
{
  char *cpath = login_history_path();
  const std::string path = cpath;
  free(cpath);
  const std::string tmp = path + ".TMP";

  std::string old_text, new_text;
  bool had_file = false;
  if (FILE *f = fopen(path.c_str(), "r")) {
    had_file = true;
    std::string line, key, value;
    int c = 0;
    while ((c = getc(f)) != EOF)
      old_text.push_back(static_cast<char>(c));
    fclose(f);
    size_t at = 0;
    while (at < old_text.size()) {
      size_t nl = old_text.find('\n', at);
      line = old_text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? old_text.size() : nl + 1;
      if (skipped(line))
        continue;
      size_t end = line.find_first_of(":\t");
      key = end == std::string::npos ? line : line.substr(0, end);
      if (key == key1 || (key2 != nullptr && key == key2))
        continue;
      new_text += line + "\n";
    }
  }
  for (char **p = list1; p != nullptr && *p != nullptr; p++)
    new_text += std::string(key1) + ":\t" + one_line(*p) + "\n";
  for (char **p = list2; key2 != nullptr && p != nullptr && *p != nullptr; p++)
    new_text += std::string(key2) + ":\t" + one_line(*p) + "\n";

  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    eprintf("Error on open of %s.\n", tmp.c_str());
    return;
  }
  bool ok = qn_write_whole(fd, new_text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    eprintf("Error on write of %s.\n", tmp.c_str());
    unlink(tmp.c_str());
    return;
  }
  keep_backup(path, old_text, had_file);
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    eprintf("Error in rename of Quarn History file.\n");
    unlink(tmp.c_str());
  }
}

} // namespace

char *login_history_path()
{
  std::string path = std::string(quarn_local_home()) + "/.quarn_login";
  return qn_strdup(path.c_str());
}

int get_history_list(int kind, char ***list)
{
  if (kind < QN_HISTORY_UDIR || kind > QN_HISTORY_USERID)
    return 0;
  if (Counts[kind] == 0)
    read_login_history_file();
  *list = Lists[kind];
  return Counts[kind];
}

void store_udir_hostnames(char **udirs, char **hosts)
{
  write_login_history_file(Keys[QN_HISTORY_UDIR], udirs, Keys[QN_HISTORY_HOST], hosts);
  free_list(udirs);
  free_list(hosts);
}

void store_userids(char **userids)
{
  write_login_history_file(Keys[QN_HISTORY_USERID], userids, nullptr, nullptr);
  free_list(userids);
}

void free_history_lists()
{
  for (int kind = QN_HISTORY_UDIR; kind <= QN_HISTORY_USERID; kind++) {
    free_list(Lists[kind]);
    Lists[kind] = nullptr;
    Counts[kind] = 0;
  }
}

char *remote_universe_dir(const char *typed)
{
  if (typed == nullptr || strlen(typed) < 2 || typed[1] != ':')
    return qn_strdup(typed != nullptr ? typed : "");
  std::string out = "//";
  for (const char *p = typed; *p != '\0'; p++) {
    if (*p == ':')
      continue;
    out.push_back(*p == '\\' ? '/' : *p);
  }
  return qn_strdup(out.c_str());
}
