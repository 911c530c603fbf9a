#ifndef CGI_OUTPUT_H
#define CGI_OUTPUT_H

// The response on cgiOutput: the header block, then the page. Header lines
// may be added until the page's first byte; that byte (or cgiEndHeaders)
// first writes the empty line that ends the block. A run that ends before
// anything was written leaves no output at all.

#include <cstddef>

// Adds one header line ("Name: value", without its line end). 0, or -1 when
// the block has ended already.
int cgiHeaderLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
int cgiPutContentType(const char *type);
int cgiPutLocation(const char *url);
int cgiPutStatus(int code, const char *text);
// Ends the header block when one was begun and is still open.
void cgiEndHeaders();
// 1 while header lines may still be added.
int cgiHeadersOpen();

// The page: text as it is (never a format), or formatted. Every value taken
// from a request must be escaped before it reaches these.
void page_write(const char *data, size_t size);
void page_puts(const char *text);
void page_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// How many bytes of the page have been written so far.
size_t cgiPageBytes();

#endif
