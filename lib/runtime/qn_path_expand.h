#ifndef QN_PATH_EXPAND_H
#define QN_PATH_EXPAND_H

// Shell-like notation in paths and address lists, expanded by our own
// parser (never a shell): $NAME and ${NAME}, a leading ~ or ~user, and
// backslash escapes.

// The size of the out buffers below.
#define QN_EXPAND_BUF_SIZE 4096

// Expands text into out (QN_EXPAND_BUF_SIZE bytes). Trailing blanks are
// removed from text itself. QN_MODE_REMOTE asks the agent; any other mode
// expands here.
void expand_path(char *text, char *out, int mode);
// Expands an address list and joins its addresses with ", ".
void expand_email_addr(char *list, char *out, int mode);

#endif
