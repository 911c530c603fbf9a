#ifndef REPORT_RIG_H
#define REPORT_RIG_H

// A universe with an issues group and a versions group, their report
// definitions files, and the report engine bound to the current group's
// descriptors. The definitions files are served to the reader by a scripted
// central server that answers each fetch with the file as it is on disk, or
// by the real server of a universe the rig is given.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "../client/script_peer.h"
#include "model_fixture.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "report_definitions.h"
#include "report_engine.h"

namespace reportrig {

using scriptpeer::num;
using scriptpeer::req;
using scriptpeer::str;
using scriptpeer::Talk;

inline const char *const Issues = "++ISSUES++";
inline const char *const Sources = "Sources";

inline const char *const Issue_attrs =
    "TEXT_FIELD\tTitle\t60\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
    "X_OF_MANY\tPlatform\tlinux,mac,bsd\n"
    "CHECK_BOX\tCustomer\tno\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\n"
    "TIME_STAMP\tSeen\t%m/%d/%Y %H:%M\n"
    "STATE\tState\tnew,open,closed\n";

inline const char *const Source_attrs =
    "ONE_OF_MANY\tfiletype\ttext,binary,script\n"
    "CHECK_BOX\tReviewed\tyes\n"
    "STATE\tState\tdev,test,prod\n";

// The shared file as the report designer writes it: labels, a default, a
// format, and a filter and a definition of each group.
inline const char *const Shared_defs =
    "# Report definitions\n"
    "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
    "*.*.REPORT_FORMAT_DEFAULT:\tTabbed\n"
    "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
    "*.*.report_format.Tabbed:\tReport.Numeric_values:\t1\n"
    "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
    "*.*.report_format.Tabbed:\tReport.Sequence:\t1\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Count:\t2\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Sum:\t3\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Min:\t4\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Max:\t5\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Avg:\t6\n"
    "*.*.report_format.Tabbed:\tReport.Summary.StateAvg:\t7\n"
    "*.*.report_format.Tabbed:\tReport.Summary.Total:\t8\n"
    "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
    "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
    "*.*.report_format.Tabbed:\tReport.Item_delim:\t, \n"
    "*.*.report_format.Tabbed:\tReport.Value_delim:\t\"\n"
    "*.*.report_format.Tabbed:\tReport.Title:\t<H1><<QUARN_REPORT_TITLE>></H1>\n"
    "*.*.report_format.Tabbed:\tReport.Header:\tOpen work\n"
    "*.*.report_format.Tabbed:\tReport.Footer:\tEnd of <<DATE>>\n"
    "*.*.report_format.Tabbed:\tReport.Date_format:\t%m/%d/%Y\n"
    "*.*.report_format.Tabbed:\tReport.ChartWidth:\t640\n"
    "*.*.report_format.Tabbed:\tReport.ChartHeight:\t480\n"
    "*.++ISSUES++.REPORT_FILTER_LABEL:\tUrgent\n"
    "*.++ISSUES++.report_filter.Urgent:\tReportOrder.-- Issue --:\t-1\n"
    "*.++ISSUES++.report_filter.Urgent:\tReportOrder.Title:\t0\n"
    "*.++ISSUES++.report_filter.Urgent:\tReportOrder.Priority:\t1\n"
    "*.++ISSUES++.report_filter.Urgent:\tReport.MatchTyping:\t1\n"
    "*.++ISSUES++.report_filter.Urgent:\tReport.CaseMatch:\t1\n"
    "*.++ISSUES++.report_filter.Urgent:\tReport.InvertOrder:\t0\n"
    "*.++ISSUES++.report_filter.Urgent:\tReport.SortByModDate:\t1\n"
    "*.++ISSUES++.report_filter.Urgent:\tTitle:\t2\tcrash\n"
    "*.++ISSUES++.report_filter.Urgent:\tPriority:\t1\tLow, High, \n"
    "*.++ISSUES++.report_filter.Urgent:\tPlatform:\t0\t*\n"
    "*.++ISSUES++.report_filter.Urgent:\tCustomer:\t0\t1:\n"
    "*.++ISSUES++.report_filter.Urgent:\tDue:\t0\t01/02/2024 to 01/05/2024\n"
    "*.++ISSUES++.report_filter.Urgent:\tSeen:\t0\t*\n"
    "*.++ISSUES++.report_filter.Urgent:\tState:\t3\tnew, open, \n"
    "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tWeekly issues\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.Report_description:\tUrgent work of the week\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.Format:\tTabbed\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.Filter:\tUrgent\t1\n"
    "*.++ISSUES++.report_definition.Weekly:\tReport.FilterLocale:\t1\n"
    "*.Sources.REPORT_FILTER_LABEL:\tReleased\n"
    "*.Sources.report_filter.Released:\tReportOrder.-- File name --:\t-1\n"
    "*.Sources.report_filter.Released:\tReportOrder.-- Latest version --:\t-3\n"
    "*.Sources.report_filter.Released:\tReportOrder.filetype:\t0\n"
    "*.Sources.report_filter.Released:\tReport.MatchTyping:\t0\n"
    "*.Sources.report_filter.Released:\tReport.Use_RegEx:\t1\n"
    "*.Sources.report_filter.Released:\tReport.Ignore_Binary:\t1\n"
    "*.Sources.report_filter.Released:\tReport.Binary:\t0\n"
    "*.Sources.report_filter.Released:\tReport.RegEx:\t\\.c$\n"
    "*.Sources.report_filter.Released:\tReport.CheckedIn:\t1\n"
    "*.Sources.report_filter.Released:\tReport.CheckedOut:\t0\n"
    "*.Sources.report_filter.Released:\tReport.CheckedOutByMe:\t0\n"
    "*.Sources.report_filter.Released:\tReport.CheckedOutByWho:\t1\n"
    "*.Sources.report_filter.Released:\tReport.ByWho:\tann,bob|carl\n"
    "*.Sources.report_filter.Released:\tReport.Trunk:\t1\n"
    "*.Sources.report_filter.Released:\tReport.Branch:\t0\n"
    "*.Sources.report_filter.Released:\tReport.Modified:\t0\n"
    "*.Sources.report_filter.Released:\tReport.ModDate:\t01/01/2024, 00:00:00 to 12/31/2024, 23:59:59\n"
    "*.Sources.report_filter.Released:\tfiletype:\t1\ttext, script, \n"
    "*.Sources.report_filter.Released:\tReviewed:\t0\t2:\n"
    "*.Sources.report_filter.Released:\tState:\t2\tprod, \n"
    "*.Sources.REPORT_DEFINITION_LABEL:\tRelease notes\n"
    "*.Sources.report_definition.Release notes:\tReport.Report_title:\tReleased files\n"
    "*.Sources.report_definition.Release notes:\tReport.Format:\tTabbed\n"
    "*.Sources.report_definition.Release notes:\tReport.FormatLocale:\t1\n"
    "*.Sources.report_definition.Release notes:\tReport.Filter:\tReleased\t1\n"
    "*.Sources.report_definition.Release notes:\tReport.FilterLocale:\t1\n";

// A column of the loaded report's output or sort order: its label
// ("(none)" without one) and its type or sort value.
struct Column {
  std::string label;
  int type;
  bool operator==(const Column &o) const { return label == o.label && type == o.type; }
};

inline std::vector<Column> columns()
{
  std::vector<Column> out;
  for (int i = 0; i < Rpt_output_size; i++)
    out.push_back({Rpt_output[i].label != nullptr ? Rpt_output[i].label : "(none)", Rpt_output[i].type});
  return out;
}

inline std::vector<Column> ranks()
{
  std::vector<Column> out;
  for (int i = 0; i < Rpt_Attr_order_size; i++)
    out.push_back(
        {Rpt_Attr_order[i].label != nullptr ? Rpt_Attr_order[i].label : "(none)", Rpt_Attr_order[i].sort_val});
  return out;
}

// The first n selection flags of a value.
inline std::vector<int> flags(const attr_val_t &v, int n)
{
  return std::vector<int>(v.xom_selected, v.xom_selected + n);
}

// Seconds of a time written in UTC.
inline time_t utc(int y, int mon, int d, int h = 0, int min = 0, int s = 0)
{
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  return timegm(&tm);
}

// Where a rig's files are.
struct Places {
  std::string universe, home, license, tmp;
};

class ReportRig {
 public:
  // The server's clock as the scripted server gives it.
  static constexpr int32_t Server_time = 1700000000;

  // Places of its own under a temporary directory.
  ReportRig() : ReportRig(Places{}) {}
  // The given places (those of a real server's universe).
  explicit ReportRig(const Places &given)
      : places_(given.universe.empty()
                    ? Places{root_.file("universe"), root_.file("home"), root_.file("license"), root_.file("tmp")}
                    : given)
  {
    // No ports of its own: only the scripted server listens.
    for (const std::string &d : {home(), universe() + "/DOMAIN_01", license(), work()})
      std::filesystem::create_directories(d);
    setenv("QUARN_UNIVERSE_DIR", universe().c_str(), 1);
    setenv("QUARN_HOME", home().c_str(), 1);
    setenv("QUARN_LICENSE_DIR", license().c_str(), 1);
    setenv("QUARN_TMP", work().c_str(), 1);
    setenv("USER", "tester", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(qn_dir_prep(), 0);
    for (const char *group : {Issues, Sources})
      for (const char *sub : {"Archive", "History", "Info", "Tables", "Latest", "Glyphs"})
        std::filesystem::create_directories(universe() + "/DOMAIN_01/" + group + "/" + sub);
    qntest::write_file(universe() + "/DOMAIN_01/" + Issues + "/Tables/Attributes", Issue_attrs);
    qntest::write_file(universe() + "/DOMAIN_01/" + Sources + "/Tables/Attributes", Source_attrs);
    write_defs("Database", Shared_defs);
  }
  ~ReportRig()
  {
    free_rpt_info();
    Rpt_Attr_desc = nullptr;
    Rpt_Num_attr = 0;
  }

  // Makes the group current and binds the engine to its descriptors.
  void use_group(const char *group)
  {
    ASSERT_EQ(qn_set_group(group), 0);
    free_rpt_info();
    ASSERT_EQ(desc.read(is_issues_group(group)), 0);
    prime_rpt_filter(nullptr, &items, &num_items, &desc.a, &desc.n);
    ASSERT_EQ(rpt_filter(1, nullptr), 1);
  }

  std::string universe() const { return places_.universe; }
  std::string home() const { return places_.home; }
  std::string license() const { return places_.license; }
  std::string work() const { return places_.tmp; }
  std::string defs_path(const std::string &file) const { return universe() + "/Report_definitions/" + file; }
  void write_defs(const std::string &file, const std::string &text) const { qntest::write_file(defs_path(file), text); }

  // What one load asks of the server: the file, then for a filter the
  // server's clock for the new value record and, in an issues group, for
  // the approval stamp the Info-file reader gives its first state.
  std::vector<Talk> load_talk(const std::string &file, bool filter) const
  {
    std::vector<Talk> talk;
    std::string path = defs_path(file);
    std::string answer = qntest::file_exists(path) ? num(0) + str(qntest::read_file(path)) : num(1);
    talk.push_back({req(GET_DB_FILE) + str("../Report_definitions/" + file), answer});
    if (filter)
      talk.push_back({req(SERVER_TIME), num(Server_time)});
    if (filter && is_issues_group(qn_group_name()))
      talk.push_back({req(SERVER_TIME), num(Server_time)});
    return talk;
  }

  model::Descs desc;
  file_summary_t **items = nullptr;
  int num_items = 0;

 private:
  qntest::TempDir root_{"qnrpt"};
  Places places_;
};

// The value file a filter load named in its debug output ("" when none).
inline std::string value_file(const std::string &out)
{
  const std::string head = "Saving attributes to ";
  size_t at = out.find(head);
  if (at == std::string::npos)
    return "";
  size_t end = out.find(".\n", at);
  return out.substr(at + head.size(), end - at - head.size());
}

// One load through the scripted server, with its debug and error output.
struct Loaded {
  int result;
  std::string out, err;
};

// Runs the loads on one connection; each entry's talk is what its load must
// send. The peer must have seen exactly those bytes.
struct Step {
  std::vector<Talk> talk;
  std::function<int()> load;
};

inline std::vector<Loaded> run_loads(const std::vector<Step> &steps)
{
  scriptpeer::ScriptPeer peer;
  for (const Step &s : steps)
    scriptpeer::play(peer, s.talk);
  std::vector<Loaded> out;
  EXPECT_TRUE(peer.connect());
  for (const Step &s : steps) {
    set_debug(1);
    model::Capture o(1), e(2);
    int r = s.load();
    std::string err = e.text();
    set_debug(0);
    out.push_back({r, o.text(), err});
  }
  EXPECT_EQ(peer.finish(), peer.wanted());
  return out;
}

} // namespace reportrig

#endif
