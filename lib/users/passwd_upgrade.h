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

int upgrade_qn_passwd();
int upgrade_quarn_password_file();

#endif
