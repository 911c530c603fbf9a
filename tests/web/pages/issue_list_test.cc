// The issue list as the program writes it (direct runs) and as Chromium
// walks it behind the rig's lighttpd, against the real login manager,
// central server and server_kid: a group of 50 issues with states, choices,
// a check box the system filters read, two terminated issues, glyph rules
// and button images, system filter files for one user and for the rest, and
// session filters that sort. Every page is parsed with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "browser.h"
#include "issue_list_line.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                          "STATE\tState\tnew,open,fixed\n"
                          "CHECK_BOX\tHidden\tyes\n";
const char *const Severity[] = {"Low", "Medium", "High"};
const char *const States[] = {"new", "open", "fixed"};

constexpr int Issues = 50;
// The system filters hide these (Hidden set); these are terminated.
const std::vector<int> Hidden = {5, 17, 33};
const std::vector<int> Terminated = {12, 40};
// Its title is 100 KB.
constexpr int Big = 44;

// Modified about 400 days ago (the year form), an hour apart in an order
// that is not the names'.
const time_t Base = time(nullptr) - 400 * 86400;
time_t modified(int k)
{
  return Base + static_cast<time_t>((k * 7) % Issues) * 3600;
}
int severity(int k)
{
  return k % 3;
}
int state(int k)
{
  return k % 3 + 1;
}
std::string name(int k)
{
  char text[16];
  snprintf(text, sizeof text, "I...-%3d", k);
  std::string n = text;
  std::replace(n.begin(), n.end(), ' ', '.');
  return n;
}
std::string title(int k)
{
  return k == Big ? std::string(100 * 1024, 'T') : "Issue " + std::to_string(k) + " <b>&\"q\"";
}
std::string escaped_title(int k)
{
  return k == Big ? title(k) : "Issue " + std::to_string(k) + " &lt;b&gt;&amp;&quot;q&quot;";
}
bool in(const std::vector<int> &v, int k)
{
  return std::find(v.begin(), v.end(), k) != v.end();
}

std::string info(int k)
{
  std::string text = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(modified(k)) +
                     "\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\n"
                     "IS_TERMINATED\t" +
                     std::string(in(Terminated, k) ? "1" : "0") +
                     "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t" + std::to_string(state(k)) +
                     "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  for (int s = 0; s < state(k); s++)
    text += std::string("STATE\t\t") + States[s] + "\t\t2024/01/01,10:00:00 ann\n";
  text += "ATTRIBUTE\tTitle\t\t" + title(k) + "\n";
  text += std::string("ATTRIBUTE\tSeverity\t\t") + Severity[severity(k)] + "\n";
  text += std::string("ATTRIBUTE\tHidden\t\t") + (in(Hidden, k) ? "1" : "0") + "\n";
  return text;
}

// The issues a user's list holds, in name order.
std::vector<int> listed(bool default_filter = false)
{
  std::vector<int> out;
  for (int k = 1; k <= Issues; k++)
    if (!in(Hidden, k) && !in(Terminated, k) && !(default_filter && severity(k) == 2))
      out.push_back(k);
  return out;
}
std::vector<std::string> names(const std::vector<int> &ks)
{
  std::vector<std::string> out;
  for (int k : ks)
    out.push_back(name(k));
  return out;
}
std::vector<int> slice(const std::vector<int> &v, size_t from, size_t n)
{
  if (from >= v.size())
    return {};
  return std::vector<int>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(v.size(), from + n)));
}

// The Zcn values of the links that lead to the list, in page order.
std::vector<std::string> scroller_targets(const std::string &page)
{
  std::vector<std::string> out;
  for (const std::string &href : html_texts(page, "//a[contains(@href,'Zcmd=list')]/@href")) {
    const size_t at = href.find("Zcn=");
    out.push_back(at == std::string::npos ? "-" : href.substr(at + 4, href.find('&', at) - at - 4));
  }
  return out;
}

// The names the list's lines show, in order.
std::vector<std::string> line_names(const std::string &page)
{
  std::vector<std::string> out;
  for (std::string text : html_texts(page, "//a[contains(@href,'Zcmd=form_')]")) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    out.push_back(text);
  }
  return out;
}

size_t count(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    n++;
  return n;
}

class IssueList : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig = new WebLoginRig();
    const std::string g = rig->servers.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    write_file(g + "/Tables/Access_list", "Issue_view\t!rex\nIssue_create\tann rex\n");
    for (int k = 1; k <= Issues; k++)
      write_file(g + "/Info/" + name(k), info(k));
    const std::string u = rig->servers.universe;
    const std::string section = "DATABASE\t" + u + "\t++ISSUES++\n";
    // ann's own system filter; the group's default for the others also
    // hides High.
    write_file(u + "/Vantik/user/sys_filter.++ISSUES++.ann", section + "FILTER\tHidden\t0\t0\n");
    write_file(u + "/Vantik/user/sys_filter.++ISSUES++.default",
               section + "FILTER\tHidden\t0\t0\nFILTER\tSeverity\t0\tLow, Medium\n");
    // Sessions start from the user's file: ann passes every issue (and so
    // the system filter decides), bob sorts by severity, newest first.
    write_file(u + "/Vantik/user/filter_sort.ann", section + "FILTER\tHidden\t0\t2\n");
    write_file(u + "/Vantik/user/filter_sort.bob", section + "FILTER\tSeverity\t1\t\nSORT\tMod_date\t1\n");

    ASSERT_TRUE(rig->start());
    const std::string d = rig->web->docs();
    rig->rules("gen.rules", "");
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    rig->rules("glyph.rules", "MODE\tEnhanced\n"
                              "GLYPH\tSeverity\tHigh\tglyphs/high.gif\n"
                              "GLYPH\tSeverity\tLow\t<IMG SRC=\"/Quarn_vk_lib/glyphs/low.gif\" ALT=\"low\">\n"
                              "GLYPH\tSeverity\t\"<Medium\tglyphs/never.gif\n"
                              "GLYPH\tState\topen\tglyphs/o\"pen<.gif\n"
                              "GLYPH\tNo such label\tx\tglyphs/x.gif\n");
    const std::string images = "BEGIN_SCROLLER\tbtn/first.gif\nPRIOR_SCROLLER\tbtn/prior.gif\n"
                               "NEXT_SCROLLER\tbtn/next.gif\nEND_SCROLLER\tbtn/last.gif\nNEW_BUTTON\tbtn/new.gif\n";
    rig->rules("img.rules", images);
    rig->rules("ro.rules", images + "FORM_READONLY\tYes\n");
    rig->rules("ro_text.rules", "FORM_READONLY\ty\n");
    for (const char *f : {"first", "prior", "next", "last", "new"}) {
      copy_empty(d + "/btn/" + f + ".gif");
      copy_empty(d + "/btn/in_" + f + ".gif");
    }
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    ann = login("ann", "annpw1");
    bob = login("bob", "bobpw1");
    rex = login("rex", "rexpw1");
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
    ASSERT_FALSE(ann.empty());
    ASSERT_FALSE(bob.empty());
    ASSERT_FALSE(rex.empty());
  }
  static void copy_empty(const std::string &to)
  {
    write_file(to, read_file(rig->web->docs() + "/glyphs/empty.gif"));
  }
  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  static CgiRun request(const std::vector<std::pair<std::string, std::string>> &fields, const std::string &zid)
  {
    CgiRun run = rig->web->cgi_get(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + zid);
    return run;
  }
  // The pages of the runs (made together), each read by xmllint.
  static std::vector<CgiResult> pages(const std::vector<CgiRun> &runs)
  {
    std::vector<CgiResult> out = rig->web->run_cgi_all(runs);
    for (const CgiResult &r : out) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(html_lint(r.page), "");
    }
    return out;
  }
  static CgiResult page(const std::vector<std::pair<std::string, std::string>> &fields, const std::string &zid = ann)
  {
    return pages({request(fields, zid)}).front();
  }
  static std::string heading(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h3");
    return h.empty() ? "" : h.front();
  }
  static Browser &chromium()
  {
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
      EXPECT_TRUE(browser->open(url("Zcmd=list&Zrules=gen.rules")));
      EXPECT_TRUE(browser->type("input[name=userid]", "bob"));
      EXPECT_TRUE(browser->type("input[name=password]", "bobpw1"));
      EXPECT_TRUE(browser->click_and_wait("input[value=Login]"));
    }
    return *browser;
  }
  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  static std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }

  static WebLoginRig *rig;
  static Browser *browser;
  static std::string ann, bob, rex;
};

WebLoginRig *IssueList::rig = nullptr;
Browser *IssueList::browser = nullptr;
std::string IssueList::ann, IssueList::bob, IssueList::rex;

// Clusters over ann's 45 issues (48 known: the terminated ones are neither
// listed nor known; the system filter hid three): which issues a page
// shows, where the scroller's links lead, and the second scroller.
TEST_F(IssueList, TheClustersAndTheScroller)
{
  const std::vector<int> all = listed();
  ASSERT_EQ(all.size(), 45u);
  const struct {
    const char *what;
    std::string zcs, zcn;
    std::vector<int> shown;
    std::vector<std::string> targets; // the scroller links' Zcn in page order
    size_t scrollers;
  } rows[] = {
      {"first cluster: no First, no Prior", "20", "0", slice(all, 0, 20), {"20", "25"}, 1},
      {"second cluster", "20", "20", slice(all, 20, 20), {"0", "0", "25", "25"}, 1},
      {"last cluster: no Next, no Last", "20", "25", slice(all, 25, 20), {"0", "5"}, 1},
      {"the cluster size of the rules", "", "", slice(all, 0, 20), {"20", "25"}, 1},
      {"one cluster of 50: no button, a scroller below", "50", "0", all, {}, 2},
      {"beyond the list", "20", "100", {}, {"0", "80"}, 1},
      {"a negative position", "20", "-5", slice(all, 0, 20), {"20", "25"}, 1},
      {"cluster size 0: no lines, no button", "0", "0", {}, {}, 1},
      {"cluster size abc", "abc", "3", {}, {}, 1},
      {"ten digits are cut to the field", "1234567890", "0", all, {}, 2},
  };
  std::vector<CgiRun> runs;
  for (const auto &r : rows) {
    std::vector<std::pair<std::string, std::string>> f = {{"Zcmd", "list"}, {"Zrules", "gen.rules"}};
    if (!r.zcs.empty())
      f.push_back({"Zcs", r.zcs});
    if (!r.zcn.empty())
      f.push_back({"Zcn", r.zcn});
    runs.push_back(request(f, ann));
  }
  const std::vector<CgiResult> got = pages(runs);
  for (size_t i = 0; i < std::size(rows); i++) {
    const auto &r = rows[i];
    const std::string &p = got[i].page;
    EXPECT_EQ(heading(p), "48 known, 45 in list") << r.what;
    EXPECT_EQ(line_names(p), names(r.shown)) << r.what;
    EXPECT_EQ(scroller_targets(p), r.targets) << r.what;
    EXPECT_EQ(count(p, "<TD ALIGN=LEFT>"), r.scrollers) << r.what;
  }
  // The labels: Next and Last are text links of the default labels.
  EXPECT_EQ(html_texts(got[0].page, "//a[contains(@href,'Zcmd=list')]"),
            (std::vector<std::string>{"Next", "End"}));
}

// Image buttons: an inactive one shows its in_ image, without a link; the
// New button follows the right to create and FORM_READONLY.
TEST_F(IssueList, ImageButtonsAndNew)
{
  const std::vector<CgiResult> got = pages({
      request({{"Zrules", "img.rules"}}, ann),
      request({{"Zrules", "img.rules"}, {"Zcn", "25"}}, ann),
      request({{"Zrules", "ro.rules"}}, ann),
      request({{"Zrules", "ro_text.rules"}}, ann),
      request({{"Zrules", "img.rules"}}, bob),
      request({{"Zrules", "gen.rules"}}, bob),
  });
  const std::string unlinked = "//img[not(ancestor::a)]/@src";
  const std::string linked = "//a/img/@src";
  using S = std::vector<std::string>;
  EXPECT_EQ(html_texts(got[0].page, unlinked), (S{"/Quarn_vk_lib/btn/in_first.gif", "/Quarn_vk_lib/btn/in_prior.gif"}));
  EXPECT_EQ(html_texts(got[0].page, linked),
            (S{"/Quarn_vk_lib/btn/next.gif", "/Quarn_vk_lib/btn/last.gif", "/Quarn_vk_lib/btn/new.gif"}));
  EXPECT_EQ(html_texts(got[0].page, "//img[not(ancestor::a)]/@alt"), (S{"First page", "Prev page"}));
  EXPECT_EQ(html_texts(got[1].page, unlinked), (S{"/Quarn_vk_lib/btn/in_next.gif", "/Quarn_vk_lib/btn/in_last.gif"}));
  EXPECT_EQ(html_texts(got[1].page, "//img[not(ancestor::a)]/@alt"), (S{"Next page", "Last page"}));
  // Read-only forms: New inactive through its in_ image, or left out.
  EXPECT_EQ(html_texts(got[2].page, unlinked),
            (S{"/Quarn_vk_lib/btn/in_first.gif", "/Quarn_vk_lib/btn/in_prior.gif", "/Quarn_vk_lib/btn/in_new.gif"}));
  EXPECT_EQ(html_texts(got[3].page, "//a[contains(@href,'Zcmd=new_form')]").size(), 0u);
  EXPECT_EQ(count(got[3].page, ">New<"), 0u);
  // bob may not create: in_ image, or nothing with a text label.
  EXPECT_EQ(html_texts(got[4].page, unlinked).back(), "/Quarn_vk_lib/btn/in_new.gif");
  EXPECT_EQ(html_texts(got[5].page, "//a[contains(@href,'Zcmd=new_form')]").size(), 0u);
  // The control row in order: the scroller's links, then ann's bar.
  EXPECT_EQ(html_texts(got[3].page, "//td[@align='CENTER' or @align='RIGHT']//a"),
            (S{"Next", "End", "Filter", "Select", "Match", "Date", "Days", "Reports", "Options", "Disconnect"}));
  const std::string gen = page({{"Zrules", "gen.rules"}}).page;
  EXPECT_EQ(html_texts(gen, "//td[@align='CENTER' or @align='RIGHT']//a"),
            (S{"Next", "End", "New", "Filter", "Select", "Match", "Date", "Days", "Reports", "Options", "Disconnect"}));
}

// The system filter hides what the session's filter passes; a user without
// a system filter of their own gets the group's default; the session's
// filter and sort order the rest.
TEST_F(IssueList, SystemAndSessionFilters)
{
  const CgiResult r = page({{"Zrules", "gen.rules"}, {"Zcs", "100"}}, bob);
  // bob: the default hides High too; sorted by severity, then newest first.
  std::vector<int> want = listed(true);
  std::stable_sort(want.begin(), want.end(), [](int a, int b) {
    return severity(a) != severity(b) ? severity(a) < severity(b) : modified(a) > modified(b);
  });
  EXPECT_EQ(line_names(r.page), names(want));
  EXPECT_EQ(heading(r.page), "48 known, " + std::to_string(want.size()) + " in list");
  for (int k : Hidden)
    EXPECT_EQ(count(r.page, "form_" + name(k)), 0u) << k;
}

// Without the right to view issues: names without links, and only New,
// Options and Disconnect.
TEST_F(IssueList, WithoutTheRightToView)
{
  const CgiResult r = page({{"Zrules", "gen.rules"}}, rex);
  EXPECT_EQ(html_texts(r.page, "//a"), (std::vector<std::string>{"Next", "End", "New", "Options", "Disconnect"}));
  EXPECT_NE(r.page.find("\n" + name(1) + "\n"), std::string::npos);
  EXPECT_EQ(count(r.page, "Zcmd=form_"), 0u);
}

// The two columns' switches, and the lines byte for byte in both modes.
TEST_F(IssueList, ColumnsAndLines)
{
  // Twice switched is off again; each switch keeps the position.
  const std::vector<CgiResult> got = pages({
      request({{"Zcmd", "date_mod_form"}, {"Zrules", "gen.rules"}, {"Zcn", "20"}}, ann),
      request({{"Zcmd", "date_mod_form"}, {"Zrules", "gen.rules"}, {"Zcn", "20"}, {"Zdate_mod", "YES"}}, ann),
      request({{"Zcmd", "days_form"}, {"Zrules", "gen.rules"}, {"Zcs", "2"}}, ann),
      request({{"Zcmd", "days_form"}, {"Zrules", "enh.rules"}, {"Zcs", "2"}, {"Zdate_mod", "YES"}}, ann),
      request({{"Zcmd", "list"}, {"Zrules", "enh.rules"}, {"Zcs", "2"}}, ann),
  });
  EXPECT_NE(got[0].page.find("Zcmd=form_" + name(listed()[20]) + "&amp;Zrules=gen.rules&amp;Zcn=20&amp;Zdate_mod=YES"),
            std::string::npos);
  EXPECT_NE(got[1].page.find("Zcmd=form_" + name(listed()[20]) + "&amp;Zrules=gen.rules&amp;Zcn=20&amp;Zdate_mod=NO"),
            std::string::npos);
  for (const CgiResult &r : {got[0], got[1]})
    for (const std::string &href : html_texts(r.page, "//a[contains(@href,'_form&')]/@href"))
      EXPECT_NE(href.find("Zcn=20"), std::string::npos) << href;

  const auto date = [](int k) { return std::string(issue_timestring(modified(k))); };
  const auto days = [](int k) { return std::string(issue_daystring(modified(k))); };
  const std::string status = "\n    TARGET=\"_top\"\n    ONMOUSEOVER=\"window.status='%s';return true\"\n"
                             "    ONMOUSEOUT=\"window.status='';return true\"";
  const auto link = [&](int k, const std::string &z) {
    return "/cgi-bin/IssueVantik?Zcmd=form_" + name(k) + "&amp;" + z;
  };
  const auto enhanced = [&](int k, const std::string &z, bool d, bool a) {
    std::string s = status;
    s.replace(s.find("%s"), 2, name(k));
    return "<TR>\n<TD>\n<A HREF=\"" + link(k, z) + "\"" + s + "> " + name(k) + "\n</A></TD><TD>" +
           (d ? " " + date(k) + "  " : "") + "</TD><TD>" + (a && !d ? " " : "") + (a ? days(k) + " days  " : "") +
           "</TD> <TD>" + escaped_title(k) + "</TD> </TR>\n\n";
  };
  const auto generic = [&](int k, const std::string &z, bool d, bool a) {
    return "<A HREF=\"" + link(k, z) + "\">" + name(k) + " </A>\n" + (d ? " " + date(k) + "  " : "") +
           (a && !d ? " " : "") + (a ? days(k) + " days  " : "") + escaped_title(k) + "<BR>\n";
  };
  const int one = listed()[0], two = listed()[1];
  const std::string gz = "Zrules=gen.rules&amp;Zcs=2&amp;Zdays=YES";
  EXPECT_NE(got[2].page.find("</TABLE>\n" + generic(one, gz, false, true) + generic(two, gz, false, true) +
                             "<HR>\n<P ALIGN=right>"),
            std::string::npos)
      << got[2].page;
  const std::string ez = "Zrules=enh.rules&amp;Zcs=2&amp;Zdate_mod=YES&amp;Zdays=YES";
  EXPECT_NE(got[3].page.find("\n<TABLE CELLPADDING=0 CELLSPACING=0>\n" + enhanced(one, ez, true, true) +
                             enhanced(two, ez, true, true) + "</TABLE>\n\n"),
            std::string::npos)
      << got[3].page;
  const std::string pz = "Zrules=enh.rules&amp;Zcs=2";
  EXPECT_NE(got[4].page.find("\n<TABLE CELLPADDING=0 CELLSPACING=0>\n" + enhanced(one, pz, false, false) +
                             enhanced(two, pz, false, false) + "</TABLE>\n\n"),
            std::string::npos)
      << got[4].page;
}

// Glyphs by the GLYPH rules: a choice's image, markup written as it is, the
// current state's image, glyphs/empty.gif for a value without an entry; a
// value with quotes and '<' matches only itself; images are escaped; the
// 100 KB title is whole.
TEST_F(IssueList, GlyphsAndTexts)
{
  const CgiResult r = page({{"Zrules", "glyph.rules"}, {"Zcs", "100"}});
  const std::vector<std::string> alts = html_texts(r.page, "//table[@cellpadding='0']//img/@src");
  std::vector<std::string> want;
  for (int k : listed()) {
    want.push_back(severity(k) == 2 ? "/Quarn_vk_lib/glyphs/high.gif"
                   : severity(k) == 0 ? "/Quarn_vk_lib/glyphs/low.gif"
                                      : "/Quarn_vk_lib/glyphs/empty.gif");
    want.push_back(state(k) == 2 ? "/Quarn_vk_lib/glyphs/o\"pen<.gif" : "/Quarn_vk_lib/glyphs/empty.gif");
  }
  EXPECT_EQ(alts, want);
  EXPECT_NE(r.page.find("<IMG SRC=\"/Quarn_vk_lib/glyphs/o&quot;pen&lt;.gif\"  ALT=\"glyph\" border=0>\n"),
            std::string::npos);
  EXPECT_NE(r.page.find("<IMG SRC=\"/Quarn_vk_lib/glyphs/low.gif\" ALT=\"low\">"), std::string::npos);
  EXPECT_EQ(count(r.page, "never.gif"), 0u);
  EXPECT_EQ(count(r.page, "x.gif"), 0u);
  // Titles are text: no element came of them, and the big one is whole.
  EXPECT_EQ(html_texts(r.page, "//table[@cellpadding='0']//b").size(), 0u);
  EXPECT_NE(r.page.find("<TD>" + title(Big) + "</TD>"), std::string::npos);
}

// Chromium walks the clusters in bob's sort and switches the columns: each
// page passes xmllint, each switch keeps the position.
TEST_F(IssueList, ABrowserWalksTheList)
{
  std::vector<int> order = listed(true);
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    return severity(a) != severity(b) ? severity(a) < severity(b) : modified(a) > modified(b);
  });
  const auto shown = [&]() {
    const std::string text =
        eval("return Array.from(document.querySelectorAll('a')).filter(a => a.href.includes('Zcmd=form_'))"
             ".map(a => a.textContent.trim()).join(',')");
    // The same page through lighttpd, for xmllint.
    const HttpResponse r = rig->web->get_with(eval("return location.pathname + location.search"),
                                              {"Cookie: Zid=" + bob});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(html_lint(r.body), "");
    return text;
  };
  const auto join = [](const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v)
      out += (out.empty() ? "" : ",") + s;
    return out;
  };
  ASSERT_EQ(order.size(), 30u);
  ASSERT_TRUE(chromium().open(url("Zcmd=list&Zrules=gen.rules&Zcs=7")));
  EXPECT_EQ(shown(), join(names(slice(order, 0, 7))));
  // Next, then Last (23), then the two switches there, then First.
  ASSERT_TRUE(chromium().click_and_wait("a[href*='Zcn=7']"));
  EXPECT_EQ(shown(), join(names(slice(order, 7, 7))));
  ASSERT_TRUE(chromium().click_and_wait("a[href*='Zcn=23']"));
  EXPECT_EQ(shown(), join(names(slice(order, 23, 7))));
  ASSERT_TRUE(chromium().click_and_wait("a[href*='Zcmd=date_mod_form']"));
  EXPECT_EQ(shown(), join(names(slice(order, 23, 7))));
  // The browser shows runs of blanks as one.
  const auto collapsed = [](std::string t) {
    for (size_t at = t.find("  "); at != std::string::npos; at = t.find("  "))
      t.erase(at, 1);
    return t;
  };
  EXPECT_NE(eval("return document.body.innerText").find(collapsed(issue_timestring(modified(order[23])))),
            std::string::npos);
  ASSERT_TRUE(chromium().click_and_wait("a[href*='Zcmd=days_form']"));
  EXPECT_EQ(shown(), join(names(slice(order, 23, 7))));
  EXPECT_NE(eval("return document.body.innerText").find(collapsed(std::string(issue_daystring(modified(order[23])))).substr(1) + " days"),
            std::string::npos);
  ASSERT_TRUE(chromium().click_and_wait("a[href*='Zcn=0']"));
  EXPECT_EQ(shown(), join(names(slice(order, 0, 7))));
  EXPECT_EQ(eval("return location.search").find("Zdate_mod=YES&Zdays=YES") != std::string::npos, true);
  ASSERT_TRUE(chromium().click_and_wait(("a[href*='Zcmd=form_" + name(order[0]) + "']").c_str()));
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), name(order[0]));
}

} // namespace
