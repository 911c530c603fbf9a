#ifndef FILTER_MATCH_H
#define FILTER_MATCH_H

// The text tests of the web's filter engine: a pattern against a text, as a
// regular expression of the C library's re_comp syntax or as a wildcard
// pattern ('*', '?', an anchored whole-text match), and against an issue's
// text pane on the central server.

#include <memory>
#include <string>

// 1 when the text matches. A NULL pattern matches nothing, an empty one
// everything. A regular expression folds case while the engine's
// case-insensitive flag is set (filter_engine.h); a wildcard pattern never
// does. A pattern that does not compile matches nothing. Compiled with
// re_comp at every call.
int filter_text_match(const char *pattern, const char *text, int is_regex);
// 1 when the issue's text pane <group>/Latest/<issue>.<pane>, fetched from
// the central server (GET_DB_FILE), matches the regular expression; 0 when
// the fetch fails, the pattern is NULL or does not compile. The server serves
// that request only on a connection that identified, which the web
// program's own connection never does: there the server refuses it and
// closes the connection.
int filter_text_pane_match(const char *pattern, const char *issue, int pane);

// One regular expression of a loaded filter, compiled once for the tests of
// every issue. It matches as filter_text_match does with is_regex set, with
// the same library and syntax, but in a pattern buffer of its own, so that
// other expressions compiled meanwhile (re_comp keeps one for the process)
// leave it as it is.
class filter_regex {
 public:
  // Compiles the pattern (folded to either case when fold is set).
  filter_regex(const char *pattern, bool fold);
  ~filter_regex();
  filter_regex(const filter_regex &) = delete;
  filter_regex &operator=(const filter_regex &) = delete;

  bool compiled() const { return compiled_; }
  bool folded() const { return fold_; }
  // 1 when the text (NULL: "") holds a match; 0 when not or when the
  // pattern did not compile.
  int matches(const char *text) const;

 private:
  struct buffer;
  std::unique_ptr<buffer> buf_;
  bool compiled_ = false;
  bool fold_ = false;
};

// The expression filter_text_match compiles for a regular expression: ".*"
// for an empty pattern, else the pattern, folded when fold is set.
std::string filter_expression(const char *pattern, bool fold);

#endif
