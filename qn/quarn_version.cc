// Version and help of the command-line client.
#include "quarn_version.h"

#include <cstdlib>
#include <string>

#include "qn_file.h"
#include "qn_release.h"
#include "qn_time.h"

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
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return 1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    fwrite(buf, 1, n, out);
  qn_fclose(fp, QN_MODE_LOCAL);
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
