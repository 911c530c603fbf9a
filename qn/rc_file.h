#ifndef RC_FILE_H
#define RC_FILE_H

// The command-line client's reading of the per-user rc file: the two
// overwrite warnings. The client never writes the file.

#include "rc_params.h"

extern rc_param_t Rc_param;

// Sets both warnings on and the start directory to the working directory,
// then reads "overwrite_warnings" and "overwrite_readonly_warnings" (a key,
// ':' or a tab, a value; "no" in any case turns a warning off). A missing
// file is no error; one that cannot be opened is reported. Lines longer than
// 254 characters are reported and skipped whole.
void init_from_rc(const char *rc_filename, rc_param_t *rc);

#endif
