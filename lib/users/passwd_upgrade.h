#ifndef QN_PASSWD_UPGRADE_H
#define QN_PASSWD_UPGRADE_H

// One-time conversions of the two older password files of the license
// directory into the password file, run by the login manager at start in
// this order. Each prints a line per user ("[ UPDATED ]", "[ UP TO DATE ]"
// or "[ FAILURE ]") and renames the old file once every user is in.
//   qn_passwd   51-byte records: name 17, password 17 (its first 16 bytes
//               each rotated right by 2 bits), group 17; becomes
//               qn_passwd.bak
//   qNAduSrs    37-byte text records: name 16, group 16, aging days 3,
//               lock flag 1 ("1" locked), 1 byte unused; each user gets its
//               name as password and must change it; becomes qNAduSrs.BAK,
//               and is only renamed when a password file exists already
// A last record cut short is left out with a message. Results 0, or 1 when
// the old file could not be read.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "qn_cipher.h"

int upgrade_qn_passwd();
int upgrade_quarn_password_file();

// The password file of the 32-bit layout, which pwfile_upgrade carries over
// record by record through the command-line client: 66-byte records back to
// back, no header.
//    0  33  credential under the installation's credential key (qn_cipher.h):
//           name in bytes 0-15, password in 16-31; byte 32 unused
//   33  17  group, zero-padded; its 17th byte is ignored
//   50   4  expiration time
//   54   4  lock flag
//   58   4  aging days
//   62   4  must-change flag
// The integers are 32-bit in the byte order of the host. (The current record
// holds the same values with a wider expiration, which moves the other three
// four bytes on.)

enum { OLD_PWD_RECORD_SIZE = 66 };

struct old_pwd_entry_t {
  char user[QN_CREDENTIAL_TEXT_MAX + 1];
  char password[QN_CREDENTIAL_TEXT_MAX + 1];
  char group[QN_CREDENTIAL_TEXT_MAX + 1];
  int32_t expiration;
  int32_t lock;
  int32_t aging;
  int32_t must_change;
};

enum old_pwd_read_t {
  OLD_PWD_ENTRY = 1,    // *entry holds the next record
  OLD_PWD_END = 0,      // no more records
  OLD_PWD_ERROR = -1,   // the file could not be read
  OLD_PWD_PARTIAL = -2, // the file ends in *partial bytes that are no whole record
  OLD_PWD_GARBLED = -3, // the record does not decipher into a user (another
                        // key, or a damaged file); *entry holds nothing
};

// Reads and deciphers the next record of the file. A record deciphers when
// its name and password are each 1 to 16 printable characters padded with
// zero bytes (the name without blanks) and its group up to 16 printable
// characters without blanks, padded likewise; anything else is garbled.
old_pwd_read_t read_old_pwd_entry(FILE *fp, const BLOWFISH_KEY *key, old_pwd_entry_t *entry, size_t *partial);
// The 66 bytes of an entry (the name must not be empty); 0, or -1 with
// nothing written.
int encode_old_pwd_entry(const BLOWFISH_KEY *key, const old_pwd_entry_t *entry,
                         unsigned char record[OLD_PWD_RECORD_SIZE]);
// Wipes the deciphered texts and numbers.
void wipe_old_pwd_entry(old_pwd_entry_t *entry);

#endif
