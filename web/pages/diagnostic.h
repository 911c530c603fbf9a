#ifndef DIAGNOSTIC_H
#define DIAGNOSTIC_H

// The diagnostic page of the command "info", for whoever installs or
// debugs the web interface: the version, the process environment, the CGI
// variables, the decoded fields, the command line, the connection, the Z
// fields, the rule values and the META list. It is reached through the
// login gate like every command, and shown only while the rules' VK_DEBUG
// is on. It never shows a password: environment variables whose names hold
// PASS, SECRET, TOKEN, KEY, COOKIE or AUTH are left out, and so are fields
// whose names end in "password". Every value is escaped.

// The page (no header or footer file), or an error page while VK_DEBUG is
// off. 0.
int html_info(int argc, char **argv);

// One row of a table: the name, and the text quoted and escaped, or
// "<EM>(null)</EM>" / "<EM>(empty string)</EM>".
void put_info_text_row(const char *name, const char *text);
void put_info_number_row(const char *name, int number);

// Whether the diagnostic page leaves an environment variable of this name
// out.
bool info_hides_variable(const char *name);

#endif
