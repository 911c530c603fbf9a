// The response's header block and page.
#include "cgi_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cgi_request.h"
#include "qn_file.h"

namespace {

// Writes the response in order: cgiHeaderLine sends each header line out at once, while page bytes
// go through page_write, which keeps them in Held as long as the block is open. Header_state
// records where the response stands, and cgiEndHeaders moves it from HEADERS_OPEN to
// HEADERS_ENDED, writing the empty line and then the held bytes. From then on a further header
// line is refused with -1 and the page goes straight out.
enum header_state_t { NO_HEADERS, HEADERS_OPEN, HEADERS_ENDED };
header_state_t Header_state = NO_HEADERS;
// Counts the page's bytes as page_write takes them, held ones included, header lines not.
size_t Page_bytes = 0;
// Page bytes written while the header block was open.
std::string Held;

FILE *out()
{
  return cgiOutput != nullptr ? cgiOutput : stdout;
}

std::string vformat(const char *format, va_list ap)
{
  // The first vsnprintf uses up ap, so the second pass for a longer text needs its own copy.
  va_list again;
  va_copy(again, ap);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, ap);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    // For a text of 600 bytes n is 600: the string grows to 601, as vsnprintf also writes a NUL,
    // and is then cut back to 600.
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

// Bytes a cookie value (or a path) may hold as they are; every other byte
// goes as %XX.
bool cookie_octet(unsigned char c)
{
  return c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\' && c != '%' && c != '+';
}

bool path_octet(unsigned char c)
{
  return c > 0x20 && c < 0x7f && c != ';' && c != '%';
}

std::string percent_escaped(const char *text, bool (*keep)(unsigned char))
{
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
    if (keep(*p)) {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      // A blank is 0x20, so its two halves pick '2' and '0' and it goes out as %20.
      out += Hex[*p >> 4];
      out += Hex[*p & 0x0f];
    }
  }
  return out;
}

void write_out(const char *data, size_t size)
{
  if (size > 0)
    qn_fwrite(data, 1, size, out(), QN_MODE_LOCAL);
}

} // namespace

int cgiHeaderLine(const char *format, ...)
{
  if (Header_state == HEADERS_ENDED)
    return -1;
  va_list ap;
  va_start(ap, format);
  std::string line = vformat(format, ap);
  va_end(ap);
  // A value never ends its line early: a line break in it would start a
  // header of the sender's choosing.
  for (char &c : line)
    if (c == '\r' || c == '\n')
      c = ' ';
  line += '\n';
  qn_fwrite(line.data(), 1, line.size(), out(), QN_MODE_LOCAL);
  Header_state = HEADERS_OPEN;
  return 0;
}

int cgiPutContentType(const char *type)
{
  return cgiHeaderLine("Content-type: %s", type);
}

int cgiPutLocation(const char *url)
{
  return cgiHeaderLine("Location: %s", url);
}

int cgiPutStatus(int code, const char *text)
{
  return cgiHeaderLine("Status: %d %s", code, text);
}

int cgiPutCookie(const char *name, const char *value, const char *path, int secure, int expire)
{
  const std::string where = path != nullptr && *path != '\0' ? percent_escaped(path, path_octet) : "/";
  // A ';' in the value becomes %3B here, so it cannot end the value and begin a cookie attribute.
  const std::string what = expire || value == nullptr ? "" : percent_escaped(value, cookie_octet);
  return cgiHeaderLine("Set-Cookie: %s=%s; Path=%s%s; HttpOnly; SameSite=Strict%s", name, what.c_str(), where.c_str(),
                       expire ? "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT" : "", secure ? "; Secure" : "");
}

void cgiEndHeaders()
{
  if (Header_state != HEADERS_OPEN)
    return;
  write_out("\n", 1);
  Header_state = HEADERS_ENDED;
  write_out(Held.data(), Held.size());
  Held.clear();
  Held.shrink_to_fit();
}

int cgiHeadersOpen()
{
  return Header_state != HEADERS_ENDED ? 1 : 0;
}

void page_write(const char *data, size_t size)
{
  Page_bytes += size;
  // A write that would take Held past the limit ends the block instead; cgiEndHeaders writes the
  // held bytes before these, so the page keeps its order.
  if (Header_state == HEADERS_OPEN && Held.size() + size <= CGI_PAGE_HOLD) {
    Held.append(data, size);
    return;
  }
  cgiEndHeaders();
  write_out(data, size);
}

void page_puts(const char *text)
{
  page_write(text, strlen(text));
}

void page_printf(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  page_write(text.data(), text.size());
}

size_t cgiPageBytes()
{
  return Page_bytes;
}
