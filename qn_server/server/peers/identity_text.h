#ifndef QN_SERVER_IDENTITY_TEXT_H
#define QN_SERVER_IDENTITY_TEXT_H

// The words of a client's identity text: "host user program pid version"
// and what follows, separated by blanks.

#include "identity_words.h"

// Identities and registration texts are parsed in buffers of this size.
enum { QN_IDENT_BUFFER = 1024 };

// The host, user and program words into buffers of QN_IDENT_BUFFER bytes
// ("" when missing) and the pid (-1 when missing).
void id_string_val(const char *identity, char *host, char *user, char *prog, int *pid);

#endif
