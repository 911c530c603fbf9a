#ifndef QN_SERVER_ADMIN_MONITOR_H
#define QN_SERVER_ADMIN_MONITOR_H

// The administration monitor (one connection at most) and administration
// mode, and the notices the monitor is sent.

enum {
  LM_CHANGE = 65,
  DB_CHANGE = 66,
  LM_COUNT = 67,
  DB_COUNT = 68,
  DB_REJECT = 69,
  DB_ADMIN_MODE_ON = 70,
  DB_ADMIN_MODE_OFF = 71,
};

// Monitors subscribed (0 or 1), administration mode, and the user the
// monitor named.
extern int Num_dururuvoz_monitor;
extern int Admin_mode;
extern char *Admin_user;

// DB_COUNT and the three client lists to the monitor, when there is one.
void notify_dururuvoz();
// DB_ADMIN_MODE_ON (on) or DB_ADMIN_MODE_OFF alone.
void notify_dururuvoz_mode(int on);
// The connection ends: when it was the monitor, the monitor and
// administration mode go with it.
void release_admin_monitor(int sock);

#endif
