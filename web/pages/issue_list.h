#ifndef ISSUE_LIST_H
#define ISSUE_LIST_H

// The issue list, the main page: the issues of the rules' issues group that
// pass the administrator's system filter and the session's filter, in the
// session's sort order, one cluster at a time (Settings.cluster_size from
// the cluster position Settings.cluster_pos, counted over the issues that
// pass), with a scroller for the clusters, the bar of buttons that lead to
// the other pages, a glyph image per GLYPH attribute, and the optional
// modification-date (Zdate_mod) and days-since-change (Zdays) columns, which
// hold "YES" or "NO" and travel in every link like every Z field.
//
// A button is an image when its rule value ends in ".gif" (5 characters at
// least), else a text link. A button that cannot be used is shown through
// its "in_" image (the same name with "in_" in front, in the same
// directory) when the documents directory holds one, and is left out
// otherwise.

// "list": the page. 0.
int html_list(int argc, char **argv);
// "date_mod_form" and "days_form": the list with the modification-date or
// the days column switched ("YES" becomes "NO", anything else "YES").
int html_date_mod_form(int argc, char **argv);
int html_days_form(int argc, char **argv);

// One cell of a button table: the image or label, its alternative text
// (NULL: none), extra IMG attributes (the site's markup; NULL: none), the
// status text and the command it runs; an inactive button is shown without
// a link. No image or label: nothing.
void add_button(const char *image, const char *alt, const char *extra, const char *status, const char *command,
                int inactive);
// The scroller cell of a list of n issues.
void add_scrollers_buttons(int n);
// The button bar cells.
void add_list_buttons();

#endif
