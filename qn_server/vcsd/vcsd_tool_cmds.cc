// The version-store tool's command lines. Every value reaches the tool as
// exactly one argument, whatever it holds: each is quoted for the shell.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_argv.h"
#include "command_log.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_shell_quote.h"
#include "qn_version.h"
#include "vcs_tool.h"
#include "vcsd_state.h"
#include "vcsd_version.h"

namespace {

// Builds a line piece by piece; one piece that does not fit spoils it. The
// line is what the command log shows; the tool itself is started without a
// shell, with the words the shell would have made of that line.
struct tool_line {
  // The text is for the log and the words are what gets started, so both must grow together in
  // each method below; otherwise the log shows a command that did not run.
  std::string text;
  std::vector<std::string> words;
  bool refused = false;
  // The tool is looked up by the group directory in force at this moment, so the right group must
  // be current before a line is built. The archive must not be null, as a std::string is made from
  // it.
  tool_line(const char *archive)
  {
    const char *tool = get_vcs_path(qn_group_dir());
    text = shell_quote(tool) + " -d " + shell_quote(archive);
    words = {tool, "-d", archive};
  }
  // A refusal is sticky and does not end the chain: later calls still append, and run() alone acts
  // on it, so callers need no check between pieces.
  tool_line &arg(int kind, const char *value)
  {
    const char *piece = vcs_arg(kind, value);
    if (piece == nullptr) {
      refused = true;
      return *this;
    }
    text += piece;
    // A null value adds nothing, nor does an empty version.
    if (value == nullptr || (*value == '\0' && (kind == VCS_ARG_REV || kind == VCS_ARG_REV2)))
      return *this;
    // The kind is the index, so this order must match the numbering of the VCS_ARG_ kinds, and a
    // new kind needs its entry here.
    static const char *const Options[] = {"-n", "-p", "-V", "-t", "-r", "-R"};
    words.push_back(Options[kind]);
    // No shell strips quotes from these words, so the value goes in raw; quoting it here would
    // make the quotes part of the argument.
    if (kind != VCS_ARG_TITLE) {
      words.push_back(value);
      return *this;
    }
    // Inside the line's double quotes each of $ ` " \ keeps one backslash.
    std::string title;
    // For example, the title say "hi" becomes the single word say \"hi\".
    for (const char *p = value; *p != '\0'; p++) {
      if (*p == '$' || *p == '`' || *p == '"' || *p == '\\')
        title += '\\';
      title += *p;
    }
    words.push_back(title);
    return *this;
  }
  // When off, the text gains only a blank and the words nothing, so the started command is
  // unaffected.
  tool_line &flag(bool on, const char *option)
  {
    text += on ? std::string(" ") + option : " ";
    if (on)
      words.push_back(option);
    return *this;
  }
  // Ends the chain and may be called once per line, since it appends the subcommand and name to
  // what is there.
  int run(const char *fn, const char *sub, const char *name)
  {
    if (refused) {
      char msg[200];
      snprintf(msg, sizeof msg, "Vcsd [%d]: %s(): a value does not fit its option; %s not run", Our_pid, fn, sub);
      append_to_log(msg);
      return VCS_CMD_REFUSED;
    }
    text += std::string(" ") + sub + " " + shell_quote(name);
    words.push_back(sub);
    words.push_back(name);
    // These pointers borrow from the strings in words, which must not change until the command has
    // been started.
    std::vector<const char *> argv;
    for (const std::string &w : words)
      argv.push_back(w.c_str());
    // No count is passed along, so this null marks the end of the arguments.
    argv.push_back(nullptr);
    return do_cmd_argv_shown(text.c_str(), argv.data());
  }
};

} // namespace

// A keywords value of 0 adds -k; any other value leaves it out.
int vcs_get(const char *archive, const char *folder, const char *version, int keywords, const char *dest,
            const char *name)
{
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_REV, version)
      .arg(VCS_ARG_NEW_NAME, dest)
      .flag(!keywords, "-k")
      .run("vcs_get", "get", name);
}

int vcs_get_edit(const char *archive, const char *folder, const char *version, const char *dest, const char *name)
{
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_REV, version)
      .arg(VCS_ARG_NEW_NAME, dest)
      .run("vcs_get_edit", "get_edit", name);
}

int vcs_co(const char *archive, const char *folder, const char *version, const char *dest, const char *name)
{
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_REV, version)
      .arg(VCS_ARG_NEW_NAME, dest)
      .run("vcs_co", "co", name);
}

int vcs_ci(const char *archive, const char *folder, const char *title, const char *version, const char *major,
           const char *name, int kind)
{
  static const char *const Subs[] = {"ci", "ci_bump", "branch_ci"};
  // Kinds 0, 1 and 2 pick ci, ci_bump and branch_ci; a kind outside that range falls back to a
  // plain ci.
  const char *sub = kind >= 0 && kind <= 2 ? Subs[kind] : "ci";
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_TITLE, title)
      .arg(VCS_ARG_REV, version)
      .arg(VCS_ARG_REV2, major)
      .run("vcs_ci", sub, name);
}

// The tool is given the version after the caller's, as increment_version computes it; a null or
// empty version leaves the option out.
int vcs_unco(const char *archive, const char *folder, const char *version, const char *name)
{
  std::string next;
  if (version != nullptr && *version != '\0') {
    char *v = increment_version(version);
    next = v;
    // The result is heap memory owned here, released once next holds its copy.
    free(v);
  }
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_REV, next.empty() ? nullptr : next.c_str())
      .run("vcs_unco", "un_co", name);
}

int vcs_branch(const char *archive, const char *folder, const char *version, const char *name)
{
  return tool_line(archive).arg(VCS_ARG_BASE, folder).arg(VCS_ARG_REV, version).run("vcs_branch", "branch", name);
}

int vcs_enter(const char *archive, const char *store_base, const char *folder, const char *name)
{
  return tool_line(archive).arg(VCS_ARG_STORE, store_base).arg(VCS_ARG_BASE, folder).run("vcs_enter", "enter", name);
}

int vcs_dumpver(const char *archive, const char *folder, const char *dest, const char *name)
{
  return tool_line(archive)
      .arg(VCS_ARG_BASE, folder)
      .arg(VCS_ARG_NEW_NAME, dest)
      .run("vcs_dumpver", "dump_ver", name);
}

int vcs_rm(const char *archive, const char *folder, const char *name)
{
  return tool_line(archive).arg(VCS_ARG_BASE, folder).run("vcs_rm", "rm", name);
}
