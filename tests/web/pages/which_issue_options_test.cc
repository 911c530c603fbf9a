// The Which Issue page and the User Options page, as the program writes them
// (direct runs) and as Chromium uses them behind the rig's lighttpd, against
// the real login manager, central server and server_kid: a group of 30
// issues, one of them hidden by the system filter of one user. Every page is
// parsed with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// Plants 30 issues, logs in three users with different rights and checks the Which Issue and User
// Options pages against them. In a direct test post() builds a run with one user's session,
// pages() runs and lints the batch, and h1(), h2(), lines() and count() pick out what is compared.
// Cluster size and mode reach a direct run as the Zcs and Zmode fields, so each run must name the
// ones it wants or take the defaults. The browser test follows the same options from page to page
// by real links and buttons.
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "STATE\tState\tnew,open\n"
                          "CHECK_BOX\tHidden\tyes\n"
                          "TEXT_PANE\tTEXT1\tProblem\n"
                          "TEXT_PANE\tTEXT2\tSolution\n";
// More than the 20 lines a list shows by default and the 25 the options tests ask for, so both
// sizes really cut the list. At 25 the second page is left with 5.
constexpr int Issue_count = 30;
// bob's system filter hides it.
constexpr int Hidden = 12;

// Pads the number with dots to three places: 7 gives I...-..7 and 12 gives I...-.12. Keep k below
// 1000, because with four digits the unsigned subtraction wraps round and the string constructor
// throws.
std::string name(int k)
{
  std::string n = std::to_string(k);
  return "I...-" + std::string(3 - n.size(), '.') + n;
}

// The issues differ only in their title and in Hidden, which is 1 for issue 12 and 0 for the
// others.
std::string info(int k)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
         "NUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tnew\t\t2024/01/01,10:00:00 ann\n"
         "ATTRIBUTE\tTitle\t\tIssue " +
         std::to_string(k) + "\nATTRIBUTE\tHidden\t\t" + (k == Hidden ? "1" : "0") + "\n";
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The tests tell the two modes apart by counting this tag: the options page has it once in the
// Enhanced mode and not at all in the Generic one.
const char Cell_table[] = "<TABLE CELLSPACING=0 CELLPADDING=0>";

// Moves on by one character after a hit, so overlapping hits count as well: "aa" occurs twice in
// "aaa".
size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// The three users cover three cases: ann may view issues and has no system filter, bob may view
// them but has one, and rex can log in but is not on the access list. Their sessions are made once
// and shared by the tests.
class WhichIssueAndOptions : public ::testing::Test {
 protected:
  // Group files are written before the servers start and rules files before the web server does,
  // and the logins come last since they go through it.
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    const std::string g = rig->servers.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    // Names ann and bob but not rex, which is what WithoutTheRightToView depends on.
    write_file(g + "/Tables/Access_list", "Issue_view\tann bob\n");
    for (int k = 1; k <= Issue_count; k++) {
      write_file(g + "/Info/" + name(k), info(k));
      write_file(g + "/Latest/" + name(k) + ".1", "problem\n");
      write_file(g + "/Latest/" + name(k) + ".2", "solution\n");
    }
    const std::string u = rig->servers.universe;
    // The file name ends in bob, so the filter is his alone: issue 12 is refused to him, while ann
    // opens it by number.
    write_file(u + "/Vantik/user/sys_filter.++ISSUES++.bob",
               "DATABASE\t" + u + "\t++ISSUES++\nFILTER\tHidden\t0\t0\n");
    ASSERT_TRUE(rig->start());
    rig->rules("gen.rules", "");
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    // This order fixes the places in zids: ann 0, bob 1, rex 2. post() has the same places written
    // in, so change both together.
    for (const char *user : {"ann", "bob", "rex"})
      zids.push_back(login(user, std::string(user) + "pw1"));
  }
  // Besides the pointers, zids must be emptied, because the set-up appends to it. In a repeated
  // run the old ids would otherwise keep places 0 to 2 and post() would send those.
  static void TearDownTestSuite()
  {
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
    zids.clear();
  }
  // An empty id means that a user's login failed. It is caught here, before the missing session
  // shows up as a puzzling difference between pages.
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    for (const std::string &z : zids)
      ASSERT_FALSE(z.empty());
  }

  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  // Picks the session by user name; a name other than ann or bob gets the one of rex.
  static CgiRun post(const Fields &fields, const std::string &user = "ann")
  {
    CgiRun run = rig->web->cgi_post(form_body(fields));
    const size_t k = user == "ann" ? 0 : user == "bob" ? 1 : 2;
    run.env.set("HTTP_COOKIE", "Zid=" + zids[k]);
    return run;
  }
  // Checks the markup but not the status, because one batch can mix pages that succeed with pages
  // that end in 255. The callers compare the status themselves.
  static std::vector<CgiResult> pages(const std::vector<CgiRun> &runs)
  {
    std::vector<CgiResult> out = rig->web->run_cgi_all(runs);
    for (const CgiResult &r : out)
      EXPECT_EQ(html_lint(r.page), "") << r.page;
    return out;
  }
  // Returns a marker when there is no H1, so a table row can state that none is expected, as on
  // the error pages.
  static std::string h1(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h1");
    return h.empty() ? "<no H1>" : h.front();
  }
  // As h1(). Only the first H2 is looked at, so a second one would go unnoticed.
  static std::string h2(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h2");
    return h.empty() ? "<no H2>" : h.front();
  }
  // The issue lines of a list page.
  static size_t lines(const std::string &page)
  {
    // Counts links to issue forms, so it relies on the list giving each issue one such link. On an
    // error page the result is 0.
    return html_texts(page, "//a[contains(@href,'Zcmd=form_')]").size();
  }
  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  // Starts Chromium when a test first needs it. The check does not stop the test, because a fatal
  // ASSERT cannot be used in a function that returns a reference.
  static Browser &chromium()
  {
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
    }
    return *browser;
  }
  // Values come back as text, which is why the browser test compares line counts with "20" and
  // "25" in quotes.
  static std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }

  static WebLoginRig *rig;
  static Browser *browser;
  // One session id for each user, in the order of the logins; post() turns a user name into the
  // index.
  static std::vector<std::string> zids;
};

WebLoginRig *WhichIssueAndOptions::rig = nullptr;
Browser *WhichIssueAndOptions::browser = nullptr;
std::vector<std::string> WhichIssueAndOptions::zids;

// "num_form": the number field and the command it submits, in both modes.
TEST_F(WhichIssueAndOptions, TheWhichIssuePage)
{
  // The same page under both rules files; the checks below are identical, so the mode must make no
  // difference to this block.
  const std::vector<CgiResult> got = pages(
      {post({{"Zcmd", "num_form"}, {"Zrules", "gen.rules"}}), post({{"Zcmd", "num_form"}, {"Zrules", "enh.rules"}})});
  for (const CgiResult &r : got) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(h1(r.page), "Which Issue");
    EXPECT_EQ(html_texts(r.page, "//form[1]//input[@name='Zcmd']/@value"), std::vector<std::string>{"selectissue"});
    // The bound of 8 holds only for typing in a browser. SelectingByNumber posts longer texts
    // directly, so the program has to cope with them itself.
    EXPECT_EQ(html_texts(r.page, "//input[@name='issuenum']/@maxlength"), std::vector<std::string>{"8"});
    EXPECT_NE(r.page.find("<CENTER>\n<p>\nIssue Number: <INPUT TYPE=text NAME=\"issuenum\" VALUE=\"\" MAXLENGTH=8 "
                          "SIZE=8>\n</p>\n<p>\n<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n<INPUT TYPE=\"reset\" "
                          "VALUE=\"Reset\">\n</p>\n</CENTER>\n</FORM>\n\n"),
              std::string::npos)
        << r.page;
    // The Cancel form leads back to the list.
    EXPECT_EQ(html_texts(r.page, "//form[2]//input[@name='Zcmd']/@value"), std::vector<std::string>{"list"});
  }
}

// "selectissue": the number typed, the user's system filter, the issue's
// existence and the field's bounds.
TEST_F(WhichIssueAndOptions, SelectingByNumber)
{
  // In each row one heading is real and the other is the marker for a missing one: an opened issue
  // shows its name as H1, a refusal shows its message as H2. The digits are picked out of the
  // typed text, so "#7 please" opens issue 7.
  const struct {
    const char *what;
    // The user decides which message a missing issue gets. For 99, ann is told of problems getting
    // its info, while bob, who has a system filter, is told that it could not be located.
    const char *user;
    const char *typed; // nullptr: no field
    // The last three digits go behind the dash and the rest in front of it: 99 becomes I...-.99,
    // and 1234567 becomes I1234-567, which is one character longer. 99999999999 does not fit a
    // 32-bit int and is expected to be called invalid, not cut down to some other number.
    std::string h1, h2;
    int status;
  } rows[] = {
      {"a number", "ann", "12", name(12), "<no H2>", 0},
      {"digits among other text", "ann", "#7 please", name(7), "<no H2>", 0},
      {"no digits", "ann", "abc", "<no H1>", "Invalid issue number [abc]", 255},
      {"typed markup is text", "ann", "<b>x", "<no H1>", "Invalid issue number [<b>x]", 255},
      {"zero", "ann", "000", "<no H1>", "Invalid issue number [000]", 255},
      {"no such issue, no system filter", "ann", "99", "<no H1>", "Problems getting info on " + name(99), 255},
      {"beyond six digits: the name grows", "ann", "1234567", "<no H1>", "Problems getting info on I1234-567", 255},
      {"beyond an int", "ann", "99999999999", "<no H1>", "Invalid issue number [99999999999]", 255},
      {"the system filter hides it", "bob", "12", "<no H1>",
       "ERROR: User [bob] is NOT authorized to view/modify selected issue [" + name(12) + "]", 255},
      {"the system filter passes it", "bob", "13", name(13), "<no H2>", 0},
      {"a system filter and no such issue", "bob", "99", "<no H1>",
       "ERROR: Could not locate selected issue [" + name(99) + "]", 255},
      {"20 characters", "ann", "12345678901234567890", "<no H1>", "ERROR:  Problems getting issue number", 255},
      {"empty", "ann", "", "<no H1>", "ERROR:  Problems getting issue number", 255},
      {"missing", "ann", nullptr, "<no H1>", "ERROR:  Problems getting issue number", 255},
  };
  std::vector<CgiRun> runs;
  for (const auto &r : rows) {
    Fields f = {{"Zcmd", "selectissue"}, {"Zrules", "gen.rules"}};
    // A null leaves the field out altogether, which is a different request from an empty value,
    // though both are expected to end in the same message.
    if (r.typed != nullptr)
      f.push_back({"issuenum", r.typed});
    runs.push_back(post(f, r.user));
  }
  const std::vector<CgiResult> got = pages(runs);
  for (size_t i = 0; i < std::size(rows); i++) {
    // Names the row in the failure output, since the checks below look alike for all rows.
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(got[i].status, rows[i].status) << got[i].err;
    EXPECT_EQ(h1(got[i].page), rows[i].h1);
    EXPECT_EQ(h2(got[i].page), rows[i].h2) << got[i].page;
  }
  // The error page is the error header and footer around the block, with
  // the typed text escaped.
  EXPECT_EQ(got[3].page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "ann"}}) +
                             "<H2>Invalid issue number [&lt;b&gt;x]</H2>\n" +
                             shipped_page_file("issues_error_footer.html"));
  // The form found by number is the issue's own form.
  EXPECT_EQ(html_texts(got[0].page, "//input[@name='issue_name']/@value"), std::vector<std::string>{name(12)});
}

// A user the access list does not let view issues gets no form by number.
TEST_F(WhichIssueAndOptions, WithoutTheRightToView)
{
  // Issue 3 exists and no filter hides it, so the access list is the only thing in the way. The
  // status here is 1, not the 255 of the number errors.
  const CgiResult r = pages({post({{"Zcmd", "selectissue"}, {"Zrules", "gen.rules"}, {"issuenum", "3"}}, "rex")})[0];
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(h1(r.page), "<no H1>");
  EXPECT_EQ(h2(r.page), "Error: Sorry, based on the Access_list you are not allowed to view issues.");
}

// "opt_form": the current cluster size and mode, as the form shows them.
TEST_F(WhichIssueAndOptions, TheOptionsPage)
{
  // Three ways to arrive at the options: from the rules file alone, with a cluster size handed on
  // in Zcs, and with a mode handed on in Zmode.
  const std::vector<CgiResult> got =
      pages({post({{"Zcmd", "opt_form"}, {"Zrules", "gen.rules"}}),
             post({{"Zcmd", "opt_form"}, {"Zrules", "enh.rules"}, {"Zcs", "7"}}),
             post({{"Zcmd", "opt_form"}, {"Zrules", "enh.rules"}, {"Zmode", "G"}})});
  // Without Zcs the size is 20. The last row runs under enh.rules and still wants Generic and no
  // cell table, because Zmode G outweighs the mode in the rules file.
  const struct {
    std::string size, mode;
    size_t tables;
  } want[] = {{"20", "Generic", 0}, {"7", "Enhanced", 1}, {"20", "Generic", 0}};
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    const std::string &p = got[i].page;
    EXPECT_EQ(h1(p), "User Options");
    EXPECT_EQ(html_texts(p, "//input[@name='clustersize']/@value"), std::vector<std::string>{want[i].size});
    EXPECT_EQ(html_texts(p, "//select[@name='mode']/option[@selected]/@value"),
              std::vector<std::string>{want[i].mode});
    // Both modes are offered in the same order whichever is selected; only the selected mark
    // moves.
    EXPECT_EQ(html_texts(p, "//select[@name='mode']/option/@value"),
              (std::vector<std::string>{"Enhanced", "Generic"}));
    EXPECT_EQ(html_texts(p, "//form[1]//input[@name='Zcmd']/@value"), std::vector<std::string>{"options"});
    EXPECT_EQ(count(p, Cell_table), want[i].tables);
  }
  EXPECT_NE(got[1].page.find("<TABLE CELLSPACING=0 CELLPADDING=0>\n<TR>\n<TD>Cluster Size: <INPUT TYPE=text "
                             "NAME=\"clustersize\" VALUE=\"7\" MAXLENGTH=8 SIZE=8></TD>\n<TD> Mode: </TD>\n"
                             "<TD><SELECT NAME=\"mode\" SIZE=\"1\">\n<OPTION SELECTED VALUE=\"Enhanced\" >Enhanced\n"
                             "<OPTION  VALUE=\"Generic\" >Generic\n</SELECT>\n</TD> </TR>\n\n</TABLE>\n"),
            std::string::npos)
      << got[1].page;
}

// "options": the cluster size and mode hold on the pages that follow; bad
// values get their error pages.
TEST_F(WhichIssueAndOptions, SettingTheOptions)
{
  // A null size sends no clustersize field at all. The lambda needs no capture, because post() is
  // a static member.
  const auto set = [](const char *size, const char *mode, const char *rules = "enh.rules") {
    Fields f = {{"Zcmd", "options"}, {"Zrules", rules}, {"mode", mode}};
    if (size != nullptr)
      f.push_back({"clustersize", size});
    return post(f);
  };
  // The positions carry meaning: got[0] and got[1] are accepted, and everything from got[2] on is
  // refused. A new good case in between would upset the loops below.
  const std::vector<CgiResult> got = pages({set("25", "Enhanced"), set("25", "Generic"), set("2x", "Enhanced"),
                                            set("", "Enhanced"), set(nullptr, "Enhanced"),
                                            set(std::string(200, '9').c_str(), "Enhanced"), set("5", "Other"),
                                            set("5", "generic")});
  // The list with 25 lines; its links carry the size and the mode on.
  for (int k : {0, 1}) {
    SCOPED_TRACE(k);
    const std::string &p = got[static_cast<size_t>(k)].page;
    EXPECT_EQ(got[static_cast<size_t>(k)].status, 0) << got[static_cast<size_t>(k)].err;
    EXPECT_EQ(lines(p), 25u) << p;
    // The form sends the mode as a whole word, while the links carry a single letter: Enhanced
    // becomes E and Generic becomes G.
    const std::string mode = k == 0 ? "E" : "G";
    const std::vector<std::string> next = html_texts(p, "//a[contains(@href,'Zcmd=list')]/@href");
    // Fatal, because next[0] is read right after it.
    ASSERT_FALSE(next.empty());
    // The ampersand belongs to the check: without it a size of 250 would pass as 25.
    EXPECT_NE(next[0].find("Zcs=25&"), std::string::npos) << next[0];
    EXPECT_NE(next[0].find("Zmode=" + mode), std::string::npos) << next[0];
  }
  // heads[0] belongs to got[2], hence the i - 2 below. Only "2x", which arrives but is no number,
  // is called not numeric; an empty size, a missing one and one of 200 nines all count as not
  // retrieved. The mode must match in case, so "generic" is refused like "Other".
  const std::string heads[] = {"Cluster Size must be numeric.", "Problems retrieving Cluster Size.",
                               "Problems retrieving Cluster Size.", "Problems retrieving Cluster Size.",
                               "Problems receiving info from form [mode]", "Problems receiving info from form [mode]"};
  for (size_t i = 2; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].status, 255);
    EXPECT_EQ(h2(got[i].page), heads[i - 2]);
    EXPECT_EQ(lines(got[i].page), 0u);
  }

  // The pages that follow, with the fields the list handed on.
  const std::vector<CgiResult> after =
      pages({post({{"Zcmd", "list"}, {"Zrules", "enh.rules"}, {"Zcs", "25"}, {"Zcn", "25"}, {"Zmode", "E"}}),
             post({{"Zcmd", "match_form"}, {"Zrules", "enh.rules"}, {"Zmode", "G"}}),
             post({{"Zcmd", "match_form"}, {"Zrules", "enh.rules"}}),
             post({{"Zcmd", "form_" + name(3)}, {"Zrules", "enh.rules"}, {"Zmode", "G"}}),
             post({{"Zcmd", "form_" + name(3)}, {"Zrules", "enh.rules"}}),
             post({{"Zcmd", "match_form"}, {"Zrules", "gen.rules"}, {"Zmode", "E"}})});
  // The Enhanced mode's layout: the tables of cells and their label cells.
  EXPECT_EQ(lines(after[0].page), 5u);
  // after[1] and after[3] name Zmode G and come out Generic under enh.rules, and after[5] names E
  // and comes out Enhanced under gen.rules. after[2] and after[4] name no mode and follow
  // enh.rules again, although the same session chose Generic earlier, so the choice lives in the
  // fields and not in the session.
  EXPECT_EQ(count(after[1].page, Cell_table), 0u) << after[1].page;
  // The search text has no closing bracket, so label cells with attributes such as ALIGN are
  // counted too.
  EXPECT_EQ(count(after[1].page, "<TH"), 0u);
  EXPECT_GT(count(after[2].page, Cell_table), 0u);
  EXPECT_GT(count(after[2].page, "<TH"), 0u);
  EXPECT_EQ(count(after[3].page, "<TH"), 0u) << after[3].page;
  EXPECT_GT(count(after[4].page, "<TH"), 0u);
  EXPECT_GT(count(after[5].page, Cell_table), 0u);
}

// Chromium: the Options button, a size and Generic, the list they give and
// a later page; then an issue by its number.
TEST_F(WhichIssueAndOptions, ABrowserSetsOptionsAndOpensAnIssueByNumber)
{
  // Logs in through the page under enh.rules, so the browser begins with the Enhanced mode and the
  // default 20 lines.
  Browser &b = chromium();
  ASSERT_TRUE(b.open(url("Zcmd=list&Zrules=enh.rules")));
  ASSERT_TRUE(b.type("input[name=userid]", "ann"));
  ASSERT_TRUE(b.type("input[name=password]", "annpw1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  // Kept as a string because the same count is taken three times: 20 before the options are set,
  // then 25 on the list they give and 25 again after Cancel.
  const std::string links = "return Array.from(document.querySelectorAll('a')).filter(a => "
                            "a.href.includes('Zcmd=form_')).length";
  EXPECT_EQ(eval(links), "20");
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=opt_form']"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText.trim()"), "User Options");
  EXPECT_EQ(eval("return document.querySelector('select[name=mode]').value"), "Enhanced");
  // The values are assigned by script and not typed, so the size already in the field is replaced
  // whole: 20 becomes 25.
  ASSERT_TRUE(b.eval("document.querySelector('input[name=clustersize]').value = '25'; "
                     "document.querySelector('select[name=mode]').value = 'Generic'; return 1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  EXPECT_EQ(eval(links), "25");
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=match_form']"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText.trim()"), "Text Match");
  // No label cells means that the Generic mode chosen on the options page has reached this one
  // through the list's link.
  EXPECT_EQ(eval("return document.querySelectorAll('th').length"), "0");
  ASSERT_TRUE(b.click_and_wait("input[value=Cancel]"));
  // Cancel has to lead back to a list that still has 25 lines, so leaving a page must not lose the
  // size.
  EXPECT_EQ(eval(links), "25");
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=num_form']"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText.trim()"), "Which Issue");
  ASSERT_TRUE(b.type("input[name=issuenum]", "12"));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  // Issue 12 is the one bob's filter hides; ann has no such filter, so typing its number opens the
  // form.
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), name(12));
}

} // namespace
