#ifndef QN_LM_REQUEST_SHAPES_H
#define QN_LM_REQUEST_SHAPES_H

#include <cstddef>

// Whether the bytes waiting on the connection (as many as have come) hold
// a whole request.
bool lm_request_whole(int sock, const unsigned char *bytes, size_t n);

#endif
