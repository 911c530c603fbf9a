#ifndef QN_CLIENT_MODE_H
#define QN_CLIENT_MODE_H

// Every call of the qn file layer takes one of these: local, or through the
// agent that serves a remote GUI.
#define QN_MODE_LOCAL 0
#define QN_MODE_REMOTE 1

// The process's client mode: remote once a GUI works through its agent.
int get_client_mode();
void set_client_mode(int mode);

#endif
