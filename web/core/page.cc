// Escaping, error blocks and debug lines of the pages.
#include "page.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cgi_output.h"
#include "rules.h"

namespace {

void on_continue(int) {}

} // namespace

std::string html_escape(const char *text)
{
  if (text == nullptr)
    return " ";
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    switch (*p) {
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '&':
      out += "&amp;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += *p;
    }
  }
  return out;
}

std::string js_escape(const char *text)
{
  std::string out;
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
    switch (*p) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '<':
      out += "\\x3C";
      break;
    default:
      out += *p;
    }
  }
  return out;
}

int error_page(const char *message)
{
  page_printf("<H2>Error: %s</H2>\n", html_escape(message).c_str());
  return 0;
}

void page_error(const char *message)
{
  if (Page_mode != 'E') {
    error_page(message);
    return;
  }
  page_puts("<SCRIPT LANGUAGE=\"JavaScript\">\n");
  page_printf("alert(\"%s\");\n", js_escape(message).c_str());
  page_puts("</SCRIPT>\n");
}

void vk_debug(const char *format, ...)
{
  if (!Settings.debug)
    return;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  if (n < 0)
    return;
  page_puts("<!-- ");
  page_puts(text);
  page_puts(" -->\n");
  free(text);
}

void vk_pause_hook()
{
  const char *wanted = getenv("QUARN_VK_PAUSE");
  if (wanted == nullptr || *wanted == '\0')
    return;
  struct sigaction sa = {};
  sa.sa_handler = on_continue;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCONT, &sa, nullptr);
  pause();
}
