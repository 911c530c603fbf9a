// Text panes of issues on the server.
#include "text_panes.h"

#include <cstdlib>
#include <string>

#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_fmt.h"

namespace {

// Stores and fetches an issue's two text panes as server database files; both directions build the
// file name with the same helper.
std::string pane_path(const char *filename, int pane)
{
  return std::string(qn_group_name()) + "/" + qn_latest_name() + "/" + (filename != nullptr ? filename : "") + "." +
         std::to_string(pane);
}

} // namespace

int write_latest_text(const char *filename, const char *text, int pane_num)
{
  if (pane_num != 0 && pane_num != 1) {
    eprintf("write_latest_text(): Invalid pane number [%d].\n", pane_num);
    return 1;
  }
  // Callers count panes from 0 and file names from 1, so pane_num 0 goes to ".1".
  return qn_put_db_file(pane_path(filename, pane_num + 1).c_str(), text != nullptr ? text : "");
}

int get_latest_text(const char *filename, char *pane_text[2])
{
  pane_text[0] = pane_text[1] = nullptr;
  char *kept[2] = {nullptr, nullptr};
  for (int pane = 0; pane < 2; pane++) {
    char *text = nullptr;
    if (qn_get_db_file(pane_path(filename, pane + 1).c_str(), &text) != 0) {
      free(text);
      // Drops the first pane when the second fetch fails; on the first round this is NULL.
      free(kept[0]);
      return 1;
    }
    char *shown = qn_fmt(text != nullptr ? text : "", 80, 8, 0, QN_FMT_MEMORY);
    if (shown != nullptr) {
      free(text);
      kept[pane] = shown;
    } else {
      // When reflowing gives nothing, the fetched text is handed over unformatted.
      kept[pane] = text != nullptr ? text : qn_strdup("");
    }
  }
  pane_text[0] = kept[0];
  pane_text[1] = kept[1];
  return 0;
}
