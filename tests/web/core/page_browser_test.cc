// Pages as headless Chromium meets them behind the rig's lighttpd: the
// Enhanced mode's error alert read whole (quotes, backslash, line end and a
// closing script tag in the message), links that carry the control fields,
// the glyph images, and the Cancel form, which POSTs its fields so that the
// session id never reaches a URL. Pages of the page unit made in this process
// are served as files of the documents directory; the program's own answers
// come through lighttpd.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "browser.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "page.h"
#include "page_links.h"
#include "rules.h"
#include "vk_startup.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// A query value, percent-encoded.
std::string encoded(const std::string &text)
{
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

// One lighttpd, one Chromium and a universe whose central server is not
// running, shared by the tests of this file.
class PageInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    stale = new TempUniverse();
    write_file(stale->universe + "/Server_status",
               "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\t127.0.0.1\nQUARN_PORT_NUMBER:\t" +
                   std::to_string(stale->port()) + "\nQUARN_KID_NUMBER:\t" + std::to_string(stale->port() + 1) +
                   "\n");
    web = new WebRig(stale->env());
    ASSERT_TRUE(web->start()) << web->server_output();
    browser = new Browser();
    ASSERT_TRUE(browser->start()) << browser->error();
    // The page unit of this process writes pages for the rig's documents.
    setenv("DOCUMENT_ROOT", web->doc_root().c_str(), 1);
    Settings.url = WebRig::script_name();
  }
  static void TearDownTestSuite()
  {
    delete browser;
    delete web;
    delete stale;
    browser = nullptr;
    web = nullptr;
    stale = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(web, nullptr);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->running());
  }
  // Writes a page of the page unit into the documents; its URL.
  static std::string serve(const std::string &name, void (*body)())
  {
    const std::string path = web->docs() + "/" + name;
    cgiOutput = fopen(path.c_str(), "w");
    body();
    fclose(cgiOutput);
    cgiOutput = nullptr;
    return web->url("/Quarn_vk_lib/" + name);
  }
  std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(browser->eval(script, &value)) << browser->error();
    return value;
  }

  static TempUniverse *stale;
  static WebRig *web;
  static Browser *browser;
};

TempUniverse *PageInBrowser::stale = nullptr;
WebRig *PageInBrowser::web = nullptr;
Browser *PageInBrowser::browser = nullptr;

const char Odd_message[] = "It said \"no\" to C:\\temp\nand to </script><b>'s end";

TEST_F(PageInBrowser, TheEnhancedModesAlertHoldsTheWholeMessage)
{
  // A page the page unit writes.
  Page_mode = 'E';
  const std::string url = serve("alert.html", [] {
    page_header(PAGE_MAIN);
    page_error(Odd_message);
    page_puts("<P id=\"after\">the page goes on</P>\n");
    page_footer(PAGE_MAIN);
  });
  Page_mode = '\0';
  EXPECT_EQ(html_lint(read_file(web->docs() + "/alert.html")), "");
  ASSERT_TRUE(browser->open(url)) << browser->error();
  std::string alert;
  ASSERT_TRUE(browser->alert_text(&alert)) << browser->error();
  EXPECT_EQ(alert, Odd_message);
  ASSERT_TRUE(browser->accept_alert());
  EXPECT_FALSE(browser->alert_text(&alert)) << "one alert, and the page's text is no script";
  EXPECT_EQ(browser->text("#after"), "the page goes on");

  // A run of the program through lighttpd: a rules file whose path holds
  // what the alert's string must escape reports its unknown line.
  const std::string odd_dir = "q\"\\<";
  const std::string rules = odd_dir + "/script>/odd.rules";
  write_file(web->docs() + "/" + rules, "MODE\tEnhanced\nUNIVERSE\t" + stale->universe + "\nBOGUS\tx\n");
  ASSERT_TRUE(browser->open(web->url(std::string(WebRig::script_name()) + "?Zrules=" + encoded(rules))));
  ASSERT_TRUE(browser->alert_text(&alert)) << browser->error();
  EXPECT_EQ(alert, "Unrecognized rule at line 3 in file " + std::string(rules));
  ASSERT_TRUE(browser->accept_alert());
  // The report waited for the error page's header: one document holds the
  // alert and the error.
  const std::string shown = eval("return document.body.innerText");
  EXPECT_NE(shown.find("Quarn Issues: Error"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nError: Database server is not running for " + stale->universe + "\n"), std::string::npos)
      << shown;
  EXPECT_EQ(eval("return document.scripts.length"), "1");

  HttpResponse r = web->get(std::string(WebRig::script_name()) + "?Zrules=" + encoded(rules));
  EXPECT_EQ(html_lint(r.body), "");
  EXPECT_EQ(r.body.find("<HTML>"), r.body.rfind("<HTML>")) << r.body;
  EXPECT_LT(r.body.find("<BODY"), r.body.find("<SCRIPT")) << r.body;
  for (const char *line : {"Content-type: text/html", "Cache-Control: no-store", "Referrer-Policy: no-referrer",
                           "X-Content-Type-Options: nosniff", "X-Frame-Options: DENY"})
    EXPECT_NE(r.headers.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n" << r.headers;
}

TEST_F(PageInBrowser, LinksImagesAndTheCancelForm)
{
  // The Cancel form leads to a rules file that reports itself, so the page
  // shows which fields arrived.
  write_file(web->docs() + "/cancel.rules", "UNIVERSE\t" + stale->universe + "\nCANCELLED\tyes\n");
  snprintf(Zcmd, sizeof Zcmd, "%s", "list");
  snprintf(Zrules, sizeof Zrules, "%s", "cancel.rules");
  snprintf(Zcn, sizeof Zcn, "%s", "20");
  snprintf(Zf, sizeof Zf, "%s", "a b&c");
  snprintf(Zdays, sizeof Zdays, "%s", "YES");
  snprintf(Zid, sizeof Zid, "%s", "ann*=*=*=*=*=3*=*=*=*=*=1700000000");
  const std::string url = serve("links.html", [] {
    page_header(PAGE_MAIN);
    put_text_link("Next", "next cluster", nullptr);
    put_image_link("glyphs/empty.gif", "empty", "ID=\"relative\"", "filter", "fs_form");
    put_image_link("/glyphs/empty.gif", "empty", "ID=\"rooted\"", nullptr, "list");
    put_cancel_form();
    page_footer(PAGE_MAIN);
  });
  EXPECT_EQ(html_lint(read_file(web->docs() + "/links.html")), "");
  ASSERT_TRUE(browser->open(url)) << browser->error();
  const std::string query = "?Zcmd=%s&Zrules=cancel.rules&Zcn=20&Zf=a%20b%26c&Zdays=YES";
  auto with = [&](const std::string &cmd) {
    std::string q = query;
    return q.replace(q.find("%s"), 2, cmd);
  };
  EXPECT_EQ(eval("return document.links.length"), "3");
  EXPECT_EQ(eval("return document.links[0].pathname + document.links[0].search"),
            std::string(WebRig::script_name()) + with("list"));
  EXPECT_EQ(eval("return document.links[1].search"), with("fs_form"));
  EXPECT_EQ(eval("return document.links[2].search"), with("list"));
  // Both image paths reach the glyph, and it loads.
  for (const char *id : {"relative", "rooted"}) {
    const std::string img = std::string("document.getElementById('") + id + "')";
    EXPECT_TRUE(wait_until([&] { return eval("return " + img + ".complete") == "True"; })) << id;
    EXPECT_EQ(eval("return " + img + ".naturalWidth"), "1") << id;
    EXPECT_EQ(eval("return new URL(" + img + ".src).pathname"), "/Quarn_vk_lib/glyphs/empty.gif") << id;
  }

  ASSERT_TRUE(browser->click("input[value=Cancel]")) << browser->error();
  std::string shown;
  EXPECT_TRUE(wait_until([&] {
    shown = eval("return document.body ? document.body.innerText : ''");
    return shown.find("Unrecognized rule") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("Unrecognized rule at line 2 in file cancel.rules"), std::string::npos)
      << shown;
  // The fields went in the body: the log's request line holds no query, and
  // nothing of the session id.
  const std::string log = web->access_log_with("\"POST /cgi-bin/IssueVantik HTTP/1.1\"");
  EXPECT_NE(log.find("\"POST /cgi-bin/IssueVantik HTTP/1.1\""), std::string::npos) << log;
  EXPECT_EQ(log.find("ann*"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zid"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zrules=cancel.rules"), std::string::npos) << log;
}

} // namespace
