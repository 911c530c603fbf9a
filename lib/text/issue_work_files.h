#ifndef ISSUE_WORK_FILES_H
#define ISSUE_WORK_FILES_H

// The working files of an operation on an issue's text, shared by the
// command-line client and the issue tools: the run's own copy of the issue
// file, whole-file copies, and a pane file stored as the issue's Latest text.

#include <string>

// The run's temporary issue file: "<QUARN_TMP>/<issue>#<pid>" (/tmp when
// QUARN_TMP is unset).
std::string issue_tmp_name(const char *issue);

// Copies a file whole through a new file beside the destination: 0 or 1.
int copy_whole_file(const std::string &from, const std::string &to);

// Stores the text of a pane file (read on this host) as the issue's Latest
// text of pane 0 or 1: 0 stored; -1 when the pane file cannot be read, and
// nothing is stored; else the store's result. The caller tells the user.
int write_text(const char *issue, const char *pane_file, int pane);

#endif
