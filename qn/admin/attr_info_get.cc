// The definition of a group as the tool reads it, and the check whether
// the group's files may be rewritten.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_groups.h"
#include "admin_requests.h"
#include "attr_editor.h"
#include "attr_kinds.h"
#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "table_text.h"

namespace {

const char Module[] = "quarn_d_attr_info";

struct owned_text {
  char *p = nullptr;
  ~owned_text() { free(p); }
};

struct owned_descs {
  attr_desc_t **p = nullptr;
  ~owned_descs() { qn_free_attr_desc_array(p); }
};

std::string trimmed(const std::string &line)
{
  const char *blanks = " \t\r\n";
  size_t start = line.find_first_not_of(blanks);
  if (start == std::string::npos)
    return "";
  size_t end = line.find_last_not_of(blanks);
  return line.substr(start, end - start + 1);
}

// The lines of a table that count: trimmed, neither empty nor a comment,
// with their numbers in the file. False when it cannot be opened.
struct counted_line {
  int number;
  std::string text;
};
bool table_lines(const std::string &path, std::vector<counted_line> *lines)
{
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return false;
  std::string line;
  int number = 0;
  while (read_whole_line(fp, line, QN_MODE_LOCAL)) {
    number++;
    std::string t = trimmed(line);
    if (!t.empty() && t[0] != '#')
      lines->push_back({number, t});
  }
  fclose(fp);
  return true;
}

std::vector<std::string> fields_of(const std::string &line)
{
  std::vector<std::string> out;
  for (std::string_view f : split_runs(line, "\t"))
    out.emplace_back(f);
  return out;
}

int send_number(int sock, int value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}

int send_strings(int sock, const std::vector<const char *> &texts)
{
  for (const char *t : texts)
    if (int ret = qn_send_string(sock, t))
      return ret;
  return 0;
}

bool choice_kind(int type)
{
  return attr_is_one_of_many(type) || attr_is_x_of_many(type) || type == STATE;
}

int send_attribute(int sock, const attr_desc_t *d)
{
  QN_CHECK_STEP(send_number(sock, d->type), "type");
  QN_CHECK_STEP(qn_send_string(sock, d->label != nullptr ? d->label : ""), "label");
  if (choice_kind(d->type)) {
    const int n = attr_num_choices(d);
    QN_CHECK_STEP(send_number(sock, n), "choice count");
    for (int i = 0; i < n; i++) {
      const char *file = d->l_info->choice_file_list != nullptr && d->l_info->choice_file_list[i] != nullptr
                             ? d->l_info->choice_file_list[i]
                             : "";
      QN_CHECK_STEP(send_strings(sock, {d->l_info->choice_string[i], file}), "choice");
    }
  } else if (d->type == TEXT_FIELD) {
    QN_CHECK_STEP(send_number(sock, d->t_info != nullptr ? d->t_info->max_len : 0), "length");
  } else if (d->type == CHECK_BOX || d->type == BINARY) {
    QN_CHECK_STEP(send_number(sock, d->c_info != nullptr && d->c_info->dflt ? 1 : 0), "default");
  } else if (d->type == LABEL || d->type == TEXT_PANE) {
    QN_CHECK_STEP(qn_send_null_string(sock, d->lbl_info != nullptr ? d->lbl_info->value : nullptr), "text");
  } else if (d->type == TIME_STAMP) {
    const time_attr_desc_t *t = d->time_info;
    QN_CHECK_STEP(qn_send_string(sock, t != nullptr && t->fmt != nullptr ? t->fmt : ""), "format");
    const int numbers[] = {t ? t->inc : 0, t ? t->preload : 0, t ? t->update : 0, t ? t->required : 0,
                           t ? t->writable : 0};
    for (int n : numbers)
      QN_CHECK_STEP(send_number(sock, n), "time-stamp settings");
  }
  return 0;
}

void malformed(const char *who, int line, const std::string &path)
{
  eprintf("%s: Line %d of '%s'\n", who, line, path.c_str());
  eprintf("   is malformed... (so I'm ignoring it)\n");
}

int send_bitmaps(int sock)
{
  const std::string path = table_path("Bitmaps");
  std::vector<counted_line> lines;
  if (!table_lines(path, &lines))
    eprintf("Error: unable to open [%s] for read\n", path.c_str());
  for (const counted_line &l : lines) {
    std::vector<std::string> f = fields_of(l.text);
    if (f.size() < 3) {
      malformed("process_bitmaps_file()", l.number, path);
      continue;
    }
    QN_CHECK_STEP(send_number(sock, 1), "Bitmaps");
    QN_CHECK_STEP(send_strings(sock, {f[0].c_str(), f[1].c_str(), f[2].c_str()}), "Bitmaps");
  }
  QN_CHECK_STEP(send_number(sock, 0), "Bitmaps");
  return 0;
}

int send_insensitive(int sock)
{
  std::vector<counted_line> lines;
  table_lines(table_path("Insensitive"), &lines);
  for (const counted_line &l : lines) {
    std::vector<std::string> f = fields_of(l.text);
    if (f.size() < 4) {
      const char *missing = f.size() < 2 ? "value" : f.size() < 3 ? "who" : "affected item";
      eprintf("No '%s' specified on line %d ", missing, l.number);
      eprintf("of the Insensitive file.\n");
      continue;
    }
    QN_CHECK_STEP(send_number(sock, 1), "Insensitive");
    QN_CHECK_STEP(send_strings(sock, {f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str()}), "Insensitive");
  }
  QN_CHECK_STEP(send_number(sock, 0), "Insensitive");
  return 0;
}

int send_permissions(int sock)
{
  const std::string path = table_path("Permissions");
  std::vector<counted_line> lines;
  table_lines(path, &lines);
  for (const counted_line &l : lines) {
    std::vector<std::string> f = fields_of(l.text);
    if (f.size() < 3) {
      malformed("permission_prep", l.number, path);
      continue;
    }
    const char *email = f.size() > 3 ? f[3].c_str() : "";
    QN_CHECK_STEP(send_number(sock, 1), "Permissions");
    QN_CHECK_STEP(send_strings(sock, {f[0].c_str(), f[1].c_str(), f[2].c_str(), email}), "Permissions");
  }
  QN_CHECK_STEP(send_number(sock, 0), "Permissions");
  return 0;
}

int send_promoters(int sock)
{
  std::vector<counted_line> lines;
  if (!table_lines(table_path("Promoters"), &lines)) {
    QN_CHECK_STEP(qn_send_null_string(sock, nullptr), "Promoters");
    return 0;
  }
  std::string joined;
  for (const counted_line &l : lines)
    joined += (joined.empty() ? "" : ",") + l.text;
  QN_CHECK_STEP(qn_send_null_string(sock, joined.c_str()), "Promoters");
  return 0;
}

// The owner's name of a uid, or its number.
std::string user_name(uid_t uid)
{
  const struct passwd *pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

} // namespace

int admin_get_attr_info(int sock)
{
  const char *what = "ADMIN_GET_ATTR_INFO";
  owned_text group;
  QN_CHECK_STEP(qn_recv_string(sock, &group.p), what);
  info_type_t nature;
  int32_t issues = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &issues), what);

  owned_descs descs;
  int num = 0;
  if (!select_universe_group(group.p)) {
    eprintf("%s: [%.200s] is no group of the universe\n", what, group.p);
    QN_CHECK_STEP(send_number(sock, 0), what);
    return 0;
  }
  if (qn_read_attr_desc_array(&descs.p, &num, issues != 0, 1) != 0) {
    QN_CHECK_STEP(send_number(sock, 0), what);
    return 0;
  }
  QN_CHECK_STEP(send_number(sock, num), what);
  for (int i = 0; i < num; i++)
    QN_CHECK_STEP(send_attribute(sock, descs.p[i]), what);
  QN_CHECK_STEP(send_bitmaps(sock), what);
  if (issues != 0) {
    QN_CHECK_STEP(send_insensitive(sock), what);
    QN_CHECK_STEP(send_permissions(sock), what);
  } else {
    QN_CHECK_STEP(send_promoters(sock), what);
  }
  return 0;
}

int check_attribute_files(int sock)
{
  const char *what = "CHECK_ATTRIBUTE_FILES";
  owned_text group;
  QN_CHECK_STEP(qn_recv_null_string(sock, &group.p), what);
  bool usable = false;
  std::string other_owner;
  const bool named = group.p != nullptr && *group.p != '\0';
  if (named ? select_universe_group(group.p) : current_group_is_universe_group()) {
    struct stat info;
    const bool info_there = stat(qn_info_dir(), &info) == 0 && S_ISDIR(info.st_mode);
    if (info_there && info.st_uid != geteuid())
      other_owner = user_name(info.st_uid);
    usable = dir_writeable(qn_table_dir()) == 1 && info_there && other_owner.empty() &&
             dir_writeable(qn_group_dir()) == 1;
  } else {
    eprintf("%s: [%.200s] is no group of the universe\n", what, named ? group.p : qn_group_name());
  }
  QN_CHECK_STEP(send_number(sock, usable ? 1 : 0), what);
  QN_CHECK_STEP(qn_send_null_string(sock, other_owner.empty() ? nullptr : other_owner.c_str()), what);
  return 0;
}

int serve_get_attr_info(int sock)
{
  return admin_get_attr_info(sock);
}

int serve_check_attribute_files(int sock)
{
  return check_attribute_files(sock);
}
