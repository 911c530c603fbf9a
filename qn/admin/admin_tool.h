#ifndef ADMIN_TOOL_H
#define ADMIN_TOOL_H

// The notice bytes an administration tool receives from quarn_d on its
// out-of-band connection. Those of the login manager and the central
// server are forwarded as they come; the daemon makes the others itself.

enum admin_notice_t {
  LM_CHANGE = 65,         // 'A' the daemon: its login-manager connection came or went
  DB_CHANGE = 66,         // 'B' the daemon: its central-server connection came or went
  LM_COUNT = 67,          // 'C' the login manager: five counts and its client list follow
  DB_COUNT = 68,          // 'D' the central server: its three client lists follow
  DB_REJECT = 69,         // 'E' the daemon: the server refused it as administration monitor
  DB_ADMIN_MODE_ON = 70,  // 'F' the server entered administration mode
  DB_ADMIN_MODE_OFF = 71, // 'G' the server left administration mode
};

#endif
