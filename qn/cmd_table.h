#ifndef CMD_TABLE_H
#define CMD_TABLE_H

// The commands of the command form: which of them this client serves, and
// the access-list operation each one is checked against in a group.

#include <string>

// What do_cmd_line needs to run one command on the prepared item.
struct cmd_run_t {
  std::string cmd;
  std::string group;     // the group as prepared (threads marker added)
  std::string name;      // the item's name in the group
  std::string file;      // the -f text
  std::string work_dir;  // the working directory, or the -d directory
  const char *dir;       // -d as given (NULL: none)
  const char *version;
  const char *locale;
  const char *title;     // -t (NULL: none)
  const char *state;     // -s (NULL: none)
  const char *email;     // -e (NULL: none)
  int binary;            // -b
  int expand_keywords;   // 0 with -k
  const char *new_name;  // -n (NULL: none)
  int no_query;          // -q
  int to_stdout;
  int deleted;           // a get of a removed item
};

typedef int (*cmd_handler_t)(const cmd_run_t &run);

// The handler of a command this client serves, NULL for any other text.
// thread, thread_script_remote and modify match in any case, the others
// exactly.
cmd_handler_t find_cmd_handler(const char *cmd);

// The access-list operation of a command in a group ("" for a command that
// is checked against none; NULL for a report in a projects group, which is
// refused without a message, and for an unknown command).
const char *access_operation(const char *cmd, const char *group);

// 1 for the commands that act on a thread or project.
int is_thread_cmd(const char *cmd);

#endif
