#ifndef VCS_TOOL_H
#define VCS_TOOL_H

// The version-store tool: the outside program that keeps each group's
// archive, whose path the site script "$QUARN_HOME/scripts/qn_vcs" prints
// (run with QUARN_GROUP naming the group). Here its path is found and kept
// per group directory, the option pieces of its command lines are built, and
// the archive layout commands of the central server are run through the
// command log (command_log.h). Every value goes onto a command line quoted
// for the shell, so that the tool receives it unchanged as one argument.

// The tool path while none could be determined; used as the command name, so
// that every tool command fails.
#define VCS_PATH_FAILURE_TEXT "VCS_PATH_DETERMINATION_FAILURE"

enum {
  // Characters of a tool path, a group directory or a group name.
  VCS_PATH_MAX = 4096,
  // Characters of a layout command line, and of the "vcs_dir" line.
  VCS_CMD_LINE_MAX = 1023,
  VCS_DIR_LINE_MAX = 4095,
  // Result of a layout command that was refused before it ran: a value or
  // the whole line would not fit. The refusal is in the command log.
  VCS_CMD_REFUSED = 1,
};

// The option pieces of a tool command line (vcs_arg).
enum vcs_arg_kind {
  VCS_ARG_NEW_NAME = 0, // " -n '<value>'": destination or new name
  VCS_ARG_BASE = 1,     // " -p '<value>'": base directory
  VCS_ARG_STORE = 2,    // " -V '<value>'": version-store base directory
  VCS_ARG_TITLE = 3,    // " -t \"<value>\"": $ ` " \ each preceded by three backslashes
  VCS_ARG_REV = 4,      // " -r  '<value>'"; " " for an empty value
  VCS_ARG_REV2 = 5,     // " -R  '<value>'"; " " for an empty value
};

// Runs the script and returns the tool path, or VCS_PATH_FAILURE_TEXT when
// it could not be run, exited non-zero, printed nothing or printed more than
// VCS_PATH_MAX characters.
const char *set_vcs_path();
// The tool path for a group directory ("<domain>/<group>"); the script runs
// again when the directory changed or the last run failed.
const char *get_vcs_path(const char *group_dir);
// The server's entry: exports QUARN_GROUP when the group changed, then
// get_vcs_path of the group's directory.
const char *get_server_vcs_path(const char *group);

// One option piece. The text stays valid until the next call for the same
// kind, so one command line may combine several kinds. "" for a NULL value or
// an unknown kind; NULL when the piece would not fit its buffer (4096 bytes
// for kinds 0 to 2, 512 for 3, 32 for 4 and 5): the value is refused, never
// cut, and the caller must not run the command.
const char *vcs_arg(int kind, const char *value);

// The tool's store directory name ("vcs_dir"), valid until the next call:
// 0 with *name set, 1 on failure (asker names the operation in messages).
int vcs_archive_str(const char *group, const char **name, const char *asker);

// The server's archive layout commands. archive_dir is the group's Archive
// directory. Each returns the result of do_cmd (the tool's exit status, or
// QN_CMD_STOPPED, QN_CMD_SIGNALED, QN_CMD_UNKNOWN), or VCS_CMD_REFUSED.
// Rename a file (kind 0) or a folder (kind 1) to new_name.
int vcs_rename(const char *group, const char *archive_dir, const char *new_name, const char *name, int kind);
// Remove an empty folder.
int vcs_rmdir(const char *group, const char *archive_dir, const char *folder);
// Move (copy) <base_dir>/<name> of the store to the destination path.
int vcs_mv(const char *group, const char *archive_dir, const char *base_dir, const char *dest, const char *name);
int vcs_cp(const char *group, const char *archive_dir, const char *base_dir, const char *dest, const char *name);

#endif
