// New issues, single issues and the issue table of the web pages.
#include "issue_data.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actions_table.h"
#include "item_fetch.h"
#include "page.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_info_file.h"
#include "qn_path_expand.h"
#include "rules.h"
#include "summary_netform.h"
#include "vk_state.h"

// Supplies the pages with issue summaries: a fresh one with preset values, one fetched by name, or
// the whole group. For a fresh one the PRELOAD buffers are emptied, load_action_scripts fills them
// through set_issues_actions, and the script's output file is read into the new item. The table is
// kept for the whole run, and each update recounts it up to its closing NULL.
file_summary_t **Issue_table = nullptr;
int Issue_count = 0;
char Preload_cmd[PRELOAD_CMD_SIZE];
char Preload_after_cmd[PRELOAD_CMD_SIZE];

namespace {

const char Module[] = "issue_data";

void expand_into(const char *script, char *out)
{
  // A NULL script becomes an empty text, and both bounded copies cut what does not fit.
  char text[QN_EXPAND_BUF_SIZE], expanded[QN_EXPAND_BUF_SIZE];
  snprintf(text, sizeof text, "%s", script != nullptr ? script : "");
  expand_path(text, expanded, QN_MODE_LOCAL);
  snprintf(out, PRELOAD_CMD_SIZE, "%s", expanded);
}

int count_items(file_summary_t **array)
{
  int n = 0;
  while (array != nullptr && array[n] != nullptr)
    n++;
  return n;
}

// The PRELOAD script's output file: made here, only by this run, so that
// nobody can have planted it or pointed it elsewhere. "" when it cannot be
// made.
std::string make_preload_file()
{
  const char *dir = getenv("QN_VK_TMP");
  if (dir == nullptr || *dir == '\0')
    return "";
  // mkostemp writes the final name over the X's in place, so path names the real file afterwards.
  std::string path = std::string(dir) + "/QUARN_PRELOAD." + std::to_string(getpid()) + ".XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    eprintf("make_new_item: cannot make the PRELOAD file %s: %s\n", path.c_str(), strerror(errno));
    return "";
  }
  close(fd);
  return path;
}

void preload(file_summary_t *item)
{
  // Emptied first because set_issues_actions writes them only for a PRELOAD row; otherwise a
  // second new issue could run the script of an earlier call.
  Preload_cmd[0] = '\0';
  Preload_after_cmd[0] = '\0';
  load_action_scripts(set_issues_actions);
  if (Preload_cmd[0] == '\0')
    return;
  const std::string file = make_preload_file();
  if (file.empty())
    return;
  setenv("QUARN_PRELOAD", file.c_str(), 1);
  int r = qn_system(Preload_cmd, QN_MODE_LOCAL);
  vk_debug("%s returned %d\n", Preload_cmd, r);
  if (r == 0)
    qn_load_attr_file(Attr_descs, item, file.c_str());
  // Reached after a failed script too, so its file does not stay behind.
  qn_remove(file.c_str(), QN_MODE_LOCAL);
}

} // namespace

int make_new_item(file_summary_t **item)
{
  make_new_item(item, Attr_descs, Attr_count);
  if (R_group != nullptr && strcmp(qn_group_name(), R_group) == 0)
    preload(*item);
  return 0;
}

void set_issues_actions(const char *operation, const char *before, const char *after)
{
  vk_debug("In set_issues_actions \n");
  if (operation == nullptr || strcasecmp(operation, "PRELOAD") != 0)
    return;
  expand_into(before, Preload_cmd);
  expand_into(after, Preload_after_cmd);
}

int get_info(const char *name, file_summary_t **item)
{
  const item_fetch_t how{Attr_descs, Attr_count, State_count, Module, "get_info() from qn_get_file_summary_item()"};
  int r = fetch_item(how, name, item, false);
  // Turns fetch_item's result round: 0 becomes 1, 1 becomes 0, and other codes pass unchanged.
  if (r == 0)
    return 1;
  return r == 1 ? 0 : r;
}

int update_issue_table()
{
  file_summary_t **fresh = nullptr;
  int n = 0;
  // The first fetch goes straight into Issue_table and leaves fresh NULL, so nothing is merged;
  // later fetches land in fresh and are merged below.
  if (qn_get_summary_array_since(Attr_descs, Issue_table == nullptr ? &Issue_table : &fresh, &n, 0, 0) != 0)
    qn_error_out(QN_RECV_FAILED, "qn_get_summary_array_since()");
  if (fresh != nullptr)
    sum_merge(&Issue_table, &fresh, Attr_descs);
  Issue_count = count_items(Issue_table);
  return 0;
}
