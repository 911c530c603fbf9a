// Saved report entries loaded through the central server's file fetch: the
// files chosen by locale, every kind of entry with its fields and tables,
// the filter's value record, and what broken entries leave.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "report_rig.h"

using namespace reportrig;

namespace {

// Checks what get_rpt_setup leaves in the global format, definition and filter settings after it
// reads saved entries through a scripted server talk. A test builds a ReportRig, makes a group
// current, may write its own personal definitions file, and then hands run_loads pairs of an
// expected talk and a function that does the load. The results come back in step order with the
// captured output and error text. The settings and tables are shared by the loads of the process,
// so a value from an early step has to be checked before a later step replaces it.
int load(int kind, const char *name, int locale)
{
  // The reader gets a writable copy because it cuts list decorations off the name in place. A null
  // name is passed on as null, so that it stays distinct from an empty one.
  std::string id = name != nullptr ? name : "";
  std::vector<char> buf(id.begin(), id.end());
  buf.push_back('\0');
  return get_rpt_setup("Issues", name != nullptr ? buf.data() : nullptr, kind, locale);
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// Copies the type values out, so a list taken before a load can be compared with one taken after
// it, although both come from the same descriptors.
std::vector<int> types_of(attr_desc_t **desc, int n)
{
  std::vector<int> out;
  for (int i = 0; i < n; i++)
    out.push_back(desc[i]->type);
  return out;
}

// Locale 1 reads the shared file Database and locale 0 reads definitions.<user>. The locale passed
// in decides this, not the global Report_locale.
TEST(ReportDefinitions, LocaleChoosesTheFileAndIsKept)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", "*.*.report_format.Mine:\tReport.Format:\tHTML\n");
  // 7 is neither of the two locales used here, so finding it unchanged at the end shows that no
  // load wrote its own locale into the global.
  Report_locale = 7;
  auto r = run_loads({
      {rig.load_talk("Database", false), [] { return load(RPT_FORMAT, "Tabbed", 1); }},
      {rig.load_talk("definitions.tester", false),
       [] {
         // Checked inside the step, because the steps after it load again into the same settings.
         int res = load(RPT_FORMAT, "Mine", 0);
         EXPECT_STREQ(rpt_format_settings.report_format, "HTML");
         return res;
       }},
      {rig.load_talk("definitions.tester", false), [] { return load(RPT_FORMAT, "Tabbed", 0); }},
      {rig.load_talk("definitions.nobody", false),
       [] {
         // The personal file's name follows USER at the time of the load. The old value is put
         // back because the path checks further down expect definitions.tester.
         setenv("USER", "nobody", 1);
         int res = load(RPT_DEFINITION, "Weekly", 0);
         setenv("USER", "tester", 1);
         return res;
       }},
  });
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].out, "Loading user defined format setup from: ../Report_definitions/Database\n"
                      "Load of report format setup complete.\n");
  EXPECT_EQ(r[1].result, 0);
  EXPECT_TRUE(has(r[1].out, "Loading user defined format setup from: ../Report_definitions/definitions.tester\n"));
  EXPECT_EQ(r[2].result, -1) << "the shared format is not in the personal file";
  EXPECT_EQ(r[3].result, -1) << "no personal file";
  EXPECT_EQ(Report_locale, 7);

  char full[4096], relative[4096];
  // GetReportSaveFile takes no locale argument, so here the global does choose the file: 1 gives
  // Database, 0 the personal file.
  Report_locale = 1;
  ASSERT_EQ(GetReportSaveFile(full, sizeof full, relative, sizeof relative), 0);
  EXPECT_EQ(std::string(full), rig.defs_path("Database"));
  EXPECT_STREQ(relative, "../Report_definitions/Database");
  Report_locale = 0;
  ASSERT_EQ(GetReportSaveFile(full, sizeof full, relative, sizeof relative), 0);
  EXPECT_EQ(std::string(full), rig.defs_path("definitions.tester"));
  EXPECT_STREQ(relative, "../Report_definitions/definitions.tester");
  // Eight bytes cannot hold the 40 characters of the relative path. The call must fail and leave
  // an empty string, not a cut-off path that could be taken for a file name.
  char small[8];
  EXPECT_EQ(GetReportSaveFile(full, sizeof full, small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

// A format is found under "*.*" whatever group is current; every key sets
// its field and the stored escapes stay as written.
TEST(ReportDefinitions, FormatFromAnyGroup)
{
  ReportRig rig;
  rig.use_group(Sources);
  // Planted so that the empty mod_date at the end proves the load cleared the field, and not
  // merely that nothing had ever set it.
  rpt_set_text(&rpt_format_settings.mod_date, "old");
  auto r = run_loads({{rig.load_talk("Database", false), [] { return load(RPT_FORMAT, "Tabbed", 1); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "");
  const rpt_format_t &f = rpt_format_settings;
  EXPECT_STREQ(f.report_format, "File");
  // From seq to total the expected values run from 1 to 8, so a key stored in a neighbouring field
  // would show up as a wrong number.
  std::vector<int> ints = {f.numeric_values, f.attr_names, f.seq, f.count, f.sum, f.min, f.max,
                           f.avg, f.state_avg, f.total, f.chart_width, f.chart_height, f.format};
  EXPECT_EQ(ints, (std::vector<int>{1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 640, 480, 0}));
  EXPECT_STREQ(f.rs, "\\n");
  EXPECT_STREQ(f.fs, "\\t");
  EXPECT_STREQ(f.is, ", ");
  EXPECT_STREQ(f.vs, "\"");
  EXPECT_STREQ(f.title, "<H1><<QUARN_REPORT_TITLE>></H1>");
  EXPECT_STREQ(f.header, "Open work");
  EXPECT_STREQ(f.footer, "End of <<DATE>>");
  EXPECT_STREQ(f.date_format, "%m/%d/%Y");
  EXPECT_STREQ(f.mod_date, "");
}

// Each decorated name loads the bare entry, and the mark is the locale the
// list showed.
TEST(ReportDefinitions, DefinitionFieldsByDecoration)
{
  ReportRig rig;
  rig.use_group(Issues);
  struct Case {
    const char *asked;
    const char *bare;
    int mark;
  } cases[] = {
      {"Weekly", "Weekly", 0},
      {"Weekly *", "Weekly", 1},
      {"Weekly (Database)", "Weekly", 1},
      {"Weekly (Personal)", "Weekly", 0},
      {"Weekly (Personal) *", "Weekly", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    // Calls get_rpt_setup directly instead of load(), whose private copy would hide the shortened
    // name that is checked afterwards.
    char name[64];
    snprintf(name, sizeof name, "%s", c.asked);
    rpt_set_text(&rpt_definition_settings.file_name, "stale");
    auto r = run_loads({{rig.load_talk("Database", false),
                         [&] { return get_rpt_setup("Issues", name, RPT_DEFINITION, 1); }}});
    ASSERT_EQ(r[0].result, 0);
    EXPECT_STREQ(name, c.bare);
    const rpt_definition_t &d = rpt_definition_settings;
    // The load always asks for locale 1, yet "Weekly (Personal)" gives 0, so the mark comes from
    // the decoration and not from the file read. With both decorations, "(Personal)" outweighs the
    // star.
    EXPECT_EQ(d.definition_locale, c.mark);
    EXPECT_STREQ(d.file_name, "");
    EXPECT_STREQ(d.report_title, "Weekly issues");
    EXPECT_STREQ(d.report_description, "Urgent work of the week");
    EXPECT_STREQ(d.format_label, "Tabbed");
    EXPECT_STREQ(d.filter_label, "Urgent");
    EXPECT_EQ(d.format_locale, 1);
    EXPECT_EQ(d.filter_locale, 1);
  }
}

// Covers how the two locale numbers of a definition are set, and that a later line of the same
// entry overrides an earlier one.
TEST(ReportDefinitions, FilterLocaleFromTheFilterLine)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester",
                 "*.++ISSUES++.report_definition.Mine:\tReport.Filter:\t2024\t0\n"
                 "*.++ISSUES++.report_definition.Later:\tReport.Filter:\t1 week\t1\n"
                 "*.++ISSUES++.report_definition.Later:\tReport.FilterLocale:\t0\n"
                 "*.++ISSUES++.report_definition.Later:\tReport.FormatLocale:\tshared\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", false), [] { return load(RPT_DEFINITION, "Mine", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  // The expected number is the one in the filter's name, 2024, and not the 0 in the column after
  // it.
  EXPECT_EQ(rpt_definition_settings.filter_locale, 2024);
  EXPECT_STREQ(rpt_definition_settings.report_title, "");
  r = run_loads({{rig.load_talk("definitions.tester", false), [] { return load(RPT_DEFINITION, "Later", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_STREQ(rpt_definition_settings.filter_label, "1 week");
  EXPECT_EQ(rpt_definition_settings.filter_locale, 0) << "a later FilterLocale line replaces the number";
  EXPECT_EQ(rpt_definition_settings.format_locale, 0) << "text that is not a number reads as 0";
}

// Loads one filter and follows it through the value file, the settings, the column and rank
// tables, the value record and the time ranges.
TEST(ReportDefinitions, IssuesFilter)
{
  ReportRig rig;
  rig.use_group(Issues);
  std::vector<int> before = types_of(rig.desc.a, rig.desc.n);
  // load_talk takes true for filter loads and false for formats and definitions. A filter load is
  // also the one whose output names a value file.
  auto r = run_loads({{rig.load_talk("Database", true), [] { return load(RPT_FILTER, "Urgent", 1); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "");
  std::string values = value_file(r[0].out);
  EXPECT_TRUE(has(values, "/QNCHT")) << r[0].out;
  EXPECT_FALSE(qntest::file_exists(values)) << "the value file is removed";
  EXPECT_TRUE(has(r[0].out, "Load of report filter setup complete.\n"));
  EXPECT_EQ(types_of(rig.desc.a, rig.desc.n), before) << "descriptor types are restored";

  const rpt_filter_attr_t &f = rpt_filter_settings;
  EXPECT_EQ(f.match_typing, 1);
  EXPECT_EQ(f.case_match, 1);
  EXPECT_EQ(f.invert_order, 0);
  EXPECT_EQ(f.sort_by_date, 1);
  EXPECT_EQ(f.available, 0);
  EXPECT_STREQ(f.pattern, "");
  EXPECT_STREQ(f.filename, "");
  EXPECT_EQ(columns(), (std::vector<Column>{{"-- Issue --", -1}, {"Title", 0}, {"Priority", 1}}));
  // The table has room for every attribute plus ten more columns, 17 for the seven attributes
  // here, although this filter fills only three.
  EXPECT_EQ(rpt_output_room(), rig.desc.n + 10);
  // Ranks are listed in descriptor order, not in order of rank, and 0 means that the attribute is
  // unranked.
  EXPECT_EQ(ranks(), (std::vector<Column>{{"Title", 2},
                                          {"Priority", 1},
                                          {"Platform", 0},
                                          {"Customer", 0},
                                          {"Due", 0},
                                          {"Seen", 0},
                                          {"State", 3}}));

  ASSERT_NE(Rpt_info, nullptr);
  // The record is indexed like the descriptors, from 0 for Title to 6 for State. The attribute's
  // kind decides which member counts: text and time stamps use text_string, a check box uses
  // checked, and choice lists use one flag per choice.
  const attr_val_t *v = Rpt_info->attr_val;
  EXPECT_STREQ(v[0].text_string, "crash");
  EXPECT_EQ(flags(v[1], 3), (std::vector<int>{1, 0, 1})) << "Low, High";
  EXPECT_EQ(flags(v[2], 3), (std::vector<int>{0, 0, 0})) << "\"*\" selects nothing";
  EXPECT_EQ(v[3].checked, 1);
  EXPECT_STREQ(v[4].text_string, "01/02/2024 to 01/05/2024");
  EXPECT_STREQ(v[5].text_string, "");
  EXPECT_EQ(flags(v[6], 3), (std::vector<int>{1, 1, 0})) << "new, open";
  ASSERT_NE(Rpt_State_info, nullptr);
  EXPECT_EQ(Rpt_State_info->num_choices, 3);

  // Due has a date-only format, so the range starts at midnight of the first day and runs to
  // 23:59:59 of the last, which keeps all of January 5 inside.
  EXPECT_EQ(Time_stamp[4].val1, utc(2024, 1, 2));
  EXPECT_EQ(Time_stamp[4].val2, utc(2024, 1, 5, 23, 59, 59));
  // An empty range text is open on both sides: from 0 to the largest time_t.
  EXPECT_EQ(Time_stamp[5].val1, 0);
  EXPECT_EQ(Time_stamp[5].val2, std::numeric_limits<time_t>::max());
}

TEST(ReportDefinitions, VersionsFilter)
{
  ReportRig rig;
  rig.use_group(Sources);
  // load() still passes "Issues" as its first argument, but the entry is found because Sources is
  // the current group. The same call fails when Issues is current.
  auto r = run_loads({{rig.load_talk("Database", true), [] { return load(RPT_FILTER, "Released", 1); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "");
  const rpt_filter_attr_t &f = rpt_filter_settings;
  std::vector<int> ints = {f.use_regex, f.ignore_binary, f.binary, f.checked_in, f.checked_out,
                           f.by_me,     f.by_who,        f.trunk,  f.branch,     f.modified};
  EXPECT_EQ(ints, (std::vector<int>{1, 1, 0, 1, 0, 0, 1, 1, 0, 0}));
  // Only the availability choices are counted. use_regex and ignore_binary are also 1 but add
  // nothing, so the sum is 1 + 1 + 1.
  EXPECT_EQ(f.available, 3) << "checked in, by who and trunk";
  EXPECT_STREQ(f.pattern, "\\.c$");
  EXPECT_STREQ(f.who, "ann,bob|carl");
  EXPECT_STREQ(f.mod_date, "01/01/2024, 00:00:00 to 12/31/2024, 23:59:59");
  EXPECT_EQ(columns(), (std::vector<Column>{{"-- File name --", -1}, {"-- Latest version --", -3}, {"filetype", 0}}));
  EXPECT_EQ(ranks(), (std::vector<Column>{{"filetype", 1}, {"Reviewed", 0}, {"State", 2}}));
  const attr_val_t *v = Rpt_info->attr_val;
  EXPECT_EQ(flags(v[0], 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(v[1].checked, 2) << "2: the check box is not tested";
  EXPECT_EQ(flags(v[2], 3), (std::vector<int>{0, 0, 1}));
}

// Without attribute lines every attribute is there, empty and unranked; a
// check box without a number is not tested.
TEST(ReportDefinitions, FilterWithoutAttributeLines)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", "*.++ISSUES++.report_filter.Bare:\tReport.CaseMatch:\t1\n"
                                       "*.++ISSUES++.report_filter.Bare:\tReportOrder.Title:\t0\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Bare", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_TRUE(has(r[0].out, "No report file attributes found?\n")) << r[0].out;
  EXPECT_EQ(r[0].err, "");
  EXPECT_EQ(ranks(), (std::vector<Column>{{"Title", 0},
                                          {"Priority", 0},
                                          {"Platform", 0},
                                          {"Customer", 0},
                                          {"Due", 0},
                                          {"Seen", 0},
                                          {"State", 0}}));
  const attr_val_t *v = Rpt_info->attr_val;
  EXPECT_STREQ(v[0].text_string, "");
  EXPECT_EQ(flags(v[1], 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(v[3].checked, 2);
  EXPECT_STREQ(v[4].text_string, "");
  EXPECT_EQ(flags(v[6], 3), (std::vector<int>{0, 0, 0}));
  // The ReportOrder line alone is enough to make Title a column; it gives the attribute no rank,
  // as the list above shows.
  EXPECT_EQ(columns(), (std::vector<Column>{{"Title", 0}}));
}

// Entries are found only under the current group's prefix; a nameless one
// under "*.<group>.report_<kind>:".
TEST(ReportDefinitions, EntriesBelongToTheirGroup)
{
  ReportRig rig;
  rig.use_group(Issues);
  // The shared entries come first in the file, so the nameless lookup has to pass over named
  // entries of the same group before it reaches its own.
  rig.write_defs("definitions.tester", std::string(Shared_defs) +
                                           "*.++ISSUES++.report_definition:\tReport.Report_title:\tNameless\n"
                                           "*.Sources.report_definition:\tReport.Report_title:\tOther group\n");
  auto r = run_loads({
      {rig.load_talk("Database", true), [] { return load(RPT_FILTER, "Released", 1); }},
      {rig.load_talk("Database", false), [] { return load(RPT_DEFINITION, "Release notes", 1); }},
      {rig.load_talk("definitions.tester", false), [] { return load(RPT_DEFINITION, "", 0); }},
  });
  EXPECT_EQ(r[0].result, -1);
  EXPECT_EQ(r[1].result, -1);
  EXPECT_EQ(r[2].result, 0);
  EXPECT_STREQ(rpt_definition_settings.report_title, "Nameless");
  r = run_loads({{rig.load_talk("definitions.tester", false), [] { return load(RPT_DEFINITION, nullptr, 0); }}});
  EXPECT_EQ(r[0].result, 0);
  EXPECT_STREQ(rpt_definition_settings.report_title, "Nameless");
}

// An unknown "Report." key is reported and changes nothing.
TEST(ReportDefinitions, OutDatedKey)
{
  ReportRig rig;
  rig.use_group(Issues);
  // The two refused keys stand between two good ones, so the title "T" shows that reading goes on
  // after them. CaseMatch is a valid key in a filter entry, but not in a format entry.
  rig.write_defs("definitions.tester", "*.*.report_format.Old:\tReport.Format:\tHTML\n"
                                       "*.*.report_format.Old:\tReport.Colour:\tred\n"
                                       "*.*.report_format.Old:\tReport.CaseMatch:\t1\n"
                                       "*.*.report_format.Old:\tReport.Title:\tT\n");
  // Whatever an earlier load of this process left there.
  const int case_match = rpt_filter_settings.case_match;
  auto r = run_loads({{rig.load_talk("definitions.tester", false), [] { return load(RPT_FORMAT, "Old", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "get_rpt_setup: found out-dated filter entry Report.Colour:.\n"
                      "get_rpt_setup: found out-dated filter entry Report.CaseMatch:.\n");
  EXPECT_STREQ(rpt_format_settings.report_format, "HTML");
  EXPECT_STREQ(rpt_format_settings.title, "T");
  EXPECT_EQ(rpt_filter_settings.case_match, case_match);
}

// Every load replaces the tables; only a filter fills them.
TEST(ReportDefinitions, FormatAfterFilterEmptiesTheColumns)
{
  ReportRig rig;
  rig.use_group(Issues);
  auto r = run_loads({
      {rig.load_talk("Database", true), [] { return load(RPT_FILTER, "Urgent", 1); }},
      {rig.load_talk("Database", false), [] { return load(RPT_FORMAT, "Tabbed", 1); }},
  });
  ASSERT_EQ(r[1].result, 0);
  int n = rig.desc.n;
  EXPECT_EQ(Rpt_output_size, n + 10);
  // With seven attributes this means 17 columns and 7 ranks, each reset to the "(none)" filler,
  // with nothing left of Title or Priority from the filter.
  EXPECT_EQ(columns(), std::vector<Column>(static_cast<size_t>(n + 10), Column{"(none)", 0}));
  EXPECT_EQ(ranks(), std::vector<Column>(static_cast<size_t>(n), Column{"(none)", 0}));
}

// A load fails when the entry has no usable key, when the file is absent, or when only the start
// of a name matches: "Tabbe" must not find "Tabbed".
TEST(ReportDefinitions, NotFound)
{
  ReportRig rig;
  rig.use_group(Issues);
  // Three lines with the right prefix but no key: nothing after the colon, an empty key before a
  // value, and a lone tab. A matching name alone does not make an entry found.
  rig.write_defs("definitions.tester", "*.*.report_format.Keyless:\n"
                                       "*.*.report_format.Keyless:\t\tFile\n"
                                       "*.*.report_format.Keyless:\t\n");
  auto r = run_loads({
      {rig.load_talk("Database", false), [] { return load(RPT_FORMAT, "Nothing", 1); }},
      {rig.load_talk("definitions.tester", false), [] { return load(RPT_FORMAT, "Keyless", 0); }},
      {rig.load_talk("definitions.missing", false),
       [] {
         setenv("USER", "missing", 1);
         return load(RPT_FORMAT, "Tabbed", 0);
       }},
      {rig.load_talk("Database", false), [] { return load(RPT_FORMAT, "Tabbe", 1); }},
  });
  for (const Loaded &l : r)
    EXPECT_EQ(l.result, -1);
  // A failed load leaves the format empty instead of keeping the values of an earlier one.
  EXPECT_STREQ(rpt_format_settings.report_format, "");
}

}  // namespace
