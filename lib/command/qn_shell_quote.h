#ifndef QN_SHELL_QUOTE_H
#define QN_SHELL_QUOTE_H

// The one way a value goes onto a shell command line: as a single-quoted
// word, so that the shell hands it on unchanged as one argument whatever it
// holds (blanks, quotes, $, backquotes, newlines).

#include <string>

// 'text' with every ' inside written as '\'' (close, escaped quote, reopen).
// NULL gives the empty word ''.
std::string shell_quote(const char *text);

#endif
