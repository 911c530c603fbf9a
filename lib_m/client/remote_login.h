#ifndef REMOTE_LOGIN_H
#define REMOTE_LOGIN_H

// Remote mode's two first windows: the connection dialog, which asks the
// login manager where a universe is served, and the user login dialog,
// which has the login manager check the user over the connection the first
// one left open. Both are fed by the per-user login history ".quarn_login"
// in the local home directory (newest first, at most 10 entries a kind).

#include <X11/Intrinsic.h>

// History kinds.
enum {
  QN_HISTORY_UDIR = 1,
  QN_HISTORY_HOST = 2,
  QN_HISTORY_USERID = 3,
  // Entries a kind keeps.
  QN_HISTORY_MAX = 10,
};

// The connection dialog's widgets.
typedef struct {
  Widget p1;
  Widget c1;
  Widget t_udir;
  Widget t_lm_port;
  Widget t_hostname;
  Widget t_localhost;
  Widget l_udir;
  Widget l_hostname;
  Widget l_localhost;
} lm_login_info_p1_objects;

// The user login dialog's widgets.
typedef struct {
  Widget p1;
  Widget c1;
  Widget t_user_id;
  Widget t_user_password;
  Widget l_user_id;
} user_login_info_p1_objects;

extern lm_login_info_p1_objects *Lm_login_info_p1;
extern user_login_info_p1_objects *User_login_info_p1;
// The typed password (at most 16 characters and the zero byte); the
// password field itself shows only "*".
extern char User_password[17];
extern int Passwd_file_exists;

// ---- the login history
// The kind's count; *list gets the module's own array (not a copy; NULL
// while nothing was read). Another kind gives 0 and leaves *list alone.
int get_history_list(int kind, char ***list);
// Rewrite ".quarn_login" with the arrays' entries as its "UDIR" and "HOST"
// (or "USERID") lines, other keys' lines kept before them; the arrays (from
// get_list_entries) are freed.
void store_udir_hostnames(char **udirs, char **hosts);
void store_userids(char **userids);
// Frees the three lists; the next get_history_list reads the file again.
void free_history_lists();
// The history file's path.
char *login_history_path();

// ---- shared by both dialogs
// Browse selection (client data: the text field): copies the row into the
// field. Default action (client data: the OK function): runs it, but only
// for Return; a double click only selects.
void LoginListSelect(Widget w, XtPointer client_data, XtPointer call_data);
// Puts the text at the top of the list (moving an equal row, or dropping
// row 10 to make room) and selects it.
void shuffle_to_top(Widget list, const char *text);
// A new null-terminated copy of every row's text, top row first.
char **get_list_entries(Widget list);
// The universe directory as the login manager is asked for it: a text
// whose second character is a colon becomes "//" and the text without
// colons, backslashes made slashes. A new text.
char *remote_universe_dir(const char *typed);

// ---- the connection dialog
void show_lm_login_info();
void LMLoginInfoOk(Widget w, XtPointer client_data, XtPointer call_data);
void LMLoginInfoCancel(Widget w, XtPointer client_data, XtPointer call_data);
lm_login_info_p1_objects *lm_login_info_p1_objects_initialize(Display *display, const char *app_name,
                                                              const char *app_class);

// ---- the user login dialog
void show_user_login_info();
void UserLoginInfoOk(Widget w, XtPointer client_data, XtPointer call_data);
void UserLoginInfoCancel(Widget w, XtPointer client_data, XtPointer call_data);
void UserLoginInfoPwd(Widget w, XtPointer client_data, XtPointer call_data);
// Once the agent runs: closes the login-manager connection, destroys the
// dialog and frees the history lists.
void destroy_usr_login_info();
// Remote mode, once connected to the central server and before
// identifying: proves the user of a password login on that connection, so
// that the server takes the program for that user, and forgets the
// password. Nothing is sent after a key-checked login or none. 0: proved
// or nothing to prove; 1: the server refused the proof, and a notice over
// the user login dialog said why (the dialog stays for another try).
int prove_remote_user();
// Remote mode, before a later connection to the central server (Reconnect,
// a database switch): when the login proved a password to a server on
// another host, asks that user's password again in the user login dialog
// (the id fixed, only the password to type) and keeps it for
// prove_remote_user on the new connection; the other windows take no input
// meanwhile. 0: taken, or nothing to ask; 1: the user cancelled, or a
// question is already open (nothing is kept).
int ask_remote_password();
// Forgets a password asked again that no connection is to prove.
void forget_remote_password();
user_login_info_p1_objects *user_login_info_p1_objects_initialize(Display *display, const char *app_name,
                                                                  const char *app_class);

#endif
