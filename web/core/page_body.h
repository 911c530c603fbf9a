#ifndef PAGE_BODY_H
#define PAGE_BODY_H

// Body templates of the issue form and the read-only values of an issue's
// attributes.
//
// A body template (the BODY rule's file) is HTML with page tags and
// attribute tags: "<<QUARN_ATTR_" followed by "LABEL_", "FIELD_" or
// "VALUE_", the name of an ATTRIBUTE rule (an attribute's label, "~ALL~",
// "~TEXT1~" or "~TEXT2~") and ">>". A VALUE_ tag becomes the value as
// put_attr_value writes it; LABEL_ and FIELD_ tags become the label or the
// widget of the entry as the issue form renders them, through the renderer
// the form hands in.

#include "qn_sum_types.h"
#include "rules.h"

// Writes the label part (label_flag 1) or the widget part (0) of one
// ATTRIBUTE entry of the issue; inline_flag 1 writes no table row or cell
// markup; *table_open tells whether a table is open. The issue form provides
// it. 1.
typedef int (*render_attribute_t)(const attribute_rule_t &entry, file_summary_t *item, int *table_open,
                                  int inline_flag, int label_flag);

// Writes one line of a body template: its page tags replaced, then from the
// left each attribute tag whose name the ATTRIBUTE list holds replaced by what
// it stands for (render may be NULL: LABEL_ and FIELD_ then write nothing),
// up to the first tag that is none of the three kinds, has no ">>" or names
// no entry. Any "<<QUARN_ATTR_...>>" left becomes
// <META NAME="QUARN_ATTR_..." CONTENT="Undefined">; the rest of the line is
// written as it is. 0.
int put_body_line(const char *line, file_summary_t *item, int *table_open, int inline_flag,
                  render_attribute_t render);

// Writes the read-only value of one attribute of the issue, escaped: the
// chosen choice or choices (joined by ","), the text, "YES" or "NO", the
// current state, the time in the attribute's format, a LABEL's text (markup,
// as it is); "~TEXT1~" and "~TEXT2~" the text pane reflowed to 80
// columns; "~ALL~", text panes, STATE_TEXT and TEXT nothing; a name no
// attribute has "<name> Not found". A new issue ("NADA") shows a preset time
// as now plus the attribute's days. 1.
int put_attr_value(const attribute_rule_t &entry, file_summary_t *item);

// The text file reflowed to the width (tab stops every 8), escaped, into the
// page. 0, or -1 when the file cannot be read (nothing is written).
int put_reflowed_file(const char *path, int width);

#endif
