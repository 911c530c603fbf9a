#ifndef QN_SERVER_WEB_LOGIN_H
#define QN_SERVER_WEB_LOGIN_H

// A web login (Z_IDENTIFY): the web program's client registered for the
// user it names, and a web session opened for it.

#include "client_server.h"

int do_z_identify(int sock, const request_t *req);

#endif
