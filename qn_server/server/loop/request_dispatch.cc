// Request dispatch: reads one request header, finds the request's row in the
// one table below (request_table.def), refuses it when the connection lacks
// the row's right, and ends the connection when the handler's transfer fails
// or the code is unknown. The small requests are answered here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "admin_monitor.h"
#include "client_lists.h"
#include "client_notices.h"
#include "client_registry.h"
#include "connection_rights.h"
#include "connection_table.h"
#include "db_file_service.h"
#include "file_ids.h"
#include "group_dirs.h"
#include "groups.h"
#include "heartbeats.h"
#include "item_changes.h"
#include "item_queries.h"
#include "item_renames.h"
#include "later_removal.h"
#include "passwd_relay.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_file_ids.h"
#include "qn_time.h"
#include "remote_kid_start.h"
#include "request_dispatch.h"
#include "server_exits.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_pool.h"
#include "web_login.h"
#include "web_sessions.h"
#include "write_rights.h"

// Zero until it is set outside this code; do_server_instance sends it cut to 32 bits.
time_t Server_instance = 0;

namespace {

const char Dispatcher[] = "handle_incoming():";

// A handler returns this result as its own, so a failed send makes handle_incoming end the
// connection, unless the request's row is marked ignored.
int send_num(int sock, int32_t value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}


// The refusal keeps the peer's stream in step (request_rights.h).
void refuse(int sock, const request_t &req, const request_entry_t &entry, const char *why)
{
  eprintf("%s request %d refused on socket %d: %s\n", Dispatcher, static_cast<int>(req.nature), sock, why);
  // Returning from a case keeps the connection and breaking out of it ends it. QN_REFUSE_ANSWER_1
  // therefore keeps the connection only when the 1 was both sent and flushed.
  switch (entry.refusal) {
  case QN_REFUSE_KEEP:
    return;
  case QN_REFUSE_ANSWER_1:
    if (send_num(sock, 1) == 0 && flush_send_buffer() == 0)
      return;
    break;
  case QN_REFUSE_ANSWER_1_CLOSE:
    // The flush comes before the disconnect so that the 1 leaves while the socket is still open.
    // Its result does not matter, as the connection ends either way.
    if (send_num(sock, 1) == 0)
      flush_send_buffer();
    break;
  case QN_REFUSE_CLOSE:
    break;
  }
  disconnect_socket(sock, "request refused");
}

// The number goes out first, whatever the outcome; only then does the slot change. On failure an
// error text follows the number, and the connection stays as long as the sends succeed.
int identify_common(int sock, int www)
{
  check_active_connections();
  int number = 0, how = QN_ID_NONE;
  char *identity = register_client(sock, My_name, &number, &how);
  int ret = send_num(sock, number);
  // The slot does not own the new identity yet, so it is freed here, and the slot keeps the
  // strings it had.
  if (ret != 0) {
    free(identity);
    return ret;
  }
  connection_t &c = Connection[sock];
  if (www)
    c.isWwwServer = 1;
  // A connection may identify more than once, so the earlier strings are freed first. Setting them
  // to null matters on the failure path: release_registration de-registers nothing for a slot
  // without id_string.
  free(c.id_string);
  c.id_string = nullptr;
  free(c.reconnect_id);
  c.reconnect_id = nullptr;
  if (identity != nullptr) {
    // The slot takes over the string from register_client. reconnect_id needs its own copy because
    // the two are freed separately.
    c.id_string = identity;
    c.identified = how;
    dprintf(www ? "WWW_IDENTIFY <%s>\n" : "IDENTIFY <%s>\n", identity);
    c.reconnect_num = number;
    c.reconnect_id = qn_strdup(identity);
    notify_dururuvoz();
    return 0;
  }
  // A failed attempt also wipes what an earlier one on this connection had established, so no old
  // identity or proved user outlasts it.
  c.identified = QN_ID_NONE;
  c.proved_user[0] = '\0';
  char *text = nullptr;
  get_error_strings(www ? "Error during program identification; WWW_IDENTIFY" : "Error during program identification.",
                    &text);
  ret = qn_send_string(sock, text);
  free(text);
  if (ret == 0)
    ret = flush_send_buffer();
  return ret;
}

int do_identify(int sock, const request_t *)
{
  return identify_common(sock, 0);
}

int do_www_identify(int sock, const request_t *)
{
  return identify_common(sock, 1);
}

// The old request is only warned about in the log; the peer is then identified like any ordinary
// client.
int do_legacy_identify(int sock, const request_t *req)
{
  eprintf("%s ### WARNING - DB IDENTIFY [%d] request is INVALID\n", Dispatcher, static_cast<int>(req->nature));
  eprintf("%s ### WARNING - Potential Server/Client version mismatch ###\n", Dispatcher);
  return identify_common(sock, 0);
}

int do_nothing(int, const request_t *)
{
  return 0;
}

int do_how_many_other_clients(int sock, const request_t *)
{
  // Daemon connections are left out: with 7 connected, 2 of them daemons, the answer is 5.
  return send_num(sock, Num_connected - num_vcsd_connected());
}

int do_server_time(int sock, const request_t *)
{
  return send_num(sock, static_cast<int32_t>(time(nullptr)));
}

// An index outside the group table is refused: later requests index the
// per-group tables with it.
int do_subscribe(int sock, const request_t *req)
{
  int g = req->num;
  // With 3 groups, 0 to 2 pass while -1 and 3 are refused. A refusal also drops an earlier
  // subscription: the slot's group becomes -1.
  if (g < 0 || g >= num_groups()) {
    Connection[sock].group = -1;
    char text[128];
    snprintf(text, sizeof text, "SUBSCRIBE: there is no group %d in this database.\n", g);
    dprintf("SUBSCRIBE: there is no group %d in this database.\n", g);
    // The old texts are cleared first, so that a client asking for the error strings after the
    // answer 1 reads this reason alone.
    clear_error_strings();
    append_error_string(text);
    return send_num(sock, 1);
  }
  Connection[sock].group = g;
  dprintf("SUBSCRIBE to group %d\n", g);
  return send_num(sock, 0);
}

int do_max_clients(int sock, const request_t *)
{
  return send_num(sock, Max_files_open);
}

int do_gimme_since(int sock, const request_t *req)
{
  dprintf("GIMME_SINCE %ld,%ld\n", static_cast<long>(req->time_stamp_sec), static_cast<long>(req->time_stamp_inc));
  return give_since(sock, req->time_stamp_sec, req->time_stamp_inc);
}

int do_gimme_groups(int sock, const request_t *)
{
  return qn_send_string_array(sock, Group_names.data());
}

int do_gimme_attr_desc_array(int sock, const request_t *)
{
  int g = conn_group(sock);
  // The array is sent without a count, so its end is marked by a null entry. A connection without
  // a group gets this list holding nothing but the end mark.
  static attr_desc_t *const none[] = {nullptr};
  return qn_send_attr_desc_array(sock, g >= 0 ? Groups[g].attr : none);
}

int do_server_down(int, const request_t *)
{
  eprintf("QUARN SERVER ASKED TO GO DOWN... %s\n", qn_timestring(time(nullptr)));
  // The process ends inside the handler: no answer is sent, and handle_incoming does not get to
  // its closing steps.
  exit(SERVER_EXIT_FAILURE);
}

int do_toggle_debug(int, const request_t *)
{
  // The toggle comes before the environment test, so a toggle that has just turned debugging off
  // is undone when the variable is set.
  toggle_debug();
  // QUARN_DEBUG_ALL holds debugging on.
  if (getenv("QUARN_DEBUG_ALL") != nullptr)
    set_debug(1);
  return 0;
}

int do_everybody_oob(int, const request_t *)
{
  return signal_clients(-1, OOB_UPDATE);
}

int do_gimme_clients(int sock, const request_t *)
{
  // Debugging goes off before the list is made and is not restored afterwards.
  set_debug(0);
  return give_clients(sock);
}

int do_heartbeat(int sock, const request_t *)
{
  // Only the log line is left to do here, as handle_incoming records the heartbeat of every
  // request before its handler runs.
  if (debug() || getenv("QUARN_SHOW_HEARTBEAT") != nullptr) {
    const char *id = Connection[sock].id_string;
    cprintf("%s  Application heart beat - %s\n", qn_timestring(time(nullptr)), id ? id : "");
  }
  return 0;
}

int do_popup_issue(int sock, const request_t *)
{
  return send_num(sock, popup_issue(sock));
}

int do_gimme_issue_num(int sock, const request_t *)
{
  return qn_send_string(sock, current_issue_name());
}

int do_new_issue(int sock, const request_t *)
{
  return send_num(sock, ping_issues(sock, OOB_NEW_ISSUE));
}

int do_gimme_item(int sock, const request_t *)
{
  return give_item(sock);
}

// The raw universe path and its NUL, straight on the socket: a starting
// server reads it without item framing.
int do_get_environment(int sock, const request_t *)
{
  const char *univ = getenv("QUARN_UNIVERSE_DIR");
  std::string bytes(univ ? univ : "");
  bytes.push_back('\0');
  // A universe of /u goes out as 3 bytes, an unset one as a single NUL, so the reader finds an end
  // in both cases.
  send_all(sock, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  return 0;
}

int do_get_error_strings_req(int sock, const request_t *)
{
  return do_get_error_strings(sock);
}

int do_buffer_on(int, const request_t *)
{
  buffer_send_data_enable();
  return 0;
}

int do_buffer_off(int, const request_t *)
{
  buffer_send_data_disable();
  return 0;
}

int do_server_instance(int sock, const request_t *)
{
  return send_num(sock, static_cast<int32_t>(Server_instance));
}

int do_highest_issue_num(int sock, const request_t *)
{
  int g = conn_group(sock);
  return send_num(sock, g >= 0 ? Groups[g].highest_issue : 0);
}

int do_z_connection(int sock, const request_t *)
{
  // With this flag release_registration leaves the client registered when the socket closes, and
  // clears the flag.
  Connection[sock].z_connection = 1;
  return send_num(sock, 0);
}

int do_set_vcs_daemon_info(int sock, const request_t *)
{
  info_type_t nature;
  int32_t port = 0;
  int ret = qn_recv_num(sock, &nature, &port);
  if (ret != 0)
    return ret;
  connection_t &c = Connection[sock];
  // Zero in vcsd_port marks a connection that is no daemon's, so such a port cannot be stored. The
  // number has been read off the stream already, and the connection stays.
  if (port <= 0) {
    eprintf("%s SET_VCS_DAEMON_INFO refused on socket %d: no port in it\n", Dispatcher, sock);
    return 0;
  }
  // This must be tested before the port is stored. A daemon that reports 5000 and later 5001 is
  // counted once, since the second time vcsd_port is no longer 0.
  if (c.vcsd_port == 0)
    adjust_vcsd_connected_count(1);
  // A lend record must reach the daemon before its borrower does: no
  // record waits behind the acknowledgement of the one before.
  qn_no_delay(sock);
  c.vcsd_port = port;
  note_vcsd_socket(sock);
  c.vcsd_active = 0;
  c.vcsd_idle = time(nullptr);
  // Pending requests are looked at last, when the slot already shows the daemon's port, inactive
  // state and idle time.
  check_vcsd_req_pending(sock);
  return 0;
}

int do_gimme_threads(int sock, const request_t *)
{
  return give_threads(sock);
}

int do_compress_on(int sock, const request_t *)
{
  compress_data_enable(sock);
  return 0;
}

int do_compress_off(int sock, const request_t *)
{
  compress_data_disable(sock);
  return 0;
}

// A peer that does not administer the server is answered as a second
// monitor is.
int do_admin_subscribe(int sock, const request_t *req)
{
  connection_t &c = Connection[sock];
  const char *why = lacks_right(sock, QN_RIGHT_ADMIN);
  if (why != nullptr)
    eprintf("%s request %d refused on socket %d: %s\n", Dispatcher, static_cast<int>(req->nature), sock, why);
  // One monitor is admitted at a time. The answer is 0 for a refusal and 1 for acceptance, the
  // reverse of do_subscribe.
  if (why != nullptr || Num_dururuvoz_monitor != 0) {
    int ret = send_num(sock, 0);
    if (ret == 0)
      flush_send_buffer();
    disconnect_socket(sock, why != nullptr ? "request refused" : "Admin monitor already present.");
    return 0;
  }
  int ret = send_num(sock, 1);
  if (ret != 0)
    return ret;
  // Flag and count are set only after the 1 was sent, so a failed send leaves nothing to undo. If
  // reading the user name fails, they stay set until release_connection calls
  // release_admin_monitor.
  c.dururuvoz_monitor = 1;
  Num_dururuvoz_monitor++;
  char *user = nullptr;
  ret = qn_recv_null_string(sock, &user);
  if (ret != 0) {
    free(user);
    return ret;
  }
  // Admin_user owns its string, so the previous one is freed before it is replaced. It may be
  // null, hence the test in the log line below.
  free(Admin_user);
  Admin_user = user;
  notify_dururuvoz();
  dprintf("Admin tool monitors [%d] by user [%s]\n", Num_dururuvoz_monitor, Admin_user ? Admin_user : "");
  return 0;
}

int do_admin_heartbeat(int sock, const request_t *)
{
  info_type_t nature;
  int32_t which = 0;
  int ret = qn_recv_num(sock, &nature, &which);
  if (ret != 0)
    return ret;
  // The number comes from the peer and indexes the table, so its range is checked first. An
  // unknown or closed connection is passed over without an answer.
  if (!valid_sock(which) || !Connection[which].connected)
    return 0;
  heartbeat(which);
  if (debug() || getenv("QUARN_SHOW_HEARTBEAT") != nullptr) {
    const char *id = Connection[which].id_string;
    cprintf("%s  Amin heart beat - %s\n", qn_timestring(time(nullptr)), id ? id : "");
  }
  return 0;
}

int do_admin_mode_on(int sock, const request_t *)
{
  // Three kinds of connection survive: the asking one, the admin monitor and the daemons.
  // Admin_mode is set only after the others are gone.
  for (int i = 0; i < Max_files_open; i++) {
    const connection_t &c = Connection[i];
    if (i == sock || !c.connected || c.dururuvoz_monitor || c.vcsd_port != 0)
      continue;
    disconnect_socket(i, "Entering Admin Mode");
  }
  free_all_z_users();
  Admin_mode = 1;
  notify_dururuvoz_mode(1);
  return 0;
}

int do_admin_mode_off(int, const request_t *)
{
  Admin_mode = 0;
  notify_dururuvoz_mode(0);
  return 0;
}

int do_gimme_admin_mode(int sock, const request_t *)
{
  int ret = send_num(sock, Admin_mode);
  if (ret == 0)
    ret = qn_send_null_string(sock, Admin_user);
  return ret;
}

int do_get_pid(int sock, const request_t *)
{
  return send_num(sock, static_cast<int32_t>(getpid()));
}

int do_www_tempnam(int sock, const request_t *)
{
  const char *tmp = getenv("QUARN_TMP");
  // The client reads 0 and then the name, or 1 alone when no file could be made.
  char *name = qn_tempnam(tmp, "QNWWW", QN_MODE_LOCAL);
  if (name == nullptr) {
    eprintf("Unable to create temporary file %s/QNWWW...\n", tmp ? tmp : "");
    return send_num(sock, 1);
  }
  dprintf("Created tmp file [%s]\n", name);
  int ret = send_num(sock, 0);
  if (ret == 0)
    ret = qn_send_string(sock, name);
  free(name);
  return ret;
}

// Only the web requests' failures are logged here; the handlers report
// their own.
int do_www_make_remote_dir(int sock, const request_t *)
{
  if (wwwMakeRemoteDir(sock) != 0)
    eprintf("Unable to create tmp remote workdir\n");
  return 0;
}

int do_www_remove_remote_dir(int sock, const request_t *)
{
  if (wwwRemoveRemoteDir(sock) != 0)
    eprintf("Unable to remove tmp remote workdir\n");
  return 0;
}

int do_ext_app_start(int sock, const request_t *)
{
  Connection[sock].isClientRunningExtApp = 1;
  return 0;
}

int do_ext_app_stop(int sock, const request_t *)
{
  Connection[sock].isClientRunningExtApp = 0;
  return 0;
}

// Database file transfers (db_file_service.h): a failed step is reported by
// the handler and the connection stays.
int do_put_db_file(int sock, const request_t *)
{
  return put_db_file(sock);
}

int do_get_db_file(int sock, const request_t *)
{
  return get_db_file(sock);
}

int do_get_file(int sock, const request_t *)
{
  return get_file(sock);
}

int do_upload_db_file(int sock, const request_t *)
{
  return uploadDbFile(sock);
}

int do_download_db_file(int sock, const request_t *)
{
  return downloadDbFile(sock);
}

// Removing and renaming a file inside the universe: the library's handlers
// (qn_file_ids.h); their results are not examined and the connection stays.
// An issue's attachments are the files these two requests are for.
const char *attachment_write(int sock, const std::string &target)
{
  // This check leaves the naming rule out, so an attachment whose name breaks the rule can still
  // be deleted or renamed to a proper one.
  return write_refusal(sock, WRITE_ATTACHMENT, target);
}

// A rename's new name is an attachment's name.
const char *attachment_name(int sock, const std::string &target)
{
  return write_refusal(sock, WRITE_ATTACHMENT_NAMED, target);
}

int do_delete_file(int sock, const request_t *)
{
  return do_remove_file(sock, attachment_write);
}

int do_rename_file_req(int sock, const request_t *)
{
  return do_rename_file(sock, attachment_write, attachment_name);
}

// The requests that change items, whose replaced files may still be being
// removed when the next one comes.
bool item_change(int nature)
{
  switch (nature) {
  case MOD_REQUEST:
  case MOD_UPDATE:
  case MOD_COMPLETE:
  case MOD_RELEASE_LOCK:
  case INTRODUCTION_REQUEST:
  case INTRODUCTION_COMPLETE:
    return true;
  default:
    return false;
  }
}

} // namespace

// The macro pastes the prefixes on, so a row written with ADMIN gets QN_RIGHT_ADMIN. The last
// row's null handler ends the table; a null handler in an earlier row would hide all rows after
// it.
const request_entry_t Request_table[] = {
#define QN_REQUEST(code, name, handler, ignored, right, refusal) \
  {static_cast<request_type_t>(code), name, handler, ignored, QN_RIGHT_##right, QN_REFUSE_##refusal},
#include "request_table.def"
#undef QN_REQUEST
  {NOTHING, nullptr, nullptr, 0, QN_RIGHT_ANYONE, QN_REFUSE_CLOSE},
};

// The first row with the code wins, so a second row for the same code would not be reached.
const request_entry_t *find_request(int code)
{
  for (const request_entry_t *e = Request_table; e->handler != nullptr; e++)
    if (e->code == code)
      return e;
  return nullptr;
}

void handle_incoming(int sock)
{
  connection_t &c = Connection[sock];
  request_t req{};
  int ret = recv_request(sock, &req);
  dprintf("%s %s Activity on socket [%d] for [%d] from [%s]\n", qn_timestring(time(nullptr)), Dispatcher, sock,
          ret == 0 ? static_cast<int>(req.nature) : -1, c.id_string ? c.id_string : "NULL");
  if (ret != 0) {
    dprintf("ACK!\n");
    // A normal end needs no line; one past the time limit has the loop's.
    if (ret != QN_NOTHING_RECEIVED && ret != QN_WAIT_LIMIT_PASSED) {
      char text[128];
      snprintf(text, sizeof text, "%s ERROR on socket [%d]; received nothing", Dispatcher, sock);
      eperror(text);
    }
    dprintf("%s Disconnecting client socket [%d]\n", Dispatcher, sock);
    // Clearing this first keeps release_connection from sending OOB_EXIT to a peer that is no
    // longer there.
    c.connected = 0;
    disconnect_socket(sock, "other end not valid");
    return;
  }
  heartbeat(sock);
  // Set while a request is being served; each way out below puts it back to -1.
  Current_sock = sock;
  const request_entry_t *entry = find_request(req.nature);
  if (entry == nullptr) {
    dprintf("HUH?!  %d\n", static_cast<int>(req.nature));
    eprintf("%s The client on socket %d just\n", Dispatcher, sock);
    eprintf("    sent a bizzarre request... %d\n", static_cast<int>(req.nature));
    eprintf("Disconnect '%s' on socket %d.\n\n", c.id_string ? c.id_string : "Unidentified client", sock);
    c.connected = 0;
    disconnect_socket(sock, "received a bizzarre request");
    Current_sock = -1;
    return;
  }
  // The right is checked before the handler runs, so the rest of a refused request is still
  // unread; the row's refusal decides whether the connection can go on.
  if (const char *why = lacks_right(sock, entry->right)) {
    refuse(sock, req, *entry, why);
    Current_sock = -1;
    return;
  }
  // Item changes leave the old copies of the files they replaced to the
  // removal worker; every other request finds them gone (a folder emptied
  // for its removal holds nothing left over).
  if (!item_change(req.nature))
    finish_removals();
  ret = entry->handler(sock, &req);
  // The slot is looked at again because a handler may have disconnected the socket itself, as
  // do_admin_subscribe does; without the test it would be released twice. Rows marked ignored keep
  // the connection despite a failure.
  if (ret != 0 && !entry->ignored && Connection[sock].connected)
    disconnect_socket(sock, entry->name);
  Current_sock = -1;
}
