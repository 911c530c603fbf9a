// The login gate, the login page, the password change and the end of a web
// session.
#include "web_session.h"

#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi_output.h"
#include "cgi_request.h"
#include "client_server.h"
#include "client_timeout.h"
#include "dispatch.h"
#include "login_failures.h"
#include "login_throttle.h"
#include "page.h"
#include "page_links.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_passwd.h"
#include "qn_release.h"
#include "qn_session.h"
#include "qn_z_funcs.h"
#include "rules.h"
#include "unstored_submission.h"
#include "vk_state.h"

std::string Session_user;
int Session_slot = 0;
std::string Session_fs_file;
session_origin_t Session_origin = SESSION_NONE;

namespace {

const char Cookie_name[] = "Zid";
// Minutes of the connection time-out when the login manager sets none: the
// central server's own default of 300 seconds.
const int Default_connection_minutes = 5;
const int Default_activity_minutes = 1440;

// The login form's token: the same random text in a hidden field of the
// form and in a cookie the form's page sets (HttpOnly, SameSite=Strict). A
// login is taken only when the two are there and equal, so that a page of
// another site cannot log a browser in under a name of its choosing: it can
// post the field, but it can neither read nor set the cookie.
const char Token_name[] = "Zlogin";
enum { TOKEN_BYTES = 16, TOKEN_TEXT = 2 * TOKEN_BYTES };

const char No_free_session[] = "No web session is free now. Please try again later.";
const char Session_failed[] = "The web session could not be opened: the database server did not answer.";

bool begins_yes(const char *value)
{
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

bool begins_Y(const char *value)
{
  return value != nullptr && value[0] == 'Y';
}

// A password asked for means a name asked for.
void settle_verify_user()
{
  if (!begins_yes(R_verify_user) && begins_yes(R_verify_password)) {
    free(R_verify_user);
    R_verify_user = qn_strdup("YES");
  }
}

bool transfer_failure(int result)
{
  return result >= QN_SEND_FAILED && result <= QN_WAIT_LIMIT_PASSED;
}

// A password read from the form, wiped when it goes.
class Secret {
 public:
  Secret() = default;
  ~Secret() { wipe(); }
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  void read(const char *field)
  {
    wipe();
    char *value = nullptr;
    get_form_field(field, &value);
    if (value != nullptr) {
      text_ = value;
      explicit_bzero(value, strlen(value));
      free(value);
    }
  }
  const char *get() const { return text_.c_str(); }
  bool operator==(const Secret &o) const { return text_ == o.text_; }

 private:
  void wipe()
  {
    explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }
  std::string text_;
};

// A fresh token: TOKEN_TEXT hexadecimal digits of the kernel's random
// bytes; "" when none could be had.
std::string new_login_token()
{
  unsigned char bytes[TOKEN_BYTES];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return "";
    got += static_cast<size_t>(n);
  }
  static const char Hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += Hex[b >> 4];
    text += Hex[b & 15];
  }
  explicit_bzero(bytes, sizeof bytes);
  return text;
}

bool token_form(const char *text)
{
  size_t n = 0;
  for (; text[n] != '\0'; n++)
    if (!isxdigit(static_cast<unsigned char>(text[n])))
      return false;
  return n == TOKEN_TEXT;
}

// Whether the login form came with its token: the field and the cookie of
// that name, both of the token's form, equal (compared in full).
bool login_token_shown()
{
  char field[TOKEN_TEXT + 2] = "", cookie[TOKEN_TEXT + 2] = "";
  if (cgiFieldLine(Token_name, field, sizeof field) != CGI_FIELD_OK ||
      cgiCookieText(Token_name, cookie, sizeof cookie) != CGI_FIELD_OK || !token_form(field) || !token_form(cookie))
    return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < TOKEN_TEXT; i++)
    differ |= static_cast<unsigned char>(field[i] ^ cookie[i]);
  return differ == 0;
}

[[noreturn]] void login_page_and_end(int code)
{
  vk_debug("login required");
  vk_password_form(code);
  exit(VK_EXIT_OK);
}

[[noreturn]] void error_page_and_end(const char *message)
{
  error_page(message);
  exit(VK_EXIT_FAILURE);
}

// Whether the site's refused-users file lists the user.
bool refused_user(const std::string &user)
{
  const std::string path = std::string(vk_docs_dir()) + "/VK_invalid_users";
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    vk_debug("%s: file %s not found", "html_check_pwd", path.c_str());
    return false;
  }
  bool listed = false;
  std::string line;
  char chunk[1024];
  while (!listed && qn_fgets(chunk, sizeof chunk, fp, QN_MODE_LOCAL) != nullptr) {
    line += chunk;
    if (line.empty() || (line.back() != '\n' && !feof(fp)))
      continue;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    listed = line[0] != '#' && line == user;
    line.clear();
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  return listed;
}

// The session the server confirmed becomes the run's, and its user the
// program's identity.
void take_session(const char *user, int slot, const char *fs_file)
{
  Session_user = user != nullptr ? user : "";
  Session_slot = slot;
  Session_fs_file = fs_file != nullptr ? fs_file : "";
  Page_tags.user = Session_user;
  char *group = nullptr;
  if (qn_user_group(Session_user.c_str(), &group) != 0 || (group != nullptr && *group == '\0')) {
    free(group);
    group = nullptr;
  }
  override_quarn_user(Session_user.c_str(), group);
  free(group);
}

// Z_VERIFY_ZID of the id in Zid: 1 when it names a session in use, which
// becomes the run's.
bool verify_zid()
{
  char *user = nullptr, *fs_file = nullptr;
  int slot = 0;
  const int r = qn_z_verify_zid(Zid, &user, &slot, &fs_file);
  if (r == Z_SUCCESS)
    take_session(user, slot, fs_file);
  free(user);
  free(fs_file);
  return r == Z_SUCCESS;
}

// The login's result before a session is asked for (a Z_ code), with the
// validation result in *validation.
int check_login(const std::string &user, bool verify_user, bool verify_password, const Secret &password,
                int *validation)
{
  int result = Z_INVALID_USER;
  int v = USER_PWD_VALID;
  if (!user.empty()) {
    // Where the password decides, guessing it is made slow.
    const bool checked = verify_user && verify_password;
    if (checked)
      web_login_wait_turn(cgiRemoteAddr, user);
    v = verify_user ? qn_validate_user(user.c_str(), password.get()) : USER_PWD_VALID;
    vk_debug("password validation: %d", v);
    if (checked)
      web_login_note(cgiRemoteAddr, user, login_check_failed(v));
    if (verify_password) {
      switch (v) {
      case USER_PWD_VALID:
      case USER_PWD_MUST_CHANGE:
        result = Z_SUCCESS;
        break;
      case INVALID_PWD:
        result = Z_INVALID_PWD;
        break;
      case ACCT_LOCKED:
        result = Z_LOCKED;
        break;
      default:
        break;
      }
    } else if (v == USER_PWD_VALID || v == INVALID_PWD) {
      // The name is checked, the password is not.
      result = Z_SUCCESS;
    }
  }
  if (verify_user && refused_user(user))
    result = Z_INVALID_USER;
  vk_debug("result from user check [%d]", result);
  if (result == Z_INVALID_USER && No_password_file)
    result = Z_NO_PWD_FILE;
  *validation = v;
  return result;
}

// The password change asked for with the login: a Z_ code. Only a password
// the user just proved is changed.
int change_password(const std::string &user, bool verify_password, const Secret &password)
{
  if (!verify_password) {
    vk_debug("password change refused: no password is asked");
    return Z_PWD_CHG_FAIL;
  }
  Secret new_password, ver_password;
  new_password.read("new_password");
  ver_password.read("ver_password");
  if (!(new_password == ver_password))
    return Z_VERIFY_PWD;
  char *group = nullptr;
  qn_user_group(user.c_str(), &group);
  int result = Z_SUCCESS;
  if (new_password == password)
    result = Z_SAME_PASS;
  else if (qn_set_passwd(user.c_str(), new_password.get(), group != nullptr ? group : "") != 0)
    result = Z_PWD_CHG_FAIL;
  free(group);
  return result;
}

} // namespace

const char *login_title(int code)
{
  switch (code) {
  case Z_SUCCESS:
    return "Please enter user information";
  case Z_INVALID_USER:
    return "Unknown user";
  case Z_INVALID_PWD:
    return "Invalid password entered";
  case Z_LOCKED:
    return "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;This account has been locked.<br>Please contact your Quarn Administrator "
           "for more information.";
  case Z_VERIFY_PWD:
    return "The passwords you typed do not match.<br>Please reinput your password again.";
  case Z_SAME_PASS:
    return "The old password and new password are identical.<br>Please select a different password.";
  case Z_PWD_CHG_FAIL:
    return "Change password failed!";
  case Z_NO_PWD_FILE:
    return "No password file. 'guest' logins only";
  case Z_MUST_CHG_PWD:
    return "The password for this account has expired.<br>You will not be allowed to continue unless you change "
           "your password.";
  case VK_LOGIN_FORM_REFUSED:
    return "This login form is not this site's own, or it has expired.<br>Please log in again.";
  default:
    return "Unknown error";
  }
}

bool login_required(const char *command)
{
  settle_verify_user();
  return begins_yes(R_verify_user) || begins_yes(R_verify_password) || begins_Y(R_force_login) ||
         strncmp(command, "disconnect", strlen("disconnect")) == 0;
}

int session_connection_minutes()
{
  const int seconds = get_client_timeout();
  if (seconds <= 0)
    return Default_connection_minutes;
  return seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
}

int session_activity_minutes(int connection_minutes)
{
  long minutes = 0;
  if (R_activity_timeout != nullptr) {
    errno = 0;
    minutes = strtol(R_activity_timeout, nullptr, 10);
    if (minutes > INT_MAX)
      minutes = INT_MAX;
  }
  if (minutes == 0)
    minutes = Default_activity_minutes;
  if (minutes < connection_minutes)
    minutes = connection_minutes;
  return static_cast<int>(minutes);
}

std::string session_client_host()
{
  char host[QN_IDENT_HOST_FIELD];
  const char *from = cgiRemoteHost[0] != '\0' ? cgiRemoteHost : cgiRemoteAddr[0] != '\0' ? cgiRemoteAddr : "(unknown)";
  snprintf(host, sizeof host, "%s", from);
  check_hostname(host, sizeof host);
  return host;
}

std::string first_word(const char *text)
{
  if (text == nullptr)
    return "";
  const char *blanks = " \t\r\n";
  text += strspn(text, blanks);
  return std::string(text, strcspn(text, blanks));
}

void vk_password_form(int code)
{
  settle_verify_user();
  page_header(PAGE_LOGIN);
  vk_debug("Put header info in this doc %d", code);
  const bool asks = begins_yes(R_verify_user) || begins_yes(R_verify_password);
  page_printf("<H1 ALIGN=right>%s</H1><HR>\n", asks ? login_title(code) : "No user name information required");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  snprintf(Zcmd, sizeof Zcmd, "%s", "check_pwd");
  put_hidden_fields();
  const std::string token = new_login_token();
  if (!token.empty() && cgiPutCookie(Token_name, token.c_str(), cgiScriptName, cgiRequestIsHttps(), 0) == 0)
    page_printf("<INPUT TYPE=hidden NAME=\"%s\" VALUE=\"%s\">\n", Token_name, token.c_str());
  page_puts("<CENTER><p>\n");
  if (begins_yes(R_verify_user) || begins_Y(R_force_login))
    page_printf("<P>Name:<INPUT TYPE=\"text\" NAME=\"%s\" SIZE=16 MAXLENGTH=16></P>\n", "userid");
  else
    page_printf("<INPUT TYPE=\"hidden\" NAME=\"%s\" VALUE=\"nobody\">\n", "userid");
  if (begins_yes(R_verify_password)) {
    page_printf("<P>Password:<INPUT TYPE=\"password\" NAME=\"%s\" SIZE=16 MAXLENGTH=16><HR>\n", "password");
    if (Password_mode == USE_QN_PASSWD) {
      page_printf("<P>Change password: <INPUT TYPE=\"checkbox\" NAME=\"%s\">\n", "mod_password");
      page_printf("<P>New Password:<INPUT TYPE=\"password\" NAME=\"%s\" SIZE=16 MAXLENGTH=16>\n", "new_password");
      page_printf("<P>Verify:<INPUT TYPE=\"password\" NAME=\"%s\" SIZE=16 MAXLENGTH=16></P>\n", "ver_password");
    }
  }
  page_puts("</CENTER>\n");
  page_printf("<H4 ALIGN=RIGHT><B>%s%s%s</B></H4>\n", QN_RELEASE, ".", VK_SUBLEVEL);
  page_puts("<HR>\n");
  page_puts("<CENTER><p>\n");
  page_puts("<INPUT TYPE=\"submit\" VALUE=\"Login\">\n");
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts("</p></CENTER>\n");
  page_puts("</FORM>\n\n");
  page_footer(PAGE_LOGIN);
}

int html_check_pwd(int, char **)
{
  settle_verify_user();
  const bool verify_user = begins_Y(R_verify_user);
  const bool verify_password = begins_Y(R_verify_password);
  const bool force_login = !verify_user && begins_Y(R_force_login);

  std::string user, typed;
  if (verify_user || force_login) {
    char *text = nullptr;
    const int r = get_form_field("userid", &text);
    if (text == nullptr)
      vk_debug("userid failed [%d]", r);
    typed = text != nullptr ? text : "";
    user = first_word(text);
    free(text);
  }
  if (user.empty())
    user = first_word(R_default_user != nullptr && *R_default_user != '\0' ? R_default_user : "nobody");
  vk_debug("userid [%s]  [%s]", typed.c_str(), user.c_str());

  Secret password;
  bool change = false;
  if (verify_user || verify_password) {
    password.read("password");
    change = cgiFieldPresent("mod_password") == CGI_FIELD_OK;
  }
  int validation = USER_PWD_VALID;
  int result = check_login(user, verify_user, verify_password, password, &validation);
  if (result == Z_SUCCESS && !change && validation == USER_PWD_MUST_CHANGE)
    result = Z_MUST_CHG_PWD;
  if (result == Z_SUCCESS && change)
    result = change_password(user, verify_password, password);
  if (result != Z_SUCCESS)
    login_page_and_end(result);

  const int lm_minutes = session_connection_minutes();
  const int active_minutes = session_activity_minutes(lm_minutes);
  const std::string host = session_client_host();
  vk_debug("remote host: %s", host.c_str());
  char *refusal = nullptr;
  result = qn_z_identify(VK_PROGRAM_NAME, host.c_str(), static_cast<int>(getpid()), user.c_str(), Zid, sizeof Zid,
                         lm_minutes, active_minutes, &refusal);
  vk_debug("result from qn_z_identify [%d]", result);
  if (refusal != nullptr) {
    // The server refused the identity: its reasons are the page.
    const std::string reasons = refusal;
    free(refusal);
    error_page_and_end(reasons.c_str());
  }
  if (transfer_failure(result))
    error_page_and_end(Session_failed);
  if (result == Z_INVALID_USER)
    login_page_and_end(result);
  if (result != Z_SUCCESS)
    error_page_and_end(No_free_session);
  if (!verify_zid())
    error_page_and_end(Session_failed);
  cgiPutCookie(Cookie_name, Zid, cgiScriptName, cgiRequestIsHttps(), 0);
  // The form's token has served; the browser lets it go.
  char token[TOKEN_TEXT + 2];
  if (cgiCookieText(Token_name, token, sizeof token) != CGI_FIELD_NOT_FOUND)
    cgiPutCookie(Token_name, "", cgiScriptName, cgiRequestIsHttps(), 1);
  return 0;
}

int html_verify_user(int argc, char **argv)
{
  if (Zid[0] == '\0')
    cgiCookieText(Cookie_name, Zid, sizeof Zid);
  // The id itself stays out of the page, as it stays out of links.
  vk_debug("zid [%s] zcmd [%s]", Zid[0] != '\0' ? "(hidden)" : "", Zcmd);
  if (Zid[0] != '\0' && verify_zid()) {
    Session_origin = SESSION_SHOWN;
    return 0;
  }
  // A stale id goes with no page. A change it came with is not made: the
  // page that follows says so and shows what was sent.
  Zid[0] = '\0';
  if (unstored_submission())
    hold_for_page(unstored_submission_block());
  if (login_required(Zcmd)) {
    vk_password_form(No_password_file ? Z_NO_PWD_FILE : Z_SUCCESS);
    exit(VK_EXIT_OK);
  }
  html_check_pwd(argc, argv);
  Session_origin = SESSION_AUTOMATIC;
  return 0;
}

int html_disconnect(int, char **)
{
  qn_z_disconnect(Session_slot);
  cgiPutCookie(Cookie_name, "", cgiScriptName, cgiRequestIsHttps(), 1);
  Zid[0] = '\0';
  Session_user.clear();
  Session_slot = 0;
  Session_fs_file.clear();
  Session_origin = SESSION_NONE;
  Page_tags.user.clear();
  vk_password_form(Z_SUCCESS);
  return VK_EXIT_OK;
}

int vk_login_gate(int argc, char **argv)
{
  if (strcmp(Zcmd, "check_pwd") == 0) {
    // A login form is taken only with its token; without it the login page
    // comes again, with a fresh one.
    if (!login_token_shown()) {
      fprintf(stderr, "%s: a login form from [%s] without its token is refused\n", VK_PROGRAM_NAME,
              session_client_host().c_str());
      login_page_and_end(VK_LOGIN_FORM_REFUSED);
    }
    html_check_pwd(argc, argv);
    Session_origin = SESSION_LOGIN;
    Zcmd[0] = '\0';
    return 0;
  }
  html_verify_user(argc, argv);
  if (Session_origin == SESSION_AUTOMATIC) {
    const vk_command_t *c = vk_find_command(Zcmd);
    if (c != nullptr && c->changes) {
      vk_debug("automatic login: [%s] shows the list", Zcmd);
      snprintf(Zcmd, sizeof Zcmd, "%s", "list");
    }
  }
  return 0;
}
