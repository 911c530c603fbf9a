#ifndef RC_PARAMS_H
#define RC_PARAMS_H

// A user's run-control settings, read from the per-user rc file (named by
// get_rc_filename). Each program fills the fields it uses with a reader of
// its own; the GUI's settings join this record when its reader is built.

typedef struct {
  char starting_dir[4097];
  int overwrite_warning;          // ask before overwriting a writeable copy
  int overwrite_readonly_warning; // ask before overwriting a read-only copy
} rc_param_t;

#endif
