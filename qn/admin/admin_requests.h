#ifndef ADMIN_REQUESTS_H
#define ADMIN_REQUESTS_H

// The requests an administration tool sends quarn_d on its request
// connection: a request header, the items of its code, and the daemon's
// answer items. One table (admin_request_table.def) maps each code to the
// function that serves it.

struct admin_request_t {
  int code;
  const char *name;
  int (*serve)(int sock);
};

// The table's rows in its order; *count gets their number.
const admin_request_t *admin_requests(int *count);
// The row of a code, NULL when the daemon does not serve it.
const admin_request_t *find_admin_request(int code);

// Reads one request header from the tool's socket and serves the request
// to its end. A header that cannot be read ends the process (status 1).
// 0, or the transfer code of the request's failing step.
int handle_request(int sock);

// ---- the daemon's own state (daemon_requests.cc)
int serve_lm_status(int sock);
int serve_db_status(int sock);
int serve_db_select(int sock);
// Ends the process.
int serve_shutdown(int sock);

#endif
