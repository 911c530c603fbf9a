#ifndef QN_SERVER_TIME_H
#define QN_SERVER_TIME_H

// Session requests the data model needs from the central server: its clock
// and the universe's group list (made with the other session requests, in
// qn_session.cc). Both use server_socket() and return 0 or the transfer code
// of the failing step (after the CHECK_RET report); results go to the caller
// only on success.

#include <ctime>

// The server's time in seconds. A process that is itself a server answers
// from its own clock and sends nothing.
int qn_get_server_time(time_t *num);

// The group names as a new NULL-terminated array (qn_free_string_array) and
// their count.
int qn_get_groups(char ***group, int *num_groups);

#endif
