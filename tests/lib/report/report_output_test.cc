// The detailed report as the engine writes it from a loaded format and
// output columns: delimited text with its quoting, HTML with its escaping,
// the special columns, totals, option conflicts, meta tags, folders, and a
// sorted write that leaves the caller's list alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "output_rig.h"
#include "report_detailed.h"
#include "report_rig.h"
#include "report_run.h"
#include "report_sorter.h"
#include "report_writer.h"

using namespace reportrig;

namespace {

// Drives the report engine end to end: each report test builds a rig from a group name and
// tab-separated attribute lines, fills its item table, sets a format and columns, runs the write
// and compares the output text or the message left in Rpt_error_msg. A column number of zero or
// above is the position of an attribute in those lines, and a negative one picks a special column.
// Format, columns and message are global to the engine, so a test sets what it needs before it
// runs. Other tests call the text replacement and temporary file functions directly.
const char Issues_group[] = "++ISSUES++";
// Choices number from 0, so in this set Low is 0 and High is 1.
const char Title_priority[] = "TEXT_FIELD\tTitle\t60\nONE_OF_MANY\tPriority\tLow,High\n";

// The three issues of the plain report: Title, Priority.
void three_issues(OutputRig &rig, const char *second_title = "say \"hi\"", const char *third_title = "two lines")
{
  ItemTable &t = *rig.table;
  const struct {
    const char *name, *title;
    short priority;
  } rows[] = {{"I...-..1", "plain", 1}, {"I...-..2", second_title, 0}, {"I...-..3", third_title, 1}};
  for (const auto &r : rows) {
    file_summary_t &it = t.add(r.name);
    t.text(it, 0, r.title);
    // attr_val is indexed like the attribute lines, so slot 1 is Priority and holds a choice
    // number: 1 is written as High, 0 as Low.
    it.attr_val[1].oom_index = r.priority;
  }
}

// The dashes mark a special column and are dropped from its heading: "-- Issue --" is written as
// Issue.
const Columns Issue_columns = {{"-- Issue --", -1}, {"Title", 0}, {"Priority", 1}};

// With no value delimiter in play, only the title that holds quotes is wrapped, with its own
// quotes doubled. The total row takes the sequence number after the last item, 4 here, then an
// empty field before its text.
TEST(ReportOutput, DelimitedText)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig);
  Format f;
  f.names = f.seq = f.total = 1;
  set_format(f);
  set_columns(Issue_columns);
  EXPECT_EQ(rig.run(), "Seq\tIssue\tTitle\tPriority\n"
                       "1\tI...-..1\tplain\tHigh\n"
                       "2\tI...-..2\t\"say \"\"hi\"\"\"\tLow\n"
                       "3\tI...-..3\ttwo lines\tHigh\n"
                       "4\t\tTotal of 3 issues (out of 3)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 3 issues (out of 3).");

  // What goes into the file goes to the debug output too, where the log
  // writer shows the control bytes a value brings as blanks.
  set_debug(1);
  model::Capture debug_out(1);
  std::string text = rig.run();
  std::string shown = debug_out.text();
  set_debug(0);
  // The expected text gets the same mapping as the log: each tab and line end, being below 0x20,
  // becomes a blank. The cast keeps bytes from 0x80 up from comparing as negative and being
  // blanked too.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  // A search and not an equality, because the debug output may hold other lines around the report.
  EXPECT_NE(shown.find(text), std::string::npos) << shown;

  // The format keeps the converted delimiters: a second run writes the same.
  EXPECT_STREQ(rpt_format_settings.fs, "\t");
  EXPECT_EQ(rig.run(), "Seq\tIssue\tTitle\tPriority\n"
                       "1\tI...-..1\tplain\tHigh\n"
                       "2\tI...-..2\t\"say \"\"hi\"\"\"\tLow\n"
                       "3\tI...-..3\ttwo lines\tHigh\n"
                       "4\t\tTotal of 3 issues (out of 3)\n");
}

// A value or heading holding a delimiter, a line end or a quote stays one
// field; with a value delimiter that delimiter is doubled instead.
TEST(ReportOutput, DelimitedTextQuoting)
{
  const struct Case {
    const char *what;
    // Field, record, value and item delimiter, as a format spells them: "\\t" is a backslash and a
    // t, which the engine turns into a tab, while the unknown "\\q" stays two characters.
    const char *fs, *rs, *vs, *is;
    const char *title;
    // Numbers of the selected Platform choices; an empty list gives an empty field, which still
    // gets its value delimiters when there are some.
    std::vector<int> platforms;
    const char *label; // of the Title column
    const char *want;
    // Rows that leave this out get 0 and write choice names. The last row sets 1, so choices 0 and
    // 2 come out as '0'+'2', framed one by one and joined by the item delimiter outside the
    // frames.
    int numeric = 0;
  } cases[] = {
      {"comma inside a value", ",", "\\n", "", ", ", "a, b", {}, "Title", "Title,Platform\n\"a, b\",\n"},
      {"value delimiter doubled", ",", "\\n", "\"", ", ", "say \"hi\"", {}, "Title",
       "\"Title\",\"Platform\"\n\"say \"\"hi\"\"\",\"\"\n"},
      {"value delimiter set: a comma stays", ",", "\\n", "'", ", ", "a, b", {0}, "Title",
       "'Title','Platform'\n'a, b','linux'\n"},
      {"carriage return", "\\t", "\\n", "", ", ", "a\rb", {}, "Title", "Title\tPlatform\n\"a\rb\"\t\n"},
      {"record delimiter inside a value", "\\t", ";", "", ", ", "x;y", {}, "Title", "Title\tPlatform\n\"x;y\"\t;"},
      {"tab field delimiter inside a value", "\\t", "\\n", "", ", ", "a\tb", {}, "Title",
       "Title\tPlatform\n\"a\tb\"\t\n"},
      {"heading holding the field delimiter", ",", "\\n", "", ", ", "x", {}, "Title, long",
       "\"Title, long\",Platform\nx,\n"},
      {"item delimiter holding the field delimiter: one content", ",", "\\n", "", ",", "x", {0, 2}, "Title",
       "Title,Platform\nx,\"linux,bsd\"\n"},
      {"choices joined by the item delimiter", "\\t", "\\n", "", " | ", "x", {0, 1, 2}, "Title",
       "Title\tPlatform\nx\tlinux | mac | bsd\n"},
      {"odd escape kept", "\\q", "\\n", "", ", ", "x", {}, "Title", "Title\\qPlatform\nx\\q\n"},
      {"choice numbers, each between value delimiters", ",", "\\n", "'", "+", "x", {0, 2}, "Title",
       "'Title','Platform'\n'x','0'+'2'\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case keeps the table at one item, so each expected text is one heading
    // row and one record.
    OutputRig rig(Issues_group, "TEXT_FIELD\tTitle\t60\nX_OF_MANY\tPlatform\tlinux,mac,bsd\n");
    file_summary_t &it = rig.table->add("I...-..1");
    rig.table->text(it, 0, c.title);
    rig.table->flags(it, 1, c.platforms);
    Format f;
    f.fs = c.fs;
    f.rs = c.rs;
    f.vs = c.vs;
    f.is = c.is;
    f.names = 1;
    f.numeric = c.numeric;
    set_format(f);
    // The label may match no attribute: "Title, long" is written as the heading, and the column
    // still takes its value from attribute 0.
    set_columns({{c.label, 0}, {"Platform", 1}});
    EXPECT_EQ(rig.run(), c.want);
  }
}

// The empty third title is written as &nbsp; so that its cell is not empty. In the total row the
// sequence number has a cell of its own, and the text spans the other three columns, hence
// COLSPAN=3.
TEST(ReportOutput, Html)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig, "x<y & \"z\"", "");
  Format f;
  f.kind = "HTML";
  f.fs = "";
  // Markup in the format passes through as it is, but the text put in for the tag is escaped: the
  // title A&B arrives as A&amp;B between untouched H1 tags.
  f.title = "<H1><<QUARN_REPORT_TITLE>></H1>";
  f.header = "<TABLE>";
  f.footer = "</TABLE>";
  f.names = f.seq = f.total = 1;
  set_format(f);
  set_definition("A&B", "");
  set_columns(Issue_columns);
  EXPECT_EQ(rig.run(), "<H1>A&amp;B</H1>\n<TABLE>\n"
                       "<TH>Seq</TH><TH>Issue</TH><TH>Title</TH><TH>Priority</TH>\n"
                       "<TR><TD>1</TD><TD>I...-..1</TD><TD>plain</TD><TD>High</TD></TR>\n"
                       "<TR><TD>2</TD><TD>I...-..2</TD><TD>x&lt;y &amp; &quot;z&quot;</TD><TD>Low</TD></TR>\n"
                       "<TR><TD>3</TD><TD>I...-..3</TD><TD>&nbsp;</TD><TD>High</TD></TR>\n"
                       "<TR><TD>4</TD><TD COLSPAN=3>Total of 3 issues (out of 3)</TD></TR>\n"
                       "</TABLE>\n");
}

// Headings are escaped in HTML; values of blanks and line ends only are
// blank; a value delimiter frames each value.
TEST(ReportOutput, HtmlHeadingsAndBlanks)
{
  OutputRig rig(Issues_group, "TEXT_FIELD\t<b>Title</b>\t60\n");
  file_summary_t &it = rig.table->add("I...-..1");
  // The value is not empty, yet with nothing but blanks and a line end it is written as &nbsp;,
  // still inside the value delimiters.
  rig.table->text(it, 0, " \n ");
  Format f;
  f.kind = "HTML";
  f.fs = "";
  f.vs = "'";
  f.names = 1;
  set_format(f);
  set_columns({{"<b>Title</b>", 0}});
  EXPECT_EQ(rig.run(), "<TH>'&lt;b&gt;Title&lt;/b&gt;'</TH>\n<TR><TD>'&nbsp;'</TD></TR>\n");
}

// Issues group with Note (TEXT_FIELD, no totals), Size (ONE_OF_MANY of 8
// choices), Done (CHECK_BOX), Due (TIME_STAMP by year) and State (STATE).
const char Totals_attrs[] = "TEXT_FIELD\tNote\t20\n"
                            "ONE_OF_MANY\tSize\ts0,s1,s2,s3,s4,s5,s6,s7\n"
                            "CHECK_BOX\tDone\tno\n"
                            "TIME_STAMP\tDue\t%m/%d/%Y\n"
                            "STATE\tState\tnew,open,closed\n";
// The columns deliberately stand in another order than the attributes: Note is attribute 0 but
// comes last. Totals must therefore follow a column's attribute and not its place in the row.
const Columns Totals_columns = {{"Size", 1}, {"Done", 2}, {"Due", 3}, {"State", 4}, {"Note", 0}};

// Gives three items with sizes 1, 2, 6, the check box on, off, on, and dates in 2020, 2024, 2022.
// The values are chosen so that minimum, maximum and average differ for size, year and state.
void totals_items(OutputRig &rig)
{
  const struct {
    short size;
    int done;
    int year;
    short states;
  } rows[] = {{1, 1, 2020, 1}, {2, 0, 2024, 3}, {6, 1, 2022, 2}};
  int n = 1;
  for (const auto &r : rows) {
    file_summary_t &it = rig.table->add("I...-.." + std::to_string(n++));
    rig.table->text(it, 0, "n");
    it.attr_val[1].oom_index = r.size;
    it.attr_val[2].checked = static_cast<qn_boolean_t>(r.done);
    it.attr_val[3].time_stamp = utc(r.year, 3, 1);
    // The state written is that of the last entry, so a count of 3 gives choice 2, closed, and a
    // count of 1 gives choice 0, new.
    it.num_states = r.states;
  }
}

// The averages are whole numbers: sizes 1+2+6 over 3 give 3, written s3; the check box gives 2
// over 3, cut to 0; states 0+2+1 over 3 give 1, open. Total rows write the check box as a number
// even where the item rows say Yes and No. Any total row option adds the leading Summary column,
// which is empty in item rows.
TEST(ReportOutput, TotalRows)
{
  const struct Case {
    const char *what;
    int numeric, min, max, avg, sum;
    const char *want;
  } cases[] = {
      {"min, max, avg as texts", 0, 1, 1, 1, 0,
       "Summary\tSize\tDone\tDue\tState\tNote\n"
       "\ts1\tYes\t2020\tnew\tn\n"
       "\ts2\tNo\t2024\tclosed\tn\n"
       "\ts6\tYes\t2022\topen\tn\n"
       "Min\ts1\t0\t2020\tnew\t\n"
       "Max\ts6\t1\t2024\tclosed\t\n"
       "Avg\ts3\t0\t2022\topen\t\n"},
      {"numbers, sum", 1, 0, 0, 0, 1,
       "Summary\tSize\tDone\tDue\tState\tNote\n"
       "\t1\t1\t2020\t0\tn\n"
       "\t2\t0\t2024\t2\tn\n"
       "\t6\t1\t2022\t1\tn\n"
       "Sum\t9\t2\t6066\t3\t\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OutputRig rig(Issues_group, Totals_attrs);
    totals_items(rig);
    Format f;
    // Dates are written, and summed, as years: 2020+2024+2022 gives the 6066 of the Sum row.
    f.date = "%Y";
    f.names = 1;
    f.numeric = c.numeric;
    f.min = c.min;
    f.max = c.max;
    f.avg = c.avg;
    f.sum = c.sum;
    set_format(f);
    set_columns(Totals_columns);
    EXPECT_EQ(rig.run(), c.want);
  }
}

// A group without items: title, header, label row, the total rows with
// empty fields, and a Total row of 0.
TEST(ReportOutput, NoItems)
{
  OutputRig rig(Issues_group, Totals_attrs);
  Format f;
  f.title = "Sizes";
  f.header = "all";
  // Without items there is no smallest value and nothing to divide by, so the Min and Avg rows
  // keep empty fields and do not show 0. The Total row takes number 1, as no item has used one.
  f.names = f.seq = f.total = f.min = f.avg = 1;
  set_format(f);
  set_columns({{"Size", 1}, {"Done", 2}});
  EXPECT_EQ(rig.run(), "Sizes\nall\nSummary\tSeq\tSize\tDone\n"
                       "Min\t\t\t\n"
                       "Avg\t\t\t\n"
                       "1\t\tTotal of 0 issues (out of 0)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 0 issues (out of 0).");
}

// Each row breaks one rule and expects that rule's message. The last one also sets numeric, so
// that the rule of the row before, sums need numbers, cannot be what refuses it.
TEST(ReportOutput, OptionConflicts)
{
  const struct Case {
    const char *what;
    Format f;
    bool columns;
    const char *msg;
  } cases[] = {
      {"no columns", Format{}, false, "No attributes were selected to report on!"},
      {"no output kind", [] { Format f; f.kind = ""; return f; }(), true, "No report format specified!"},
      {"state averages with min", [] { Format f; f.state_avg = f.min = 1; return f; }(), true,
       "State Summary Avg and min/max/avg/count/sum options can not both be selected!"},
      {"sum without numbers", [] { Format f; f.sum = 1; return f; }(), true,
       "The output format must be numeric to compute sums!"},
      {"sum with count", [] { Format f; f.sum = f.count = f.numeric = 1; return f; }(), true,
       "Sum and min/max/avg/count options can not both be selected!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OutputRig rig(Issues_group, Title_priority);
    three_issues(rig);
    set_format(c.f);
    set_columns(c.columns ? Issue_columns : Columns{});
    rig.run(-1);
    EXPECT_STREQ(Rpt_error_msg, c.msg);
    // A refused report must leave no output behind, so the option checks have to come before
    // anything is written.
    EXPECT_FALSE(rig.written());
  }
}

TEST(ReportOutput, UncreatableFile)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig);
  set_format(Format{});
  set_columns(Issue_columns);
  // The engine is bound by hand and called directly below, because this test needs an output path
  // of its own choosing, one whose parent directories do not exist.
  rig.bind();
  std::string path = rig.out.file("no/such/dir/report");
  std::vector<char> name(path.begin(), path.end());
  // The vector is a writable copy of the path's characters without a terminator, which a C string
  // argument needs.
  name.push_back('\0');
  EXPECT_EQ(rpt_filter(0, name.data()), -1);
  EXPECT_EQ(std::string(Rpt_error_msg), "Could not create '" + path + "'");
}

// Formats a time in the local zone, which is what the date and time tags are compared with.
std::string at(time_t t, const char *fmt)
{
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[128];
  strftime(buf, sizeof buf, fmt, &tmv);
  return buf;
}

// Every tag, each as often as it occurs; texts put in are escaped in HTML
// and never searched again.
TEST(ReportOutput, MetaTags)
{
  OutputRig rig(Issues_group, Title_priority);
  // The user name holds a character that HTML must escape, so the two output kinds give different
  // texts.
  setenv("USER", "a<b", 1);
  // The title itself contains a tag. If inserted text were searched again, that tag would be
  // replaced too, so it must come out literally, or escaped in HTML.
  set_definition("T <<QUARN_REPORT_TITLE>>", "D&");
  // The user tag stands once alone and then twice with nothing between, which shows that every
  // occurrence is replaced and not just the first.
  const std::string line = "<<QUARN_REPORT_TITLE>>|<<QUARN_REPORT_DESCRIPTION>>|<<QUARN_USER>>|<<QUARN_GROUP>>|"
                           "<<QUARN_UNIVERSE>>|<<TODAY>>|<<DATE>>|<<TIME>>|<<QUARN_USER>><<QUARN_USER>>";
  auto expected = [&](bool html, const std::string &today, const std::string &date, const std::string &hm) {
    std::string user = html ? "a&lt;b" : "a<b";
    return std::string(html ? "T &lt;&lt;QUARN_REPORT_TITLE&gt;&gt;" : "T <<QUARN_REPORT_TITLE>>") + "|" +
           (html ? "D&amp;" : "D&") + "|" + user + "|" + Issues_group + "|" + qn_universe_dir() + "|" + today + "|" +
           date + "|" + hm + "|" + user + user;
  };
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "HTML" : "text");
    // The clock may pass a second while the line is made.
    time_t before = time(nullptr);
    std::string got = rpt_meta_tags(line, html);
    time_t after = time(nullptr);
    bool one_of = false;
    // The %c form carries seconds, so each second from before to after the call is tried, and a
    // match with any one of them is enough.
    for (time_t t = before; t <= after; t++)
      one_of = one_of || got == expected(html, at(t, "%c"), at(t, "%m/%d/%Y"), at(t, "%H:%M"));
    EXPECT_TRUE(one_of) << got;
  }

  // In place: the loaded format decides the escaping; a result too long
  // for the buffer leaves the line as it was.
  Format f;
  f.kind = "HTML";
  set_format(f);
  char buf[32] = "by <<QUARN_USER>>";
  EXPECT_EQ(replace_meta_tags(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "by a&lt;b");
  // The tag is 18 characters and fits in 20 bytes with its terminator, but the universe's path put
  // in its place does not. The call returns -1 and must not leave a partly replaced line.
  char small[20] = "<<QUARN_UNIVERSE>>";
  EXPECT_EQ(replace_meta_tags(small, sizeof small), -1);
  EXPECT_STREQ(small, "<<QUARN_UNIVERSE>>");
}

// Removal and replacement differ in how they go on. With an empty replacement the joined text is
// searched again: "aabb" loses its inner "ab", the rest closes up to "ab", and that goes too. With
// other text the search continues after what was put in, so "xx" becomes "xxxx" and does not grow
// for ever. An empty search string changes nothing.
TEST(ReportOutput, Strrep)
{
  const struct Case {
    const char *line, *string, *replace, *want;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"xx", "x", "xx", "xxxx"}, // inserted text is not searched again
      {"aabb", "ab", "", ""},    // a removal that joins an occurrence
      {"abc", "", "z", "abc"},
      {"tag", "tag", "", ""},
      {"\\t\\n\\q", "\\t", "\t", "\t\\n\\q"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(rpt_strrep(c.line, c.string, c.replace), c.want);
    char line[16], temp[16];
    snprintf(line, sizeof line, "%s", c.line);
    snprintf(temp, sizeof temp, "%s", c.line);
    // Both buffers hold the input before the call and both must hold the result after it; the size
    // given applies to each.
    EXPECT_EQ(strrep(temp, line, c.string, c.replace, sizeof line), 0);
    EXPECT_STREQ(line, c.want);
    EXPECT_STREQ(temp, c.want);
  }
  // Replacing b by bbb makes "abbb", five bytes with the terminator against the four there are.
  // The call must fail with both buffers unchanged.
  char line[4] = "ab", temp[4] = "ab";
  EXPECT_EQ(strrep(temp, line, "b", "bbb", sizeof line), -1);
  EXPECT_STREQ(line, "ab");
  EXPECT_STREQ(temp, "ab");
}

// Versions group: History notes, versions, owners and dates.
TEST(ReportOutput, SpecialColumns)
{
  OutputRig rig("Sources", "ONE_OF_MANY\tfiletype\ttext,binary\n");
  std::string history = std::string(qn_history_dir());
  // The Reason column comes from the ##TITLE: line without its leading blanks, and Related issues
  // from the ##ISSUE: lines. Of an issue line only the name and the state are written; the word
  // between them is dropped, and so is the note.
  qntest::write_file(history + "/src/a.c", "CHECK-IN\tann\t1.2\tdev\n"
                                           "##TITLE:  Fix the parser\n"
                                           "##ISSUE:\tI...-..5 x Open\n"
                                           "##ISSUE:\tI...-..6 y Closed\n"
                                           "#A note\n"
                                           "\n");
  // An empty history is valid and leaves Reason and Related issues empty.
  qntest::write_file(history + "/b.c", "");
  ItemTable &t = *rig.table;
  file_summary_t &a = t.add("src/a.c");
  a.latest_version = strdup("1.2");
  a.checked_out = 1;
  a.owner = strdup("ann");
  a.last_modified_sec = utc(2024, 2, 3, 4, 5, 6);
  a.level = 1;
  file_summary_t &b = t.add("b.c");
  b.last_modified_sec = utc(2023, 12, 31);
  Format f;
  f.names = 1;
  // Also joins the two related issues inside their one field.
  f.is = "; ";
  f.date = "%Y-%m-%d %H:%M";
  set_format(f);
  set_columns({{"-- File name --", -1},
               {"-- Last modified --", -2},
               {"-- Latest version --", -3},
               {"-- Checked out --", -4},
               {"-- Owner --", -5},
               {"-- Reason --", -6},
               {"-- Related issues --", -7}});
  EXPECT_EQ(rig.run(), "File name\tLast modified\tLatest version\tChecked out\tOwner\tReason\tRelated issues\n"
                       "src/a.c\t2024-02-03 04:05\t1.2\tYes\tann\tFix the parser\t"
                       "I...-..5     Open; I...-..6     Closed\n"
                       "b.c\t2023-12-31 00:00\t\tNo\t\t\t\n");
}

// Columns the engine cannot write: an index past the descriptors, an
// unknown special number, and a type no writer knows.
TEST(ReportOutput, ColumnsWithoutAWriter)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig);
  Format f;
  f.kind = "HTML";
  f.fs = "";
  f.names = 1;
  set_format(f);
  // Only attributes 0 and 1 exist, so 7 is past the end and writes &nbsp;, while the unknown
  // special number -12 writes an empty cell. The good column after them shows that the row still
  // goes on.
  set_columns({{"Gone", 7}, {"-- Odd --", -12}, {"-- Issue --", -1}});
  std::string got = rig.run();
  // Compares just the first two lines: the inner find gives the first line end, the outer one the
  // second, and the added 1 keeps that line end in the text.
  EXPECT_EQ(got.substr(0, got.find("\n", got.find("\n") + 1) + 1),
            "<TH>Gone</TH><TH>Odd</TH><TH>Issue</TH>\n<TR><TD>&nbsp;</TD><TD></TD><TD>I...-..1</TD></TR>\n");

  // A descriptor of a type no writer knows: the field is left open and the
  // report goes on.
  attr_type_t kept = rig.desc[1]->type;
  rig.desc[1]->type = static_cast<attr_type_t>(77);
  set_columns({{"Priority", 1}, {"-- Issue --", -1}});
  model::Capture err(2);
  std::string text = rig.run();
  // The real type goes back before the checks, so the descriptor is valid again when the rig is
  // torn down.
  rig.desc[1]->type = kept;
  EXPECT_EQ(text, "<TH>Priority</TH><TH>Issue</TH>\n<TR><TD><TD>I...-..1</TD></TR>\n"
                  "<TR><TD><TD>I...-..2</TD></TR>\n<TR><TD><TD>I...-..3</TD></TR>\n");
  EXPECT_NE(err.text().find("ERROR:  rpt_filter_line(), 77, bad attr_type.\n"), std::string::npos);
}

// A column is found again by its label when the attributes moved.
TEST(ReportOutput, ColumnsResolvedByLabel)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig);
  set_format(Format{});
  // The numbers are swapped on purpose: Priority is really attribute 1 and Title attribute 0.
  set_columns({{"Priority", 0}, {"Title", 1}});
  EXPECT_EQ(rig.run(), "High\tplain\nLow\t\"say \"\"hi\"\"\"\nHigh\ttwo lines\n");
  // The corrected numbers are stored in Rpt_output itself, not just used for the one write.
  EXPECT_EQ(Rpt_output[0].type, 1);
  EXPECT_EQ(Rpt_output[1].type, 0);
}

// Texts far beyond any line buffer are written whole.
TEST(ReportOutput, LongTexts)
{
  OutputRig rig(Issues_group, Title_priority);
  std::string big(100 * 1024, 'v');
  file_summary_t &it = rig.table->add("I...-..1");
  rig.table->text(it, 0, big);
  Format f;
  f.kind = "HTML";
  f.fs = "";
  f.title = std::string(100 * 1024, 't') + "<<QUARN_REPORT_TITLE>>";
  f.header = std::string(100 * 1024, 'h');
  set_format(f);
  // Escaping makes each & five characters, so this title grows from 102400 to 512000 bytes while
  // it is put in. A buffer sized from the unescaped text would be too small.
  set_definition(std::string(100 * 1024, '&'), "");
  set_columns({{"Title", 0}});
  std::string amps;
  for (int k = 0; k < 100 * 1024; k++)
    amps += "&amp;";
  EXPECT_EQ(rig.run(), std::string(100 * 1024, 't') + amps + "\n" + f.header + "\n<TR><TD>" + big + "</TD></TR>\n");
}

// Folders pass and are counted, never written; outside issues groups the
// total leaves the passing folders out. An open folder marks its entries.
TEST(ReportOutput, FoldersAndKindWords)
{
  OutputRig rig("Sources", "ONE_OF_MANY\tfiletype\ttext,binary\n");
  ItemTable &t = *rig.table;
  file_summary_t &dir = t.add("src");
  dir.is_dir = 1;
  // Any value but 0 marks the folder as open. The write turns 5 into 1 and sets its direct entry
  // src/a.c, one level down, to 2. The entry two levels down stays 0, one that already has a mark
  // keeps it, and top.c, outside the folder, stays 0.
  dir.open = 5;
  file_summary_t &a = t.add("src/a.c");
  a.level = 1;
  file_summary_t &deep = t.add("src/sub/x.c");
  deep.level = 2;
  file_summary_t &seen = t.add("src/b.c");
  seen.level = 1;
  seen.open = 3;
  file_summary_t &next = t.add("top.c");
  file_summary_t &gone = t.add("old.c");
  // A terminated item is not written but still counts in both "out of" figures: 5 in the total
  // row, without the folder, and 6 in the message, with it.
  gone.is_terminated = 1;
  Format f;
  f.total = 1;
  set_format(f);
  set_columns({{"-- File name --", -1}});
  EXPECT_EQ(rig.run(), "src/a.c\nsrc/sub/x.c\nsrc/b.c\ntop.c\n\tTotal of 4 files (out of 5)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 4 files (out of 6).");
  EXPECT_EQ(dir.open, 1);
  EXPECT_EQ(a.open, 2);
  EXPECT_EQ(deep.open, 0);
  EXPECT_EQ(seen.open, 3);
  EXPECT_EQ(next.open, 0);
}

TEST(ReportOutput, ThreadsKindWord)
{
  // The kind word follows the group's name: this one makes the total say threads where Sources
  // says files. The word stays plural for a count of 1.
  OutputRig rig("Sources##Threads", "TEXT_FIELD\tTopic\t20\n");
  rig.table->add("t1");
  Format f;
  f.total = 1;
  set_format(f);
  set_columns({{"-- File name --", -1}});
  EXPECT_EQ(rig.run(), "t1\n\tTotal of 1 threads (out of 1)\n");
}

// The sorted write walks a sorted copy: the caller's array keeps its
// pointers and order, each record its contents and folder marks.
TEST(ReportOutput, SortedWriteLeavesTheListAlone)
{
  OutputRig rig(Issues_group, Title_priority);
  ItemTable &t = *rig.table;
  for (const char *name : {"I...-..3", "I...-..1", "I...-..2"})
    t.text(t.add(name), 0, std::string("title ") + name);
  file_summary_t &folder = t.add("A folder");
  folder.is_dir = 1;
  folder.open = 4;
  // Keeps the pointers as well as the titles, since the checks must tell a reordered array from
  // records whose contents were exchanged.
  std::vector<file_summary_t *> before(t.array(), t.array() + t.count());
  std::vector<std::string> titles;
  for (file_summary_t *it : before)
    titles.push_back(it->attr_val[0].text_string);
  set_rpt_filter_sort_func(gen_rpt_issue_sorter);
  Format f;
  set_format(f);
  set_columns({{"-- Issue --", -1}, {"Title", 0}});
  EXPECT_EQ(rig.run(), "I...-..1\ttitle I...-..1\nI...-..2\ttitle I...-..2\nI...-..3\ttitle I...-..3\n");
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(t.array()[i], before[i]);
    EXPECT_EQ(std::string(before[i]->attr_val[0].text_string), titles[i]);
  }
  EXPECT_EQ(std::string(t.array()[0]->filename), "I...-..3");
  // An unsorted write would turn this mark into 1, as the folder test shows; here it stays 4, so
  // the marks must not reach the caller's records.
  EXPECT_EQ(folder.open, 4);
  // After the write the engine must point at the caller's array again and not at the sorted copy.
  EXPECT_EQ(Rpt_Sum, t.array());
}

TEST(ReportOutput, ChartFormatWithoutSummary)
{
  OutputRig rig(Issues_group, Title_priority);
  three_issues(rig);
  Format f;
  // A chart is drawn from summary figures. This format asks for none, so there is an error message
  // in place of a report.
  f.kind = "Bar Chart";
  set_format(f);
  set_columns(Issue_columns);
  rig.run(0);
  EXPECT_STREQ(Rpt_error_msg, "Nothing to chart!");
}

TEST(ReportOutput, TemporaryReportFiles)
{
  OutputRig rig(Issues_group, Title_priority);
  std::vector<std::string> names;
  for (int k = 0; k < 45; k++) {
    // The name is copied into a string below, so the checks after the clean-up do not depend on
    // memory the engine may have released.
    char *name = new_report_file_name();
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name).find("QNRPT"), std::string::npos) << name;
    names.push_back(name);
    // The file is created here so that the clean-up has something to delete; otherwise the check
    // that it is gone would prove nothing.
    qntest::write_file(name, "r");
  }
  delete_temp_report_files();
  for (const std::string &n : names)
    EXPECT_FALSE(qntest::file_exists(n)) << n;
  // A later name starts a new list, which the next clean-up empties.
  std::string later = new_report_file_name();
  qntest::write_file(later, "r");
  delete_temp_report_files();
  EXPECT_FALSE(qntest::file_exists(later));
}

} // namespace
