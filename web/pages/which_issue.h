#ifndef WHICH_ISSUE_H
#define WHICH_ISSUE_H

// The Which Issue page: the user types an issue's number and gets that
// issue's form, when the issue exists and the administrator's system filter
// lets the user see it.

#include <cstddef>

// "num_form": the page. 0.
int html_num_form(int argc, char **argv);
// "selectissue": reads "issuenum" and shows the issue's form, or the error
// page that says why not (status -1).
int html_sel_issue(int argc, char **argv);

// The group's display name of the number the digits of the text make (at
// most 30 digits are read), in place; "" when there are none or the number
// is 0 or beyond an int. The buffer holds size bytes.
void issue_number_to_name(char *text, size_t size);

#endif
