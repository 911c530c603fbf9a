// The CGI request: its variables, its decoded fields and their accessors.
#include "cgi_request.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_file.h"

// Turns the CGI request into globals and a list of decoded fields. cgiInitHexValues and
// cgiReadEnvironment must run before cgiParseRequest, which picks the body or the query string by
// method; cgiSplitFields then cuts the text into pairs, cgiDecodeText decodes them and
// append_field links them into cgiFields. The accessors find their field through cgiFindField and
// report a CGI_FIELD_ result, with cgiCopyValue doing the copying for texts and cookies. They
// share one search position, so a lookup made inside a loop over cgiFindNextField moves that
// loop's place.
const char *cgiServerSoftware = "";
const char *cgiServerName = "";
const char *cgiGatewayInterface = "";
const char *cgiServerProtocol = "";
const char *cgiServerPort = "";
const char *cgiRequestMethod = "";
const char *cgiPathInfo = "";
const char *cgiPathTranslated = "";
const char *cgiScriptName = "";
const char *cgiQueryString = "";
const char *cgiRemoteHost = "";
const char *cgiRemoteAddr = "";
const char *cgiAuthType = "";
const char *cgiRemoteUser = "";
const char *cgiRemoteIdent = "";
const char *cgiContentType = "";
int cgiContentLength = 0;
const char *cgiAccept = "";
const char *cgiUserAgent = "";
const char *cgiCookie = "";

// Owns its nodes and their malloc'ed names and values; cgiFreeFields releases them all, so a
// pointer taken from a field ends there.
cgiField *cgiFields = nullptr;
FILE *cgiInput = nullptr;
FILE *cgiOutput = nullptr;
int cgiRestoredRequest = 0;
int cgiHexValue[256];

namespace {

const char Form_type[] = "application/x-www-form-urlencoded";

// The one search over the field list.
std::string Search_name;
cgiField *Search_next = nullptr;

const char *env_text(const char *name)
{
  const char *v = getenv(name);
  return v != nullptr ? v : "";
}

// Like atoi, without its overflow: the leading number, clamped to an int.
int leading_int(const char *text)
{
  errno = 0;
  // strtoll stops at its own range instead of overflowing, so 99999999999 becomes INT_MAX below,
  // and a text without a leading number becomes 0.
  long long v = strtoll(text, nullptr, 10);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

bool is_blank(char c)
{
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The media type alone: a parameter after ';' (a character set) does not
// change what the body is.
bool is_form_type(const char *content_type)
{
  std::string type(content_type, strcspn(content_type, ";"));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
    type.pop_back();
  return cgiSameNoCase(type.c_str(), Form_type) != 0;
}

// Takes over name and value only when it returns true; on false the caller still has to free them.
// Walking to the tail keeps the fields in the order they arrived.
bool append_field(char *name, char *value, size_t value_len)
{
  auto *f = static_cast<cgiField *>(malloc(sizeof(cgiField)));
  if (f == nullptr)
    return false;
  *f = cgiField{name, value, value_len, nullptr};
  cgiField **tail = &cgiFields;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = f;
  return true;
}

int field_number(const char *name, const char **text)
{
  const cgiField *f = cgiFindField(name);
  if (f == nullptr)
    return CGI_FIELD_NOT_FOUND;
  if (f->value[0] == '\0')
    return CGI_FIELD_EMPTY;
  *text = f->value;
  return CGI_FIELD_OK;
}

int choice_index(const char *value, const char *const *choices, int count)
{
  for (int i = 0; i < count; i++)
    if (strcmp(value, choices[i]) == 0)
      return i;
  return -1;
}

// The body's bytes from cgiInput: all of them within CGI_BODY_WAIT_SECONDS
// of the first look (CGI_PARSE_OK), or CGI_PARSE_IO when the input ends
// before them, or CGI_PARSE_TIMED_OUT when they do not come in time. A stream
// without a descriptor of its own is read as it is.
int read_body(char *body, size_t length)
{
  const int fd = fileno(cgiInput);
  if (fd < 0)
    return qn_fread(body, 1, length, cgiInput, QN_MODE_LOCAL) == length ? CGI_PARSE_OK : CGI_PARSE_IO;
  // One deadline covers the whole body, so a sender that sends a byte now and then does not win
  // more time; the steady clock is not moved by a change of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CGI_BODY_WAIT_SECONDS);
  size_t got = 0;
  while (got < length) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      return CGI_PARSE_TIMED_OUT;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      return CGI_PARSE_TIMED_OUT;
    if (ready < 0)
      return CGI_PARSE_IO;
    // Reads past the stream's own buffer, so nothing may have been read through cgiInput before; a
    // short read just leaves more for the next round.
    const ssize_t n = read(fd, body + got, length - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      return CGI_PARSE_IO;
    got += static_cast<size_t>(n);
  }
  return CGI_PARSE_OK;
}

} // namespace

// ---------------------------------------------------------------- reading

void cgiInitHexValues()
{
  // The zero for other bytes counts: cgiDecodeText looks up whatever follows a '%', with no test
  // that it is a hex digit.
  for (int &v : cgiHexValue)
    v = 0;
  for (int c = '0'; c <= '9'; c++)
    cgiHexValue[c] = c - '0';
  for (int c = 'A'; c <= 'F'; c++) {
    cgiHexValue[c] = c - 'A' + 10;
    cgiHexValue[c - 'A' + 'a'] = c - 'A' + 10;
  }
}

void cgiReadEnvironment()
{
  cgiServerSoftware = env_text("SERVER_SOFTWARE");
  cgiServerName = env_text("SERVER_NAME");
  cgiGatewayInterface = env_text("GATEWAY_INTERFACE");
  cgiServerProtocol = env_text("SERVER_PROTOCOL");
  cgiServerPort = env_text("SERVER_PORT");
  cgiRequestMethod = env_text("REQUEST_METHOD");
  cgiPathInfo = env_text("PATH_INFO");
  cgiPathTranslated = env_text("PATH_TRANSLATED");
  cgiScriptName = env_text("SCRIPT_NAME");
  cgiQueryString = env_text("QUERY_STRING");
  cgiRemoteHost = env_text("REMOTE_HOST");
  cgiRemoteAddr = env_text("REMOTE_ADDR");
  cgiAuthType = env_text("AUTH_TYPE");
  cgiRemoteUser = env_text("REMOTE_USER");
  cgiRemoteIdent = env_text("REMOTE_IDENT");
  cgiContentType = env_text("CONTENT_TYPE");
  cgiContentLength = leading_int(env_text("CONTENT_LENGTH"));
  cgiAccept = env_text("HTTP_ACCEPT");
  cgiUserAgent = env_text("HTTP_USER_AGENT");
  cgiCookie = env_text("HTTP_COOKIE");
}

int cgiParseRequest()
{
  if (cgiSameNoCase(cgiRequestMethod, "post")) {
    if (is_form_type(cgiContentType))
      return cgiReadPostForm();
    return CGI_PARSE_OK;
  }
  if (cgiSameNoCase(cgiRequestMethod, "get")) {
    size_t len = strlen(cgiQueryString);
    // The global is overwritten with the query string's length, which cgiReadQueryForm then relies
    // on.
    cgiContentLength = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    return cgiReadQueryForm();
  }
  return CGI_PARSE_OK;
}

int cgiReadPostForm()
{
  if (cgiContentLength == 0)
    return CGI_PARSE_OK;
  // Must come before the cast to size_t, which would turn -1 into a huge length.
  if (cgiContentLength < 0)
    return CGI_PARSE_NO_MEMORY;
  if (cgiContentLength > CGI_MAX_CONTENT_LENGTH)
    return CGI_PARSE_TOO_LARGE;
  const size_t length = static_cast<size_t>(cgiContentLength);
  char *body = static_cast<char *>(malloc(length));
  if (body == nullptr)
    return CGI_PARSE_NO_MEMORY;
  if (int r = read_body(body, length)) {
    free(body);
    return r;
  }
  int r = cgiSplitFields(body, length);
  free(body);
  return r;
}

int cgiReadQueryForm()
{
  return cgiSplitFields(cgiQueryString, static_cast<size_t>(cgiContentLength));
}

int cgiSplitFields(const char *text, size_t length)
{
  size_t at = 0;
  while (at < length) {
    // For "a=1&b=2" the first round finds '=' at 1 and '&' at 3, takes "a" and "1", and goes on at
    // 4; the second finds no '&' and ends with "b" and "2".
    const char *eq = static_cast<const char *>(memchr(text + at, '=', length - at));
    if (eq == nullptr)
      return CGI_PARSE_OK;
    size_t name_end = static_cast<size_t>(eq - text);
    size_t value_at = name_end + 1;
    const char *amp = static_cast<const char *>(memchr(text + value_at, '&', length - value_at));
    size_t value_end = amp != nullptr ? static_cast<size_t>(amp - text) : length;
    size_t name_len = 0, value_len = 0;
    char *name = cgiDecodeText(text + at, name_end - at, &name_len);
    char *value = cgiDecodeText(text + value_at, value_end - value_at, &value_len);
    // Fields added in earlier rounds stay in cgiFields on failure; free takes a null pointer, so
    // it does not matter which of the two is missing.
    if (name == nullptr || value == nullptr || !append_field(name, value, value_len)) {
      free(name);
      free(value);
      return CGI_PARSE_NO_MEMORY;
    }
    if (amp == nullptr)
      return CGI_PARSE_OK;
    at = value_end + 1;
  }
  return CGI_PARSE_OK;
}

char *cgiDecodeText(const char *piece, size_t length, size_t *decoded_len)
{
  // Decoding never lengthens a text, so the piece's length and a NUL are room enough.
  char *out = static_cast<char *>(malloc(length + 1));
  if (out == nullptr)
    return nullptr;
  enum { NORMAL, FIRST_DIGIT, SECOND_DIGIT } state = NORMAL;
  int kept = 0;
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(piece[i]);
    switch (state) {
    case NORMAL:
      if (c == '%')
        state = FIRST_DIGIT;
      else
        out[n++] = c == '+' ? ' ' : static_cast<char>(c);
      break;
    case FIRST_DIGIT:
      // For "%41" the '4' makes kept 64 and the '1' adds 1, giving 65, the letter A; in "%G1" the
      // G counts as 0 and the byte is 1.
      kept = cgiHexValue[c] * 16;
      state = SECOND_DIGIT;
      break;
    case SECOND_DIGIT:
      out[n++] = static_cast<char>(kept + cgiHexValue[c]);
      state = NORMAL;
      break;
    }
  }
  out[n] = '\0';
  *decoded_len = n;
  return out;
}

void cgiFreeFields()
{
  while (cgiFields != nullptr) {
    cgiField *next = cgiFields->next;
    free(cgiFields->name);
    free(cgiFields->value);
    free(cgiFields);
    cgiFields = next;
  }
  // Search_next would otherwise point into freed nodes, and a later cgiFindNextField would follow
  // it.
  Search_name.clear();
  Search_next = nullptr;
}

// ---------------------------------------------------------------- fields

cgiField *cgiFindField(const char *name)
{
  // The name is copied, so the caller's text need not last until cgiFindNextField.
  Search_name = name;
  Search_next = cgiFields;
  return cgiFindNextField();
}

cgiField *cgiFindNextField()
{
  for (cgiField *f = Search_next; f != nullptr; f = f->next)
    if (Search_name == f->name) {
      Search_next = f->next;
      return f;
    }
  Search_next = nullptr;
  return nullptr;
}

int cgiCopyValue(const cgiField *field, char *buffer, size_t size, int keep_breaks)
{
  if (size == 0)
    return CGI_FIELD_TRUNCATED;
  const size_t room = size - 1;
  size_t written = 0;
  int crs = 0, lfs = 0;
  bool truncated = false;
  for (const char *p = field->value;; p++) {
    // This test comes before the look for the NUL, so "abc" in a buffer of 4 is copied whole and
    // still reported as truncated; a buffer of 5 gives CGI_FIELD_OK.
    if (written >= room) {
      truncated = true;
      break;
    }
    // Breaks are only counted here and settled at the next other byte or the NUL: CR LF CR LF
    // counts 2 and 2 and so stands for two newlines, not four.
    if (*p == '\r') {
      crs++;
      continue;
    }
    if (*p == '\n') {
      lfs++;
      continue;
    }
    if (keep_breaks) {
      for (int n = crs > lfs ? crs : lfs; n > 0 && !truncated; n--) {
        if (written >= room)
          truncated = true;
        else
          buffer[written++] = '\n';
      }
      if (truncated)
        break;
    }
    crs = lfs = 0;
    if (*p == '\0')
      break;
    buffer[written++] = *p;
  }
  buffer[written] = '\0';
  if (truncated)
    return CGI_FIELD_TRUNCATED;
  return written == 0 ? CGI_FIELD_EMPTY : CGI_FIELD_OK;
}

int cgiFieldText(const char *name, char *buffer, size_t size)
{
  const cgiField *f = cgiFindField(name);
  if (f == nullptr) {
    if (size > 0)
      buffer[0] = '\0';
    return CGI_FIELD_NOT_FOUND;
  }
  return cgiCopyValue(f, buffer, size, 1);
}

// Joins the lines of a value without a blank between them: "ab", CR LF, "cd" comes out as "abcd".
int cgiFieldLine(const char *name, char *buffer, size_t size)
{
  const cgiField *f = cgiFindField(name);
  if (f == nullptr) {
    if (size > 0)
      buffer[0] = '\0';
    return CGI_FIELD_NOT_FOUND;
  }
  return cgiCopyValue(f, buffer, size, 0);
}

int cgiFieldSize(const char *name, size_t *length)
{
  const cgiField *f = cgiFindField(name);
  if (f == nullptr) {
    *length = 1;
    return CGI_FIELD_NOT_FOUND;
  }
  *length = strlen(f->value) + 1;
  return CGI_FIELD_OK;
}

// Runs the same search twice, first to count and then to copy. With no such field the result is
// CGI_FIELD_NOT_FOUND, yet *list is still an allocated array holding just the NULL, which the
// caller has to free.
int cgiFieldTextList(const char *name, char ***list)
{
  size_t count = 0;
  for (const cgiField *f = cgiFindField(name); f != nullptr; f = cgiFindNextField())
    count++;
  // calloc leaves each slot NULL, so the list is properly ended at any moment and cgiFreeTextList
  // can clear a half-filled one.
  char **out = static_cast<char **>(calloc(count + 1, sizeof(char *)));
  if (out == nullptr) {
    *list = nullptr;
    return CGI_FIELD_NO_MEMORY;
  }
  size_t i = 0;
  for (const cgiField *f = cgiFindField(name); f != nullptr && i < count; f = cgiFindNextField(), i++) {
    // Line breaks only ever shrink, so the value's own length is room enough.
    size_t size = strlen(f->value) + 1;
    out[i] = static_cast<char *>(malloc(size));
    if (out[i] == nullptr) {
      cgiFreeTextList(out);
      free(out);
      *list = nullptr;
      return CGI_FIELD_NO_MEMORY;
    }
    // A value without breaks fills its buffer exactly, so the result is CGI_FIELD_TRUNCATED though
    // the text is whole; it is not used here.
    cgiCopyValue(f, out[i], size, 1);
  }
  *list = out;
  return count > 0 ? CGI_FIELD_OK : CGI_FIELD_NOT_FOUND;
}

// Only the first character that is not blank decides whether this is a number: "12abc" gives 12,
// "abc" gives dflt and CGI_FIELD_BAD_TYPE.
int cgiFieldInt(const char *name, int *result, int dflt)
{
  const char *text = nullptr;
  int r = field_number(name, &text);
  char first = r == CGI_FIELD_OK ? cgiFirstNonBlank(text) : '\0';
  if (r == CGI_FIELD_OK && !isdigit(static_cast<unsigned char>(first)) && first != '-' && first != '+')
    r = CGI_FIELD_BAD_TYPE;
  *result = r == CGI_FIELD_OK ? leading_int(text) : dflt;
  return r;
}

// Only a number that was read is clamped; dflt comes back as it is, even outside the range. With 1
// to 50, "99" gives 50 and CGI_FIELD_CLAMPED.
int cgiFieldIntInRange(const char *name, int *result, int min, int max, int dflt)
{
  int r = cgiFieldInt(name, result, dflt);
  if (r != CGI_FIELD_OK)
    return r;
  if (*result < min) {
    *result = min;
    return CGI_FIELD_CLAMPED;
  }
  if (*result > max) {
    *result = max;
    return CGI_FIELD_CLAMPED;
  }
  return CGI_FIELD_OK;
}

int cgiFieldReal(const char *name, double *result, double dflt)
{
  const char *text = nullptr;
  int r = field_number(name, &text);
  char first = r == CGI_FIELD_OK ? cgiFirstNonBlank(text) : '\0';
  if (r == CGI_FIELD_OK && !isdigit(static_cast<unsigned char>(first)) && first != '-' && first != '+' &&
      first != '.')
    r = CGI_FIELD_BAD_TYPE;
  *result = r == CGI_FIELD_OK ? strtod(text, nullptr) : dflt;
  return r;
}

int cgiFieldRealInRange(const char *name, double *result, double min, double max, double dflt)
{
  int r = cgiFieldReal(name, result, dflt);
  if (r != CGI_FIELD_OK)
    return r;
  if (*result < min) {
    *result = min;
    return CGI_FIELD_CLAMPED;
  }
  if (*result > max) {
    *result = max;
    return CGI_FIELD_CLAMPED;
  }
  return CGI_FIELD_OK;
}

// Compares the first field of the name alone, case included, and gives its index in choices; dflt
// is stored first, so it stands on every failure.
int cgiFieldChoice(const char *name, const char *const *choices, int count, int *result, int dflt)
{
  *result = dflt;
  const cgiField *f = cgiFindField(name);
  if (f == nullptr)
    return CGI_FIELD_NOT_FOUND;
  int i = choice_index(f->value, choices, count);
  if (i < 0)
    return CGI_FIELD_NO_SUCH_CHOICE;
  *result = i;
  return CGI_FIELD_OK;
}

int cgiFieldRadioChoice(const char *name, const char *const *choices, int count, int *result, int dflt)
{
  return cgiFieldChoice(name, choices, count, result, dflt);
}

// The caller provides count flags. Values that match no choice only raise *invalid, so a request
// with nothing but such values gives CGI_FIELD_NOT_FOUND with *invalid above 0.
int cgiFieldChoiceSet(const char *name, const char *const *choices, int count, int *flags, int *invalid)
{
  for (int i = 0; i < count; i++)
    flags[i] = 0;
  *invalid = 0;
  bool any = false;
  for (const cgiField *f = cgiFindField(name); f != nullptr; f = cgiFindNextField()) {
    int i = choice_index(f->value, choices, count);
    if (i < 0) {
      ++*invalid;
    } else {
      flags[i] = 1;
      any = true;
    }
  }
  return any ? CGI_FIELD_OK : CGI_FIELD_NOT_FOUND;
}

int cgiFieldCheckSet(const char *name, const char *const *choices, int count, int *flags, int *invalid)
{
  return cgiFieldChoiceSet(name, choices, count, flags, invalid);
}

int cgiFieldPresent(const char *name)
{
  return cgiFindField(name) != nullptr ? CGI_FIELD_OK : CGI_FIELD_NOT_FOUND;
}

char cgiFirstNonBlank(const char *text)
{
  while (is_blank(*text))
    text++;
  return *text;
}

int cgiSameNoCase(const char *a, const char *b)
{
  // The NUL of the shorter text differs from the other's byte, so the loop stops there and never
  // runs past an end; the casts keep tolower from getting a negative char.
  for (;; a++, b++) {
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
      return 0;
    if (*a == '\0')
      return 1;
  }
}

void cgiFreeTextList(char **list)
{
  if (list == nullptr)
    return;
  for (char **p = list; *p != nullptr; p++)
    free(*p);
}

int cgiCookieText(const char *name, char *buffer, size_t size)
{
  if (size > 0)
    buffer[0] = '\0';
  const size_t name_len = strlen(name);
  for (const char *p = cgiCookie; *p != '\0';) {
    while (*p == ';' || is_blank(*p))
      p++;
    const char *end = p + strcspn(p, ";");
    const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
    const char *key_end = eq != nullptr ? eq : end;
    while (key_end > p && is_blank(key_end[-1]))
      key_end--;
    // The lengths are compared first, so "id" does not match a cookie "idx"; a piece without '='
    // is passed over.
    if (eq != nullptr && static_cast<size_t>(key_end - p) == name_len && strncmp(p, name, name_len) == 0) {
      const char *v = eq + 1;
      const char *v_end = end;
      while (v < v_end && is_blank(*v))
        v++;
      while (v_end > v && is_blank(v_end[-1]))
        v_end--;
      // Two bytes at least, so that a lone quote is not taken as both ends and v_end does not fall
      // below v.
      if (v_end - v >= 2 && *v == '"' && v_end[-1] == '"') {
        v++;
        v_end--;
      }
      size_t len = 0;
      char *decoded = cgiDecodeText(v, static_cast<size_t>(v_end - v), &len);
      if (decoded == nullptr)
        return CGI_FIELD_NO_MEMORY;
      cgiField field{nullptr, decoded, len, nullptr};
      int r = cgiCopyValue(&field, buffer, size, 0);
      free(decoded);
      return r;
    }
    p = end;
  }
  return CGI_FIELD_NOT_FOUND;
}

// Reads the environment itself, so it does not depend on cgiReadEnvironment having run; either
// variable is enough.
int cgiRequestIsHttps()
{
  return cgiSameNoCase(env_text("HTTPS"), "on") || cgiSameNoCase(env_text("REQUEST_SCHEME"), "https") ? 1 : 0;
}
