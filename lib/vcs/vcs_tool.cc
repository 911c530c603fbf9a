// Path discovery, option pieces and the archive layout commands of the
// version-store tool.
#include "vcs_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_log.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_shell_quote.h"

namespace {

// The script's path stays for the shell to expand: the variable is the
// installation's, not outside text, and the double quotes keep it one word.
const char Script[] = "\"$QUARN_HOME/scripts/qn_vcs\"";

std::string Vcs_path = VCS_PATH_FAILURE_TEXT;
int Vcs_path_failure = 1;
// The group directory the script last ran for.
std::string Last_group_dir;
// The group last exported as QUARN_GROUP, and its directory.
bool Have_group = false;
std::string Last_group;
std::string Server_group_dir;
std::string Store_dir_name;

// Buffer sizes of the option pieces, their terminating zero included.
constexpr size_t Arg_size[] = {4096, 4096, 4096, 512, 32, 32};
constexpr int Arg_kinds = sizeof Arg_size / sizeof Arg_size[0];
char Arg_text[Arg_kinds][4096];

// One line of a pipe without its newline; false at the end. A line longer
// than max characters is read whole and reported through *too_long.
bool read_line(FILE *fp, std::string &line, size_t max, bool *too_long)
{
  line.clear();
  *too_long = false;
  int c;
  bool any = false;
  while ((c = fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n')
      return true;
    if (line.size() < max)
      line += static_cast<char>(c);
    else
      *too_long = true;
  }
  return any;
}

// Runs a finished layout command line, or refuses one that is too long. The
// refusal goes to the log too, where the caller's message points.
int run_layout(const char *fn, const std::string &line)
{
  if (line.size() > VCS_CMD_LINE_MAX) {
    char text[160];
    snprintf(text, sizeof text, "%s(): command line of %zu characters refused; at most %d", fn, line.size(),
             VCS_CMD_LINE_MAX);
    eprintf("%s\n", text);
    append_to_log(text);
    return VCS_CMD_REFUSED;
  }
  return do_cmd(line.c_str());
}

int refuse_value(const char *fn)
{
  char text[160];
  snprintf(text, sizeof text, "%s(): a value does not fit its option; command not run", fn);
  eprintf("%s\n", text);
  append_to_log(text);
  return VCS_CMD_REFUSED;
}

// "<tool> -d <archive>", quoted.
std::string tool_prefix(const char *group, const char *archive_dir)
{
  return shell_quote(get_server_vcs_path(group)) + " -d " + shell_quote(archive_dir);
}

int move_or_copy(const char *fn, const char *sub, const char *group, const char *archive_dir, const char *base_dir,
                 const char *dest, const char *name)
{
  std::string line = tool_prefix(group, archive_dir);
  const char *base = vcs_arg(VCS_ARG_BASE, base_dir);
  if (base == nullptr)
    return refuse_value(fn);
  line += base;
  const char *to = vcs_arg(VCS_ARG_NEW_NAME, dest);
  if (to == nullptr)
    return refuse_value(fn);
  line += to;
  line += std::string(" ") + sub + " " + shell_quote(name);
  return run_layout(fn, line);
}

} // namespace

const char *set_vcs_path()
{
  dprintf("set_vcs_path(): entered\n");
  Vcs_path = VCS_PATH_FAILURE_TEXT;
  Vcs_path_failure = 1;

  FILE *fp = qn_popen(Script, "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eperror(Script);
    dprintf("set_vcs_path(): ERROR opening pipe for %s\n", Script);
    char text[160];
    snprintf(text, sizeof text, "set_vcs_path(): Attempting to determine VCS path... unable to open [%s].\n", Script);
    append_to_log(text);
    return Vcs_path.c_str();
  }
  std::string collected;
  std::string line;
  bool too_long = false;
  bool long_line = false;
  // Reading stops at the limit; a script still writing then ends on the
  // closed pipe.
  while (!too_long && read_line(fp, line, VCS_PATH_MAX, &long_line)) {
    collected += line;
    collected += '\n';
    too_long = long_line || collected.size() > VCS_PATH_MAX + 1;
  }
  const int status = qn_pclose(fp, QN_MODE_LOCAL);
  if (status != 0) {
    eperror("qn_pclose");
    dprintf("set_vcs_path(): qn_pclose FAILED\n");
    append_to_log(collected.c_str());
    return Vcs_path.c_str();
  }
  if (too_long || collected.empty()) {
    char text[160];
    if (too_long)
      snprintf(text, sizeof text, "set_vcs_path(): qn_vcs printed more than %d characters; refused", VCS_PATH_MAX);
    else
      snprintf(text, sizeof text, "set_vcs_path(): qn_vcs printed no path");
    eprintf("%s\n", text);
    append_to_log(text);
    return Vcs_path.c_str();
  }
  collected.pop_back();
  Vcs_path = collected;
  Vcs_path_failure = 0;
  dprintf("set_vcs_path(): success Vcs_path=%s\n", Vcs_path.c_str());
  return Vcs_path.c_str();
}

const char *get_vcs_path(const char *group_dir)
{
  if (group_dir == nullptr)
    group_dir = "";
  if (strlen(group_dir) > VCS_PATH_MAX) {
    eprintf("get_vcs_path(): group directory of %zu characters refused\n", strlen(group_dir));
    return VCS_PATH_FAILURE_TEXT;
  }
  const bool differs = Last_group_dir != group_dir;
  if (Vcs_path_failure || differs) {
    set_vcs_path();
    if (differs)
      Last_group_dir = group_dir;
  }
  dprintf("get_vcs_path(): Vcs_path=%s\n", Vcs_path.c_str());
  return Vcs_path.c_str();
}

const char *get_server_vcs_path(const char *group)
{
  if (group == nullptr)
    group = "";
  if (!Have_group || Last_group != group) {
    std::string dir = std::string(qn_domain_dir()) + "/" + group;
    if (dir.size() > VCS_PATH_MAX) {
      eprintf("get_server_vcs_path(): group name of %zu characters refused\n", strlen(group));
      return VCS_PATH_FAILURE_TEXT;
    }
    Have_group = true;
    Last_group = group;
    setenv("QUARN_GROUP", group, 1);
    Server_group_dir = dir;
  }
  return get_vcs_path(Server_group_dir.c_str());
}

const char *vcs_arg(int kind, const char *value)
{
  if (kind < 0 || kind >= Arg_kinds) {
    eprintf("vcs_arg(): Unrecognized vcs argument.\n");
    return "";
  }
  char *out = Arg_text[kind];
  if (value == nullptr) {
    out[0] = '\0';
    return out;
  }
  std::string text;
  switch (kind) {
  case VCS_ARG_NEW_NAME:
    text = " -n " + shell_quote(value);
    break;
  case VCS_ARG_BASE:
    text = " -p " + shell_quote(value);
    break;
  case VCS_ARG_STORE:
    text = " -V " + shell_quote(value);
    break;
  case VCS_ARG_TITLE:
    // Inside double quotes only these four are special; each keeps one
    // backslash before it on its way to the tool.
    text = " -t \"";
    for (const char *p = value; *p != '\0'; p++) {
      if (*p == '$' || *p == '`' || *p == '"' || *p == '\\')
        text += "\\\\\\";
      text += *p;
    }
    text += '"';
    break;
  default:
    // The option, a blank and the revision; only the blank when it is empty.
    text = *value == '\0' ? " " : std::string(kind == VCS_ARG_REV ? " -r " : " -R ") + " " + shell_quote(value);
    break;
  }
  if (text.size() >= Arg_size[kind]) {
    eprintf("vcs_arg(): option %d of %zu characters refused; at most %zu\n", kind, text.size(), Arg_size[kind] - 1);
    return nullptr;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

int vcs_archive_str(const char *group, const char **name, const char *asker)
{
  std::string cmd = shell_quote(get_server_vcs_path(group)) + " vcs_dir";
  if (cmd.size() > VCS_DIR_LINE_MAX) {
    eprintf("%s: vcs_dir command line of %zu characters refused; at most %d\n", asker, cmd.size(), VCS_DIR_LINE_MAX);
    return 1;
  }
  FILE *fp = qn_popen(cmd.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("Unable to determine QN_VCS dir\n");
    return 1;
  }
  std::string line;
  bool too_long = false;
  bool found = false;
  while (read_line(fp, line, VCS_DIR_LINE_MAX, &too_long)) {
    if (!line.empty() || too_long) {
      found = true;
      break;
    }
  }
  qn_pclose(fp, QN_MODE_LOCAL);
  if (too_long) {
    eprintf("%s: store directory name of more than %d characters refused\n", asker, VCS_DIR_LINE_MAX);
    return 1;
  }
  if (!found) {
    eprintf("No length returned for QN_VCS dir\n");
    return 1;
  }
  Store_dir_name = line;
  dprintf("%s: QN_VCS dir = %s\n", asker, Store_dir_name.c_str());
  *name = Store_dir_name.c_str();
  return 0;
}

int vcs_rename(const char *group, const char *archive_dir, const char *new_name, const char *name, int kind)
{
  std::string line = tool_prefix(group, archive_dir);
  const char *to = vcs_arg(VCS_ARG_NEW_NAME, new_name);
  if (to == nullptr)
    return refuse_value("vcs_rename");
  line += to;
  line += kind == 1 ? " ren_folder " : " ren ";
  line += shell_quote(name);
  return run_layout("vcs_rename", line);
}

int vcs_rmdir(const char *group, const char *archive_dir, const char *folder)
{
  return run_layout("vcs_rmdir", tool_prefix(group, archive_dir) + " rmdir " + shell_quote(folder));
}

int vcs_mv(const char *group, const char *archive_dir, const char *base_dir, const char *dest, const char *name)
{
  return move_or_copy("vcs_mv", "mv", group, archive_dir, base_dir, dest, name);
}

int vcs_cp(const char *group, const char *archive_dir, const char *base_dir, const char *dest, const char *name)
{
  return move_or_copy("vcs_cp", "cp", group, archive_dir, base_dir, dest, name);
}
