#ifndef PAGE_H
#define PAGE_H

// What every page writes besides its own body. A page is one HTML document
// on the response (cgi_output.h): the response's header lines, then the page
// kind's header file, the body, the footer file. This unit holds
//
//  - the header lines of every response (put_page_headers);
//  - the page files: pull_in copies a header or footer file into the page,
//    found through the fallbacks of the documents directory, with its page
//    tags replaced (replace_page_tags);
//  - escaping: html_escape for text and attribute values, js_escape for the
//    inside of a script string;
//  - errors and debug output: the error pages, page_error (an alert in the
//    Enhanced mode), vk_debug (HTML comments while the rules' debug switch is
//    on) and the developer's pause.
//
// Links, hidden fields and form fields are in page_links.h; body templates
// and attribute values in page_body.h.
//
// Every text a caller hands to these functions is escaped where it is
// written, except the page files' own markup and the rules' values that are
// markup by design (FONT, META contents, the extra attributes of a link).

#include <cstddef>
#include <string>

#include "rules.h"

// ---- the response

// The header lines of every page: the content type and what keeps the page
// out of caches, referrers and frames. Called before the page's first byte.
void put_page_headers();

// ---- page tags

// What the tags of the session and of the shown issue stand for: the login
// sets the user (<<QUARN_USER>>), the issue pages the issue's number and
// version (<<QUARN_ISSUE_NUMBER>>, <<QUARN_ISSUE_VERSION>>). Empty until set.
struct page_tag_values_t {
  std::string user;
  std::string issue_number;
  std::string issue_version;
};
extern page_tag_values_t Page_tags;

// Replaces the page tags of a line of a page file or of the rules file, each
// everywhere in the line, in this order: <<STYLE_DIR>> ("style_<STYLE>" or
// ""), <<STYLE>>, <<FONT>> (the FONT rule, "<FONT>" when unset),
// <<QUARN_USER>>, <<QUARN_ISSUE_NUMBER>>, <<QUARN_ISSUE_VERSION>> (these
// three escaped), <<QUARN_ISSUE_GROUP>>, <<QUARN_UNIVERSE>>, <<TODAY>>
// ("%m/%d/%Y"), then the tag of every META rule in the rules' order. A tag
// left after that which begins "<<QUARN_" is kept for a later stage (the
// attribute tags of a body template); any other becomes
// <META NAME="name" CONTENT="Undefined">. A "<<" without its ">>" is copied
// with the rest of the line. The line grows as much as it needs.
void replace_page_tags(std::string &line);

// ---- page files

// Copies a header or footer file into the page, each line with its page tags
// replaced. The file is the first regular file of: the path as given; the
// path in the documents directory; with a STYLE rule the default name, then
// "header.html" or "footer.html" (by whether the default name holds
// "header"), in style_<STYLE>/default of the documents directory; the same
// two in default/ of the documents directory. When none is found the page
// gets the "pull_in header/footer file" error block and the run ends (-1).
// NUL bytes of a file are left out. 0.
int pull_in(const char *path, const char *default_name);
// pull_in of the page kind's header or footer with its default name
// ("issues_<kind>_header.html", "issues_<kind>_footer.html").
int page_header(page_kind_t kind);
int page_footer(page_kind_t kind);

// ---- escaping

// The text with <, >, &, " and ' as HTML entities (&#39; for '); NULL gives a
// single blank.
std::string html_escape(const char *text);
// The same appended to out.
void html_escape_append(std::string &out, const char *text);
inline std::string html_escape(const std::string &text)
{
  return html_escape(text.c_str());
}
// The text as the inside of a JavaScript string literal in either quotes:
// backslash, both quotes and line ends escaped, '<' as \x3C so no tag can end
// the script. In an HTML attribute the result is HTML-escaped as well.
std::string js_escape(const char *text);
// html_escape(js_escape(text)) appended to out, in one pass.
void js_escape_in_html_append(std::string &out, const char *text);

// ---- errors and debug output

// Whether the page has begun: bytes other than debug lines were written. An
// error written after that is its block alone, since a second header and
// footer would make two documents of the page.
bool page_begun();

// The error header, "<H2>Error: message</H2>", the error footer; once the
// page has begun the block alone. The caller decides whether the run ends. 0.
int error_page(const char *message);
// The error header, "<H2>heading</H2>" (escaped whole, typed text and all),
// the error footer; once the page has begun the block alone. 0.
int heading_error_page(const char *heading);
// "<H2>Problems receiving info from form [text]</H2>" as an error page; the
// run ends (-1).
[[noreturn]] void form_error_page(const char *text);
// "<H2>Problems getting info on name</H2>" as an error page; the run ends
// (-1).
[[noreturn]] void info_error_page(const char *name);
// The error page of a failed tool step: when the step left its notice file
// (<QN_VK_TMP>/Quarn_notice.<pid>.<code>) the heading "message [code]" and
// the file's lines, escaped, in a PRE block, and the file is removed; else
// "message - <the code's text> [code]". 0.
int notice_error_page(const char *message, int code);
// An error that does not end the run: an alert in the Enhanced page mode,
// else error_page.
void page_error(const char *message);
// What page_error writes once the page has begun: the alert in the Enhanced
// page mode, else "<H2>Error: message</H2>".
std::string page_error_block(const char *message);

// ---- blocks held for the page

// Markup that comes before the page has begun (the rules file's reports, the
// notice of a submission that was not stored) waits for the page's header:
// written at once it would open a document of its own before the page's.
// page_header writes what is held right after the header; a run that ends
// with a text and no page file writes it first (put_held_blocks).
void hold_for_page(const std::string &markup);
// Writes what is held, in the order it came, and forgets it.
void put_held_blocks();
// Forgets what is held without writing it.
void drop_held_blocks();
// The text of an issue tool's exit status (qn_exit_codes.h) in *text. 0.
int html_error_lookup(int code, const char **text);

// While the rules' debug switch is on: "<!-- text -->" on its own line, with
// every "--" of the text written "- -" so that nothing ends the comment.
void vk_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A developer's hook: with QUARN_VK_PAUSE set the run waits for a signal
// (SIGCONT), so that a debugger can be attached first.
void vk_pause_hook();

#endif
