// Item names of the command-line client.
#include "item_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "issue_number.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"

namespace {

// Turns names typed by a user into item names, checks them, and reads a removed item's summary by
// its name. folder_name_allowed joins two independent checks: unsafe_item_path judges the shape of
// the path, validate_folder_name its characters. issue_name and get_deleted_info hand out memory
// that the caller has to free.
constexpr size_t Max_digits = 30;
constexpr long long Max_issue = 999999;

bool folder_char(char c)
{
  // isalnum is undefined for negative values, hence the cast. strchr would also find the
  // terminating NUL, so the caller stops there before asking.
  return isalnum(static_cast<unsigned char>(c)) || strchr("_-.:/+# $@", c) != nullptr;
}

} // namespace

char *issue_name(const char *text, const char *group)
{
  // Past the largest number the value only has to stay too large.
  long long number = issue_digits(text != nullptr ? text : "", Max_issue + 1, Max_digits);
  // 999999 still gets a name, while 1000000 gives the empty text.
  if (number < 1 || number > Max_issue)
    return qn_strdup("");
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, static_cast<int>(number), group);
  return qn_strdup(name);
}

int validate_folder_name(const char *text, int length, int *index)
{
  for (int i = 0; i < length && text[i] != '\0'; i++)
    if (!folder_char(text[i])) {
      *index = i;
      return 0;
    }
  return 1;
}

bool unsafe_item_path(const std::string &name)
{
  if (name.empty() || name[0] == '/' || name[0] == ' ' || name.find("./") != std::string::npos)
    return true;
  size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  // A closing ".." holds no "./", so the last part needs its own test: "a/../b" is caught by the
  // search above, "a/.." only here.
  return last == "." || last == "..";
}

bool folder_name_allowed(const std::string &name)
{
  int bad = 0;
  return !unsafe_item_path(name) && validate_folder_name(name.c_str(), static_cast<int>(name.size()), &bad) == 1;
}

int get_deleted_info(const char *name, file_summary_t **item, attr_desc_t **attr, int attr_num)
{
  std::string path = std::string(qn_group_dir()) + "/Archive/Delete/Info/" + name;
  list_attr_desc_t *states = nullptr;
  for (int i = 0; i < attr_num && attr != nullptr && attr[i] != nullptr; i++)
    if (attr[i]->type == STATE) {
      states = attr[i]->l_info;
      break;
    }
  file_summary_t *fresh = nullptr;
  make_new_item(&fresh, attr, attr_num);
  free(fresh->filename);
  fresh->filename = qn_strdup(name);
  free(fresh->sortname);
  fresh->sortname = sortname(name);
  fresh->level = dir_level(name);
  int ret = qn_read_file_info(states, attr, attr_num, fresh, path.c_str());
  if (ret != 0) {
    // On failure *item is left untouched, so the unfinished summary is freed here.
    qn_free_summary_item(attr, fresh);
    return ret;
  }
  *item = fresh;
  return 0;
}
