#ifndef QN_PASSWD_FILE_H
#define QN_PASSWD_FILE_H

// The installation's own users: the password file qn_pwd_file in the
// license directory, its records in memory, and the changes the login
// manager makes to it. Only the login manager reads or writes the file;
// other programs fetch the user list from it (passwd_remote.h).
//
// The file is a sequence of 70-byte records (laid out in passwd_file.cc);
// the user name and password are enciphered under the
// installation's credential key (QUARN_CIPHER_KEY, qn_cipher.h). The file
// has no permission bits while at rest: it is opened owner-only and set
// back to mode 0 after every read and write. Each change rewrites the whole
// file through a temporary file beside it, so a failed write leaves the old
// file whole.

#include <ctime>

enum {
  // A name, password or group keeps at most this many characters; two
  // names that agree in these are the same user.
  QN_PASSWD_TEXT_MAX = 16,
  QN_PASSWD_FIELD_SIZE = QN_PASSWD_TEXT_MAX + 1,
  // Bytes of one record of the file.
  QN_PASSWD_RECORD_SIZE = 70,
  SECONDS_PER_DAY = 86400,
};

// A group that removes its user when the list is stored.
#define QN_DELETE_ME_GROUP "_QN_DELETE_ME_"

// One user.
struct passwd_t {
  char username[QN_PASSWD_FIELD_SIZE];
  char passwd[QN_PASSWD_FIELD_SIZE]; // plain text; empty: no password
  char group[QN_PASSWD_FIELD_SIZE];
  time_t expiration; // when the password expires; 0 when aging is off
  int num_days;      // aging period in days; 0: aging off
  int locked;
  int passwd_must_change;
};

// A list in file order; every node and entry belongs to the list.
struct passwd_list_t {
  passwd_t *entry;
  passwd_list_t *next;
};

// Fills an entry; the texts are cut at 16 characters (NULL counts as empty).
void set_entry(passwd_t *entry, const char *user, const char *passwd, const char *group, time_t expiration,
               int num_days, int locked, int must_change);
// Appends a copy of the entry; 0, or 1 when memory ran out.
int append_passwd_entry(passwd_list_t **list, const passwd_t *entry);
// The user whose name agrees in its first 16 characters; NULL when none.
passwd_t *find_passwd_entry(passwd_list_t *list, const char *user);
int passwd_list_count(const passwd_list_t *list);
// Frees the list, wiping the passwords it held, and sets *list to NULL.
void free_passwd_list(passwd_list_t **list);

// 0 (a missing file is an empty list), or 1 when the file exists but
// cannot be read. A last record cut short is left out with a message.
int load_passwd_file_local(const char *path, passwd_list_t **list);
// The outcome of a load followed by find_passwd_entry, without the list:
// only the matching record is deciphered whole. 0 with *found 1 and *entry
// filled, or *found 0; *users is 0 when the file holds no users, else
// positive. 1 when the file exists but cannot be read.
int find_passwd_user(const char *path, const char *user, passwd_t *entry, int *found, int *users);
// Rewrites the password file (qn_passwd_file()) from the list, leaving out
// users of the group QN_DELETE_ME_GROUP; 0, or 1 with a message when it
// could not be written (the old file then stays as it was). The list is
// not freed.
int store_passwd_file(passwd_list_t *list);

// Creates or changes a user and stores the file. With a NULL list the file
// is loaded here and the list freed afterwards. An empty password keeps a
// known user's password. The load failure, or the store result; 1 for an
// empty user name.
int set_user(passwd_list_t *list, const char *user, const char *passwd, int must_change, const char *group,
             int num_days, int lock);
// Changes a known user's password and group, clears its must-change flag
// and restarts its aging; 1 when the user is unknown (nothing is written),
// else the store result.
int set_user_pw(passwd_list_t *list, const char *user, const char *passwd, const char *group);

// The text of a password mode.
const char *get_pwd_mode_txt(int mode);

#endif
