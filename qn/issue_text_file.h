#ifndef ISSUE_TEXT_FILE_H
#define ISSUE_TEXT_FILE_H

// The text an issue keeps in the version store: its Info lines, then each of
// its two panes after a separator line. The issue commands of the
// command-line client fetch it, rewrite it from the changed item and check
// it in again.

#include <cstdio>
#include <string>

#include "issue_work_files.h"
#include "qn_sum_types.h"

// The separator line before each pane (index 0 the problem, 1 the solution).
extern const char *const Separator[2];

// What one rewrite of the issue text file does besides writing the item's
// Info lines and its panes.
struct issue_rewrite_t {
  // Label of the changed pane ("TEXT1" or "TEXT2"), NULL for none.
  const char *pane = nullptr;
  // The file with the pane's new text.
  const char *new_text_file = nullptr;
  // Appends the new text to the pane instead of replacing the pane.
  int append = 0;
  // Annotates changed panes by the group's IssueText<n>AnnotateMods options.
  int annotate = 0;
};

// Rewrites the issue text file from the item (the current group's STATE
// choices and descriptors Attr): splits the file into its two panes, gives
// the file mode 0775 and writes it again with the change. A changed or
// annotated pane is also stored as the issue's Latest text. panes receives
// the two pane files (the caller removes them). 0, or 1 with the reason in
// *error.
int generate_issue_file(file_summary_t *item, const std::string &file, const issue_rewrite_t &change,
                        std::string panes[2], std::string *error);

// Copies the whole file to the end of the stream: 0, or 1 when it cannot be
// read or written.
int append_file(const char *filename, FILE *fp);

#endif
