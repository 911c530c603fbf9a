#ifndef MAIL_ATTRS_H
#define MAIL_ATTRS_H

// The attribute file of qn_issue_submit: the values a mailed-in issue
// brings, one "label<TAB>value" line each. Its rules are this tool's own:
// a choice takes the value's first word, unknown words of a multiple choice
// are ignored, a check box is a number.

#include <cstdio>
#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Longest line piece read at once; a longer line is read in pieces of this
// many characters, each taken as a line of its own.
enum { QN_MAIL_ATTR_PIECE = 1023 };

// Splits one line (its line end removed): the label before the first tab
// (leading tabs skipped) and the value after the tabs that follow it, up to
// the next tab. A line without a tab is all label. False when the line has
// no label.
bool split_attr_line(const std::string &line, std::string *label, std::string *value);

// Applies one line to the item by its attribute's type: 0 taken or
// ignored; -1 or -2 refused (an unknown label, a choice value without a
// word, a word that is no choice, a negative required time), after the
// message on standard output.
int disect_mail_attr(file_summary_t *item, attr_desc_t **attr_desc, const char *label, const char *value);

// Reads the whole file into the item: 0; 106 after "Bad format in
// attribute settings.\n" for a line without a label (or holding a NUL
// byte); 107 for a refused line.
int read_mail_attrs(FILE *fp, file_summary_t *item, attr_desc_t **attr_desc);

#endif
