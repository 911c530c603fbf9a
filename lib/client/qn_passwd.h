#ifndef QN_PASSWD_H
#define QN_PASSWD_H

// Users, passwords, groups and the password mode, asked of the login
// manager. Each request goes over the login-manager connection when there is
// one, else over the central server's connection, whose server relays it;
// with neither a function logs two lines and returns 1. A user name or
// password travels as at most its first 16 characters, each byte scrambled
// as socket transfers scramble; group names and numbers travel plain.
//
// Results: 0 unless said otherwise, 1 with no connection, or the transfer
// code (800 to 807) of the failing step after one CHECK_RET line. Every
// answer is awaited for QUARN_PASSWD_REQ_TO seconds (1 to 3600, default 60);
// a silent peer then gives 801. The connection is never closed here.

// Validation results.
enum {
  USER_PWD_VALID = 0,
  INVALID_USER = 1,
  INVALID_PWD = 2,
  USER_PWD_MUST_CHANGE = 3,
  ACCT_LOCKED = 4,
  INVALID_INPUT = 5,
};

// Password modes.
enum {
  USE_QN_PASSWD = 0,
  USE_LOCAL_PASSWORD_FILE = 1,
  USE_BOTH_PASSWORD_FILES = 2,
};

// The answer wait when QUARN_PASSWD_REQ_TO is unset, in seconds.
enum { QN_PASSWD_WAIT_DEFAULT = 60 };

// The login manager's validation result. Callers accept the user only on
// USER_PWD_VALID. 800 to 807 mean the connection was lost, not that the user
// or password is wrong; 1 (INVALID_USER) also comes when there is no
// connection at all.
int qn_validate_user(const char *user, const char *password);
// As qn_validate_user, but always over the central server's connection
// (also while a login-manager connection is open): the server relays it and
// takes the connection for the user once the password is proved.
int qn_validate_user_at_server(const char *user, const char *password);
// *exists: 1 when the password file exists and is not empty, else 0 (0 too
// when nothing could be asked).
int qn_passwd_file_exists(int *exists);
// *group: the user's group as a new text, "" for an unknown user (result 1).
// Untouched when nothing came.
int qn_user_group(const char *user, char **group);
// *addresses: the comma-separated addresses of the login manager's host as a
// new text; result 1 when the text is empty. Asked of the login manager
// only: with just a server connection nothing is sent and the result is 1.
int qn_GetLmInfo(char **addresses);
// *mode: the password mode in force (0 too when nothing could be asked).
int qn_pwd_mode(int *mode);
// The login manager's answer: 0 done, 1 no such user, else its error code.
int qn_set_passwd(const char *user, const char *password, const char *group);
// Adds or changes a user; the login manager's answer (0 done).
int qn_set_user(const char *user, const char *password, const char *group, int aging_days, int locked,
                int must_change);

#endif
