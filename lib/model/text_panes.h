#ifndef TEXT_PANES_H
#define TEXT_PANES_H

// The two text panes of an issue, kept on the server as the database files
// "<group>/Latest/<issue>.1" and ".2" of the current group.

// Stores the text as pane pane_num + 1 (pane_num 0 or 1) with PUT_DB_FILE:
// 0, the server's refusal (the text is then not sent), or a transfer code.
int write_latest_text(const char *filename, const char *text, int pane_num);
// Fetches both panes with GET_DB_FILE, each reflowed at 80 columns with
// tabs of 8: 0 and two new heap strings in pane_text[0] and [1]; 1 and both
// NULL when either fetch fails.
int get_latest_text(const char *filename, char *pane_text[2]);

#endif
