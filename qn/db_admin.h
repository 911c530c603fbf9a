#ifndef DB_ADMIN_H
#define DB_ADMIN_H

// Database administration shared by the command-line client and the
// administration daemon: the report of a central server's connections, the
// count of applications connected to a database, the sample groups, the
// creation of groups and databases by the site script qn_quarn_d, and the
// shutdown, heartbeat and administration-mode requests sent to a central
// server over a connection of their own.
//
// The request functions read the rest of an administration tool's request
// from its socket and answer there: 0 after answering, or the transfer code
// after the CHECK_RET line. An absent (null) string counts as empty.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// GIMME_CLIENTS to the central server, then the report on out. 0, or the
// transfer code.
int display_who(FILE *out);
// The report of the three client lists (active, disconnected, inactive).
// Returns 0.
int show_quarn_who(FILE *out, char **active, int num_active, char **disconnected, int num_disconnected,
                   char **inactive, int num_inactive);
// Counts, in the login manager's client list, the issue, version and
// thread applications connected to the database of QUARN_UNIVERSE_DIR.
// Returns 0.
int get_db_counts(char **list, int count, int *issues, int *versions, int *threads);
// QUARN_SERVER_DOWN, ADMIN_HEARTBEAT, ADMIN_MODE_ON or ADMIN_MODE_OFF to the
// central server of QUARN_UNIVERSE_DIR over a connection of its own; the
// process's server connection is parked meanwhile and restored. Messages go
// to out. 1 without QUARN_UNIVERSE_DIR, the transfer code of a failed
// send, else 0 (also when the server is not running, which out is told).
int do_db_admin_cmd(int code, FILE *out);
// Whether the central server of QUARN_UNIVERSE_DIR is in administration
// mode, asked over a connection of its own (the process's server
// connection is parked meanwhile): 1 or 0; -1 when no server of the
// universe can be reached.
int db_admin_mode();

// GIVE_WIZARD_GROUPS: the names of the sample groups of an id found in
// $QUARN_HOME/sample_db as "<id>.<name>.tar.Z".
int give_wizard_groups(int sock);

// What a caller makes of the output file a tool names for the site script
// (NULL when absent): false when the script must not run, else *use is the
// path the script gets.
typedef bool (*script_output_t)(const char *named, std::string *use);
// The answer when the script is not run: the wait status of an exit with 1.
enum { QN_SCRIPT_NOT_RUN = 256 };
// QUARN_ADD_GROUP, QUARN_ADD_ISSUES_GROUP, QUARN_NEW_DB: run
// $QUARN_HOME/scripts/qn_quarn_d, one argument per value and no shell, and
// answer its wait status (a new database's password goes to its standard
// input). With a check, its verdict on the output file decides first.
int quarn_add_group(int sock, script_output_t check = nullptr);
int quarn_add_issues_group(int sock, script_output_t check = nullptr);
int quarn_new_db(int sock, script_output_t check = nullptr);

// Starts the installation's program ($QUARN_HOME/<program>) with the
// arguments, no shell between, holding none of this process's descriptors
// but the standard ones; with input, that text and a line end on its
// standard input. Its pid, or -1 when it could not be started (a program
// that cannot be run ends with 127).
pid_t start_installation_program(const char *program, const std::vector<std::string> &args, const char *input);
// The same, waited for: its wait status, or -1.
int run_installation_program(const char *program, const std::vector<std::string> &args, const char *input);

#endif
