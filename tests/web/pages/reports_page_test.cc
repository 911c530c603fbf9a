// The Reports page and its runs, as the program writes them (direct runs)
// and as Chromium uses them behind the rig's lighttpd, against the real
// login manager, central server, server_kid and version-control daemons:
// saved definitions in the shared and the user's definitions files, the
// group's Reports table, and a recording qn_vk_script on the daemons' PATH.
// Every page is parsed with xmllint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "browser.h"
#include "client_server.h"
#include "reports_page_scripts.h"
#include "server_rig.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// The tests lean on two rows here: Severity, whose three values give the chart its rows, and
// Hidden, the attribute the system filter tests. Columns are tab separated, and both groups that
// set_up creates get this same table.
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                          "STATE\tState\tnew,open\n"
                          "CHECK_BOX\tHidden\tyes\n";
// Indexed by k % 3 in info(), so a change in the order or number of these values moves issues
// between severities and breaks the sorted lists and the chart counts expected below.
const char *const Severity[] = {"Low", "Medium", "High"};
constexpr int Issue_count = 6;
// The system filter of every user hides it.
constexpr int Hidden = 4;

// Holds for one digit only: name(1) is "I...-..1", eight characters, while a two-digit issue of
// that width is written "I...-.99". Raising Issue_count past 9 would need different padding here.
std::string name(int k)
{
  return "I...-.." + std::to_string(k);
}
std::vector<std::string> names(std::initializer_list<int> ks)
{
  std::vector<std::string> out;
  for (int k : ks)
    out.push_back(name(k));
  return out;
}

// Builds the Info file of issue k. The version is 1.k, so a per-issue run can be matched to its
// issue, and the title holds "<k>", so a page that fails to escape titles shows up in the
// comparisons.
std::string info(int k)
{
  // Severity follows k % 3: 1 and 4 are Medium, 2 and 5 High, 3 and 6 Low. With issue 4 filtered
  // out, the counts are Low 2, Medium 1 and High 2, which is the table the Pie report must show.
  return "LATEST_VERSION\t1." + std::to_string(k) +
         "\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n"
         "NUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tnew\t\t2024/01/01,10:00:00 ann\n"
         "ATTRIBUTE\tTitle\t\tTitle <" +
         std::to_string(k) + ">\nATTRIBUTE\tSeverity\t\t" + Severity[k % 3] + "\nATTRIBUTE\tHidden\t\t" +
         (k == Hidden ? "1" : "0") + "\n";
}

// The doubled backslashes put the two characters \n or \t into the file, not a line break or tab,
// which would split the tab-separated line. The header of Noted starts with "****- '", the mark of
// lines that must not reach the page, and the header of Page holds the placeholder that the
// report's title replaces.
const char Formats[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                       "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Page:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Page:\tReport.Header:\t<H1><<QUARN_REPORT_TITLE>></H1><TABLE>\n"
                       "*.*.report_format.Page:\tReport.Footer:\t</TABLE>\n"
                       "*.*.report_format.Page:\tReport.Record_delim:\t\\n\n"
                       "*.*.REPORT_FORMAT_LABEL:\tNoted\n"
                       "*.*.report_format.Noted:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Noted:\tReport.Header:\t****- 'the engine's note\n"
                       "*.*.report_format.Noted:\tReport.Record_delim:\t\\n\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPie\n"
                       "*.*.report_format.Pie:\tReport.Format:\tPie Chart\n"
                       "*.*.report_format.Pie:\tReport.Summary.Count:\t1\n";

// "All" matches every title and lists issue and title; "By severity" matches the three severities
// that the chart counts. Neither mentions Hidden, so the absence of issue 4 from the reports comes
// from the system filter alone.
const char Filters[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.REPORT_FILTER_LABEL:\tBy severity\n"
                       "*.++ISSUES++.report_filter.By severity:\tReportOrder.Severity:\t1\n"
                       "*.++ISSUES++.report_filter.By severity:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.report_filter.By severity:\tSeverity:\t0\tLow, Medium, High, \n";

// Gives the label line that offers a report and the five settings that define it. The format and
// filter are passed by label and must match a REPORT_FORMAT_LABEL and a REPORT_FILTER_LABEL above.
std::string definition(const std::string &label, const std::string &title, const std::string &format,
                       const std::string &filter)
{
  const std::string key = "*.++ISSUES++.report_definition." + label + ":\t";
  return "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + label + "\n" + key + "Report.Report_title:\t" + title + "\n" +
         key + "Report.Format:\t" + format + "\t1\n" + key + "Report.FormatLocale:\t1\n" + key + "Report.Filter:\t" +
         filter + "\t1\n" + key + "Report.FilterLocale:\t1\n";
}

// Used as a report title. The tests want it back as heading text, and the browser test reads
// window.__x to show that it did not run.
const char Title_script[] = "<script>window.__x=1</script>";

// The runner: records its words (and a list file's lines), writes its log,
// and ends with the status in $RECORD.exit.
const char Runner[] = "#!/bin/sh\n"
                      "{ printf 'run'; for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
                      "  printf '|mode=%s' \"$(stat -c %a \"$1\")\"; echo; } >> \"$RECORD\"\n"
                      "if [ $# -eq 4 ]; then cat \"$3\" >> \"$RECORD.list\"; fi\n"
                      "echo \"<b>report</b> on $3 & co\" >> \"$1\"\n"
                      "echo \"****- 'the runner's own note\" >> \"$1\"\n"
                      "if [ \"$6\" = QN_START ] && [ -f \"$RECORD.remove\" ]; then\n"
                      "  quarn -c rm -f \"$(cat \"$RECORD.remove\")\" -g ++ISSUES++ -q >> \"$RECORD.rm\" 2>&1\n"
                      "fi\n"
                      "code=$(cat \"$RECORD.exit\" 2>/dev/null)\n"
                      "exit ${code:-0}\n";

// Names-only and per-issue scripts; a command that the shell would read as
// more than a word.
const char Reports[] = "# the group's report scripts\n"
                       "List of names\tnames$HOME;x\tname\n"
                       "SEPARATOR\n"
                       "  Per issue\tper_issue  env,print  \n"
                       "No command\n"
                       "<b>Marked</b>\tmarked\n";

using Fields = std::vector<std::pair<std::string, std::string>>;

// The words a runner's record line holds, split at '|'.
std::vector<std::string> words(const std::string &line)
{
  // Empty fields are kept, because a per-issue run in the middle of a series has an empty marker:
  // "run|a||b" gives "run", "a", "", "b". The text after the last '|' is added after the loop, so
  // even a line without a '|' gives one word.
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = line.find('|'); at != std::string::npos; at = line.find('|', from)) {
    out.push_back(line.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(line.substr(from));
  return out;
}

// A newline at the end adds no empty last entry, so the size of the result is the number of runs
// when the text is the runner's record.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// Fixture around one rig that all tests of a suite share. Servers, sessions, browser and file
// paths are static and built once by set_up; SetUp only clears what the runner recorded. Tests
// either build requests with post and run them through pages, or send one through lighttpd with
// http. Since the group's files are shared too, a test that changes them must restore them or come
// last.
class ReportsPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_up({}); }
  // Kept apart from SetUpTestSuite so that a derived suite can pass its own server settings. It
  // writes the tables, issues and definitions first, then starts the servers, then the web server,
  // and logs in last, since a login needs all of them running.
  static void set_up(const std::vector<std::pair<std::string, std::string>> &server_env)
  {
    rig = new WebLoginRig();
    ServerRig &s = rig->servers;
    const std::string g = s.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    // Each user gets a different mix of rights: ann may use database and user reports, bob only
    // database reports, rex only user reports. All three may view issues, so differences between
    // their pages come from the report rights.
    write_file(g + "/Tables/Access_list",
               "Issue_view\tann bob rex\nIssue_reports_view\tann bob\nUser_reports\tann rex\n");
    // Of the table's lines, the comment, the separator and the row without a command must give no
    // choice. Blanks around a label or command are dropped, so "  Per issue" with "per_issue
    // env,print  " is offered as "Per issue" with the value per_issue.
    write_file(g + "/Tables/Reports", Reports);
    for (int k = 1; k <= Issue_count; k++)
      write_file(g + "/Info/" + name(k), info(k));
    const std::string none = s.group("++ISSUES++.None");
    write_file(none + "/Tables/Attributes", Attributes);
    // This group has no Reports table at all.
    std::filesystem::remove(none + "/Tables/Reports");
    const std::string u = s.universe;
    // Keeps only issues whose Hidden is 0, which drops issue 4. Users without a sort file, bob and
    // rex, then see 1, 2, 3, 5, 6.
    write_file(u + "/Vantik/user/sys_filter.++ISSUES++.default",
               "DATABASE\t" + u + "\t++ISSUES++\nFILTER\tHidden\t0\t0\n");
    // ann's session sort: by severity, inverted.
    write_file(u + "/Vantik/user/filter_sort.ann",
               "DATABASE\t" + u + "\t++ISSUES++\nFILTER\tSeverity\t1\t\nSORT\tInvert\t1\n");
    // The definitions are written out of alphabetical order, while the page must offer them
    // sorted. The last label belongs to a group whose name merely starts with ++ISSUES++, so
    // matching by prefix would wrongly offer "Elsewhere".
    write_file(u + "/Report_definitions/Database",
               std::string(Formats) + Filters + definition("Tabbed list", "Tabbed", "Tabbed", "All") +
                   definition("Web page", Title_script, "Page", "All") +
                   definition("Pie", "Pie", "Pie", "By severity") + definition("Noted", "Noted", "Noted", "All") +
                   "*.++ISSUES++Other.REPORT_DEFINITION_LABEL:\tElsewhere\n");
    // Holds the definition alone. The Tabbed format and All filter it names stand only in the
    // Database file, so running "Mine" also covers a personal definition that uses shared parts.
    write_file(u + "/Report_definitions/definitions.ann", definition("Mine", "Mine", "Tabbed", "All"));
    stubs = s.u.root() + "/stubs";
    record = s.u.root() + "/record";
    make_dirs(stubs);
    // Must be executable, because the daemons start it as a command found on PATH.
    write_file(stubs + "/qn_vk_script", Runner, 0755);
    // The stub directory comes first so that its qn_vk_script is found before any other of that
    // name. RECORD tells the runner where to write. All of this has to be set before start(),
    // since a running process does not pick up later changes to the environment it was given.
    s.env.set("PATH", stubs + ":" + s.env.get("PATH")).set("RECORD", record).set("QUARN_VCSD_STARTUP", "2");
    // Applied after the defaults, so a suite's own value for the same variable wins.
    for (const auto &[k, v] : server_env)
      s.env.set(k, v);
    ASSERT_TRUE(rig->start());
    rig->rules("gen.rules", "");
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    rig->rules("none.rules", "GROUP\tNone\n");
    rig->rules("log.rules", "VK_LOG\tYES\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    // The order fixes the indexes that post and http use: 0 is ann, 1 is bob, 2 is rex. Passwords
    // are the user name followed by "pw1".
    for (const char *user : {"ann", "bob", "rex"})
      zids.push_back(login(user, std::string(user) + "pw1"));
  }
  // The pointers must be nulled and zids emptied because a derived suite uses the same static
  // members. Old ids left in zids would keep indexes 0 to 2, and the next suite's requests would
  // carry sessions of a rig that is gone.
  static void TearDownTestSuite()
  {
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
    zids.clear();
  }
  // The runner appends to its record and list, so runs of an earlier test would be counted again
  // without this. A leftover .exit file would make later scripts fail. Files that do not exist are
  // no problem, as the results of unlink are ignored.
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    for (const std::string &z : zids)
      ASSERT_FALSE(z.empty());
    unlink(record.c_str());
    unlink((record + ".list").c_str());
    unlink((record + ".exit").c_str());
    unlink((record + ".rm").c_str());
  }

  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  // Only prepares the request; nothing runs until it is handed to pages. A name other than ann or
  // bob gets rex's session.
  static CgiRun post(Fields fields, const std::string &user = "ann", const std::string &rules = "gen.rules")
  {
    fields.push_back({"Zrules", rules});
    CgiRun run = rig->web->cgi_post(form_body(fields));
    const size_t k = user == "ann" ? 0 : user == "bob" ? 1 : 2;
    run.env.set("HTTP_COOKIE", "Zid=" + zids[k]);
    return run;
  }
  // One POST through lighttpd; the page must parse silently.
  static std::string http(Fields fields, const std::string &user = "ann")
  {
    fields.push_back({"Zrules", "gen.rules"});
    const size_t k = user == "ann" ? 0 : user == "bob" ? 1 : 2;
    HttpResponse r = rig->web->post_with(rig->script(), form_body(fields), {"Cookie: Zid=" + zids[k]});
    EXPECT_EQ(r.status, 200) << r.headers << r.body;
    EXPECT_EQ(html_lint(r.body), "") << r.body;
    return r.body;
  }
  // Results stay in the order of the runs, and the tests index them that way. Every page is linted
  // here, so tests check only content.
  static std::vector<CgiResult> pages(const std::vector<CgiRun> &runs)
  {
    std::vector<CgiResult> out = rig->web->run_cgi_all(runs);
    for (const CgiResult &r : out)
      EXPECT_EQ(html_lint(r.page), "") << r.page;
    return out;
  }
  // Returns a marker when the page has no H2, so that a comparison fails with a readable message
  // instead of calling front() on an empty vector.
  static std::string h2(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h2");
    return h.empty() ? "<no H2>" : h.front();
  }
  // A page without the chooser gives an empty vector, which is how the tests check that a user is
  // not offered one. Pass "text()" as what to get the labels in place of the values.
  static std::vector<std::string> options_of(const std::string &page, const std::string &field,
                                             const std::string &what = "@value")
  {
    return html_texts(page, "//select[@name='" + field + "']/option/" + what);
  }
  // The files of runs left in the web working directory.
  static std::vector<std::string> leftovers()
  {
    // The prefix QN_REPORT also covers the QN_REPORT_LOG files. QN_VK_DEBUG files are not matched,
    // since with VK_LOG they are meant to stay.
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(rig->servers.universe + "/Vantik")) {
      const std::string f = e.path().filename().string();
      if (f.rfind("QN_REPORT", 0) == 0 || f.rfind("QNRPT", 0) == 0 || f.rfind("Quarn_notice", 0) == 0)
        out.push_back(f);
    }
    return out;
  }
  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  // Started on first use and then shared, so a suite that never calls it starts no browser. EXPECT
  // is used because ASSERT works only in functions that return void.
  static Browser &chromium()
  {
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
    }
    return *browser;
  }
  // Gives an empty string when the script fails, after recording the failure.
  static std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }

  static WebLoginRig *rig;
  static Browser *browser;
  static std::vector<std::string> zids;
  static std::string stubs, record;
};

WebLoginRig *ReportsPage::rig = nullptr;
Browser *ReportsPage::browser = nullptr;
std::vector<std::string> ReportsPage::zids;
std::string ReportsPage::stubs;
std::string ReportsPage::record;

// "rpt_form": the choosers each user's rights give, the scripts of the
// table, the issues the filters leave in the session's order.
TEST_F(ReportsPage, TheSelectionPage)
{
  // The order of the requests matches the rows of want: ann, bob, rex, then ann again under the
  // Enhanced rules, where only the markup may differ.
  const std::vector<CgiResult> got =
      pages({post({{"Zcmd", "rpt_form"}}), post({{"Zcmd", "rpt_form"}}, "bob"), post({{"Zcmd", "rpt_form"}}, "rex"),
             post({{"Zcmd", "rpt_form"}}, "ann", "enh.rules")});
  const std::vector<std::string> database = {"---", "Noted", "Pie", "Tabbed list", "Web page"};
  const std::vector<std::string> scripts = {"---", "names$HOME;x", "per_issue", "marked"};
  // The two flags say which choosers the user's rights allow. The order for ann comes from her
  // inverted severity sort: High 5 and 2, Medium 1, Low 6 and 3, with ties also running from the
  // higher number down.
  const struct {
    bool database, user;
    std::vector<std::string> issues;
  } want[] = {
      {true, true, names({5, 2, 1, 6, 3})},
      {true, false, names({1, 2, 3, 5, 6})},
      {false, true, names({1, 2, 3, 5, 6})},
      {true, true, names({5, 2, 1, 6, 3})},
  };
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    const std::string &p = got[i].page;
    EXPECT_EQ(got[i].status, 0) << got[i].err;
    EXPECT_EQ(html_texts(p, "//h1"), std::vector<std::string>{"Report Selection"});
    EXPECT_EQ(html_texts(p, "//form[1]//input[@name='Zcmd']/@value"), std::vector<std::string>{"report"});
    EXPECT_EQ(options_of(p, "database_report"), want[i].database ? database : std::vector<std::string>{});
    // Only ann has a file of her own.
    const std::vector<std::string> user = !want[i].user ? std::vector<std::string>{}
                                          : i == 2      ? std::vector<std::string>{"---"}
                                                        : std::vector<std::string>{"---", "Mine"};
    EXPECT_EQ(options_of(p, "user_report"), user);
    EXPECT_EQ(options_of(p, "script_report"), scripts);
    // Each label ends in a newline because the page writes its options without closing tags.
    // "<b>Marked</b>" coming back as text shows that the label was escaped; otherwise it would
    // have been parsed as an element.
    EXPECT_EQ(options_of(p, "script_report", "text()"),
              (std::vector<std::string>{"---\n", "List of names\n", "Per issue\n", "<b>Marked</b>\n"}));
    EXPECT_EQ(options_of(p, "issues"), want[i].issues);
    EXPECT_EQ(html_texts(p, "//select[@name='issues']/option[@selected]/@value"), std::vector<std::string>{});
    EXPECT_EQ(html_texts(p, "//input[@type='submit']/@value"),
              (std::vector<std::string>{"Select all", "Unselect all", "Submit"}));
    EXPECT_EQ(html_texts(p, "//form[2]//input[@name='Zcmd']/@value"), std::vector<std::string>{"list"});
  }
  // The layout table belongs to Enhanced mode only, so ann's plain page must not have it.
  EXPECT_EQ(got[0].page.find("<TABLE CELLSPACING"), std::string::npos);
  EXPECT_NE(got[3].page.find("<TABLE CELLSPACING=0 CELLPADDING=0>\n<TR>\n<TD><B>Database reports:</B> </TD>\n"
                             "<TD><SELECT NAME=\"database_report\" SIZE=\"1\">\n"
                             "<OPTION SELECTED VALUE=\"---\" >---\n<OPTION VALUE=\"Noted\">Noted\n"),
            std::string::npos)
      << got[3].page;
}

// Select all and Unselect all show the page again with every listed issue
// selected, or none; a choice of report is not run then.
TEST_F(ReportsPage, SelectAllAndUnselectAll)
{
  // The first request also names a script, which must not start. The last one sends both buttons,
  // and there Unselect all wins.
  const std::vector<CgiResult> got = pages({
      post({{"Zcmd", "report"}, {"select_all", "Select all"}, {"script_report", "per_issue"}}),
      post({{"Zcmd", "report"}, {"select_none", "Unselect all"}, {"issues", name(1)}}),
      post({{"Zcmd", "report"}, {"select_all", "Select all"}, {"select_none", "Unselect all"}}),
  });
  EXPECT_EQ(html_texts(got[0].page, "//select[@name='issues']/option[@selected]/@value"), names({5, 2, 1, 6, 3}));
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(html_texts(got[i].page, "//h1"), std::vector<std::string>{"Report Selection"});
    EXPECT_EQ(html_texts(got[i].page, "//select[@name='issues']/option[@selected]/@value"),
              std::vector<std::string>{});
  }
  // The runner creates this file on its first call and SetUp removed it, so its absence proves
  // that no script ran.
  EXPECT_FALSE(file_exists(record));
}

// Saved definitions: a delimited report escaped in PRE, an HTML report as
// the page, a chart as its count table, the user's own; a definition sent
// without the right to it is not run.
TEST_F(ReportsPage, SavedDefinitions)
{
  // A "---" sent for another chooser counts as no choice, so the first request is a valid single
  // selection. Requests 4 and 5 come from users without the needed right: bob has no User_reports
  // and rex no Issue_reports_view.
  const std::vector<CgiResult> got = pages({
      post({{"Zcmd", "report"}, {"database_report", "Tabbed list"}, {"script_report", "---"}}),
      post({{"Zcmd", "report"}, {"database_report", "Web page"}}),
      post({{"Zcmd", "report"}, {"database_report", "Pie"}}),
      post({{"Zcmd", "report"}, {"user_report", "Mine"}}),
      post({{"Zcmd", "report"}, {"user_report", "Mine"}}, "bob"),
      post({{"Zcmd", "report"}, {"database_report", "Tabbed list"}}, "rex"),
      post({{"Zcmd", "report"}, {"database_report", "Noted"}}),
  });
  // The program exits with 255 on its error page and with 0 after a report, so the expected status
  // is taken from the page's own text.
  for (const CgiResult &r : got)
    EXPECT_EQ(r.status, r.page.find("No report selected") != std::string::npos ? 255 : 0) << r.err;
  // The delimited report, escaped; the system filter's hidden issue is not in it.
  const std::vector<std::string> pre = html_texts(got[0].page, "//pre");
  ASSERT_EQ(pre.size(), 1u) << got[0].page;
  // The rows run 1, 2, 3, 5, 6 although ann's session sort gives 5, 2, 1, 6, 3: a saved report
  // follows its own filter's order, not the session's.
  EXPECT_EQ(pre[0], "\nIssue\tTitle\nI...-..1\tTitle <1>\nI...-..2\tTitle <2>\nI...-..3\tTitle <3>\n"
                    "I...-..5\tTitle <5>\nI...-..6\tTitle <6>\n")
      << pre[0];
  // The HTML report is the page: its title is text.
  const std::string &html = got[1].page;
  EXPECT_EQ(html_texts(html, "//h1"), std::vector<std::string>{Title_script});
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html_texts(html, "//tr/td[1]"), names({1, 2, 3, 5, 6})) << html;
  // The chart page holds its count table.
  EXPECT_EQ(html_texts(got[2].page, "//table//td"),
            (std::vector<std::string>{"Low", "2", "Medium", "1", "High", "2"}))
      << got[2].page;
  EXPECT_EQ(html_texts(got[3].page, "//pre").size(), 1u);
  EXPECT_EQ(h2(got[4].page), "Error: No report selected!");
  EXPECT_EQ(h2(got[5].page), "Error: No report selected!");
  // The engine's own note lines never reach the page.
  EXPECT_EQ(got[6].page.find("engine"), std::string::npos) << got[6].page;
  // The rows must still be there: dropping the note line may not take the rest of the report with
  // it.
  EXPECT_EQ(html_texts(got[6].page, "//tr/td[1]"), names({1, 2, 3, 5, 6})) << got[6].page;
  EXPECT_TRUE(leftovers().empty());
}

// A names-only script over three issues: one run with a three-line list
// file; a per-issue script: three runs with their markers. The log is shown
// escaped, without the runner's own lines, and no file is left.
TEST_F(ReportsPage, ScriptReports)
{
  // The command holds "$HOME" and ";", which a shell would expand or split at. The issues are sent
  // as 1, 3, 5, yet the list file has to come out in the session's order.
  const std::string chosen1 = http({{"Zcmd", "report"},
                                    {"script_report", "names$HOME;x"},
                                    {"issues", name(1)},
                                    {"issues", name(3)},
                                    {"issues", name(5)}});
  std::vector<std::string> runs = lines_of(read_file(record));
  ASSERT_EQ(runs.size(), 1u);
  const std::string dir = rig->servers.universe + "/Vantik";
  // A names-only run records six words: "run", the log file, the command, the list file, the
  // number that ends both file names, and the log's mode.
  const std::vector<std::string> w = words(runs[0]);
  ASSERT_EQ(w.size(), 6u) << runs[0];
  const std::string &pid = w[4];
  EXPECT_EQ(w[1], dir + "/QN_REPORT_LOG." + pid);
  EXPECT_EQ(w[2], "names$HOME;x");
  EXPECT_EQ(w[3], dir + "/QN_REPORT." + pid);
  // The runner reads the mode before it writes anything to the log, so this also shows that the
  // log exists when the script starts.
  EXPECT_EQ(w[5], "mode=660");
  // The list in the session's order.
  EXPECT_EQ(read_file(record + ".list"), name(5) + "\n" + name(1) + "\n" + name(3) + "\n");
  std::vector<std::string> pre = html_texts(chosen1, "//pre");
  ASSERT_EQ(pre.size(), 1u) << chosen1;
  // The runner writes two lines to its log, but only the first may appear, as the second starts
  // with the note mark. The path is in the text because the runner's third argument is here the
  // list file.
  EXPECT_EQ(pre[0], "\n<b>report</b> on " + dir + "/QN_REPORT." + pid + " & co\n");
  EXPECT_EQ(html_texts(chosen1, "//h3"), std::vector<std::string>{});
  EXPECT_TRUE(leftovers().empty());

  // Removed so that the three runs below are counted alone.
  unlink(record.c_str());
  const std::string chosen3 = http({{"Zcmd", "report"},
                                    {"script_report", "per_issue"},
                                    {"issues", name(3)},
                                    {"issues", name(2)},
                                    {"issues", name(6)}});
  runs = lines_of(read_file(record));
  ASSERT_EQ(runs.size(), 3u);
  // Sent as 3, 2, 6, the issues run in the session's order 2, 6, 3. The first run is marked
  // QN_START, the last QN_END, and one in between gets an empty marker, which is still passed as
  // an argument.
  const std::vector<std::pair<int, std::string>> order = {{2, "QN_START"}, {6, ""}, {3, "QN_END"}};
  for (size_t i = 0; i < 3; i++) {
    const std::vector<std::string> w = words(runs[i]);
    // "run", six arguments and the mode: log file, command, issue, version, number, marker. With
    // six arguments the runner leaves the list file alone, as it copies one only when it gets
    // four.
    ASSERT_EQ(w.size(), 8u) << runs[i];
    EXPECT_EQ(w[1].rfind(dir + "/QN_REPORT_LOG.", 0), 0u) << runs[i];
    EXPECT_EQ(w[2], "per_issue");
    EXPECT_EQ(w[3], name(order[i].first));
    EXPECT_EQ(w[4], "1." + std::to_string(order[i].first));
    EXPECT_EQ(w[6], order[i].second);
    EXPECT_EQ(w[7], "mode=660");
  }
  pre = html_texts(chosen3, "//pre");
  ASSERT_EQ(pre.size(), 1u) << chosen3;
  // Follows every run's text, the last one's too.
  const std::string sep = "\n\t=======================================================\n\n";
  EXPECT_EQ(pre[0], "\n<b>report</b> on " + name(2) + " & co\n" + sep + "<b>report</b> on " + name(6) + " & co\n" +
                        sep + "<b>report</b> on " + name(3) + " & co\n" + sep);
  // Checked on the raw page, because html_texts returns the text with its entities already
  // decoded.
  EXPECT_NE(chosen3.find("&lt;b&gt;report&lt;/b&gt; on I...-..2 &amp; co\n"), std::string::npos);
  EXPECT_EQ(chosen3.find("****- '"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());

  // One issue alone: QN_START_END.
  unlink(record.c_str());
  http({{"Zcmd", "report"}, {"script_report", "marked"}, {"issues", name(1)}});
  runs = lines_of(read_file(record));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("|marked|I...-..1|1.1|"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find("|QN_START_END|mode=660"), std::string::npos) << runs[0];
}

// A failing script shows its status above its log.
TEST_F(ReportsPage, AFailingScriptShowsItsStatus)
{
  // The runner exits with the number in this file, or with 0 when there is none. SetUp removes it
  // before the next test.
  write_file(record + ".exit", "3\n");
  const std::string page = http({{"Zcmd", "report"}, {"script_report", "names$HOME;x"}, {"issues", name(2)}});
  EXPECT_EQ(html_texts(page, "//h3"), std::vector<std::string>{"Script exited with status 3."});
  EXPECT_EQ(html_texts(page, "//pre").size(), 1u);
}

// With VK_LOG the daemon's log of each run is kept for the site.
TEST_F(ReportsPage, TheDaemonsLogIsKeptWithVkLog)
{
  const CgiResult r = pages({post({{"Zcmd", "report"}, {"script_report", "per_issue"}, {"issues", name(1)}}, "ann",
                                  "log.rules")})[0];
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> runs = lines_of(read_file(record));
  ASSERT_EQ(runs.size(), 1u);
  // Word 5 of a per-issue record is the number that also ends the name of the daemon's log.
  const std::string debug = rig->servers.universe + "/Vantik/QN_VK_DEBUG." + words(runs[0])[5];
  EXPECT_NE(read_file(debug).find("Executing Command..."), std::string::npos) << read_file(debug);
  // Kept by design and not matched by leftovers(), so the test removes it itself.
  unlink(debug.c_str());
  EXPECT_TRUE(leftovers().empty());
}

// Every daemon is lent to another client: the request for one times out,
// and the results page says the script did not run.
class ReportsNoDaemon : public ReportsPage {
 protected:
  // Hides the base function of the same name, so this suite gets a rig of its own with at most two
  // daemons and a request time-out of 6. The teardown is inherited.
  static void SetUpTestSuite() { set_up({{"QUARN_VCSD_MAX", "2"}, {"QUARN_VCSD_REQ_TO", "6"}}); }
};

TEST_F(ReportsNoDaemon, AScriptWithoutADaemon)
{
  // Two users hold the pool: one user alone would hold half of it.
  WireClient holders[2];
  // Each client takes one of the two daemons under its own user name, holder0 or holder1. The
  // clients live until the end of the test, so the pool stays empty while the page is requested.
  for (WireClient &h : holders) {
    ASSERT_TRUE(h.open(rig->servers.server_port()));
    ASSERT_GT(h.identify(identity("Issues", getpid(), "holder" + std::to_string(&h - holders))), 0);
    int port = -1;
    std::string addr;
    ASSERT_EQ(h.request(REQ_VCS_DAEMON), 0);
    // The port has to be read before the address, as both arrive one after the other on the same
    // connection. A port above 0 means that a daemon was granted.
    ASSERT_EQ(h.recv_num(&port), 0);
    ASSERT_EQ(h.recv_string(&addr), 0);
    ASSERT_GT(port, 0);
  }
  const std::string page = http({{"Zcmd", "report"}, {"script_report", "names$HOME;x"}, {"issues", name(2)}});
  // The page shows 125 in place of a script's own status, and the missing record below confirms
  // that the runner was never called.
  EXPECT_EQ(html_texts(page, "//h3"), std::vector<std::string>{"Script exited with status 125."}) << page;
  EXPECT_FALSE(file_exists(record));
  EXPECT_TRUE(leftovers().empty());
}

// Choices that cannot run.
TEST_F(ReportsPage, ChoicesThatCannotRun)
{
  // Each row is one request under Zcmd=report with the error it must give. A single unknown or
  // hidden issue rejects the whole selection, even next to a valid one.
  const struct {
    const char *what;
    Fields fields;
    const char *rules;
    std::string h2;
  } rows[] = {
      {"two kinds", {{"database_report", "Pie"}, {"script_report", "per_issue"}, {"issues", name(1)}}, "gen.rules",
       "Error: Select only one of database/user/script report!"},
      {"database and user", {{"database_report", "Pie"}, {"user_report", "Mine"}}, "gen.rules",
       "Error: Select only one of database/user/script report!"},
      {"a script without issues", {{"script_report", "per_issue"}}, "gen.rules", "Error: No issues selected!"},
      {"an issue the filter hides", {{"script_report", "per_issue"}, {"issues", name(Hidden)}}, "gen.rules",
       "Error: No issues selected!"},
      {"an issue and one that is none",
       {{"script_report", "per_issue"}, {"issues", name(1)}, {"issues", "I...-.99"}},
       "gen.rules",
       "Error: No issues selected!"},
      {"nothing chosen", {{"issues", name(1)}}, "gen.rules", "Error: No report selected!"},
      {"a command not in the table", {{"script_report", "rm"}, {"issues", name(1)}}, "gen.rules",
       "Error: No report selected!"},
      {"a label not in the file", {{"database_report", "Elsewhere"}}, "gen.rules", "Error: No report selected!"},
      {"no Reports table", {}, "none.rules", "Error: Unable to open Table/Reports file."},
  };
  std::vector<CgiRun> runs;
  for (const auto &r : rows) {
    Fields f = r.fields;
    f.insert(f.begin(), {"Zcmd", "report"});
    runs.push_back(post(f, "ann", r.rules));
  }
  // Added after the rows, so got[i] still belongs to rows[i] and this page is got.back(). It asks
  // for the selection page itself in the group without a Reports table.
  runs.push_back(post({{"Zcmd", "rpt_form"}}, "ann", "none.rules"));
  const std::vector<CgiResult> got = pages(runs);
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(got[i].status, 255) << got[i].err;
    EXPECT_EQ(h2(got[i].page), rows[i].h2) << got[i].page;
  }
  EXPECT_EQ(got.back().status, 255);
  // Compares the whole page, so nothing of the selection form may have been written before the
  // error.
  EXPECT_EQ(got.back().page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "ann"}}) +
                                 "<H2>Error: Unable to open Table/Reports file.</H2>\n" +
                                 shipped_page_file("issues_error_footer.html"));
  EXPECT_FALSE(file_exists(record));
}

// A definitions file that cannot be fetched offers only "---".
TEST_F(ReportsPage, AMissingDefinitionsFile)
{
  const std::string personal = rig->servers.universe + "/Report_definitions/definitions.ann";
  const std::string kept = read_file(personal);
  unlink(personal.c_str());
  const CgiResult r = pages({post({{"Zcmd", "rpt_form"}})})[0];
  // Put back at once, as other tests of the suite run ann's "Mine" from this file.
  write_file(personal, kept);
  EXPECT_EQ(options_of(r.page, "user_report"), std::vector<std::string>{"---"});
  // "---" and the four shared definitions: the lost personal file must not affect the other
  // chooser.
  EXPECT_EQ(options_of(r.page, "database_report").size(), 5u);
}

// Chromium: from the list's Reports button, Select all, a per-issue script
// over the issues, and an HTML report.
TEST_F(ReportsPage, ABrowserRunsReports)
{
  // The steps use ASSERT because each one needs the page that the one before it loaded; checks of
  // content use EXPECT and let the walk go on.
  Browser &b = chromium();
  ASSERT_TRUE(b.open(url("Zcmd=list&Zrules=enh.rules")));
  ASSERT_TRUE(b.type("input[name=userid]", "ann"));
  ASSERT_TRUE(b.type("input[name=password]", "annpw1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=rpt_form']"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText.trim()"), "Report Selection");
  ASSERT_TRUE(b.click_and_wait("input[value='Select all']"));
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('select[name=issues] option:checked'))"
                 ".map(o => o.value).join(',')"),
            "I...-..5,I...-..2,I...-..1,I...-..6,I...-..3");
  ASSERT_TRUE(b.eval("document.querySelector('select[name=script_report]').value = 'per_issue'; return 1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  // One run for each of the five issues that Select all marked.
  EXPECT_EQ(lines_of(read_file(record)).size(), 5u);
  EXPECT_NE(eval("return document.querySelector('pre').innerText"), "");
  // Leads back to the issue list, from where the Reports link opens a fresh selection page without
  // the earlier script choice.
  ASSERT_TRUE(b.click_and_wait("input[value=Cancel]"));
  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=rpt_form']"));
  ASSERT_TRUE(b.eval("document.querySelector('select[name=database_report]').value = 'Web page'; return 1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), Title_script);
  // The title's script would have set this to 1. "undefined" shows that the browser treated it as
  // text.
  EXPECT_EQ(eval("return String(window.__x)"), "undefined");
}

// An issue removed while the runs go on is left out of them. (Last: it
// changes the group.)
TEST_F(ReportsPage, AnIssueRemovedDuringTheRunsIsSkipped)
{
  // The issue's archive, for the removal to move.
  const std::string sccs = rig->servers.universe + "/DOMAIN_01/++ISSUES++/Archive/SCCS";
  make_dirs(sccs);
  write_file(sccs + "/s." + name(6), "");
  // The runner removes the issue named here during the run marked QN_START. In the session's order
  // that is the run for issue 2, so issue 6 is gone before its turn comes.
  write_file(record + ".remove", name(6));
  const std::string page = http({{"Zcmd", "report"},
                                 {"script_report", "per_issue"},
                                 {"issues", name(3)},
                                 {"issues", name(2)},
                                 {"issues", name(6)}});
  // Removed here because SetUp does not clear this file.
  unlink((record + ".remove").c_str());
  const std::vector<std::string> runs = lines_of(read_file(record));
  // The output of the removal is printed too, since a removal that failed would show up here as a
  // third run.
  ASSERT_EQ(runs.size(), 2u) << read_file(record) << read_file(record + ".rm");
  EXPECT_EQ(words(runs[0])[3], name(2));
  EXPECT_EQ(words(runs[1])[3], name(3));
  // Skipping issue 6 must not disturb the end of the series: issue 3 is still the last and keeps
  // its marker.
  EXPECT_EQ(words(runs[1])[6], "QN_END");
  EXPECT_EQ(html_texts(page, "//pre").size(), 1u);
  EXPECT_TRUE(leftovers().empty());
}

} // namespace
