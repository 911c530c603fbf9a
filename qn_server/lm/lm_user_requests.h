#ifndef QN_LM_USER_REQUESTS_H
#define QN_LM_USER_REQUESTS_H

// User validation and the password file's requests: the decision rules, and
// the handlers of the login manager's request table. User names and
// passwords arrive scrambled and are unscrambled here; passwords are wiped
// after use and never printed.

// The validation result (qn_passwd.h: USER_PWD_VALID .. INVALID_INPUT).
// *password_matched (when given) becomes 1 when the password was proved
// right, also for a locked account.
int validate_user(const char *user, const char *passwd, int *password_matched = nullptr);
// 0 with *group a new copy (qn_strdup); 1 unknown user; 2 no out-string;
// else the password file's load failure.
int user_group(const char *user, char **group);

// Handlers: each reads its items, answers, and returns 0 or the transfer
// code of the failing step (after its CHECK_RET line, with no answer).
int do_validate_user(int sock);
int send_user_group(int sock);
int do_set_pw_info(int sock);
int do_set_user_info(int sock);
int serve_user_list(int sock);

#endif
