#ifndef RC_PARAMS_H
#define RC_PARAMS_H

// A user's run-control settings, read from the per-user rc file (named by
// get_rc_filename). Each program fills the fields it uses with a reader of
// its own.

typedef struct {
  char starting_dir[4097];
  char group[128];
  int overwrite_warning;          // ask before overwriting a writeable copy
  int overwrite_readonly_warning; // ask before overwriting a read-only copy
  int auto_load_checkin_dir;
  int hide_thread_groups;
  int hide_issue_groups;
  int unix_text_format;
  int usingGuiffyDiffMergeTools;
  char print_setup[128]; // the user's print command (rc key "print_setup")
  // The GUI's start directory per group of the current universe (one slot
  // per group of its group list; NULL or "" for none).
  char **maStartDirs;
} rc_param_t;

#endif
