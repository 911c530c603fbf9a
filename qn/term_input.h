#ifndef TERM_INPUT_H
#define TERM_INPUT_H

// Questions asked on the terminal by the user and password commands:
// answers and passwords read from standard input, the terminal cleared
// before a question.
//
// Standard input is read one byte at a time, so that nothing is read ahead
// of the answer a question needs (a script may pipe every answer at once)
// and no copy of a typed password stays behind in a stream's buffer.

#include <cstddef>
#include <string>

enum {
  // Bytes a password line may hold; a longer line is marked as such.
  QN_SECRET_LINE_MAX = 256,
  // Bytes of an answer line that are kept; a longer line still reads as
  // longer than any answer is allowed to be.
  QN_ANSWER_KEEP_MAX = 257,
};

// Clears the terminal when standard output is one (by its control
// sequence; no command is run), so that a question starts on a clean
// screen. Nothing is written to a file or pipe.
void clear_terminal();

// Writes the text on standard output and flushes it.
void ask(const char *text);

// Reads one line from standard input without its newline; a last line
// without a newline counts. False at end of input with nothing read.
bool read_answer(std::string *line);

// How a "Press Enter ..." question was answered.
enum enter_answer_t {
  ANSWER_ENTER, // an empty line
  ANSWER_OTHER, // anything else on the line
  ANSWER_END,   // end of input
};
enter_answer_t read_enter();

// One password as typed: at most QN_SECRET_LINE_MAX - 1 bytes of a line,
// cut at its first carriage return or newline. Wiped when it is cleared or
// goes out of scope.
class SecretLine {
 public:
  SecretLine() = default;
  ~SecretLine() { clear(); }
  SecretLine(const SecretLine &) = delete;
  SecretLine &operator=(const SecretLine &) = delete;

  const char *text() const { return buf_; }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // The line held more bytes than fit.
  bool overflow() const { return overflow_; }
  void clear();
  // Reads a line from standard input; false at end of input with nothing
  // read.
  bool read_line();

 private:
  char buf_[QN_SECRET_LINE_MAX] = {};
  size_t len_ = 0;
  bool overflow_ = false;
};

// Asks for a password on standard output and reads it into the line with
// the terminal's echo switched off (when standard input is a terminal).
// The echo comes back before this returns, also when the process is ended
// by a signal or exits while the question waits. False at end of input.
bool ask_secret(const char *prompt, SecretLine *line);

#endif
