// The writer of the report definitions files against the real central
// server: every save and delete fetches the file through the server, stores
// its backup and the new text through it, and the bytes are read back from
// the server's disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qn_attr_types.h"
#include "read_only_file.h"
#include "qn_dirs.h"
#include "report_client_rig.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_save.h"

using namespace qntest;

namespace {

// Checks the save, delete and lookup of report entries by comparing complete file texts, so a
// wrong order, a stray blank or a lost line shows as a difference. A test puts known bytes in a
// definitions file, picks the group and sets the global Report_locale, then calls the writer and
// compares the file, and often its .BAK, with a text built by hand. Group and locale have to be
// set before the call, because they decide the key in front of the lines and whether the personal
// or the Database file is rewritten. Rpt_error_msg, the buffer counters and the USER variable are
// process-wide too, so tests set or restore them around their calls.
const char G[] = "++ISSUES++";
// This name begins with the whole of G, so a writer that compared only the start of a line would
// mix up the two groups. The dot after the group in a key is what tells them apart.
const char Other[] = "++ISSUES++Ops";
// The personal file's name is "definitions." followed by the user's name. Tests that change USER
// therefore move to another personal file and have to set it back to "tester".
const char Personal[] = "definitions.tester";

// A personal file as users' files look after a while: comments, blank
// lines, entries of two groups and a shared-by-all-groups format.
const char Fixture[] = "# My report definitions\n"
                       "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
                       "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tThe week\n"
                       "\n"
                       "*.++ISSUES++.REPORT_FILTER_LABEL:\tUrgent\n"
                       "*.++ISSUES++.report_filter.Urgent:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.Urgent:\tTitle:\t0\tcrash\n"
                       "# the operations group\n"
                       "*.++ISSUES++Ops.REPORT_FILTER_LABEL:\tUrgent\n"
                       "*.++ISSUES++Ops.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
                       "\n"
                       "\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPlain\n"
                       "*.*.report_format.Plain:\tReport.Format:\tFile\n";

// The fixture as any rewrite leaves it before the saved entry.
const char Fixture_kept[] = "# My report definitions\n"
                            "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
                            "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tThe week\n"
                            "*.++ISSUES++.REPORT_FILTER_LABEL:\tUrgent\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReport.MatchTyping:\t0\n"
                            "*.++ISSUES++.report_filter.Urgent:\tTitle:\t0\tcrash\n"
                            "# the operations group\n"
                            "*.++ISSUES++Ops.REPORT_FILTER_LABEL:\tUrgent\n"
                            "*.++ISSUES++Ops.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
                            "*.*.REPORT_FORMAT_LABEL:\tPlain\n"
                            "*.*.report_format.Plain:\tReport.Format:\tFile\n";

// Fills just what the cases have in common. Values that depend on the type, such as chosen items,
// toggle bits or a text, stay at their defaults until the caller sets them, and a default is
// itself a case: a text field left without text is written as "*".
rpt_attribute_values_t attribute(const char *label, int type, int rank)
{
  rpt_attribute_values_t a;
  a.label = label;
  a.type = type;
  a.sort_rank = rank;
  return a;
}

// The filter "Urgent" as the Filter window of an issues group holds it.
rpt_entry_t urgent()
{
  // Only the filter part of the entry is filled, since the type passed to the save decides which
  // part is written. Urgent_lines below is the exact text for these values, so a change here needs
  // the matching change there.
  rpt_entry_t e;
  rpt_filter_values_t &f = e.filter;
  // A column becomes a "ReportOrder.<name>:" line with its number, in the order of this vector.
  // Special columns carry negative numbers, which are written as they are.
  f.columns = {{"-- Issue --", -1}, {"Title", 0}, {"Priority", 1}};
  f.match_typing = 1;
  f.invert_order = 1;
  f.attributes.push_back(attribute("Title", TEXT_FIELD, 2));
  rpt_attribute_values_t priority = attribute("Priority", ONE_OF_MANY, 1);
  // A chosen value is written with ", " after it, the last one included: {"Low", "High"} gives
  // "Low, High, " with a trailing blank.
  priority.chosen = {"Low", "High"};
  f.attributes.push_back(priority);
  // Nothing is chosen here, so the line ends right after the TAB that follows the rank. The empty
  // field is still written, unlike the "*" of an empty text field.
  f.attributes.push_back(attribute("Platform", X_OF_MANY, 0));
  rpt_attribute_values_t customer = attribute("Customer", CHECK_BOX, 0);
  // Toggle bits are written as a number and a colon, here "1:".
  customer.toggle_bits = 1;
  f.attributes.push_back(customer);
  rpt_attribute_values_t due = attribute("Due", TIME_STAMP, 0);
  due.text = "01/02/2024 to 01/05/2024";
  f.attributes.push_back(due);
  rpt_attribute_values_t note = attribute("Note", LABEL, 3);
  // Without a sort menu the rank is not stored: this attribute has rank 3 but its line says 0,
  // while State below, also of rank 3, keeps its 3.
  note.has_sort_menu = 0;
  f.attributes.push_back(note);
  rpt_attribute_values_t state = attribute("State", STATE, 3);
  state.chosen = {"new", "open"};
  f.attributes.push_back(state);
  return e;
}

// The order is part of the expectation: the label line, the columns, the settings of the group's
// kind, then the attributes as they were pushed. It has to remain an array, because a later test
// takes its length with sizeof.
const char Urgent_lines[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tUrgent\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReportOrder.-- Issue --:\t-1\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReportOrder.Title:\t0\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReportOrder.Priority:\t1\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReport.CaseMatch:\t0\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReport.InvertOrder:\t1\n"
                            "*.++ISSUES++.report_filter.Urgent:\tReport.SortByModDate:\t0\n"
                            "*.++ISSUES++.report_filter.Urgent:\tTitle:\t2\t*\n"
                            "*.++ISSUES++.report_filter.Urgent:\tPriority:\t1\tLow, High, \n"
                            "*.++ISSUES++.report_filter.Urgent:\tPlatform:\t0\t\n"
                            "*.++ISSUES++.report_filter.Urgent:\tCustomer:\t0\t1:\n"
                            "*.++ISSUES++.report_filter.Urgent:\tDue:\t0\t01/02/2024 to 01/05/2024\n"
                            "*.++ISSUES++.report_filter.Urgent:\tNote:\t0\t*\n"
                            "*.++ISSUES++.report_filter.Urgent:\tState:\t3\tnew, open, \n";

// GoogleTest builds a new fixture object for each test, so files and server state do not pass from
// one test to the next. The globals of the report code do pass on, which is why SetUp and TearDown
// set them explicitly.
class ReportSave : public ::testing::Test {
 protected:
  void SetUp() override
  {
    r.write_defs(Personal, Fixture);
    // An empty string means the start succeeded. Failing fatally in SetUp keeps the test body from
    // running, so no test goes on without a server.
    ASSERT_EQ(r.start(), "");
    r.use_group(G);
    // Tests work on the personal file unless they choose RPT_LOCALE_DATABASE themselves.
    Report_locale = RPT_LOCALE_USER;
    // Many assertions print this message when they fail. Clearing it keeps the text of an earlier
    // test from appearing as the cause.
    Rpt_error_msg[0] = '\0';
  }
  // The locale is a global that outlives the fixture, so it is put back to -1 and the next test
  // cannot inherit a file choice.
  void TearDown() override { Report_locale = -1; }

  int save(const char *name, int type, const rpt_entry_t &e)
  {
    // The name goes in as a writable copy, not as the string literal itself. The + 1 copies the
    // NUL as well, so even an empty name gives a valid one-byte buffer.
    std::vector<char> id(name, name + strlen(name) + 1);
    return save_rpt_setup(id.data(), type, &e);
  }

  ReportClientRig r;
};

// The first save has to take out three lines of the old entry, its label and two settings, and the
// three blank lines of the fixture. The old "crash" text must vanish too: a save replaces an entry
// as a whole and merges nothing from the earlier one.
TEST_F(ReportSave, AFilterGoesToTheEndAfterItsLabelAndTheBackupHoldsTheOldBytes)
{
  ASSERT_EQ(save("Urgent", RPT_FILTER, urgent()), 0) << Rpt_error_msg;
  // The old Urgent of this group is gone, the other group's stays; blank
  // lines go, comments stay in place.
  EXPECT_EQ(r.defs(Personal), std::string("# My report definitions\n"
                                          "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
                                          "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tThe week\n"
                                          "# the operations group\n"
                                          "*.++ISSUES++Ops.REPORT_FILTER_LABEL:\tUrgent\n"
                                          "*.++ISSUES++Ops.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
                                          "*.*.REPORT_FORMAT_LABEL:\tPlain\n"
                                          "*.*.report_format.Plain:\tReport.Format:\tFile\n") +
                                  Urgent_lines);
  // The backup is the file as fetched, blank lines included, and not the tidied text that the
  // rewrite is built from.
  EXPECT_EQ(r.defs(std::string(Personal) + ".BAK"), Fixture);

  // Saved again (a decorated name, as a list shows it): one label line, no
  // line of the first save, and the entry still last.
  std::string before = r.defs(Personal);
  // The second version is made shorter than the first, with one column and one attribute. A line
  // left over from the first save would then stand out in the comparison.
  rpt_entry_t again = urgent();
  again.filter.columns = {{"Title", 0}};
  again.filter.attributes.resize(1);
  ASSERT_EQ(save("Urgent (Personal)", RPT_FILTER, again), 0) << Rpt_error_msg;
  std::string text = r.defs(Personal);
  // The expected text is everything in front of the first saved entry, then the shorter entry.
  // Cutting at the start of Urgent_lines works because that entry was the last thing in the file.
  EXPECT_EQ(text, before.substr(0, before.find(Urgent_lines)) +
                      "*.++ISSUES++.REPORT_FILTER_LABEL:\tUrgent\n"
                      "*.++ISSUES++.report_filter.Urgent:\tReportOrder.Title:\t0\n"
                      "*.++ISSUES++.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
                      "*.++ISSUES++.report_filter.Urgent:\tReport.CaseMatch:\t0\n"
                      "*.++ISSUES++.report_filter.Urgent:\tReport.InvertOrder:\t1\n"
                      "*.++ISSUES++.report_filter.Urgent:\tReport.SortByModDate:\t0\n"
                      "*.++ISSUES++.report_filter.Urgent:\tTitle:\t2\t*\n");
  // One backup is kept: the second save overwrites it with the result of the first, so the
  // fixture's original bytes are no longer there.
  EXPECT_EQ(r.defs(std::string(Personal) + ".BAK"), before);
}

// The other kinds' lines, and the settings each kind of group writes.
TEST_F(ReportSave, EachKindWritesItsLinesInOrder)
{
  rpt_entry_t format;
  rpt_format_values_t &f = format.format;
  f.pie_chart = f.html = 1; // the first set in File, Pie Chart, Bar Chart, HTML
  f.numeric_values = f.sequence = f.min = f.total = 1;
  f.avg = 7; // a toggle is 0 or 1
  // In a format's texts a line feed or TAB is stored as a backslash and a letter, so the record
  // delimiter takes two characters in the file. Ordinary delimiters such as ", " and the quote are
  // stored unchanged.
  f.record_delim = "\n";
  f.field_delim = "\t";
  f.item_delim = ", ";
  f.value_delim = "\"";
  f.title = "<H1>Week\tone</H1>";
  // The real line feed is escaped, but the backslash already in the text is not doubled: the file
  // shows line one\nline\two.
  f.header = "line one\nline\\two";
  // A carriage return has no escape and becomes a blank, while the line feed after it is escaped.
  // The stored footer is "end", a blank, then a backslash and n.
  f.footer = "end\r\n";
  f.date_format = "%Y\t%m";
  f.chart_width = "640";
  // The chart sizes are plain fields, so this TAB becomes a blank and the line reads "4 80". The
  // TAB in the date format above is escaped instead.
  f.chart_height = "4\t80";

  rpt_entry_t chosen;
  // The ending " *" on a selected format or filter marks a Database entry. "Weekly *" is stored as
  // the name Weekly with locale 1, and "Mine", without the mark, with locale 0.
  chosen.definition = {"Weekly work", "Urgent items, every week", "Weekly *", "Mine"};
  rpt_entry_t none;
  // With no selection the Format and Filter lines end at the colon, without a TAB or locale, and
  // both locale lines say 0. An empty description differs: its TAB is still written.
  none.definition.title = "Nothing chosen";

  rpt_entry_t files;
  rpt_filter_values_t &v = files.filter;
  // A versions group gets a different set of settings from an issues group: checkout, branch and
  // date lines take the place of CaseMatch, InvertOrder and SortByModDate.
  v.columns = {{"-- File name --", -1}, {"-- Latest version --", -3}};
  v.use_regex = v.binary = v.checked_out_by_who = v.branch = 1;
  v.regex = "\\.c$";
  v.by_who = "ann,bob";
  v.mod_date = "01/01/2024, 00:00:00 to 12/31/2024, 23:59:59";
  rpt_attribute_values_t reviewed = attribute("Reviewed", CHECK_BOX, 0);
  reviewed.toggle_bits = 2;
  v.attributes.push_back(reviewed);

  rpt_entry_t threads;
  // For a threads group the settings stop after Use_RegEx, so the other file settings known to a
  // versions group do not appear in the expected lines.
  threads.filter.use_regex = 1;
  threads.filter.columns = {{"-- File name --", -1}};

  // The field lines is the exact text that must follow the kept part of the file, so an extra
  // setting fails a case just as a missing one does. The group is stored beside the entry because
  // it chooses both the key and the set of settings.
  const struct Case {
    const char *name, *group, *entry_name;
    int type;
    rpt_entry_t entry;
    std::string lines;
  } cases[] = {
      {"a format, shared by every group", Other, "Week", RPT_FORMAT, format,
       "*.*.REPORT_FORMAT_LABEL:\tWeek\n"
       "*.*.report_format.Week:\tReport.Format:\tPie Chart\n"
       "*.*.report_format.Week:\tReport.Numeric_values:\t1\n"
       "*.*.report_format.Week:\tReport.Attr_names:\t0\n"
       "*.*.report_format.Week:\tReport.Sequence:\t1\n"
       "*.*.report_format.Week:\tReport.Summary.Count:\t0\n"
       "*.*.report_format.Week:\tReport.Summary.Sum:\t0\n"
       "*.*.report_format.Week:\tReport.Summary.Min:\t1\n"
       "*.*.report_format.Week:\tReport.Summary.Max:\t0\n"
       "*.*.report_format.Week:\tReport.Summary.Avg:\t1\n"
       "*.*.report_format.Week:\tReport.Summary.Total:\t1\n"
       "*.*.report_format.Week:\tReport.Summary.StateAvg:\t0\n"
       "*.*.report_format.Week:\tReport.Record_delim:\t\\n\n"
       "*.*.report_format.Week:\tReport.Field_delim:\t\\t\n"
       "*.*.report_format.Week:\tReport.Item_delim:\t, \n"
       "*.*.report_format.Week:\tReport.Value_delim:\t\"\n"
       "*.*.report_format.Week:\tReport.Title:\t<H1>Week\\tone</H1>\n"
       "*.*.report_format.Week:\tReport.Header:\tline one\\nline\\two\n"
       "*.*.report_format.Week:\tReport.Footer:\tend \\n\n"
       "*.*.report_format.Week:\tReport.Date_format:\t%Y\\t%m\n"
       "*.*.report_format.Week:\tReport.ChartWidth:\t640\n"
       "*.*.report_format.Week:\tReport.ChartHeight:\t4 80\n"},
      {"a definition of a Database format and a personal filter", G, "Weekly", RPT_DEFINITION, chosen,
       "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tWeekly work\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.Report_description:\tUrgent items, every week\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.Format:\tWeekly\t1\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.Filter:\tMine\t0\n"
       "*.++ISSUES++.report_definition.Weekly:\tReport.FilterLocale:\t0\n"},
      {"a definition with nothing selected", G, "Empty", RPT_DEFINITION, none,
       "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tEmpty\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.Report_title:\tNothing chosen\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.Report_description:\t\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.Format:\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.FormatLocale:\t0\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.Filter:\n"
       "*.++ISSUES++.report_definition.Empty:\tReport.FilterLocale:\t0\n"},
      {"a filter of a versions group", "Sources", "Released", RPT_FILTER, files,
       "*.Sources.REPORT_FILTER_LABEL:\tReleased\n"
       "*.Sources.report_filter.Released:\tReportOrder.-- File name --:\t-1\n"
       "*.Sources.report_filter.Released:\tReportOrder.-- Latest version --:\t-3\n"
       "*.Sources.report_filter.Released:\tReport.MatchTyping:\t0\n"
       "*.Sources.report_filter.Released:\tReport.Use_RegEx:\t1\n"
       "*.Sources.report_filter.Released:\tReport.Ignore_Binary:\t0\n"
       "*.Sources.report_filter.Released:\tReport.Binary:\t1\n"
       "*.Sources.report_filter.Released:\tReport.RegEx:\t\\.c$\n"
       "*.Sources.report_filter.Released:\tReport.CheckedIn:\t0\n"
       "*.Sources.report_filter.Released:\tReport.CheckedOut:\t0\n"
       "*.Sources.report_filter.Released:\tReport.CheckedOutByMe:\t0\n"
       "*.Sources.report_filter.Released:\tReport.CheckedOutByWho:\t1\n"
       "*.Sources.report_filter.Released:\tReport.ByWho:\tann,bob\n"
       "*.Sources.report_filter.Released:\tReport.Trunk:\t0\n"
       "*.Sources.report_filter.Released:\tReport.Branch:\t1\n"
       "*.Sources.report_filter.Released:\tReport.Modified:\t0\n"
       "*.Sources.report_filter.Released:\tReport.ModDate:\t01/01/2024, 00:00:00 to 12/31/2024, 23:59:59\n"
       "*.Sources.report_filter.Released:\tReviewed:\t0\t2:\n"},
      {"a filter of a threads group", "Tools##Threads", "Mine", RPT_FILTER, threads,
       "*.Tools##Threads.REPORT_FILTER_LABEL:\tMine\n"
       "*.Tools##Threads.report_filter.Mine:\tReportOrder.-- File name --:\t-1\n"
       "*.Tools##Threads.report_filter.Mine:\tReport.MatchTyping:\t0\n"
       "*.Tools##Threads.report_filter.Mine:\tReport.Use_RegEx:\t1\n"},
  };
  // The Database file is written anew for each case, so the entries of earlier cases are gone and
  // the expected text can start from the fixture alone.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    r.write_defs("Database", Fixture);
    r.use_group(c.group);
    Report_locale = RPT_LOCALE_DATABASE;
    ASSERT_EQ(save(c.entry_name, c.type, c.entry), 0) << Rpt_error_msg;
    // The fixture's entries of this name and kind in this group are
    // replaced; there are none but for the definition Weekly.
    std::string kept = Fixture_kept;
    // Saving the definition Weekly removes the fixture's label and title line of that name. The
    // two substr calls join what stands before that label to what starts at the filter label,
    // leaving those two lines out.
    if (std::string(c.entry_name) == "Weekly")
      kept = kept.substr(0, kept.find("*.++ISSUES++.REPORT_DEFINITION_LABEL")) +
             kept.substr(kept.find("*.++ISSUES++.REPORT_FILTER_LABEL"));
    EXPECT_EQ(r.defs("Database"), kept + c.lines);
    EXPECT_EQ(r.defs("Database.BAK"), Fixture);
    // The personal file holds the same fixture, so a save that went to the wrong locale would
    // change it and be noticed here.
    EXPECT_EQ(r.defs(Personal), Fixture);
  }
}

// What the writer stores, the reader reads: escapes stay escaped in a
// format's texts, and a definition's selections come back with their
// locales.
TEST_F(ReportSave, TheReaderLoadsWhatWasSaved)
{
  Report_locale = RPT_LOCALE_DATABASE;
  rpt_entry_t format;
  format.format.file = 1;
  // The TAB is stored as a backslash and t, and the reader hands back those two characters rather
  // than a TAB, which is why the expectation below is written "\\t".
  format.format.field_delim = "\t";
  format.format.header = "a\nb";
  format.format.chart_width = "640";
  ASSERT_EQ(save("Tabbed", RPT_FORMAT, format), 0) << Rpt_error_msg;
  rpt_entry_t definition;
  // The title's TAB is not recovered by loading: it was stored as a blank. The format is the one
  // saved just above, and the filter without " *" must come back with the personal locale.
  definition.definition = {"Title\twith a tab", "", "Tabbed *", "Urgent"};
  ASSERT_EQ(save("Weekly", RPT_DEFINITION, definition), 0) << Rpt_error_msg;

  char tabbed[] = "Tabbed";
  // The reader is asked for "Issues" although the stored key says ++ISSUES++, so this also checks
  // that the two names lead to the same entries.
  ASSERT_EQ(get_rpt_setup("Issues", tabbed, RPT_FORMAT, RPT_LOCALE_DATABASE), 0);
  EXPECT_STREQ(rpt_format_settings.report_format, "File");
  EXPECT_STREQ(rpt_format_settings.fs, "\\t");
  EXPECT_STREQ(rpt_format_settings.header, "a\\nb");
  EXPECT_EQ(rpt_format_settings.chart_width, 640);
  // The name is given here with the Database mark, and the reader has to find the entry stored
  // without it. The personal file has a Weekly too, titled "The week", so the title checked below
  // also shows that the right file was read.
  char weekly[] = "Weekly *";
  ASSERT_EQ(get_rpt_setup("Issues", weekly, RPT_DEFINITION, RPT_LOCALE_DATABASE), 0);
  EXPECT_STREQ(rpt_definition_settings.report_title, "Title with a tab");
  EXPECT_STREQ(rpt_definition_settings.format_label, "Tabbed");
  EXPECT_EQ(rpt_definition_settings.format_locale, 1);
  EXPECT_STREQ(rpt_definition_settings.filter_label, "Urgent");
  EXPECT_EQ(rpt_definition_settings.filter_locale, 0);
  // The definition refers to a personal filter, yet loading it must leave the caller's choice of
  // file as it was.
  EXPECT_EQ(Report_locale, RPT_LOCALE_DATABASE);
}

// A plain text never splits its line: TAB, CR and LF become blanks.
TEST_F(ReportSave, PlainTextsKeepToOneField)
{
  rpt_entry_t d;
  // Replacement goes character by character, so CR followed by LF gives two blanks:
  // "multi\r\nline" is stored as "multi  line".
  d.definition = {"one\ttwo\rthree\nfour", "multi\r\nline", "", ""};
  rpt_entry_t f;
  f.filter.columns = {{"Ti\ttle", 0}};
  rpt_attribute_values_t title = attribute("Title", TEXT_FIELD, 0);
  title.text = "a\tb\nc";
  rpt_attribute_values_t pri = attribute("Priority", ONE_OF_MANY, 0);
  pri.chosen = {"Lo\nw"};
  f.filter.attributes = {title, pri};
  rpt_entry_t v;
  v.filter.regex = "x\ty";
  v.filter.by_who = "ann\nbob";
  v.filter.mod_date = "now\rthen";

  // These lines are samples that must occur in the saved text, not the whole entry. The loop over
  // the keys further down covers the remaining lines.
  const struct Case {
    const char *group;
    int type;
    rpt_entry_t entry;
    std::vector<std::string> lines;
  } cases[] = {
      {G, RPT_DEFINITION, d,
       {"*.++ISSUES++.report_definition.X:\tReport.Report_title:\tone two three four",
        "*.++ISSUES++.report_definition.X:\tReport.Report_description:\tmulti  line"}},
      {G, RPT_FILTER, f,
       {"*.++ISSUES++.report_filter.X:\tReportOrder.Ti tle:\t0", "*.++ISSUES++.report_filter.X:\tTitle:\t0\ta b c",
        "*.++ISSUES++.report_filter.X:\tPriority:\t0\tLo w, "}},
      {"Sources", RPT_FILTER, v,
       {"*.Sources.report_filter.X:\tReport.RegEx:\tx y", "*.Sources.report_filter.X:\tReport.ByWho:\tann bob",
        "*.Sources.report_filter.X:\tReport.ModDate:\tnow then"}},
  };
  // The cases save one after another into the same personal file without a reset. They do not
  // replace each other, because their keys differ in kind or in group although the name is X each
  // time.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.group);
    r.use_group(c.group);
    ASSERT_EQ(save("X", c.type, c.entry), 0) << Rpt_error_msg;
    std::string text = r.defs(Personal);
    // The line feeds on both sides force a match of a whole line, so a text that was cut short or
    // continued would not be found.
    for (const std::string &line : c.lines)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    // Every line of the entry has the entry's key as its first field.
    const std::string key = std::string("*.") + c.group + ".report_" + REPORT_TYPE[c.type] + ".X:\t";
    // The entry just saved stands last, so everything from its first key line to the end of the
    // file belongs to it. A text that had split its line would leave a line there that does not
    // begin with the key.
    size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // The step to the next line relies on the line end that closes the entry: after the last line,
    // end + 1 equals the size of the text and the loop stops.
    for (size_t end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      EXPECT_EQ(text.compare(at, key.size(), key), 0) << text.substr(at, end - at);
    }
  }
}

TEST_F(ReportSave, DeletingTakesTheEntryItsLabelAndItsDefaultOnly)
{
  // The file surrounds the entry with near misses: Weekly2 and "Weekly:x" begin like it, and
  // another group, the filters and the formats use the same name. One of its own lines stands
  // apart, after Weekly2, so removing a single connected block would not be enough.
  const std::string shared = "# shared\n"
                             "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
                             "*.++ISSUES++.REPORT_DEFINITION_DEFAULT:\tWeekly\n"
                             "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tOne\n"
                             "\n"
                             "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly2\n"
                             "*.++ISSUES++.report_definition.Weekly2:\tReport.Report_title:\tTwo\n"
                             "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
                             "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly:x\n"
                             "*.++ISSUES++.report_definition.Weekly:x:\tReport.Report_title:\tColon\n"
                             "*.++ISSUES++Ops.REPORT_DEFINITION_LABEL:\tWeekly\n"
                             "*.++ISSUES++Ops.report_definition.Weekly:\tReport.Report_title:\tOps\n"
                             "*.++ISSUES++.REPORT_FILTER_LABEL:\tWeekly\n"
                             "*.++ISSUES++.report_filter.Weekly:\tReport.MatchTyping:\t0\n"
                             "*.*.REPORT_FORMAT_LABEL:\tWeekly\n"
                             "*.*.REPORT_FORMAT_DEFAULT:\tWeekly\n"
                             "*.*.report_format.Weekly:\tReport.Format:\tFile\n"
                             "# end\n";
  r.write_defs("Database", shared);
  Report_locale = RPT_LOCALE_DATABASE;
  // Four lines have to go: the label, the default, the title and the separate FormatLocale line.
  // The blank line goes as well, as in any rewrite.
  EXPECT_EQ(delete_rpt_entry("Weekly", RPT_DEFINITION), 0) << Rpt_error_msg;
  const std::string after_definition = "# shared\n"
                                       "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly2\n"
                                       "*.++ISSUES++.report_definition.Weekly2:\tReport.Report_title:\tTwo\n"
                                       "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly:x\n"
                                       "*.++ISSUES++.report_definition.Weekly:x:\tReport.Report_title:\tColon\n"
                                       "*.++ISSUES++Ops.REPORT_DEFINITION_LABEL:\tWeekly\n"
                                       "*.++ISSUES++Ops.report_definition.Weekly:\tReport.Report_title:\tOps\n"
                                       "*.++ISSUES++.REPORT_FILTER_LABEL:\tWeekly\n"
                                       "*.++ISSUES++.report_filter.Weekly:\tReport.MatchTyping:\t0\n"
                                       "*.*.REPORT_FORMAT_LABEL:\tWeekly\n"
                                       "*.*.REPORT_FORMAT_DEFAULT:\tWeekly\n"
                                       "*.*.report_format.Weekly:\tReport.Format:\tFile\n"
                                       "# end\n";
  EXPECT_EQ(r.defs("Database"), after_definition);
  EXPECT_EQ(r.defs("Database.BAK"), shared);

  // A format belongs to every group: deleted from another group's view.
  r.use_group(Other);
  EXPECT_EQ(delete_rpt_entry("Weekly", RPT_FORMAT), 0) << Rpt_error_msg;
  std::string after_format = after_definition;
  // Cuts out the format's label, default and setting, which stand together just before "# end".
  // The rest must match the result of the first delete byte for byte.
  after_format.erase(after_format.find("*.*.REPORT_FORMAT_LABEL"),
                     after_format.find("# end") - after_format.find("*.*.REPORT_FORMAT_LABEL"));
  EXPECT_EQ(r.defs("Database"), after_format);
  EXPECT_EQ(r.defs(Personal), Fixture);
}

// A missing file is worked on as empty: the first save makes it and an
// empty backup; deleting from a missing file makes an empty one.
TEST_F(ReportSave, AMissingFileIsStartedAfresh)
{
  Report_locale = RPT_LOCALE_DATABASE;
  // Confirms the starting point. The fixture writes only the personal file, and with a Database
  // file present the test would not reach the case it is about.
  ASSERT_FALSE(r.has_defs("Database"));
  ASSERT_EQ(save("Urgent", RPT_FILTER, urgent()), 0) << Rpt_error_msg;
  EXPECT_EQ(r.defs("Database"), Urgent_lines);
  EXPECT_EQ(r.defs("Database.BAK"), "");

  // A user name without a definitions file makes the personal file the missing one. The
  // environment belongs to the process, so the old name is put back at the end; the check in
  // between is an EXPECT, which does not return early and skip that.
  setenv("USER", "newcomer", 1);
  Report_locale = RPT_LOCALE_USER;
  EXPECT_EQ(delete_rpt_entry("Urgent", RPT_FILTER), 0) << Rpt_error_msg;
  EXPECT_EQ(r.defs("definitions.newcomer"), "");
  setenv("USER", "tester", 1);
}

TEST_F(ReportSave, InUseTestFindsReferencesByNameAndLocale)
{
  // A Database format and a personal one, both Weekly; only definitions of
  // another group name the Database one.
  r.write_defs("Database", "*.*.REPORT_FORMAT_LABEL:\tWeekly\n"
                           "*.++ISSUES++Ops.report_definition.Ops week:\tReport.Format:\tWeekly\t1\n"
                           "*.++ISSUES++Ops.report_definition.Ops week:\tReport.Filter:\tMine\t0\n"
                           "*.++ISSUES++Ops.report_definition.Old:\tReport.Format:\tDaily\n");
  // This reference sits in the personal file but points to a Database filter. It is found only if
  // both files are searched, whichever locale is being asked about.
  r.write_defs(Personal, "*.*.REPORT_FORMAT_LABEL:\tWeekly\n"
                         "*.++ISSUES++.report_definition.Mine:\tReport.Filter:\tShared\t1\n");
  // The locale says where the entry in question lives, not where the definitions naming it are.
  // "Mine" is therefore in use as a personal filter though the reference stands in the Database
  // file, and "Weekly" is not in use as a personal format because the reference carries locale 1.
  // "Week" checks that names are compared whole.
  const struct Case {
    int locale, type;
    const char *name;
    int found;
  } cases[] = {
      {RPT_LOCALE_DATABASE, RPT_FORMAT, "Weekly", 1},   {RPT_LOCALE_DATABASE, RPT_FORMAT, "Weekly *", 1},
      {RPT_LOCALE_USER, RPT_FORMAT, "Weekly", 0},       {RPT_LOCALE_USER, RPT_FILTER, "Mine", 1},
      {RPT_LOCALE_DATABASE, RPT_FILTER, "Mine", 0},     {RPT_LOCALE_DATABASE, RPT_FILTER, "Shared", 1},
      {RPT_LOCALE_DATABASE, RPT_FORMAT, "Shared", 0},   {RPT_LOCALE_DATABASE, RPT_FORMAT, "Week", 0},
      {RPT_LOCALE_USER, RPT_FORMAT, "Daily", 0},        {RPT_LOCALE_DATABASE, RPT_FORMAT, "Daily", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.locale) + " " + std::to_string(c.type));
    Report_locale = c.locale;
    EXPECT_EQ(find_rpt_setup(c.name, c.type), c.found);
    // The search looks into both files, but the caller's locale must be the same afterwards.
    EXPECT_EQ(Report_locale, c.locale);
  }
  // Neither file could be fetched: nothing is in use.
  setenv("USER", "stranger", 1);
  std::filesystem::remove(r.defs_path("Database"));
  Report_locale = RPT_LOCALE_DATABASE;
  EXPECT_EQ(find_rpt_setup("Weekly", RPT_FORMAT), 0);
  setenv("USER", "tester", 1);
}

// The lines a save or delete keeps, at every place a left-out line can
// stand: first, last, with and without the file's last line end, between
// kept runs, everything; lines whose first or second field only begins like
// the entry's. The output starts with the old text's length plus 1000 as
// its capacity and grows no further here.
TEST_F(ReportSave, KeptLinesComeOutWholeWhereverLinesAreLeftOut)
{
  // These are the first fields of the three sorts of line that belong to the filter Urgent: its
  // settings, its label and its default. The cases add the rest of the line, so one differing
  // character decides whether it is kept.
  const std::string E = "*.++ISSUES++.report_filter.Urgent:";
  const std::string L = "*.++ISSUES++.REPORT_FILTER_LABEL:";
  const std::string D = "*.++ISSUES++.REPORT_FILTER_DEFAULT:";
  // Save and delete have separate results because they treat two lines differently. A save keeps
  // the default line, since the entry goes on existing, and a delete drops it. A label line with
  // an extra field after Urgent is dropped by a save but kept by a delete. In both, a last line
  // without a line end gets one.
  const struct Case {
    const char *what;
    std::string old_text;
    std::string saved;   // what a save of Urgent keeps, before its lines
    std::string deleted; // what deleting Urgent keeps
  } cases[] = {
      {"an empty file", "", "", ""},
      {"blank lines alone", "\n\n\n", "", ""},
      {"the entry first", E + "\tReport.MatchTyping:\t0\n# c\n", "# c\n", "# c\n"},
      {"the entry last without a line end", "# c\n" + E + "\tTitle:\t0\tx", "# c\n", "# c\n"},
      {"a kept last line without a line end", "# c\n" + E + "\tA:\t0\n# d", "# c\n# d\n", "# c\n# d\n"},
      {"a kept file without a line end", "# c\n# d", "# c\n# d\n", "# c\n# d\n"},
      {"runs between left-out lines",
       "A\n\nB\n" + E + "\tA:\t0\nC\n\n\nD\n" + L + "\tUrgent\nE\n" + D + "\tUrgent\nF",
       "A\nB\nC\nD\nE\n" + D + "\tUrgent\nF\n", "A\nB\nC\nD\nE\nF\n"},
      {"everything left out", L + "\tUrgent\n" + E + "\tA:\t0\n\n" + E, "", ""},
      {"first fields that only begin like the key",
       "*.++ISSUES++.report_filter.Urgent2:\tA:\t0\n*.++ISSUES++.report_filter.Urgent:x:\tA:\t0\n" + E + "\n" + E +
           " \tA\n" + E + "\r\n",
       "*.++ISSUES++.report_filter.Urgent2:\tA:\t0\n*.++ISSUES++.report_filter.Urgent:x:\tA:\t0\n" + E + " \tA\n" + E +
           "\r\n",
       "*.++ISSUES++.report_filter.Urgent2:\tA:\t0\n*.++ISSUES++.report_filter.Urgent:x:\tA:\t0\n" + E + " \tA\n" + E +
           "\r\n"},
      {"label lines of other names, fields and kinds",
       L + "\tUrgent\textra\n" + L + "\tUrgent2\n" + L + "\n" + L + "\t\n" + L + " \tUrgent\n" +
           "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tUrgent\n" + L + "\tUrgent\r\n",
       L + "\tUrgent2\n" + L + "\n" + L + "\t\n" + L + " \tUrgent\n" +
           "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tUrgent\n" + L + "\tUrgent\r\n",
       L + "\tUrgent\textra\n" + L + "\tUrgent2\n" + L + "\n" + L + "\t\n" + L + " \tUrgent\n" +
           "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tUrgent\n" + L + "\tUrgent\r\n"},
      {"carriage returns and blanks are no empty lines", "\r\n \n# c\r\n\n", "\r\n \n# c\r\n", "\r\n \n# c\r\n"},
  };
  Report_locale = RPT_LOCALE_DATABASE;
  for (const Case &c : cases) {
    for (bool deleting : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (deleting ? " (delete)" : " (save)"));
      // The file is written again before the save and before the delete, since the first run has
      // already replaced its text.
      r.write_defs("Database", c.old_text);
      int result = deleting ? delete_rpt_entry("Urgent", RPT_FILTER) : save("Urgent", RPT_FILTER, urgent());
      ASSERT_EQ(result, 0) << Rpt_error_msg;
      const std::string want = deleting ? c.deleted : c.saved + Urgent_lines;
      EXPECT_EQ(r.defs("Database"), want);
      EXPECT_EQ(r.defs("Database.BAK"), c.old_text);
      // The length counter must equal the bytes stored, which excludes the NUL that closes the
      // text in memory.
      EXPECT_EQ(BfrLen, want.size());
      // With an empty old text the capacity is exactly 1000, so the whole entry and its NUL have
      // to fit in that. An unchanged step of 1000 below confirms that the output was not enlarged
      // on the way.
      EXPECT_EQ(BfrSize, c.old_text.size() + 1000);
      EXPECT_EQ(ChunkSize, 1000u);
    }
  }

  // An entry longer than the old text's length plus 1000 grows the output
  // by bufcat's steps: 2000, then 4000.
  rpt_entry_t wide = urgent();
  // The sixty extra attributes give lines of 52 or 53 bytes, 3170 bytes together, which is more
  // than one enlargement can hold. The capacity starts at 4 + 1000 = 1004, goes to 3004 with the
  // step of 2000 and to 7004 with the step of 4000.
  for (int i = 0; i < 60; i++)
    wide.filter.attributes.push_back(attribute(("Attribute_" + std::to_string(i)).c_str(), TEXT_FIELD, 0));
  r.write_defs("Database", "# c\n");
  ASSERT_EQ(save("Urgent", RPT_FILTER, wide), 0) << Rpt_error_msg;
  const std::string text = r.defs("Database");
  // These two bounds, counting the NUL, make sure the text really needs the second step and does
  // not need a third. If the entry's format changes, they fail first and show that the attribute
  // count has to be adjusted.
  ASSERT_GT(text.size() + 1, 3004u);
  ASSERT_LE(text.size() + 1, 7004u);
  // The 4 stands for the kept "# c" line with its line end, and the - 1 takes off the NUL that
  // sizeof counts. The first part of the entry must come through the enlargements undamaged.
  EXPECT_EQ(text.substr(0, 4 + sizeof Urgent_lines - 1), std::string("# c\n") + Urgent_lines);
  EXPECT_EQ(BfrLen, text.size());
  EXPECT_EQ(BfrSize, 7004u);
  EXPECT_EQ(ChunkSize, 4000u);
}

// The growth rule of the output text: the step doubles, then the capacity
// grows by it, until the text and its NUL fit.
TEST(ReportBufcat, GrowsByDoublingSteps)
{
  // In the third case 1000 + 2500 + 1 = 3501 bytes are needed: 1010 + 2000 = 3010 is too small,
  // and adding 4000 gives 7010. In the last, the steps from 2000 up to 64000 add up to 126000, and
  // with the first 10 bytes the capacity is 126010.
  const struct Case {
    size_t size, len, add;
    size_t size_after, chunk_after;
  } cases[] = {
      {1010, 0, 1009, 1010, 1000},  // fits with its NUL
      {1010, 0, 1010, 3010, 2000},  // one byte over: one step
      {1010, 1000, 2500, 7010, 4000}, // two steps
      {10, 5, 100000, 126010, 64000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.add);
    // The counters have to describe the buffer before bufcat is called: its capacity, the text
    // length in it and the last step. The step is reset for each case because the doubled value
    // stays in the global.
    BfrSize = c.size;
    BfrLen = c.len;
    ChunkSize = 1000;
    // The zeroed memory supplies the NUL behind the filled part, as len is below size in each
    // case. The buffer comes from the malloc family because it is released with free below.
    char *buf = static_cast<char *>(calloc(c.size, 1));
    memset(buf, 'a', c.len);
    std::string add(c.add, 'b');
    // The returned pointer replaces the old one, since enlarging the buffer may move it.
    buf = bufcat(buf, add.c_str());
    EXPECT_EQ(BfrSize, c.size_after);
    EXPECT_EQ(ChunkSize, c.chunk_after);
    EXPECT_EQ(BfrLen, c.len + c.add);
    EXPECT_EQ(std::string(buf), std::string(c.len, 'a') + add);
    free(buf);
  }
}

// Bad input stores nothing it should not: a file the server will not send,
// a file or backup that cannot be written, a name that would split a line.
TEST_F(ReportSave, BadInputLosesNothing)
{
  const std::string shared = "*.*.REPORT_FORMAT_LABEL:\tPlain\n";
  const struct Case {
    const char *name;
    std::string entry_name;
    std::function<bool()> arrange; // false: this account cannot arrange it
    std::string message;
    bool backup; // the backup holds the old bytes
  } cases[] = {
      {"a file the server cannot open", "Urgent",
       [&] {
         // A directory takes the place of the file, so the path exists but cannot be read as a
         // file. The old file has to be removed first, or the directory could not be made under
         // that name.
         std::filesystem::remove(r.defs_path("Database"));
         std::filesystem::create_directory(r.defs_path("Database"));
         return true;
       },
       "Unable to read file [../Report_definitions/Database]; it was left as it was.", false},
      {"a name with a TAB", "Urg\tent", [] { return true; },
       "A report name must not be empty or hold a TAB or a line break.", false},
      {"a name with a line break", "Urg\nent", [] { return true; },
       "A report name must not be empty or hold a TAB or a line break.", false},
      {"a name with a carriage return", "Urgent\r", [] { return true; },
       "A report name must not be empty or hold a TAB or a line break.", false},
      {"an empty name", "", [] { return true; }, "A report name must not be empty or hold a TAB or a line break.",
       false},
  };
  Report_locale = RPT_LOCALE_DATABASE;
  for (const Case &c : cases) {
    for (bool deleting : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (deleting ? " (delete)" : " (save)"));
      // The path may still be the directory of an earlier run, so it is cleared whatever it is.
      // The backup is removed too, since the check that none was made would otherwise prove
      // nothing.
      std::filesystem::remove_all(r.defs_path("Database"));
      std::filesystem::remove(r.defs_path("Database.BAK"));
      r.write_defs("Database", shared);
      ASSERT_TRUE(c.arrange());
      // Noted after the arrangement, because in the directory case there are no file bytes to
      // compare afterwards.
      bool was_file = std::filesystem::is_regular_file(r.defs_path("Database"));
      // Several cases expect the same message, so it is cleared each time; otherwise a call that
      // set no message could pass with the text of the one before.
      Rpt_error_msg[0] = '\0';
      int result = deleting ? delete_rpt_entry(c.entry_name.c_str(), RPT_FILTER)
                            : save(c.entry_name.c_str(), RPT_FILTER, urgent());
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Rpt_error_msg, c.message);
      if (was_file) {
        EXPECT_EQ(r.defs("Database"), shared);
      }
      // The refusal has to come before the first store, so not even a backup may appear.
      EXPECT_FALSE(r.has_defs("Database.BAK"));
    }
  }
  std::filesystem::remove_all(r.defs_path("Database"));

  // The file, or its backup, cannot be replaced.
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "save");
    r.write_defs("Database", shared);
    // A recognisable old backup shows whether the backup was rewritten before the failure.
    r.write_defs("Database.BAK", "old backup\n");
    {
      // The inner block limits how long the file stays locked, so that the steps after it can
      // write to the directory's files again.
      ReadOnly locked(r.defs_path("Database"));
      if (!locked.ok())
        GTEST_SKIP() << "this account cannot make a file unwritable";
      int result = deleting ? delete_rpt_entry("Plain", RPT_FORMAT) : save("Urgent", RPT_FILTER, urgent());
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(Rpt_error_msg, "Unable to write file [../Report_definitions/Database].\n");
    }
    EXPECT_EQ(r.defs("Database"), shared);
    // The backup is stored before the file. When the file then cannot be written, the backup
    // already holds the current bytes and the file still has them as well.
    EXPECT_EQ(r.defs("Database.BAK"), shared);
    {
      r.write_defs("Database.BAK", "old backup\n");
      // Now the earlier of the two stores fails. The file itself could be written, but the writer
      // must stop before touching it, so both texts stay as they were.
      ReadOnly locked(r.defs_path("Database.BAK"));
      ASSERT_TRUE(locked.ok());
      int result = deleting ? delete_rpt_entry("Plain", RPT_FORMAT) : save("Urgent", RPT_FILTER, urgent());
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(Rpt_error_msg, "Unable to create temporary file [../Report_definitions/Database.BAK].");
    }
    EXPECT_EQ(r.defs("Database"), shared);
    EXPECT_EQ(r.defs("Database.BAK"), "old backup\n");
  }
}

// A 1 MiB file of 100,000-character lines without a final line end keeps
// every byte; the saved entry follows its last line.
TEST_F(ReportSave, LongLinesAreKeptWhole)
{
  std::string big;
  // A line is a little over 100,000 bytes, so the loop ends after eleven lines, at about 1.1
  // million bytes. The entries belong to the other group, so the save must keep them all.
  for (int i = 0; big.size() < 1048576; i++)
    big += "*.++ISSUES++Ops.report_filter.F" + std::to_string(i) + ":\tTitle:\t0\t" + std::string(100000, 'x') + "\n";
  // Takes off the last line end. The writer has to supply it, or the new label would be joined to
  // the end of the long line.
  big.pop_back();
  r.write_defs("Database", big);
  Report_locale = RPT_LOCALE_DATABASE;
  ASSERT_EQ(save("Urgent", RPT_FILTER, urgent()), 0) << Rpt_error_msg;
  // Comparing inside EXPECT_TRUE means that a mismatch does not print two texts of a megabyte
  // each.
  EXPECT_TRUE(r.defs("Database") == big + "\n" + Urgent_lines);
  EXPECT_TRUE(r.defs("Database.BAK") == big);
}

// The server goes away under a save: nothing is stored, no backup either.
TEST_F(ReportSave, ADroppedConnectionStoresNothing)
{
  r.write_defs("Database", "*.*.REPORT_FORMAT_LABEL:\tPlain\n");
  // The file is still on disk but can no longer be fetched. This has to be told apart from a
  // missing file, which is treated as empty: doing so here would replace the stored definitions
  // with the new entry alone.
  r.rig.stop_server();
  Report_locale = RPT_LOCALE_DATABASE;
  testing::internal::CaptureStderr();
  // Both calls run before anything is judged, so the message checked below is the one left after
  // the delete.
  int saved = save("Urgent", RPT_FILTER, urgent());
  int deleted = delete_rpt_entry("Plain", RPT_FORMAT);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(saved, -1);
  EXPECT_EQ(deleted, -1);
  EXPECT_STREQ(Rpt_error_msg, "Unable to read file [../Report_definitions/Database]; it was left as it was.");
  EXPECT_EQ(r.defs("Database"), "*.*.REPORT_FORMAT_LABEL:\tPlain\n");
  EXPECT_FALSE(r.has_defs("Database.BAK"));
}

} // namespace
