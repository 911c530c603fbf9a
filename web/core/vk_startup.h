#ifndef VK_STARTUP_H
#define VK_STARTUP_H

// The page entry of the web interface. A run prepares the process, reads
// the request's control fields (the Z fields), reads the site's rules file,
// connects to the central server of the rules' universe, subscribes to the
// rules' issues group, passes the login gate (web_session.h) and hands the
// request to one page handler chosen by Zcmd (dispatch.h). Nothing persists
// between runs: the web session lives in the central server.

// The state every page shares.
#include "vk_state.h"

// ---- the run

// The whole page; the exit status of the run.
int vk_main(int argc, char **argv);
// Start-up: fields, rules, Server_status, page settings. Every failure ends
// the process.
int vk_startup(int *argc, char **argv);
// Connection, web mark, groups, subscription and descriptors. Every failure
// ends the process.
void init_data();
// Asks the password mode; with the system's own password file mode and no
// such file, VERIFY_PASSWORD "Y..." becomes "NO" and VERIFY_USER "YES".
void settle_password_mode();

#endif
