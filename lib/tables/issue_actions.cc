/*
 * Keeps a table of expanded script texts by operation and by local or remote use, and a cached
 * answer to whether the current group is a slave site. The script table is filled one pair at a
 * time through set_actions, while site_is_slave reads its file on its own and shares no state with
 * the table.
 */
#include "issue_actions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "qn_path_expand.h"

before_after_t scripts[2][2];

namespace {

void store(char *slot, const char *text)
{
  // The bounded copy cuts a text to 4095 characters and turns a null one into "", so a slot is
  // rewritten even when there is no script.
  char copy[QN_SCRIPT_TEXT_SIZE];
  snprintf(copy, sizeof copy, "%s", text != nullptr ? text : "");
  expand_path(copy, slot, QN_MODE_LOCAL);
}

// The group directory the cached answer belongs to.
std::string Slave_group_dir;
bool Slave_known = false;
int Slave_answer = 0;

} // namespace

void set_actions(const char *id, const char *before, const char *after)
{
  struct id_slot_t {
    const char *id;
    int row, col;
  };
  static const id_slot_t Ids[] = {
    {"CREATE.APPLY", ISSUE_ROW_CREATE, ISSUE_COL_LOCAL},  {"ISSUE_CREATE.APPLY", ISSUE_ROW_CREATE, ISSUE_COL_LOCAL},
    {"MODIFY.APPLY", ISSUE_ROW_MODIFY, ISSUE_COL_LOCAL},  {"ISSUE_MODIFY.APPLY", ISSUE_ROW_MODIFY, ISSUE_COL_LOCAL},
    {"CREATE.REMOTE", ISSUE_ROW_CREATE, ISSUE_COL_REMOTE}, {"MODIFY.REMOTE", ISSUE_ROW_MODIFY, ISSUE_COL_REMOTE},
  };
  if (id == nullptr)
    return;
  // Two ids share each local slot, so whichever line comes later replaces both texts of the
  // earlier one.
  for (const id_slot_t &s : Ids) {
    if (strcasecmp(id, s.id) != 0)
      continue;
    before_after_t &slot = scripts[s.row][s.col];
    store(slot.before_script, before);
    store(slot.after_script, after);
    return;
  }
}

int site_is_slave()
{
  const char *group_dir = qn_group_dir();
  // The directory is compared by content with a private copy. An edited Sitetype goes unnoticed
  // while the group stays the same.
  if (Slave_known && Slave_group_dir == group_dir)
    return Slave_answer;
  Slave_answer = 0;
  std::string path = std::string(qn_table_dir()) + "/Sitetype";
  if (FILE *fp = fopen(path.c_str(), "r")) {
    // An empty file yields EOF, which matches neither letter and leaves the answer 0.
    int c = fgetc(fp);
    Slave_answer = c == 'S' || c == 's' ? 1 : 0;
    fclose(fp);
  }
  Slave_group_dir = group_dir;
  Slave_known = true;
  return Slave_answer;
}
