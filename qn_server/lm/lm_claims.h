#ifndef QN_LM_CLAIMS_H
#define QN_LM_CLAIMS_H

// Claims to serve a universe. SET_DB_SERVER_INFO only holds the claim: the
// connection's next request must be DB_SERVER_PROOF, whose proof made with
// the installation key lets the claim on; any other request lets it lapse.
// A proved claim is stored as the connection's registration only after the
// login manager connected back to the first announced address and port and
// was greeted with WELCOME_ABOARD within 2 s (the longest it waits); while a
// proved registration of a live connection holds the universe, another
// connection's claim is refused. Refusals are logged.

#include <string>

// Reads the installation key into the login manager's memory, making it
// when it is missing: 0, or -1 with *why; *path the key file.
int lm_installation_key(std::string *path, bool *made, std::string *why);
// SET_DB_SERVER_INFO: the claim's items received and held for the proof. 0,
// or the transfer code of a failed step.
int set_db_server_info(int sock);
// The received claim of SET_DB_SERVER_INFO, held for the proof; a claim that
// does not name the claimer (its first address is not the one the connection
// comes from, or for a loopback peer an address of this host), names no
// universe or comes on a connection already listed is refused at once.
void lm_take_claim(int sock, const char *universe, const char *hosts, int port, int kid_port, int inode);
// A request other than the proof came: a claim still held is refused.
void lm_claim_lapses(int sock);
// The connection opened or closed: its claim goes without a word.
void lm_forget_claim(int sock);
int serve_db_server_proof(int sock);
// The step a proved claim ends with: the check of the universe's holder,
// the connection back and the entry. 0 when it went on to the connection
// back, -1 when there was no claim held or the universe is another's.
int lm_list_claim(int sock);

#endif
