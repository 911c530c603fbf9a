#ifndef ISSUE_SECTIONS_H
#define ISSUE_SECTIONS_H

// The two text sections of an issue file, each introduced by its separator
// line: the problem text and the solution text, and the line that marks a
// modification of a pane.

#include <string>

#define QN_PROBLEM_SEPARATOR "#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#"
#define QN_SOLUTION_SEPARATOR "#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#"

// The line that marks a modification of a pane made now by QUARN_USER:
// "---------- [<time>] [<user>] ----------" and a line end, the time as
// qn_timestring writes it. Every program that annotates a pane writes this.
std::string annotation_line();

// A pane's text as an issue file must hold it: every line that begins like
// a separator line of the issue file (QN_INFO_TERMINATOR, with which both
// separators and the end of the Info form begin) gets a leading blank, so
// that the text can neither end a pane nor start one.
std::string guard_separator_lines(const std::string &text);

// Writes the problem section and the solution section of the issue file
// into two new files in QUARN_TMP (prefix "QN_TP") whose names are returned
// (heap texts: free() them). Text before the first separator is dropped,
// and so is one empty line at the end of each section. Files go through the
// qn layer in the process's client mode. Returns 0; a file that cannot be
// opened or made ends the process with status 1 after its message.
int disect(const char *issue_file, char **problem_file, char **solution_file);

#endif
