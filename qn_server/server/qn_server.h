#ifndef QN_SERVER_H
#define QN_SERVER_H

// The central server's own units: start-up and exit, the helper process and
// its pipe, the request loop, the connection table and dispatch, client
// registration, the universe load, item queries, introductions and
// modifications, and client notices.

#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_cipher.h"
#include "qn_daemon.h"
#include "qn_sum_types.h"
#include "qn_time.h"
#include "request_rights.h"
#include "sock_transfer.h"

#ifndef QN_PROTOCOL_VERSION
#define QN_PROTOCOL_VERSION "v5.4"
#endif
#define QN_PLACEHOLDER_ID "<host> <user> <app> 123 <version> 0"
// The user word of an identity fits this many bytes with its NUL.
enum { QN_IDENT_USER_FIELD_SIZE = 64 };
// connection_t.peer_uid before the look-up.
enum : long { QN_PEER_UID_UNKNOWN = -2 };

// ---- start-up and exit (server_main.cc)

// Exit statuses of the central server, chosen in main. A failed start-up
// step that has a code of its own (the directory preparation, the socket,
// the login manager's refusal, the load) ends with that code. Three ends
// come from inside the loop and exit there: a SERVER_DOWN request, a broken
// order pipe to the helper, and the helper's end noticed between requests
// (all SERVER_EXIT_FAILURE).
enum {
  SERVER_EXIT_FAILURE = 1,  // start-up refused or failed; asked to go down; the helper is gone
  SERVER_EXIT_SELECT = 5,   // the request loop's select failed
  SERVER_EXIT_ACCEPTOR = 6, // an exception on the listening socket
  SERVER_EXIT_FATAL = 255,  // served already by the login manager's list; no login manager; no work directory
};

extern char *This_host_ipaddr;
extern char Tag_filename[1024];
extern time_t Server_instance;
extern int clientTimeout;

// Asks the login manager whether it lists this universe as served already
// (*served). 0, or SERVER_EXIT_FAILURE when it cannot be asked.
int check_universe(bool *served);
// 1 start-up may go on, 0 the universe is served (or the check failed).
int check_server_file(const char *universe_dir);
int make_conn(const char *host, const char *port_text);
// The value part of a Server_status line.
char *remove_spaces(char *line);
int send_db_server_info(const char *addrs, int server_port, int kid_port, const char *tag_file);
void send_heartbeat_isr(int sig);
int check_db_compatibility();
void cleanup();
void remove_tmp();
int do_sys_cmd(const char *cmd_line);

// Signals that end or disturb the server are only noted by the handler; the
// loop acts on them (server_exit_signals.cc).
void install_server_signals();
// The descriptor a select loop watches for noted signals (-1 none).
int server_signal_fd();
// Handles the noted signals: prints their lines, exits for the fatal ones.
void act_on_signals();

// ---- helper process (server_helper_pipe.cc)

extern int Kid_pid;
// Starts the helper with its two pipes: its pid, or -1 when it could not be
// started (reported).
int qn_fork_daemon(const char *prog, int unused, const char *universe, int debug_flag);
// The helper's answer to one order. A broken pipe ends the process
// (SERVER_EXIT_FAILURE) unless the exit handlers have begun: then -1.
// -1 also when no answer came within 10 s, and for every order while the
// late answer of such an order has not come yet.
int qn_do_this_now(qn_request_t *req);
// Hands a notice to the helper without waiting for its answer, which the
// loop collects: 0, or -1 (reported) when it cannot be handed over or an
// order's answer is overdue. On the way out it waits as qn_do_this_now does.
int qn_send_notice(qn_request_t *req);
// The loop's wait in seconds, cut to when the oldest notice's answer falls
// due; check_kid_orders then reports it when it has not come.
int kid_wait_seconds(int seconds);
void check_kid_orders();
void kill_the_kid();
// The start-port exchange: the bound port, or -1 when none came.
int kid_port_exchange(int first_port);
// The exit handlers have begun: a failed order then returns instead of exiting.
void helper_exit_started();
// The helper's answer pipe, for the loop to watch between orders (-1 once
// the helper is known to be gone).
int kid_answer_fd();
// The loop found that pipe readable: answers of notices and late answers of
// orders that ran out of time are taken; a helper that has ended ends the server
// (SERVER_EXIT_FAILURE), as a failed order does.
void kid_answer_readable();

// ---- the server's side of the serving loop (server_loop.cc)

// Serves until the loop cannot go on: SERVER_EXIT_SELECT or
// SERVER_EXIT_ACCEPTOR.
int serve_clients();
void check_active_connections();
void heartbeat_lm(time_t now);
void notify_clients();
void heartbeat(int sock);
void check_for_heartbeats(void (*action)(int, const char *));
void wait_for_children();

// ---- connection table (connection_table.cc)

struct connection_t {
  qn_boolean_t connected;
  qn_boolean_t z_connection;
  int group;
  char *id_string;
  char *server_db;
  char *server_host;
  int server_port;
  int server_kid_port;
  int inode;
  char *reconnect_id;
  int reconnect_num;
  int vcsd_port;
  int vcsd_active;
  time_t vcsd_req_pending;
  time_t vcsd_idle;
  int compress_flag;
  int dururuvoz_monitor;
  int mnLegacyClient;
  int isWwwServer;
  int isClientRunningExtApp;
  // The server started this client's agent (SPAWN_REMOTE_KID): a daemon lent
  // to the client admits this host's address on the connection as well.
  int spawned_agent;
  // The peer connected from an address of this host.
  int local_peer;
  // The peer's IPv4 address (network order; 0 when unknown).
  in_addr_t peer_addr;
  // The account of a peer of this host, as the kernel's socket table names
  // it, looked up once when first needed (QN_PEER_UID_UNKNOWN until then;
  // -1 when none was found).
  long peer_uid;
  // The user an admitted identity acts for ('_' for blanks, as the
  // identity writes it); empty before.
  char proved_user[QN_IDENT_USER_FIELD_SIZE];
  // This server's address on the connection as dotted text, taken when the
  // connection was accepted (it never changes while it lasts); empty when
  // it could not be read then.
  char own_address[INET_ADDRSTRLEN];
  // The user whose password this connection proved with VALIDATE_USER (empty:
  // none): the one whose password it may change without administering users.
  char validated_user[QN_CREDENTIAL_TEXT_MAX + 1];
  // The web session slot whose session id this connection showed with
  // Z_VERIFY_ZID (0: none): the only slot its Z_STORE_FILE and Z_DISCONNECT
  // serve.
  int z_slot;
  // How the connection was admitted (QN_ID_*).
  int identified;
  // The refusal reasons collected for this connection (GET_ERROR_STRINGS).
  char *error_text;
};

// Values of connection_t.identified.
enum {
  QN_ID_NONE = 0,
  QN_ID_ADMITTED = 1,   // admitted without asking the login manager
  QN_ID_REGISTERED = 2, // registered with the login manager
};

extern connection_t *Connection;
extern int Num_connected;
extern int Num_dururuvoz_monitor;
extern int Admin_mode;
extern char *Admin_user;
extern int Current_sock;

void alloc_connection_table();
int valid_sock(int sock);
void disconnect_socket(int sock, const char *reason);
void clear_error_strings();
void append_error_string(const char *text);
void get_error_strings(const char *message, char **out);
int do_get_error_strings(int sock);
int give_threads(int sock);
int no_dots(const struct qn_direct *entry);
// The compression switch kept per connection, installed by main.
extern const compress_switch_t Connection_compress_switch;

// ---- dispatch (request_dispatch.cc)

void handle_incoming(int sock);
typedef int (*request_handler_t)(int sock, const request_t *req);
struct request_entry_t {
  request_type_t code;
  const char *name;  // the disconnect reason when the handler fails
  request_handler_t handler;
  int ignored;       // the handler deals with its own failures
  request_right_t right;
  request_refusal_t refusal;
};
// The dispatch table (the rows of request_table.def), ended by an entry
// with a NULL handler.
extern const request_entry_t Request_table[];
const request_entry_t *find_request(int code);
// Why the connection lacks the right; NULL when it holds it. For handlers
// whose refusal is an answer read after the request's items.
const char *lacks_right(int sock, request_right_t right);

// ---- client registration (client_registry.cc)

// How long one call to the login manager may wait for it; past that the
// login manager counts as down (Pipe_error) until it is reached again. A
// try of the loop's own to reach it again waits less: it comes back every
// few seconds while the login manager hangs, and no client asked for it.
enum { QN_LM_CALL_SECONDS = 10, QN_LM_RETRY_SECONDS = 2 };
// Held for a call to the login manager: the outermost one sets the wait
// limit, so a call made of other calls (a probe, a reconnection, the probe
// again) has its seconds in all.
class lm_call_limit {
 public:
  explicit lm_call_limit(int seconds = QN_LM_CALL_SECONDS);
  ~lm_call_limit();
  lm_call_limit(const lm_call_limit &) = delete;
  lm_call_limit &operator=(const lm_call_limit &) = delete;

 private:
  std::optional<qn_wait_limit> limit_;
};

extern int Pipe_error;
// The admitted identity (new text) or NULL; *number the client's number,
// *how the QN_ID_* kind of admission. The identity's user must be one the
// connection may act for (identity_user_refusal); a web login (Z_IDENTIFY)
// comes from this host or a web host, and no program name admits it
// without registration.
char *register_client(int sock, const char *server_name, int *number, int *how, int web_login = 0);
int register_client_id(const char *text);
void de_register_client(const char *identity);
int lm_is_up();
void pipe_catcher(int sig);
void count_clients(int *active, int *inactive);
int give_clients(int sock);
void free_clients(char **array);
void id_string_val(const char *identity, char *host, char *user, char *prog, int *pid);
// Re-opens the login-manager connection after it broke; 1 when it is back.
int reconnect_lm();
// The login-manager connection for the loop to watch (-1 while it is down).
int lm_watch_fd();
// The loop found the watched descriptor readable: a closed connection is
// given up, to be opened again by keep_lm_registration.
void lm_readable(int sock);
// Between passes: a login-manager connection that is down is opened again,
// and the server registered anew, 10 s after the last try ended. The
// pass's wait, shortened to the next try.
int keep_lm_registration(int seconds);
// The address list and ports the login manager was told, kept to tell it again.
void remember_db_server_info(const char *addrs, int server_port, int kid_port);

// ---- version-control daemon pool (vcsd_pool.cc)

int initial_vcsd_count();
void start_vcs_daemons(int count, int first_port);
// Every grant of a daemon goes through the lend record: VCSD_LEND on the
// daemon's own connection with the addresses its borrower may connect from
// (the borrower's peer address, and this host's address on the borrower's
// connection when spawned_agent is set), sent before the borrower is told
// the port. 0, QN_LEND_NO_BORROWER when the borrower's address is unknown
// (its connection has gone; nothing was sent), or the transfer code of the
// daemon's connection, which is then unusable.
enum { QN_LEND_NO_BORROWER = -1 };
int send_vcsd_lend(int daemon_sock, int borrower_sock);
// VCSD_RETURN: the daemon closes its borrower's connection and admits nobody.
int send_vcsd_return(int daemon_sock);
int request_vcsd(int sock, const request_t *req);
int release_vcsd(int sock, const request_t *req);
void check_vcsd_req_pending(int daemon_sock);
void check_vcsd_req_pending_to(time_t now);
// The wait of one loop pass, shortened so that a queued request is refused
// near its limit.
int vcsd_wait(int seconds);
void check_vcsd_idle_to(time_t now);
// A daemon has announced its port on sock (SET_VCS_DAEMON_INFO).
void note_vcsd_socket(int sock);
void adjust_vcsd_connected_count(int delta);
void adjust_total_vcsd_count(int delta);
int num_vcsd_connected();

// ---- user and password relay (passwd_relay.cc)

// Handlers of the requests relayed to the login manager. Each reads its
// items, answers one item and returns 0, or the transfer code of a failed
// step with the client (logged; nothing more is answered). A user name or
// password that is empty or longer than its 16-character field is refused
// with INVALID_INPUT (qn_passwd.h) and nothing is asked. SET_USER_PW_INFO
// and SET_USER_INFO are relayed only for a connection that acts for a
// proved user or a peer of this host under the server's account or root
// (request_rights.h); any other gets 1.
int do_validate_user(int sock, const request_t *req);
int send_user_group(int sock, const request_t *req);
int do_set_pw_info(int sock, const request_t *req);
int do_set_user_info(int sock, const request_t *req);
int passwd_file_exists(int sock, const request_t *req);
int get_pwd_mode(int sock, const request_t *req);
// An old client's validation: one scrambled text "user:password"; the
// answer as for VALIDATE_USER. No request code leads here.
int LEGACY_do_validate_user(int sock, const request_t *req);
// TALLY_PORT: a metrics client's login; 0 and a daemon grant for a user on
// the "TALLY_PORT" access list, else 309-312, 325 or 326.
int do_tally_port(int sock, const request_t *req);
// The user's group from the login manager (qn_user_group), the connection
// opened again first when the login manager went away and came back.
int relay_user_group(const char *user, char **group);

// ---- remote agent start (remote_kid_start.cc)

// SPAWN_REMOTE_KID: the user name and the command (tab-separated fields,
// the first naming the launcher); answers SPAWN_SUCCESS or a refusal
// (qn_session.h), whose text the client fetches with GET_ERROR_STRINGS.
int do_remote_spawn_kid(int sock, const request_t *req);
// Starts the launcher with the command's fields, the user and the user's
// group: 1 when the child was created, -1 when not. The loop reaps it.
int fork_remote_kid_cmd(const char *user, const char *command);

// ---- who a peer is and what it may do (peer_identity.cc)

// Reads the settings, once at start:
//   QUARN_TRUSTED_CLIENT_HOSTS  hosts (addresses or names, blank- or
//                               comma-separated) whose clients are taken
//                               for the user they name; none by default
//   QUARN_WEB_HOSTS             hosts besides this one whose web program may
//                               open web sessions; none by default
//   QUARN_MAX_HOST_CONNECTIONS  connections one address of another host may
//                               hold at once (64)
//   QUARN_VCSD_MAX              daemons in the pool at most (64); one user
//                               holds half of them at most
//   QUARN_WEB_SESSION_MAX_MINUTES  the longest web session or reconnect
//                               entry, in minutes (1440)
//   QUARN_ATTACHMENT_MAX_MB     the largest file one upload stores, in MiB
//                               (32)
void read_peer_settings();
int max_host_connections();
int vcsd_pool_max();
int attachment_max_mb();
int session_minutes_cap(int minutes);
// The account of the peer on this host (looked up once per connection); -1
// when the peer is elsewhere or its account is not found.
long peer_account_of(int sock);
// Root, the server's own account and the universe directory's owner.
bool privileged_account(long uid);
bool peer_is_privileged(int sock);
bool peer_from_trusted_host(int sock);
// This host, or one of QUARN_WEB_HOSTS.
bool peer_from_web_host(int sock);
// A user name an identity may carry: it could name an account and means a
// user in a who-list.
bool is_account_name(const char *user);
// Why the connection may not act for the user its identity names; empty
// when it may: the user's password proved on the connection; on this host
// the peer's own account, or any user for root, the universe owner and the
// mail gateway accounts; from another host any user for a trusted client
// host. A web login's user name is judged by the web login itself
// (Z_INVALID_USER), not here.
// With "SSH_REMOTE_AUTH yes" in License.conf a GUI program (Issues,
// Versions, Threads) of another host is taken for the user it names, as its
// login checked with ssh proves nothing to this server.
std::string identity_user_refusal(int sock, const char *user, bool web_login = false,
                                  const char *program = nullptr);
// The user the connection acts for: its admitted identity's, else that of
// the web session it showed or opened, else the one whose password it
// proved; "" for none.
const char *acting_user(int sock);
// Root or the universe owner on this host, the administration monitor, or
// a proved user that an explicit Quarn_down rule of the access list names.
bool is_administrator(int sock);
// The places a writing file request may write for a user who does not
// administer the server.
enum write_kind_t {
  WRITE_TEXT,       // PUT_DB_FILE: text panes, attachment manifests, report definitions
  WRITE_ATTACHMENT, // DELETE_FILE, RENAME_FILE's old name: an issue's attachments
  // UPLOAD_DB_FILE, RENAME_FILE's new name: an issue's attachments, whose
  // names follow the rule of attachment_names.h (the history excepted), for
  // administrators too
  WRITE_ATTACHMENT_NAMED,
  WRITE_GROUP_DIR,  // NEW_DIR: an issues group's attachment directories
  WRITE_ADMIN_ONLY, // COPY_FILE, and what no request is for
};
// Why the connection may not write the file at the real path target; NULL
// when it may. Administrators may write anywhere the request may reach;
// others write an issue's text panes and attachments only while
// writes_item_files says so. The text lasts until the next call.
const char *write_refusal(int sock, write_kind_t kind, const std::string &target);

// ---- universe load (db_load.cc)

// How a group's name classes it; the server treats issues groups and
// version (file) groups apart.
enum group_kind_t {
  GROUP_FILES,
  GROUP_ISSUES,
  GROUP_THREADS,
  GROUP_PROJECTS,
};

// A change stamp as an item holds it.
struct item_stamp_t {
  time_t sec = 0;
  time_t inc = 0;
};

// One group of the universe as the load left it; new per-group state
// becomes a field here. A subscribed connection's group number indexes
// Groups.
struct group_t {
  std::string name;
  group_kind_t kind = GROUP_FILES;
  attr_desc_t **attr = nullptr;        // NULL-terminated
  int attr_num = 0;
  list_attr_desc_t *states = nullptr;  // the first STATE attribute's choices, inside attr
  file_summary_t **items = nullptr;    // NULL-terminated, in summary order
  int item_num = 0;
  int highest_issue = 0;               // issues groups only
  // The pending introduction's proposals, NULL-terminated (empty when none
  // were proposed); NULL when no introduction is pending.
  file_summary_t **ghosts = nullptr;
  int ghost_num = 0;
  int baton = 0;                       // the socket holding the introduction baton, 0 none
  // What the items' stamps may be, so that a question for the items
  // changed since a stamp need not read every item: no item's stamp is
  // newer than `newest`; an item's stamp newer than `loaded` is one given
  // since, listed in `stamped` with the sort key of the item it was given
  // to (an item keeps its key in the group; a renamed one is a new item).
  // Kept by note_loaded_stamps and stamp_group_item alone.
  item_stamp_t newest;
  item_stamp_t loaded;
  std::vector<std::pair<item_stamp_t, std::string>> stamped;
};

extern std::vector<group_t> &Groups;
// The groups' names, NULL-terminated, as GIMME_GROUPS sends them; built with
// the records at load and pointing into them.
extern std::vector<const char *> &Group_names;

inline int num_groups()
{
  return static_cast<int>(Groups.size());
}

int read_universe();
// After a failed read_universe: one line naming the folder and the file it
// could not load ("" when it said nothing).
const char *load_failure();
// The group directories of the universe: new NULL-terminated names; 0 or
// an error result.
int qn_load_groups(char ***names, int *count);
// The digits of an issue's name read as one number, capped at INT_MAX; 0.
int extract_issue_number(const char *name, int *number);
int get_highest_issue_number(file_summary_t **items, int count);
// Brings the group's Delete area up to the current layout.
int update_delete_dir(const char *group);
// The connection's group when it is a loaded group's index, else -1.
int conn_group(int sock);
int group_index(const char *name);

// ---- item queries (item_queries.cc)

// After the group's items were read: the bounds of their stamps.
void note_loaded_stamps(group_t &grp);
// Gives an item of the group (held or about to be merged in) a change
// stamp, the check-in time too when it has none yet; the only way a stamp
// is written after the load.
void stamp_group_item(group_t &grp, file_summary_t *item, const qn_time_t &stamp);
int give_since(int sock, time_t sec, time_t inc);
int give_item(int sock);

// ---- introductions and modifications (item_changes.cc)

// The request handlers; each needs a subscribed group and returns 0, or the
// transfer failure upon which the dispatcher ends the connection.
int intro_request(int sock, const request_t *req);
int intro_complete(int sock, const request_t *req);
int mod_request(int sock, const request_t *req);
int mod_update(int sock, const request_t *req);
int mod_complete(int sock, const request_t *req);
int mod_release_lock(int sock, const request_t *req);
// What an ending connection held: its reservations in every group, and a
// group's baton with the pending introduction (logged with the names). 0.
int drop_reservations(int sock);
// Whether the connection may write the files of the item of group g (an
// issue's text panes and attachments): it holds the item's reservation or
// proposed it in the group's pending introduction, or it completed the
// item's reservation or introduction last, and since then nobody has
// reserved the item and the connection has reserved or introduced nothing
// else.
bool writes_item_files(int sock, int g, const std::string &name);
int drop_baton(int group);

// ---- client notices (client_notices.cc)

enum {
  OOB_EXIT = 65,
  OOB_PING = 66,
  OOB_NEW_ISSUE = 67,
  OOB_POPUP_ISSUE = 68,
  OOB_UPDATE = 69,
};
int signal_clients(int group, int byte);
void ping_client(int sock, int byte);
int popup_issue(int sock);
int ping_issues(int sock, int byte);
const char *current_issue_name();

// ---- web sessions and reconnect entries (web_sessions.cc)

// The result codes and the kinds of Z_STORE_FILE are in client_server.h.
// Slots of Z_Connection; slot 0 is never used.
enum { Z_TABLE_SIZE = 1024 };

// One web session (reconnect_num 0) or one reconnect entry (reconnect_num
// and reconnect_id set). connected and active hold the slot number while
// the slot is registered and in use.
struct z_connection_t {
  int connected;
  int active;
  char *id_string;
  char *zuser;
  char *password;
  char *zid;
  char *z_fs_fname;
  time_t zts;
  time_t z_lm_to;
  time_t z_active_to;
  char *reconnect_id;
  int reconnect_num;
};

extern z_connection_t *Z_Connection;

void alloc_z_connection_table();
// Start-up, before the load: the session files of an earlier run go.
void do_z_init();
// Registrations and sessions that ran out, at most once a minute.
void check_z_connect_status();
// The wait of one loop pass, shortened to the next expiry check while a
// slot is in use.
int z_wait(int seconds);
int do_z_identify(int sock, const request_t *req);
int do_z_verify_zid(int sock, const request_t *req);
// Both serve only the slot whose session id Z_VERIFY_ZID took on the same
// connection (connection_t.z_slot): another slot gets an empty name, or the
// answer Z_LOGIN_REQUIRED, and nothing changes.
int do_z_store_file(int sock, const request_t *req);
int do_z_disconnect(int sock, const request_t *req);
int do_remote_disconnect(int sock, const request_t *req);
// Z_SUCCESS or Z_LOGIN_REQUIRED; *user (new text, "" when none) and *slot
// (0 when none) as read from the zid.
int veryify_z_user(const char *zid, char **user, int *slot);
// 1 when an entry was made for the connection's client.
int add_z_table_entry(int sock, int minutes);
// Takes the reconnect entry kept for the identity: its number, or 0.
int check_z_table_entry(const char *identity);
// New NULL-terminated arrays of copies, in slot order: the reconnect
// identities, and the identities of the web sessions registered (1) or
// lapsed (0).
char **get_disconnected_clients();
int get_num_disconnected_clients();
char **get_web_session_clients(int registered);
int get_num_web_session_clients(int registered);
void free_z_user(int slot, int notify);
void free_all_z_users();

// ---- administration monitor notices (admin_monitor.cc)

enum {
  LM_CHANGE = 65,
  DB_CHANGE = 66,
  LM_COUNT = 67,
  DB_COUNT = 68,
  DB_REJECT = 69,
  DB_ADMIN_MODE_ON = 70,
  DB_ADMIN_MODE_OFF = 71,
};
// DB_COUNT and the three client lists to the monitor, when there is one.
void notify_dururuvoz();
// DB_ADMIN_MODE_ON (on) or DB_ADMIN_MODE_OFF alone.
void notify_dururuvoz_mode(int on);

#endif
