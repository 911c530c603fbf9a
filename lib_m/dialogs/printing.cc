// Printing through the user's print command, and its rc setting.
#include "printing.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_globals.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"
#include "qn_startup_opts.h"
#include "win_toolbox.h"

namespace {

constexpr size_t Print_setup_max = sizeof(Rc_param.print_setup) - 1;

// A local temporary name with the prefix; "" when none can be made.
std::string local_temp(const char *prefix)
{
  char *name = qn_tempnam(nullptr, prefix, QN_MODE_LOCAL);
  std::string out = name != nullptr ? name : "";
  free(name);
  return out;
}

bool write_all(const std::string &path, const char *data, size_t len)
{
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr)
    return false;
  const bool wrote = len == 0 || fwrite(data, 1, len, fp) == len;
  return fclose(fp) == 0 && wrote;
}

// The whole file into out; false when it cannot be read.
bool read_all(const std::string &path, std::string *out)
{
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return false;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out->append(buf, n);
  const bool ok = ferror(fp) == 0;
  fclose(fp);
  return ok;
}

// Whether the rc line's key (up to the first colon or tab) is
// "print_setup" in any case.
bool is_print_setup_line(const std::string &line)
{
  const size_t end = line.find_first_of(":\t");
  const std::string key = line.substr(0, end);
  return strcasecmp(key.c_str(), "print_setup") == 0;
}

void rc_notice(Widget panel, const char *format, const char *name)
{
  char message[4200];
  snprintf(message, sizeof message, format, name);
  notice(panel, message);
}

} // namespace

void print_text(Widget w, const char *data, size_t len)
{
  const char *fn = "print_text";
  const std::string name = local_temp("QNPRT");
  if (name.empty()) {
    eprintf("%s(): Unable to create temp print file.\n", fn);
    return;
  }
  if (!write_all(name, data, len)) {
    eprintf("%s(): Unable to write temp print file [%s].\n", fn, name.c_str());
    unlink(name.c_str());
    return;
  }
  print_file(w, name.c_str(), 0);
  unlink(name.c_str());
}

void print_file(Widget, const char *file, int file_locale)
{
  const char *fn = "print_file";
  Widget parent = QnMainWin();
  if (Rc_param.print_setup[0] == '\0')
    PrintSetup(nullptr, parent, nullptr);
  if (Rc_param.print_setup[0] == '\0')
    return;
  std::string copy;
  const char *to_print = file;
  if (file_locale == 1) {
    copy = local_temp("QNPRT");
    if (copy.empty()) {
      eprintf("%s(): Unable to create temp print file.\n", fn);
      return;
    }
    char *text = nullptr;
    if (qn_file_read(file, &text, 0, QN_MODE_REMOTE) != 0 || text == nullptr || text[0] == '\0') {
      eprintf("%s(): Report result content appears NULL.\n", fn);
      free(text);
      return;
    }
    const bool wrote = write_all(copy, text, strlen(text));
    free(text);
    if (!wrote) {
      eprintf("%s(): Unable to write temp print file [%s].\n", fn, copy.c_str());
      unlink(copy.c_str());
      return;
    }
    to_print = copy.c_str();
  }
  // The command is the user's own; the two paths are quoted, whatever
  // QUARN_TMP holds.
  const std::string output = local_temp("QNPRT");
  std::string command;
  if (!output.empty())
    command = std::string("(") + Rc_param.print_setup + " < " + shell_quote(to_print) + ") >>" +
              shell_quote(output.c_str()) + " 2>&1";
  else
    command = std::string(Rc_param.print_setup) + " < " + shell_quote(to_print);
  dprintf("%s(): Printing [%s]...\n", fn, command.c_str());
  const int status = system(command.c_str());
  (void)status; // the command's own errors reach the user as its output
  if (!copy.empty())
    unlink(copy.c_str());
  if (!output.empty()) {
    char line[128] = "";
    if (FILE *fp = fopen(output.c_str(), "r")) {
      if (fgets(line, sizeof line, fp) == nullptr)
        line[0] = '\0';
      fclose(fp);
    }
    line[strcspn(line, "\n")] = '\0';
    if (line[0] != '\0')
      notice_continue(parent, line);
    unlink(output.c_str());
  }
}

void PrintSetup(Widget, XtPointer client_data, XtPointer)
{
  auto parent = static_cast<Widget>(client_data);
  char *answer = nullptr;
  if (prompt_query(parent, "Print command:", Rc_param.print_setup, &answer) != 1)
    return;
  const std::string cmd = answer != nullptr ? answer : "";
  free(answer);
  // The setting holds 127 characters: a longer command is refused whole
  // rather than cut into another command.
  if (cmd.size() > Print_setup_max) {
    char message[160];
    snprintf(message, sizeof message, "The print command is too long: at most %zu characters.", Print_setup_max);
    notice(parent, message);
    return;
  }
  snprintf(Rc_param.print_setup, sizeof Rc_param.print_setup, "%s", cmd.c_str());
  write_cmd_to_rc(parent, Rc_param.print_setup);
}

int write_cmd_to_rc(Widget panel, const char *cmd)
{
  get_rc_filename(&Rc_filename);
  if (Rc_filename == nullptr)
    return -1;
  const std::string rc = Rc_filename;
  const std::string bak = rc + ".BAK";
  const std::string tmp = rc + ".TMP";

  FILE *out = fopen(tmp.c_str(), "w");
  if (out == nullptr) {
    rc_notice(panel, "Error on open of temporary file %s.\n", tmp.c_str());
    return -1;
  }
  std::string old;
  const bool had_rc = read_all(rc, &old);
  size_t at = 0;
  while (had_rc && at < old.size()) {
    size_t end = old.find('\n', at);
    if (end == std::string::npos)
      end = old.size();
    const std::string line = old.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#' || is_print_setup_line(line))
      continue;
    fputs(line.c_str(), out);
    fputc('\n', out);
  }
  fprintf(out, "print_setup:\t%s\n", cmd != nullptr ? cmd : "");
  // The new file is whole on the disk before it takes the old one's place.
  const bool written = fflush(out) == 0 && fsync(fileno(out)) == 0;
  if (fclose(out) != 0 || !written) {
    unlink(tmp.c_str());
    rc_notice(panel, "Error on write of temporary file %s.\n", tmp.c_str());
    return -1;
  }
  // The old file stays in place until the new one replaces it in one
  // rename; the backup is a copy.
  unlink(bak.c_str());
  if (had_rc && !write_all(bak, old.data(), old.size()))
    eprintf("Unable to write the backup %s of the Quarn rc file.\n", bak.c_str());
  if (rename(tmp.c_str(), rc.c_str()) != 0) {
    eprintf("Error in rename of Quarn rc file.");
    notice(panel, "I was unable to rename your Quarn rc file.\nOperation failed.");
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}
