#ifndef CLIENT_TIMEOUT_H
#define CLIENT_TIMEOUT_H

#include <string>

// The login manager's settings file License.conf, one unit for its readers
// and its writer.
//
// The client idle time-out of the file:
// seconds of silence after which a subscribed client is cut, -1 for none.
// A missing file means the default of 300 seconds.
int get_client_timeout();
// The same reading with the value a missing or unreadable file gives.
int read_client_timeout(int when_missing);
// A line "SSH_REMOTE_AUTH yes" (the word and its value without regard to
// case; the last such line counts) lets the central server take a GUI of
// another host whose login was checked with ssh for the user it names: 1
// then, else 0 (also without the file). Such a line asks for no time-out.
int read_ssh_remote_auth();


// The settings the administration daemon manages: the DEBUG and AUTOLOGIN
// flags and the password mode (0 QUARN_PASSWORD_FILE, 1
// LOCAL_PASSWORD_FILE, 2 LOCAL_AND_QUARN_PASSWORD_FILES; the last mode
// line counts). Lines are trimmed and their first word compared without
// regard to case; comments and empty lines are skipped.
struct lm_conf_t {
  int debug;
  int autologin;
  int pwd_mode;
};
// Reads the file at the path; 0, or -1 with every setting 0 when it cannot
// be opened.
int read_lm_conf(const char *path, lm_conf_t *conf);
// The file's new text: the managed lines in the order DEBUG, AUTOLOGIN, the
// one mode line, then every other line of the old text in its order, except
// that the last CLIENT_TIMEOUT line comes last (so that the central server
// still finds it) and earlier ones go.
std::string lm_conf_text(const std::string &old_text, const lm_conf_t &conf);

#endif
