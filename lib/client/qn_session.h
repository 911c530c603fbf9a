#ifndef QN_SESSION_H
#define QN_SESSION_H

// One client function per session request on the server connection (a few
// also reach the agent): identify, subscribe, lists, descriptors, counts,
// borrowing a version-control daemon, remote agents, administration mode,
// external programs, leaving with a reconnect entry, the server's error
// text.
//
// Every function returns 0 when all items went and came, else the transfer
// code of the failing step (after the system error text and the CHECK_RET
// line); results reach the caller only on success. The server's time and
// group list are in qn_server_time.h.

#include <cstddef>
#include <ctime>

#include "qn_attr_types.h"
#include "qn_server_time.h"

// Answers of SPAWN_REMOTE_KID.
enum {
  SPAWN_SUCCESS = 0,
  SPAWN_INVALID_USER = 1,
  SPAWN_INVALID_PASSWD = 2,
  SPAWN_FILE_ERROR = 3,
  SPAWN_WD_ERROR = 4,
};

// Fields of the identity text.
enum {
  QN_IDENT_SIZE = 1024,
  QN_IDENT_HOST_FIELD = 65, // a host name of at most 64 bytes
  QN_IDENT_USER_FIELD = 64, // USER is cut to 63 bytes
  QN_REMOTE_KID_CMD_SIZE = 2048,
};

// IDENTIFY on the server connection, then on the server_kid connection,
// with "host user prog pid v5.4 0" (no program: "Mystery-guest"). 0 with
// *err_msg NULL; 1003 refused, with the server's reason or "Error connecting
// to server_kid" in *err_msg (new text); a transfer code with
// "Identify error" in *err_msg.
int qn_identify(const char *progname, char **err_msg);
// A host name holding blanks becomes the selected local address (remote
// client mode), the first address the name resolves to, or the name with
// every blank as '_'. hostname is a buffer of size bytes.
void check_hostname(char *hostname, size_t size);

int qn_subscribe(int group_num);
// Connected clients, disconnected ones kept for reconnection, inactive web
// sessions: three new arrays (qn_free_string_array) and their counts.
int qn_get_clients(char ***clients, int *num_clients, char ***dclients, int *num_dclients, char ***iclients,
                   int *num_iclients);
int qn_get_max_num_clients(int *num);
int qn_get_num_clients(int *num);
// thread_name NULL travels as "".
int qn_get_threads(const char *group, const char *thread_name, char ***threads, int *num_threads);
// Releases the caller's array first; a new NULL-terminated array and its
// count (the array stays NULL on failure).
int qn_get_attr_desc_array(attr_desc_t ***attr_desc_array, int *num);
// The server's answer (SPAWN_SUCCESS or a refusal), or a transfer code;
// 806 (nothing sent) when the command does not fit its 2048 bytes.
int qn_spawn_remote_kid(const char *kid, const char *hostname, int port_num, const char *universe_dir,
                        int debug_flag, const char *apRemoteIpAddr);
int qn_get_server_instance(time_t *instance);
// The server keeps this client's reconnect entry for the given minutes.
int qn_remote_disconnect(int minutes);
// A daemon's port (0: none lent in time, which the caller treats as a
// failure) and a new address text.
int qn_request_vcs_daemon(int *port, char **ip);
// Gives the daemon back: to the agent first (when one is connected), then
// to the server.
int qn_release_vcs_daemon();
// Administration mode (0 off) and the administrator's name (new text or NULL).
int qn_get_admin_mode(int *mode, char **user);
// Bracket the run of an external program: the agent and the server stop
// (and resume) timing this client out.
int qnReqSuspendHeartbeatChk();
int qnReqResumeHeartbeatChk();
// A new text "msg\nserver text" (the caller frees it).
int qn_get_error_strings(const char *msg, char **return_str);

#endif
