#ifndef ADMIN_RIGHTS_H
#define ADMIN_RIGHTS_H

// Who the daemon acts for and what that user may have it do. Only a tool
// user proved at the login manager changes anything; the access lists
// (check_access) and the administrator role of the universe worked on
// decide the rest. The rights are judged on the tables as they are on disk
// at the moment of the request.

#include "admin_requests.h"

// Whether the request's row lets the tool's user send it.
bool admin_right_holds(const admin_request_t &row);

// Reads the refused request's items by its row, prints
// "<program>: <request> refused for <user>" and answers the row's refusal.
// 0, or the transfer code of a failing read or answer.
int refuse_admin_request(int sock, const admin_request_t &row);

// Reads the items of a request by its row's item letters and drops them.
// Every item is read, so that the stream stays in step; an absent string
// (NULL where the row has 's') then makes it a transfer error (803).
int read_admin_items(int sock, const char *items);

// Whether a proved user may perform the access-list operation; a refusal
// of the access lists is reported on the error output.
bool tool_may(const char *operation);

// Whether the proved user is an administrator of the universe worked on:
// in the who-list "%QUARN_ADMIN" of the Roles table (the current group's,
// else the universe's), or the account of that name owns the universe
// directory.
bool tool_is_administrator();

// Whether the proved user's account owns the login manager's directory
// (QUARN_LICENSE_DIR): the right to change the login manager's own files.
bool tool_owns_lm_dir();

// Who a refusal names: the proved user, or words saying that nobody is.
const char *refused_user();

#endif
