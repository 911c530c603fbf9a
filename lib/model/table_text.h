#ifndef TABLE_TEXT_H
#define TABLE_TEXT_H

// Helpers of the readers of table and item files: whole-file and whole-line
// reads through the qn layer, splitting at runs of separators, and decimal numbers.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Appends the rest of the stream to out; false when a read failed.
bool read_stream(FILE *fp, std::string &out, int mode);

// One whole line of the stream, of any length, without its newline; false
// at the end of the stream. A line is never cut, so the tail of a long one
// cannot pass for a line of its own.
bool read_whole_line(FILE *fp, std::string &line, int mode);

// How reading a whole file went.
enum whole_file_t { WHOLE_FILE_READ, WHOLE_FILE_NOT_OPENED, WHOLE_FILE_NOT_MEASURED, WHOLE_FILE_NOT_READ };
// Opens the file through the qn layer, measures it when asked, and reads it
// whole into text.
whole_file_t read_whole_file(const char *path, std::string &text, int mode, bool measure);

// The pieces of text between runs of any of the separators; empty pieces
// (leading, trailing or repeated separators) are not given.
std::vector<std::string_view> split_runs(std::string_view text, const char *separators);

// The lines of a text in order, each without its newline and a carriage
// return that ends it; lines[i] is line i + 1, empty lines included. A last
// line without a newline counts; nothing follows a final newline.
std::vector<std::string_view> split_lines(std::string_view text);

// The leading decimal number of the text (after blanks, with a sign), 0 when
// there is none; clamped to the range of the result type.
long long read_ll(const char *text);
int read_int(const char *text);

// Turns CR, LF and TAB into blanks, so that a value stays on its line and
// inside its field.
std::string flatten_text(const char *text);
// The same for the n bytes of text, put at the end of out.
void append_flattened(std::string *out, const char *text, size_t n);

#endif
