#ifndef QN_LM_DISPATCH_H
#define QN_LM_DISPATCH_H

// The login manager's requests and the opening of connections.

// A new connection: its slot made ready and WELCOME_ABOARD sent.
void lm_open_connection(int sock);
int handle_lm_incoming(int sock);
int verify_version(const char *identity);
int consumePasswordString(int sock);
void dumpConnInfoForLegacyClient(int sock);

#endif
