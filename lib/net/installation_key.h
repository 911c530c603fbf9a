#ifndef QN_INSTALLATION_KEY_H
#define QN_INSTALLATION_KEY_H

// The installation key and the proof made with it. The key is 32 random
// bytes in $QUARN_LICENSE_DIR/License_key, a file of the installation's
// account that nobody else may read or write. A central server shows the
// login manager that it belongs to the installation by answering a fresh
// challenge with an HMAC-SHA256 under the key; the key itself is never
// printed, sent or put on a command line.
//
// The proof is the request after the server's SET_DB_SERVER_INFO, on the
// same connection:
//   server          DB_SERVER_PROOF, no items
//   login manager   NUMERIC 0 and a data block of 16 bytes (the challenge),
//                   or NUMERIC 1 and a string (the claim is refused)
//   server          a data block of 32 bytes: the HMAC of the challenge, the
//                   universe directory, a zero byte, and the server's own end
//                   of this connection (IPv4 address and port, 4 and 2 bytes
//                   in network order)
//   login manager   NUMERIC 0 (proved), or NUMERIC 1 (the claim is refused)
//                   or 2 (the proof is not accepted), each with a string

#include <netinet/in.h>

#include <string>

#define QN_INSTALLATION_KEY_FILE "License_key"

enum {
  QN_INSTALLATION_KEY_SIZE = 32,
  QN_PROOF_CHALLENGE_SIZE = 16,
  QN_PROOF_SIZE = 32,
  // The login manager's answers after a proof.
  QN_PROOF_ACCEPTED = 0,
  QN_PROOF_CLAIM_REFUSED = 1,
  QN_PROOF_NOT_ACCEPTED = 2,
};

// Wiped when it goes.
struct qn_installation_key {
  unsigned char bytes[QN_INSTALLATION_KEY_SIZE] = {};
  qn_installation_key() = default;
  ~qn_installation_key();
  qn_installation_key(const qn_installation_key &) = delete;
  qn_installation_key &operator=(const qn_installation_key &) = delete;
};

// The key file of the installation (needs qn_dir_prep).
std::string installation_key_path();

// 0 with the key read, or -1 and *why: the file cannot be read, is no
// regular file, does not hold exactly 32 bytes, or others than its owner
// may read or change it.
int read_installation_key(const std::string &path, qn_installation_key *key, std::string *why);

// The same, where a missing file is made first: 32 random bytes, mode 0600,
// owned by the process's account, written beside it and linked into place,
// so that an existing key is never replaced. *made tells whether it was made.
int make_installation_key(const std::string &path, qn_installation_key *key, bool *made, std::string *why);

// Fresh random bytes for a challenge; 0, or -1 when there are none.
int new_proof_challenge(unsigned char challenge[QN_PROOF_CHALLENGE_SIZE]);

// The proof of the server at `end` (its own end of the connection) for the
// universe.
void installation_proof(const qn_installation_key &key, const unsigned char challenge[QN_PROOF_CHALLENGE_SIZE],
                        const char *universe, const sockaddr_in &end, unsigned char proof[QN_PROOF_SIZE]);

// Compared in constant time.
bool proofs_match(const unsigned char a[QN_PROOF_SIZE], const unsigned char b[QN_PROOF_SIZE]);

// The server's side of the proof on its login-manager connection, right
// after its SET_DB_SERVER_INFO for the universe: QN_PROOF_ACCEPTED,
// QN_PROOF_CLAIM_REFUSED or QN_PROOF_NOT_ACCEPTED with *text the login
// manager's words, or a transfer code.
int prove_db_server(int sock, const qn_installation_key &key, const char *universe, std::string *text);

#endif
