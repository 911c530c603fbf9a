// Group kinds, the group list, issue-name prefixes and issue display names.
#include "qn_group_kinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_server_time.h"
#include "table_text.h"

namespace {

// Sorts group names into issues, threads, projects and file groups by their text alone, and builds
// issue names for them. make_issuename_string takes the leading letter from get_issue_prefix,
// which looks it up in the group's Prefix table on each call. That letter lives in one static
// buffer, so a later call overwrites what an earlier one returned.
const char *const Threads_id = "##Threads";
const char *const Threads_sep = "##";

char Issue_prefix[2] = "I";

bool starts_with(const char *text, const char *prefix)
{
  return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool is_ascii_letter(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// An empty group list is reported but still counts as success; only a nonzero result of
// qn_get_groups is passed on.
int qn_read_groups(char ***array, int *num_read)
{
  int ret = qn_get_groups(array, num_read);
  if (ret != 0)
    return ret;
  if (*num_read == 0)
    eprintf("qn_read_groups(): No GROUPS!\n");
  return 0;
}

int is_issues_group(const char *group)
{
  return starts_with(group, Issues_Group_Spec);
}

int is_main_issues_group(const char *group)
{
  return group != nullptr && strcmp(group, Issues_Group_Spec) == 0;
}

int is_threads_group(const char *group)
{
  return group != nullptr && strstr(group, Threads_id) != nullptr;
}

int is_projects_group(const char *group)
{
  return starts_with(group, Projects_Group_Spec);
}

// NULL needs its own test here, since the three other checks all answer false for it.
int is_file_group(const char *group)
{
  return group != nullptr && !is_issues_group(group) && !is_threads_group(group) && !is_projects_group(group);
}

const char *threads_group_id()
{
  return Threads_id;
}

const char *threads_group_sep()
{
  return Threads_sep;
}

const char *get_issue_prefix(const char *group)
{
  std::string name;
  if (group == nullptr)
    name = Issues_Group_Spec;
  else if (is_issues_group(group))
    name = group;
  else
    name = std::string(Issues_Group_Spec) + "." + group;

  // Set before the file is read, so that a table without a usable entry leaves the default in
  // force.
  strcpy(Issue_prefix, Default_issue_prefix);
  std::string path = std::string(qn_domain_dir()) + "/" + name + "/Tables/Prefix";
  std::string text;
  if (read_whole_file(path.c_str(), text, get_client_mode(), false) == WHOLE_FILE_NOT_OPENED)
    return Issue_prefix;
  for (std::string_view piece : split_runs(text, "\n")) {
    std::string entry(piece);
    left_justify(entry.data());
    if (entry[0] == '\0' || entry[0] == '#')
      continue;
    // The first entry decides: if it does not begin with a letter the default stays, and later
    // lines are not tried.
    if (is_ascii_letter(entry[0]))
      Issue_prefix[0] = entry[0];
    else
      eprintf("Issue prefix must be a letter... using default.\n");
    break;
  }
  return Issue_prefix;
}

int make_issuename_string(char *string, int num, const char *group)
{
  char prefix[2];
  strcpy(prefix, get_issue_prefix(group));
  char name[64];
  // From 0 to 999999 the name is eight characters wide: with prefix I, 12345 gives I.12-345 and 42
  // gives I...-.42, once the loop below has turned padding blanks into dots.
  if (num >= 1000)
    snprintf(name, sizeof name, "%s%3d-%03d", prefix, num / 1000, num % 1000);
  else
    snprintf(name, sizeof name, "%s...-%3d", prefix, num);
  // Every int fits; the bound only guards the caller's buffer.
  size_t len = strnlen(name, QN_ISSUENAME_SIZE - 1);
  memcpy(string, name, len);
  string[len] = '\0';
  for (char *p = string; *p != '\0'; p++)
    if (*p == ' ')
      *p = '.';
  return 0;
}
