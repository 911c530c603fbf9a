#ifndef CMD_LINE_H
#define CMD_LINE_H

// The command of a command-form run (quarn -c <command> ...): prepares the
// process for an operation on one item of one group and runs it. 0 on
// success, else non-zero (the exit status).
int do_cmd_line(const char *cmd, const char *group, const char *file, const char *file2, const char *dir,
                const char *state, const char *title, const char *version, const char *version2,
                const char *new_name, int overwrite, const char *email, const char *desc_file, const char *issues,
                int binary, int expand_keywords, int to_stdout, int no_query, int multiples, const char *locale,
                int text_pane, const char *attr_pair, const char *profile, const char *remote_home);

#endif
