// The issue form as the program writes it (direct runs, byte for byte) and
// as Chromium shows it behind the rig's lighttpd, against the real login
// manager, central server and server_kid: a group with every attribute
// kind, issues with Latest panes and activity files, the group's Options,
// Access_list and templates, and a group whose every text is markup. Every
// page is parsed with xmllint.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "browser.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// Each row is a kind, a label and its settings, split by tabs. Row order matters: without
// ATTRIBUTE rules the page writes its entries in this order, so a change here must also be made in
// the two expected pages below and in the name list of TheOrderOfTheEntries. Some settings can be
// found again in the output: Title's 60 becomes MAXLENGTH=60 and Builds' 2 becomes SIZE=2. Owner
// gives no size and is expected with 3 for its three choices, while Lone, with one choice, is
// expected with 2.
const char Attributes[] =
    "TEXT_FIELD\tTitle\t60\n"
    "TEXT_FIELD\tVersion\t12\n"
    "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
    "ONE_OF_MANY_STACK\tPlatform\tLinux,Solaris,HPUX\n"
    "X_OF_MANY\tAreas\tKernel,Shell,Docs\n"
    "CHECK_BOX\tUrgent\tyes\n"
    "STATE\tState\tnew,open,fixed,closed\n"
    "LABEL\tBanner\t<B>Handle with care</B>\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\tP=Y,I=7\n"
    "TIME_STAMP\tFound\t%Y-%m-%d\tW=N\n"
    "X_OF_MANY_LIST\tBuilds\tb1,b2,b3,b4\t2\n"
    "ONE_OF_MANY_LIST\tOwner\tann,bob,lou\n"
    "ONE_OF_MANY_LIST\tLone\tonly\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_PANE\tTEXT2\tSolution\n";

// Every text of this group that a user or an administrator can write is
// markup that would run a script.
const char Mark[] = "<script>window.__x=1</script>";
// Written into VALUE="..." without escaping, the first two characters would end the attribute and
// the tag, and the image's failed load would then set window.__x, the variable the browser tests
// read.
const char Evil_title[] = "\"><img src=x onerror=window.__x=1>";

// The Info file of an issue: its states (name and approval) and values.
std::string info(const std::vector<std::pair<std::string, std::string>> &states,
                 const std::vector<std::pair<std::string, std::string>> &values, bool terminated = false)
{
  // LATEST_VERSION is what the form hands on as its hidden latest_version, so the expected pages
  // say 1.3 too. NUM_STATES is derived from the list so that it agrees with the STATE rows that
  // follow.
  std::string text = "LATEST_VERSION\t1.3\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                     "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" +
                     std::string(terminated ? "1" : "0") + "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n" +
                     "NUM_STATES\t" + std::to_string(states.size()) + "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  // The order of the states counts: the last one given is the state the page is expected to show
  // as current. With new and then open, open is checked.
  for (const auto &[state, approval] : states)
    text += "STATE\t\t" + state + "\t\t" + approval + "\n";
  // A value is written as it is and may hold a tab of its own. The time stamps use this:
  // 1700000000, a tab, then 11/14/2023 give the seconds and the shown text in one row.
  for (const auto &[label, value] : values)
    text += "ATTRIBUTE\t" + label + "\t\t" + value + "\n";
  return text;
}

// A time as the page shows it (local time).
std::string shown_time(time_t t, const char *fmt)
{
  // strftime leaves the buffer's contents undefined when the result does not fit, so a format must
  // stay below 64 characters. The one used here, %m/%d/%Y, gives ten.
  char text[64];
  struct tm tmv;
  // localtime_r fills tmv and returns its address. The result follows the time zone of the test
  // process, so the program under test has to run in the same zone for the dates to agree.
  strftime(text, sizeof text, fmt, localtime_r(&t, &tmv));
  return text;
}

// Each pair in turn: every occurrence of the first by the second.
std::string replaced(const std::string &text, const std::vector<std::pair<std::string, std::string>> &values)
{
  // The pairs work on each other's results, so their order matters. When escaping, & has to come
  // first: < then becomes &lt;, whereas the other order would turn it into &amp;lt;.
  std::string out = text;
  for (const auto &[from, to] : values) {
    std::string next;
    size_t at = 0;
    // The search goes on behind the text just replaced and never looks into the inserted text, so
    // & can be replaced by &amp; without finding its own output again. The first string of a pair
    // must not be empty, since the position would then never advance.
    for (size_t hit = out.find(from); hit != std::string::npos; hit = out.find(from, at)) {
      next.append(out, at, hit - at).append(to);
      at = hit + from.size();
    }
    // Copies what follows the last hit, or the whole text if there was none. Building a second
    // string in one pass keeps the cost low even for the 10 MB pane of LargeAndBrokenTexts.
    out = next.append(out, at, std::string::npos);
  }
  return out;
}

// Hits do not overlap, because the search resumes after the whole match: "aa" is counted once in
// "aaa". An empty search text would keep the loop at the same place, so callers must pass at least
// one character.
size_t count(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    n++;
  return n;
}

// What the page writes for one attribute in the widget pass, from the line
// after its marker up to the next marker or the end of the entries.
std::string widget_of(const std::string &page, const std::string &label)
{
  // The word "attribute" picks the marker of the widget pass. The label pass writes a marker of
  // its own for the same name, ending in "label".
  const std::string marker = "<!--- Working to display " + label + " attribute --->\n";
  size_t at = page.find(marker);
  // The placeholder makes a failed comparison name the entry that is absent, instead of showing an
  // empty text that could be mistaken for an empty widget.
  if (at == std::string::npos)
    return "<no " + label + ">";
  at += marker.size();
  // npos is the largest size_t, so a stop that is not found loses to one that is, and if neither
  // is found substr runs to the end of the page. After "<BR>" the Generic page has three newlines
  // before the next marker; the match starts at the second, so the result still ends in "<BR>" and
  // one newline, as the expected texts do.
  size_t end = std::min(page.find("\n\n<!---", at), page.find("<A NAME=\"bottom\">", at));
  return page.substr(at, end - at);
}

// What the page writes for a text pane, from the line after its marker.
std::string pane_of(const std::string &page, int pane)
{
  // Unlike an attribute's marker, a pane's marker has no space between the number and the closing
  // dashes.
  const std::string marker = "<!--- Working to display TEXT_PANE " + std::to_string(pane) + "--->\n";
  size_t at = page.find(marker);
  // This placeholder is also an expected value: the read-only test compares with "<no pane 2>" to
  // show that a pane the rules do not name is left out.
  if (at == std::string::npos)
    return "<no pane " + std::to_string(pane) + ">";
  at += marker.size();
  // The third stop is the Activities heading, which follows the last pane when the issue has an
  // activity file. A read-only pane has <HR><PRE> and not <HR><H4>, so its own rule does not cut
  // it short. If the page breaks off inside the pane, no stop is found and the rest of the page is
  // returned, which TextPanes uses to check the error text.
  size_t end = std::min({page.find("\n\n<!---", at), page.find("<A NAME=\"bottom\">", at), page.find("<HR><H4>", at)});
  return page.substr(at, end - at);
}

// The markers of the entries in the order the page writes them.
std::vector<std::string> markers(const std::string &page)
{
  // The lazy group and the optional space let one pattern read both marker forms: "Title label
  // --->" gives "Title label" and "TEXT_PANE 1--->" gives "TEXT_PANE 1". The pattern is static so
  // that it is compiled once.
  static const std::regex marker("<!--- (Working to display (.*?) ?|Not found\\? )--->");
  std::vector<std::string> out;
  // Group 2 takes part only in the "Working to display" alternative. When it is unmatched, the
  // marker was the one for an unknown entry, and a fixed text stands for it.
  for (std::sregex_iterator m(page.begin(), page.end(), marker), end; m != end; ++m)
    out.push_back((*m)[2].matched ? (*m)[2].str() : "Not found?");
  return out;
}

// The body of the new issue's page in the Enhanced mode, between the form
// header and footer files.
const char New_issue_enhanced[] = R"PAGE(<H1 ALIGN=left>New Issue<HR></H1>
<NOSCRIPT>&nbsp;<A HREF="#bottom">Jump to the bottom</A><BR><BR></NOSCRIPT>
<FORM METHOD="POST" ACTION="/cgi-bin/IssueVantik">
<INPUT TYPE=hidden NAME="Zcmd" VALUE="newissue">
<INPUT TYPE=hidden NAME="Zrules" VALUE="enh.rules">
<INPUT TYPE=hidden NAME="Zid" VALUE="@ZID@">


<!--- Working to display Title label --->
<TABLE CELLSPACING=0 CELLPADDING=0>
<TR>
<TH ALIGN=right>  Title: </TH>


<!--- Working to display Title attribute --->
<TD>
  <INPUT TYPE=text NAME="Title" VALUE="" MAXLENGTH=60 SIZE=50>
</TD></TR>



<!--- Working to display Version label --->
<TR>
<TH ALIGN=right>  Version: </TH>


<!--- Working to display Version attribute --->
<TD>
  <INPUT TYPE=text NAME="Version" VALUE="" MAXLENGTH=12 SIZE=12>
</TD></TR>



<!--- Working to display Severity label --->
<TR>
<TH ALIGN=right>  <A HREF="/Quarn_vk_lib/VK_help/Severity.html">Severity</A>: </TH>


<!--- Working to display Severity attribute --->
<TD>
  <INPUT TYPE=radio NAME="Severity" VALUE="Low" CHECKED>Low
  <INPUT TYPE=radio NAME="Severity" VALUE="Medium">Medium
  <INPUT TYPE=radio NAME="Severity" VALUE="High">High
</TD></TR>



<!--- Working to display Platform label --->
<TR>
<TH ALIGN=right>  Platform: </TH>


<!--- Working to display Platform attribute --->
<TD>
  <SELECT NAME="Platform" SIZE="1">
    <OPTION SELECTED VALUE="Linux" >Linux
    <OPTION VALUE="Solaris" >Solaris
    <OPTION VALUE="HPUX" >HPUX
  </SELECT>
</TD></TR>



<!--- Working to display Areas label --->
<TR>
<TH ALIGN=right>  Areas: </TH>


<!--- Working to display Areas attribute --->
<TD>
  <INPUT TYPE=checkbox NAME="Areas" VALUE="Kernel" >Kernel
  <INPUT TYPE=checkbox NAME="Areas" VALUE="Shell" >Shell
  <INPUT TYPE=checkbox NAME="Areas" VALUE="Docs" >Docs
</TD></TR>



<!--- Working to display Urgent label --->
<TR>
<TH ALIGN=right>  Urgent: </TH>


<!--- Working to display Urgent attribute --->
<TD>
  <INPUT TYPE=checkbox NAME="Urgent" VALUE="Urgent" CHECKED> 
</TD></TR>



<!--- Working to display State label --->
<TR>
<TH ALIGN=right>  State: </TH>


<!--- Working to display State attribute --->
<TD>
  <INPUT TYPE=radio NAME="State" VALUE="new"  CHECKED>new  (NOW)<BR>
</TD></TR>



<!--- Working to display Banner label --->
<TR>
<TH ALIGN=left COLSPAN=2><B>Handle with care</B></TH>


<!--- Working to display Banner attribute --->
<TD>
</TD></TR>



<!--- Working to display Due label --->
<TR>
<TH ALIGN=right>  Due: </TH>


<!--- Working to display Due attribute --->
<TD>
  <INPUT TYPE=text NAME="Due" VALUE="@DUE@" MAXLENGTH=20 SIZE=10>
(example, @DUE@)
</TD></TR>



<!--- Working to display Found label --->
<TR>
<TH ALIGN=right>  Found: </TH>


<!--- Working to display Found attribute --->
<TD>
  
  <INPUT TYPE=hidden NAME="Found" VALUE=""><BR>
</TD></TR>



<!--- Working to display Builds label --->
<TR>
<TH ALIGN=right>  Builds: </TH>


<!--- Working to display Builds attribute --->
<TD>
  <SELECT NAME="Builds" SIZE="2" MULTIPLE>
    <OPTION  VALUE="b1">b1
    <OPTION  VALUE="b2">b2
    <OPTION  VALUE="b3">b3
    <OPTION  VALUE="b4">b4
  </SELECT>
</TD></TR>



<!--- Working to display Owner label --->
<TR>
<TH ALIGN=right>  Owner: </TH>


<!--- Working to display Owner attribute --->
<TD>
  <SELECT NAME="Owner" SIZE="3" >
    <OPTION SELECTED VALUE="ann">ann
    <OPTION  VALUE="bob">bob
    <OPTION  VALUE="lou">lou
  </SELECT>
</TD></TR>



<!--- Working to display Lone label --->
<TR>
<TH ALIGN=right>  Lone: </TH>


<!--- Working to display Lone attribute --->
<TD>
  <SELECT NAME="Lone" SIZE="2" >
    <OPTION SELECTED VALUE="only">only
  </SELECT>
</TD></TR>

</TABLE>


<!--- Working to display TEXT_PANE 1--->
<TABLE CELLSPACING=0 CELLPADDING=0>
<TR>
<TH ALIGN=right>  <A HREF="/Quarn_vk_lib/VK_help/~TEXT1~.html">Problem</A>: </TABLE>
<TEXTAREA NAME="~TEXT1~" ROWS="5" COLS="80" WRAP>Steps to reproduce:
	1. &lt;start&gt;
</TEXTAREA>


<!--- Working to display TEXT_PANE 2--->
<TABLE CELLSPACING=0 CELLPADDING=0>
<TR>
<TH ALIGN=right>  <A HREF="/Quarn_vk_lib/VK_help/~TEXT2~.html">Solution</A>: </TABLE>
<TEXTAREA NAME="~TEXT2~" ROWS="5" COLS="80" WRAP>
</TEXTAREA>
<A NAME="bottom"></A><HR>
<CENTER><p>
<INPUT TYPE="submit" VALUE="Submit">
<INPUT TYPE="reset" VALUE="Reset">
</p></CENTER>
</FORM>

<FORM METHOD="POST" ACTION="/cgi-bin/IssueVantik">
<INPUT TYPE=hidden NAME="Zcmd" VALUE="list">
<INPUT TYPE=hidden NAME="Zrules" VALUE="enh.rules">
<INPUT TYPE=hidden NAME="Zid" VALUE="@ZID@">
<CENTER>
<INPUT TYPE="Submit" VALUE="Cancel">
</CENTER>
</FORM>

)PAGE";

// The body of issue I...-..1's page in the Generic mode.
const char Issue_generic[] = R"PAGE(<H1 ALIGN=left>I...-..1<HR></H1>
<H2 ALIGN=right><A HREF=#Activities>Activities</A>
<HR></H2>
<NOSCRIPT>&nbsp;<A HREF="#bottom">Jump to the bottom</A><BR><BR></NOSCRIPT>
<FORM METHOD="POST" ACTION="/cgi-bin/IssueVantik">
<INPUT TYPE=hidden NAME="latest_version" VALUE="1.3">
<INPUT TYPE=hidden NAME="issue_name" VALUE="I...-..1">
<INPUT TYPE=hidden NAME="Zcmd" VALUE="modissue">
<INPUT TYPE=hidden NAME="Zrules" VALUE="gen.rules">
<INPUT TYPE=hidden NAME="Zid" VALUE="@ZID@">


<!--- Working to display Title label --->
  Title: 


<!--- Working to display Title attribute --->

  <INPUT TYPE=text NAME="Title" VALUE="Printer &amp; &quot;jams&quot; &lt;daily&gt;" MAXLENGTH=60 SIZE=50>
<BR>


<!--- Working to display Version label --->
  Version: 


<!--- Working to display Version attribute --->

  <INPUT TYPE=text NAME="Version" VALUE="2.1" MAXLENGTH=12 SIZE=12>
<BR>


<!--- Working to display Severity label --->
  <A HREF="/Quarn_vk_lib/VK_help/Severity.html">Severity</A>: 


<!--- Working to display Severity attribute --->

  <INPUT TYPE=radio NAME="Severity" VALUE="Low">Low
  <INPUT TYPE=radio NAME="Severity" VALUE="Medium">Medium
  <INPUT TYPE=radio NAME="Severity" VALUE="High" CHECKED>High
<BR>


<!--- Working to display Platform label --->
  Platform: 


<!--- Working to display Platform attribute --->

  <SELECT NAME="Platform" SIZE="1">
    <OPTION VALUE="Linux" >Linux
    <OPTION SELECTED VALUE="Solaris" >Solaris
    <OPTION VALUE="HPUX" >HPUX
  </SELECT>
<BR>


<!--- Working to display Areas label --->
  Areas: 


<!--- Working to display Areas attribute --->

  <INPUT TYPE=checkbox NAME="Areas" VALUE="Kernel" CHECKED>Kernel
  <INPUT TYPE=checkbox NAME="Areas" VALUE="Shell" >Shell
  <INPUT TYPE=checkbox NAME="Areas" VALUE="Docs" CHECKED>Docs
<BR>


<!--- Working to display Urgent label --->
  Urgent: 


<!--- Working to display Urgent attribute --->

  <INPUT TYPE=checkbox NAME="Urgent" VALUE="Urgent" > 
<BR>


<!--- Working to display State label --->
  State: 


<!--- Working to display State attribute --->

  <INPUT TYPE=radio NAME="State" VALUE="new" >new  2023/11/01,10:00:00 ann<BR>
  <INPUT TYPE=radio NAME="State" VALUE="open"  CHECKED>open  2023/11/02,11:00:00 bob<BR>
  <INPUT TYPE=radio NAME="State" VALUE="fixed" >fixed  <BR>
  <INPUT TYPE=radio NAME="State" VALUE="closed" >closed  <BR>
<BR>


<!--- Working to display Banner label --->
<B>Handle with care</B>


<!--- Working to display Banner attribute --->

<BR>


<!--- Working to display Due label --->
  Due: 


<!--- Working to display Due attribute --->

  <INPUT TYPE=text NAME="Due" VALUE="11/14/2023" MAXLENGTH=20 SIZE=10>
(example, 11/14/2023)
<BR>


<!--- Working to display Found label --->
  Found: 


<!--- Working to display Found attribute --->

  2023-11-03
  <INPUT TYPE=hidden NAME="Found" VALUE="2023-11-03"><BR>
<BR>


<!--- Working to display Builds label --->
  Builds: 


<!--- Working to display Builds attribute --->

  <SELECT NAME="Builds" SIZE="2" MULTIPLE>
    <OPTION  VALUE="b1">b1
    <OPTION SELECTED VALUE="b2">b2
    <OPTION  VALUE="b3">b3
    <OPTION SELECTED VALUE="b4">b4
  </SELECT>
<BR>


<!--- Working to display Owner label --->
  Owner: 


<!--- Working to display Owner attribute --->

  <SELECT NAME="Owner" SIZE="3" >
    <OPTION  VALUE="ann">ann
    <OPTION SELECTED VALUE="bob">bob
    <OPTION  VALUE="lou">lou
  </SELECT>
<BR>


<!--- Working to display Lone label --->
  Lone: 


<!--- Working to display Lone attribute --->

  <SELECT NAME="Lone" SIZE="2" >
    <OPTION SELECTED VALUE="only">only
  </SELECT>
<BR>


<!--- Working to display TEXT_PANE 1--->
<TABLE CELLSPACING=0 CELLPADDING=0>
  <A HREF="/Quarn_vk_lib/VK_help/~TEXT1~.html">Problem</A>: </TABLE>
<TEXTAREA NAME="~TEXT1~" ROWS="5" COLS="80" >The printer &lt;jams&gt; &amp; stops.
</TEXTAREA>


<!--- Working to display TEXT_PANE 2--->
<TABLE CELLSPACING=0 CELLPADDING=0>
  <A HREF="/Quarn_vk_lib/VK_help/~TEXT2~.html">Solution</A>: </TABLE>
<TEXTAREA NAME="~TEXT2~" ROWS="5" COLS="80" >Replace the roller.
</TEXTAREA>
<HR><H4><A NAME="Activities">Activities</A></H4>
<PRE>
11/01/2023 ann	Created
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
aaaaaaaaaaaaaaaaaaa &lt;b&gt;
</PRE>
<A NAME="bottom"></A><HR>
<CENTER><p>
<INPUT TYPE="submit" VALUE="Submit">
<INPUT TYPE="submit" VALUE="Apply" NAME="apply">
<INPUT TYPE="reset" VALUE="Reset">
</p></CENTER>
</FORM>

<FORM METHOD="POST" ACTION="/cgi-bin/IssueVantik">
<INPUT TYPE=hidden NAME="Zcmd" VALUE="list">
<INPUT TYPE=hidden NAME="Zrules" VALUE="gen.rules">
<INPUT TYPE=hidden NAME="Zid" VALUE="@ZID@">
<CENTER>
<INPUT TYPE="Submit" VALUE="Cancel">
</CENTER>
</FORM>

)PAGE";

class IssueForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    // The groups' files are written before the servers start, the rules files before the web
    // server, and the logins come last because they need all of these running.
    rig = new WebLoginRig();
    const std::string u = rig->servers.universe;
    const std::string g = rig->servers.group("++ISSUES++");
    write_file(g + "/Tables/Attributes", Attributes);
    // The three users cover the cases the tests need: ann may view, modify and create, bob may
    // only view, and rex is shut out of viewing by the exclamation mark.
    write_file(g + "/Tables/Access_list", "Issue_view\t!rex\nIssue_modify\tann\nIssue_create\tann\n");
    // The template belongs to the pane captioned Problem. Solution gets none, so a new issue's
    // second pane is expected to be empty.
    write_file(g + "/Tables/Problem_template", "Steps to reproduce:\n\t1. <start>\n");
    // The stored forms differ by kind: a choice of several ends each item with a comma and a
    // space, the last included, and Urgent's 0 means unchecked. Only new and open have been
    // reached, so fixed and closed must appear without an approval. Banner has no value because
    // its text comes from the Attributes row.
    write_file(g + "/Info/I...-..1",
               info({{"new", "2023/11/01,10:00:00 ann"}, {"open", "2023/11/02,11:00:00 bob"}},
                    {{"Title", "Printer & \"jams\" <daily>"},
                     {"Version", "2.1"},
                     {"Severity", "High"},
                     {"Platform", "Solaris"},
                     {"Areas", "Kernel, Docs, "},
                     {"Urgent", "0"},
                     {"Due", "1700000000\t11/14/2023"},
                     {"Found", "1699000000\t2023-11-03"},
                     {"Builds", "b2, b4, "},
                     {"Owner", "bob"},
                     {"Lone", "only"}}));
    // The digit after the issue's name is the pane: .1 is the text of TEXT1 and .2 that of TEXT2.
    write_file(g + "/Latest/I...-..1.1", "The printer <jams> & stops.\n");
    write_file(g + "/Latest/I...-..1.2", "Replace the roller.\n");
    // The 120 letters have no blank among them, so the reflow is forced to split inside a word;
    // the <b> after them shows that the activity text is escaped as well.
    write_file(g + "/Activity/I...-..1", "11/01/2023 ann\tCreated\n" + std::string(120, 'a') + " <b>\n");
    // No Latest file of pane 1.
    write_file(g + "/Info/I...-..2", info({{"new", "2023/11/01,10:00:00 ann"}}, {{"Title", "No panes"}}));
    // With pane 2 present and pane 1 absent, the error that TextPanes expects can only come from
    // the first pane.
    write_file(g + "/Latest/I...-..2.2", "only the second\n");
    // The last argument sets IS_TERMINATED to 1. The issue's file exists, yet the form must treat
    // the name like one that cannot be had.
    write_file(g + "/Info/I...-..3", info({{"new", "x"}}, {{"Title", "Gone"}}, true));
    // Panes the tests write.
    write_file(g + "/Info/I...-..4", info({{"new", "x"}}, {{"Title", "Big panes"}}));

    // A second group, reached through the GROUP line of evil.rules, so that its markup does not
    // disturb the exact pages expected of the first group.
    const std::string e = rig->servers.group("++ISSUES++.evil");
    // Mark stands in each place where the group's own table supplies text: a choice, a state, a
    // label and a pane's caption. The row ../Severity is for the help link check in
    // LargeAndBrokenTexts.
    write_file(e + "/Tables/Attributes", std::string("TEXT_FIELD\tTitle\t80\n") + "ONE_OF_MANY\tKind\tplain," + Mark +
                                             "\nSTATE\tState\tnew," + Mark + "\nTEXT_FIELD\t" + Mark +
                                             "\t40\nTEXT_PANE\tTEXT1\t" + Mark +
                                             "\nTEXT_FIELD\t../Severity\t10\n");
    write_file(e + "/Tables/Problem_template", std::string(Mark) + "\n");
    // The second state is the current one, so markup appears as a state's name, as its approval
    // and as the checked value at once.
    write_file(e + "/Info/I...-..1", info({{"new", Mark}, {Mark, Mark}},
                                          {{"Title", Evil_title}, {"Kind", Mark}, {Mark, Mark}}));
    write_file(e + "/Latest/I...-..1.1", std::string(Mark) + "\n");
    write_file(e + "/Latest/I...-..1.2", std::string(Evil_title) + "\n");

    ASSERT_TRUE(rig->start({"-debug"}));
    rig->rules("enh.rules", "MODE\tEnhanced\n");
    // An empty rules file leaves the defaults in force, which give the Generic page.
    rig->rules("gen.rules", "");
    rig->rules("evil.rules", "GROUP\tevil\nMODE\tEnhanced\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    // A label becomes a link only where a help page exists, so this file is what turns Severity
    // into a link in the expected pages.
    write_file(rig->web->docs() + "/VK_help/Severity.html", "<HTML><BODY>Severity help</BODY></HTML>\n");
    // The session ids are kept for the whole suite. They serve as the Zid cookie of direct runs
    // and, for the pages' hidden Zid field, as part of the expected text.
    ann = login("ann", "annpw1");
    bob = login("bob", "bobpw1");
    rex = login("rex", "rexpw1");
  }
  static void TearDownTestSuite()
  {
    // The browser goes first, since the pages it holds come from the rig's web server. Deleting a
    // null pointer does nothing, so this also holds when no test has used the browser.
    delete browser;
    delete rig;
    browser = nullptr;
    rig = nullptr;
  }
  void SetUp() override
  {
    // A failed ASSERT in SetUpTestSuite only leaves that function and can leave sessions empty. A
    // failure here keeps the test body from running with an empty cookie.
    ASSERT_NE(rig, nullptr);
    ASSERT_FALSE(ann.empty());
    ASSERT_FALSE(bob.empty());
    ASSERT_FALSE(rex.empty());
  }

  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  // A run of the command in the session of the cookie.
  static CgiRun request(const std::string &command, const std::string &rules, const std::string &zid)
  {
    // Only prepares the run. A caller that needs other limits, such as the test with the 10 MB
    // pane, can pass the result to run_cgi itself. The user is decided by the cookie alone, not by
    // the query.
    CgiRun run = rig->web->cgi_get(form_body({{"Zcmd", command}, {"Zrules", rules}}));
    run.env.set("HTTP_COOKIE", "Zid=" + zid);
    return run;
  }
  // The run's page, which xmllint must read without a word.
  static CgiResult page(const std::string &command, const std::string &rules, const std::string &zid = ann)
  {
    // The default session is read at each call, so it is the value SetUpTestSuite stored and not
    // the empty string from program start. The lint check is an EXPECT, so the result is returned
    // even when the page is malformed and the caller can still compare it.
    CgiResult r = rig->web->run_cgi(request(command, rules, zid));
    EXPECT_EQ(html_lint(r.page), "") << command << " " << rules;
    return r;
  }
  static std::string header(const std::string &issue, const std::string &user = "ann")
  {
    // Takes the header from the shipped file and fills in its tags, so a change to that file does
    // not break the comparisons. A new issue passes "New Issue" where an existing one passes its
    // name.
    return shipped_page_file("issues_form_header.html", {{"QUARN_USER", user}, {"QUARN_ISSUE_NUMBER", issue}});
  }
  static std::string footer() { return shipped_page_file("issues_form_footer.html"); }
  // Browser, logged in as ann, started on first use.
  static Browser &chromium()
  {
    // The first page is asked for without a session, so the program answers with its login form,
    // which is filled in here. The browser then keeps its session, which means that show() always
    // sees the pages as ann; other users are tested through page(). The checks are EXPECTs because
    // ASSERT cannot be used in a function that returns a value.
    if (browser == nullptr) {
      browser = new Browser();
      EXPECT_TRUE(browser->start()) << browser->error();
      EXPECT_TRUE(browser->open(url("Zcmd=new_form&Zrules=gen.rules")));
      EXPECT_TRUE(browser->type("input[name=userid]", "ann"));
      EXPECT_TRUE(browser->type("input[name=password]", "annpw1"));
      EXPECT_TRUE(browser->click_and_wait("input[value=Login]"));
    }
    return *browser;
  }
  static std::string url(const std::string &query) { return rig->web->url(rig->script(query)); }
  static std::string eval(const std::string &script)
  {
    // Results come back as text, so counts are compared with strings such as "0".
    std::string value;
    EXPECT_TRUE(chromium().eval(script, &value)) << chromium().error();
    return value;
  }
  // Opens the command's page in Chromium.
  static void show(const std::string &command, const std::string &rules)
  {
    // On failure the ASSERT leaves only this function. The calling test goes on and its later
    // checks then look at whatever page the browser still holds.
    ASSERT_TRUE(chromium().open(url(form_body({{"Zcmd", command}, {"Zrules", rules}}))));
  }
  std::string group_dir(const std::string &group = "++ISSUES++") const
  {
    // Has to give the same directory that SetUpTestSuite filled, since tests use it to replace
    // Options and Latest files while the servers run.
    return rig->servers.universe + "/DOMAIN_01/" + group;
  }
  // How many issues the server was asked for so far.
  static size_t item_requests()
  {
    // Counts over all the server's output since it started, so a single value says little: tests
    // take it before and after a request and compare the two.
    return count(rig->servers.server().out(), "for [" + std::to_string(GIMME_ITEM) + "]");
  }

  // Static because gtest makes a new fixture object for each test, while these have to outlive
  // them all. A null browser means that Chromium has not been started yet.
  static WebLoginRig *rig;
  static Browser *browser;
  static std::string ann, bob, rex;
};

WebLoginRig *IssueForm::rig = nullptr;
Browser *IssueForm::browser = nullptr;
std::string IssueForm::ann, IssueForm::bob, IssueForm::rex;

// "new_form": titled New Issue, with no issue's hidden fields, the next
// command "newissue", only the first state (checked), a due date preset a
// week ahead with its example, the panes from the group's templates (none
// for pane 2), help links where a help page exists, and Submit for a user
// who may create issues.
TEST_F(IssueForm, ANewIssue)
{
  // The page works out its date somewhere between the two readings. If a run crosses midnight from
  // 11/14 to 11/15, before is 11/21 and after is 11/22, and either may be in the page.
  const std::string before = shown_time(time(nullptr) + 7 * 86400, "%m/%d/%Y");
  const CgiResult r = page("new_form", "enh.rules");
  const std::string after = shown_time(time(nullptr) + 7 * 86400, "%m/%d/%Y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.headers, Vk_header_block);
  // @DUE@ stands twice in the expected body, as the field's value and in the example beside it,
  // and one pair fills both. That also demands that the page uses the same date in both places.
  const std::string expected = header("New Issue") + replaced(New_issue_enhanced, {{"@ZID@", ann}, {"@DUE@", after}}) + footer();
  // Around midnight the week ahead may be the day before.
  if (r.page != expected && before != after) {
    // Compares as a whole page again, so that in the midnight case a failure still shows the full
    // difference.
    EXPECT_EQ(r.page, header("New Issue") + replaced(New_issue_enhanced, {{"@ZID@", ann}, {"@DUE@", before}}) +
                          footer());
  } else {
    EXPECT_EQ(r.page, expected);
  }

  show("new_form", "enh.rules");
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), "New Issue");
  EXPECT_EQ(eval("return document.forms[0].elements['Zcmd'].value"), "newissue");
  // These two hidden fields tie a submission to an existing issue, so a new issue must have
  // neither.
  EXPECT_EQ(eval("return document.querySelectorAll('input[name=latest_version], input[name=issue_name]').length"), "0");
  // The star marks a checked button. The group has four states, so a single entry shows that the
  // later ones are not offered.
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('input[name=State]')).map(i => i.value + (i.checked ? '*' : '')).join()"),
            "new*");
  // The browser loads a page of its own, so the date is read from it and then used to look for the
  // example text.
  const std::string due = eval("return document.querySelector('input[name=Due]').value");
  EXPECT_TRUE(due == after || due == before) << due;
  EXPECT_NE(eval("return document.body.innerText").find("(example, " + due + ")"), std::string::npos);
  // The script reads the field as the browser decoded it, so the template's angle brackets are
  // back even though the page's source has them as entities.
  EXPECT_EQ(eval("return document.querySelector('textarea[name=\"~TEXT1~\"]').value"),
            "Steps to reproduce:\n\t1. <start>\n");
  EXPECT_EQ(eval("return document.querySelector('input[type=submit]').value"), "Submit");
  // The help page a label leads to is there.
  const std::string help = eval("return document.querySelector('a[href$=\"Severity.html\"]').getAttribute('href')");
  EXPECT_EQ(help, "/Quarn_vk_lib/VK_help/Severity.html");
  // Fetches the link from the web server, which checks that the path in the page and the directory
  // served there belong together.
  EXPECT_EQ(rig->web->get(help).status, 200);
}

// "form_<name>": the name as title, the issue's version and name hidden, the
// next command "modissue", every value current, every state with its
// approval, the Activities link and the activity file (reflowed at 100
// columns, escaped) at the end, Submit and Apply.
TEST_F(IssueForm, AnExistingIssue)
{
  // The exact text is checked in the Generic mode here and in the Enhanced mode in ANewIssue, so
  // between them the two tests cover both layouts.
  const CgiResult r = page("form_I...-..1", "gen.rules");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.page, header("I...-..1") + replaced(Issue_generic, {{"@ZID@", ann}}) + footer());

  // The same issue in the other mode. In the widget list checked below, a select adds its size and
  // chosen values, a radio button or checkbox a star when checked, and other fields their text:
  // "Builds:select-multiple/2:b2+b4" is a list two rows high with b2 and b4 chosen. Banner and
  // Found are not in it, because neither has a visible field.
  show("form_I...-..1", "enh.rules");
  EXPECT_EQ(eval("return document.querySelector('h1').innerText"), "I...-..1");
  EXPECT_EQ(eval("var f = document.forms[0].elements; return [f['Zcmd'].value, f['latest_version'].value, "
                 "f['issue_name'].value].join()"),
            "modissue,1.3,I...-..1");
  // Every widget as the browser holds it: its name, kind and state.
  EXPECT_EQ(eval("return Array.from(document.forms[0].elements).filter(e => e.type != 'hidden' && e.type != "
                 "'submit' && e.type != 'reset').map(e => e.name + ':' + e.type + (e.tagName == 'SELECT' ? '/' + "
                 "e.size + ':' + Array.from(e.selectedOptions).map(o => o.value).join('+') : e.type == 'radio' || "
                 "e.type == 'checkbox' ? (e.checked ? '*' : '') : '=' + e.value)).join(' | ')"),
            "Title:text=Printer & \"jams\" <daily> | Version:text=2.1 | Severity:radio | Severity:radio | "
            "Severity:radio* | Platform:select-one/1:Solaris | Areas:checkbox* | Areas:checkbox | Areas:checkbox* | "
            "Urgent:checkbox | State:radio | State:radio* | State:radio | State:radio | Due:text=11/14/2023 | "
            "Builds:select-multiple/2:b2+b4 | Owner:select-one/3:bob | Lone:select-one/2:only | "
            "~TEXT1~:textarea=The printer <jams> & stops.\n | ~TEXT2~:textarea=Replace the roller.\n");
  // The width of the box is not simply the limit: Title may take 60 characters but is shown 50
  // wide, while Version has 12 for both.
  EXPECT_EQ(eval("var i = document.querySelector('input[name=Title]'); return i.maxLength + ' ' + i.size"), "60 50");
  // Looks into the first form only, because Cancel is a submit button too but sits in a second
  // form.
  EXPECT_EQ(eval("return Array.from(document.forms[0].querySelectorAll('input[type=submit]')).map(b => b.value)"
                 ".join()"),
            "Submit,Apply");
  // Without an activity file, no Activities.
  write_file(group_dir() + "/Latest/I...-..4.1", "one\n");
  // Both panes need a Latest file, since the page of an existing issue stops at a missing one.
  // Issue I...-..4 has no activity file, which is what this part is about.
  write_file(group_dir() + "/Latest/I...-..4.2", "two\n");
  const CgiResult quiet = page("form_I...-..4", "gen.rules");
  EXPECT_EQ(quiet.status, 0);
  // The word must be absent from the whole page, which covers the link at the top as well as the
  // heading and the text at the end.
  EXPECT_EQ(quiet.page.find("Activities"), std::string::npos);

  // Chromium still shows I...-..1 here: page() runs the program directly and leaves the browser
  // alone.
  ASSERT_TRUE(chromium().click("a[href='#Activities']"));
  EXPECT_EQ(eval("return location.hash"), "#Activities");
  // The 120 letters come out as 101 and 19, so a word too long for the line is split after its
  // 101st character.
  EXPECT_EQ(eval("return document.querySelectorAll('pre')[0].innerText"),
            "11/01/2023 ann\tCreated\n" + std::string(101, 'a') + "\n" + std::string(19, 'a') + " <b>\n");
}

// Without ATTRIBUTE rules every attribute in the group's order, then both
// panes; "~ALL~" stands for every attribute the list does not name; an
// entry that names nothing is marked and skipped.
TEST_F(IssueForm, TheOrderOfTheEntries)
{
  // Repeats the order of the rows in Attributes, without the two panes.
  const std::vector<std::string> all = {"Title", "Version", "Severity", "Platform", "Areas", "Urgent", "State",
                                        "Banner", "Due", "Found", "Builds", "Owner", "Lone"};
  // Turns a list of entries into the markers they leave. An attribute gives two, one for its label
  // and one for its widget, and a pane gives one. A "Not found?" in the list stands for two such
  // markers in a row. So Title, "Not found?", State become Title label, Title attribute, "Not
  // found?" twice, State label, State attribute.
  const auto passes = [](const std::vector<std::string> &labels) {
    std::vector<std::string> out;
    for (const std::string &l : labels) {
      // rfind with position 0 can only match at the start, so this is a test for the prefix.
      if (l.rfind("TEXT_PANE", 0) == 0 || l == "Not found?") {
        out.push_back(l);
        if (l == "Not found?")
          out.push_back(l);
        continue;
      }
      out.push_back(l + " label");
      out.push_back(l + " attribute");
    }
    return out;
  };
  std::vector<std::string> every = all;
  every.insert(every.end(), {"TEXT_PANE 1", "TEXT_PANE 2"});
  std::vector<std::string> severity_first = {"Severity", "Title", "Version"};
  // Index 3 is Platform: Title and Version are already in the list and Severity, at index 2, was
  // moved to the front. The offset depends on the order in the list above.
  severity_first.insert(severity_first.end(), all.begin() + 3, all.end());
  // Only pane 1 is added, because ~ALL~ covers attributes and not panes, and this row's rules name
  // no other pane.
  severity_first.push_back("TEXT_PANE 1");
  struct Row {
    const char *name;
    std::string rules;
    std::vector<std::string> labels;
  } const rows[] = {
      {"no ATTRIBUTE rule", "", every},
      {"one attribute, the rest, pane 1", "ATTRIBUTE\tSeverity\nATTRIBUTE\t~ALL~\nATTRIBUTE\t~TEXT1~\n", severity_first},
      {"the panes first, two attributes", "ATTRIBUTE\t~TEXT2~\nATTRIBUTE\t~TEXT1~\nATTRIBUTE\tOwner\nATTRIBUTE\tTitle\n",
       {"TEXT_PANE 2", "TEXT_PANE 1", "Owner", "Title"}},
      {"a name no attribute has; a pane named by its attribute",
       "ATTRIBUTE\tTitle\nATTRIBUTE\tNothing\nATTRIBUTE\tTEXT1\nATTRIBUTE\tState\n",
       {"Title", "Not found?", "State"}},
      {"only ~ALL~", "ATTRIBUTE\t~ALL~\n", all},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The same file is rewritten for each row. Each direct run is a new process, so it works with
    // the rules of its own row.
    rig->rules("order.rules", row.rules);
    // The order has to come from the rules alone, so a new issue and an existing one must leave
    // the same markers.
    for (const char *command : {"new_form", "form_I...-..1"}) {
      const CgiResult r = page(command, "order.rules");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(markers(r.page), passes(row.labels)) << command;
    }
  }
  // The browser meets the widgets in that order.
  rig->rules("order.rules", rows[1].rules);
  show("form_I...-..1", "order.rules");
  // The Set drops the repeated names of radio buttons and checkboxes and keeps the first place of
  // each. Submit and Reset have no name and fall out, but Apply has one and therefore ends the
  // list. Banner and Found offer no visible field, and pane 2 is not in these rules.
  EXPECT_EQ(eval("return Array.from(new Set(Array.from(document.forms[0].elements).filter(e => e.type != 'hidden' "
                 "&& e.name).map(e => e.name))).join()"),
            "Severity,Title,Version,Platform,Areas,Urgent,State,Due,Builds,Owner,Lone,~TEXT1~,apply");
}

// Read-only entries show the values as text, the current ones underlined:
// an entry whose setting begins with R (here through ~ALL~, which lends its
// setting to the attributes it stands for), and every entry under
// FORM_READONLY y. Submit (and Apply) need the right to create or modify
// and an editable form; Reset is always there.
TEST_F(IssueForm, ReadOnlyEntriesAndTheButtons)
{
  // Title has an entry of its own without a setting and must stay editable although ~ALL~ is
  // read-only. The settings "Read only" and "r" also show that the case of the first letter does
  // not matter.
  rig->rules("ro.rules", "ATTRIBUTE\tTitle\nATTRIBUTE\t~ALL~\tRead only\nATTRIBUTE\t~TEXT1~\tr\n");
  rig->rules("formro.rules", "FORM_READONLY\tyes\n");
  // Every state is listed, reached or not, and the approval follows on its own line. For fixed and
  // closed that line holds nothing but the break.
  const std::string read_only_states =
      "\n  new\n  2023/11/01,10:00:00 ann<BR>\n  <U>open</U>\n  2023/11/02,11:00:00 bob<BR>\n  fixed\n  <BR>\n"
      "  closed\n  <BR>\n<BR>\n";
  // What each kind looks like as text. The list kinds show all their choices with the chosen ones
  // underlined, but Platform shows only its chosen value. Urgent, stored as 0, becomes NO. Due and
  // Found keep a hidden field with the value, so the form still carries it. The leading newline is
  // the empty line the Generic mode has after a marker.
  const struct {
    const char *label;
    std::string shown;
  } read_only[] = {
      {"Title", "\n Printer &amp; &quot;jams&quot; &lt;daily&gt; <BR>\n<BR>\n"},
      {"Version", "\n 2.1 <BR>\n<BR>\n"},
      {"Severity", "\n  Low, \n  Medium, \n  <U>High</U>\n<BR>\n"},
      {"Platform", "\n    <U>Solaris</U>\n<BR>\n"},
      {"Areas", "\n  <U>Kernel</U>, \n  Shell, \n  <U>Docs</U>\n<BR>\n"},
      {"Urgent", "\n NO\n<BR>\n"},
      {"State", read_only_states},
      {"Banner", "\n<BR>\n"},
      {"Due", "\n  11/14/2023\n  <INPUT TYPE=hidden NAME=\"Due\" VALUE=\"11/14/2023\"><BR>\n<BR>\n"},
      {"Found", "\n  2023-11-03\n  <INPUT TYPE=hidden NAME=\"Found\" VALUE=\"2023-11-03\"><BR>\n<BR>\n"},
      {"Builds", "\n    b1, \n    <U>b2</U>, \n    b3, \n    <U>b4</U>\n<BR>\n"},
      {"Owner", "\n    ann, \n    <U>bob</U>, \n    lou\n<BR>\n"},
      {"Lone", "\n    <U>only</U>\n<BR>\n"},
  };
  const std::string pane1 = "<TABLE CELLSPACING=0 CELLPADDING=0>\n  <A HREF=\"/Quarn_vk_lib/VK_help/~TEXT1~.html\">"
                            "Problem</A>: </TABLE>\n<HR><PRE>\nThe printer &lt;jams&gt; &amp; stops.\n</PRE><HR>\n";

  const CgiResult formro = page("form_I...-..1", "formro.rules");
  // Under FORM_READONLY the table applies to Title as well, with no exception.
  for (const auto &row : read_only)
    EXPECT_EQ(widget_of(formro.page, row.label), row.shown) << row.label;
  EXPECT_EQ(pane_of(formro.page, 1), pane1);
  EXPECT_EQ(pane_of(formro.page, 2), "<TABLE CELLSPACING=0 CELLPADDING=0>\n  <A HREF=\"/Quarn_vk_lib/VK_help/~TEXT2~.html\">"
                                     "Solution</A>: </TABLE>\n<HR><PRE>\nReplace the roller.\n</PRE><HR>\n");

  const CgiResult ro = page("form_I...-..1", "ro.rules");
  // The counterpart to the table: the one attribute that ro.rules leaves editable is still a
  // normal text field.
  EXPECT_EQ(widget_of(ro.page, "Title"),
            "\n  <INPUT TYPE=text NAME=\"Title\" VALUE=\"Printer &amp; &quot;jams&quot; &lt;daily&gt;\" MAXLENGTH=60 "
            "SIZE=50>\n<BR>\n");
  for (const auto &row : read_only) {
    // Title was checked above, and the table holds only its read-only form.
    if (std::string(row.label) != "Title") {
      EXPECT_EQ(widget_of(ro.page, row.label), row.shown) << row.label;
    }
  }
  EXPECT_EQ(pane_of(ro.page, 1), pane1);
  // The rules name pane 1 only, so pane 2 is not shown as read-only but is missing altogether.
  EXPECT_EQ(pane_of(ro.page, 2), "<no pane 2>");
  // The states of a new issue: only the first, read-only too.
  EXPECT_EQ(widget_of(page("new_form", "formro.rules").page, "State"), "\n  <U>new</U>\n  (NOW)<BR>\n<BR>\n");

  const std::string submit = "<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n";
  const std::string apply = "<INPUT TYPE=\"submit\" VALUE=\"Apply\" NAME=\"apply\">\n";
  // Includes the end of the form, so the comparison also shows that no button follows Reset.
  const std::string reset = "<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n</p></CENTER>\n</FORM>\n\n";
  // Each reason for losing Submit has a row of its own: no right to create, no right to modify,
  // and a read-only form for a user who has both rights. Single read-only entries, in the last
  // row, must not take the buttons away.
  const struct {
    const char *name;
    std::string command, rules, zid, buttons;
  } buttons[] = {
      {"a new issue, may create", "new_form", "gen.rules", ann, submit + reset},
      {"an issue, may modify", "form_I...-..1", "gen.rules", ann, submit + apply + reset},
      {"a new issue, may not create", "new_form", "gen.rules", bob, reset},
      {"an issue, may not modify", "form_I...-..1", "gen.rules", bob, reset},
      {"an issue, read-only form", "form_I...-..1", "formro.rules", ann, reset},
      {"a new issue, read-only form", "new_form", "formro.rules", ann, reset},
      {"some entries read-only", "form_I...-..1", "ro.rules", ann, submit + apply + reset},
  };
  for (const auto &row : buttons) {
    SCOPED_TRACE(row.name);
    const std::string p = page(row.command, row.rules, row.zid).page;
    const std::string start = "<A NAME=\"bottom\"></A><HR>\n<CENTER><p>\n";
    // The slice begins after the opening lines and ends at the next <FORM, which starts the form
    // of the Cancel button. What remains is the buttons and the end of the first form.
    const size_t at = p.find(start);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(p.substr(at + start.size(), p.find("<FORM", at) - at - start.size()), row.buttons);
  }
  show("form_I...-..1", "formro.rules");
  // The Cancel button is in the second form and is not counted here.
  EXPECT_EQ(eval("return Array.from(document.forms[0].elements).filter(e => e.type != 'hidden').map(e => e.type).join()"),
            "reset");
  EXPECT_NE(eval("return document.body.innerText").find("Low, Medium, High"), std::string::npos);
  // The order is that of the page, so State's open stands between Docs and b2.
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('u')).map(u => u.innerText).join()"),
            "High,Solaris,Kernel,Docs,open,b2,b4,bob,only");
}

// The panes by the group's options: append-only shows the text and an empty
// area for new text (holding the annotation line when modifications are
// annotated), read-only the text alone, writeable a text area of the rules'
// size (WRAP in the Enhanced mode). A missing Latest file of an existing
// issue stops the page.
TEST_F(IssueForm, TextPanes)
{
  // This file is shared by the suite. The loop replaces it for each row, and the test empties it
  // before going on to the missing Latest file.
  const std::string options = group_dir() + "/Tables/Options";
  rig->rules("size.rules", "TEXT_HEIGHT\t9\nTEXT_WIDTH\t60\n");
  const std::string caption1 = "<TABLE CELLSPACING=0 CELLPADDING=0>\n  <A HREF=\"/Quarn_vk_lib/VK_help/~TEXT1~.html\">"
                               "Problem</A>: </TABLE>\n";
  // The Enhanced mode puts the caption into a table row, so rows run with enh.rules need this text
  // instead of caption1.
  const std::string caption1_enh = "<TABLE CELLSPACING=0 CELLPADDING=0>\n<TR>\n<TH ALIGN=right>  <A "
                                   "HREF=\"/Quarn_vk_lib/VK_help/~TEXT1~.html\">Problem</A>: </TABLE>\n";
  const std::string caption2 = "<TABLE CELLSPACING=0 CELLPADDING=0>\n  <A HREF=\"/Quarn_vk_lib/VK_help/~TEXT2~.html\">"
                               "Solution</A>: </TABLE>\n";
  // The time cannot be known beforehand, so the page's stamp is exchanged for @TIME@ before
  // comparing. The name is ann because these runs use the default session.
  const std::string note = "---------- [@TIME@] [ann] ----------\n";
  // An empty pane2 means that the second pane is not checked, not that it must be empty. The rows
  // differ in where the annotation goes: an append-only pane has it alone in the new area, a
  // writeable pane after the existing text, and a new issue after the template, or after an empty
  // line if there is none.
  const struct {
    const char *name;
    std::string options, command, rules, pane1, pane2;
  } rows[] = {
      {"append-only, annotated", "IssueText1\tAppendOnly\nIssueText1AnnotateMods\tTRUE\n", "form_I...-..1",
       "enh.rules",
       caption1_enh + "<HR><PRE>\nThe printer &lt;jams&gt; &amp; stops.\n</PRE><HR>\n"
                      "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"5\" COLS=\"80\" WRAP>" + note + "</TEXTAREA>\n",
       ""},
      {"append-only", "IssueText1\tAppendOnly\n", "form_I...-..1", "gen.rules",
       caption1 + "<HR><PRE>\nThe printer &lt;jams&gt; &amp; stops.\n</PRE><HR>\n"
                  "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"5\" COLS=\"80\" ></TEXTAREA>\n",
       ""},
      {"read-only pane 2, annotated pane 1", "IssueText2\tReadonly\nIssueText1AnnotateMods\tTRUE\n", "form_I...-..1",
       "size.rules",
       caption1 + "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"9\" COLS=\"60\" >The printer &lt;jams&gt; &amp; stops.\n" + note +
           "</TEXTAREA>\n",
       caption2 + "<HR><PRE>\nReplace the roller.\n</PRE><HR>\n"},
      {"a new issue's templates, annotated", "IssueText1AnnotateMods\tTRUE\nIssueText2AnnotateMods\tTRUE\n",
       "new_form", "gen.rules",
       caption1 + "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"5\" COLS=\"80\" >Steps to reproduce:\n\t1. &lt;start&gt;\n" +
           note + "</TEXTAREA>\n",
       caption2 + "<TEXTAREA NAME=\"~TEXT2~\" ROWS=\"5\" COLS=\"80\" >\n" + note + "</TEXTAREA>\n"},
      {"options of other values", "IssueText1\tWriteable\nIssueText1AnnotateMods\tFALSE\n", "form_I...-..1",
       "gen.rules",
       caption1 + "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"5\" COLS=\"80\" >The printer &lt;jams&gt; &amp; stops.\n"
                  "</TEXTAREA>\n",
       ""},
  };
  // Matches times such as 2023/11/14,22:13:20.
  static const std::regex stamp("\\d{4}/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d");
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(options, row.options);
    const CgiResult r = page(row.command, row.rules);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::regex_replace(pane_of(r.page, 1), stamp, "@TIME@"), row.pane1);
    if (!row.pane2.empty()) {
      EXPECT_EQ(std::regex_replace(pane_of(r.page, 2), stamp, "@TIME@"), row.pane2);
    }
  }
  // The annotation line holds the time of the page.
  write_file(options, "IssueText1\tAppendOnly\nIssueText1AnnotateMods\tTRUE\n");
  show("form_I...-..1", "enh.rules");
  // The first text area belongs to pane 1. Being append-only, it must hold the annotation line
  // alone, and regex_match enforces that by having to match the whole value.
  const std::string area = eval("return document.querySelectorAll('textarea')[0].value");
  EXPECT_TRUE(std::regex_match(area, std::regex("---------- \\[\\d{4}/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d\\] \\[ann\\] "
                                                "----------\n")))
      << area;
  // The old text stands outside the text area, in the first PRE; the one for the activities comes
  // after the panes.
  EXPECT_EQ(eval("return document.querySelectorAll('pre')[0].innerText"), "The printer <jams> & stops.\n");
  write_file(options, "");

  // An issue without its Latest file of pane 1.
  const std::string missing = "The 'Latest' file for I...-..2 is missing.Please contact your Quarn database "
                              "administrator.";
  // In the HTML form of the message the apostrophes become entities, while the script form further
  // down puts a backslash before them. The two modes therefore need different expected texts.
  const std::string escaped = replaced(missing, {{"'", "&#39;"}});
  const CgiResult generic = page("form_I...-..2", "gen.rules");
  EXPECT_EQ(generic.status, 1);
  const std::string block = "<H2>Error: " + escaped + "</H2>\n";
  // The subtraction in the next check is unsigned and would wrap around on a page shorter than the
  // message, so the size is asserted first.
  ASSERT_GE(generic.page.size(), block.size());
  // The message has to be the very last thing in the page: nothing, not even the footer, may
  // follow it.
  EXPECT_EQ(generic.page.substr(generic.page.size() - block.size()), block);
  // The caption is already out when the file is found missing, so the message stands directly
  // after it. As the page ends there, pane_of returns everything to the end.
  EXPECT_EQ(pane_of(generic.page, 1), caption1 + block);
  // The same failure in the Enhanced mode gives the same status, but the message is an alert run
  // by a script.
  const CgiResult enhanced = page("form_I...-..2", "enh.rules");
  EXPECT_EQ(enhanced.status, 1);
  const std::string alert =
      "<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"" + replaced(missing, {{"'", "\\'"}}) + "\");\n</SCRIPT>\n";
  ASSERT_GE(enhanced.page.size(), alert.size());
  EXPECT_EQ(enhanced.page.substr(enhanced.page.size() - alert.size()), alert);
  show("form_I...-..2", "enh.rules");
  std::string said;
  EXPECT_TRUE(chromium().alert_text(&said));
  EXPECT_EQ(said, missing);
  // The browser is shared with the later tests, and a dialog left open would hold up the page for
  // them.
  EXPECT_TRUE(chromium().accept_alert());
}

// A BODY template lays the form out itself: each attribute tag becomes the
// entry's label, widget or value, inline (no table markup); the value of
// "~TEXT1~" is the pane, reflowed and escaped. Lines of any length.
TEST_F(IssueForm, ABodyTemplate)
{
  // LABEL, FIELD and VALUE tags ask for an entry's caption, its widget and its bare value. The two
  // runs of 5,000 letters around a tag make a line of over 10,000 characters, and the last line
  // has no newline at its end. One line names an attribute that does not exist.
  write_file(rig->web->docs() + "/issue_body.html",
             "<P><<QUARN_ATTR_LABEL_Severity>> is <<QUARN_ATTR_VALUE_Severity>>: <<QUARN_ATTR_FIELD_Severity>></P>\n"
             "<P><<QUARN_ATTR_LABEL_Banner>><<QUARN_ATTR_FIELD_Banner>>|<<QUARN_ATTR_VALUE_Banner>></P>\n"
             "<P><<QUARN_ATTR_LABEL_Title>><<QUARN_ATTR_FIELD_Title>></P>\n"
             "<PRE><<QUARN_ATTR_VALUE_~TEXT1~>></PRE>\n"
             "<<QUARN_ATTR_LABEL_~TEXT2~>><<QUARN_ATTR_FIELD_~TEXT2~>>\n"
             "<P>" + std::string(5000, 'x') + "<<QUARN_ATTR_VALUE_Owner>>" + std::string(5000, 'y') + "</P>\n"
             "<P><<QUARN_ATTR_FIELD_Nothing>> <<QUARN_ATTR_VALUE_Owner>></P>\n"
             "<P><<QUARN_USER>></P>");
  // The 90 letters exceed the pane's width of 80, so they have to be split, and the tag behind
  // them must come out escaped.
  write_file(group_dir() + "/Latest/I...-..4.1", "A line " + std::string(90, 'w') + " <b>\n");
  write_file(group_dir() + "/Latest/I...-..4.2", "two\n");
  rig->rules("body.rules", "BODY\tissue_body.html\nMODE\tEnhanced\n");
  const CgiResult r = page("form_I...-..4", "body.rules");
  EXPECT_EQ(r.status, 0);
  // The hidden session field is the last line before the body. Searching from the start finds the
  // one of the first form, not that of the Cancel form.
  const std::string start = "<INPUT TYPE=hidden NAME=\"Zid\" VALUE=\"" + ann + "\">\n";
  const size_t at = r.page.find(start);
  ASSERT_NE(at, std::string::npos) << r.page;
  const std::string body = r.page.substr(at + start.size(), r.page.find("<A NAME=\"bottom\">") - at - start.size());
  // The issue stores only a title, so Severity and Owner fall back to their first choices, Low and
  // ann. The pane breaks at the blank after "A line", and its 90 letters split into 81 and 9. On
  // the line with the unknown attribute both tags are expected as META elements marked Undefined,
  // the Owner tag included, although the same tag gave ann one line earlier.
  EXPECT_EQ(body,
            "<P>\n\n<!--- Working to display Severity label --->\n  <A HREF=\"/Quarn_vk_lib/VK_help/Severity.html\">"
            "Severity</A> is Low: \n\n<!--- Working to display Severity attribute --->\n"
            "  <INPUT TYPE=radio NAME=\"Severity\" VALUE=\"Low\" CHECKED>Low\n"
            "  <INPUT TYPE=radio NAME=\"Severity\" VALUE=\"Medium\">Medium\n"
            "  <INPUT TYPE=radio NAME=\"Severity\" VALUE=\"High\">High\n</P>\n"
            "<P>\n\n<!--- Working to display Banner label --->\n\n\n<!--- Working to display Banner attribute --->\n"
            "  <EM> <B>Handle with care</B> </EM> \n|<B>Handle with care</B></P>\n"
            "<P>\n\n<!--- Working to display Title label --->\n  Title\n\n<!--- Working to display Title attribute --->\n"
            "  <INPUT TYPE=text NAME=\"Title\" VALUE=\"Big panes\" MAXLENGTH=60 SIZE=50>\n</P>\n"
            "<PRE>A line\n" + std::string(81, 'w') + "\n" + std::string(9, 'w') + " &lt;b&gt;\n</PRE>\n"
            "\n\n<!--- Working to display TEXT_PANE 2--->\n  <A HREF=\"/Quarn_vk_lib/VK_help/~TEXT2~.html\">Solution</A>"
            "<TEXTAREA NAME=\"~TEXT2~\" ROWS=\"5\" COLS=\"80\" WRAP>two\n</TEXTAREA>\n\n"
            "<P>" + std::string(5000, 'x') + "ann" + std::string(5000, 'y') + "</P>\n"
            "<P><META NAME=\"QUARN_ATTR_FIELD_Nothing\" CONTENT=\"Undefined\"> <META NAME=\"QUARN_ATTR_VALUE_Owner\" "
            "CONTENT=\"Undefined\"></P>\n"
            "<P>ann</P>");
  show("form_I...-..4", "body.rules");
  // The markers are HTML comments and do not show, so the paragraph reads as one sentence with the
  // three choices after it.
  EXPECT_EQ(eval("return document.querySelectorAll('p')[0].innerText"), "Severity is Low: Low Medium High");
  // Banner's text is meant as markup: its B element must arrive as an element and not as escaped
  // text.
  EXPECT_EQ(eval("return document.querySelectorAll('em')[0].innerHTML"), " <b>Handle with care</b> ");
}

// The texts of the group and the issue are markup that would run a script
// (a title that ends the VALUE attribute, script elements in a text field,
// a pane, a choice, an approval and an attribute's label): Chromium shows
// them as text and runs nothing.
TEST_F(IssueForm, HostileTextsStayText)
{
  const std::string mark = Mark;
  // The existing issue brings the stored values and the new one the group's table and template, so
  // the two commands cover different sources of text.
  for (const char *command : {"form_I...-..1", "new_form"}) {
    SCOPED_TRACE(command);
    const CgiResult r = page(command, "evil.rules");
    EXPECT_EQ(r.status, 0);
    // The search is case sensitive and looks for the lower-case spelling in which the planted
    // texts are written.
    EXPECT_EQ(r.page.find("<script"), std::string::npos);
    EXPECT_EQ(r.page.find("<img"), std::string::npos);
    show(command, "evil.rules");
    // Both planted texts would set this variable if they ran, so undefined means that neither did.
    EXPECT_EQ(eval("return typeof window.__x"), "undefined");
    // This asks the parsed document, where the case of a tag plays no part.
    EXPECT_EQ(eval("return document.querySelectorAll('script, img').length"), "0");
    const std::string text = eval("return document.body.innerText");
    EXPECT_NE(text.find(mark + ":"), std::string::npos) << text; // the attribute's label
    EXPECT_EQ(eval("return Array.from(document.querySelectorAll('input[name=Kind]')).map(i => i.value).join()"),
              "plain," + mark);
    // CSS.escape lets the markup stand inside a selector. The text itself can go between single
    // quotes in the script because it contains none.
    EXPECT_EQ(eval("return document.querySelectorAll('input[name=\"' + CSS.escape('" + mark + "') + '\"]').length"),
              "1");
    EXPECT_NE(text.find("plain " + mark), std::string::npos) << text; // the choices
  }
  show("form_I...-..1", "evil.rules");
  // The complete title, its leading quote included, has to be in the field. If the quote had ended
  // the attribute, the value would be empty.
  EXPECT_EQ(eval("return document.querySelector('input[name=Title]').value"), Evil_title);
  EXPECT_EQ(eval("return document.querySelector('input[name=\"' + CSS.escape('" + mark + "') + '\"]').value"), mark);
  EXPECT_EQ(eval("return document.querySelector('textarea').value"), mark + "\n");
  // Both states of the issue are offered under their real names, and the second, being the last
  // one reached, is checked.
  EXPECT_EQ(eval("return Array.from(document.querySelectorAll('input[name=State]')).map(i => i.value + "
                 "(i.checked ? '*' : '')).join()"),
            "new," + mark + "*");
  // Each state with its approval.
  EXPECT_EQ(eval("return document.querySelector('input[name=State]').parentElement.innerText"),
            "new " + mark + "\n" + mark + " " + mark + "\n");
  // Asked once more for the page loaded last, since each load starts with a new window object.
  EXPECT_EQ(eval("return typeof window.__x"), "undefined");
}

// Names that are no issue of the group: nothing is asked of the server for
// a malformed one, and the page says which name it could not get, escaped.
TEST_F(IssueForm, NamesThatAreNoIssue)
{
  // The last column is how many requests for an issue the server may see. A well-formed name costs
  // one, even if there is no such issue; a malformed one costs none. Names are cut to 14
  // characters: the 16 of ../../etc/passwd lose the last two, and the 495 digits leave 14.
  const struct {
    const char *name;
    std::string command;
    std::string shown;
    size_t requests;
  } rows[] = {
      {"an unknown issue", "form_I...-999", "I...-999", 1},
      {"a terminated issue", "form_I...-..3", "I...-..3", 1},
      {"a path, cut to the field", "form_../../etc/passwd", "../../etc/pass", 0},
      {"500 characters, cut to the field", "form_" + std::string(495, '7'), std::string(14, '7'), 0},
      {"markup", "form_<b>I...-..1", "&lt;b&gt;I...-..1", 0},
      {"nothing", "form_", "", 0},
      {"no separator", "form", "", 0},
      {"a number", "form_1", "1", 0},
      {"another group's prefix", "form_Q...-..1", "Q...-..1", 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = item_requests();
    const CgiResult r = page(row.command, "gen.rules");
    // This status differs from the 1 that a refusal by the access list gives.
    EXPECT_EQ(r.status, 255);
    // The error page has its own header and footer files, and the name appears in it already cut
    // and escaped.
    EXPECT_EQ(r.page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "ann"}}) +
                          "<H2>Problems getting info on " + row.shown + "</H2>\n" +
                          shipped_page_file("issues_error_footer.html"));
    EXPECT_EQ(item_requests() - before, row.requests);
  }
}

// The form is shown only to users the access list lets view issues (the
// list only hides the links; a typed URL reached any issue).
TEST_F(IssueForm, ViewingAnIssueNeedsTheRight)
{
  // Taken before the run so that the check below can show that the refusal comes before the server
  // is asked for the issue.
  const size_t before = item_requests();
  const CgiResult r = page("form_I...-..1", "gen.rules", rex);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.page, shipped_page_file("issues_error_header.html", {{"QUARN_USER", "rex"}}) +
                        "<H2>Error: Sorry, based on the Access_list you are not allowed to view issues.</H2>\n" +
                        shipped_page_file("issues_error_footer.html"));
  EXPECT_EQ(item_requests(), before);
  // The counterpart: bob is named nowhere in the list, may neither create nor modify, and can
  // still view.
  EXPECT_EQ(page("form_I...-..1", "gen.rules", bob).status, 0);
}

// Texts the page cannot take as they are: a pane of 10 MB and one with NUL
// bytes, an Options value of 2,000 characters (the line is refused and the
// default holds), a help directory entry that names another directory.
TEST_F(IssueForm, LargeAndBrokenTexts)
{
  std::string big;
  // The loop stops at the first line that reaches 10,485,760 bytes. Numbered lines make each one
  // different, so a lost or repeated block would show, and every line has all four characters that
  // need escaping.
  for (int i = 0; big.size() < 10 * 1024 * 1024; i++)
    big += "line " + std::to_string(i) + " <&> \"" + std::string(50, 'z') + "\n";
  write_file(group_dir() + "/Latest/I...-..4.1", big);
  // The length has to be given because the text contains NUL bytes. It is 17: the 16 characters
  // written, plus the literal's own closing NUL, so the file also ends in one.
  write_file(group_dir() + "/Latest/I...-..4.2", std::string("be\0fore\0\0 after\n", 17));
  // The second line is there to show that refusing the overlong first line does not stop the
  // reading of the rest: pane 2 must still be read-only.
  write_file(group_dir() + "/Tables/Options", "IssueText1\t" + std::string(2000, 'A') + "\nIssueText2\tReadonly\n");
  // Does not go through page(), so that a limit of 120000 can be passed for the large output. As a
  // result this page is not given to xmllint.
  const CgiResult r = rig->web->run_cgi(request("form_I...-..4", "gen.rules", ann), 120000);
  EXPECT_EQ(r.status, 0);
  // The pane whole, escaped, in a text area: the option's value was refused.
  const std::string pane1 = pane_of(r.page, 1);
  const std::string area = "<TEXTAREA NAME=\"~TEXT1~\" ROWS=\"5\" COLS=\"80\" >";
  const size_t from = pane1.find(area);
  ASSERT_NE(from, std::string::npos);
  // Compared with == inside EXPECT_TRUE so that a failure does not print two texts of over 10 MB.
  // The & pair stands first, or the entities made by the others would be escaped again.
  EXPECT_TRUE(pane1.substr(from + area.size()) ==
              replaced(big, {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}}) + "</TEXTAREA>\n");
  // The NUL bytes are dropped and the pieces on both sides joined, so "be" and "fore" make one
  // word and nothing after them is lost.
  EXPECT_NE(pane_of(r.page, 2).find("<HR><PRE>\nbefore after\n</PRE><HR>\n"), std::string::npos);
  EXPECT_EQ(r.page.find('\0'), std::string::npos);
  // The closing tag shows that the page was written to its end after the large pane.
  EXPECT_NE(r.page.find("</HTML>"), std::string::npos);
  // The refusal is reported on the run's error output, with the line's number and the file, and
  // not in the page.
  EXPECT_NE(r.err.find("Line 1 in " + group_dir() + "/Tables/Options is longer than 1023 characters."),
            std::string::npos)
      << r.err;
  write_file(group_dir() + "/Tables/Options", "");

  // A label that would lead the help link out of the help directory gets
  // none, even where such a file exists.
  write_file(rig->web->docs() + "/Severity.html", "outside\n");
  // Taken as a path from the help directory, the label would lead to the Severity.html just
  // written one level up. The label must therefore appear as plain text although that file exists.
  const CgiResult outside = page("new_form", "evil.rules");
  EXPECT_NE(outside.page.find("<!--- Working to display ../Severity label --->\n<TR>\n<TH ALIGN=right>  ../Severity: "
                              "</TH>\n"),
            std::string::npos);
}

} // namespace
