#ifndef TEXT_MATCH_H
#define TEXT_MATCH_H

// Full-text search over many files at once (the text panes of issues): each
// entry's file is read whole and matched against a regular expression, or
// against each blank-separated word of it, with the C library's one-at-a-time
// regular expressions (re_comp and re_exec, default syntax: "\|" alternates,
// "\(" groups). A running search stops when asked.

#include <csignal>

// One entry of a search's input and of its result.
struct match_list_t {
  char *name; // also the file's base name
  char *text; // shown to the user; copied through unchanged
  match_list_t *next;
};

// How a pattern is matched.
enum {
  MATCH_WHOLE = 0,    // the pattern is one expression
  MATCH_ALL_WORDS = 1, // every word must match, in any order
  MATCH_ANY_WORD = 2,  // at least one word must match
};

// The stop request: set by terminate_match (a stop control, or a signal
// handler), read by text_match before each entry; only the caller clears it.
extern volatile sig_atomic_t Terminate_match;
void terminate_match();
void clear_terminate_match();

// Searches the file "<directory>/<name>.<ext>" ("<name>.<ext>" when the
// directory is empty or NULL) of every entry of the NULL-terminated array,
// in the process's client mode. *result becomes a new NULL-terminated array
// of new entries (own copies of name and text, next NULL) that matched, in
// input order; the caller owns it (free_match_list). An entry whose file is
// missing, unreadable or not a regular file is left out. Returns 0.
int text_match(const char *directory, match_list_t **entries, const char *pattern, int ignore_case, int match_type,
               const char *ext, match_list_t ***result);

// 1 when the text matches the pattern by the match type, else 0. An empty
// pattern matches every text; one that does not compile matches none.
int match_exp(const char *pattern, const char *text, int ignore_case, int match_type);

// Replaces *expression (a heap text) by a new heap text that matches letters
// of either case: a letter outside a bracket expression becomes "[Xx]",
// inside one "Xx"; the character after a backslash is kept as it is.
void make_case_insensitive(char **expression);

// Searches the text for the expression: -1 when the expression does not
// compile, else 1 for a match and 0 for none. Everything in the process that
// uses the C library's one compiled expression goes through this, so that
// an expression is compiled only when it changes.
int search_expression(const char *expression, const char *text);

// Frees an array text_match made, with its entries.
void free_match_list(match_list_t **list);

#endif
