#ifndef AGENT_LISTENER_H
#define AGENT_LISTENER_H

// The listening socket a GUI opens before it starts its tool agent, which
// connects back to it. Each kind of GUI has its own range of ports, derived
// from the universe's server_kid port, so the GUIs of one universe on one
// host never meet.

// Kinds of GUI the listener serves.
enum {
  QN_APP_ISSUES = 0,
  QN_APP_VERSIONS = 1,
  QN_APP_THREADS = 2,
};

// Ports tried from the starting port, one higher per busy port.
#define QN_ACCEPTOR_TRIES 1000

// Listens (backlog 1) on the selected address of this host (qn_host.h; the
// address list is built from this host's name when there is none) at the
// first free port from the starting port: QUARN_ISSUES_PORT,
// QUARN_VERSIONS_PORT or QUARN_THREADS_PORT when set, else base_port, + 200
// or + 400 by the application type. Returns 0 with *port, *listen_sock and
// the dotted address text (a buffer of at least 16 bytes) set. Every failure
// ends the process: status 1, or -1 for an unknown application type. The
// host name is not used.
int acceptor_socket_init(int app_type, int base_port, const char *hostname, int *port, int *listen_sock,
                         char *addr_text);

#endif
