#ifndef ISSUE_GUI_REQUESTS_H
#define ISSUE_GUI_REQUESTS_H

// Requests that have the user's running Issues GUI open a new issue form or
// show an existing issue, through the central server.

// The server's answer (0 accepted, else a refusal code) or a transfer code.
int new_issue(const char *group);
// issue: a number, optionally followed by ':' and an issues group.
int popup_issue(const char *issue);

#endif
