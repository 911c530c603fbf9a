#ifndef QN_SERVER_REQUEST_DISPATCH_H
#define QN_SERVER_REQUEST_DISPATCH_H

// Request dispatch: one request of a readable connection read, checked
// against its row's right and handed to the row's handler.

#include <ctime>

#include "client_server.h"
#include "request_rights.h"

// What SERVER_INSTANCE answers: when this server wrote its Server_status
// file, set by main.
extern time_t Server_instance;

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

#endif
