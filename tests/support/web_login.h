#ifndef WEB_LOGIN_H
#define WEB_LOGIN_H

// The web interface with web sessions for tests: the real login manager with
// users of the installation's own password file, the real central server
// and server_kid, and the rig's lighttpd; and the pieces of a login that the
// tests read (form bodies, the session cookie, the login page's title).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server_rig.h"
#include "user_rig.h"
#include "web_rig.h"

namespace qntest {

// The users of the password file: one of each kind a login meets.
inline const std::vector<usertest::user_t> &web_users()
{
  static const std::vector<usertest::user_t> users = {
      {"ann", "annpw1", "dev"},
      {"bob", "bobpw1", "dev"},
      {"lou", "loupw1", "dev", 1, 0},
      {"max", "maxpw1", "dev", 0, 1},
      {"rex", "rexpw1", "dev"},
  };
  return users;
}

// One universe with its servers and users, and one lighttpd before them.
struct WebLoginRig {
  ServerRig servers;
  std::unique_ptr<WebRig> web;

  // The login manager and the central server start with these options
  // ("-debug": everything they would log).
  ::testing::AssertionResult start(const std::vector<std::string> &options = {},
                                   const std::vector<usertest::user_t> &users = web_users(),
                                   const std::vector<std::pair<std::string, std::string>> &lm_env = {})
  {
    servers.group("++ISSUES++");
    if (!users.empty()) {
      ::testing::AssertionResult stored = usertest::store_users(servers, users);
      if (!stored)
        return stored;
    }
    servers.server_options = options;
    if (!servers.start_lm(lm_env, options))
      return ::testing::AssertionFailure() << "quarn_lm: " << servers.lm().out() << servers.lm().err();
    if (!servers.start_server())
      return ::testing::AssertionFailure() << "qn_server: " << servers.server().out() << servers.server().err();
    web = std::make_unique<WebRig>(servers.env);
    return ::testing::AssertionSuccess();
  }
  // Writes a rules file of the documents directory: the universe, then the
  // lines given.
  void rules(const std::string &name, const std::string &lines)
  {
    write_file(web->docs() + "/" + name, "UNIVERSE\t" + servers.universe + "\n" + lines);
  }
  std::string script(const std::string &query = "") const
  {
    return std::string(WebRig::script_name()) + (query.empty() ? "" : "?" + query);
  }
};

// name=value pairs as a urlencoded form body (or query).
inline std::string form_body(const std::vector<std::pair<std::string, std::string>> &fields)
{
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto &[name, value] : fields) {
    if (!out.empty())
      out += '&';
    for (const std::string *part : {&name, &value}) {
      for (unsigned char c : *part) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += Hex[c >> 4];
          out += Hex[c & 15];
        }
      }
      if (part == &name)
        out += '=';
    }
  }
  return out;
}

// The login form's token as the site's own browser holds it: a hand-made
// login brings the same text as the form's field Zlogin and as the cookie
// Zlogin its login page set.
inline const char Login_token[] = "00112233445566778899aabbccddeeff";
inline std::string login_token_cookie()
{
  return std::string("Zlogin=") + Login_token;
}
// A login form's fields with the token's field.
inline std::vector<std::pair<std::string, std::string>>
with_login_token(std::vector<std::pair<std::string, std::string>> fields)
{
  fields.push_back({"Zlogin", Login_token});
  return fields;
}
// A direct run that sends the token's cookie (beside any it sends).
inline CgiRun with_login_cookie(CgiRun run)
{
  const std::string cookies = run.env.has("HTTP_COOKIE") ? run.env.get("HTTP_COOKIE") : "";
  run.env.set("HTTP_COOKIE", cookies.empty() ? login_token_cookie() : cookies + "; " + login_token_cookie());
  return run;
}
// The session id a Set-Cookie line of the header block gives ("" when
// none, or when the cookie is ended).
inline std::string cookie_zid(const std::string &headers)
{
  for (const std::string &v : header_values(headers, "Set-Cookie"))
    if (v.rfind("Zid=", 0) == 0)
      return v.substr(4, v.find(';') - 4);
  return "";
}

// The text of the login page's title in a page ("" when it is none).
inline std::string login_heading(const std::string &page)
{
  const std::string open = "<H1 ALIGN=right>";
  size_t at = page.find(open);
  if (at == std::string::npos)
    return "";
  at += open.size();
  return page.substr(at, page.find("</H1>", at) - at);
}

// A login by the form's fields as the site's own browser sends it: POSTed
// directly, with the token in the field and the cookie.
inline CgiRun login_run(const WebRig &web, const std::vector<std::pair<std::string, std::string>> &fields)
{
  return with_login_cookie(web.cgi_post(form_body(with_login_token(fields))));
}

// The session id of a login by the form (user and password under the rules
// file), run directly; "" when none opened.
inline std::string login_session(const WebRig &web, const std::string &rules, const std::string &user,
                                 const std::string &password)
{
  const CgiResult r = web.run_cgi(
      login_run(web, {{"Zcmd", "check_pwd"}, {"Zrules", rules}, {"userid", user}, {"password", password}}));
  return cookie_zid(r.headers);
}

} // namespace qntest

#endif
