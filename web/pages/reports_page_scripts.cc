// The web's Reports table.
#include "reports_page_scripts.h"

#include <cstdlib>
#include <string>

#include "page.h"
#include "qn_dirs.h"
#include "vk_state.h"

// Loads the group's Reports table into one shared list for the page; a table that cannot be read
// ends the run here, so a caller of load_report_scripts needs no failure branch.
std::vector<report_script_t> Report_scripts;

namespace {

void no_command(const std::string &label, const std::string &path)
{
  vk_debug("Warning: No command associated with report label %s\n", label.c_str());
  vk_debug("in file %s\n", path.c_str());
}

} // namespace

int load_report_scripts()
{
  const std::string path = std::string(qn_table_dir()) + "/Reports";
  if (read_report_scripts(path, &Report_scripts, no_command) != 0) {
    error_page("Unable to open Table/Reports file.");
    exit(VK_EXIT_FATAL);
  }
  return 0;
}
