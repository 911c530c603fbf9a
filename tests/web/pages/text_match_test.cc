// The Text Match page and its search, as the program writes them (direct
// runs) and as Chromium uses them behind the rig's lighttpd, against the
// real login manager, central server and server_kid: issues with both text
// panes in the group's Latest directory, a system filter that hides one of
// them and a session sort that is not the names' order. Every page is
// parsed with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser.h"
#include "text_match.h"
#include "text_match_page.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// Plants nine issues in a group on disk, starts the servers once for the fixture, and drives the
// Text Match program both by direct CGI runs and through Chromium. The issue table feeds info()
// and the pane files, and names() turns expected issue numbers into the names a page lists. In a
// direct test search() makes the form fields, post() or get() adds ann's session, pages() runs and
// lints the batch, and results() and count_line() read the answer. The rig, the browser and the
// session are shared by the fixture's tests, while the merge test calls its function directly and
// needs none of them.
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                          "STATE\tState\tnew,open\n"
                          "CHECK_BOX\tHidden\tno\n"
                          "TEXT_PANE\tTEXT1\tProblem\n"
                          "TEXT_PANE\tTEXT2\tSolution\n";
// Indexed by issue_t::severity. Each word must be one that the Severity line of Attributes lists,
// since info() writes it as the attribute's value.
const char *const Severity[] = {"Low", "Medium", "High"};

// One issue to plant. The severity is an index into Severity, and the two panes become the .1 and
// .2 files in Latest.
struct issue_t {
  int severity;
  bool hidden;
  const char *pane1; // nullptr: no file
  const char *pane2;
};
// I...-..1 to I...-..9. The system filter hides 5; the session's sort
// (severity, inverted: every key, the name's too) lists 6 2 7 3 9 8 4 1.
const issue_t Issues[] = {
    {0, false, "The printer jams\nat page two.\n", "Replace the roller.\n"},
    {2, false, "Screen flickers\n", "A printer driver update.\n"},
    {1, false, "printer on fire\n", nullptr},
    {0, false, "Disk full\n", "Delete logs\n"},
    {2, true, "printer printer\n", "roller\n"},
    {2, false, "The PRINTER stops\n", "Replace roller and belt\n"},
    {1, false, nullptr, "roller only\n"},
    {0, false, "a*b (c.d) [e]\n", "x\n"},
    // A text that keeps a pattern of back references busy for hours.
    {0, false, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
     nullptr},
};
// Must equal the number of rows in Issues, which is read as Issues[k - 1] for k from 1 up to this
// count.
constexpr int Issue_count = 9;

// Made for one digit: 6 gives I...-..6, while 10 would give a name one character longer than the
// others.
std::string name(int k)
{
  return "I...-.." + std::to_string(k);
}
// Keeps the order given, because the tests compare whole vectors: names({6, 3, 1}) demands issue 6
// first.
std::vector<std::string> names(std::initializer_list<int> ks)
{
  std::vector<std::string> out;
  for (int k : ks)
    out.push_back(name(k));
  return out;
}
// The angle brackets and the ampersand are there to be escaped: TheSearches looks for the title of
// issue 6 in its escaped form in the raw page.
std::string title(int k)
{
  return "Issue <" + std::to_string(k) + "> & co";
}

// Makes the content of one file in Info. Issue numbers count from 1 and the table from 0, hence
// the k - 1. Hidden comes out as 1 for issue 5 alone, which is what the system filter has to go
// by.
std::string info(int k)
{
  const issue_t &i = Issues[k - 1];
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
         "NUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tnew\t\t2024/01/01,10:00:00 ann\n"
         "ATTRIBUTE\tTitle\t\t" +
         title(k) + "\nATTRIBUTE\tSeverity\t\t" + Severity[i.severity] + "\nATTRIBUTE\tHidden\t\t" +
         (i.hidden ? "1" : "0") + "\n";
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of a submitted page.
Fields search(const std::string &text1, const std::string &text2, const std::string &type = "Either Area (OR)",
              const std::string &key1 = "As is", const std::string &key2 = "As is", bool case1 = false,
              const std::string &rules = "gen.rules")
{
  // The order matters to TheSearches, which reads match_type back as fields[2] and text1 as
  // fields[3]. A field put in front of them would shift both checks.
  Fields f = {{"Zcmd", "match_issues"}, {"Zrules", rules},       {"match_type", type}, {"text1", text1},
              {"match_key1", key1},     {"text2", text2},        {"match_key2", key2}};
  // An unticked HTML checkbox submits nothing, so case off is the absence of the field and not an
  // empty value.
  if (case1)
    f.push_back({"case_sense1", "case_sense1"});
  return f;
}

// The state is static because SetUpTestSuite runs once for the suite, not once for each test. A
// test that changed the group's files would change what the later tests find.
class TextMatchPage : public ::testing::Test {
 protected:
  // The order of steps matters: the group's files are in place before the servers start, the rules
  // files before the web server does, and the login comes last because it goes through that web
  // server. A failed assertion leaves the function at once, with the later steps undone.
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    const std::string g = rig->servers.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    for (int k = 1; k <= Issue_count; k++) {
      write_file(g + "/Info/" + name(k), info(k));
      // A null pane leaves its file out: issue 3 gets no .2 file and issue 7 no .1 file, so the
      // searches also meet issues with a single pane.
      if (Issues[k - 1].pane1 != nullptr)
        write_file(g + "/Latest/" + name(k) + ".1", Issues[k - 1].pane1);
      if (Issues[k - 1].pane2 != nullptr)
        write_file(g + "/Latest/" + name(k) + ".2", Issues[k - 1].pane2);
    }
    const std::string u = rig->servers.universe;
    const std::string section = "DATABASE\t" + u + "\t++ISSUES++\n";
    // This file is named for default and not for ann, yet her searches are expected to obey it, so
    // issue 5 appears in none of the wanted lists.
    write_file(u + "/Vantik/user/sys_filter.++ISSUES++.default", section + "FILTER\tHidden\t0\t0\n");
    write_file(u + "/Vantik/user/filter_sort.ann", section + "FILTER\tSeverity\t1\t\nSORT\tInvert\t1\n");
    ASSERT_TRUE(rig->start());
    rig->rules("gen.rules", "");
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    ann = login("ann", "annpw1");
  }
  // The browser goes first, while the servers it talks to still exist; deleting a null browser
  // does nothing if no test asked for one. The pointers are cleared so that a repeated run of the
  // suite makes a new browser in chromium() instead of using a deleted one.
  static void TearDownTestSuite()
  {
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
  }
  // A fatal assertion in SetUpTestSuite ends only that function, so its outcome is checked here,
  // before a test uses a null rig or an empty session id.
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    ASSERT_FALSE(ann.empty());
  }

  static std::string login(const std::string &user, const std::string &password)
  {
    // The login names gen.rules, but the session it gives also serves runs under enh.rules, as in
    // TheEmptyPage.
    return login_session(*rig->web, "gen.rules", user, password);
  }
  // Only prepares the run; pages() carries it out. The session travels as the Zid cookie and not
  // among the fields.
  static CgiRun get(const Fields &fields)
  {
    CgiRun run = rig->web->cgi_get(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + ann);
    return run;
  }
  // Like get(), but with the fields in the request body. The processor limit test takes the
  // environment and body from this object to start the program itself.
  static CgiRun post(const Fields &fields)
  {
    CgiRun run = rig->web->cgi_post(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + ann);
    return run;
  }
  // Results are matched to runs by position, so got[i] belongs to runs[i]. One status holds for
  // the whole batch, so refused forms, which end with 255, need a batch of their own.
  static std::vector<CgiResult> pages(const std::vector<CgiRun> &runs, int status = 0)
  {
    std::vector<CgiResult> out = rig->web->run_cgi_all(runs);
    for (const CgiResult &r : out) {
      EXPECT_EQ(r.status, status) << r.err;
      EXPECT_EQ(html_lint(r.page), "") << r.page;
    }
    return out;
  }
  // Recognises a result by its link to an issue form and keeps the page's order. The link text
  // ends in a space on the page, so spaces and newlines are taken out before names are compared.
  static std::vector<std::string> results(const std::string &page)
  {
    std::vector<std::string> out;
    // The loop variable is a copy, since the erase below changes it.
    for (std::string text : html_texts(page, "//a[contains(@href,'Zcmd=form_')]")) {
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
                 text.end());
      out.push_back(text);
    }
    return out;
  }
  // Demands exactly one H4. With none or several it returns a marker holding the number found,
  // which equals no expected line and shows in the failure message what was wrong.
  static std::string count_line(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h4");
    return h.size() == 1 ? h[0] : "<" + std::to_string(h.size()) + " H4>";
  }
  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  // Starts Chromium on first use, so a run without the browser test never launches it. EXPECT is
  // used because a fatal ASSERT needs a function that returns void. After a failed start the
  // object is kept, so later calls do not try again.
  static Browser &chromium()
  {
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
    }
    return *browser;
  }
  // Hands the script's value back as text, so callers compare with strings. A script that fails is
  // reported, and the test goes on.
  static std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }

  // Made in SetUpTestSuite and deleted in TearDownTestSuite.
  static WebLoginRig *rig;
  static Browser *browser;
  // The session id for the Zid cookie; SetUp takes an empty one as a failed login.
  static std::string ann;
};

WebLoginRig *TextMatchPage::rig = nullptr;
Browser *TextMatchPage::browser = nullptr;
std::string TextMatchPage::ann;

// "match_form": empty texts, "As is", case off, "Either Area (OR)", no
// match; the form byte for byte in the Enhanced mode.
TEST_F(TextMatchPage, TheEmptyPage)
{
  const std::vector<CgiResult> got =
      pages({get({{"Zcmd", "match_form"}, {"Zrules", "gen.rules"}}), get({{"Zcmd", "match_form"}, {"Zrules", "enh.rules"}})});
  for (const CgiResult &r : got) {
    EXPECT_EQ(html_texts(r.page, "//h1"), std::vector<std::string>{"Text Match"});
    // The checked inputs come in page order: the match type, then the keys of each text area. A
    // ticked case switch would add a fourth value, so this shows case off as well.
    EXPECT_EQ(html_texts(r.page, "//input[@checked]/@value"),
              (std::vector<std::string>{"Either Area (OR)", "As is", "As is"}));
    EXPECT_EQ(html_texts(r.page, "//input[@type='text']/@value"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(html_texts(r.page, "//form[1]//input[@name='Zcmd']/@value"), std::vector<std::string>{"match_issues"});
    EXPECT_EQ(count_line(r.page), "No matching issues ");
    EXPECT_EQ(results(r.page).size(), 0u);
  }
  const std::string &e = got[1].page;
  // The first text area alone, blank lines included. The check below puts the match type's table
  // directly in front of it, so the order of the two blocks is tested too.
  const std::string area = "<HR>\n<TABLE CELLSPACING=0 CELLPADDING=0>\n\n\n<!--- Working to display text1 --->\n"
                           "<TR>\n <TH ALIGN=right> First Text Area: </TH>\n"
                           "<TD> <INPUT TYPE=text NAME=\"text1\" VALUE=\"\" SIZE=45> </TD> </TR>\n\n"
                           "\n\n<!--- Working to display match_key1 --->\n"
                           "<TR>\n <TH ALIGN=right> Match Keys: </TH>\n"
                           "<TD><INPUT TYPE=radio NAME=\"match_key1\" VALUE=\"As is\" CHECKED>As is\n"
                           "<INPUT TYPE=radio NAME=\"match_key1\" VALUE=\"And\">And\n"
                           "<INPUT TYPE=radio NAME=\"match_key1\" VALUE=\"OR\">OR\n"
                           "</TD> </TR>\n\n"
                           "\n\n<!--- Working to display case_sense1 --->\n"
                           "<TR>\n <TH ALIGN=right> Case Sensitive: </TH>\n"
                           "<TD> <INPUT TYPE=checkbox NAME=\"case_sense1\" VALUE=\"case_sense1\" > </TD> </TR>\n\n"
                           "</TABLE>\n";
  EXPECT_NE(e.find("<TABLE CELLSPACING=0 CELLPADDING=0>\n\n\n<!--- Working to display match type --->\n"
                   "<TR>\n <TH ALIGN=right> Match: </TH>\n"
                   "<TD><INPUT TYPE=radio NAME=\"match_type\" VALUE=\"Either Area (OR)\" CHECKED>Either Area (OR)\n"
                   "<INPUT TYPE=radio NAME=\"match_type\" VALUE=\"Both Areas (AND)\">Both Areas (AND)\n"
                   "</TD> </TR>\n\n</TABLE>\n" +
                   area),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("<HR>\n<CENTER><p>\n<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n<INPUT TYPE=\"reset\" "
                   "VALUE=\"Reset\">\n</p></CENTER>\n</FORM>\n\n"),
            std::string::npos);
  // Without a match the table is still written, only empty, and the space after "issues" is part
  // of the line.
  EXPECT_NE(e.find("<FORM>\n\n<HR>\n<H4 ALIGN=right>No matching issues </H4>\n\n"
                   "<CENTER><TABLE ALIGN=CENTER CELLPADDING=0 CELLSPACING=0>\n</TABLE></CENTER>\n\n</FORM>\n\n"),
            std::string::npos);
}

// The searches: AND, OR (each issue once, in name order, whatever the
// session's sort), text 2 alone, the keys and the case switch; the issue
// the system filter hides is never searched.
TEST_F(TextMatchPage, TheSearches)
{
  // A search of one pane, or of both with AND, keeps the session's sort: "printer" hits issues 1
  // (Low), 3 (Medium) and 6 (High) and lists 6 3 1. With OR the lists 6 3 1 for "printer" and 6 7
  // 1 for "roller" become 1 3 6 7.
  const struct {
    const char *what;
    // The texts act as basic regular expressions. Plain parentheses stand for themselves, so
    // "(c.d)" finds issue 8, while the backslashed ones group and the backslashed bar offers a
    // choice. Case is folded unless the switch is on, so "^the" finds "The PRINTER stops".
    Fields fields;
    std::vector<std::string> found;
  } rows[] = {
      {"pane 1, case folded, in the list's order", search("printer", ""), names({6, 3, 1})},
      {"both areas", search("printer", "roller", "Both Areas (AND)"), names({6, 1})},
      {"either area: once each, by name", search("printer", "roller"), names({1, 3, 6, 7})},
      {"text 2 alone, whatever the type", search("", "roller", "Both Areas (AND)"), names({6, 7, 1})},
      {"text 2 alone, either", search("", "printer"), names({2})},
      {"case sensitive", search("printer", "", "Either Area (OR)", "As is", "As is", true), names({3, 1})},
      {"every word", search("jams printer", "", "Either Area (OR)", "And"), names({1})},
      {"any word", search("disk fire", "", "Either Area (OR)", "OR"), names({3, 4})},
      {"pattern characters", search("(c.d)", ""), names({8})},
      {"an expression", search("^the.*\\(jams\\|stops\\)", ""), names({6, 1})},
      {"no text", search("", ""), {}},
      {"nothing matches", search("zebra", "zebra", "Both Areas (AND)"), {}},
      {"the hidden issue's words only", search("printer printer", ""), {}},
  };
  // All rows go out as one batch, so runs, got and rows must stay aligned. The checks after the
  // loop also pick rows by position: got[1] is "both areas" and got[5] is "case sensitive", so a
  // row inserted above them means new indexes there.
  std::vector<CgiRun> runs;
  for (const auto &r : rows)
    runs.push_back(post(r.fields));
  const std::vector<CgiResult> got = pages(runs);
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].what);
    const std::string &p = got[i].page;
    EXPECT_EQ(results(p), rows[i].found);
    const size_t n = rows[i].found.size();
    // The line has three wordings, for none, one and more; four names give "4 matching issues "
    // with its closing space.
    EXPECT_EQ(count_line(p), n == 0   ? "No matching issues "
                             : n == 1 ? "One matching issue "
                                      : std::to_string(n) + " matching issues ");
    // The page keeps the search.
    EXPECT_EQ(html_texts(p, "//input[@name='text1']/@value")[0], rows[i].fields[3].second);
    EXPECT_EQ(html_texts(p, "//input[@name='match_type'][@checked]/@value")[0], rows[i].fields[2].second);
  }
  // Links and titles.
  const std::string &p = got[1].page;
  // html_texts returns the attribute as parsed, with a plain ampersand. The search of the raw page
  // that follows demands the escaped form.
  EXPECT_EQ(html_texts(p, "//a[contains(@href,'Zcmd=form_')]/@href"),
            (std::vector<std::string>{"/cgi-bin/IssueVantik?Zcmd=form_I...-..6&Zrules=gen.rules",
                                      "/cgi-bin/IssueVantik?Zcmd=form_I...-..1&Zrules=gen.rules"}));
  EXPECT_NE(p.find("<TR><TD>\n<A HREF=\"/cgi-bin/IssueVantik?Zcmd=form_I...-..6&amp;Zrules=gen.rules\">I...-..6 </A>\n"
                   "</TD><TD>\n Issue &lt;6&gt; &amp; co \n</TD></TR><TR><TD>\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("</TD></TR></TABLE></CENTER>\n\n</FORM>\n\n"), std::string::npos);
  // The ticked switch has two spaces before CHECKED, where the empty page has a single space
  // before the bracket.
  EXPECT_NE(got[5].page.find("VALUE=\"case_sense1\"  CHECKED>"), std::string::npos);
}

// The merge of two result lists keeps each name once and comes out in name
// order, whatever order the lists came in.
TEST(MergeResultLists, EachNameOnceInNameOrder)
{
  // Builds the input as an array of pointers that ends in a null, which calloc supplies through
  // the one extra slot. An empty list is therefore an array holding just that null, not a null
  // pointer.
  const auto list = [](std::initializer_list<const char *> ns) {
    auto **l = static_cast<match_list_t **>(calloc(ns.size() + 1, sizeof(match_list_t *)));
    size_t i = 0;
    for (const char *n : ns) {
      l[i] = static_cast<match_list_t *>(calloc(1, sizeof(match_list_t)));
      l[i]->name = strdup(n);
      // The text is "t" plus the name, so a merge that joined a name to another entry's text would
      // be noticed.
      l[i]->text = strdup((std::string("t") + n).c_str());
      i++;
    }
    return l;
  };
  // The inputs run in descending order, so a merge that merely kept their order would fail. In the
  // first row six entries share c and a, which leaves four names.
  const struct {
    std::initializer_list<const char *> a, b;
    std::vector<std::string> want;
  } rows[] = {
      {{"c", "b", "a"}, {"d", "c", "a"}, {"a", "b", "c", "d"}},
      {{}, {"b", "a"}, {"a", "b"}},
      {{"b", "a"}, {}, {"a", "b"}},
      {{}, {}, {}},
      {{"x"}, {"x"}, {"x"}},
  };
  for (const auto &r : rows) {
    // Must be set even when both inputs are empty, because the loop reads out[0] straight away.
    match_list_t **out = nullptr;
    merge_and_free_lists(list(r.a), list(r.b), &out);
    std::vector<std::string> got;
    for (int i = 0; out[i] != nullptr; i++) {
      got.push_back(out[i]->name);
      EXPECT_EQ(std::string(out[i]->text), "t" + got.back());
    }
    EXPECT_EQ(got, r.want);
    // The merged list is the test's to free; got holds copies of the names.
    free_match_list(out);
  }
}

// Missing or foreign fields end the run with the form error; a 200 KB text
// is searched and shown whole.
TEST_F(TextMatchPage, BadInput)
{
  // Takes a good search and drops one field, so that nothing else can be the cause of the error.
  const auto without = [](const std::string &field) {
    Fields f = search("printer", "roller");
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto &p) { return p.first == field; }), f.end());
    return f;
  };
  // Replaces the value where the field stands. A name that search() does not write would change
  // nothing, so the rows must use its names.
  const auto with = [](const std::string &field, const std::string &value) {
    Fields f = search("printer", "roller");
    for (auto &p : f)
      if (p.first == field)
        p.second = value;
    return f;
  };
  // The field is the name expected in the error heading. Values must match in case too: "either
  // area (or)" is refused although its letters are right.
  const struct {
    Fields fields;
    const char *field;
  } rows[] = {
      {without("match_type"), "match_type"}, {with("match_type", "Neither"), "match_type"},
      {without("text1"), "text1"},           {without("text2"), "text2"},
      {without("match_key2"), "match_key2"}, {with("match_key1", "Maybe"), "match_key1"},
      {with("match_type", "either area (or)"), "match_type"},
  };
  std::vector<CgiRun> runs;
  for (const auto &r : rows)
    runs.push_back(post(r.fields));
  const std::vector<CgiResult> got = pages(runs, 255);
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(html_texts(got[i].page, "//h2"),
              std::vector<std::string>{std::string("Problems receiving info from form [") + rows[i].field + "]"})
        << rows[i].field;

  // 204,800 letters and then a quote and a tag, so the text has to survive escaping as well as its
  // length. Parsing the page and comparing with the whole string checks both.
  const std::string big = std::string(200 * 1024, 'q') + "\"<x>";
  const CgiResult r = pages({post(search(big, "roller"))}).front();
  // No first pane holds the big text, so the hits come from "roller" alone. The order is still 1 6
  // 7 by name and not the sorted 6 7 1, because both texts were given with OR.
  EXPECT_EQ(results(r.page), names({1, 6, 7}));
  EXPECT_EQ(html_texts(r.page, "//input[@name='text1']/@value"), std::vector<std::string>{big});
}

// A pattern that would run the matcher for hours: the run's processor
// limit ends it (here the lower limit the run inherits, which it keeps).
TEST_F(TextMatchPage, APatternThatRunsForHoursMeetsTheCpuLimit)
{
  // The three groups must come again and be followed by a "b". Issue 9 is a long run of "a"
  // without one, so the matcher can fail only after trying a vast number of ways to split the run.
  const CgiRun r = post(search("\\(.*\\)\\(.*\\)\\(.*\\)\\1\\2\\3b", "", "Either Area (OR)", "As is", "As is", true));
  const std::string bin = rig->web->doc_root() + "/cgi-bin";
  // prlimit sets a soft limit of 2 seconds of processor time and a hard one of 3. Linux sends
  // SIGXCPU at the soft limit and SIGKILL at the hard one, so the signal tells which of them ended
  // the run.
  const RunResult got = run({"/usr/bin/prlimit", "--cpu=2:3", "--", bin + "/IssueVantik"}, r.env, 60000, r.body, bin);
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.signal, SIGXCPU) << got.out.substr(0, 2000) << got.err;
}

// Chromium: from the list's Match button, a search of both areas, its
// results, and a result's link to the issue form.
TEST_F(TextMatchPage, ABrowserSearches)
{
  // The browser logs in as ann through the page and gets a session of its own, but her sort still
  // applies, so the results are expected as 6 and then 1.
  Browser &b = chromium();
  ASSERT_TRUE(b.open(url("Zcmd=list&Zrules=gen.rules")));
  ASSERT_TRUE(b.type("input[name=userid]", "ann"));
  ASSERT_TRUE(b.type("input[name=password]", "annpw1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=match_form']"));
  EXPECT_EQ(eval("return document.querySelector('h4').innerText.trim()"), "No matching issues");
  // Typed in capitals with the case switch left off, so it has to find "The printer jams" as well
  // as "The PRINTER stops".
  ASSERT_TRUE(b.type("input[name=text1]", "PRINTER"));
  ASSERT_TRUE(b.type("input[name=text2]", "roller"));
  ASSERT_TRUE(b.click("input[name=match_type][value='Both Areas (AND)']"));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  EXPECT_EQ(eval("return document.querySelector('h4').innerText.trim()"), "2 matching issues");
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('a')).filter(a => a.href.includes('Zcmd=form_'))"
                 ".map(a => a.textContent.trim()).join(',')"),
            "I...-..6,I...-..1");
  EXPECT_EQ(eval("return document.querySelector('input[name=match_type]:checked').value"), "Both Areas (AND)");
  // The same search through lighttpd, for xmllint.
  std::string zid;
  // Borrows the browser's own session for the plain request; zid stays empty if there is no such
  // cookie.
  for (const Browser::Cookie &c : b.cookies())
    if (c.name == "Zid")
      zid = c.value;
  const HttpResponse same = rig->web->post_with(
      rig->script(), form_body(search("PRINTER", "roller", "Both Areas (AND)")), {"Cookie: Zid=" + zid});
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(html_lint(same.body), "");
  EXPECT_EQ(results(same.body), names({6, 1}));
  // The plain request did not go through the browser, which still shows its results page and can
  // follow the link from there.
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=form_I...-..1']"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), "I...-..1");
}

} // namespace
