#ifndef REFLOW_H
#define REFLOW_H

// The line filler behind the text formatter and the issue-file splitter:
// text goes in piece by piece, reflowed lines come out into a string the
// caller drains. Lines break at their last blank or tab once they hold more
// than the width (tabs counted to their stops); a word without a break is
// cut one character past the width. Continuation lines repeat the
// indentation of the line they come from.

#include <cstddef>
#include <string>
#include <vector>

// Largest line and tab widths; larger requests are cut to these.
constexpr int QN_REFLOW_MAX_WIDTH = 16384;
// Continuation lines repeat at most this much of an indentation.
constexpr size_t QN_REFLOW_MAX_INDENT = 255;

class Reflow {
 public:
  // drop_end_after_cut: a line end that directly follows a cut adds no
  // empty line (the cut already ended the line); nor does an empty line
  // after a line of exactly the width that a cut began.
  Reflow(int width, int tab, bool drop_end_after_cut, std::string &out);

  void feed(const char *text, size_t n);
  // Ends an unfinished last line with a line end.
  void finish();

 private:
  void end_line();
  void new_line();
  void cut();
  void fix_indent();

  size_t width_;
  size_t tab_;
  bool drop_end_after_cut_;
  std::string &out_;

  std::vector<char> line_; // width + 1 characters at most
  size_t len_ = 0;
  size_t brk_ = 0;      // position of the last break; 0 none
  size_t tabcols_ = 0;  // columns the line's tabs add beyond one each
  bool indent_fixed_ = false;
  std::string indent_;  // repeated on continuation lines
  size_t indent_tabcols_ = 0;
  bool has_text_ = false; // the line holds more than blanks and tabs
  bool just_cut_ = false; // a cut left nothing but the indentation
  // A cut was made, on this line or on the lines of exactly the width
  // since.
  bool cut_kept_ = false;
};

#endif
