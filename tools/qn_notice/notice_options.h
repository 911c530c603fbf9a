#ifndef NOTICE_OPTIONS_H
#define NOTICE_OPTIONS_H

// The command line of qn_notice: its own options are taken out of the
// argument vector (each with its argument), the rest stays for the toolkit.

enum {
  NOTICE_MAX_BUTTONS = 64,
  NOTICE_MAX_FIELDS = 4,
};

// Exit statuses of the option scan.
enum {
  NOTICE_EXIT_HELP = 0,
  NOTICE_EXIT_USAGE = 1,
};

typedef struct {
  // Button texts ("label" or "label:code") and field names in command-line
  // order, each list ended by a null pointer; the strings are the
  // argument vector's own.
  char **buttons;
  char **fields;
  char *default_text; // "-default", or null
  char *text;         // "-text", or null
  char *file;         // "-file", or null
  char *title;        // "-title", or null
  int width;          // "-width", 0 when not given
  int center;         // "-center"
} notice_options_t;

// Scans the arguments after the program name. "-help" prints the usage and
// ends the program with 0; an option that needs an argument but ends the
// line prints it and ends with 1. Buttons and fields beyond their limits are
// reported on the error output and dropped.
void process_notice_cmdline(int *argc, char **argv, notice_options_t *options);
// The usage on standard output, under the program's base name.
void notice_usage(const char *prog);

#endif
