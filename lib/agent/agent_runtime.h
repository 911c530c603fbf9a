#ifndef AGENT_RUNTIME_H
#define AGENT_RUNTIME_H

// The runtime every tool agent (issues_kid, versions_kid, threads_kid)
// shares: start-up and the handshake with the GUI it serves, the request loop
// with its idle time-out, the dispatch of the runtime's own requests, and
// whole-file transfer in both directions. The agent serves only the one
// connection it makes back to its own GUI; it listens on nothing.

// Size of the agent's universe-environment buffer.
#define QN_UNIVERSE_ENV_SIZE 1024

// Exit statuses of an agent.
enum {
  QN_KID_EXIT_STOP = 0,
  QN_KID_EXIT_RECV = 1,
  QN_KID_EXIT_GONE = -1,
  QN_KID_EXIT_IDLE = -5,
};

// Start-up and handshake. Returns the socket connected to the GUI; writes the
// remote flag, the working directory and the GUI's pid through the three
// out-arguments. universe_env (QN_UNIVERSE_ENV_SIZE bytes) must outlive the
// process's use of the environment.
int init_kid_of_client(int argc, char **argv, int *remote, char *universe_env, char **workdir, int *parent_pid);
// The two requests whose work belongs to the program the runtime serves.
struct agent_hooks_t {
  // Reads the qn_request_t from the GUI socket, acknowledges it with
  // DATA_RESPONSE 1, performs it, and answers a qn_response_t when asked.
  void (*handle_qn_request)();
  // Closes the connection to the borrowed version-control daemon.
  void (*disconnect_from_vcs_daemon)();
};

// The request loop; every way out ends the process.
[[noreturn]] void serve_client(int sock, const agent_hooks_t *hooks);
// Serves one request: 0, or the failure code of the GET_ENVIRONMENT exchange.
int handle_request(int sock, const agent_hooks_t *hooks);

// Agent side of PUT_FILE_REMOTE and GET_FILE_REMOTE (the GUI's side is
// put_file_remote and get_file_remote, qn_remote_files.h): 0, 1 when the
// file cannot be opened, or the failing step's code.
int do_put_file_remote(int sock);
int do_get_file_remote(int sock);
int do_get_environment(int sock);

// The idle limit in hours from QUARN_KID_TIMEOUT: 1 to 12.
int kid_idle_hours();
// Set while the GUI runs an external application: no idle time-out.
extern int gIsClientSleeping;

#endif
