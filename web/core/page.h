#ifndef PAGE_H
#define PAGE_H

// What every page writes besides its own body: escaped text, error blocks,
// errors that do not end the run, and debug lines as HTML comments.

#include <string>

// The text with <, >, & and " as HTML entities; NULL gives a single blank.
std::string html_escape(const char *text);
// The text as the inside of a JavaScript string literal: backslash, double
// quote and line ends escaped, '<' as \x3C so no tag can end the script.
std::string js_escape(const char *text);

// "<H2>Error: message</H2>" with the message escaped. The caller decides
// whether the run ends. 0.
int error_page(const char *message);
// An error that does not end the run: an alert in the Enhanced page mode,
// else the error block.
void page_error(const char *message);
// While the rules' debug switch is on: "<!-- text -->" on its own line.
void vk_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A developer's hook: with QUARN_VK_PAUSE set the run waits for a signal
// (SIGCONT), so that a debugger can be attached first.
void vk_pause_hook();

#endif
