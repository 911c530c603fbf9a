#ifndef QN_LM_OS_ACCOUNTS_H
#define QN_LM_OS_ACCOUNTS_H

// The accounts of the login manager's own host, used in the password modes
// that trust them. A password is checked by the host's remote-execution
// service ("exec"): the login manager speaks that protocol itself to the
// service on this host's loopback address and takes a connection the
// service accepts as a valid password. The whole exchange is bounded.
//
// Settings:
//   QUARN_EXEC_PORT   the service's port (1 to 65535); unset: the port the
//                     host's services list gives "exec" over tcp

enum {
  // Seconds the exec service has to accept or refuse.
  QN_EXEC_WAIT_SECONDS = 10,
};

// 0 (USER_PWD_VALID) the service accepted the user and password;
// 1 (INVALID_USER) no such account; 2 (INVALID_PWD) the service refused
// them; 5 (INVALID_INPUT) the service is unknown, not listening, or gave no
// answer in time (with two lines on the error output). The password is
// never written anywhere.
int validate_user_local(const char *user, const char *passwd);
// 0 with *group a new copy (qn_strdup) of the account's primary group
// name; 1 for an unknown account or group id (*group NULL).
int get_group_local(const char *user, char **group);

#endif
