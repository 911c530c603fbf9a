#ifndef QN_SERVER_STARTUP_H
#define QN_SERVER_STARTUP_H

// Start-up shared by the server-type programs (central server, login manager,
// version-control daemon, server helper): common options and host settings,
// the listening socket with its port search, the signal handler, and the
// count of running login managers.

// Program kinds for init_sockets: each has its own first port, number of
// tries and port variable.
enum {
  QN_WHO_SERVER = 1,
  QN_WHO_SERVER_KID = 2,
  QN_WHO_LM = 3,
  QN_WHO_VCS_DAEMON = 4,
};

// A busy port is retried this much higher.
#define QN_PORT_STEP 11
#define QN_DEFAULT_SERVER_PORT 16152
#define QN_DEFAULT_LM_PORT 16151
#define QN_DEFAULT_LISTEN_BACKLOG 128

extern char *My_name;
extern char *This_hostname;
extern int gnUsingAltHostname;
extern char *gpAltHostname;
extern int gnUsingAltLmServerIpAddrs;
extern char *gpAltLmServerIpAddrs;
extern int gnUsingAltDbServerIpAddrs;
extern char *gpAltDbServerIpAddrs;
extern int Max_files_open;
extern int Acceptor_socket;
extern int Server_port;
extern int Server_kid_port;
extern int LM_port;
extern int Vcs_daemon_port;

// 0, or the non-zero result of the directory preparation.
int init_params(int argc, char **argv);
// 0 listening on Acceptor_socket; 1002 socket or listen failure; 1004 no free
// port (1005 for the login manager). An unknown kind ends the process (255).
// With an address (dotted) only that address is bound; with a comma list of
// up to QN_MAX_LISTEN_ADDRS of them each on the same port, the first on
// Acceptor_socket, the others on More_acceptors. An entry that is no
// address, or one not of this host, gives a line and every address, as NULL
// does.
int init_sockets(int who, int start_port, const char *address = nullptr);
enum { QN_MAX_LISTEN_ADDRS = 4 };
// Listeners on the further addresses of init_sockets's list (-1: none).
extern int More_acceptors[QN_MAX_LISTEN_ADDRS - 1];
// The address the central server of this host announces first, as a new
// text: the first of QUARN_ALT_DB_SERVER_IP_ADDRS when set, else the first
// address of the host name (QUARN_ALTERNATE_HOSTNAME or the system's). NULL
// when the host name does not resolve. After init_params.
char *serving_address();
// The backlog init_sockets listens with (QUARN_SOCK_LISTEN_BACKLOG or 128).
int listen_backlog();
// A loop that waits in select lengthens its idle wait step by step:
// 10, 60, 300, 600, then 3600 seconds, which stays.
int longer_idle_timeout(int seconds);

// Signal handlers of the server programs only note the signal and wake the
// loop through a pipe; the loop acts on it (a handler that prints or exits
// could interrupt stdio or malloc and hang there).
void qn_note_signal(int sig);
// Installs the handler (qn_note_signal, or one that calls it last) for the
// signals and opens the wake-up pipe.
void qn_watch_signals(const int *sigs, int count, void (*handler)(int));
// Readable after a signal was noted; -1 before qn_watch_signals. A loop that
// finds it readable drains it (qn_drain_wake) before asking for the signals,
// so that a signal noted meanwhile leaves a byte that wakes the next wait.
int qn_noted_signal_fd();
// The next noted signal, 0 when none is left.
int qn_next_noted_signal();

// Notes SIGPIPE, SIGINT, SIGQUIT, SIGHUP and SIGTERM; the loop calls
// handle_gentle_signals, which runs main_catcher for each noted one.
void catch_gently();
void main_catcher(int sig);
void handle_gentle_signals();
// The name main_catcher gives a signal in its debug line.
const char *signal_name(int sig);

// The processes of this host (of its process namespace) whose program is
// prog_name, this one included: 1 when no other login manager runs.
int num_lm(const char *prog_name);

#endif
