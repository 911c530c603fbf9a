#ifndef QN_LM_REGISTRY_H
#define QN_LM_REGISTRY_H

// The login manager's registry: the identities of its connections, the
// clients each registered, the directory of central servers and the feed to
// the administration monitors.

enum {
  // The one notice byte monitors are sent.
  LM_COUNT = 67,
};

// Identities. A connection that subscribes as a central server ("qn_server")
// is listed as one only once its claim to the universe its identity names is
// listed; until then it is an unidentified client.
void lm_take_identity(int sock, char *identity);
// Lists a held-back central server identity once the claim matches.
void lm_show_server_identity(int sock);
// 1 for a connection listed as a central server with a listed claim.
int lm_central_server(int sock);

void alloc_client_list(int sock);
void free_client_list(int sock);
int add_client(const char *identity, int sock);
void remove_client(int sock, int slot);
// The number of identities removed.
int remove_all_clients(int sock);
char *register_lm_client(int sock, int *number);
// DE_REGISTER: frees the first of the connection's registrations that the
// identity received names whole (itself, or itself with the connection
// number and server name a central server adds), never one it is a part of.
void de_register_lm_client(int sock);
// A NULL-terminated array of new strings.
char **client_list();
void free_client_list_array(char **list);
int check_db_server_list(const char *universe);
int admin_subscribe(int sock);
int lm_notify_dururuvoz();
int send_client_list(int sock);
int get_db_server_info(int sock);

#endif
