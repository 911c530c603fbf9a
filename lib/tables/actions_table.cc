// The Actions file of a group.
#include "actions_table.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "table_text.h"

action_t action[QN_MAX_ACTIONS];
int action_index = 0;

namespace {

// Prefix for this loader's messages on the error output.
const char *const Loader = "load_action_scripts()";
// Longest line of an Actions file; a longer one is refused whole rather
// than cut into a line that names some other script.
constexpr size_t Max_line = 254;

// Frees just the first action_index entries, the ones a load has filled, so script pointers handed
// to a callback by an earlier load dangle from here on.
void clear_actions()
{
  for (int i = 0; i < action_index; i++) {
    free(action[i].before);
    free(action[i].after);
    action[i].before = nullptr;
    action[i].after = nullptr;
  }
  action_index = 0;
}

// "n/a" in any case stands for no script.
char *script_name(std::string_view field)
{
  // The view has no terminating NUL of its own, so it is copied before strcasecmp. The result is
  // an allocated string even for no script, which clear_actions can free like the others.
  std::string name(field);
  if (strcasecmp(name.c_str(), "n/a") == 0)
    name.clear();
  return qn_strdup(name.c_str());
}

} // namespace

void load_action_scripts(FUNC func)
{
  // Emptied before the file is tried, so a group without a readable file doesn't keep the scripts
  // of the group loaded before it.
  clear_actions();
  dprintf("In load_action_scripts \n");
  std::string path = std::string(qn_table_dir()) + "/Actions";
  dprintf("Loading Action scripts from: %s\n", path.c_str());
  std::string text;
  whole_file_t got = read_whole_file(path.c_str(), text, get_client_mode(), false);
  if (got == WHOLE_FILE_NOT_OPENED) {
    dprintf("No Action file: %s found.\n", path.c_str());
    return;
  }
  if (got != WHOLE_FILE_READ) {
    eprintf("%s: Cannot read %s; no scripts are set.\n", Loader, path.c_str());
    return;
  }

  std::vector<std::string_view> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].size() > Max_line) {
      eprintf("%s: Line %zu in %s is longer than %zu characters; skipped.\n", Loader, i + 1, path.c_str(),
              Max_line);
      continue;
    }
    std::string line(lines[i]);
    left_justify(line.data());
    // The string was edited through its raw buffer and still has its old size; cutting it at the
    // first NUL makes the tests and the split below see the text alone.
    line.resize(strlen(line.c_str()));
    if (line.empty() || line[0] == '#')
      continue;
    dprintf("<%s> \n", line.c_str());
    std::vector<std::string_view> fields = split_runs(line, "\t");
    // The count is tested before it is raised, so a full table ignores further lines, and func
    // isn't called for them either.
    if (fields.size() < 2 || action_index >= QN_MAX_ACTIONS)
      continue;
    action_t &entry = action[action_index++];
    entry.before = script_name(fields[1]);
    // With "n/a" as second field and no third one, both scripts become "".
    entry.after = script_name(fields.size() > 2 ? fields[2] : std::string_view());
    if (func != nullptr)
      func(std::string(fields[0]).c_str(), entry.before, entry.after);
    else
      dprintf("No Func for actions");
  }
  dprintf("Load of Action scripts complete.\n");
}
