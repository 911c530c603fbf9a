#ifndef CGI_REQUEST_H
#define CGI_REQUEST_H

// The CGI request of this run: the request's CGI variables, its form fields
// decoded from the query string (GET) or the urlencoded body (POST), and the
// typed accessors the pages read fields with. One request per process: the
// globals are set once at start and read everywhere.

#include <cstddef>
#include <cstdio>

// The request's CGI variables; each points at the environment's own text,
// or at "" when the variable is unset; never NULL.
extern const char *cgiServerSoftware;
extern const char *cgiServerName;
extern const char *cgiGatewayInterface;
extern const char *cgiServerProtocol;
extern const char *cgiServerPort;
extern const char *cgiRequestMethod;
extern const char *cgiPathInfo;
extern const char *cgiPathTranslated;
extern const char *cgiScriptName;
extern const char *cgiQueryString;
extern const char *cgiRemoteHost;
extern const char *cgiRemoteAddr;
extern const char *cgiAuthType;
extern const char *cgiRemoteUser;
extern const char *cgiRemoteIdent;
extern const char *cgiContentType;
// CONTENT_LENGTH as a number (0 when unset); for GET the length of the
// query string.
extern int cgiContentLength;
extern const char *cgiAccept;
extern const char *cgiUserAgent;
// HTTP_COOKIE, the request's cookies; not one of the variables above that a
// saved request or the diagnostic page holds.
extern const char *cgiCookie;

// One form field, decoded. value_len counts the decoded bytes: a value
// holding a NUL byte (%00) is longer than its text.
struct cgiField {
  char *name;
  char *value;
  size_t value_len;
  cgiField *next;
};

// The fields in the order they arrived; a name may come more than once.
extern cgiField *cgiFields;
// The streams the body is read from and the headers are written to.
extern FILE *cgiInput;
extern FILE *cgiOutput;
// Set only when a saved request was loaded; this program loads none.
extern int cgiRestoredRequest;
// '0'-'9', 'A'-'F' and 'a'-'f' have their digit values, every other byte 0.
extern int cgiHexValue[256];

// The largest POST body read; a longer one is refused unread.
enum { CGI_MAX_CONTENT_LENGTH = 16 * 1024 * 1024 };
// The longest the whole body may take to come: a sender that announces more
// than it sends must not hold the run.
enum { CGI_BODY_WAIT_SECONDS = 10 };

// Results of reading the request.
enum {
  CGI_PARSE_OK = 0,
  CGI_PARSE_IO = 1,        // the body is shorter than announced
  CGI_PARSE_NO_MEMORY = 2, // also a negative length
  CGI_PARSE_TOO_LARGE = 3, // beyond CGI_MAX_CONTENT_LENGTH
  CGI_PARSE_TIMED_OUT = 4, // the body had not come whole within CGI_BODY_WAIT_SECONDS
};

// Results of the field accessors.
enum {
  CGI_FIELD_OK = 0,
  CGI_FIELD_TRUNCATED = 1, // the value did not fit the buffer, or filled it exactly
  CGI_FIELD_BAD_TYPE = 2,  // the value does not begin like a number
  CGI_FIELD_EMPTY = 3,
  CGI_FIELD_NOT_FOUND = 4,
  CGI_FIELD_CLAMPED = 5,   // a number outside the range became the nearer bound
  CGI_FIELD_NO_SUCH_CHOICE = 6,
  CGI_FIELD_NO_MEMORY = 7,
};

// ---- reading the request

void cgiInitHexValues();
// Reads the CGI variables into the globals.
void cgiReadEnvironment();
// Fills cgiFields as the method asks: a urlencoded POST body from cgiInput,
// a GET query string; any other method, or another POST content type, leaves
// the list empty. A CGI_PARSE_ result; on failure the caller frees the fields.
int cgiParseRequest();
int cgiReadPostForm();
int cgiReadQueryForm();
// Appends the name=value pairs of the text (length bytes, no NUL needed) to
// cgiFields; text after the last '=' that has no '=' is ignored.
int cgiSplitFields(const char *text, size_t length);
// The piece decoded ('+' a blank, %XX a byte; a cut escape writes nothing)
// into a new malloc'ed text; *decoded_len its byte count. NULL when memory
// ran out.
char *cgiDecodeText(const char *piece, size_t length, size_t *decoded_len);
void cgiFreeFields();

// ---- fields

// The first field of the name, and the next of the same name after the one
// last returned (one search at a time).
cgiField *cgiFindField(const char *name);
cgiField *cgiFindNextField();
// Copies the value into the buffer of size bytes, always NUL-terminated. A
// run of CR and LF becomes max(CRs, LFs) newlines when line breaks are kept,
// nothing otherwise.
int cgiCopyValue(const cgiField *field, char *buffer, size_t size, int keep_breaks);

int cgiFieldText(const char *name, char *buffer, size_t size);
int cgiFieldLine(const char *name, char *buffer, size_t size);
int cgiFieldSize(const char *name, size_t *length);
// A new NULL-terminated array of copies of every value of the name; the
// caller frees it with cgiFreeTextList and free().
int cgiFieldTextList(const char *name, char ***list);
int cgiFieldInt(const char *name, int *result, int dflt);
int cgiFieldIntInRange(const char *name, int *result, int min, int max, int dflt);
int cgiFieldReal(const char *name, double *result, double dflt);
int cgiFieldRealInRange(const char *name, double *result, double min, double max, double dflt);
int cgiFieldChoice(const char *name, const char *const *choices, int count, int *result, int dflt);
int cgiFieldRadioChoice(const char *name, const char *const *choices, int count, int *result, int dflt);
int cgiFieldChoiceSet(const char *name, const char *const *choices, int count, int *flags, int *invalid);
int cgiFieldCheckSet(const char *name, const char *const *choices, int count, int *flags, int *invalid);
int cgiFieldPresent(const char *name);

// ---- cookies and the connection

// The value of the first cookie of the name in cgiCookie (pairs separated
// by ';', blanks around them ignored, a value in double quotes taken without
// them), %XX escapes decoded, into the buffer of size bytes: a CGI_FIELD_
// result as for cgiFieldLine (TRUNCATED when it did not fit or filled the
// buffer exactly, EMPTY, NOT_FOUND with the buffer "").
int cgiCookieText(const char *name, char *buffer, size_t size);
// 1 when the request came over HTTPS (HTTPS "on", or REQUEST_SCHEME
// "https", letters in any case), else 0.
int cgiRequestIsHttps();

// The first character that is no blank, newline, CR or tab (NUL for none).
char cgiFirstNonBlank(const char *text);
// Whole texts equal, letters compared without regard to case.
int cgiSameNoCase(const char *a, const char *b);
void cgiFreeTextList(char **list);

#endif
