#ifndef QN_SERVER_CLIENT_REGISTRY_H
#define QN_SERVER_CLIENT_REGISTRY_H

// Client registration: the identity a connection sends, checked, and
// admitted or registered with the login manager.

#ifndef QN_PROTOCOL_VERSION
#define QN_PROTOCOL_VERSION "v5.4"
#endif

// The admitted identity (new text) or NULL; *number the client's number,
// *how the QN_ID_* kind of admission. The identity's user must be one the
// connection may act for (identity_user_refusal); a web login (Z_IDENTIFY)
// comes from this host or a web host, and no program name admits it
// without registration.
char *register_client(int sock, const char *server_name, int *number, int *how, int web_login = 0);

#endif
