// Version and help of the command-line client.
#include "quarn_version.h"

#include <cstdlib>
#include <string>

#include "qn_client_mode.h"
#include "qn_release.h"
#include "qn_time.h"
#include "table_text.h"

namespace {

// The build this program reports: 2019/08/28,03:59:59 UTC.
constexpr time_t Build_time = 1566964799;

} // namespace

const char *qn_patch()
{
  static char patch[8];
  snprintf(patch, sizeof patch, ".%s", "01");
  return patch;
}

const char *qn_version()
{
  static char text[128];
  char *date = qn_fmt_time(Build_time, "%B %d, %Y");
  snprintf(text, sizeof text, "%s%s\n%s\n", QN_RELEASE, qn_patch(), date != nullptr ? date : "");
  free(date);
  return text;
}

int dump_version_file(FILE *out)
{
  const char *home = getenv("QUARN_HOME");
  if (home == nullptr)
    return 1;
  std::string path = std::string(home) + "/VERSION";
  std::string text;
  // What could be read is shown even when a read fails part way.
  if (read_whole_file(path.c_str(), text, QN_MODE_LOCAL, false) == WHOLE_FILE_NOT_OPENED)
    return 1;
  fwrite(text.data(), 1, text.size(), out);
  fputc('\n', out);
  return 0;
}

int display_version(FILE *out)
{
  fprintf(out, "Quarn %s\n", qn_version());
  return 0;
}

void help(FILE *out)
{
  if (dump_version_file(out) != 0)
    fprintf(out, "\nQuarn %s\n\n", qn_version());
  for (int i = 0; Usage[i] != nullptr; i++)
    fprintf(out, "%s\n", Usage[i]);
  fflush(out);
}
