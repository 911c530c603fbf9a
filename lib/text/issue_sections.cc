// Splitting an issue file into its problem and solution texts.
#include "issue_sections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_info_file.h"
#include "qn_time.h"
#include "table_text.h"

namespace {

// A fresh temporary file, opened for writing. The name comes from the
// layer; locally the file is made exclusively, so a planted name is never
// written through.
FILE *new_section_file(int index, char **name, int mode)
{
  *name = qn_tempnam(getenv("QUARN_TMP"), "QN_TP", mode);
  if (*name == nullptr) {
    eprintf("Unable to create temporary file (%d).\n", index);
    exit(QN_EXIT_FAILURE);
  }
  FILE *fp = qn_fopen(*name, mode == QN_MODE_LOCAL ? "wx" : "w", mode);
  if (fp == nullptr) {
    eprintf("disect: Unable to open '%s' for WRITE \n", *name);
    exit(QN_EXIT_FAILURE);
  }
  return fp;
}

void put_line(FILE *fp, const std::string &line, int mode)
{
  if (fp == nullptr)
    return;
  qn_fwrite(line.data(), 1, line.size(), fp, mode);
  qn_fwrite("\n", 1, 1, fp, mode);
}

} // namespace

std::string annotation_line()
{
  const char *user = getenv("QUARN_USER");
  char buf[1024];
  snprintf(buf, sizeof buf, "---------- [%s] [%s] ----------\n", qn_timestring(time(nullptr)),
           user != nullptr ? user : "");
  return buf;
}

std::string guard_separator_lines(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  const size_t lead = strlen(QN_INFO_TERMINATOR);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, lead, QN_INFO_TERMINATOR) == 0)
      out += ' ';
    out.append(text, at, end - at);
    at = end;
  }
  return out;
}

int disect(const char *issue_file, char **problem_file, char **solution_file)
{
  int mode = get_client_mode();
  FILE *in = issue_file != nullptr ? qn_fopen(issue_file, "r", mode) : nullptr;
  if (in == nullptr) {
    eprintf("disect: Unable to open '%s' for READ \n", issue_file != nullptr ? issue_file : "");
    exit(QN_EXIT_FAILURE);
  }
  FILE *sections[2] = {new_section_file(0, problem_file, mode), new_section_file(1, solution_file, mode)};

  // Lines go out one line late, so that the last line of a section can be
  // dropped when it is empty.
  FILE *out = nullptr;
  std::string line, held;
  bool holding = false;
  auto end_section = [&] {
    if (holding && !held.empty())
      put_line(out, held, mode);
    holding = false;
  };
  while (read_whole_line(in, line, mode)) {
    if (line == QN_PROBLEM_SEPARATOR || line == QN_SOLUTION_SEPARATOR) {
      end_section();
      out = sections[line == QN_PROBLEM_SEPARATOR ? 0 : 1];
      continue;
    }
    if (holding)
      put_line(out, held, mode);
    held.swap(line);
    holding = true;
  }
  end_section();
  qn_fclose(in, mode);
  qn_fclose(sections[0], mode);
  qn_fclose(sections[1], mode);
  return 0;
}
