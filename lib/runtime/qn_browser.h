#ifndef QN_BROWSER_H
#define QN_BROWSER_H

// Showing HTML files in a web browser: the one QUARN_BROWSER names, else a
// netscape browser, asked first to open the file in a running window.

// The exit status of the command that showed the file (0 when a running
// browser took it), -1 when no command could be run.
int browse_file(const char *file);
// Writes text to a new temporary HTML file and shows it; the file is left
// for the browser.
void browse_text(const char *text);

#endif
