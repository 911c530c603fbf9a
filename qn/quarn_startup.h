#ifndef QUARN_STARTUP_H
#define QUARN_STARTUP_H

// What every run of the command-line client does before it looks at its
// first argument: a usable working directory, debug output, the user's
// identity, signal handling and a writable QUARN_TMP.

// Exit statuses chosen by the client itself.
enum {
  QUARN_OK = 0,
  QUARN_USAGE = 1,
};

// Switches debug output on when any argument after the program name is
// exactly "-debug".
void get_debug_flag(int argc, char **argv);

// The start-up steps; ends the process with status 1 when the working
// directory cannot be replaced or QUARN_TMP is not a writable directory.
void quarn_startup(int argc, char **argv);

// The value USER had when the program started ("" when unset).
const char *start_user();

// The program's own name: the last component of argv[0].
const char *quarn_prog();

#endif
