#ifndef ACCESS_LISTS_H
#define ACCESS_LISTS_H

// Access lists: who may perform which operation. The rules come from the
// universe's Tables/Access_list, the group's Access_list and the login
// manager's LM_Access_list; each line is an operation and a who-list.

// Where an operation may be written: group kinds, the universe, the login
// manager's list.
enum {
  ACCESS_ISSUES = 1,
  ACCESS_FILES = 2,
  ACCESS_THREADS = 4,
  ACCESS_PROJECTS = 8,
  ACCESS_UNIVERSE = 16,
  ACCESS_LM = 64,
  ACCESS_ANYWHERE = 31,
};

// The file a rule came from; 0 marks the placeholders of the administration
// view.
enum {
  ACCESS_FROM_LM = 101,
  ACCESS_FROM_UNIVERSE = 102,
  ACCESS_FROM_GROUP = 103,
};

// One rule, in the order the operations were first met.
typedef struct _access_list_t {
  char *operation; // as written (upper-cased in the administration view)
  char *who;       // the who-lists of the operation's lines
  int from;
  struct _access_list_t *next;
} access_list_t;

struct valid_op_t {
  const char *name;
  int mask;
};
// The operations, in the order the administration view lists them; ended by
// a row without a name.
extern const valid_op_t Valid_op[];

// 1 when the current user may perform the operation (names compared without
// regard to case), else 0. Without a rule for it the user-administration
// operations (Add_user, Modify_user, Remove_user, User_scripts) are refused
// and every other is allowed.
int user_on_access_list(const char *operation);
// The same for a named user and group (group NULL: no group entry matches):
// a server deciding about a peer's user rather than its own.
int named_user_on_access_list(const char *operation, const char *user, const char *group);
// The same, but an operation without a rule grants nobody: for rights that
// exist only where an access list hands them out.
int named_user_granted(const char *operation, const char *user, const char *group);

// Loads the roles and the three lists when forced or when the universe or
// group changed since the last load. Returns 0.
int load_access_list(int force);
int reload_access_list();

// Adds the rules of one file whose operations share a bit with mask; a
// missing file adds nothing. Returns 0.
int build_access_list(const char *file, int from, int mask);

// Adds a rule, or merges it into the operation's rule: a second line of the
// same file appends its who-list, a later file replaces it. Returns 0.
int add_access_entry(const char *operation, const char *who, int from);

// The complete table of one access-list file for the administration daemon:
// every operation valid for the group's kind (none or empty: all but the
// login manager's; " ;;LM;; ": the login manager's) with an empty who-list,
// then the file's rules, names upper-cased. The list belongs to the library
// and stays valid until the next call of a function of this header; *count
// is the number of valid operations. Returns 0.
int admin_read_access_list(const char *file, const char *group, access_list_t **list, int *count);

// Empties the list; the next question loads it again.
void free_access_list();

#endif
