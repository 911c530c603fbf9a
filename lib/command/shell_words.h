#ifndef SHELL_WORDS_H
#define SHELL_WORDS_H

// The words of a command line in the plain form the system's own clients
// write (shell_quote for every value): words parted by blanks or tabs, each
// made of plain characters (letters, digits and _ . / : = @ % + , -), text
// in single quotes, a backslash and the one character it stands for, and
// "$NAME", a variable's value taken as it is. Nothing else passes: no
// operator, redirection, substitution, pattern, comment, line end or
// expansion the shell would make of the text, so what the shell would run
// is exactly the words read here.

#include <string>
#include <vector>

// The words' values (quotes removed, each "$NAME" replaced by the
// variable's value in this process's environment, "" when unset). False,
// with *why saying what stopped the reading, when the line holds anything
// beyond that form or no word at all.
bool plain_shell_words(const char *line, std::vector<std::string> *words, std::string *why);

#endif
