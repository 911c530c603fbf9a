// List files, thread files and the look-ups their lines need.
#include "thread_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "history_actions.h"
#include "item_path_names.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"
#include "qn_write_whole.h"

namespace {

// unique_ptr does not call its deleter on a null pointer, so a failed fopen can be stored in a
// file_ptr and tested without reaching fclose.
struct file_closer {
  void operator()(FILE *fp) const { fclose(fp); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

bool blank_or_tab(char c)
{
  return c == ' ' || c == '\t';
}

// The value of a "KEY<TAB>...<TAB>value" line: its first non-empty field
// after the key.
std::string key_value(const std::vector<std::string> &fields)
{
  // Field 0 is the key, so the search starts at 1. "BINARY<TAB><TAB>1" splits into "BINARY", ""
  // and "1", and gives "1".
  for (size_t i = 1; i < fields.size(); i++)
    if (!fields[i].empty())
      return fields[i];
  return "";
}

int version_test(const char *file, const char *ver, const char *group)
{
  const std::string path = group_item_path(group, "History", file != nullptr ? file : "");
  // A name that fails the check is never opened; it takes the same path as a missing file, with
  // the message and a 0 result.
  file_ptr fp(safe_item_name(file != nullptr ? file : "") ? fopen(path.c_str(), "r") : nullptr);
  if (!fp) {
    fprintf(stderr, "ERROR IN OPEN OF: %s\n", path.c_str());
    return 0;
  }
  const std::string wanted = ver != nullptr ? ver : "";
  std::string line;
  while (read_text_line(fp.get(), &line)) {
    if (skipped_line(line))
      continue;
    bool counts = false;
    // An entry word may stand anywhere in the line, so this only selects candidate records. The
    // decision is the exact match on the third field below.
    for (const char *const *word = history_entry_words(HISTORY_VERSION_ENTRY); *word != nullptr; word++)
      if (line.find(*word) != std::string::npos) {
        counts = true;
        break;
      }
    if (!counts)
      continue;
    std::vector<std::string> fields = tab_fields(line);
    // The size test guards short lines. Whole fields are compared, so "1.1" does not match a
    // record of "1.10".
    if (fields.size() >= 3 && fields[2] == wanted)
      return 1;
  }
  return 0;
}

} // namespace

const char *parent_group(const char *group)
{
  static char buffer[QN_PARENT_GROUP_SIZE];
  if (group == nullptr)
    return nullptr;
  const char *marker = strstr(group, threads_group_id());
  if (marker == nullptr)
    return nullptr;
  const size_t len = static_cast<size_t>(marker - group);
  // One byte is kept for the NUL: a prefix of 127 characters fits, one of 128 is refused and not
  // cut short, since a shortened name could be that of another group.
  if (len >= sizeof buffer)
    return nullptr;
  memcpy(buffer, group, len);
  buffer[len] = '\0';
  return buffer;
}

int group_num(const char *group, char **list, int num)
{
  if (group == nullptr || list == nullptr)
    return -1;
  for (int i = 0; i < num; i++)
    if (list[i] != nullptr && strcmp(list[i], group) == 0)
      return i;
  return -1;
}

bool read_text_line(FILE *fp, std::string *line)
{
  line->clear();
  // getline allocates the buffer and may do so even when it reports the end of the file, so it is
  // freed on both paths.
  char *buf = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&buf, &cap, fp);
  if (n < 0) {
    free(buf);
    return false;
  }
  size_t len = static_cast<size_t>(n);
  if (len > 0 && buf[len - 1] == '\n')
    len--;
  line->assign(buf, len);
  free(buf);
  return true;
}

bool skipped_line(const std::string &line)
{
  return line.empty() || line[0] == '#';
}

int split_list_line(const std::string &line, list_line_t *out)
{
  *out = list_line_t();
  // One cursor p walks the line once, each field starting where the last one stopped. "+ my
  // file<TAB>1.2" gives flag "+", file "my file" and version "1.2".
  size_t p = 0;
  const size_t n = line.size();
  while (p < n && blank_or_tab(line[p]))
    p++;
  size_t start = p;
  while (p < n && !blank_or_tab(line[p]))
    p++;
  out->flag = line.substr(start, p - start);
  if (out->flag.empty() || (out->flag[0] != '+' && out->flag[0] != '-'))
    return LIST_LINE_BAD_FLAG;
  // Skipping just one character keeps further blanks as part of the file name: "+", two blanks and
  // "a" give the file " a".
  if (p < n)
    p++; // the one character that ended the flag
  while (p < n && line[p] == '\t')
    p++;
  start = p;
  while (p < n && line[p] != '\t')
    p++;
  out->file = line.substr(start, p - start);
  if (out->file.empty())
    return LIST_LINE_NO_FILE;
  while (p < n && blank_or_tab(line[p]))
    p++;
  start = p;
  while (p < n && !blank_or_tab(line[p]))
    p++;
  out->version = line.substr(start, p - start);
  if (out->version.empty())
    return LIST_LINE_NO_VERSION;
  return LIST_LINE_OK;
}

bool safe_item_name(const std::string &name)
{
  return qn_item_path_ok(name);
}

std::string group_item_path(const char *group, const char *area, const std::string &name)
{
  return std::string(qn_domain_dir()) + "/" + (group != nullptr ? group : "") + "/" + area + "/" + name;
}

bool item_in_group(const char *group, const std::string &name)
{
  // The group must be a single path component, so a slash is refused in it even though the general
  // name check is left to decide about slashes in item names.
  if (!safe_item_name(name) || group == nullptr || !safe_item_name(group) || strchr(group, '/') != nullptr)
    return false;
  const std::string path = group_item_path(group, "Info", name);
  return access(path.c_str(), F_OK) == 0;
}

int is_ver_valid(const char *file, const char *ver, const char *group)
{
  return version_test(file, ver, group);
}

int ver_is_valid(const char *file, const char *ver, const char *group)
{
  return version_test(file, ver, group);
}

void get_file_info(const char *group, const char *file, int *binary, int *id)
{
  *binary = 0;
  *id = 0;
  const std::string path = group_item_path(group, "Info", file != nullptr ? file : "");
  file_ptr fp(safe_item_name(file != nullptr ? file : "") ? fopen(path.c_str(), "r") : nullptr);
  if (!fp) {
    fprintf(stderr, "get_file_info() - ERROR IN OPEN OF: %s\n", path.c_str());
    return;
  }
  bool got_id = false, got_binary = false;
  std::string line;
  while (read_text_line(fp.get(), &line)) {
    if (skipped_line(line))
      continue;
    std::vector<std::string> fields = tab_fields(line);
    if (fields[0] == "FILE_ID") {
      *id = atoi(key_value(fields).c_str());
      got_id = true;
    } else if (fields[0] == "BINARY") {
      *binary = key_value(fields).rfind('1', 0) == 0 ? 1 : 0;
      // Reading ends at the first other line after both keys were seen, which spares the rest of
      // the Info file whichever key comes first.
      got_binary = true;
    } else if (got_id && got_binary) {
      break;
    }
  }
}

int is_binary(const char *file, const char *group)
{
  const std::string path = group_item_path(group, "Info", file != nullptr ? file : "");
  file_ptr fp(safe_item_name(file != nullptr ? file : "") ? fopen(path.c_str(), "r") : nullptr);
  if (!fp) {
    fprintf(stderr, "is_binary() - ERROR IN OPEN OF: %s\n", path.c_str());
    return 0;
  }
  std::string line;
  while (read_text_line(fp.get(), &line)) {
    if (skipped_line(line))
      continue;
    std::vector<std::string> fields = tab_fields(line);
    // rfind with position 0 looks at the first character only, so it is a prefix test: "1" and
    // "10" count as binary, "01" does not.
    if (fields[0] == "BINARY")
      return key_value(fields).rfind('1', 0) == 0 ? 1 : 0;
  }
  return 0;
}

std::string sort_key(const std::string &name)
{
  // The extra byte is room for the terminating NUL of the C conversion. The key has the length of
  // the name, because bytes are replaced and none are added, so the resize drops just that NUL.
  std::string key(name.size() + 1, '\0');
  sortname_convert(name.c_str(), key.data());
  key.resize(name.size());
  return key;
}

std::string base_name(const std::string &name)
{
  std::string out(name.size() + 1, '\0');
  filename_proper(name.c_str(), out.data());
  // The result may be shorter than the name, so its length is taken from the NUL and not from the
  // buffer.
  out.resize(strlen(out.c_str()));
  return out;
}

std::vector<std::string> tab_fields(const std::string &line)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // Adjacent tabs give empty fields, so positions stay fixed: "a<TAB><TAB>b" has three. Even an
    // empty line gives one field, which is why callers may read fields[0] unchecked.
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      return out;
    start = tab + 1;
  }
}

bool sortname_less(const std::string &a, const std::string &b)
{
  std::vector<std::string> fa = tab_fields(a), fb = tab_fields(b);
  // A line without a second field gets an empty key and sorts before the named ones.
  const std::string ka = sort_key(fa.size() > 1 ? fa[1] : ""), kb = sort_key(fb.size() > 1 ? fb[1] : "");
  return ka < kb;
}

std::string thread_line(const std::string &flag, const std::string &file, const std::string &version,
                        const std::string &binary, const std::string &id)
{
  return flag + "\t" + file + "\t" + version + "\t" + binary + "\t" + id + "\n";
}

int read_lines(const char *path, std::vector<std::string> *lines)
{
  lines->clear();
  file_ptr fp(fopen(path, "r"));
  if (!fp)
    return -1;
  std::string line;
  while (read_text_line(fp.get(), &line))
    if (!skipped_line(line))
      lines->push_back(line);
  return 0;
}

int write_whole_file(const std::string &path, const std::string &text)
{
  // The copy lies in the same directory, so the rename stays within one file system and replaces
  // the old file in one step. The process id keeps concurrent writers apart, and O_EXCL refuses a
  // leftover of the same name.
  std::string tmp = path + ".qnw" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0)
    return -1;
  bool ok = qn_write_whole(fd, text);
  // The text is flushed to disk before the rename, so the final name does not come to stand for
  // data that was never stored. A failure here or in close counts like a failed write.
  if (fsync(fd) != 0)
    ok = false;
  if (close(fd) != 0)
    ok = false;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}
