#ifndef ISSUE_FILE_LINES_H
#define ISSUE_FILE_LINES_H

// The line-splitting form of issue files: key lines, a separator line, then
// free text. Long key lines are split into marked pieces (and joined again)
// or cut; the free text is reflowed.

// Splitting kinds of qn_fmt_issue: key lines cut into pieces of 500
// characters, each ended by QN_ISSUE_BREAK, or cut at 16384 characters.
enum {
  QN_FMT_ISSUE_SPLIT = 104,
  QN_FMT_ISSUE_CUT = 105,
};
// Key lines of an issue file end at the line that begins with this.
#define QN_ISSUE_SEPARATOR "#=#=#=#=#=#=#=#=#=# --- PROBLEM!"
#define QN_ISSUE_BREAK "<QNBR>"

// Rewrites an issue file with its key lines split (104) or cut (105) and the
// text after the separator reflowed at 80 columns. 0; 1 when the file cannot
// be read or written (it is left as it was); else the rename's result. The
// new text is put on disk before it replaces the file, unless durable is
// false: a throw-away work copy, read once and removed, needs no disk (the
// flush waits on every other writer of the disk).
int qn_fmt_issue(const char *filename, int type, bool durable = true);
// Joins again the key lines that kind 104 split; the text from the
// separator on is left as it is. Local files only. Results and durable as
// qn_fmt_issue.
int qn_unfmt_issue(const char *filename, bool durable = true);

#endif
