// The web interface behind a real lighttpd, against the real central server,
// login manager and server_kid: every start-up answer the same through the
// web server as run directly, the files the web server must never hand out,
// and pages read by headless Chromium.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "server_rig.h"
#include "web_client.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// A rules file whose name holds what a script string must escape.
const std::string Odd_rules = "odd \"name\" \\ <b>.rules";
const char Odd_rules_query[] = "odd%20%22name%22%20%5C%20%3Cb%3E.rules";

// One universe with its servers, one lighttpd, and (for the browser test)
// one Chromium, shared by the tests of this file.
class WebServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    servers = new ServerRig();
    servers->group("++ISSUES++");
    const std::string remote = servers->group("++ISSUES++.Remote");
    write_file(remote + "/Tables/Sitetype", "Slave\n");
    ASSERT_TRUE(servers->start_lm());
    ASSERT_TRUE(servers->start_server()) << servers->server().out() << servers->server().err();

    stale = new TempUniverse();
    write_file(stale->universe + "/Server_status", "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\t127.0.0.1\n"
                                                   "QUARN_PORT_NUMBER:\t" + std::to_string(stale->port()) +
                                                       "\nQUARN_KID_NUMBER:\t" + std::to_string(stale->port() + 1) +
                                                       "\n");
    web = new WebRig(servers->env);
    const std::string docs = web->docs();
    const std::string u = servers->universe;
    write_file(docs + "/rules", "UNIVERSE\t" + u + "\n");
    write_file(docs + "/default/rules", "UNIVERSE\t" + u + "\n");
    write_file(docs + "/bugs.rules", "UNIVERSE\t" + u + "\nGROUP\tBugs\n");
    write_file(docs + "/slave.rules", "UNIVERSE\t" + u + "\nGROUP\tRemote\n");
    write_file(docs + "/unknown.rules", "# a site's rules\nUNIVERSE\t" + u + "\nverify_user\tNO\n");
    write_file(docs + "/stale.rules", "UNIVERSE\t" + stale->universe + "\n");
    write_file(docs + "/gone.rules", "UNIVERSE\t" + u + "/gone\n");
    write_file(docs + "/nouniverse.rules", "GROUP\tBugs\n");
    write_file(docs + "/" + Odd_rules, "MODE\tEnhanced\nUNIVERSE\t" + u + "\nUNKNOWN\tvalue\n");
    write_file(docs + "/VK_invalid_users", "intruder\n");
    write_file(docs + "/page.html",
               "<!DOCTYPE html>\n<html><head><title>Fixture</title></head><body>\n"
               "<form onsubmit=\"document.getElementById('out').textContent = 'Hello, ' + "
               "document.getElementById('who').value; return false\">\n"
               "<input id=\"who\" type=\"text\"><button id=\"go\" type=\"submit\">Go</button></form>\n"
               "<p id=\"out\">nobody yet</p>\n"
               "<button id=\"warn\" onclick=\"alert('Careful: ' + document.getElementById('who').value)\">Warn"
               "</button>\n</body></html>\n");
    ASSERT_TRUE(web->start()) << web->server_output();
    // A web session of the server's own, for the requests that pass the
    // login gate: their answers are the start-up's and the dispatch's.
    WireClient login;
    ASSERT_TRUE(login.open(servers->server_port()));
    webtest::login_t l = webtest::z_identify(login, webtest::web_identity(41, "ann"), "ann", 5, 1440);
    ASSERT_EQ(l.status, 0);
    zid = l.zid;
  }
  static void TearDownTestSuite()
  {
    delete browser;
    delete web;
    delete stale;
    delete servers;
    browser = nullptr;
    web = nullptr;
    stale = nullptr;
    servers = nullptr;
  }
  void SetUp() override { ASSERT_NE(web, nullptr); }

  static ServerRig *servers;
  static TempUniverse *stale;
  static WebRig *web;
  static Browser *browser;
  static std::string zid;
};

ServerRig *WebServer::servers = nullptr;
TempUniverse *WebServer::stale = nullptr;
WebRig *WebServer::web = nullptr;
Browser *WebServer::browser = nullptr;
std::string WebServer::zid;

TEST_F(WebServer, StartUpAnswersAlikeDirectlyAndThroughTheWebServer)
{
  const std::string List_page = "<the list page>";
  const std::string docs = web->docs();
  const std::string u = servers->universe;
  struct Case {
    const char *name;
    std::string query;
    std::string page;
    int status;
  } cases[] = {
      {"unknown command, escaped", "Zcmd=%3Cb%3Ex", "Fatal error: Unidentified Zcmd \"&lt;b&gt;x\"\n", 255},
      // The list page of the rig's empty group (its bytes are the list's
      // tests' to check).
      {"no command is the list", "", List_page, 0},
      {"a longer name reaches the list", "Zcmd=listing", List_page, 0},
      {"a name short of its row", "Zcmd=num_for", "Fatal error: Unidentified Zcmd \"num_for\"\n", 255},
      {"the group of the rules is missing", "Zrules=bugs.rules",
       shipped_error_page("<H2>Error: init_data: issues group ++ISSUES++.Bugs not found!\n</H2>\n"), 1},
      {"a slave site", "Zrules=slave.rules",
       shipped_error_page("<H2>Error: IssueVantik can only connect to a Master site!</H2>\n"), 0},
      {"an unknown keyword, and the run goes on", "Zrules=unknown.rules&Zcmd=x",
       "<H2>Error: Unrecognized rule at line 3 in file unknown.rules</H2>\n"
       "Fatal error: Unidentified Zcmd \"x\"\n",
       255},
      {"a stale Server_status", "Zrules=stale.rules",
       shipped_error_page("<H2>Error: Database server is not running for " + stale->universe + "\n</H2>\n"), 0},
      {"no Server_status", "Zrules=gone.rules",
       u + "/gone: Server_status file is missing.  POSSIBLY the database server is not running. \n", 0},
      {"no UNIVERSE", "Zrules=nouniverse.rules",
       "<H2>Rules File Error</H2>\n<B>FATAL!</B> No UNIVERSE rule defined in rules file "
       "nouniverse.rules.<H2>Error: No UNIVERSE rule defined in rules file nouniverse.rules.</H2>\n",
       255},
      {"a missing rules file", "Zrules=none%26more",
       "<H2>Rules File Error</H2>\nCould not find rules file \"none&amp;more\".\n", 255},
      {"a rules file outside", "Zrules=..%2F..%2Fetc%2Fpasswd",
       "<H2>Rules File Error</H2>\nCould not find rules file \"../../etc/passwd\".\n", 255},
      {"an absolute rules path", "Zrules=%2Fetc%2Fpasswd",
       "<H2>Rules File Error</H2>\nCould not find rules file \"/etc/passwd\".\n", 255},
      {"a .. part inside the documents", "Zrules=a%2F..%2Frules",
       "<H2>Rules File Error</H2>\nCould not find rules file \"a/../rules\".\n", 255},
  };
  std::vector<CgiRun> runs;
  for (const Case &c : cases) {
    runs.push_back(web->cgi_get(c.query));
    runs.back().env.set("HTTP_COOKIE", "Zid=" + zid);
  }
  std::vector<CgiResult> direct = web->run_cgi_all(runs);
  for (size_t i = 0; i < direct.size(); i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(direct[i].headers, Vk_header_block);
    const bool list = c.page == List_page;
    if (list) {
      EXPECT_NE(direct[i].page.find("<H3 ALIGN=left>0 known, 0 in list</H3>\n"), std::string::npos) << direct[i].page;
      EXPECT_EQ(html_lint(direct[i].page), "");
    } else {
      EXPECT_EQ(direct[i].page, c.page);
    }
    EXPECT_EQ(direct[i].status, c.status);
    HttpResponse served = web->get_with(std::string(WebRig::script_name()) + "?" + c.query, {"Cookie: Zid=" + zid});
    EXPECT_EQ(served.status, 200) << served.headers;
    EXPECT_NE(served.headers.find("\r\nContent-type: text/html\r\n"), std::string::npos) << served.headers;
    EXPECT_EQ(served.body, list ? direct[i].page : c.page);
  }
  // A page with a header file holds the report right after it: one
  // document.
  const std::string report = "<H2>Error: Unrecognized rule at line 3 in file unknown.rules</H2>\n";
  HttpResponse listed = web->get_with(std::string(WebRig::script_name()) + "?Zrules=unknown.rules",
                                      {"Cookie: Zid=" + zid});
  EXPECT_EQ(html_lint(listed.body), "");
  EXPECT_EQ(listed.body.find("<HTML>"), listed.body.rfind("<HTML>")) << listed.body;
  EXPECT_NE(listed.body.find("</TABLE>\n" + report), std::string::npos) << listed.body;
  EXPECT_LT(listed.body.find(report), listed.body.find("<H3 ALIGN=left>0 known, 0 in list</H3>\n")) << listed.body;
  // POSTed fields reach the program the same way.
  HttpResponse posted = web->post(WebRig::script_name(), "Zrules=bugs.rules",
                                  "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(posted.body, cases[4].page);
  // lighttpd refuses a URL holding %00 itself (400); in a body the program
  // meets the NUL byte and reads no rules file.
  posted = web->post(WebRig::script_name(), "Zrules=rules%00.txt");
  EXPECT_EQ(posted.body, "<H2>Rules File Error</H2>\nCould not find rules file \"rules\".\n");
  // Without a session the gate answers with the login page (this
  // installation has no password file).
  HttpResponse gate = web->get(std::string(WebRig::script_name()) + "?Zcmd=x");
  EXPECT_NE(gate.body.find("<H1 ALIGN=right>No password file. 'guest' logins only</H1>"), std::string::npos)
      << gate.body;
  // The log holds each request line whole, query and all.
  const std::string line = "\"GET /cgi-bin/IssueVantik?Zrules=slave.rules HTTP/1.0\" 200";
  const std::string log = web->access_log_with(line);
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(WebServer, RulesAndRefusedUsersAreNeverServed)
{
  struct Case {
    const char *path;
    int status;
  } cases[] = {
      {"/Quarn_vk_lib/rules", 403},
      {"/Quarn_vk_lib/default/rules", 403},
      {"/Quarn_vk_lib/bugs.rules", 403},
      {"/Quarn_vk_lib/VK_invalid_users", 403},
      {"/Quarn_vk_lib/page.html", 200},
  };
  for (const Case &c : cases) {
    HttpResponse r = web->get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body.find("UNIVERSE"), std::string::npos) << c.path;
    EXPECT_EQ(r.body.find("intruder"), std::string::npos) << c.path;
  }
}

TEST_F(WebServer, ChromiumReadsThePages)
{
  browser = new Browser();
  ASSERT_TRUE(browser->start()) << browser->error();

  ASSERT_TRUE(browser->open(web->url("/Quarn_vk_lib/page.html")));
  EXPECT_EQ(browser->text("#out"), "nobody yet");
  ASSERT_TRUE(browser->type("#who", "Ada"));
  ASSERT_TRUE(browser->click("#go"));
  EXPECT_EQ(browser->text("#out"), "Hello, Ada");
  EXPECT_NE(browser->dom().find("<p id=\"out\">Hello, Ada</p>"), std::string::npos);
  ASSERT_TRUE(browser->click("#warn"));
  std::string alert;
  ASSERT_TRUE(browser->alert_text(&alert));
  EXPECT_EQ(alert, "Careful: Ada");
  ASSERT_TRUE(browser->accept_alert());
  EXPECT_FALSE(browser->alert_text(&alert)) << "no alert is left open";
  TempDir shots;
  ASSERT_TRUE(browser->screenshot(shots.file("page.png")));
  EXPECT_EQ(read_file(shots.file("page.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");

  // A report of the program in the Enhanced mode is an alert whose text is
  // the message whole, quotes, backslash and tag included. The request
  // carries the session in a cookie the page sets.
  ASSERT_TRUE(browser->eval("document.cookie = 'Zid=" + zid + "; path=/'; return 1"));
  ASSERT_TRUE(browser->open(web->url(std::string(WebRig::script_name()) + "?Zrules=" + Odd_rules_query + "&Zcmd=x")));
  ASSERT_TRUE(browser->alert_text(&alert));
  EXPECT_EQ(alert, "Unrecognized rule at line 3 in file " + std::string(Odd_rules));
  ASSERT_TRUE(browser->accept_alert());
  std::string body;
  ASSERT_TRUE(browser->eval("return document.body.innerText", &body));
  EXPECT_EQ(body, "Fatal error: Unidentified Zcmd \"x\"");

  // In the Generic mode the report is a heading of the page it came with.
  ASSERT_TRUE(browser->open(web->url(std::string(WebRig::script_name()) + "?Zrules=unknown.rules")));
  ASSERT_TRUE(browser->eval("return document.body.innerText", &body));
  const size_t report = body.find("Error: Unrecognized rule at line 3 in file unknown.rules\n");
  EXPECT_NE(report, std::string::npos) << body;
  EXPECT_LT(report, body.find("0 known, 0 in list")) << body;
}

} // namespace
