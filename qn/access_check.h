#ifndef ACCESS_CHECK_H
#define ACCESS_CHECK_H

// The command-line client's access check of one operation against the
// universe's, the group's and the login manager's access lists.

// 0 when the current user may perform the operation; otherwise 1 after
// "Sorry, the configured Access_list does not allow you to perform\nthis
// operation." on standard error.
int check_access(const char *operation);

#endif
