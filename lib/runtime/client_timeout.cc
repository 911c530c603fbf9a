// The client time-out setting of the login manager's settings file: the
// central server's idle limit, the web sessions' connection time-out, and a
// line of the command-line client's info report.
#include "client_timeout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"

namespace {

const int Default_timeout = 300;
const int Longest_timeout = 86400;

int timeout_of(const char *value)
{
  long n = strtol(value, nullptr, 10);
  if (n < 0)
    return -1;
  if (n <= Default_timeout)
    return Default_timeout;
  if (n >= Longest_timeout)
    return Longest_timeout;
  return static_cast<int>(n);
}

} // namespace

int get_client_timeout()
{
  return read_client_timeout(Default_timeout);
}

int read_client_timeout(int when_missing)
{
  std::string path = std::string(qn_license_dir()) + "/License.conf";
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return when_missing;
  // A file with no setting line and a key without a value both mean no
  // time-out: neither asks for one.
  int timeout = -1;
  char line[128];
  while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
    size_t len = strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    if (line[0] != '#') {
      char *p = line;
      while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        p++;
      }
      *p = '\0';
      if (strstr(line, "CLIENT_TIMEOUT") != nullptr) {
        char *eq = strchr(line, '=');
        timeout = eq != nullptr ? timeout_of(eq + 1) : -1;
      } else if (line[0] != '\0') {
        timeout = -1;
      }
    }
    // The rest of a line longer than the buffer belongs to that line.
    while (!whole) {
      if (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) == nullptr)
        break;
      len = strlen(line);
      whole = len > 0 && line[len - 1] == '\n';
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  dprintf("get_client_timeout(): %d\n", timeout);
  return timeout;
}
