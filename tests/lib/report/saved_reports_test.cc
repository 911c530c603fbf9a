// Saved report definitions run by name against the real central server, as
// the command-line client runs them: the items, descriptors, definitions
// files and text panes all come from the server.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "report_chart.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_run.h"
#include "report_sorter.h"
#include "server_rig.h"
#include "summary_netform.h"

using namespace qntest;

namespace {

// This name ties the pieces together: it names the group directory the rig creates, it is the
// second field of the definition keys that apply to this group alone, and SetUp looks for it in
// the group list the server returns. A change here needs the same change in Shared and Personal.
const char Group[] = "++ISSUES++";

// The order of the Priority choices matters to the expected reports. Rows sort and count as Low,
// Medium, High, not alphabetically, so reordering this list changes Weekly_text and the count and
// chart results.
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";

// Builds one issue's record, in which only the two attribute values differ between issues. They
// are inserted as they stand, so a tab or line end in either would be taken as part of the
// tab-separated, line-based layout.
std::string info(const std::string &title, const std::string &priority)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t1\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t0\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "ATTRIBUTE\tTitle\t\t" +
         title + "\nATTRIBUTE\tPriority\t\t" + priority + "\n";
}

// Shared formats, filters and definitions. Weekly: Low and High issues by
// Priority, then Title, tab-separated.
const char Shared[] = "# Report definitions\n"
                      "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                      "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                      "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                      "*.*.report_format.Tabbed:\tReport.Summary.Total:\t1\n"
                      "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                      "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                      "*.*.report_format.Tabbed:\tReport.Item_delim:\t, \n"
                      "*.*.report_format.Tabbed:\tReport.Value_delim:\t\n"
                      "*.*.report_format.Tabbed:\tReport.Date_format:\t%m/%d/%Y\n"
                      "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                      "*.*.report_format.Page:\tReport.Title:\t<H1><<QUARN_REPORT_TITLE>></H1>\n"
                      "*.*.report_format.Page:\tReport.Header:\t<TABLE>\n"
                      "*.*.report_format.Page:\tReport.Footer:\t</TABLE>\n"
                      "*.*.report_format.Page:\tReport.Record_delim:\t\\n\n"
                      "*.++ISSUES++.report_filter.Open work:\tReportOrder.-- Issue --:\t-1\n"
                      "*.++ISSUES++.report_filter.Open work:\tReportOrder.Title:\t0\n"
                      "*.++ISSUES++.report_filter.Open work:\tReportOrder.Priority:\t1\n"
                      "*.++ISSUES++.report_filter.Open work:\tReport.MatchTyping:\t0\n"
                      "*.++ISSUES++.report_filter.Open work:\tReport.CaseMatch:\t0\n"
                      "*.++ISSUES++.report_filter.Open work:\tReport.InvertOrder:\t0\n"
                      "*.++ISSUES++.report_filter.Open work:\tReport.SortByModDate:\t0\n"
                      "*.++ISSUES++.report_filter.Open work:\tTitle:\t2\t*\n"
                      "*.++ISSUES++.report_filter.Open work:\tPriority:\t1\tLow, High, \n"
                      "*.++ISSUES++.report_filter.Panes:\tReportOrder.-- Issue --:\t-1\n"
                      "*.++ISSUES++.report_filter.Panes:\tReportOrder.-- Text Pane 1 --:\t-8\n"
                      "*.++ISSUES++.report_filter.Panes:\tReportOrder.-- Text Pane 2 --:\t-9\n"
                      "*.++ISSUES++.report_filter.Panes:\tTitle:\t0\t*\n"
                      "*.++ISSUES++.report_filter.Panes:\tPriority:\t0\tHigh, \n"
                      "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tWeekly\n"
                      "*.++ISSUES++.report_definition.Weekly:\tReport.Format:\tTabbed\n"
                      "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Weekly:\tReport.Filter:\tOpen work\t1\n"
                      "*.++ISSUES++.report_definition.Weekly:\tReport.FilterLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Broken:\tReport.Format:\tNope\n"
                      "*.++ISSUES++.report_definition.Broken:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Broken:\tReport.Filter:\tOpen work\t1\n"
                      "*.++ISSUES++.report_definition.Panes page:\tReport.Report_title:\tPanes & more\n"
                      "*.++ISSUES++.report_definition.Panes page:\tReport.Format:\tPage\n"
                      "*.++ISSUES++.report_definition.Panes page:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Panes page:\tReport.Filter:\tPanes\t1\n"
                      "*.++ISSUES++.report_definition.Panes page:\tReport.FilterLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Panes text:\tReport.Format:\tTabbed\n"
                      "*.++ISSUES++.report_definition.Panes text:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Panes text:\tReport.Filter:\tPanes\t1\n"
                      "*.++ISSUES++.report_definition.Panes text:\tReport.FilterLocale:\t1\n"
                      "*.*.report_format.Counted:\tReport.Format:\tFile\n"
                      "*.*.report_format.Counted:\tReport.Attr_names:\t1\n"
                      "*.*.report_format.Counted:\tReport.Summary.Count:\t1\n"
                      "*.*.report_format.Counted:\tReport.Summary.Total:\t1\n"
                      "*.*.report_format.Counted:\tReport.Record_delim:\t\\n\n"
                      "*.*.report_format.Counted:\tReport.Field_delim:\t\\t\n"
                      "*.*.report_format.Pie:\tReport.Format:\tPie Chart\n"
                      "*.*.report_format.Pie:\tReport.Summary.Count:\t1\n"
                      "*.++ISSUES++.report_filter.By priority:\tReportOrder.Priority:\t1\n"
                      "*.++ISSUES++.report_filter.By priority:\tTitle:\t0\t*\n"
                      "*.++ISSUES++.report_filter.By priority:\tPriority:\t0\tLow, Medium, High, \n"
                      "*.++ISSUES++.report_definition.Priority counts:\tReport.Format:\tCounted\n"
                      "*.++ISSUES++.report_definition.Priority counts:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Priority counts:\tReport.Filter:\tBy priority\t1\n"
                      "*.++ISSUES++.report_definition.Priority counts:\tReport.FilterLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Priority pie:\tReport.Format:\tPie\n"
                      "*.++ISSUES++.report_definition.Priority pie:\tReport.FormatLocale:\t1\n"
                      "*.++ISSUES++.report_definition.Priority pie:\tReport.Filter:\tBy priority\t1\n"
                      "*.++ISSUES++.report_definition.Priority pie:\tReport.FilterLocale:\t1\n";

// The user's own Weekly takes the shared format and a personal filter the
// user never saved.
const char Personal[] = "*.++ISSUES++.report_definition.Weekly:\tReport.Format:\tTabbed\n"
                        "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
                        "*.++ISSUES++.report_definition.Weekly:\tReport.Filter:\tMine\t0\n"
                        "*.++ISSUES++.report_definition.Weekly:\tReport.FilterLocale:\t0\n";

// Low comes before High because Priority sorts by choice order, which puts issue 2 first. Issues 1
// and 3 are both High, so Title decides: "plain" before "two lines". Issue 4 is Medium and is
// filtered out, yet still counts in "out of 4". The title say "hi" contains quotes, so its field
// is wrapped in quotes and each inner quote is doubled.
const char Weekly_text[] = "Issue\tTitle\tPriority\n"
                           "I...-..2\t\"say \"\"hi\"\"\"\tLow\n"
                           "I...-..1\tplain\tHigh\n"
                           "I...-..3\ttwo lines\tHigh\n"
                           "\tTotal of 3 issues (out of 4)\n";

// Lists the names in a directory that start with QNRPT, in whatever order readdir gives them, so
// callers should rely on the count and not on positions. A directory that cannot be opened gives
// an empty list, the same as one without reports.
std::vector<std::string> report_files(const std::string &dir)
{
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  // With a null d the condition is false at once, so readdir is not called on a failed opendir.
  while (dirent *e = d ? readdir(d) : nullptr)
    if (strncmp(e->d_name, "QNRPT", 5) == 0)
      out.push_back(e->d_name);
  if (d)
    closedir(d);
  return out;
}

// Gives each test a running server with four issues and turns the test process itself into its
// client. The report code keeps process-wide state such as Rpt_error_msg and Rpt_Attr_desc, so
// SetUp clears and primes it and TearDown must undo it before the next test.
class SavedReports : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The value matches the suffix of definitions.tester, the file that receives the Personal
    // definitions below.
    setenv("USER", "tester", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    std::string g = rig.group(Group);
    write_file(g + "/Tables/Attributes", Attributes);
    write_file(g + "/Info/I...-..1", info("plain", "High"));
    write_file(g + "/Info/I...-..2", info("say \"hi\"", "Low"));
    write_file(g + "/Info/I...-..3", info("two lines", "High"));
    write_file(g + "/Info/I...-..4", info("not asked for", "Medium"));
    // These three files set up the pane cases: issue 1 has a first pane with several lines and
    // markup characters and a second pane that is empty, while issue 3 has a first pane without a
    // final line end. No second pane is written for issue 3, which is what makes its fetch fail in
    // TextPanes.
    write_file(g + "/Latest/I...-..1.1", "line one\nline <two> & \"three\"\n");
    write_file(g + "/Latest/I...-..1.2", "");
    write_file(g + "/Latest/I...-..3.1", "one line");
    // Both definitions files are in place before the server starts. Shared is what the "Database"
    // locale reads, Personal what the "User" locale reads.
    write_file(rig.universe + "/Report_definitions/Database", Shared);
    write_file(rig.universe + "/Report_definitions/definitions.tester", Personal);
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    // The kid port is passed to connect_server below, so the test has to wait until it is known;
    // zero means it is not there yet.
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));

    // This process as the command-line client of the rig's universe.
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    // Temporary report files go to this test's own directory.
    const char *tmpdir = getenv("TMPDIR");
    // An unset TMPDIR and an empty one are different states, so a flag is kept beside the old
    // value and TearDown can restore either.
    had_tmpdir = tmpdir != nullptr;
    if (had_tmpdir)
      old_tmpdir = tmpdir;
    setenv("TMPDIR", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    struct stat st;
    // The status file's inode number is the last argument of connect_server, so the file must
    // exist by this point.
    ASSERT_EQ(stat(rig.status_file().c_str(), &st), 0);
    ASSERT_EQ(connect_server("127.0.0.1", rig.server_port(), rig.kid_port(), static_cast<int>(st.st_ino)), 0);
    char *err = nullptr;
    ASSERT_EQ(qn_identify("Issues", &err), 0) << (err ? err : "");
    // A receive that gets no data for 60 seconds fails instead of hanging the test run. The option
    // can only be set once there is a connected socket.
    timeval tv{60, 0};
    setsockopt(server_socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    char **groups = nullptr;
    int n = 0;
    ASSERT_EQ(qn_read_groups(&groups, &n), 0);
    // Subscribing takes the group's position in the server's list, not its name, so the name is
    // looked up first. The value stays -1 when the group is absent, and the check after the loop
    // then ends the setup before a bad index is used. The list is freed ahead of that check so a
    // failure does not leak it.
    int index = -1;
    for (int i = 0; i < n; i++)
      if (strcmp(groups[i], Group) == 0)
        index = i;
    qn_free_string_array(groups);
    ASSERT_GE(index, 0);
    ASSERT_EQ(qn_subscribe(index), 0);
    ASSERT_EQ(qn_set_group(Group), 0);
    // The descriptors must be read first, because the summary call that follows takes them as an
    // argument.
    ASSERT_EQ(qn_get_attr_desc_array(&attr, &num_attr), 0);
    ASSERT_EQ(qn_get_summary_array_since(attr, &items, &num_items, 0, 0), 0);
    ASSERT_EQ(num_items, 4);

    // State left by an earlier test is dropped before the filter is primed with this fixture's
    // list and descriptors. Priming receives the addresses of the members, not their values.
    free_rpt_info();
    prime_rpt_filter(rpt_filter_state_matcher, &items, &num_items, &attr, &num_attr);
    set_rpt_filter_sort_func(gen_rpt_issue_sorter);
    ASSERT_EQ(rpt_filter(1, nullptr), 1);
  }
  // Google Test calls this even when an ASSERT in SetUp has failed, so the members may still have
  // their initial values here.
  void TearDown() override
  {
    delete_temp_report_files();
    free_rpt_info();
    set_rpt_filter_sort_func(nullptr);
    // The global descriptor pointer and its count are cleared before the descriptors are freed, so
    // the report code is not left pointing at released memory.
    Rpt_Attr_desc = nullptr;
    Rpt_Num_attr = 0;
    // The items go first, since freeing them still needs the descriptors.
    qn_free_summary_array(attr, items);
    qn_free_attr_desc_array(attr);
    // Whatever the disconnect prints to stderr is captured and thrown away to keep it out of the
    // test output. The two capture calls must stay paired, as Google Test allows one stderr
    // capture at a time.
    testing::internal::CaptureStderr();
    disconnect_server();
    testing::internal::GetCapturedStderr();
    if (had_tmpdir)
      setenv("TMPDIR", old_tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // Runs a definition into a new temporary report file: the result and the
  // file's text ("" when none was written).
  struct Run {
    int result;
    std::string text;
    // Tells a run that wrote no file from one that wrote an empty file, as text is "" in both
    // cases.
    bool written;
  };
  // The file is left on disk after it is read, so each successful run adds one temporary report
  // until delete_temp_report_files is called. RunByName counts on this.
  Run run(const char *name, const char *locale)
  {
    char *file = new_report_file_name();
    EXPECT_NE(file, nullptr);
    int r = generate_report_from_cmd_line(name, Group, locale, file);
    bool written = file_exists(file);
    return {r, written ? read_file(file) : "", written};
  }

  bool had_tmpdir = false;
  std::string old_tmpdir;
  // As a member it is destroyed only after TearDown has returned, so the client disconnects while
  // the rig still exists.
  ServerRig rig;
  // Filled by SetUp from the server and released by TearDown. Tests may read these four members
  // but must not free them.
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **items = nullptr;
  int num_items = 0;
};

TEST_F(SavedReports, RunByName)
{
  // The three spellings have to select the same shared definition. Each pass also leaves one
  // report file, which gives the three counted at the end of the test.
  for (const char *locale : {"d", "Database", "D"}) {
    SCOPED_TRACE(locale);
    Run r = run("Weekly", locale);
    EXPECT_EQ(r.result, 0) << Rpt_error_msg;
    EXPECT_EQ(r.text, Weekly_text);
    // On success the message buffer holds a summary line, not an error.
    EXPECT_STREQ(Rpt_error_msg, "Output 3 issues (out of 4).");
  }
  // The caller's list is in its own order still.
  EXPECT_STREQ(items[0]->filename, "I...-..1");
  // The report put issue 2 first and left out issue 4, so sorting or filtering the caller's array
  // in place would show up in these two positions.
  EXPECT_STREQ(items[3]->filename, "I...-..4");

  // An empty locale gives the same result as "User": the personal Weekly is found, and the run
  // then fails on its filter "Mine", which no file defines. "Absent" fails at the definition
  // itself, and "Broken" at its format "Nope", although its filter name does exist in Shared.
  const struct Case {
    const char *name, *locale, *msg;
  } failures[] = {
      {"Weekly", "User", "Could not find User report filter definition for 'Mine'.\n"},
      {"Weekly", "", "Could not find User report filter definition for 'Mine'.\n"},
      {"Absent", "Database", "Could not find Database report definition for 'Absent'.\n"},
      {"Broken", "d", "Could not find Database report format definition for 'Nope'.\n"},
  };
  for (const Case &c : failures) {
    SCOPED_TRACE(std::string(c.name) + " " + c.locale);
    Run r = run(c.name, c.locale);
    EXPECT_NE(r.result, 0);
    EXPECT_STREQ(Rpt_error_msg, c.msg);
    // A failed run must leave no file behind, which is also why the four failures do not add to
    // the count below.
    EXPECT_FALSE(r.written);
  }

  // The three reports written are temporary report files, and all go.
  char *probe = new_report_file_name();
  // The probe is needed only for its directory, the part before the last slash. Asking for a name
  // does not create a file, so the probe is not among the three.
  std::string dir = std::string(probe).substr(0, std::string(probe).rfind('/'));
  EXPECT_EQ(report_files(dir).size(), 3u);
  delete_temp_report_files();
  EXPECT_TRUE(report_files(dir).empty());
}

// Text panes come from the server: inside <PRE> and escaped in HTML,
// quoted in delimited text when they hold line ends, and a pane that cannot
// be fetched says so in its field.
TEST_F(SavedReports, TextPanes)
{
  // The Panes filter keeps High issues only, which leaves 1 and 3. The empty pane appears as
  // &nbsp; in HTML, and the missing one puts its error text in the cell while the run as a whole
  // still returns 0.
  Run page = run("Panes page", "d");
  EXPECT_EQ(page.result, 0) << Rpt_error_msg;
  EXPECT_EQ(page.text, "<H1>Panes &amp; more</H1>\n<TABLE>\n"
                       "<TR><TD>I...-..1</TD><TD><PRE>line one\nline &lt;two&gt; &amp; &quot;three&quot;\n</PRE></TD>"
                       "<TD><PRE>&nbsp;</PRE></TD></TR>\n"
                       "<TR><TD>I...-..3</TD><TD><PRE>one line</PRE></TD>"
                       "<TD><PRE>ERROR GETTING TEXT_PANE_2</PRE></TD></TR>\n"
                       "</TABLE>\n");
  // The same two issues in delimited form: the pane with line ends is quoted with its inner quotes
  // doubled, "one line" stays bare, and the empty pane becomes an empty field, so that row ends in
  // a tab.
  Run text = run("Panes text", "d");
  EXPECT_EQ(text.result, 0) << Rpt_error_msg;
  EXPECT_EQ(text.text, "Issue\tText Pane 1\tText Pane 2\n"
                       "I...-..1\t\"line one\nline <two> & \"\"three\"\"\n\"\t\n"
                       "I...-..3\tone line\tERROR GETTING TEXT_PANE_2\n"
                       "\tTotal of 2 issues (out of 4)\n");
  // The connection stayed in step through the failed fetch.
  Run again = run("Weekly", "d");
  // A reply left unread after the failed fetch would be taken as the answer to a later request and
  // spoil this report.
  EXPECT_EQ(again.text, Weekly_text);
}

// A count report and a chart page by name: every choice up to the highest
// one in use, in choice order, and one sample per choice.
TEST_F(SavedReports, CountsAndChart)
{
  // Issue 2 is Low, issue 4 Medium, and issues 1 and 3 High, which gives 1, 1 and 2. The By
  // priority filter names all three choices, so the total is 4 out of 4.
  Run counts = run("Priority counts", "d");
  EXPECT_EQ(counts.result, 0) << Rpt_error_msg;
  EXPECT_EQ(counts.text, "Priority\tCount(Priority)\nLow\t1\nMedium\t1\nHigh\t2\nTotal of 4 issues (out of 4)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 4 issues (out of 4).");

  // Called before the chart is run because the page's codebase is expected to be the Chart
  // directory under the rig's home.
  set_vk_chart_dir();
  Run pie = run("Priority pie", "d");
  EXPECT_EQ(pie.result, 0) << Rpt_error_msg;
  // rfind with a start position of 0 can match only at the very beginning, so this checks that the
  // page starts with the given text.
  EXPECT_EQ(pie.text.rfind("<HTML><BODY bgcolor=\"#ffffff\"><CENTER>\n<BR>\n<APPLET\n"
                           "code=\"com.objectplanet.chart.PieChartApplet\"\ncodebase=\"" +
                               rig.u.home + "/Chart\"\n",
                           0),
            0u)
      << pie.text;
  // Neither the Pie format nor this definition sets a title, and the chart carries the attribute's
  // name.
  EXPECT_NE(pie.text.find("<PARAM name=title value=\"Priority\">\n"), std::string::npos);
  // Matched as one unbroken block, so the order and spacing of the lines count too. The values
  // 1,1,2 line up by position with the labels and colors, and the table repeats the same counts.
  EXPECT_NE(pie.text.find("<PARAM name=sampleCount value=3>\n"
                          "<PARAM name=sampleColors value=\"red,yellow,green\">\n"
                          "<PARAM name=sampleValues value=\"1,1,2\">\n"
                          "<PARAM name=sampleLabels value=\"Low,Medium,High\">\n"
                          "<TABLE BORDER=1>\n"
                          "<TR><TH>Priority</TH><TH>Count</TH></TR>\n"
                          "<TR><TD>Low</TD><TD>1</TD></TR>\n"
                          "<TR><TD>Medium</TD><TD>1</TD></TR>\n"
                          "<TR><TD>High</TD><TD>2</TD></TR>\n"
                          "</TABLE>\n"
                          "</APPLET><BR><BR>\n"
                          "</CENTER></BODY></HTML>\n"),
            std::string::npos)
      << pie.text;
}

} // namespace
