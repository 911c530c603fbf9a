#ifndef QN_FMT_H
#define QN_FMT_H

// Text reflow: lines longer than a width are broken at their last blank or
// tab (a word without one is cut one character past the width), keeping
// each line's indentation on its continuation lines; tabs count to their
// stops.

// Source kinds of qn_fmt.
enum {
  QN_FMT_FILE = 102,   // a named file; standard input when the name is empty
  QN_FMT_MEMORY = 103, // a text in memory
};
// Output of qn_fmt: standard output; any other value writes back into the
// source (a file is replaced, a memory text is returned).
enum { QN_FMT_STDOUT = 201 };

// Reflows a file (or standard input, to standard output only) or a memory
// text at l_width columns (0: 80; at most 16384) with tabs of t_width
// (0: 8). A replaced file gets its new text through a working file beside
// it, renamed over it with the file's permission bits. Returns the new text
// (a heap string) for a memory text not sent to standard output; NULL
// otherwise, also after a failure, which is reported and leaves the source
// as it was. Files go through the qn layer in the client mode.
char *qn_fmt(const char *filename, int l_width, int t_width, int output_to, int type);

#endif
