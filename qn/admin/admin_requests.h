#ifndef ADMIN_REQUESTS_H
#define ADMIN_REQUESTS_H

// The requests an administration tool sends quarn_d on its request
// connection: a request header, the items of its code, and the daemon's
// answer items. One table (admin_request_table.def) maps each code to the
// function that serves it and to who may send it; numbers the daemon
// answers are DATA_RESPONSE items.

// Who may send a request.
enum admin_right_t {
  ADMIN_RIGHT_ANYONE,
  ADMIN_RIGHT_PROVED,  // the tool's user, proved at the login manager
  ADMIN_RIGHT_ACCESS,  // a proved user the access lists allow the row's operation
  ADMIN_RIGHT_ROLE,    // a proved user with the administrator role
};

// What a refused request answers.
enum admin_refusal_t {
  ADMIN_REFUSE_NOTHING,
  ADMIN_REFUSE_ZERO,
  ADMIN_REFUSE_ONE,
  ADMIN_REFUSE_MINUS_ONE,
  ADMIN_REFUSE_NOT_RUN,    // 256: the wait status of a script that exited with 1
  ADMIN_REFUSE_LM_SOCKET,  // the login-manager connection as it is (0: none)
  ADMIN_REFUSE_DB_SOCKET,  // the server connection as it is (0: none)
  // The table editors' refusals, answered as NUMERIC_RESPONSE items as the
  // editors answer: 0 (the file may not be written, nothing more follows),
  // 0 and 0 (not verified, then the end of an update), and 3 (the file
  // cannot be opened).
  ADMIN_REFUSE_EDITOR_ZERO,
  ADMIN_REFUSE_NOT_VERIFIED,
  ADMIN_REFUSE_EDITOR_THREE,
};

struct admin_request_t {
  int code;
  const char *name;
  int (*serve)(int sock);
  // The serving function's name: the table editors' transfer failures name
  // it rather than the request.
  const char *serve_name;
  admin_right_t right;
  const char *operation;  // the access-list operation of an ACCESS row
  // s string, z null string, n number, D a group definition (the items of
  // ADMIN_PUT_ATTR_INFO before its log path), in order
  const char *items;
  admin_refusal_t refusal;
};

// The table's rows in its order; *count gets their number.
const admin_request_t *admin_requests(int *count);
// The row of a code, NULL when the daemon does not serve it.
const admin_request_t *find_admin_request(int code);

// Reads one request header from the tool's socket and serves the request
// to its end; a refused request is read and answered by its row. A header
// that cannot be read ends the process (status 1). 0, or the transfer code
// of the request's failing step.
int handle_request(int sock);

// The report requests (QUARN_VERSION_REQ, QUARN_LM_INFO_REQ, QUARN_DB_WHO):
// reads the report file's path, writes the report there (a client-named
// output file, admin_paths.h) and answers 1, or 0 when the file cannot be
// opened.
int process_quarn_cmd(int sock, int code);

// ---- the daemon's own state and the peers it starts and stops
// (daemon_requests.cc)
int serve_lm_status(int sock);
int serve_db_status(int sock);
int serve_db_select(int sock);
// Ends the process.
int serve_shutdown(int sock);
int serve_lm_up(int sock);
int serve_lm_down(int sock);
int serve_db_up(int sock);
int serve_server_down(int sock);
int serve_admin_mode(int sock);

// ---- users of the password file (user_requests.cc)
int serve_user_list(int sock);
int serve_user_change(int sock);

// ---- the site scripts (script_requests.cc)
int serve_add_group(int sock);
int serve_add_issues_group(int sock);
int serve_new_db(int sock);
int serve_wizard_groups(int sock);
int serve_email_syslog(int sock);

// ---- checks, versions, roles and counts (check_requests.cc)
int serve_check_dir(int sock);
int serve_check_group(int sock);
int serve_check_prefix(int sock);
int serve_create_dir(int sock);
int serve_check_execute(int sock);
int serve_verify_version(int sock);
int serve_get_version(int sock);
int serve_admin_role(int sock);
int serve_down_roles(int sock);
int serve_user_roles(int sock);
int serve_nt_service(int sock);
int serve_db_counts(int sock);
int serve_syslog_service(int sock);
int serve_nothing(int sock);

// ---- reports and files (report_requests.cc)
int serve_report(int sock);
int serve_get_file(int sock);
int serve_table_file(int sock);

// ---- the group definition editor (attr_info_get.cc, attr_update.cc)
int serve_get_attr_info(int sock);
int serve_check_attribute_files(int sock);
int serve_put_attr_info(int sock);

// The code of the request being served: the handlers that serve more than
// one code read it here.
int current_admin_request();

#endif
