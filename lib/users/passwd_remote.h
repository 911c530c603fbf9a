#ifndef QN_PASSWD_REMOTE_H
#define QN_PASSWD_REMOTE_H

// The user list the login manager sends for QUARN_USER_LIST, both ends.
// On the wire: a flag (0 the file was read, 1 it was not, and nothing
// follows), the count, then per user the name (scrambled), an empty
// password, the must-change flag, the group, the aging days, the locked flag
// and the expiration date as "%B %e, %Y". Passwords never travel.

struct passwd_list_t;

// The login manager's answer on a client socket: 0, or the transfer code of
// the failing step after its CHECK_RET line.
int send_passwd_file_remote(int sock);
// Asks the login manager on lm_sock and fills *list (replacing what it
// held); expirations come back at local midnight of their day. 0; 1 when
// the login manager could not read its file (or refused the request), after
// "Couldn't load the passwd file"; or a transfer code, keeping the users
// read so far.
int load_passwd_file_remote(int lm_sock, passwd_list_t **list);
// Mode 0 reads the file at path (load_passwd_file_local); any other mode
// fetches the list from the login manager on lm_sock. 0 on success.
int load_passwd_file(int lm_sock, const char *path, passwd_list_t **list, int mode);

#endif
