#ifndef COMMAND_ARGV_H
#define COMMAND_ARGV_H

// File commands run without a shell: the program gets its arguments as they
// are, whatever characters they hold, and its output goes to the command log
// like that of do_cmd.

// Logs the command line, runs argv[0] with argv (NULL-terminated) and its
// standard output and error appended to the command log, and logs how it
// ended. The command's exit code, or QN_CMD_STOPPED, QN_CMD_SIGNALED or
// QN_CMD_UNKNOWN (also when it could not be started).
int do_cmd_argv(const char *const *argv);

// The same for a command that do_cmd would run from a shell line in which
// every value is quoted as one word: the log shows that line, while argv
// (NULL-terminated, the values as the shell would pass them) is started
// directly, found on PATH when argv[0] holds no '/', and run by /bin/sh when
// it is a script without "#!". A program that cannot be started gives 127
// (not found) or 126, with the reason in the log, as from the shell.
int do_cmd_argv_shown(const char *shown_line, const char *const *argv);

#endif
