#ifndef ACTION_SCRIPTS_H
#define ACTION_SCRIPTS_H

// The command-line client's action scripts: the chosen group's Actions
// table mapped onto the client's sixteen script slots, and the runners of
// the branch and terminate scripts. Scripts run through the command log
// with QUARN_ACTION naming the operation and phase; their text arguments
// arrive as one shell word each.

// A before-script and an after-script: expanded paths (with the arguments
// the table gives them); "" for none.
typedef struct {
  char before[4096];
  char after[4096];
} script_t;

// One slot per kind of operation.
typedef struct {
  script_t co;                // CHECKOUT.APPLY
  script_t ci;                // CHECKIN.APPLY (check-in, bump)
  script_t un_co;             // UNCHECKOUT
  script_t readonly;          // READONLY.APPLY
  script_t promo;             // PROMOTE.APPLY
  script_t remote;            // MODIFY.REMOTE (no command of this program runs it)
  script_t modify;            // MODIFY.APPLY (modify and promote issue)
  script_t save_thread;       // SAVE.APPLY, SAVE.SAVE, THREAD_MODIFY.APPLY, PROJECT_MODIFY.APPLY
  script_t create;            // CREATE.APPLY, CREATE_THREAD.APPLY, THREAD_CREATE.APPLY, PROJECT_CREATE.APPLY
  script_t qn_delete;         // REMOVE.APPLY, REMOVE, DELETE.APPLY, DELETE
  script_t qn_delete_folder;  // REMOVE_FOLDER.APPLY, REMOVE_FOLDER, DELETE_FOLDER.APPLY, DELETE_FOLDER
  script_t qn_branch;         // BRANCH.APPLY
  script_t qn_terminate;      // TERMINATE
  script_t intro_script;      // INTRODUCE.APPLY
  script_t new_folder_script; // NEW_FOLDER
  script_t rename_script;     // RENAME
} client_scripts_t;

// Empty until the chosen group's Actions table is loaded.
extern client_scripts_t Scripts;

// Operation numbers of the runners.
enum {
  QN_OP_BRANCH = 3,
  QN_OP_TERMINATE = 8,
};

// Callback of load_action_scripts: a known action name (any case) gets both
// texts expanded into its slot, replacing what an earlier line put there;
// other names are ignored.
void set_buttons(const char *name, const char *before, const char *after);

// Puts "QUARN_ACTION=<value>" into the environment.
void set_quarn_action(const char *value);

// The terminate before-script with the item name and version: its exit
// status, or 0 when there is none (or for any other operation).
int perform_before(const char *item, const char *dir, const char *version, const char *state, int binary,
                   int operation);
// The branch or terminate after-script with the item name and version; its
// status is ignored. 0.
int perform_after(const char *item, const char *dir, const char *version, const char *state, int binary,
                  int automatic, const char *version2, const char *title, int operation);

#endif
