// The diagnostic page of "info" as Chromium and lighttpd meet it, against
// the real servers: behind the login gate, only while VK_DEBUG is on, every
// part in its order with the markers of null and empty values, every value
// escaped, and never a password, a secret of the environment or the cookie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

std::string join(const std::vector<std::string> &parts)
{
  std::string out;
  for (const std::string &p : parts)
    out += (out.empty() ? "" : "|") + p;
  return out;
}

// The page's tables, each as its rows' first cells joined by "|", as the
// browser lays them out; the headings likewise.
const char Tables_script[] =
    "return Array.from(document.querySelectorAll('table')).map(t => Array.from(t.rows).map(r => "
    "r.cells[0].innerText.trim()).join('|')).join('\\n')";
const char Headings_script[] =
    "return Array.from(document.querySelectorAll('h1, h3')).map(h => h.innerText.trim()).join('|')";

class DiagnosticPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    ASSERT_TRUE(rig->start());
    rig->rules("diag.rules", "VK_DEBUG\tYES\nACCESS\ta<b & \"c\"\nMETA\tKEYWORDS\tissues, <b>defects</b>\n"
                             "META\tAUTHOR\tQuarn\n");
    rig->rules("quiet.rules", "");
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
  std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(browser->eval(script, &value)) << browser->error();
    return value;
  }
  // The cell beside the row of that name in the page's source.
  static std::string cell(const std::string &page, const std::string &name)
  {
    const std::string row = "<TR>\n    <TD><B> " + name + " </B></TD>\n    <TD>    ";
    size_t at = page.find(row);
    if (at == std::string::npos)
      return "<no row " + name + ">";
    at += row.size();
    return page.substr(at, page.find(" </TD>\n</TR>", at) - at);
  }

  static WebLoginRig *rig;
  static Browser *browser;
};

WebLoginRig *DiagnosticPage::rig = nullptr;
Browser *DiagnosticPage::browser = nullptr;

TEST_F(DiagnosticPage, EveryPartInItsOrderAndNoSecret)
{
  // Without a session: the login page.
  const std::string info_url = rig->web->url(rig->script("Zcmd=info&Zrules=diag.rules&Zf="));
  ASSERT_TRUE(browser->open(info_url));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), "Please enter user information");
  ASSERT_TRUE(browser->type("input[name=userid]", "ann"));
  ASSERT_TRUE(browser->type("input[name=password]", "annpw1"));
  ASSERT_TRUE(browser->click_and_wait("input[value=Login]"));
  std::string zid;
  for (const Browser::Cookie &c : browser->cookies())
    if (c.name == "Zid")
      zid = c.value;
  ASSERT_FALSE(zid.empty());

  ASSERT_TRUE(browser->open(info_url));
  // The session id shows nowhere, as no link carries it.
  EXPECT_EQ(eval("return document.documentElement.outerHTML").find(zid), std::string::npos);
  EXPECT_EQ(eval(Headings_script), join({"IssueVantik information...", "Version Information...", "Env tells us...",
                                         "Here's some of the library globals...",
                                         "A stroll through the library linked list...", "Command line ...",
                                         "Z options...", "Rules file contents...", "META tags from rules file..."}));
  const std::vector<std::string> tables = {
      join({"cgiServerSoftware", "cgiServerName", "cgiGatewayInterface", "cgiServerProtocol", "cgiServerPort",
            "cgiRequestMethod", "cgiPathInfo", "cgiPathTranslated", "cgiScriptName", "cgiQueryString",
            "cgiRemoteHost", "cgiRemoteAddr", "cgiAuthType", "cgiRemoteUser", "cgiRemoteIdent", "cgiContentType",
            "cgiContentLength", "cgiAccept", "cgiUserAgent"}),
      join({"Zcmd", "Zrules", "Zf"}),
      join({"My_prog_name", "Server_hostname", "Quarn_universe_dir", "Server_port", "Server_kid_port"}),
      join({"0: Zcmd", "1: Zrules", "2: Zcs", "3: Zcn", "4: Zf", "5: Zs", "6: Zpw", "7: Zmode", "8: Zv",
            "9: Zdate_mod", "10: Zdays", "11: Zid"}),
      join({"R_universe",           "R_group",           "R_main_header",        "R_main_footer",
            "R_form_header",        "R_form_footer",     "R_error_header",       "R_error_footer",
            "R_fs_header",          "R_fs_footer",       "R_tmatch_header",      "R_tmatch_footer",
            "R_iselect_header",     "R_iselect_footer",  "R_login_header",       "R_login_footer",
            "R_rpt_sel_header",     "R_rpt_sel_footer",  "R_rpt_results_header", "R_rpt_results_footer",
            "R_options_header",     "R_options_footer",  "R_begin_scroller",     "R_prior_scroller",
            "R_next_scroller",      "R_end_scroller",    "R_new_button",         "R_fs_button",
            "R_select_button",      "R_tmatch_button",   "R_date_mod_button",    "R_days_button",
            "R_report_button",      "R_options_button",  "R_disconnect_button",  "R_left_button_params",
            "R_middle_button_params", "R_right_button_params", "R_vk_debug",     "R_vk_log",
            "R_access",             "R_verify_user",     "R_verify_password",    "R_force_login",
            "R_default_user",       "R_cluster_size",    "R_filter",             "R_sort",
            "R_form_readonly",      "R_text_width",      "R_text_height",        "R_style",
            "R_font",               "R_help_dir",        "R_body"}),
      join({"KEYWORDS", "AUTHOR"}),
  };
  std::string all;
  for (const std::string &t : tables)
    all += (all.empty() ? "" : "\n") + t;
  EXPECT_EQ(eval(Tables_script), all);
  EXPECT_EQ(eval("return document.querySelectorAll('table')[4].rows.length"), "55");
  EXPECT_NE(eval("return document.querySelectorAll('pre')[1].innerText").find("QUARN_USER=ann\n"), std::string::npos);

  // The page as the program wrote it, with a User-Agent that is markup and
  // password fields sent by hand.
  HttpResponse r = rig->web->post_with(
      WebRig::script_name(),
      form_body({{"Zcmd", "info"}, {"Zrules", "diag.rules"}, {"Zf", ""}, {"Zpw", "secretpw4"}, {"Zid", zid},
                 {"password", "secretpw1"}, {"new_password", "secretpw2"}, {"ver_password", "secretpw3"},
                 {"mod_password", "on"}}),
      {"Cookie: Zid=" + zid, "User-Agent: <script>x</script>"});
  const std::string &page = r.body;
  EXPECT_EQ(html_lint(page), "");
  EXPECT_NE(page.find("<HTML><HEAD>\n<TITLE>Dump from Issue-Vantik</TITLE></HEAD>\n<BODY BGCOLOR=\"#fff0f0\">\n"
                      "<H1>IssueVantik information...</H1><HR>\n\n<H3>Version Information...</H3>\n<PRE>\n"
                      "v5.4.01</PRE>\n<H3>Env tells us...</H3>\n<PRE>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("</TABLE>\n\n<HR>\n</BODY></HTML>\n"), std::string::npos);
  struct Row {
    const char *name;
    std::string value;
  } const rows[] = {
      {"cgiUserAgent", "\"&lt;script&gt;x&lt;/script&gt;\""},
      {"cgiRequestMethod", "\"POST\""},
      {"cgiRemoteHost", "<EM>(empty string)</EM>"},
      {"cgiRemoteAddr", "\"127.0.0.1\""},
      {"cgiScriptName", std::string("\"") + WebRig::script_name() + "\""},
      {"Zf", "<EM>(empty string)</EM>"},
      {"4: Zf", "<EM>(empty string)</EM>"},
      {"5: Zs", "<EM>(empty string)</EM>"},
      {"0: Zcmd", "\"info\""},
      {"My_prog_name", "\"" + rig->web->doc_root() + WebRig::script_name() + "\""},
      {"Quarn_universe_dir", "\"" + rig->servers.universe + "\""},
      {"Server_port", std::to_string(rig->servers.server_port())},
      {"Server_kid_port", std::to_string(rig->servers.kid_port())},
      {"R_main_header", "<EM>(null)</EM>"},
      {"R_new_button", "<EM>(null)</EM>"},
      {"R_verify_password", "\"YES\""},
      {"R_access", "\"a&lt;b &amp; &quot;c&quot;\""},
      {"R_vk_debug", "\"YES\""},
      {"KEYWORDS", "\"issues, &lt;b&gt;defects&lt;/b&gt;\""},
      // The session id and Zpw: whether they came, never what they hold.
      {"Zid", "<EM>(hidden)</EM>"},
      {"Zpw", "<EM>(hidden)</EM>"},
      {"11: Zid", "<EM>(hidden)</EM>"},
      {"6: Zpw", "<EM>(hidden)</EM>"},
      {"10: Zdays", "<EM>(empty string)</EM>"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(cell(page, row.name), row.value) << row.name;
  EXPECT_NE(cell(page, "cgiContentLength").find_first_of("123456789"), std::string::npos);
  for (const std::string gone :
       {std::string("secretpw"), std::string("<script>x"), std::string("HTTP_COOKIE"), std::string(">password<"),
        std::string("new_password"), std::string("mod_password"), zid})
    EXPECT_EQ(page.find(gone), std::string::npos) << gone;
  // The debug line of the gate says an id came.
  EXPECT_NE(page.find("<!-- zid [(hidden)] zcmd [info] -->\n"), std::string::npos);

  // Directly, with secrets in the environment and markup in the command line.
  CgiRun run = rig->web->cgi_get("Zcmd=info&Zrules=diag.rules");
  run.env.set("HTTP_COOKIE", "Zid=" + zid)
      .set("MY_PASSWORD", "envsecret1")
      .set("API_Token", "envsecret2")
      .set("X_SECRET", "envsecret3")
      .set("QUARN_CIPHER_KEY", "0123456789abcdef")
      .set("HTTP_AUTHORIZATION", "Basic envsecret5")
      .set("PLAIN_VAR", "<i>plain</i>");
  Process p({rig->web->doc_root() + WebRig::script_name(), "<b>arg</b>"}, run.env, rig->web->doc_root() + "/cgi-bin");
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(p.exit_status(), 0);
  const std::string direct = split_cgi_output(p.out()).page;
  EXPECT_EQ(html_lint(direct), "");
  EXPECT_NE(direct.find("\nPLAIN_VAR=&lt;i&gt;plain&lt;/i&gt;\n"), std::string::npos) << direct;
  EXPECT_NE(direct.find("<B>argc = </B>2<BR>\n<B>0</B> - "), std::string::npos);
  EXPECT_NE(direct.find("<B>1</B> - &lt;b&gt;arg&lt;/b&gt;<BR>\n"), std::string::npos);
  for (const std::string gone : {std::string("envsecret"), std::string("0123456789abcdef"), std::string("MY_PASSWORD"),
                                 std::string("HTTP_COOKIE"), zid})
    EXPECT_EQ(direct.find(gone), std::string::npos) << gone;

  // With VK_DEBUG off the session gets an error page instead.
  HttpResponse quiet = rig->web->get_with(rig->script("Zcmd=info&Zrules=quiet.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(quiet.body, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "ann"}}) +
                            "<H2>Error: The diagnostic page is shown only while VK_DEBUG is on in the rules file.</H2>\n" +
                            shipped_page_file("issues_error_footer.html"));
}

} // namespace
