#ifndef CLIENT_TIMEOUT_H
#define CLIENT_TIMEOUT_H

// The client idle time-out of the login manager's settings file License.conf:
// seconds of silence after which a subscribed client is cut, -1 for none.
// A missing file means the default of 300 seconds.
int get_client_timeout();
// The same reading with the value a missing or unreadable file gives.
int read_client_timeout(int when_missing);

#endif
