// Client descriptions of the connection reports.
#include "client_entries.h"

#include <unistd.h>

#include <cstring>

#include "qn_session.h"

std::vector<std::string> entry_fields(const char *entry)
{
  std::vector<std::string> out;
  const char *p = entry != nullptr ? entry : "";
  while (*p != '\0') {
    // Runs of blanks count as one separator. Blanks at the end give a length of 0 and no field, so
    // " a\tb " yields "a" and "b".
    p += strspn(p, " \t");
    size_t n = strcspn(p, " \t");
    if (n > 0)
      out.emplace_back(p, n);
    p += n;
  }
  return out;
}

std::string program_base(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ThisProcess::ThisProcess(const char *prog)
    : pid_(std::to_string(getpid())), prog_(program_base(prog != nullptr ? prog : ""))
{
  // At most 64 characters, as an identity carries it.
  char host[65] = "";
  // One byte is held back because gethostname may leave a cut-off name without its ending NUL.
  if (gethostname(host, sizeof host - 1) != 0)
    host[0] = '\0';
  check_hostname(host, sizeof host);
  host_ = host;
}

bool ThisProcess::is(const std::vector<std::string> &f) const
{
  // The size test must come first, as it guards the indexes. The user, f[1], isn't compared.
  return f.size() >= 4 && f[3] == pid_ && f[0] == host_ && program_base(f[2]) == prog_;
}
