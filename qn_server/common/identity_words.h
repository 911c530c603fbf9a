#ifndef QN_SERVER_IDENTITY_WORDS_H
#define QN_SERVER_IDENTITY_WORDS_H

// The words of a client's identity text, "host user program pid version"
// and what follows, separated by blanks: the central server and the login
// manager read them alike.

#include <cstddef>
#include <string>
#include <vector>

// The first max blank-separated words of the text (none for NULL).
std::vector<std::string> identity_words(const char *text, size_t max);

#endif
