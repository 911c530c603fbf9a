// The Filter and Sort page and the storing of its form, as the program
// writes them (direct runs) and as Chromium uses them behind the rig's
// lighttpd, against the real login manager, central server and server_kid.
// The files are read where the server keeps them: the session's
// Vantik/filter_sort.<slot> and the startup files Vantik/user/filter_sort.<user>.
// Every page is parsed with xmllint.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "browser.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// Descriptor order: Title, Severity, Platforms, Urgent, Due, State, Area,
// Tags, Note, TEXT1.
const char Attributes[] = "TEXT_FIELD\tTitle\t40\n"
                          "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                          "X_OF_MANY\tPlatforms\tlinux,mac,windows\n"
                          "CHECK_BOX\tUrgent\tno\n"
                          "TIME_STAMP\tDue\t%m/%d/%Y\n"
                          "STATE\tState\tnew,open,closed\n"
                          "ONE_OF_MANY_LIST\tArea\tui,core,docs\n"
                          "X_OF_MANY_LIST\tTags\ta*b,c.d,e<f\t2\n"
                          "LABEL\tNote\tRead me\n"
                          "TEXT_PANE\tTEXT1\tWhat happened\n";
const char *const Severity[] = {"Low", "Medium", "High"};
const char *const States[] = {"new", "open", "closed"};

struct issue_t {
  int severity, states, urgent;
};
// I...-..1 to I...-..8.
const issue_t Issues[] = {{2, 2, 1}, {0, 2, 0}, {1, 1, 0}, {1, 2, 1}, {2, 3, 0}, {0, 1, 1}, {1, 2, 0}, {2, 2, 0}};
constexpr int Issue_count = 8;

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

std::string info(int k)
{
  const issue_t &i = Issues[k - 1];
  std::string text = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(1700000000 + k * 100) +
                     "\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\n"
                     "IS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t" +
                     std::to_string(i.states) + "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  for (int s = 0; s < i.states; s++)
    text += std::string("STATE\t\t") + States[s] + "\t\t2024/01/01,10:00:00 ann\n";
  text += "ATTRIBUTE\tTitle\t\tIssue " + std::to_string(k) + "\n";
  text += std::string("ATTRIBUTE\tSeverity\t\t") + Severity[i.severity] + "\n";
  text += "ATTRIBUTE\tUrgent\t\t" + std::to_string(i.urgent) + "\n";
  text += "ATTRIBUTE\tTags\t\ta*b\n";
  return text;
}

// Midnight of a day in local time, as the date fields read it.
long long local_day(int year, int month, int day)
{
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

std::string decoded(const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The QN_VK temporary files left in a directory.
std::vector<std::string> temporaries(const std::string &dir)
{
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return out;
  while (const dirent *e = readdir(d))
    if (std::string(e->d_name).rfind("QN_VK", 0) == 0)
      out.push_back(e->d_name);
  closedir(d);
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

class FilterSortPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    const std::string g = rig->servers.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    for (int k = 1; k <= Issue_count; k++)
      write_file(g + "/Info/" + name(k), info(k));
    const std::string u = rig->servers.universe;
    // bob's startup file: sections of another universe and group around
    // this group's, with comments and blank lines in and out of them.
    write_file(u + "/Vantik/user/filter_sort.bob", bob_startup());
    ASSERT_TRUE(rig->start());
    rig->rules("gen.rules", "");
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    rig->rules("auto.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\nDEFAULT_USER\tann\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
  }
  static void TearDownTestSuite()
  {
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
  }
  void SetUp() override { ASSERT_NE(rig, nullptr); }

  static std::string universe() { return rig->servers.universe; }
  static std::string vantik() { return universe() + "/Vantik"; }
  static std::string section() { return "DATABASE\t" + universe() + "\t++ISSUES++\n"; }
  static std::string others_before()
  {
    return "# bob's filters\nDATABASE\tother-universe\t++ISSUES++\nFILTER\tSeverity\t0\tHigh\n\n# kept\n";
  }
  static std::string ours() { return section() + "FILTER\tSeverity\t0\tLow\n# inside ours\n\n"; }
  static std::string others_after() { return "DATABASE\t" + universe() + "\t++ISSUES++.other\nSORT\tInvert\t1\n"; }
  static std::string bob_startup() { return others_before() + ours() + others_after(); }

  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  // The session file of a session id: Vantik/filter_sort.<slot>.
  static std::string session_file(const std::string &zid)
  {
    const std::string id = decoded(zid), sep = "*=*=*=*=*=";
    const size_t a = id.find(sep);
    const size_t b = id.find(sep, a + sep.size());
    return vantik() + "/filter_sort." + id.substr(a + sep.size(), b - a - sep.size());
  }
  static CgiRun get(const Fields &fields, const std::string &zid)
  {
    CgiRun run = rig->web->cgi_get(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + zid);
    return run;
  }
  static CgiRun post(const Fields &fields, const std::string &zid)
  {
    CgiRun run = rig->web->cgi_post(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + zid);
    return run;
  }
  // One run, its page read by xmllint.
  static CgiResult page(const CgiRun &run, int status = 0)
  {
    CgiResult r = rig->web->run_cgi(run);
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(html_lint(r.page), "") << r.page;
    return r;
  }
  // The form of the Filter button with the fields given.
  static Fields filter(const std::string &rules, const Fields &fields, const std::string &command = "Filter")
  {
    Fields f = {{"Zcmd", "fs_issues"}, {"Zrules", rules}, {"fs_cmd", command}};
    f.insert(f.end(), fields.begin(), fields.end());
    return f;
  }
  // The names of the checked inputs, "name=value" each.
  static std::vector<std::string> checked(const std::string &page)
  {
    const std::vector<std::string> n = html_texts(page, "//input[@checked]/@name");
    const std::vector<std::string> v = html_texts(page, "//input[@checked]/@value");
    std::vector<std::string> out;
    for (size_t i = 0; i < n.size() && i < v.size(); i++)
      out.push_back(n[i] + "=" + v[i]);
    return out;
  }
  // "name=value" of each selected option, select by select.
  static std::vector<std::string> selected(const std::string &page)
  {
    std::vector<std::string> out;
    for (const std::string &n : html_texts(page, "//select/@name"))
      for (const std::string &v : html_texts(page, "//select[@name='" + n + "']/option[@selected]/@value"))
        out.push_back(n + "=" + v);
    return out;
  }
  static std::vector<std::string> line_names(const std::string &page)
  {
    std::vector<std::string> out;
    for (std::string text : html_texts(page, "//a[contains(@href,'Zcmd=form_')]")) {
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
                 text.end());
      out.push_back(text);
    }
    return out;
  }
  static std::string new_section(const std::string &lines, int invert = 0, int mod_date = 0, int case_flag = 0)
  {
    return section() + "SORT\tInvert\t" + std::to_string(invert) + "\nSORT\tMod_date\t" + std::to_string(mod_date) +
           "\nSORT\tCase\t" + std::to_string(case_flag) + "\n" + lines;
  }

  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  static Browser &chromium()
  {
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
    }
    return *browser;
  }
  static std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }

  static WebLoginRig *rig;
  static Browser *browser;
};

WebLoginRig *FilterSortPage::rig = nullptr;
Browser *FilterSortPage::browser = nullptr;

// The page shows the session's selections: the sort options, each kind's
// row (sort selector, choices, the box and its Ignore box, the date range,
// the lists), and no row for a label or pane; rows byte for byte in the
// Enhanced mode; the same selections in the Generic mode.
TEST_F(FilterSortPage, ThePageShowsTheSessionsSelections)
{
  const std::string ann = login("ann", "annpw1");
  ASSERT_FALSE(ann.empty());
  const long long from = local_day(2024, 1, 2), to = local_day(2024, 3, 4);
  write_file(session_file(ann), "# mine\n" + section() +
                                    "SORT\tInvert\t1\nSORT\tCase\t1\n"
                                    "FILTER\tTitle\t0\tcr.*<sh\n"
                                    "FILTER\tSeverity\t2\tHigh\n"
                                    "FILTER\tPlatforms\t0\tmac\n"
                                    "FILTER\tUrgent\t0\t1\n"
                                    "FILTER\tDue\t3\t" +
                                    std::to_string(from) + "," + std::to_string(to) +
                                    "\n"
                                    "FILTER\tState\t1\topen\n"
                                    "FILTER\tArea\t0\tui, docs\n"
                                    "FILTER\tTags\t4\te<f\n");
  for (const char *rules : {"enh.rules", "gen.rules"}) {
    SCOPED_TRACE(rules);
    const CgiResult r = page(get({{"Zcmd", "fs_form"}, {"Zrules", rules}}, ann));
    EXPECT_EQ(html_texts(r.page, "//h1"), std::vector<std::string>{"Filter & Sort"});
    EXPECT_EQ(checked(r.page), (std::vector<std::string>{"Invert sort order=Invert", "Case insensitive matching=Case",
                                                         "Severity=High", "Platforms=mac", "Urgent=Urgent",
                                                         "State=open"}));
    EXPECT_EQ(selected(r.page), (std::vector<std::string>{"Title_sort=0", "Severity_sort=2", "Due_sort=3",
                                                          "State_sort=1", "Area_sort=0", "Area=ui", "Area=docs",
                                                          "Tags_sort=4", "Tags=e<f"}));
    EXPECT_EQ(html_texts(r.page, "//input[@name='Title']/@value"), std::vector<std::string>{"cr.*<sh"});
    EXPECT_EQ(html_texts(r.page, "//input[@name='Due_from']/@value"), std::vector<std::string>{"01/02/2024"});
    EXPECT_EQ(html_texts(r.page, "//input[@name='Due_to']/@value"), std::vector<std::string>{"03/04/2024"});
    EXPECT_EQ(html_texts(r.page, "//input[@name='Due_to']/@size"), std::vector<std::string>{"22"});
    // The buttons, the next command and the Cancel form's.
    EXPECT_EQ(html_texts(r.page, "//form[1]//input[@type='submit']/@value"),
              (std::vector<std::string>{"Filter", "Clear", "Save as Startup Filter"}));
    EXPECT_EQ(html_texts(r.page, "//form[1]//input[@name='Zcmd']/@value"), std::vector<std::string>{"fs_issues"});
    EXPECT_EQ(html_texts(r.page, "//form[2]//input[@name='Zcmd']/@value"), std::vector<std::string>{"list"});
    EXPECT_EQ(html_texts(r.page, "//*[@name='Note' or @name='TEXT1' or @name='Note_sort']").size(), 0u);
    // Choice texts are text.
    std::vector<std::string> shown = html_texts(r.page, "//select[@name='Tags']/option");
    for (std::string &t : shown)
      t.erase(t.find_last_not_of(" \n") + 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"a*b", "c.d", "e<f"}));
    EXPECT_EQ(html_texts(r.page, "//select[@name='Tags']/@size"), std::vector<std::string>{"2"});
    EXPECT_EQ(html_texts(r.page, "//select[@name='Area']/@size"), std::vector<std::string>{"3"});
  }
  const CgiResult e = page(get({{"Zcmd", "fs_form"}, {"Zrules", "enh.rules"}}, ann));
  const std::string sort = "<TD ALIGN=right>\n<SELECT NAME=\"Severity_sort\" SIZE=\"1\">\n"
                           "<OPTION  VALUE=\"0\" >---\n<OPTION  VALUE=\"1\" >1st\n<OPTION SELECTED VALUE=\"2\" >2nd\n"
                           "<OPTION  VALUE=\"3\" >3rd\n<OPTION  VALUE=\"4\" >4th\n</SELECT> </TD>\n";
  EXPECT_NE(e.page.find("\n\n<!--- Working to display Severity --->\n<TR>\n" + sort +
                        "  <TH ALIGN=right> Severity: </TH>\n<TD>"
                        "    <INPUT TYPE=checkbox NAME=\"Severity\" VALUE=\"Low\" >Low\n"
                        "    <INPUT TYPE=checkbox NAME=\"Severity\" VALUE=\"Medium\" >Medium\n"
                        "    <INPUT TYPE=checkbox NAME=\"Severity\" VALUE=\"High\" CHECKED>High\n"
                        "  </TD>\n</TR>\n"),
            std::string::npos)
      << e.page;
  EXPECT_NE(e.page.find("<!--- Working to display Urgent --->\n<TR>\n  <TD></TD><TH ALIGN=right> Urgent: </TH>\n"
                        "<TD><INPUT TYPE=checkbox NAME=\"Urgent\" VALUE=\"Urgent\" CHECKED>\n<B> Ignore: </B>\n"
                        "<INPUT TYPE=checkbox NAME=\"Urgent_ignore\" VALUE=\"Urgent\" >\n</TD> </TR>\n\n"),
            std::string::npos);
  EXPECT_NE(e.page.find("<!--- Working to display Platforms --->\n<TR>\n  <TD></TD>\n  <TH ALIGN=right> Platforms: "
                        "</TH>\n"),
            std::string::npos);
  EXPECT_NE(e.page.find("    <TD> <INPUT TYPE=text NAME=\"Title\" VALUE=\"cr.*&lt;sh\" MAXLENGTH=40 SIZE=40></TD>\n"),
            std::string::npos);
  EXPECT_NE(e.page.find("    <SELECT NAME=\"Tags\" SIZE=\"2\" MULTIPLE>\n      <OPTION  VALUE=\"a*b\">a*b\n"
                        "      <OPTION  VALUE=\"c.d\">c.d\n      <OPTION SELECTED VALUE=\"e&lt;f\">e&lt;f\n"
                        "  </SELECT></TD>\n</TR>\n"),
            std::string::npos);
  EXPECT_NE(e.page.find("<!--- Working to display ~ALL~ --->\n<!--- Not found? --->\n"), std::string::npos);
  EXPECT_NE(e.page.find("<H3>Sort options:</H3>\n"
                        "<INPUT TYPE=checkbox NAME=\"Invert sort order\" VALUE=\"Invert\" CHECKED>Invert sort order\n"
                        "<INPUT TYPE=checkbox NAME=\"Sort by modification date\" VALUE=\"Mod_date\" >Sort by "
                        "modification date\n"
                        "<INPUT TYPE=checkbox NAME=\"Case insensitive matching\" VALUE=\"Case\" CHECKED>Case "
                        "insensitive matching\n<HR><H3>Filter options:</H3>\n"),
            std::string::npos);
  EXPECT_NE(e.page.find("</TABLE><HR>\n<CENTER>\n<p>\n<INPUT TYPE=\"submit\" NAME=\"fs_cmd\" VALUE=\"Filter\">\n"
                        "<INPUT TYPE=\"submit\" NAME=\"fs_cmd\" VALUE=\"Clear\">\n<INPUT TYPE=\"reset\" "
                        "VALUE=\"Reset\">\n</p>\n<p>\n<INPUT TYPE=\"submit\" NAME=\"fs_cmd\" VALUE=\"Save as Startup "
                        "Filter\">\n</p>\n</CENTER>\n</FORM>\n\n"),
            std::string::npos);
}

// Chromium: bob picks a state and the first sort rank and filters; the list
// shows that state alone in rank order; the file keeps the other sections
// as they were, the new section at its end; the page shows the same
// settings again; an X_OF_MANY_LIST rank is written as 0.
TEST_F(FilterSortPage, FilteringChangesTheList)
{
  Browser &b = chromium();
  ASSERT_TRUE(b.open(url("Zcmd=fs_form&Zrules=gen.rules")));
  ASSERT_TRUE(b.type("input[name=userid]", "bob"));
  ASSERT_TRUE(b.type("input[name=password]", "bobpw1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  ASSERT_TRUE(b.open(url("Zcmd=fs_form&Zrules=gen.rules")));
  ASSERT_EQ(eval("return document.querySelector('h1').innerText"), "Filter & Sort");
  // The session began with bob's startup file: Low is checked.
  ASSERT_EQ(eval("return document.querySelector('input[name=Severity][value=Low]').checked"), "True");
  ASSERT_TRUE(b.click("input[name=Severity][value=Low]"));
  ASSERT_TRUE(b.click("input[name=State][value=open]"));
  eval("document.querySelector('select[name=Severity_sort]').value = '1'; "
       "document.querySelector('select[name=Tags_sort]').value = '2'; return ''");
  ASSERT_TRUE(b.click_and_wait("input[value=Filter]"));
  const std::string shown =
      eval("return Array.from(document.querySelectorAll('a')).filter(a => a.href.includes('Zcmd=form_'))"
           ".map(a => a.textContent.trim()).join(',')");
  // Open: 1, 2, 4, 7, 8; by severity Low, Medium, High, then by name.
  EXPECT_EQ(shown, "I...-..2,I...-..4,I...-..7,I...-..1,I...-..8");

  std::string zid;
  for (const Browser::Cookie &c : b.cookies())
    if (c.name == "Zid")
      zid = c.value;
  ASSERT_FALSE(zid.empty());
  EXPECT_EQ(read_file(session_file(zid)), others_before() + others_after() +
                                              new_section("FILTER\tTitle\t0\t\n"
                                                          "FILTER\tSeverity\t1\t\n"
                                                          "FILTER\tPlatforms\t0\t\n"
                                                          "FILTER\tUrgent\t0\t2\n"
                                                          "FILTER\tDue\t0\t\n"
                                                          "FILTER\tState\t0\topen\n"
                                                          "FILTER\tArea\t0\t\n"
                                                          "FILTER\tTags\t0\t\n"));
  EXPECT_EQ(read_file(vantik() + "/user/filter_sort.bob"), bob_startup());
  EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
  // The list and the page again, through lighttpd for xmllint.
  const HttpResponse list = rig->web->get_with(rig->script("Zcmd=list&Zrules=gen.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(html_lint(list.body), "");
  EXPECT_EQ(line_names(list.body), names({2, 4, 7, 1, 8}));
  ASSERT_TRUE(b.open(url("Zcmd=fs_form&Zrules=gen.rules")));
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('input:checked')).map(i => i.name + '=' + i.value)"
                 ".join(',')"),
            "Urgent_ignore=Urgent,State=open");
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('select[name$=_sort]')).map(s => s.value).join(',')"),
            "0,1,0,0,0,0");
  const HttpResponse form = rig->web->get_with(rig->script("Zcmd=fs_form&Zrules=gen.rules"), {"Cookie: Zid=" + zid});
  EXPECT_EQ(html_lint(form.body), "");
}

// Save as Startup Filter stores the user's startup file (and shows it), the
// session's filter stays as it was, and a new login starts with it. A store
// that the server cannot make is reported, and the page shows the file it
// had.
TEST_F(FilterSortPage, SaveAsStartupFilter)
{
  const std::string rex = login("rex", "rexpw1");
  ASSERT_FALSE(rex.empty());
  const std::string session = session_file(rex);
  const std::string before = section() + "FILTER\tSeverity\t0\tMedium\n";
  write_file(session, before);
  const Fields chosen = {{"Invert sort order", "Invert"}, {"Severity", "High"}, {"Severity_sort", "2"},
                         {"Urgent", "Urgent"},            {"State", "open"},   {"State", "closed"},
                         {"Tags", "a*b"},                 {"Tags", "e<f"},     {"Title", "Iss"}};
  const CgiResult r = page(post(filter("gen.rules", chosen, "Save as Startup Filter"), rex));
  const std::string stored = new_section("FILTER\tTitle\t0\tIss\n"
                                         "FILTER\tSeverity\t2\tHigh\n"
                                         "FILTER\tPlatforms\t0\t\n"
                                         "FILTER\tUrgent\t0\t1\n"
                                         "FILTER\tDue\t0\t\n"
                                         "FILTER\tState\t0\topen,closed\n"
                                         "FILTER\tArea\t0\t\n"
                                         "FILTER\tTags\t0\ta*b,e<f\n",
                                         1);
  EXPECT_EQ(read_file(vantik() + "/user/filter_sort.rex"), stored);
  EXPECT_EQ(read_file(session), before);
  EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
  EXPECT_EQ(checked(r.page), (std::vector<std::string>{"Invert sort order=Invert", "Severity=High", "Urgent=Urgent",
                                                       "State=open", "State=closed"}));
  EXPECT_EQ(selected(r.page), (std::vector<std::string>{"Title_sort=0", "Severity_sort=2", "Due_sort=0", "State_sort=0",
                                                        "Area_sort=0", "Tags_sort=0", "Tags=a*b", "Tags=e<f"}));
  // The session's list is still by its own filter: Medium.
  const CgiResult list = page(get({{"Zcmd", "list"}, {"Zrules", "gen.rules"}}, rex));
  EXPECT_EQ(line_names(list.page), names({3, 4, 7}));
  // A new login starts with the startup filter: High and urgent, open or
  // closed, inverted.
  const std::string again = login("rex", "rexpw1");
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(read_file(session_file(again)), read_file(vantik() + "/user/filter_sort.rex"));
  EXPECT_EQ(line_names(page(get({{"Zcmd", "list"}, {"Zrules", "gen.rules"}}, again)).page), names({1}));

  // The server cannot copy: a directory where the startup file goes.
  const std::string startup = vantik() + "/user/filter_sort.rex";
  const std::string kept = read_file(startup);
  ASSERT_EQ(rename(startup.c_str(), (startup + ".saved").c_str()), 0);
  ASSERT_EQ(mkdir(startup.c_str(), 0755), 0);
  const CgiResult failed = page(post(filter("gen.rules", {{"Severity", "Low"}}, "Save as Startup Filter"), again));
  EXPECT_EQ(html_texts(failed.page, "//h2"), std::vector<std::string>{"Error: The filter could not be stored."});
  EXPECT_EQ(checked(failed.page), (std::vector<std::string>{"Invert sort order=Invert", "Severity=High",
                                                            "Urgent=Urgent", "State=open", "State=closed"}));
  EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
  ASSERT_EQ(rmdir(startup.c_str()), 0);
  ASSERT_EQ(rename((startup + ".saved").c_str(), startup.c_str()), 0);
  EXPECT_EQ(read_file(startup), kept);
}

// Clear shows nothing selected but every Ignore box, and stores nothing; a
// box and its Ignore box together write 3; empty date fields write an empty
// value; both dates write the range as 64-bit numbers.
TEST_F(FilterSortPage, ClearAndTheValuesWritten)
{
  const std::string ann = login("ann", "annpw1");
  ASSERT_FALSE(ann.empty());
  const std::string session = session_file(ann);
  const std::string before = section() + "SORT\tInvert\t1\nFILTER\tSeverity\t1\tHigh\nFILTER\tUrgent\t0\t1\n";
  write_file(session, before);
  for (const char *rules : {"gen.rules", "enh.rules"}) {
    const CgiResult r = page(post(filter(rules, {{"Severity", "Low"}}, "Clear"), ann));
    EXPECT_EQ(checked(r.page), std::vector<std::string>{"Urgent_ignore=Urgent"}) << rules;
    EXPECT_EQ(html_texts(r.page, "//select/option[@selected]/@value"), std::vector<std::string>(6, "0")) << rules;
    EXPECT_EQ(read_file(session), before);
  }
  const CgiResult r = page(post(filter("enh.rules", {{"Urgent", "Urgent"},
                                                      {"Urgent_ignore", "Urgent"},
                                                      {"Due_sort", "4"},
                                                      {"Due_from", ""},
                                                      {"Due_to", ""},
                                                      {"Severity_sort", "9"},
                                                      {"State_sort", "abc"},
                                                      {"Case insensitive matching", "Case"},
                                                      {"Sort by modification date", "x"}}),
                                ann));
  EXPECT_EQ(read_file(session), new_section("FILTER\tTitle\t0\t\n"
                                            "FILTER\tSeverity\t0\t\n"
                                            "FILTER\tPlatforms\t0\t\n"
                                            "FILTER\tUrgent\t0\t3\n"
                                            "FILTER\tDue\t4\t\n"
                                            "FILTER\tState\t0\t\n"
                                            "FILTER\tArea\t0\t\n"
                                            "FILTER\tTags\t0\t\n",
                                            0, 1, 1));
  EXPECT_EQ(html_texts(r.page, "//h3"), std::vector<std::string>{"8 known, 8 in list"});
  EXPECT_EQ(line_names(r.page).size(), 8u);

  // A whole range, one far beyond 32 bits.
  page(post(filter("gen.rules", {{"Due_from", "01/02/2024"}, {"Due_to", "12/31/2150"}}), ann));
  const std::string text = read_file(session);
  EXPECT_NE(text.find("FILTER\tDue\t0\t" + std::to_string(local_day(2024, 1, 2)) + "," +
                      std::to_string(local_day(2150, 12, 31)) + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
}

// A range with one end, or a date that does not read: the error, the run
// ends, nothing is stored and no temporary file is left.
TEST_F(FilterSortPage, BadDateRanges)
{
  const std::string ann = login("ann", "annpw1");
  ASSERT_FALSE(ann.empty());
  const std::string session = session_file(ann);
  const std::string before = section() + "FILTER\tSeverity\t0\tHigh\n";
  write_file(session, before);
  const struct {
    const char *from, *to, *error;
  } rows[] = {
      {"01/02/2024", "", "Must specify TO date"},
      {"", "01/02/2024", "Must specify FROM date"},
      {"2024-01-02", "01/03/2024", "Invalid date format (from_date)"},
      {"01/02/2024", "tomorrow", "Invalid date format (to_date)"},
      {"13/45/2024", "", "Invalid date format (from_date)"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.error);
    for (const char *rules : {"gen.rules", "enh.rules"}) {
      const CgiResult r = page(post(filter(rules, {{"Due_from", row.from}, {"Due_to", row.to}}), ann));
      EXPECT_EQ(html_texts(r.page, "//h2"), std::vector<std::string>{std::string("Error: ") + row.error});
      EXPECT_EQ(html_texts(r.page, "//form[.//input[@name='fs_cmd']]").size(), 0u);
      EXPECT_EQ(read_file(session), before);
      EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
    }
  }
}

// Submitted texts cannot add lines; only a POSTed form, and never after an
// automatic login, changes the file; a session file that cannot be read is
// reported and nothing is stored.
TEST_F(FilterSortPage, BadInput)
{
  const std::string ann = login("ann", "annpw1");
  ASSERT_FALSE(ann.empty());
  const std::string session = session_file(ann);
  write_file(session, "");
  const std::string planted = "x\r\nDATABASE\t" + universe() + "\t++ISSUES++\nFILTER\tSeverity\t0\tHigh\t";
  page(post(filter("gen.rules", {{"Title", planted}, {"Severity", "Low\nFILTER"}, {"State", "open"}}), ann));
  const std::string written = read_file(session);
  EXPECT_EQ(written, new_section("FILTER\tTitle\t0\tx  DATABASE " + universe() +
                                 " ++ISSUES++ FILTER Severity 0 High \n"
                                 "FILTER\tSeverity\t0\t\n"
                                 "FILTER\tPlatforms\t0\t\n"
                                 "FILTER\tUrgent\t0\t0\n"
                                 "FILTER\tDue\t0\t\n"
                                 "FILTER\tState\t0\topen\n"
                                 "FILTER\tArea\t0\t\n"
                                 "FILTER\tTags\t0\t\n"));

  // A GET is refused and changes nothing; so is the form after an
  // automatic login (the list instead).
  const CgiResult got = page(get(filter("gen.rules", {{"State", "new"}}), ann), 1);
  EXPECT_EQ(html_texts(got.page, "//h2").size(), 1u);
  EXPECT_EQ(read_file(session), written);
  const std::string startup = read_file(vantik() + "/user/filter_sort.ann");
  CgiRun automatic = rig->web->cgi_post(form_body(filter("auto.rules", {{"State", "new"}}, "Save as Startup Filter")));
  const CgiResult list = page(automatic);
  EXPECT_EQ(line_names(list.page).size(), 8u);
  EXPECT_EQ(read_file(vantik() + "/user/filter_sort.ann"), startup);

  // The session's file is gone: reported, nothing stored.
  ASSERT_EQ(unlink(session.c_str()), 0);
  const CgiResult lost = rig->web->run_cgi(post(filter("gen.rules", {{"State", "new"}}), ann));
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(html_lint(lost.page), "");
  EXPECT_EQ(html_texts(lost.page, "//h2"),
            std::vector<std::string>{"Error: html_fs_list(): unable to open '" + session + "'"});
  EXPECT_FALSE(file_exists(session));
  EXPECT_EQ(temporaries(vantik()), std::vector<std::string>{});
}

} // namespace
