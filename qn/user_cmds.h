#ifndef USER_CMDS_H
#define USER_CMDS_H

// The user and password commands: adding, changing, locking and removing
// users of the installation's password file and changing a password, all
// through the login manager, which alone writes the file. A value that is
// not given (NULL) is asked on the terminal; passwords are read without
// echo and never printed or logged.
//
// Each command but upGradePasswordFile needs the login-manager connection
// (lm_socket()); without one it says so and returns 1. End of input at a
// question that reads a name, group or answer ends the process with
// status 1; a "Press Enter ... or use CTL-D to exit" question answered with
// anything but Enter ends the command with 0 and nothing sent.

// The password value of add_user and modify_user that stands for one line
// of standard input.
#define QN_PASSWORD_FROM_INPUT "-"

// For add_user and modify_user (argv[1], any case): moves the password
// argument (argv[4]) out of the argument memory that every local user sees
// in the process list, which is wiped at once; argv[4] then points at the
// moved copy, itself wiped at exit. Called first thing in main.
void hide_password_argument(int argc, char **argv);

enum user_mode_t {
  USER_ADD_MODE,
  USER_UPDATE_MODE,
};

// modify_user in add or update mode, for the command line: a password
// given as "-" is read as one line from standard input (without echo on a
// terminal) when the password step comes; no such line refuses (1).
int add_user(const char *user, const char *group, const char *password, const char *must_change,
             const char *aging, const char *lock);
int update_user(const char *user, const char *group, const char *password, const char *must_change,
                const char *aging, const char *lock);
// Asks for what is missing and sends SET_USER_INFO. must_change and lock
// count as set when their first character is '1'; aging is a number of
// days from 0 to 365. 0 done or quit; 1 refused; else the login manager's
// answer.
int modify_user(const char *user, const char *group, const char *password, const char *must_change,
                const char *aging, const char *lock, user_mode_t mode);
// The user's lock ("1" locks, anything else unlocks), or aging days, with
// every other value of the record kept. 0 quit; 1 unknown user or no
// connection; else the status of the update.
int lockout_user(const char *user, const char *lock);
int set_user_aging(const char *user, const char *aging);
// Deletes the user's record. 0 quit; 1 refused; else the login manager's
// answer.
int remove_user(const char *user);
// Changes the password of a user whose current password is known. 0
// changed; else the validation result or the login manager's answer.
int change_passwd(const char *user);
// The record of one user, or of every user, on standard output. 0 shown;
// 1 otherwise.
int user_info(const char *user);
int show_passwd_info();
// Sets a user from the values given, the password read as one line from
// standard input; for the password-file converter. The login manager's
// answer, or 1 when no password line came or it is the empty-password
// marker.
int upGradePasswordFile(const char *user, const char *group, const char *aging, const char *lock,
                        const char *must_change);
// 1 when the password has 8 to 16 bytes and at least one lower-case
// letter, one capital, one digit and one special character (codes 33-47,
// 58-64, 91-96); else 0.
int testPasswordStrength(const char *password);

#endif
