// Links, hidden fields, the Cancel form and form fields.
#include "page_links.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cgi_output.h"
#include "cgi_request.h"
#include "page.h"
#include "qn_errors.h"
#include "rules.h"
#include "vk_state.h"

// Builds the pieces that carry the Z fields into the next request, and reads form fields of the
// current one. Links go through open_link, which has z_query_string assemble the query from
// Z_fields and adds the status attributes; the caller then writes the content and the closing tag.
// Forms take the same fields through put_hidden_fields, which also includes the two fields kept
// out of URLs. Zcmd is shared state: links borrow it and put it back, while put_cancel_form
// changes it for good.
std::string url_encode(const char *value)
{
  std::string out;
  url_encode_append(out, value);
  return out;
}

void url_encode_append(std::string &out, const char *value)
{
  static const char Hex[] = "0123456789ABCDEF";
  // Runs of bytes that stay as they are go in whole.
  const char *run = value;
  // The loop has no end condition because the NUL is not among the kept characters: it falls
  // through, flushes the last run and returns. value must not be null.
  for (const char *p = value;; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      continue;
    out.append(run, static_cast<size_t>(p - run));
    if (c == '\0')
      return;
    // The high four bits give the first digit and the low four the second: a space, 0x20, becomes
    // %20.
    const char escaped[3] = {'%', Hex[c >> 4], Hex[c & 0x0f]};
    out.append(escaped, 3);
    run = p + 1;
  }
}

namespace {

// Fields that never go into a URL.
bool kept_out_of_urls(const z_field_t &z)
{
  return z.buffer == Zid || z.buffer == Zpw;
}

// "<A HREF=..." of a link that runs the command, and its status text.
void open_link(const char *status, const char *command)
{
  // z_query_string reads the command from Zcmd itself, so the whole buffer is saved and restored
  // around the call. A null command leaves the current one in the link.
  char saved[sizeof Zcmd];
  memcpy(saved, Zcmd, sizeof Zcmd);
  if (command != nullptr)
    snprintf(Zcmd, sizeof Zcmd, "%s", command);
  // The sum copies the query at once, so the static buffer behind z_query_string may be reused
  // afterwards.
  const std::string href = Settings.url + z_query_string();
  memcpy(Zcmd, saved, sizeof Zcmd);
  // Escaping the finished address turns the "&" between fields into an entity, as an HTML
  // attribute requires.
  page_printf("<A\n HREF=\"%s\"", html_escape(href).c_str());
  put_status_text(status);
  page_puts("\n>");
}

} // namespace

const char *z_query_string()
{
  static std::string query;
  query.clear();
  for (const z_field_t &z : Z_fields) {
    if (z.buffer[0] == '\0' || kept_out_of_urls(z))
      continue;
    query += query.empty() ? "?" : "&";
    query += z.name;
    query += '=';
    query += url_encode(z.buffer);
  }
  return query.c_str();
}

void append_status_text(std::string &out, const char *text)
{
  if (Page_mode != 'E')
    return;
  static const char Before[] = "\n    TARGET=\"_top\"\n    ONMOUSEOVER=\"window.status='";
  static const char After[] = "';return true\"\n    ONMOUSEOUT=\"window.status='';return true\"";
  out.append(Before, sizeof Before - 1);
  js_escape_in_html_append(out, text);
  out.append(After, sizeof After - 1);
}

void put_status_text(const char *text)
{
  std::string attributes;
  append_status_text(attributes, text);
  page_write(attributes.data(), attributes.size());
}

void put_image_link(const char *image, const char *alt, const char *extra, const char *status, const char *command)
{
  if (image == nullptr)
    image = "";
  open_link(status, command);
  // Either form of name gives one slash after the directory: "/a.gif" and "a.gif" both become
  // /Quarn_vk_lib/a.gif.
  page_printf(image[0] == '/' ? "<IMG SRC=\"/Quarn_vk_lib%s\" border=0" : "<IMG SRC=\"/Quarn_vk_lib/%s\" border=0",
              html_escape(image).c_str());
  if (alt != nullptr)
    page_printf(" ALT=\"%s\" ", html_escape(alt).c_str());
  if (extra != nullptr)
    page_printf(" %s", extra);
  page_puts(" ></A>");
}

void put_text_link(const char *label, const char *status, const char *command)
{
  open_link(status, command);
  page_printf("%s</A>", html_escape(label != nullptr ? label : "").c_str());
}

void put_hidden_fields()
{
  for (const z_field_t &z : Z_fields)
    if (z.buffer[0] != '\0')
      page_printf("<INPUT TYPE=hidden NAME=\"%s\" VALUE=\"%s\">\n", z.name, html_escape(z.buffer).c_str());
}

void put_cancel_form()
{
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  // Must come before put_hidden_fields, which writes Zcmd as it stands at that moment.
  snprintf(Zcmd, sizeof Zcmd, "%s", "list");
  put_hidden_fields();
  page_puts("<CENTER>\n");
  page_puts("<INPUT TYPE=\"Submit\" VALUE=\"Cancel\">\n");
  page_puts("</CENTER>\n");
  page_puts("</FORM>\n\n");
}

int get_form_field(const char *name, char **text)
{
  *text = nullptr;
  size_t size = 0;
  int result = cgiFieldSize(name, &size);
  if (result != CGI_FIELD_OK)
    return result;
  *text = static_cast<char *>(qn_malloc(static_cast<int>(size + 16)));
  // The result of this call goes to the debug line alone; the caller gets the one from
  // cgiFieldSize.
  int copied = cgiFieldLine(name, *text, size + 16);
  const size_t n = strlen(name);
  // The length test comes first so that name + n - 8 cannot point before the name. For
  // "new_password", n is 12 and the comparison starts at offset 4.
  const bool secret = n >= 8 && strcmp(name + n - 8, "password") == 0;
  if (!secret)
    vk_debug("field %s: [%s] [%d] [%d]", name, *text, static_cast<int>(size), copied);
  return result;
}
