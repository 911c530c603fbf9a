#ifndef REVISION_LOG_H
#define REVISION_LOG_H

// The version ids a version-store command leaves in its command log: the
// revision it worked on or made (a line of digits and one to three dots,
// such as 1.4 or 1.2.1.3) and the new delta a check-out reserves ("new
// delta 1.5").

// Size of each out buffer of get_rid, its NUL included (the size of the
// version fields of the agent's answer record).
#define QN_RID_SIZE 20

// Reads the log: the last revision line gives *rid, the last "new delta"
// line *delta (both QN_RID_SIZE buffers, empty when the log holds none; an
// id too long for its buffer is not taken). The result of closing the log,
// or -1 when it cannot be opened.
int get_rid(char *rid, char *delta, const char *log_file);

// 1 when the text is a revision id, else 0.
int is_revision_id(const char *text);

#endif
