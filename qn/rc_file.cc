// The client's rc file reader.
#include "rc_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "table_text.h"

// Reads the user's overwrite preferences into an rc_param_t, line by line. Both warnings are
// switched on first and the file can only switch them off, so a missing, unreadable or malformed
// file leaves the cautious setting. Lines that do not hold a known key with the value "no" change
// nothing.
rc_param_t Rc_param;

namespace {

constexpr size_t Max_line = 254;

} // namespace

void init_from_rc(const char *rc_filename, rc_param_t *rc)
{
  rc->overwrite_warning = 1;
  rc->overwrite_readonly_warning = 1;
  // An empty string marks a start directory that could not be read.
  if (getcwd(rc->starting_dir, sizeof rc->starting_dir) == nullptr)
    rc->starting_dir[0] = '\0';
  if (rc_filename == nullptr)
    return;
  struct stat st;
  if (stat(rc_filename, &st) != 0)
    return;
  FILE *fp = qn_fopen(rc_filename, "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("Error on open of rc file %s.\n", rc_filename);
    return;
  }
  std::string text;
  int number = 0;
  while (read_whole_line(fp, text, QN_MODE_LOCAL)) {
    // Counts skipped lines and comments too, so the number in a message matches the file.
    number++;
    // A longer line read in pieces would let its tail pass for a key line.
    if (text.size() > Max_line) {
      eprintf("rc file %s, line %d: longer than %zu characters; skipped.\n", rc_filename, number, Max_line);
      continue;
    }
    if (text.empty() || text[0] == '#')
      continue;
    // Separators before the key are skipped; a line of nothing else has no key.
    size_t k = text.find_first_not_of(":\t");
    if (k == std::string::npos)
      continue;
    size_t k_end = text.find_first_of(":\t", k);
    if (k_end == std::string::npos)
      continue; // a key without a value
    std::string key = text.substr(k, k_end - k);
    // Only tabs are skipped here, so a second ':' becomes part of the value. For
    // "overwrite_warnings:", a tab, "no", a tab and "x", the key ends at 18, the value starts at
    // 20 and is "no", since it stops at the next tab.
    size_t v = text.find_first_not_of('\t', k_end + 1);
    if (v == std::string::npos)
      continue;
    std::string value = text.substr(v, text.find('\t', v) == std::string::npos ? std::string::npos
                                                                                : text.find('\t', v) - v);
    // The comparison is exact apart from case: "no" followed by a space leaves the warning on, and
    // a later "yes" does not undo an earlier "no".
    if (strcasecmp(value.c_str(), "no") != 0)
      continue;
    if (strcasecmp(key.c_str(), "overwrite_warnings") == 0) {
      rc->overwrite_warning = 0;
      dprintf("Allowing overwrite of writeable files.\n");
    } else if (strcasecmp(key.c_str(), "overwrite_readonly_warnings") == 0) {
      rc->overwrite_readonly_warning = 0;
      dprintf("Allowing overwrite of readonly files.\n");
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
}
