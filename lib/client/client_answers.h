#ifndef CLIENT_ANSWERS_H
#define CLIENT_ANSWERS_H

// The two steps every client request of the item, file-id and file
// transfer families takes: the header out, a number back; and the reading
// of a time the server sent.

#include <cstdint>
#include <ctime>

#include "client_server.h"

// The header {code, num, 0, 0} on the socket; 0 or the transfer code.
int qn_send_request_code(int sock, request_type_t code, int32_t num = 0);

// A number answer. Servers answer with NUMERIC_RESPONSE or SUCCESS_RESPONSE
// and either is taken; any other kind means the stream is out of step and
// gives 802 after a message naming `who`. 0 or the code.
int qn_recv_answer(int sock, int32_t *value, const char *who);

// A time in seconds as the server sends it: 32 bits, widened without sign.
inline time_t qn_server_seconds(int32_t value)
{
  return static_cast<time_t>(static_cast<uint32_t>(value));
}

#endif
