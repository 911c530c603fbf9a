#ifndef QN_CIPHER_H
#define QN_CIPHER_H

// The credential cipher (Blowfish over a 33-byte user and password record)
// and the byte scrambling of socket transfers.
//
// Installation settings. Every program that reads or writes the password
// file (the login manager, the command-line client, the administration
// daemon, the password-file converter) and every pair of programs that talk
// scrambled must see the same values:
//   QUARN_CIPHER_KEY     the 8-byte key of the credential records, as 16
//                        hexadecimal digits. Unset or empty: the built-in
//                        default key, which every copy of this system
//                        shares, so an installation sets its own before its
//                        password file is first written (records written
//                        under one key read back as garbage under another).
//                        A value of another form is refused with a message:
//                        no record is then written or read.
//   QUARN_SCRAMBLE_BITS  how far each byte is rotated on the wire, 1 to 7,
//                        default 2. Read once per process.

#include <cstdint>

// One field of 33 bytes: name (0-15) and password (16-31), each padded with
// NUL bytes, encrypted as four 8-byte blocks; byte 32 is always 0.
typedef struct {
  char encryptUsernamePasswd[33];
} tEncyptedCredential;
static_assert(sizeof(tEncyptedCredential) == 33);

// Expanded Blowfish key.
typedef struct {
  uint32_t P[18];
  uint32_t S[4][256];
} BLOWFISH_KEY;

enum { QN_CIPHER_KEY_LEN = 8, QN_CREDENTIAL_TEXT_MAX = 16 };

// A new record (free it with free()), or NULL for an empty user name, a
// failed allocation or an unusable key setting. An empty password is stored
// as a marker and reads back empty.
tEncyptedCredential *encrypt_data(const char *user, const char *password);
// Decrypts the record in place and copies out the two texts (buffers of at
// least 17 bytes). With an unusable key setting both come back empty and
// the record is left alone.
void decrypt_data(tEncyptedCredential *record, char *user, char *password);

// The same with a key expanded once for many records (a whole password
// file): credential_key gives 0, or -1 with the message for an unusable key
// setting. The caller wipes the key with explicit_bzero when done.
int credential_key(BLOWFISH_KEY *key);
// 0, or -1 for an empty user name (nothing written).
int encrypt_credential(const BLOWFISH_KEY *key, const char *user, const char *password,
                       tEncyptedCredential *record);
// Leaves the record as it was.
void decrypt_credential(const BLOWFISH_KEY *key, const tEncyptedCredential *record, char *user, char *password);
// The user name alone (its blocks are deciphered on their own).
void decrypt_credential_user(const BLOWFISH_KEY *key, const tEncyptedCredential *record, char *user);

int blowfishKeyInit(BLOWFISH_KEY *key, const unsigned char *bytes, int len);
void blowfishEncrypt(const BLOWFISH_KEY *key, unsigned char *block);
void blowfishDecrypt(const BLOWFISH_KEY *key, unsigned char *block);

void encrypt_socket_data(char *buffer, int len);
void decrypt_socket_data(char *buffer, int len);

#endif
