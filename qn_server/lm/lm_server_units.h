#ifndef QN_LM_SERVER_UNITS_H
#define QN_LM_SERVER_UNITS_H

// Units the login manager shares with the central server: the pending error
// text, the password mode, the autologin flag and the administration
// version check.

#include <string>

void clear_error_strings();
void append_error_string(const char *text);
char *get_error_strings(const char *first_line);
// The password mode in force afterwards (a lower mode is ignored).
int set_password_mode(int mode);
int get_password_mode();
// The autologin flag as set.
int set_autologin(int flag);
int get_autologin();
int verify_admin_version(const char *identity);

#endif
