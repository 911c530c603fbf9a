#ifndef PAGE_LINKS_H
#define PAGE_LINKS_H

// How a page leads to the next request: links to the program that carry the
// Z fields (vk_startup.h) in their query, image and text links, the hidden
// fields of a form, the Cancel form; and reading a form field of this
// request. Every value is escaped or percent-encoded where it is written.
//
// The session id (Zid) and Zpw never go into a URL, where the web server's
// log and the browser's history would keep them: links leave them out, the
// hidden fields of a POSTed form carry them.

#include <string>

// The text as a part of a URL: letters, digits and "-._~" as they are,
// every other byte as %XX.
std::string url_encode(const char *value);
// The same appended to out. The encoded text holds none of the characters
// HTML escapes: it goes into an attribute as it is.
void url_encode_append(std::string &out, const char *value);

// "?" and name=value for every non-empty Z field but Zid and Zpw, in the
// fields' order, joined by "&", each value percent-encoded (letters, digits
// and "-._~" as they are, every other byte as %XX); "" when there is none.
// The text lives until the next call.
const char *z_query_string();

// In the Enhanced page mode the attributes of a link that show the text in
// the browser's status line (the text escaped for a script string, then for
// HTML); nothing in the Generic mode.
void put_status_text(const char *text);
// The same attributes appended to out.
void append_status_text(std::string &out, const char *text);

// A link to the program that runs the command (Zcmd is the command only while
// the query is made): the image, under /Quarn_vk_lib, as its content, with
// the alternative text (escaped; none when NULL), the caller's extra IMG
// attributes (markup, written as they are; none when NULL) and the status
// text.
void put_image_link(const char *image, const char *alt, const char *extra, const char *status, const char *command);
// The same link with a label (escaped) as its content.
void put_text_link(const char *label, const char *status, const char *command);

// <INPUT TYPE=hidden> for every non-empty Z field, in order, values escaped.
void put_hidden_fields();
// A form that POSTs "Zcmd=list" with the hidden fields to the program: the
// page's Cancel button. Zcmd is "list" afterwards.
void put_cancel_form();

// The field's value with line breaks removed, in a new buffer of its size
// plus 16 bytes (the caller frees it); *text stays NULL when the field is
// missing. While debugging, the line "field name: [value] [size] [result]"
// is written, but never for a field whose name ends in "password". The
// result of cgiFieldSize.
int get_form_field(const char *name, char **text);

#endif
