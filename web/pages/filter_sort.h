#ifndef FILTER_SORT_H
#define FILTER_SORT_H

// The Filter and Sort page: the session's filter and sort order of the issue
// list as a form (three sort options, then one row per attribute of the
// ATTRIBUTE list by its kind), and the action that turns the submitted form
// into the session's filter/sort file or the user's startup file.
//
// The files are written in the format of filter_engine.h: the stored file is
// copied line by line with the section of the rules' universe and group left
// out, and the new section goes at its end. The run writes a temporary copy
// in the web working directory (made exclusively, removed on every path) and
// the central server copies it into place (Z_STORE_FILE). A submitted text
// holding CR, LF or TAB has them as blanks, so it cannot add lines.

// "fs_form": the page with the session's selections. 0.
int html_fs_form(int argc, char **argv);
// "fs_issues": the page's buttons (field "fs_cmd"): "Clear" shows the page
// with nothing selected, "Save as Startup Filter" stores the user's startup
// file and shows the page again, anything else ("Filter") stores the
// session's file and shows the issue list. Only a POSTed form is taken.
int html_fs_issues(int argc, char **argv);

// The page; with show_current 1 the selections of the session's file, with
// 0 none. 0.
int fs_form(int argc, char **argv, int show_current);
// Writes and stores the file from the submitted form (startup 1: the
// startup file), then the page again or the list. 0, or 1 when the session's
// file cannot be read.
int html_fs_list(int argc, char **argv, int startup);

#endif
