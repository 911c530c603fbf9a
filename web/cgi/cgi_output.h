#ifndef CGI_OUTPUT_H
#define CGI_OUTPUT_H

// The response on cgiOutput: the header block, then the page. Once a header
// line is written, the page's bytes are held back while more header lines
// may come (a login sets its cookie after the start-up's debug lines), up to
// CGI_PAGE_HOLD bytes: cgiEndHeaders, or a page that grows past that, writes
// the empty line that ends the block and then the page. A run that ends
// before anything was written leaves no output at all.

#include <cstddef>

// Adds one header line ("Name: value", without its line end). 0, or -1 when
// the block has ended already.
int cgiHeaderLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
int cgiPutContentType(const char *type);
int cgiPutLocation(const char *url);
int cgiPutStatus(int code, const char *text);
// "Set-Cookie: name=value; Path=path; HttpOnly; SameSite=Strict", with
// "; Secure" when secure is set; with expire set the cookie is ended instead
// (an empty value, Max-Age=0 and an expiry in the past). Bytes of the value
// that a cookie cannot hold, and '%' and '+', are written as %XX
// (cgiCookieText decodes them); a ';', blank or control byte of the path
// likewise. An empty path is "/". 0, or -1 once the block has ended.
int cgiPutCookie(const char *name, const char *value, const char *path, int secure, int expire);
// The most page bytes held back while the header block is open.
enum { CGI_PAGE_HOLD = 64 * 1024 };
// Ends the header block when one was begun and is still open, and writes
// the page bytes held back.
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
