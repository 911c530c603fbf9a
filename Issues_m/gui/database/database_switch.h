#ifndef DATABASE_SWITCH_H
#define DATABASE_SWITCH_H

// Working with several databases (universes, each served by its own central
// server) and several issues groups in one process: the Database menu read
// from the installation's Databases file, the switch from one server to
// another with a cache of every visited database (its items, descriptors,
// group, last-read stamp, tool-bar state and its own main and text-match
// windows), and the switch of issues group inside a database.

#include <X11/Intrinsic.h>

#include <ctime>

#include "main_view.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "rc_params.h"
#include "text_match_window.h"

// One visited database. The list starts with an empty head entry.
typedef struct db_info {
  file_summary_t **issue;
  attr_desc_t **attr;
  issues_main_w1_objects *issues_main;
  int attr_num;
  int num_issues;
  Boolean hide_toolbar;
  char *universe; // owned
  void *issues_filter; // its Filter window's record (issues_filter_form_t)
  match_p1_objects *match_p1;
  time_t sec, inc; // the last-read stamp of its list
  int group_num;
  time_t server_instance; // its server's start time when it was left
  struct db_info *next;
} db_info_t;

// The cache's head entry (NULL before the first switch).
extern db_info_t *Db_entry;

enum {
  QN_DB_MAX = 64,        // entries of the Database menu at most
  QN_DB_LABEL_MAX = 79,  // characters of a label
  QN_DB_DIR_MAX = 1023,  // characters of a universe directory
  QN_DB_LINE_MAX = 4096, // characters of a line of the Databases file
};

// The Database menu's entries as read from the Databases file.
typedef struct {
  char label[QN_DB_LABEL_MAX + 1];
  char dir[QN_DB_DIR_MAX + 1];
} db_list_t;
extern db_list_t Db_list[QN_DB_MAX];
extern int Db_index;

// Fills the current main window's Database menu (the file is read on the
// first call only) and selects the current database; no entries: no
// Database button.
void load_db_menu();
// Selects the current database's entry in the current Database menu.
void set_db_menu();
// The Database menu's choice (client data: the entry's index).
void db_callback(Widget w, XtPointer client_data, XtPointer call_data);

// Leaves the current server (remote_disconnect 1: the server keeps this
// client's reconnect entry). 0 done; 1 refused because an issue is being
// edited (a notice said so).
int client_disconnect(int remote_disconnect);
// Connects to the universe's server and shows that database: 0 switched,
// 1 switched with the target's cached state dropped (its server restarted
// meanwhile), -1 no connection or identity.
int change_db(const char *universe, time_t server_instance, int reconnect);
// Remote mode: asks the login manager where the universe is served and
// makes that the server the next connection goes to; 0 done, else the
// servers known before stay.
int locate_remote_server(const char *universe);

// Empties the record's start directory, group and start-directory slots
// (count of them).
void freeRcParams(int num_groups, rc_param_t *rc);

// The group switch: 0 done, 1 refused (a notice said why).
int change_group(int index);
// The menus a group fills (reports, Commands) made afresh for the group now
// set; the text-match window goes down.
void reload_group_menus();
// Fills the Groups menu, selecting the wanted group when an issues group
// has that name (else the first issues group); returns the selected index.
// Without any issues group the program ends with status 1.
int load_group_menu(const char *wanted);
// set_group with the group load_group_menu selects for the named index.
void init_group_setting(int index);
// The Groups menu's choice (client data: the group's index).
void change_group_callback(Widget w, XtPointer client_data, XtPointer call_data);

#endif
