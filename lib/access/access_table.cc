// Reading the access tables and remembering what they were loaded for.
#include "access_table.h"

#include <cstring>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "table_text.h"

access_read_t read_access_text(const std::string &path, std::string &text, const char *reader)
{
  text.clear();
  int mode = get_client_mode();
  whole_file_t got = read_whole_file(path.c_str(), text, mode, false);
  if (got == WHOLE_FILE_NOT_OPENED) {
    // Only a file that is not there means "no table"; one that is there but
    // cannot be opened must not pass for an absent restriction.
    struct qn_stat st;
    if (qn_stat(path.c_str(), &st, mode) != 0)
      return ACCESS_TABLE_MISSING;
  }
  if (got != WHOLE_FILE_READ) {
    eprintf("%s: Unable to read '%s'.\n", reader, path.c_str());
    return ACCESS_TABLE_UNREADABLE;
  }
  return ACCESS_TABLE_READ;
}

access_read_t read_access_table(const std::string &path, std::vector<access_line_t> &lines, const char *reader)
{
  lines.clear();
  std::string text;
  const access_read_t got = read_access_text(path, text, reader);
  if (got == ACCESS_TABLE_READ)
    for_each_table_line(text, [&](int number, std::string_view line) { lines.push_back({number, std::string(line)}); });
  return got;
}

bool access_table_key::changed()
{
  const char *universe = qn_universe_dir();
  const char *group = qn_group_name();
  if (valid_ && universe_ == universe && group_ == group)
    return false;
  universe_ = universe;
  group_ = group;
  valid_ = true;
  return true;
}
