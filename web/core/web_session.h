#ifndef WEB_SESSION_H
#define WEB_SESSION_H

// The web session of a run: the login gate every request passes, the login
// page with its password change, and the end of a session. The central
// server holds the sessions; a run learns its own from the session id the
// request shows (the hidden field Zid of a POSTed form, else the cookie Zid
// the login set) and then serves that session's user:
//
//  - vk_login_gate: the command "check_pwd" logs in from the login form,
//    when the form brings the token its page set (a double-submit cookie);
//    every other command needs a valid session, or gets the login page, or
//    (when the rules ask for no login) logs in as DEFAULT_USER at once;
//  - after the gate Session_user, Session_slot and Session_fs_file name the
//    session, and the user is the program's identity (override_quarn_user).
//
// The session id never goes into a URL (page_links.h leaves Zid out of
// links); the login answer sets it as an HttpOnly, SameSite=Strict cookie.
// No password is written anywhere: not into debug lines, pages or files.

#include <string>

// ---- the session of this run, set by the gate

extern std::string Session_user;
extern int Session_slot;
// The session's filter/sort file, relative to QN_VK_TMP, as the server named
// it; the Filter and Sort page replaces it after a store.
extern std::string Session_fs_file;

// How the run came by its session.
enum session_origin_t {
  SESSION_NONE,      // none yet
  SESSION_SHOWN,     // the request showed the id of a valid session
  SESSION_LOGIN,     // the login form ("check_pwd") opened it
  SESSION_AUTOMATIC, // opened without a login page, as the rules ask
};
extern session_origin_t Session_origin;

// ---- the gate and the pages

// The gate of every run, after the password mode is known: "check_pwd" logs
// in (and the command becomes "", the issue list); another command needs a
// valid session. After an automatic login a command that changes data
// (vk_command_t.changes) becomes "list": a page of another site must not
// act as DEFAULT_USER. Every refusal writes the login or error page and ends
// the run. 0.
int vk_login_gate(int argc, char **argv);

// The session check: a valid session id (field, else cookie) sets the
// session and returns 0; otherwise the login page ends the run (status 0),
// or without a required login html_check_pwd logs in automatically.
int html_verify_user(int argc, char **argv);
// The login from the form fields (or automatic): validation, the refused
// users, the password change, the new session. 0 once the session is open;
// every refusal shows the login page (status 0) or an error page (status 1)
// and ends the run.
int html_check_pwd(int argc, char **argv);
// The login page, titled for the code (a Z_ result).
void vk_password_form(int code);
// "disconnect": ends the session, expires the cookie, shows the login page. 0.
int html_disconnect(int argc, char **argv);

// ---- parts the gate is made of

// The web program's own login result, beside the Z_ codes the server
// shares: a login form without its token (the same random text in the
// form's field Zlogin and in the cookie Zlogin its page set).
enum { VK_LOGIN_FORM_REFUSED = 100 };

// The login page's title of a Z_ result code (or VK_LOGIN_FORM_REFUSED).
const char *login_title(int code);
// Whether the rules ask for a login page (also true for "disconnect").
bool login_required(const char *command);
// The session's connection time-out in minutes: the login manager's client
// time-out rounded up, 5 when it has none.
int session_connection_minutes();
// The activity time-out in minutes: ACTIVITY_TIMEOUT, 1440 when unset or 0,
// at least the connection time-out.
int session_activity_minutes(int connection_minutes);
// The browser's host as the session identity names it: REMOTE_HOST, else
// REMOTE_ADDR, else "(unknown)", a name with blanks made one word.
std::string session_client_host();
// The first blank-separated word of a text ("" for none).
std::string first_word(const char *text);

#endif
