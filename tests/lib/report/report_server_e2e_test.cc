// Saved report entries loaded from the real central server's files, as a
// report program does it: the shared and the personal file by locale, a
// definition leading to its format and filter in an issues and a versions
// group, entries kept to their group, and filters so loaded testing items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "filter_rows.h"
#include "qn_db_files.h"
#include "server_rig.h"

using namespace reportrig;

namespace {

// Runs the definitions reader against a started server and compares what it leaves behind. A test
// picks a group with use_group, may write a definitions file, and then calls load, which hands a
// writable copy of the name to load_in_place and gets back the result, the output and the errors.
// The loaded values land in globals such as rpt_format_settings, rpt_filter_settings and Rpt_info,
// so checks on them must stand before a later load of that kind. The fixture must have started and
// joined the server before a load can fetch a file.
std::string fetched(const std::string &relative)
{
  char *text = nullptr;
  int r = qn_get_db_file(relative.c_str(), &text);
  // A failed call yields its code in angle brackets, such as "<-1>", and a call that returns 0
  // without text yields "<0>", so a comparison with the file's content shows what went wrong.
  std::string out = r == 0 && text != nullptr ? text : "<" + std::to_string(r) + ">";
  // The text has been copied into `out` by now, and free accepts null, so the failure path needs
  // no branch of its own.
  free(text);
  return out;
}

class ReportsThroughServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The three steps build on each other. A failing ASSERT leaves SetUp at once, and gtest then
    // skips the test body, so no load runs without a joined server.
    ASSERT_TRUE(server.start_lm()) << server.lm().out() << server.lm().err();
    ASSERT_TRUE(server.start_server()) << server.server().out() << server.server().err();
    ASSERT_EQ(qntest::join_server(server), "");
  }
  // gtest calls this even after a fatal failure in SetUp, so it can run when the join was never
  // reached.
  void TearDown() override { qntest::leave_server(); }

  // One load with its debug and error output; `name` is changed in place
  // as the reader cuts its decoration.
  Loaded load_in_place(int kind, char *name, int locale)
  {
    // The progress lines that the tests compare through Loaded.out are written only with debug on;
    // it goes off again below so that other calls stay quiet.
    set_debug(1);
    model::Capture out(1), err(2);
    int r = get_rpt_setup("Issues", name, kind, locale);
    std::string e = err.text();
    set_debug(0);
    return {r, out.text(), e};
  }
  Loaded load(int kind, const std::string &name, int locale)
  {
    // The reader may shorten the name it is given, so it gets a null-terminated copy and the
    // caller's string stays whole. Tests that want to see the shortened name call load_in_place
    // with their own array.
    std::vector<char> id(name.begin(), name.end());
    id.push_back('\0');
    return load_in_place(kind, id.data(), locale);
  }

  qntest::ServerRig server;
  // Must stay declared after `server`: members are initialized in declaration order, and this
  // initializer reads the server's paths.
  ReportRig rig{Places{server.universe, server.u.home, server.u.license, server.u.tmp}};
};

// The locale picks the shared or the personal file, both fetched from the
// server by the path GetReportSaveFile names, and Report_locale is left as
// it was after every load.
TEST_F(ReportsThroughServer, LocaleChoosesTheFile)
{
  rig.use_group(Issues);
  const std::string mine = "*.*.report_format.Mine:\tReport.Format:\tHTML\n";
  rig.write_defs("definitions.tester", mine);
  // Where a USER holding "/" would lead if it were taken as a name.
  rig.write_defs("definitions.x/y", mine);

  // Row order matters: rows that expect a failure follow rows that filled report_format, so the
  // expected "" shows that a failed load still clears the record. A null `out` leaves the output
  // unchecked.
  struct Row {
    const char *what;
    const char *user;
    const char *name;
    int locale;
    int result;
    const char *format; // report_format after the load
    const char *out;
    const char *err;
  } rows[] = {
      {"shared", "tester", "Tabbed", 1, 0, "File",
       "Loading user defined format setup from: ../Report_definitions/Database\n"
       "Load of report format setup complete.\n",
       ""},
      {"personal", "tester", "Mine", 0, 0, "HTML",
       "Loading user defined format setup from: ../Report_definitions/definitions.tester\n"
       "Load of report format setup complete.\n",
       ""},
      {"the shared entry is not in the personal file", "tester", "Tabbed", 0, -1, "", nullptr, ""},
      {"the personal entry is not in the shared file", "tester", "Mine", 1, -1, "", nullptr, ""},
      {"no personal file", "nobody", "Mine", 0, -1, "",
       "Loading user defined format setup from: ../Report_definitions/definitions.nobody\n"
       "Load of report format setup complete.\n",
       ""},
      {"a user name that is no file name", "x/y", "Mine", 0, -1, "", nullptr,
       "GetReportSaveFile(): USER 'x/y' cannot name a personal report file.\n"},
      {"shared again", "tester", "Tabbed", 1, 0, "File", nullptr, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    setenv("USER", r.user, 1);
    // 7 is neither of the locales passed to load, so a load that left its own 0 or 1 behind would
    // show in the last check of the loop.
    Report_locale = 7;
    Loaded l = load(RPT_FORMAT, r.name, r.locale);
    EXPECT_EQ(l.result, r.result);
    EXPECT_STREQ(rpt_format_settings.report_format, r.format);
    if (r.out != nullptr) {
      EXPECT_EQ(l.out, r.out);
    }
    EXPECT_EQ(l.err, r.err);
    EXPECT_EQ(Report_locale, 7);
  }
  // The personal path expected below ends in "definitions.tester", and that ending comes from
  // USER.
  setenv("USER", "tester", 1);

  for (int locale : {1, 0}) {
    SCOPED_TRACE(locale);
    char full[4096], relative[4096];
    // GetReportSaveFile takes no locale argument, so the global is set by hand here, unlike in the
    // loads above.
    Report_locale = locale;
    ASSERT_EQ(GetReportSaveFile(full, sizeof full, relative, sizeof relative), 0);
    // The server is asked for the relative path while the full one is read straight from disk;
    // equal contents show that both lead to the same file.
    EXPECT_EQ(fetched(relative), qntest::read_file(full));
    EXPECT_EQ(std::string(full), rig.defs_path(locale == 1 ? "Database" : "definitions.tester"));
  }
}

// A definition names its format and filter with their locales; loading
// them in turn fills every record and table the report engine uses.
TEST_F(ReportsThroughServer, DefinitionLeadsToItsFormatAndFilter)
{
  rig.use_group(Issues);
  // A leftover value, planted so that the empty mod_date expected after the format load proves
  // that the load clears fields its entry does not set.
  rpt_set_text(&rpt_format_settings.mod_date, "old");
  // The attribute types are noted before the loads and compared after the filter load, which must
  // leave the group's descriptors as they were.
  std::vector<int> types;
  for (int i = 0; i < rig.desc.n; i++)
    types.push_back(rig.desc[i]->type);

  // An array and not a literal, because the reader cuts " *" off in place and leaves "Weekly".
  char weekly[] = "Weekly *";
  Loaded l = load_in_place(RPT_DEFINITION, weekly, 1);
  ASSERT_EQ(l.result, 0) << l.out << l.err;
  EXPECT_STREQ(weekly, "Weekly");
  // `d`, like `f` and `s` below, refers to the global record and is no copy, so the same names
  // show the versions group's values further down.
  const rpt_definition_t &d = rpt_definition_settings;
  EXPECT_EQ(d.definition_locale, 1);
  EXPECT_STREQ(d.report_title, "Weekly issues");
  EXPECT_STREQ(d.report_description, "Urgent work of the week");

  l = load(RPT_FORMAT, std::string(d.format_label), d.format_locale);
  ASSERT_EQ(l.result, 0) << l.out << l.err;
  const rpt_format_t &f = rpt_format_settings;
  EXPECT_STREQ(f.report_format, "File");
  // The seven columns from count to total hold the distinct values 2 to 8, so two swapped fields
  // would fail the comparison.
  std::vector<int> ints = {f.numeric_values, f.attr_names, f.seq, f.count, f.sum, f.min, f.max,
                           f.avg, f.state_avg, f.total, f.chart_width, f.chart_height};
  EXPECT_EQ(ints, (std::vector<int>{1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 640, 480}));
  // The separators are kept as written in the entry: a backslash and an "n", two characters, not a
  // line break.
  EXPECT_STREQ(f.rs, "\\n");
  EXPECT_STREQ(f.fs, "\\t");
  EXPECT_STREQ(f.is, ", ");
  EXPECT_STREQ(f.vs, "\"");
  EXPECT_STREQ(f.title, "<H1><<QUARN_REPORT_TITLE>></H1>");
  EXPECT_STREQ(f.header, "Open work");
  EXPECT_STREQ(f.footer, "End of <<DATE>>");
  EXPECT_STREQ(f.date_format, "%m/%d/%Y");
  EXPECT_STREQ(f.mod_date, "");

  l = load(RPT_FILTER, std::string(d.filter_label), d.filter_locale);
  ASSERT_EQ(l.result, 0) << l.out << l.err;
  EXPECT_EQ(l.err, "");
  EXPECT_NE(l.out.find("Load of report filter setup complete.\n"), std::string::npos) << l.out;
  // The debug output names the file the filter's values went through; it must be gone once the
  // load has returned.
  std::string values = value_file(l.out);
  EXPECT_NE(values.find("/QNCHT"), std::string::npos) << l.out;
  EXPECT_FALSE(qntest::file_exists(values));
  for (int i = 0; i < rig.desc.n; i++)
    EXPECT_EQ(rig.desc[i]->type, types[static_cast<size_t>(i)]) << i;

  const rpt_filter_attr_t &s = rpt_filter_settings;
  EXPECT_EQ(std::vector<int>({s.match_typing, s.case_match, s.invert_order, s.sort_by_date, s.available}),
            (std::vector<int>{1, 1, 0, 1, 0}));
  EXPECT_EQ(columns(), (std::vector<Column>{{"-- Issue --", -1}, {"Title", 0}, {"Priority", 1}}));
  // The rank table has an entry for each of the group's seven attributes, in group order, with 0
  // for the unranked ones, while the column list above holds just the chosen columns.
  EXPECT_EQ(ranks(), (std::vector<Column>{{"Title", 2},
                                          {"Priority", 1},
                                          {"Platform", 0},
                                          {"Customer", 0},
                                          {"Due", 0},
                                          {"Seen", 0},
                                          {"State", 3}}));
  ASSERT_NE(Rpt_info, nullptr);
  // Points into the tables of this filter load. Later loads replace them, so the versions part
  // below reads Rpt_info again and does not use `v`.
  const attr_val_t *v = Rpt_info->attr_val;
  EXPECT_STREQ(v[0].text_string, "crash");
  EXPECT_EQ(flags(v[1], 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(flags(v[2], 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(v[3].checked, 1);
  EXPECT_STREQ(v[4].text_string, "01/02/2024 to 01/05/2024");
  EXPECT_EQ(flags(v[6], 3), (std::vector<int>{1, 1, 0}));
  // The text "01/02/2024 to 01/05/2024" becomes a range that includes its last day: from 00:00:00
  // on January 2 to 23:59:59 on January 5.
  EXPECT_EQ(Time_stamp[4].val1, utc(2024, 1, 2));
  EXPECT_EQ(Time_stamp[4].val2, utc(2024, 1, 5, 23, 59, 59));
  // A time attribute without dates gets the range from 0 to the largest time_t, so the filter sets
  // no real bound on it.
  EXPECT_EQ(Time_stamp[5].val1, 0);
  EXPECT_EQ(Time_stamp[5].val2, std::numeric_limits<time_t>::max());

  // The versions group's definition, its format found from there too.
  rig.use_group(Sources);
  char notes[] = "Release notes (Database)";
  l = load_in_place(RPT_DEFINITION, notes, 1);
  ASSERT_EQ(l.result, 0) << l.out << l.err;
  EXPECT_STREQ(notes, "Release notes");
  EXPECT_EQ(d.definition_locale, 1);
  EXPECT_STREQ(d.report_title, "Released files");
  EXPECT_EQ(load(RPT_FORMAT, std::string(d.format_label), d.format_locale).result, 0);
  EXPECT_STREQ(f.report_format, "File");
  l = load(RPT_FILTER, std::string(d.filter_label), d.filter_locale);
  ASSERT_EQ(l.result, 0) << l.out << l.err;
  EXPECT_EQ(l.err, "");
  // Checked as one list in this order, so that a switch read into the wrong field shows up next to
  // its neighbours.
  std::vector<int> tests = {s.use_regex, s.ignore_binary, s.binary, s.checked_in, s.checked_out,
                            s.by_me,     s.by_who,        s.trunk,  s.branch,     s.modified};
  EXPECT_EQ(tests, (std::vector<int>{1, 1, 0, 1, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(s.available, 3);
  EXPECT_STREQ(s.pattern, "\\.c$");
  EXPECT_STREQ(s.who, "ann,bob|carl");
  EXPECT_EQ(columns(), (std::vector<Column>{{"-- File name --", -1}, {"-- Latest version --", -3}, {"filetype", 0}}));
  EXPECT_EQ(ranks(), (std::vector<Column>{{"filetype", 1}, {"Reviewed", 0}, {"State", 2}}));
  EXPECT_EQ(flags(Rpt_info->attr_val[0], 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(Rpt_info->attr_val[1].checked, 2);
}

// Entries are found under the current group's prefix only, a nameless one
// under the kind's bare prefix; unknown keys are reported, keyless entries
// are not found, and every load replaces the engine's tables.
TEST_F(ReportsThroughServer, EntriesOfTheCurrentGroup)
{
  rig.use_group(Issues);
  // Both nameless definitions stand in the same file, so the title "Nameless" checked in the loop
  // proves that the group part of the prefix decided. The Keyless lines have nothing after the
  // colon, or a value behind an empty key.
  rig.write_defs("definitions.tester", "*.++ISSUES++.report_definition:\tReport.Report_title:\tNameless\n"
                                       "*.Sources.report_definition:\tReport.Report_title:\tOther group\n"
                                       "*.*.report_format.Old:\tReport.Format:\tHTML\n"
                                       "*.*.report_format.Old:\tReport.Colour:\tred\n"
                                       "*.*.report_format.Keyless:\n"
                                       "*.*.report_format.Keyless:\t\tFile\n");
  struct Row {
    const char *what;
    int kind;
    const char *name; // nullptr: no name
    int locale;
    int result;
    const char *err;
  } rows[] = {
      {"another group's filter", RPT_FILTER, "Released", 1, -1, ""},
      {"another group's definition", RPT_DEFINITION, "Release notes", 1, -1, ""},
      {"a nameless definition", RPT_DEFINITION, "", 0, 0, ""},
      {"no name at all", RPT_DEFINITION, nullptr, 0, 0, ""},
      {"an out-dated key", RPT_FORMAT, "Old", 0, 0, "get_rpt_setup: found out-dated filter entry Report.Colour:.\n"},
      {"lines without a key", RPT_FORMAT, "Keyless", 0, -1, ""},
      {"this group's filter", RPT_FILTER, "Urgent", 1, 0, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string id = r.name != nullptr ? r.name : "";
    std::vector<char> buf(id.begin(), id.end());
    buf.push_back('\0');
    // A null name and an empty one take separate rows but must reach the same nameless entry.
    Loaded l = load_in_place(r.kind, r.name != nullptr ? buf.data() : nullptr, r.locale);
    EXPECT_EQ(l.result, r.result);
    EXPECT_EQ(l.err, r.err);
    if (r.kind == RPT_DEFINITION && r.result == 0) {
      EXPECT_STREQ(rpt_definition_settings.report_title, "Nameless");
    }
  }
  // The last row loaded the filter "Urgent" with its three columns, so the tables are known to be
  // filled before the next load replaces them.
  ASSERT_EQ(Rpt_output_size, 3);

  ASSERT_EQ(load(RPT_FORMAT, "Tabbed", 1).result, 0);
  const int n = rig.desc.n;
  // Loading a mere format also resets both tables: n + 10 columns and n ranks, all "(none)" with
  // 0. With the seven attributes of this group that makes 17 columns.
  EXPECT_EQ(columns(), std::vector<Column>(static_cast<size_t>(n + 10), Column{"(none)", 0}));
  EXPECT_EQ(ranks(), std::vector<Column>(static_cast<size_t>(n), Column{"(none)", 0}));
}

// Filters loaded from the server test items of an issues group and of a
// versions group as the rows say.
TEST_F(ReportsThroughServer, LoadedFiltersTestItems)
{
  const std::vector<IssueRow> issues = issue_rows();
  const std::vector<SourceRow> sources = source_rows();
  std::string file;
  // Filter number k belongs to row k. The letters F and V keep the names of the two groups'
  // filters apart in the one file.
  for (size_t k = 0; k < issues.size(); k++)
    file += issue_filter("F" + std::to_string(k), issues[k].case_match, issues[k].values);
  for (size_t k = 0; k < sources.size(); k++)
    file += source_filter(Sources, "V" + std::to_string(k), sources[k].values);
  rig.write_defs(Personal, file);

  {
    // The inner block ends the life of this table before use_group(Sources) changes the
    // descriptors it was built from.
    rig.use_group(Issues);
    ItemTable table(rig.desc);
    issue_items(table);
    for (size_t k = 0; k < issues.size(); k++) {
      SCOPED_TRACE(issues[k].what);
      // A fresh capture in each round, so an error message is charged to the row that caused it.
      model::Capture err(2);
      EXPECT_EQ(load_and_test(rig, table, "F" + std::to_string(k), issues[k].matcher), issues[k].want);
      EXPECT_EQ(err.text(), "");
    }
    // Cleared while the table still exists, so that the rig keeps no pointer to items that go away
    // at the end of the block.
    rig.items = nullptr;
    rig.num_items = 0;
  }
  rig.use_group(Sources);
  ItemTable table(rig.desc);
  source_items(table);
  for (size_t k = 0; k < sources.size(); k++) {
    SCOPED_TRACE(sources[k].what);
    model::Capture err(2);
    // Versions rows all go through this one matcher, whereas each issue row brings its own.
    EXPECT_EQ(load_and_test(rig, table, "V" + std::to_string(k), rpt_filter_state_matcher), sources[k].want);
    EXPECT_EQ(err.text(), "");
  }
}

} // namespace
