#ifndef CLIENT_TIMEOUT_H
#define CLIENT_TIMEOUT_H

// The client idle time-out of the login manager's settings file License.conf:
// seconds of silence after which a subscribed client is cut, -1 for none.
int get_client_timeout();

#endif
