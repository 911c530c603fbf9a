#ifndef ISSUE_FORM_H
#define ISSUE_FORM_H

// The issue form: one issue of the rules' issues group as an HTML form, for
// a new issue ("new_form") or an existing one ("form_<name>"), one widget
// per attribute by its kind, the text panes, help links and the buttons
// that submit it ("newissue", "modissue"). The walk follows the completed
// ATTRIBUTE list (attribute_list.h), or the site's BODY template, whose
// attribute tags come here through put_body_line (page_body.h).
//
// Every text of the group, the issue or the request is escaped where it is
// written (labels also in NAME attributes); a LABEL attribute's own text is
// the site's markup and is written as it stands.

#include <string>

#include "qn_sum_types.h"
#include "rules.h"

// Kinds of a text pane.
enum {
  TEXT_KIND_READ_ONLY = 101,
  TEXT_KIND_APPEND_ONLY = 102,
  TEXT_KIND_EDITABLE = 103,
};

// The issue the page shows, set by html_issue_form before it writes.
struct issue_form_state_t {
  bool new_issue = false;
  std::string name;           // "New Issue" for a new issue
  std::string latest_version; // "1.1" for a new issue
};
extern issue_form_state_t Form_issue;

// "new_form": the form of a new, empty issue (with the PRELOAD values).
int html_new_form(int argc, char **argv);
// "form_<name>": the form of the named issue. A user the access list does
// not let view issues gets an error page (status 1); a name that is not an
// issue's display name in the group, or an issue the server does not know,
// gets "Problems getting info on <name>" (status -1), and a malformed name
// is never sent.
int html_form(int argc, char **argv);

// Writes the whole page of the issue; issue_name NULL or "" for a new issue.
// A missing Latest pane of an existing issue ends the run (status 1). 0.
int html_issue_form(int argc, char **argv, file_summary_t *item, const char *issue_name);

// Writes the label part (label_flag 1) or the widget part (0) of one
// ATTRIBUTE entry of the issue; inline_flag 1 writes no table, row or cell
// markup (body templates). *table_open tells whether the form's table is
// open (Enhanced mode only). 1.
int render_attribute(const attribute_rule_t &entry, file_summary_t *item, int *table_open, int inline_flag,
                     int label_flag);

// The label cell of an entry: its help link when the help directory holds
// "<entry name>.html", else the label text (escaped, but for a LABEL
// attribute, whose text is the site's markup). pane_flag marks a text pane.
void write_attribute_label(const char *entry_name, const char *label_text, int kind, int inline_flag, int pane_flag);

// One text pane of the entry ("~TEXT1~" or "~TEXT2~"): the file's text
// read-only in a PRE block (kinds 101 and 102, with an empty text area for
// new text under 102) or in a text area (103), with the annotation line the
// pane's IssueText<n>AnnotateMods option asks for.
void create_text_area(const char *entry_name, const char *path, int text_kind);

// The text file reflowed to the width (tab stops of 8), escaped; "\n" when
// the file cannot be examined.
void write_text_file(const char *path, int width);

// The kind the group's IssueText<pane> option gives a pane: "AppendOnly"
// 102, "Readonly" 101, anything else 103. The options must be loaded.
int pane_text_kind(int pane);

// Whether the FORM_READONLY rule makes every entry read-only.
bool form_read_only();

#endif
