#ifndef OUTPUT_RIG_H
#define OUTPUT_RIG_H

// The report writers' tests: a format, output columns and a definition set
// in the engine as a load leaves them, a group of the test's own attributes
// with its items, and the report file read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "item_table.h"
#include "model_fixture.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "report_engine.h"
#include "report_filter.h"

namespace reportrig {

// A format as the definitions reader leaves it (delimiters still escaped).
struct Format {
  std::string kind = "File";
  std::string fs = "\\t", rs = "\\n", vs, is = ", ";
  std::string title, header, footer, date = "%m/%d/%Y";
  int seq = 0, total = 0, count = 0, sum = 0, min = 0, max = 0, avg = 0, state_avg = 0, numeric = 0, names = 0;
  int chart_width = 0, chart_height = 0;
};

inline void set_format(const Format &f)
{
  rpt_format_t &s = rpt_format_settings;
  snprintf(s.report_format, sizeof s.report_format, "%s", f.kind.c_str());
  rpt_set_text(&s.fs, f.fs.c_str());
  rpt_set_text(&s.rs, f.rs.c_str());
  rpt_set_text(&s.vs, f.vs.c_str());
  rpt_set_text(&s.is, f.is.c_str());
  rpt_set_text(&s.title, f.title.c_str());
  rpt_set_text(&s.header, f.header.c_str());
  rpt_set_text(&s.footer, f.footer.c_str());
  rpt_set_text(&s.date_format, f.date.c_str());
  s.seq = f.seq;
  s.total = f.total;
  s.count = f.count;
  s.sum = f.sum;
  s.min = f.min;
  s.max = f.max;
  s.avg = f.avg;
  s.state_avg = f.state_avg;
  s.numeric_values = f.numeric;
  s.attr_names = f.names;
  s.chart_width = f.chart_width;
  s.chart_height = f.chart_height;
}

using Columns = std::vector<std::pair<std::string, int>>;

// Output columns: label and stored type.
inline void set_columns(const Columns &cols)
{
  rpt_new_output_table(static_cast<int>(cols.size()) + 10);
  for (size_t c = 0; c < cols.size(); c++) {
    rpt_set_text(&Rpt_output[c].label, cols[c].first.c_str());
    Rpt_output[c].type = cols[c].second;
  }
  Rpt_output_size = static_cast<int>(cols.size());
}

inline void set_definition(const std::string &title, const std::string &description)
{
  rpt_set_text(&rpt_definition_settings.report_title, title.c_str());
  rpt_set_text(&rpt_definition_settings.report_description, description.c_str());
}

// A group of the given attributes made current, its descriptors read, and
// the engine bound to them and to the table's items, without a filter.
class OutputRig {
 public:
  OutputRig(const std::string &group, const std::string &attributes)
  {
    setenv("USER", "tester", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    // A client of the universe: nothing here asks the server's clock.
    setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
    setenv("QUARN_HOME", u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
    setenv("QUARN_TMP", u.tmp.c_str(), 1);
    EXPECT_EQ(qn_dir_prep(), 0);
    u.make_group(group);
    EXPECT_EQ(qn_set_group(group.c_str()), 0);
    qntest::write_file(std::string(qn_table_dir()) + "/Attributes", attributes);
    EXPECT_EQ(desc.read(is_issues_group(group.c_str())), 0);
    table = std::make_unique<ItemTable>(desc);
    free_rpt_info();
    // No filter: no sort ranks, the natural order.
    rpt_new_attr_order_table(0);
    rpt_filter_settings.invert_order = 0;
    rpt_filter_settings.sort_by_date = 0;
    set_rpt_filter_sort_func(nullptr);
    prime_rpt_filter(nullptr, &items, &num_items, &desc.a, &desc.n);
    EXPECT_EQ(rpt_filter(1, nullptr), 1);
    set_definition("", "");
  }
  ~OutputRig()
  {
    set_rpt_filter_sort_func(nullptr);
    table.reset();
    Rpt_Attr_desc = nullptr;
    Rpt_Num_attr = 0;
  }

  // Binds the engine to the table as it is now.
  void bind()
  {
    items = table->array();
    num_items = table->count();
  }
  // Writes the report with the settings made so far; the file's text ("" when
  // none was written).
  std::string run(int want = 1)
  {
    bind();
    std::string path = out.file("report");
    remove(path.c_str());
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    EXPECT_EQ(rpt_filter(0, name.data()), want) << Rpt_error_msg;
    return qntest::file_exists(path) ? qntest::read_file(path) : "";
  }
  bool written() const { return qntest::file_exists(out.file("report")); }

  qntest::TempUniverse u;
  model::Descs desc;
  std::unique_ptr<ItemTable> table;
  file_summary_t **items = nullptr;
  int num_items = 0;
  qntest::TempDir out{"qnrptout"};
};

} // namespace reportrig

#endif
