#ifndef REQUEST_SHAPES_H
#define REQUEST_SHAPES_H

// What arrives with each request before the server first answers it: the
// serving loop hands a connection to the dispatcher only once all of that
// is there. What a request takes after an answer (an exchange, a file) is
// read under the loop's wait limit.

#include <cstddef>

// Whether the bytes (as many as have come) hold a whole request.
bool request_whole(int sock, const unsigned char *bytes, size_t n);

#endif
