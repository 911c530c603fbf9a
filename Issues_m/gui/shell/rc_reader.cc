// The Issues program's rc file reader.
#include "rc_reader.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "issues_globals.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "table_text.h"

namespace {

// Longest line the file may hold; a longer one is skipped whole, so that its
// tail never passes for a line of its own.
constexpr size_t Max_rc_line = 255;
// One less than the field, which leaves room for the end byte.
constexpr size_t Max_print_setup = sizeof(rc_param_t::print_setup) - 1;
const char Start_dir_key[] = "versions.starting_dir|";

// A start-directory line: "<word>.starting_dir|<universe>|<group>".
void take_start_dir(const std::string &key, const std::string &value, rc_param_t *rc, char **groups,
                    int num_groups, const char *universe)
{
  // For "versions.starting_dir|/u1|net" the rest is "starting_dir|/u1|net", with bars at 12 and
  // 16, which gives universe "/u1" and group "net".
  size_t dot = key.find('.');
  if (dot == std::string::npos)
    return;
  std::string rest = key.substr(dot + 1);
  size_t bar1 = rest.find('|');
  size_t bar2 = bar1 == std::string::npos ? std::string::npos : rest.find('|', bar1 + 1);
  // A missing first bar also leaves bar2 at npos, so this one test covers both bars.
  if (bar2 == std::string::npos || rest.substr(0, bar1) != "starting_dir")
    return;
  std::string line_universe = rest.substr(bar1 + 1, bar2 - bar1 - 1);
  std::string group = rest.substr(bar2 + 1);
  // Without a universe no start directory is taken, whatever the file holds.
  if (universe == nullptr || line_universe != universe)
    return;
  int index = getGroupIndex(group.c_str(), groups, num_groups);
  if (index < 0 || rc->maStartDirs == nullptr)
    return;
  // A later line for the same group replaces the earlier one; freeing a slot that is still null
  // does nothing.
  free(rc->maStartDirs[index]);
  rc->maStartDirs[index] = qn_strdup(value.c_str());
}

} // namespace

int getGroupIndex(const char *name, char **list, int count)
{
  if (name == nullptr || list == nullptr)
    return -1;
  for (int i = 0; i < count; i++)
    if (list[i] != nullptr && strcmp(list[i], name) == 0)
      return i;
  return -1;
}

void read_rc_file(const char *rc_filename, rc_param_t *rc, char **groups, int num_groups, const char *universe)
{
  // The file is looked up and read in local mode, whatever the client mode is.
  if (rc_filename == nullptr || !qn_file_exists(nullptr, rc_filename, QN_MODE_LOCAL))
    return;
  FILE *fp = qn_fopen(rc_filename, "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("Error on open of rc file %s.\n", rc_filename);
    return;
  }
  std::string line;
  int number = 0;
  while (read_whole_line(fp, line, QN_MODE_LOCAL)) {
    // Counted before any line is skipped, so that the number in the message matches the file.
    number++;
    if (line.size() > Max_rc_line) {
      eprintf("rc file %s, line %d: longer than %zu characters; skipped.\n", rc_filename, number, Max_rc_line);
      continue;
    }
    if (line.empty() || line[0] == '#')
      continue;
    // The key ends at the first colon or tab, and the value runs from the next character that is
    // not a tab up to a further tab: "print_setup:\tlp -d x\tnote" gives "lp -d x".
    size_t key_end = line.find_first_of(":\t");
    if (key_end == std::string::npos)
      continue;
    std::string key = line.substr(0, key_end);
    size_t v = line.find_first_not_of('\t', key_end + 1);
    if (v == std::string::npos)
      continue;
    size_t v_end = line.find('\t', v);
    std::string value = line.substr(v, v_end == std::string::npos ? std::string::npos : v_end - v);
    if (value.empty())
      continue;
    // This key matches in any case, but the start directory key below only as written.
    if (strcasecmp(key.c_str(), "print_setup") == 0) {
      snprintf(rc->print_setup, sizeof rc->print_setup, "%.*s", static_cast<int>(Max_print_setup), value.c_str());
    } else if (key.find(Start_dir_key) != std::string::npos) {
      take_start_dir(key, value, rc, groups, num_groups, universe);
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
}

namespace {

// Frees the slots by Num_groups, so it has to run while that still is the count they were made
// for; init_from_rc therefore calls it before taking the new list.
void empty_record(rc_param_t *rc)
{
  rc->print_setup[0] = '\0';
  rc->starting_dir[0] = '\0';
  rc->group[0] = '\0';
  if (rc->maStartDirs != nullptr) {
    // The slots were made for the group list read last time.
    for (int i = 0; i < Num_groups; i++)
      free(rc->maStartDirs[i]);
    free(rc->maStartDirs);
    rc->maStartDirs = nullptr;
  }
}

// One empty start-directory slot per group of Group, then the file.
void fill_record(const char *rc_filename, rc_param_t *rc)
{
  // The zeroed slots mean no start directory. At least one is allocated, so that the array exists
  // even without groups.
  rc->maStartDirs = static_cast<char **>(qn_calloc(Num_groups > 0 ? Num_groups : 1, sizeof(char *)));
  read_rc_file(rc_filename, rc, Group, Num_groups, getenv("QUARN_UNIVERSE_DIR"));
}

} // namespace

void init_from_rc(const char *rc_filename, rc_param_t *rc)
{
  empty_record(rc);
  char **groups = nullptr;
  int count = 0;
  // Read into locals, so that Group is replaced only after a successful read.
  if (qn_read_groups(&groups, &count) != 0)
    qn_error_out(QN_RECV_FAILED, "init_from_rc(): qn_read_groups()");
  // Pointers to the old names are invalid from here on; indexes hold only if the new list has the
  // same order.
  qn_free_string_array(Group);
  Group = groups;
  Num_groups = count;
  fill_record(rc_filename, rc);
}

void init_from_rc_same_connection(const char *rc_filename, rc_param_t *rc)
{
  // Group and Num_groups stay as they are, so the slots freed here and those made next have the
  // same count.
  empty_record(rc);
  fill_record(rc_filename, rc);
}
