#ifndef CMD_FORM_H
#define CMD_FORM_H

// The command form of the command-line client: quarn -c <command> with its
// options. The options are parsed once into one record, checked, and the
// command is handed to do_cmd_line.

#include <string>

// Each text option points at its argument (NULL when not given).
struct cmd_opts_t {
  const char *attr_pair = nullptr;   // -a name:value
  int binary = 0;                    // -b
  const char *cmd = nullptr;         // -c
  const char *dir = nullptr;         // -d
  const char *email = nullptr;       // -e
  const char *file = nullptr;        // first -f
  const char *file2 = nullptr;       // a later -f
  const char *group = nullptr;       // -g
  const char *remote_home = nullptr; // -h
  std::string issues;                // every -i, each followed by a blank
  int expand_keywords = 1;           // -k turns it off
  const char *locale = "b";          // -l
  int multiples = 0;                 // -m
  const char *new_name = nullptr;    // -n
  int overwrite = 0;                 // -o
  const char *desc_file = nullptr;   // -p
  int no_query = 0;                  // -q
  const char *version = nullptr;     // first -r or -v
  const char *version2 = nullptr;    // a later -r or -v
  const char *state = nullptr;       // -s
  const char *title = nullptr;       // -t (blanks and tabs alone: none)
  const char *profile = nullptr;     // -y
  int to_stdout = 0;                 // -z
};

// The option string of the command form.
extern const char Cmd_form_options[];

// Parses argv[1..] into opts (a title also goes into QUARN_TITLE). 0, or 1
// after the invalid-usage message.
int parse_cmd_form(int argc, char **argv, cmd_opts_t *opts);

// The tail every server run takes: the identity of a mail sender (-e, when
// the real account is a mail gateway's), QUARN_CMD_LINE and QUARN_PID.
void common_tail(const char *email);

// What a command line names once it is checked: the command (rm_issue and
// get_issue become rm and get), the group (an issue command's in full form)
// and the item (in an issues group the issue's display name).
struct cmd_target_t {
  std::string cmd;
  std::string group;
  std::string file;
  const char *file2 = nullptr; // the second -f, or rename's new name
};

// Checks the command, its file and group, the kind of its group and
// rename's new name, and fills target: 0, or the exit status after the
// message.
int prepare_cmd_form(const cmd_opts_t &opts, cmd_target_t *target);

// A command-form run after the connection stands: its exit status.
int run_cmd_form(int argc, char **argv);

#endif
