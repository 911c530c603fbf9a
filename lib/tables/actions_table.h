#ifndef ACTIONS_TABLE_H
#define ACTIONS_TABLE_H

// Scripts a group runs before and after its operations, from the group's
// Actions file: per line an operation, its before-script and its
// after-script. Each program binds the pairs to its own operations through a
// function of its own; running the scripts is the program's business.

#define QN_MAX_ACTIONS 64

// A pair of script names; "" for none.
typedef struct {
  char *before;
  char *after;
} action_t;

// Called once per pair with the operation and the two stored scripts, which
// stay valid until the next load_action_scripts.
typedef void (*FUNC)(const char *operation, const char *before, const char *after);

// One operation's script slot as a program keeps it: the texts after
// path expansion, "" for none.
enum { QN_SCRIPT_TEXT_SIZE = 4096 };
typedef struct {
  char before_script[QN_SCRIPT_TEXT_SIZE];
  char after_script[QN_SCRIPT_TEXT_SIZE];
} before_after_t;

extern action_t action[QN_MAX_ACTIONS];
// Entries of action in use.
extern int action_index;

// Empties the table, then reads the current group's Actions file in the
// process's client mode and fills the table, calling func (may be NULL) per
// pair. A missing file leaves the table empty.
void load_action_scripts(FUNC func);

#endif
