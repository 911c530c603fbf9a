// Logins and web sessions as a user meets them: headless Chromium behind
// the rig's lighttpd, the real login manager with users of its own password
// file (normal, locked, must-change, refused by the site), the real central
// server, both under -debug. The login page and its titles, the password
// change, the automatic login, the session cookie and the hidden field, the
// end of a session and a server restart, the login manager's client list,
// and afterwards no session id or password in any log or file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "browser.h"
#include "client_server.h"
#include "web_client.h"
#include "web_login.h"
#include "web_rig.h"
#include "web_session.h"

using namespace qntest;

namespace {

const char Please[] = "Please enter user information";
const char Unknown[] = "Unknown user";
const char Invalid_pwd[] = "Invalid password entered";
const char Locked[] = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;This account has been locked.<br>Please contact your Quarn "
                      "Administrator for more information.";
const char Expired[] = "The password for this account has expired.<br>You will not be allowed to continue unless "
                       "you change your password.";
const char Mismatch[] = "The passwords you typed do not match.<br>Please reinput your password again.";
const char Same[] = "The old password and new password are identical.<br>Please select a different password.";
// What a run shows once the login is through: the issue list is the next
// page (its heading, in the rig's empty group).
const char After_login[] = "0 known, 0 in list";

// Every file under a directory, with its contents.
void read_tree(const std::string &dir, std::vector<std::pair<std::string, std::string>> *out)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      read_tree(path, out);
    else if (S_ISREG(st.st_mode))
      out->emplace_back(path, read_file(path));
  }
  closedir(d);
}

// The secret part of a session id: what follows its last separator.
std::string zid_secret(const std::string &zid)
{
  const size_t at = zid.rfind("*=*=*=*=*=");
  return at == std::string::npos ? zid : zid.substr(at + 10);
}

// Takes every free web session slot of the server with logins of its
// own, in batches on connections of their own; how many it took.
int fill_web_slots(int port)
{
  WireClient web;
  int taken = 0;
  for (int i = 0; i < 1100; i++) {
    if (i % 100 == 0) {
      web.close();
      if (!web.open(port))
        return -1;
      // The items of a login go out as they are written.
      int one = 1;
      setsockopt(web.sock(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    webtest::login_t l = webtest::z_identify(web, webtest::web_identity(3000 + i, "filler" + std::to_string(i)), "filler" + std::to_string(i), 5, 5);
    if (l.status != Z_SUCCESS)
      break;
    taken++;
  }
  return taken;
}

class WebLoginWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    ASSERT_TRUE(rig->start({"-debug"}));
    rig->rules("pw.rules", "VK_DEBUG\tYES\n");
    rig->rules("open.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\nVK_DEBUG\tYES\n");
    write_file(rig->web->docs() + "/VK_invalid_users", "# refused here\nrex\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    browser = new Browser();
    ASSERT_TRUE(browser->start()) << browser->error();
  }
  static void TearDownTestSuite()
  {
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    ASSERT_NE(browser, nullptr);
  }

  std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(browser->eval(script, &value)) << browser->error();
    return value;
  }
  // The page's title (the H1 as markup), the issue list's heading, or the
  // page's text when it has neither.
  std::string shown()
  {
    return eval("var h = document.querySelector('h1'), l = document.querySelector('h3'); "
                "return h ? h.innerHTML : l ? l.innerText : document.body.innerText");
  }
  // Opens the login page of the rules afresh and logs in; what follows.
  std::string login(const std::string &user, const std::string &password, const char *new_password = nullptr,
                    const char *again = nullptr, const std::string &rules = "pw.rules")
  {
    browser->delete_cookies();
    EXPECT_TRUE(browser->open(url("Zrules=" + rules))) << browser->error();
    EXPECT_EQ(shown(), Please);
    EXPECT_TRUE(browser->type("input[name=userid]", user));
    EXPECT_TRUE(browser->type("input[name=password]", password));
    if (new_password != nullptr) {
      EXPECT_TRUE(browser->click("input[name=mod_password]"));
      EXPECT_TRUE(browser->type("input[name=new_password]", new_password));
      EXPECT_TRUE(browser->type("input[name=ver_password]", again));
    }
    EXPECT_TRUE(browser->click_and_wait("input[value=Login]")) << browser->error();
    for (const Browser::Cookie &c : browser->cookies())
      if (c.name == "Zid")
        zids.insert(c.value);
    return shown();
  }
  // The session cookie the browser holds ("" none).
  Browser::Cookie session_cookie()
  {
    for (const Browser::Cookie &c : browser->cookies())
      if (c.name == "Zid")
        return c;
    return {};
  }
  // The environment line of the diagnostic page that names the run's user.
  std::string info_user()
  {
    EXPECT_TRUE(browser->open(url("Zcmd=info&Zrules=pw.rules")));
    const std::string env = eval("var p = document.querySelector('pre:nth-of-type(2)'); return p ? p.innerText : ''");
    std::smatch m;
    return std::regex_search(env, m, std::regex("(^|\n)QUARN_USER=([^\n]*)")) ? m[2].str() : "<none>";
  }

  static WebLoginRig *rig;
  static Browser *browser;
  std::set<std::string> zids;
};

WebLoginRig *WebLoginWalk::rig = nullptr;
Browser *WebLoginWalk::browser = nullptr;

TEST_F(WebLoginWalk, ABrowserWalksThroughLoginsAndSessions)
{
  // The login page: name, password and, with the system's own password
  // file, the change fields; the form POSTs the control fields.
  ASSERT_TRUE(browser->open(url("Zrules=pw.rules")));
  EXPECT_EQ(shown(), Please);
  const std::string inputs = eval("return Array.from(document.querySelectorAll('form input')).map(i => i.name + ':' + "
                                  "i.type + (i.type == 'hidden' ? '=' + i.value : '')).join(' ')");
  EXPECT_TRUE(std::regex_match(inputs, std::regex("Zcmd:hidden=check_pwd Zrules:hidden=pw.rules Zlogin:hidden=[0-9a-f]{32} "
                                                  "userid:text password:password mod_password:checkbox "
                                                  "new_password:password ver_password:password :submit :reset")))
      << inputs;
  EXPECT_EQ(eval("return document.forms[0].method + ' ' + new URL(document.forms[0].action).pathname"),
            std::string("post ") + WebRig::script_name());
  HttpResponse page = rig->web->get(rig->script("Zrules=pw.rules"));
  EXPECT_EQ(html_lint(page.body), "");
  // The page sets the form's token as a cookie, the same text as its field.
  const std::vector<std::string> set = header_values(page.headers, "Set-Cookie");
  ASSERT_EQ(set.size(), 1u) << page.headers;
  std::smatch token;
  ASSERT_TRUE(std::regex_match(set[0], token,
                               std::regex(std::string("Zlogin=([0-9a-f]{32}); Path=") + WebRig::script_name() +
                                          "; HttpOnly; SameSite=Strict")))
      << set[0];
  EXPECT_NE(page.body.find("<INPUT TYPE=hidden NAME=\"Zlogin\" VALUE=\"" + token[1].str() + "\">\n"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(rig->web->get(rig->script("Zrules=pw.rules")).headers.find(token[1].str()), std::string::npos)
      << "each login page its own token";

  // Refusals, each with its title.
  struct Refused {
    const char *name, *user, *password, *title;
  } const refused[] = {
      {"a wrong password", "ann", "wrongpw9", Invalid_pwd},
      {"a user the site refuses", "rex", "rexpw1", Unknown},
      {"... whatever the password", "rex", "wrongpw9", Unknown},
      {"a locked account", "lou", "loupw1", Locked},
      {"nobody of that name", "zed", "zedpw1", Unknown},
      {"a password that must change, without the change", "max", "maxpw1", Expired},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(login(r.user, r.password), r.title);
    EXPECT_EQ(session_cookie().name, "") << "no session";
  }

  // A login opens a session: the cookie holds its id, the form's token has
  // gone, and the diagnostic page shows the session's user.
  EXPECT_EQ(login("ann", "annpw1"), After_login);
  for (const Browser::Cookie &c : browser->cookies())
    EXPECT_NE(c.name, "Zlogin");
  const Browser::Cookie ann = session_cookie();
  EXPECT_EQ(ann.value.rfind("ann*=*=*=*=*=", 0), 0u) << ann.value;
  EXPECT_TRUE(ann.http_only);
  EXPECT_EQ(ann.same_site, "Strict");
  EXPECT_EQ(ann.path, WebRig::script_name());
  EXPECT_EQ(info_user(), "ann");
  // The login manager lists the session under the browser's address.
  const std::vector<std::string> listed = webtest::lm_clients(rig->servers);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string &e) {
              return std::regex_search(e, std::regex("^127\\.0\\.0\\.1 ann IssueVantik [0-9]+, v5\\.4 0( |$)"));
            }),
            1)
      << ::testing::PrintToString(listed);

  // The must-change user: a change whose repetition differs, or that keeps
  // the old password, changes nothing; a good one logs in, and only the new
  // password does from then on.
  EXPECT_EQ(login("max", "maxpw1", "maxnew2", "maxnew3"), Mismatch);
  EXPECT_EQ(login("max", "maxpw1", "maxpw1", "maxpw1"), Same);
  EXPECT_EQ(login("max", "maxpw1"), Expired);
  EXPECT_EQ(login("max", "maxpw1", "maxnew2", "maxnew2"), After_login);
  EXPECT_EQ(info_user(), "max");
  EXPECT_EQ(login("max", "maxnew2"), After_login);
  EXPECT_EQ(login("max", "maxpw1"), Invalid_pwd);

  // No login asked for: a request without a session is logged in at once as
  // the default user.
  browser->delete_cookies();
  ASSERT_TRUE(browser->open(url("Zrules=open.rules")));
  EXPECT_EQ(shown(), After_login);
  const Browser::Cookie nobody = session_cookie();
  zids.insert(nobody.value);
  EXPECT_EQ(nobody.value.rfind("nobody*=*=*=*=*=", 0), 0u) << nobody.value;
  ASSERT_TRUE(browser->open(url("Zcmd=info&Zrules=open.rules")));
  EXPECT_NE(eval("return document.body.innerText").find("QUARN_USER=nobody"), std::string::npos);
  EXPECT_EQ(session_cookie().value, nobody.value) << "the cookie's session served it: no second login";

  // "disconnect": the login page, the cookie gone, and the old id, sent by
  // hand as field or cookie, gets the login page too.
  EXPECT_EQ(login("ann", "annpw1"), After_login);
  const std::string old = session_cookie().value;
  ASSERT_TRUE(browser->open(url("Zcmd=disconnect&Zrules=pw.rules")));
  EXPECT_EQ(shown(), Please);
  EXPECT_EQ(session_cookie().name, "");
  HttpResponse by_field =
      rig->web->post(WebRig::script_name(), form_body({{"Zcmd", "info"}, {"Zrules", "pw.rules"}, {"Zid", old}}));
  EXPECT_EQ(login_heading(by_field.body), Please);
  HttpResponse by_cookie = rig->web->get_with(rig->script("Zcmd=info&Zrules=pw.rules"), {"Cookie: Zid=" + old});
  EXPECT_EQ(login_heading(by_cookie.body), Please);
  EXPECT_EQ(html_lint(by_cookie.body), "");

  // A restart of the central server ends every session.
  EXPECT_EQ(login("bob", "bobpw1"), After_login);
  EXPECT_EQ(info_user(), "bob");
  rig->servers.stop_server();
  ASSERT_TRUE(rig->servers.start_server()) << rig->servers.server().err();
  ASSERT_TRUE(browser->open(url("Zcmd=info&Zrules=pw.rules")));
  EXPECT_EQ(shown(), Please);

  // Every slot in use: the login ends with an error page.
  ASSERT_EQ(fill_web_slots(rig->servers.server_port()), 1023);
  const std::string full = login("ann", "annpw1");
  EXPECT_NE(full.find("\nError: No web session is free now. Please try again later.\n"), std::string::npos) << full;
  EXPECT_EQ(session_cookie().name, "");

  // Nothing of a session id or a password went into a log or a file.
  std::vector<std::pair<std::string, std::string>> places = {
      {"lighttpd's access log", rig->web->access_log()},
      {"lighttpd's error log", rig->web->error_log()},
      {"qn_server's output", rig->servers.server().out() + rig->servers.server().err()},
      {"quarn_lm's output", rig->servers.lm().out() + rig->servers.lm().err()},
  };
  read_tree(rig->servers.universe + "/Vantik", &places);
  ASSERT_GE(zids.size(), 5u);
  std::vector<std::string> secrets = {"annpw1", "maxpw1", "maxnew2", "maxnew3", "wrongpw9", "loupw1", "rexpw1",
                                      "bobpw1", "zedpw1"};
  for (const std::string &zid : zids)
    secrets.push_back(zid_secret(zid));
  // Both wrote their debug lines.
  EXPECT_NE(places[2].second.find("veryify_z_user: not a valid connection"), std::string::npos);
  EXPECT_NE(places[3].second.find("Invalid password specified for user [ann]"), std::string::npos);
  for (const auto &[where, text] : places)
    for (const std::string &secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
  // And no run of the program or the servers tripped a sanitizer.
  for (size_t i = 0; i < 4; i++)
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
      EXPECT_EQ(places[i].second.find(mark), std::string::npos) << places[i].first << ": " << places[i].second;
}

// A page of another site that posts the login form, with the right name,
// password and even the token the browser holds: the browser does not send
// the site's cookie along, and the login is refused with its page; no
// session opens.
TEST_F(WebLoginWalk, ALoginFormOfAnotherSiteIsRefused)
{
  browser->delete_cookies();
  ASSERT_TRUE(browser->open(url("Zrules=pw.rules")));
  std::string held;
  for (const Browser::Cookie &c : browser->cookies())
    if (c.name == "Zlogin")
      held = c.value;
  ASSERT_EQ(held.size(), 32u);
  const std::string form = "<!DOCTYPE html><html><body><form method=\"POST\" action=\"" + url("") + "\">"
                           "<input name=\"Zcmd\" value=\"check_pwd\"><input name=\"Zrules\" value=\"pw.rules\">"
                           "<input name=\"userid\" value=\"ann\"><input name=\"password\" value=\"annpw1\">"
                           "<input name=\"Zlogin\" value=\"" + held + "\"><input type=\"submit\" value=\"Go\">"
                           "</form></body></html>";
  static const char Hex[] = "0123456789ABCDEF";
  std::string data = "data:text/html,";
  for (unsigned char c : form) {
    if (isalnum(c)) {
      data += static_cast<char>(c);
    } else {
      data += '%';
      data += Hex[c >> 4];
      data += Hex[c & 15];
    }
  }
  ASSERT_TRUE(browser->open(data)) << browser->error();
  ASSERT_TRUE(browser->click_and_wait("input[value=Go]")) << browser->error();
  EXPECT_EQ(shown(), "This login form is not this site's own, or it has expired.<br>Please log in again.");
  EXPECT_EQ(session_cookie().name, "") << "no session";
  // The program's error output reaches lighttpd's own.
  EXPECT_TRUE(wait_until([&] {
    return rig->web->server_output().find("IssueVantik: a login form from [127.0.0.1] without its token is refused") !=
           std::string::npos;
  }))
      << rig->web->server_output();
  // The same browser on the site's own page logs in.
  EXPECT_EQ(login("ann", "annpw1"), After_login);
}

// ---- requests made by hand, through lighttpd and directly

const char Sep[] = "*=*=*=*=*=";
const char Info_heading[] = "<H1>IssueVantik information...</H1>";

class WebLoginHttp : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(rig.start());
    rig.rules("pw.rules", "VK_DEBUG\tYES\n");
    rig.rules("open.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\nVK_DEBUG\tYES\n");
    rig.rules("names.rules", "VERIFY_PASSWORD\tNO\n");
    rig.rules("only.rules", "");
    rig.rules("plain.rules", "");
    rig.rules("auto.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\n");
    ASSERT_TRUE(rig.web->start()) << rig.web->server_output();
  }
  // A login form goes as the site's own browser sends it, with its token
  // in the field and the cookie.
  HttpResponse post(std::vector<std::pair<std::string, std::string>> fields, std::vector<std::string> headers = {})
  {
    if (std::find(fields.begin(), fields.end(), std::make_pair(std::string("Zcmd"), std::string("check_pwd"))) !=
        fields.end()) {
      fields = with_login_token(fields);
      headers = with_token_cookie(headers);
    }
    return raw_post(fields, headers);
  }
  HttpResponse raw_post(const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::vector<std::string> &headers = {})
  {
    return rig.web->post_with(WebRig::script_name(), form_body(fields), headers);
  }
  static std::vector<std::string> with_token_cookie(std::vector<std::string> headers)
  {
    for (std::string &h : headers)
      if (h.rfind("Cookie: ", 0) == 0) {
        h += "; " + login_token_cookie();
        return headers;
      }
    headers.push_back("Cookie: " + login_token_cookie());
    return headers;
  }
  // A login through lighttpd: the session id its cookie holds ("" none).
  std::string login(const std::string &user, const std::string &password, const std::string &rules = "pw.rules")
  {
    HttpResponse r = post({{"Zcmd", "check_pwd"}, {"Zrules", rules}, {"userid", user}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.headers;
    return cookie_zid(r.headers);
  }
  WebLoginRig rig;
};

// What each answer is: the login page's title, "info" for the diagnostic
// page of a session, or "session <user>" for a login whose cookie opens a
// session of that user.
std::string what(const HttpResponse &r)
{
  const std::string zid = cookie_zid(r.headers);
  if (!zid.empty())
    return "session " + zid.substr(0, zid.find(Sep));
  if (r.body.find(Info_heading) != std::string::npos)
    return "info";
  const std::string heading = login_heading(r.body);
  return heading.empty() ? r.body : heading;
}

TEST_F(WebLoginHttp, BadInput)
{
  const std::string ann = login("ann", "annpw1");
  const std::string bob = login("bob", "bobpw1");
  ASSERT_EQ(ann.rfind(std::string("ann") + Sep, 0), 0u) << ann;
  ASSERT_EQ(bob.rfind(std::string("bob") + Sep, 0), 0u) << bob;
  // ann's name with bob's slot, login time and secret.
  const std::string other_slot = "ann" + bob.substr(bob.find(Sep));
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const Fields login_of = {{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"}};
  const Fields info = {{"Zcmd", "info"}, {"Zrules", "pw.rules"}};
  auto with = [](Fields f, const Fields &more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  struct Case {
    const char *name;
    Fields fields;
    std::vector<std::string> headers;
    std::string expect;
  } const cases[] = {
      {"a user name after blanks", with(login_of, {{"userid", "   ann"}, {"password", "annpw1"}}), {}, "session ann"},
      {"several words: the first counts", with(login_of, {{"userid", "ann bob x"}, {"password", "annpw1"}}), {},
       "session ann"},
      {"... and is checked", with(login_of, {{"userid", "\tbob ann"}, {"password", "annpw1"}}), {}, Invalid_pwd},
      {"no password field", with(login_of, {{"userid", "ann"}}), {}, Invalid_pwd},
      {"no user name field", with(login_of, {{"password", "annpw1"}}), {}, Unknown},
      {"a session id of 1,500 characters", with(info, {{"Zid", ann + std::string(1500 - ann.size(), '0')}}), {},
       Please},
      {"slot 0", with(info, {{"Zid", std::string("ann") + Sep + "0" + Sep + "1"}}), {}, Please},
      {"slot 1024", with(info, {{"Zid", std::string("ann") + Sep + "1024" + Sep + "1"}}), {}, Please},
      {"another user's slot", with(info, {{"Zid", other_slot}}), {}, Please},
      {"the session's own id", with(info, {{"Zid", ann}}), {}, "info"},
      {"a cookie among several", info, {"Cookie: theme=dark; Zid=" + ann + "; lang=en"}, "info"},
      {"an empty session cookie", info, {"Cookie: Zid="}, Please},
      {"a session cookie of 5,000 characters", info, {"Cookie: Zid=" + ann + std::string(5000, '0')}, Please},
      {"the field before the cookie", with(info, {{"Zid", other_slot}}), {"Cookie: Zid=" + ann}, Please},
      {"a cookie for an empty field", with(info, {{"Zid", ""}}), {"Cookie: Zid=" + ann}, "info"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r = post(c.fields, c.headers);
    EXPECT_EQ(r.status, 200) << r.headers;
    EXPECT_EQ(what(r), c.expect);
    EXPECT_EQ(html_lint(r.body), "");
  }
  // Both sessions still serve.
  EXPECT_EQ(what(post(with(info, {{"Zid", ann}}))), "info");
  EXPECT_EQ(what(post(with(info, {{"Zid", bob}}))), "info");
}

// Failed logins of one browser address and user wait longer each time
// (1, 2, then 4 s), each logged with the user and the address, never the
// password; another user's count is its own; a right password after the
// wait logs in and forgets the count. A login that comes while a failure's
// wait is on (sent beside it) waits for its end first, and then logs in.
TEST_F(WebLoginHttp, FailedLoginsWaitLongerEachTime)
{
  auto attempt = [&](const std::string &user, const std::string &password, long long *waited_ms) {
    const auto sent = std::chrono::steady_clock::now();
    HttpResponse r = post({{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"}, {"userid", user}, {"password", password}});
    *waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    return what(r);
  };
  auto lines = [&](const std::string &part) {
    size_t n = 0;
    const std::string log = rig.web->server_output();
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
      n++;
    return n;
  };
  long long waited = 0;
  const int waits[] = {1, 2, 4};
  for (int n = 1; n <= 3; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(attempt("ann", "wrong" + std::to_string(n), &waited), Invalid_pwd);
    EXPECT_GE(waited, waits[n - 1] * 1000 - 5);
    EXPECT_EQ(lines("IssueVantik: failed login " + std::to_string(n) + " for user [ann] from [127.0.0.1]; the "
                    "answer waits " + std::to_string(waits[n - 1]) + " s"),
              1u)
        << rig.web->server_output();
  }
  EXPECT_EQ(attempt("bob", "wrong9", &waited), Invalid_pwd);
  EXPECT_EQ(lines("failed login 1 for user [bob] from [127.0.0.1]"), 1u);
  EXPECT_EQ(attempt("ann", "annpw1", &waited), "session ann");
  // Forgotten: the next failure is the first again.
  EXPECT_EQ(attempt("ann", "wrong4", &waited), Invalid_pwd);
  EXPECT_EQ(lines("failed login 1 for user [ann] from [127.0.0.1]"), 2u);

  // ann failed a third time just now, in a login beside this one: this one
  // is answered only once that failure's 4 s are over.
  const time_t last = time(nullptr);
  write_file(rig.servers.universe + "/Vantik/login_failures", "127.0.0.1\tann\t3\t" + std::to_string(last) + "\n");
  EXPECT_EQ(attempt("ann", "annpw1", &waited), "session ann");
  EXPECT_GE(time(nullptr), last + 4);
  for (const char *secret : {"wrong1", "wrong3", "wrong9", "annpw1"})
    EXPECT_EQ((rig.web->server_output() + rig.web->error_log()).find(secret), std::string::npos) << secret;
}

// A login form without its token, or with one that is not the cookie's, is
// refused before anything is asked of the login manager: the login page
// comes again with a fresh token, no session opens, and the web server's
// log has one line for it. The right token with the right password logs in.
TEST_F(WebLoginHttp, ALoginFormNeedsItsToken)
{
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const Fields form = {{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"}, {"userid", "ann"}, {"password", "annpw1"}};
  auto with = [](Fields f, const std::string &token) {
    f.push_back({"Zlogin", token});
    return f;
  };
  const std::string other = "ffeeddccbbaa99887766554433221100";
  struct Case {
    const char *name;
    Fields fields;
    std::vector<std::string> headers;
  } const cases[] = {
      {"no token at all", form, {}},
      {"the field without the cookie", with(form, Login_token), {}},
      {"the cookie without the field", form, {"Cookie: " + login_token_cookie()}},
      {"a field that is not the cookie", with(form, other), {"Cookie: " + login_token_cookie()}},
      {"a token too short, in both", with(form, "0011"), {"Cookie: Zlogin=0011"}},
      {"a token of other bytes, in both", with(form, std::string(32, 'z')), {"Cookie: Zlogin=" + std::string(32, 'z')}},
      {"empty, in both", with(form, ""), {"Cookie: Zlogin="}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto refusals = [&] {
      const std::string log = rig.web->server_output();
      size_t n = 0;
      for (size_t at = log.find("without its token is refused"); at != std::string::npos;
           at = log.find("without its token is refused", at + 1))
        n++;
      return n;
    };
    const size_t logged = refusals();
    HttpResponse r = raw_post(c.fields, c.headers);
    EXPECT_EQ(r.status, 200) << r.headers;
    EXPECT_EQ(login_heading(r.body),
              "This login form is not this site's own, or it has expired.<br>Please log in again.");
    EXPECT_EQ(cookie_zid(r.headers), "");
    const std::vector<std::string> set = header_values(r.headers, "Set-Cookie");
    ASSERT_EQ(set.size(), 1u) << r.headers;
    EXPECT_TRUE(std::regex_search(set[0], std::regex("^Zlogin=[0-9a-f]{32}; "))) << set[0];
    EXPECT_EQ(html_lint(r.body), "");
    EXPECT_TRUE(wait_until([&] { return refusals() == logged + 1; })) << rig.web->server_output();
  }
  EXPECT_EQ(what(post(form)), "session ann");
}

// The cookie as the login sets it, as a shown session leaves it, and as
// "disconnect" ends it; under HTTPS it is Secure as well.
TEST_F(WebLoginHttp, TheSessionCookie)
{
  const std::string path = WebRig::script_name();
  HttpResponse in = post({{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"}, {"userid", "ann"}, {"password", "annpw1"}});
  const std::string zid = cookie_zid(in.headers);
  ASSERT_FALSE(zid.empty()) << in.headers;
  const std::string token_gone =
      "Zlogin=; Path=" + path + "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Strict";
  EXPECT_EQ(header_values(in.headers, "Set-Cookie"),
            (std::vector<std::string>{"Zid=" + zid + "; Path=" + path + "; HttpOnly; SameSite=Strict", token_gone}));
  // The login answer is the next page, with nothing of the session in a
  // link.
  EXPECT_EQ(in.body.find("?Zid"), std::string::npos);
  EXPECT_EQ(in.body.find("&amp;Zid"), std::string::npos);

  HttpResponse shown = rig.web->get_with(rig.script("Zcmd=info&Zrules=pw.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(what(shown), "info");
  EXPECT_TRUE(header_values(shown.headers, "Set-Cookie").empty());

  // Directly, as a web server under HTTPS runs it.
  CgiRun secure =
      login_run(*rig.web, {{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"}, {"userid", "bob"}, {"password", "bobpw1"}});
  secure.env.set("HTTPS", "on");
  CgiResult s = rig.web->run_cgi(secure);
  const std::string bob = cookie_zid(s.headers);
  EXPECT_EQ(header_values(s.headers, "Set-Cookie"),
            (std::vector<std::string>{"Zid=" + bob + "; Path=" + path + "; HttpOnly; SameSite=Strict; Secure",
                                      token_gone + "; Secure"}));
  EXPECT_EQ(s.status, 0) << "the list follows the login";
  EXPECT_NE(s.page.find("<H3 ALIGN=left>0 known, 0 in list</H3>\n"), std::string::npos) << s.page;

  HttpResponse out = rig.web->get_with(rig.script("Zcmd=disconnect&Zrules=pw.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(what(out), Please);
  const std::vector<std::string> ended = header_values(out.headers, "Set-Cookie");
  ASSERT_EQ(ended.size(), 2u) << out.headers;
  EXPECT_EQ(ended[0], "Zid=; Path=" + path + "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Strict");
  // The login page that follows brings its form's token.
  EXPECT_TRUE(std::regex_match(ended[1], std::regex("Zlogin=[0-9a-f]{32}; Path=" + path + "; HttpOnly; SameSite=Strict")))
      << ended[1];
  EXPECT_EQ(html_lint(out.body), "");
  EXPECT_EQ(what(rig.web->get_with(rig.script("Zcmd=info&Zrules=pw.rules"), {"Cookie: Zid=" + zid})), Please);
  // The other session is untouched.
  CgiRun still = rig.web->cgi_get("Zcmd=info&Zrules=pw.rules");
  still.env.set("HTTP_COOKIE", "Zid=" + bob);
  EXPECT_NE(rig.web->run_cgi(still).page.find(Info_heading), std::string::npos);
}

// With no login asked for, a request without a session logs in as the
// default user; then only commands that read go on, the others show the
// list. A session that was shown runs its command.
TEST_F(WebLoginHttp, AnAutomaticLoginOnlyReads)
{
  struct Case {
    const char *command;
    const char *runs;
  } const cases[] = {
      {"newissue", "list"},  {"modissue", "list"}, {"fs_issues", "list"}, {"options", "list"},
      {"report", "list"},    {"reports", "list"},  {"num_form", "num_form"}, {"form_I...-..1", "form_I...-..1"},
      {"match_form", "match_form"},
  };
  std::vector<CgiRun> runs;
  for (const Case &c : cases)
    runs.push_back(rig.web->cgi_get(form_body({{"Zcmd", c.command}, {"Zrules", "auto.rules"}})));
  const std::vector<CgiResult> got = rig.web->run_cgi_all(runs);
  std::string zid;
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(cases[i].command);
    // The issue form runs: the rig's group has no such issue.
    if (std::string(cases[i].runs) == "form_I...-..1") {
      EXPECT_EQ(got[i].page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "nobody"}}) +
                                 "<H2>Problems getting info on I...-..1</H2>\n" +
                                 shipped_page_file("issues_error_footer.html"));
    } else if (std::string(cases[i].runs) == "num_form") {
      EXPECT_NE(got[i].page.find("<H1 ALIGN=right>Which Issue<HR></H1>\n"), std::string::npos) << got[i].page;
      EXPECT_EQ(html_lint(got[i].page), "");
    } else if (std::string(cases[i].runs) == "match_form") {
      EXPECT_NE(got[i].page.find("<H1 ALIGN=right>Text Match<HR></H1>\n"), std::string::npos) << got[i].page;
      EXPECT_EQ(html_lint(got[i].page), "");
    } else if (std::string(cases[i].runs) == "list") {
      EXPECT_NE(got[i].page.find("<H3 ALIGN=left>0 known, 0 in list</H3>\n"), std::string::npos) << got[i].page;
      EXPECT_EQ(html_lint(got[i].page), "");
    } else {
      EXPECT_EQ(got[i].page, std::string("Fatal error: Unidentified Zcmd \"") + cases[i].runs + "\"\n");
    }
    zid = cookie_zid(got[i].headers);
    EXPECT_EQ(zid.rfind(std::string("nobody") + Sep, 0), 0u) << got[i].headers;
  }
  // The submission runs: it names no issue.
  CgiRun shown = rig.web->cgi_post(form_body({{"Zcmd", "modissue"}, {"Zrules", "auto.rules"}, {"Zid", zid}}));
  CgiResult r = rig.web->run_cgi(shown);
  EXPECT_EQ(r.page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "nobody"}}) +
                        "<H2>Problems getting info on </H2>\n" + shipped_page_file("issues_error_footer.html"));
  EXPECT_EQ(r.headers, Vk_header_block) << "no new session";
}

// A password changes only where the login proved the old one: with a name-
// only login, or none, a hand-made POST changes nobody's.
TEST_F(WebLoginHttp, APasswordChangesOnlyWithItsPassword)
{
  const std::vector<std::pair<std::string, std::string>> change = {
      {"Zcmd", "check_pwd"}, {"userid", "ann"},        {"password", "guess"},
      {"mod_password", "on"}, {"new_password", "evil1"}, {"ver_password", "evil1"}};
  struct Case {
    const char *rules;
    const char *title;
  } const cases[] = {
      {"names.rules", "Change password failed!"},
      // No name is read at all: the default user logs in, and nobody's
      // password changes.
      {"open.rules", "session nobody"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rules);
    auto fields = change;
    fields.push_back({"Zrules", c.rules});
    HttpResponse r = post(fields);
    EXPECT_EQ(what(r), c.title);
    EXPECT_EQ(html_lint(r.body), "");
  }
  EXPECT_EQ(login("ann", "evil1"), "");
  EXPECT_NE(login("ann", "annpw1"), "");

  // By name alone the name is checked, and any password goes; by the rules'
  // defaults a password is asked.
  EXPECT_EQ(login("ann", "anything", "names.rules").rfind(std::string("ann") + Sep, 0), 0u);
  EXPECT_EQ(login("zed", "anything", "names.rules"), "");
  HttpResponse page = rig.web->get(rig.script("Zrules=only.rules"));
  EXPECT_EQ(login_heading(page.body), Please);
  EXPECT_NE(page.body.find("<INPUT TYPE=\"password\" NAME=\"password\""), std::string::npos);
  EXPECT_EQ(login("ann", "wrongpw9", "only.rules"), "");
}

// A session the server does not open: a refused identity shows the
// server's reasons, a name the server refuses the login page, and a full
// table an error page; each ends the run with its status.
TEST_F(WebLoginHttp, SessionsThatCannotOpen)
{
  rig.rules("any.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\nFORCE_LOGIN\tYES\n");
  const std::string login_body = form_body(
      with_login_token({{"Zcmd", "check_pwd"}, {"Zrules", "plain.rules"}, {"userid", "ann"}, {"password", "annpw1"}}));
  const int port = rig.servers.server_port();
  {
    // An administrator holds the server in admin mode.
    WireClient monitor;
    ASSERT_TRUE(monitor.open(port));
    ASSERT_EQ(webtest::admin_subscribe(monitor, "admin"), 1);
    ASSERT_EQ(monitor.request(ADMIN_MODE_ON), 0);
    ASSERT_TRUE(wait_until([&] {
      WireClient c;
      int mode = -1;
      char *user = nullptr;
      bool on = c.open(port) && c.request(GIMME_ADMIN_MODE) == 0 && c.recv_num(&mode) == 0 &&
                qn_recv_null_string(c.sock(), &user) == 0 && mode == 1;
      free(user);
      return on;
    }));
    CgiResult r = rig.web->run_cgi(with_login_cookie(rig.web->cgi_post(login_body)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.page.find("<H2>Error: Error during program identification.\nThe database server is in Admin Mode.  "
                          "ann is not allowed to connect."),
              std::string::npos)
        << r.page;
    EXPECT_EQ(html_lint(r.page), "");
    EXPECT_EQ(cookie_zid(r.headers), "");
    ASSERT_EQ(monitor.request(ADMIN_MODE_OFF), 0);
    ASSERT_TRUE(wait_until([&] {
      CgiResult again = rig.web->run_cgi(with_login_cookie(rig.web->cgi_post(login_body)));
      return !cookie_zid(again.headers).empty();
    }));
  }

  // A name the login does not check, which the server will not take.
  CgiResult odd =
      rig.web->run_cgi(login_run(*rig.web, {{"Zcmd", "check_pwd"}, {"Zrules", "any.rules"}, {"userid", "a/b"}}));
  EXPECT_EQ(odd.status, 0);
  EXPECT_EQ(login_heading(odd.page), "No user name information required");
  EXPECT_EQ(cookie_zid(odd.headers), "");

  // Every slot in use (one is the admin-mode test's login).
  ASSERT_EQ(fill_web_slots(port), 1022);
  CgiResult full = rig.web->run_cgi(with_login_cookie(rig.web->cgi_post(login_body)));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.page, shipped_error_page("<H2>Error: No web session is free now. Please try again later.</H2>\n"));
  EXPECT_EQ(cookie_zid(full.headers), "");
  HttpResponse served = rig.web->post_with(WebRig::script_name(), login_body, {"Cookie: " + login_token_cookie()});
  EXPECT_EQ(served.body, full.page);
  EXPECT_EQ(html_lint(served.body), "");
}

// The system's own password file mode without the file: the login page
// asks for a name only, and only the guest account logs in.
TEST(WebLoginGuest, NoPasswordFileGivesGuestLoginsOnly)
{
  WebLoginRig rig;
  ASSERT_TRUE(rig.start({}, {}, {{"QUARN_ALLOW_GUEST", "1"}}));
  rig.rules("pw.rules", "VK_DEBUG\tYES\n");
  ASSERT_TRUE(rig.web->start()) << rig.web->server_output();
  const char Guests[] = "No password file. 'guest' logins only";
  HttpResponse page = rig.web->get(rig.script("Zrules=pw.rules"));
  EXPECT_EQ(login_heading(page.body), Guests);
  EXPECT_NE(page.body.find("NAME=\"userid\""), std::string::npos);
  EXPECT_EQ(page.body.find("TYPE=\"password\""), std::string::npos);
  EXPECT_EQ(html_lint(page.body), "");
  struct Case {
    const char *user;
    std::string expect;
  } const cases[] = {{"ann", Guests}, {"guest", "session guest"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    HttpResponse r = rig.web->post_with(WebRig::script_name(),
                                        form_body(with_login_token({{"Zcmd", "check_pwd"}, {"Zrules", "pw.rules"},
                                                                    {"userid", c.user}, {"password", "x"}})),
                                        {"Cookie: " + login_token_cookie()});
    EXPECT_EQ(what(r), c.expect);
  }
}

// A session without requests for longer than its activity time-out is
// ended by the server's sweep: the next request gets the login page. The
// time-out is at least the connection's five minutes.
TEST(WebLoginSlow, TheActivityTimeOutEndsASession)
{
  WebLoginRig rig;
  ASSERT_TRUE(rig.start());
  rig.rules("brief.rules", "VK_DEBUG\tYES\nACTIVITY_TIMEOUT\t1\n");
  ASSERT_TRUE(rig.web->start()) << rig.web->server_output();
  HttpResponse in = rig.web->post_with(WebRig::script_name(),
                                       form_body(with_login_token({{"Zcmd", "check_pwd"}, {"Zrules", "brief.rules"},
                                                                   {"userid", "ann"}, {"password", "annpw1"}})),
                                       {"Cookie: " + login_token_cookie()});
  const std::string zid = cookie_zid(in.headers);
  ASSERT_FALSE(zid.empty()) << in.headers;
  const std::string slot = zid.substr(zid.find(Sep) + 10, zid.find(Sep, zid.find(Sep) + 10) - zid.find(Sep) - 10);
  const std::string session_file = rig.servers.universe + "/Vantik/filter_sort." + slot;
  ASSERT_TRUE(file_exists(session_file));
  const time_t start = time(nullptr);
  ASSERT_TRUE(wait_until([&] { return !file_exists(session_file); }, 480000, 1000));
  EXPECT_GE(time(nullptr) - start, 4 * 60) << "raised to the connection time-out";
  HttpResponse after = rig.web->get_with(rig.script("Zcmd=info&Zrules=brief.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(login_heading(after.body), Please);
}

} // namespace
