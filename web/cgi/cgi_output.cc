// The response's header block and page.
#include "cgi_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cgi_request.h"
#include "qn_file.h"

namespace {

enum header_state_t { NO_HEADERS, HEADERS_OPEN, HEADERS_ENDED };
header_state_t Header_state = NO_HEADERS;
size_t Page_bytes = 0;

FILE *out()
{
  return cgiOutput != nullptr ? cgiOutput : stdout;
}

std::string vformat(const char *format, va_list ap)
{
  va_list again;
  va_copy(again, ap);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, ap);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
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

void cgiEndHeaders()
{
  if (Header_state != HEADERS_OPEN)
    return;
  qn_fwrite("\n", 1, 1, out(), QN_MODE_LOCAL);
  Header_state = HEADERS_ENDED;
}

int cgiHeadersOpen()
{
  return Header_state != HEADERS_ENDED ? 1 : 0;
}

void page_write(const char *data, size_t size)
{
  cgiEndHeaders();
  if (size > 0)
    qn_fwrite(data, 1, size, out(), QN_MODE_LOCAL);
  Page_bytes += size;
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
