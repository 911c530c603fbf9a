// Chart pages made from count reports: the page text, the samples and their
// colours, the table inside each applet, escaping, the cases with nothing to
// chart, and where the chart directory comes from. Every page written is
// checked by xmllint's HTML parser.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output_rig.h"
#include "report_chart.h"
#include "report_summary.h"

using namespace reportrig;

namespace {

// The rig gives this name to is_issues_group() before it reads the descriptors, and the expected
// messages count "issues" for it.
const char Issues_group[] = "++ISSUES++";

// Expected text of one pie applet up to the point where its samples start; a test appends the
// sample lines, the table and the closing tag. The title goes in as given, so a caller passes it
// already escaped. The default size is what the page shows when the format's chart_width and
// chart_height are 0.
std::string pie_opening(const std::string &dir, const std::string &title, int width = 600, int height = 500)
{
  return "<BR>\n<APPLET\n"
         "code=\"com.objectplanet.chart.PieChartApplet\"\n"
         "codebase=\"" +
         dir + "/Chart\"\n" + "archive=\"chart.jar\"\n" + "width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\">\n" +
         "<PARAM name=sampleDecimalCount value=1>\n"
         "<PARAM name=rangeDecimalCount value=1>\n"
         "<PARAM name=title value=\"" +
         title + "\">\n" +
         "<PARAM name=titleOn value=true>\n"
         "<PARAM name=legendOn value=true>\n"
         "<PARAM name=legendPosition value=right>\n"
         "<PARAM name=sampleLabelsOn value=true>\n"
         "<PARAM name=valueLabelsOn value=true>\n"
         "<PARAM name=valueLinesOn value=true>\n"
         "<PARAM name=angle value=20>\n"
         "<PARAM name=depth value=0.3>\n"
         "<PARAM name=percentLabelsOn value=true>\n"
         "<PARAM name=3DModeOn value=true>\n"
         "<PARAM name=frameOn value=true>\n"
         "<PARAM name=background value=white>\n"
         "<PARAM name=foreground value=black>\n";
}

// The bar counterpart of pie_opening(). It has bar settings where the pie has angle, depth and
// percent labels, and its frame is off. The size is fixed at 600 by 500 because the bar tests
// leave the format's size at 0.
std::string bar_opening(const std::string &dir, const std::string &title)
{
  return "<BR>\n<APPLET\n"
         "code=\"com.objectplanet.chart.BarChartApplet\"\n"
         "codebase=\"" +
         dir + "/Chart\"\n" + "archive=\"chart.jar\"\n" + "width=\"600\" height=\"500\">\n" +
         "<PARAM name=sampleDecimalCount value=1>\n"
         "<PARAM name=rangeDecimalCount value=1>\n"
         "<PARAM name=title value=\"" +
         title + "\">\n" +
         "<PARAM name=titleOn value=true>\n"
         "<PARAM name=legendOn value=true>\n"
         "<PARAM name=legendPosition value=right>\n"
         "<PARAM name=sampleLabelsOn value=true>\n"
         "<PARAM name=valueLabelsOn value=true>\n"
         "<PARAM name=valueLinesOn value=true>\n"
         "<PARAM name=barLabelsOn value=true>\n"
         "<PARAM name=multiColorOn value=true>\n"
         "<PARAM name=barAlignment value=vertical>\n"
         "<PARAM name=3DModeOn value=true>\n"
         "<PARAM name=rangeAdjusterOn value=true>\n"
         "<PARAM name=frameOn value=false>\n"
         "<PARAM name=background value=white>\n"
         "<PARAM name=foreground value=black>\n";
}

// Page_start and Page_end frame the charts when the format has no title, header or footer. A
// format that brings its own HTML title and footer gets neither, as the last page of PieAndBar
// shows.
const char Page_start[] = "<HTML><BODY bgcolor=\"#ffffff\"><CENTER>\n";
const char Page_end[] = "</CENTER></BODY></HTML>\n";

// The State fixture: ("plain", Open), ("say "hi"", Open), ("plain", Assigned).
// Issues groups start with a text field.
const char State_title[] = "TEXT_FIELD\tTitle\t60\nSTATE\tState\tOpen,Assigned,Closed\n";

// Needs a rig built with State_title, because the title is stored as attribute 0. The rows are
// chosen so that both columns count to 2 and 1: two issues are Open and one Assigned, two are
// titled "plain" and one is not.
void three_issues(OutputRig &rig)
{
  const struct {
    const char *title;
    // Number of states the issue has been through. The last one is its current state, so the
    // value's index is one less: 1 gives index 0, Open, and 2 gives index 1, Assigned.
    short states;
  } rows[] = {{"plain", 1}, {"say \"hi\"", 1}, {"plain", 2}};
  int n = 1;
  for (const auto &r : rows) {
    file_summary_t &it = rig.table->add("I...-.." + std::to_string(n++));
    rig.table->text(it, 0, r.title);
    it.num_states = r.states;
  }
}

// xmllint's complaints about an HTML page ("" when it parses cleanly).
std::string html_errors(const std::string &page)
{
  qntest::TempDir dir("qnchart");
  std::string in = dir.file("page.html"), out = dir.file("lint.txt");
  qntest::write_file(in, page);
  // Standard output is redirected first and standard error then joined to it, so the complaints
  // land in the file too.
  std::string cmd = "xmllint --html --noout '" + in + "' >'" + out + "' 2>&1";
  int status = system(cmd.c_str());
  std::string said = qntest::file_exists(out) ? qntest::read_file(out) : "";
  // A failure without any output must not pass for a clean page. The number is the raw wait status
  // from system(), so an exit code of 1 reads as 256.
  if (status != 0 && said.empty())
    said = "xmllint ended with " + std::to_string(status);
  return said;
}

// Names of the files in a directory that begin with QNCHT. A directory that cannot be opened gives
// an empty list, since the loop then ends before its first entry.
std::vector<std::string> chart_temporaries(const std::string &dir)
{
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (strncmp(e->d_name, "QNCHT", 5) == 0)
      out.push_back(e->d_name);
  if (d)
    closedir(d);
  return out;
}

// The chart directory of the web interface: the rig's QUARN_HOME.
std::string dir()
{
  return rpt_chart_dir();
}

TEST(ChartPage, PieAndBar)
{
  OutputRig rig(Issues_group, State_title);
  // Takes the chart directory from QUARN_HOME, which the rig's constructor has just set, so it has
  // to come after the rig.
  set_vk_chart_dir();
  three_issues(rig);
  ASSERT_EQ(dir(), rig.u.home);
  Format f;
  f.kind = "Pie Chart";
  f.count = 1;
  set_format(f);
  set_columns({{"State", 1}});
  // Shared by the pie and the bar page, because samples and table do not depend on the kind of
  // chart. Closed has no issue and so appears in neither the samples nor the table.
  const std::string samples = "<PARAM name=sampleCount value=2>\n"
                              "<PARAM name=sampleColors value=\"red,yellow\">\n"
                              "<PARAM name=sampleValues value=\"2,1\">\n"
                              "<PARAM name=sampleLabels value=\"Open,Assigned\">\n"
                              "<TABLE BORDER=1>\n"
                              "<TR><TH>State</TH><TH>Count</TH></TR>\n"
                              "<TR><TD>Open</TD><TD>2</TD></TR>\n"
                              "<TR><TD>Assigned</TD><TD>1</TD></TR>\n"
                              "</TABLE>\n"
                              "</APPLET><BR><BR>\n";
  std::string pie = rig.run();
  EXPECT_EQ(pie, Page_start + pie_opening(dir(), "State") + samples + Page_end);
  EXPECT_EQ(html_errors(pie), "");
  EXPECT_STREQ(Rpt_error_msg, "Output 3 issues (out of 3).");
  // The rig points QUARN_TMP at this directory; once the page is written no working file may
  // remain there.
  EXPECT_TRUE(chart_temporaries(rig.u.tmp).empty());

  f.kind = "Bar Chart";
  set_format(f);
  std::string bar = rig.run();
  EXPECT_EQ(bar, Page_start + bar_opening(dir(), "State") + samples + Page_end);
  EXPECT_EQ(html_errors(bar), "");

  // Title, header, footer and size from the format; one chart per column.
  f.kind = "Pie Chart";
  f.title = "<HTML><BODY><H1><<QUARN_REPORT_TITLE>></H1>";
  f.header = "<P>by state and title</P>";
  f.footer = "</BODY></HTML>";
  f.chart_width = 300;
  f.chart_height = 200;
  set_format(f);
  // The title is put in place of the marker in the format's title and escaped on the way, so Q&A
  // arrives as Q&amp;A, while the format's own tags are written unchanged.
  set_definition("Q&A", "");
  set_columns({{"State", 1}, {"Title", 0}});
  std::string two = rig.run();
  EXPECT_EQ(two, "<HTML><BODY><H1>Q&amp;A</H1>\n<P>by state and title</P>\n" + pie_opening(dir(), "State", 300, 200) +
                     samples + pie_opening(dir(), "Title", 300, 200) +
                     "<PARAM name=sampleCount value=2>\n"
                     "<PARAM name=sampleColors value=\"red,yellow\">\n"
                     "<PARAM name=sampleValues value=\"2,1\">\n"
                     "<PARAM name=sampleLabels value=\"plain,say &quot;hi&quot;\">\n"
                     "<TABLE BORDER=1>\n"
                     "<TR><TH>Title</TH><TH>Count</TH></TR>\n"
                     "<TR><TD>plain</TD><TD>2</TD></TR>\n"
                     "<TR><TD>say &quot;hi&quot;</TD><TD>1</TD></TR>\n"
                     "</TABLE>\n"
                     "</APPLET><BR><BR>\n"
                     "</BODY></HTML>\n");
  EXPECT_EQ(html_errors(two), "");
}

// Colours go by the value's index in its table: a ninth state is red
// again, and a value nobody has is no sample and takes no colour.
TEST(ChartPage, SampleColours)
{
  std::string states;
  for (int k = 0; k < 10; k++)
    states += (k ? "," : "") + std::string("s") + std::to_string(k);
  OutputRig rig(Issues_group, "TEXT_FIELD\tTitle\t60\nSTATE\tState\t" + states + "\n");
  set_vk_chart_dir();
  // State k has index k - 1, so the ten issues fill s0 to s8 with one each, except s8, which gets
  // two. Nobody reaches s9, which leaves nine samples. There are eight colours, so index 8 starts
  // over at red.
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 9})
    rig.table->add("I...-.." + std::to_string(rig.table->count() + 1)).num_states = static_cast<short>(k);
  Format f;
  f.kind = "Pie Chart";
  f.count = 1;
  // With numeric values on, the labels are the state indexes 0 to 8 instead of the names s0 to s8.
  f.numeric = 1;
  set_format(f);
  set_columns({{"State", 1}});
  std::string page = rig.run();
  EXPECT_NE(page.find("<PARAM name=sampleCount value=9>\n"
                      "<PARAM name=sampleColors value=\"red,yellow,green,blue,magenta,cyan,orange,lightGray,red\">\n"
                      "<PARAM name=sampleValues value=\"1,1,1,1,1,1,1,1,2\">\n"
                      "<PARAM name=sampleLabels value=\"0,1,2,3,4,5,6,7,8\">\n"),
            std::string::npos)
      << page;

  // Nobody in s1: s2 keeps green.
  rig.table->array()[1]->num_states = 1;
  // The second issue has moved from s1 to s0, so s0 counts 2 and s1 nothing. Yellow, the colour of
  // index 1, is left out and the later colours do not move up.
  page = rig.run();
  EXPECT_NE(page.find("<PARAM name=sampleCount value=8>\n"
                      "<PARAM name=sampleColors value=\"red,green,blue,magenta,cyan,orange,lightGray,red\">\n"
                      "<PARAM name=sampleValues value=\"2,1,1,1,1,1,1,2\">\n"),
            std::string::npos)
      << page;
  // With numeric labels the row of s1 would read 1 and 0; a value without issues gets no table row
  // either.
  EXPECT_EQ(page.find("<TD>1</TD><TD>0</TD>"), std::string::npos);
  EXPECT_EQ(html_errors(page), "");
}

// Count with Min: a second set of sample lines, empty between its quotes.
TEST(ChartPage, CountWithMin)
{
  OutputRig rig(Issues_group, State_title);
  set_vk_chart_dir();
  three_issues(rig);
  Format f;
  f.kind = "Bar Chart";
  f.count = f.min = 1;
  set_format(f);
  set_columns({{"State", 1}});
  std::string page = rig.run();
  // The two sets are interleaved: each kind of sample line comes twice in a row, filled and then
  // empty. The table has no column for Min.
  EXPECT_EQ(page, Page_start + bar_opening(dir(), "State") +
                      "<PARAM name=sampleCount value=2>\n"
                      "<PARAM name=sampleCount value=0>\n"
                      "<PARAM name=sampleColors value=\"red,yellow\">\n"
                      "<PARAM name=sampleColors value=\"\">\n"
                      "<PARAM name=sampleValues value=\"2,1\">\n"
                      "<PARAM name=sampleValues value=\"\">\n"
                      "<PARAM name=sampleLabels value=\"Open,Assigned\">\n"
                      "<PARAM name=sampleLabels value=\"\">\n"
                      "<TABLE BORDER=1>\n"
                      "<TR><TH>State</TH><TH>Count</TH></TR>\n"
                      "<TR><TD>Open</TD><TD>2</TD></TR>\n"
                      "<TR><TD>Assigned</TD><TD>1</TD></TR>\n"
                      "</TABLE>\n"
                      "</APPLET><BR><BR>\n" +
                      Page_end);
  EXPECT_EQ(html_errors(page), "");
}

// Labels with quotes, commas, '<' and '&', and a column label of 10 KB: one
// sample per label, escaped, and a page that parses.
TEST(ChartPage, AwkwardLabels)
{
  const std::string big(10 * 1024, 'L');
  OutputRig rig(Issues_group, "TEXT_FIELD\tTitle\t60\n");
  set_vk_chart_dir();
  for (const char *title : {"a, b", "x<y & \"z\"", "a, b"})
    rig.table->text(rig.table->add("I...-.." + std::to_string(rig.table->count() + 1)), 0, title);
  Format f;
  f.kind = "Pie Chart";
  f.count = 1;
  set_format(f);
  // The special characters follow the 10 KB, so the label must come through whole and still be
  // escaped at its very end.
  set_columns({{big + "<&\"", 0}});
  std::string page = rig.run();
  EXPECT_NE(page.find("<PARAM name=title value=\"" + big + "&lt;&amp;&quot;\">\n"), std::string::npos);
  // Commas separate the labels inside the parameter, so a comma within a label becomes a blank
  // there: "a, b" turns into "a  b" with two blanks. The table cell keeps the comma.
  EXPECT_NE(page.find("<PARAM name=sampleValues value=\"2,1\">\n"
                      "<PARAM name=sampleLabels value=\"a  b,x&lt;y &amp; &quot;z&quot;\">\n"
                      "<TABLE BORDER=1>\n"
                      "<TR><TH>" +
                      big +
                      "&lt;&amp;&quot;</TH><TH>Count</TH></TR>\n"
                      "<TR><TD>a, b</TD><TD>2</TD></TR>\n"
                      "<TR><TD>x&lt;y &amp; &quot;z&quot;</TD><TD>1</TD></TR>\n"),
            std::string::npos)
      << page.substr(0, 400);
  EXPECT_EQ(html_errors(page), "");
}

TEST(ChartPage, NothingToChart)
{
  // A state-time report: the file keeps its text.
  OutputRig rig(Issues_group, State_title);
  set_vk_chart_dir();
  file_summary_t &it = rig.table->add("I...-..1");
  // Allocated from the heap like the item's other values, because the table's destructor hands the
  // item to qn_free_summary_item(). The two pointers after the stamps stay null.
  it.blessed_version = static_cast<char **>(calloc(4, sizeof(char *)));
  it.blessed_version[0] = strdup("2024/01/01,00:00:00");
  it.blessed_version[1] = strdup("2024/01/01,00:00:10");
  it.num_states = 2;
  Format f;
  f.kind = "Pie Chart";
  f.state_avg = 1;
  set_format(f);
  set_columns({{"State", 1}});
  // The stamps lie ten seconds apart, which is the time from Open to Assigned. Closed was not
  // reached, hence n/a. The filter returns 0 because no chart was made, yet the plain text is
  // still in the file.
  EXPECT_EQ(rig.run(0), "Open - Assigned\t10 seconds.\nAssigned - Closed\tn/a\n");
  EXPECT_STREQ(Rpt_error_msg, "Nothing to chart!");

  // A count report without rows, and a detailed report in a chart format.
  rig.table->array()[0]->is_terminated = 1;
  // The only issue, now terminated, drops out of the rows but still counts in the "out of 1".
  f.state_avg = 0;
  f.count = f.total = 1;
  set_format(f);
  EXPECT_EQ(rig.run(0), "Total of 0 issues (out of 1)\n");
  EXPECT_STREQ(Rpt_error_msg, "No data to chart!");
  f.count = 0;
  f.min = 1;
  set_format(f);
  rig.run(0);
  EXPECT_STREQ(Rpt_error_msg, "No data to chart!");
}

TEST(ChartPage, UnwritablePage)
{
  OutputRig rig(Issues_group, State_title);
  set_vk_chart_dir();
  three_issues(rig);
  Format f;
  f.count = 1;
  set_format(f);
  // The format's kind is still the default "File", so the run that follows writes a plain count
  // report and generate_chart() is then called directly.
  set_columns({{"State", 1}});
  // The tables of a count report, charted into a file that cannot be made.
  rig.run();
  rpt_filter_summary_t *table = static_cast<rpt_filter_summary_t *>(calloc(1, sizeof(rpt_filter_summary_t)));
  table[0] = {1, 1, 0, 0, strdup("x")};
  // Set after the run, to match the single row of the table made here.
  Rpt_output[0].max_values = 1;
  // The parent directories do not exist, so creating the file fails whatever the user's rights
  // are.
  std::string bad = rig.out.file("no/such/dir/page");
  EXPECT_EQ(generate_chart(1, 1, bad.c_str(), &table, "Pie"), -1);
  EXPECT_EQ(std::string(Rpt_error_msg), "Could not create '" + bad + "'");
  // The table still belongs to the caller after the failed call, so the test frees the string and
  // then the table.
  free(table[0].str1);
  free(table);
}

// The chart directory is found once per process; each case runs in a child
// of its own.
std::string chart_dir_in_child(const std::vector<std::pair<std::string, std::string>> &env,
                               const std::vector<std::string> &programs)
{
  int fds[2];
  if (pipe(fds) != 0)
    return "no pipe";
  // The child gets its own copy of the environment and of the chart directory state, so a case
  // affects neither the parent nor the cases after it.
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (const auto &[name, value] : env)
      setenv(name.c_str(), value.c_str(), 1);
    for (const std::string &p : programs)
      set_chart_dir(p.c_str());
    std::string dir = rpt_chart_dir();
    ssize_t n = write(fds[1], dir.data(), dir.size());
    // Leaves without running the exit handlers or flushing the output buffers inherited from the
    // test process, which would otherwise print twice.
    _exit(n == static_cast<ssize_t>(dir.size()) ? 0 : 1);
  }
  // The parent must close its copy of the write end before reading; otherwise read() would never
  // see the end of the data and the loop would hang.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Reading comes before waiting, so a child that fills the pipe cannot block while the parent
  // waits for it.
  waitpid(pid, &status, 0);
  return out;
}

TEST(ChartDir, FoundFromTheProgramName)
{
  qntest::TempDir root("qnchartdir");
  std::string first = root.file("one"), second = root.file("two"), empty = root.file("none");
  for (const std::string &d : {first, second, empty})
    mkdir(d.c_str(), 0755);
  qntest::write_file(second + "/quarn_prog", "#!/bin/sh\n");
  // The case with a directory part expects the resolved path, so the expectation is resolved as
  // well; the PATH cases expect the directory just as it was listed.
  char real[PATH_MAX];
  ASSERT_NE(realpath(second.c_str(), real), nullptr);
  const std::string failure = "Failure determining Chart dir.";
  // The program exists only in the second directory, and the result is the directory it was found
  // in followed by "/..". The double blank in the lower-case path variable must not stop the
  // search. In the last case the failed first lookup stands, although the second name could be
  // found.
  const struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> programs;
    std::string want;
  } cases[] = {
      {"bare name in the second PATH directory", {{"PATH", first + ":" + second}}, {"quarn_prog"}, second + "/.."},
      {"empty PATH: the blank-separated path", {{"PATH", ""}, {"path", first + "  " + second}}, {"quarn_prog"},
       second + "/.."},
      {"not found", {{"PATH", first + ":" + empty}}, {"quarn_prog"}, failure},
      {"a directory part, made absolute", {}, {second + "/../two/quarn_prog"}, std::string(real) + "/.."},
      {"only the first call counts", {{"PATH", first + ":" + second}}, {"nowhere_prog", "quarn_prog"}, failure},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chart_dir_in_child(c.env, c.programs), c.want);
  }
}

TEST(ChartDir, FromQuarnHome)
{
  const char *old = getenv("QUARN_HOME");
  // Copied because setenv() may invalidate the pointer from getenv(); afterwards that pointer is
  // only compared with null.
  std::string kept = old != nullptr ? old : "";
  // The blank shows that the value is taken whole and not split like the blank-separated path.
  setenv("QUARN_HOME", "/opt/quarn home", 1);
  set_vk_chart_dir();
  EXPECT_STREQ(rpt_chart_dir(), "/opt/quarn home");
  // Restores the variable for later tests, but not the chart directory itself; the page tests set
  // that again after building their rig.
  if (old != nullptr)
    setenv("QUARN_HOME", kept.c_str(), 1);
  else
    unsetenv("QUARN_HOME");
}

} // namespace
