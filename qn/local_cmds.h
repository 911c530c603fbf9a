#ifndef LOCAL_CMDS_H
#define LOCAL_CMDS_H

// The sub-commands of the command-line client that need no central server:
// version and help, login-manager and user administration, comparison,
// formatting and time functions, and starting the servers. They are tried
// in a fixed order on the first argument, some compared exactly, some in
// any case.

// Runs the sub-command argv[1] when it is one of these: true and its exit
// status in *status; false when it is not (or lm_up could not fork).
bool run_local_subcommand(int argc, char **argv, int *status);

#endif
