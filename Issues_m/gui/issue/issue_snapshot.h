#ifndef ISSUE_SNAPSHOT_H
#define ISSUE_SNAPSHOT_H

// The snapshot of an issue that the agent gives the site's scripts and
// stores as the issue's new version: the issue's Info lines, then each text
// pane under its separator line. It lies in the program's temporary
// directory (QUARN_TMP, which is also the agent's working directory) as
// "<issue>#<this program's pid>", and is this user's alone (mode 0600). The
// agent removes it once it has done with it.

#include <string>

#include "qn_sum_types.h"

enum { NUM_TEXT_PANES = 2 };

// The separator line above pane n (0 or 1) in the snapshot and in the
// issue's stored text.
const char *pane_separator(int n);

// The snapshot's path for the issue.
std::string issue_snapshot_path(const char *issue_name);

// A pane's text as the snapshot and the store keep it: reflowed at 79
// columns with tabs of 8 (every line ended); the text as it is when it
// cannot be reflowed. A new heap string (free()); "" for NULL.
char *snapshot_pane_text(const char *text);

// Writes the item's snapshot with the two pane texts (NULL: empty) through
// the file layer in the program's client mode. 0; 1 when the file cannot be
// made, with the reason in *error (nothing is written then).
int write_issue_snapshot(const std::string &path, file_summary_t *item, char *const pane_text[2],
                         std::string *error);

#endif
