// Loading one saved report filter fetches the whole definitions file from
// the central server; finding and reading the entry must cost little beside
// the fetch. A 2 MB file of 500 filters of a 40-attribute issues group is
// served over loopback by a child standing in for the server, which reads
// the file from disk for every fetch and answers the clock requests of the
// filter's value record.
#include "bench_ratio.h"
#include "report_bench.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "sock_transfer.h"

namespace {

constexpr int Entries = 500;
constexpr int Attributes = 40;
const char Relative[] = "../Report_definitions/Database";

std::string attribute_type(int i)
{
  static const char *const types[] = {"TEXT_FIELD", "ONE_OF_MANY", "X_OF_MANY", "CHECK_BOX", "TIME_STAMP"};
  return i == Attributes - 1 ? "STATE" : types[i % 5];
}

std::string attributes_file()
{
  std::string out;
  for (int i = 0; i < Attributes; i++) {
    std::string type = attribute_type(i), label = "Attribute_" + std::to_string(i);
    if (type == "TEXT_FIELD")
      out += type + "\t" + label + "\t80\n";
    else if (type == "ONE_OF_MANY")
      out += type + "\t" + label + "\tlow,medium,high,urgent\n";
    else if (type == "X_OF_MANY")
      out += type + "\t" + label + "\tlinux,mac,bsd,windows\n";
    else if (type == "CHECK_BOX")
      out += type + "\t" + label + "\tno\n";
    else if (type == "TIME_STAMP")
      out += type + "\t" + label + "\t%m/%d/%Y\n";
    else
      out += type + "\t" + label + "\tnew,open,fixed,closed\n";
  }
  return out;
}

// One filter as the report designer writes it: ten columns, the settings
// keys of an issues group, then one line per attribute.
std::string filter_entry(int n)
{
  char name[32];
  snprintf(name, sizeof name, "Filter_%03d", n);
  std::string prefix = std::string("*.++ISSUES++.report_filter.") + name + ":\t";
  std::string out = std::string("*.++ISSUES++.REPORT_FILTER_LABEL:\t") + name + "\n";
  for (int c = 0; c < 10; c++)
    out += prefix + "ReportOrder.Attribute_" + std::to_string(c * 3) + ":\t" + std::to_string(c * 3) + "\n";
  for (const char *key : {"Report.MatchTyping:\t0", "Report.CaseMatch:\t1", "Report.InvertOrder:\t0",
                          "Report.SortByModDate:\t1"})
    out += prefix + key + "\n";
  for (int i = 0; i < Attributes; i++) {
    std::string type = attribute_type(i), value;
    if (type == "TEXT_FIELD")
      value = "(crash|hang|timeout) in module [a-z]+ of release " + std::to_string(n);
    else if (type == "ONE_OF_MANY")
      value = "low, high, ";
    else if (type == "X_OF_MANY")
      value = "linux, bsd, ";
    else if (type == "CHECK_BOX")
      value = "1:";
    else if (type == "TIME_STAMP")
      value = "01/02/2024 to 01/05/2024";
    else
      value = "new, open, ";
    out += prefix + "Attribute_" + std::to_string(i) + ":\t" + std::to_string(i % 5) + "\t" + value + "\n";
  }
  return out;
}

struct Fixture : qnbench::report::ServedUniverse {
  attr_desc_t **desc = nullptr;
  int num = 0;
  file_summary_t **items = nullptr;
  int num_items = 0;

  Fixture() : ServedUniverse(true)
  {
    const std::string universe = root + "/universe";
    qn_dir_prep();
    qn_set_group("++ISSUES++");
    std::ofstream(std::string(qn_table_dir()) + "/Attributes") << attributes_file();
    if (qn_read_attr_desc_array(&desc, &num, 1, 0) != 0 || num != Attributes)
      abort();

    std::string text = "# Report definitions\n";
    for (int n = 0; n < Entries; n++)
      text += filter_entry(n);
    if (text.size() < 1900000 || text.size() > 2200000) {
      fprintf(stderr, "definitions file of %zu bytes\n", text.size());
      abort();
    }
    std::ofstream(universe + "/Report_definitions/Database", std::ios::binary) << text;

    compress_data_disable(0);
    if (!start_serving())
      abort();
    prime_rpt_filter(nullptr, &items, &num_items, &desc, &num);
    rpt_filter(1, nullptr);
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

void BM_LoadFilter(benchmark::State &state)
{
  fixture();
  for (auto _ : state) {
    char id[] = "Filter_250";
    if (get_rpt_setup("Issues", id, RPT_FILTER, 1) != 0)
      state.SkipWithError("filter not loaded");
    benchmark::DoNotOptimize(Rpt_info);
  }
}
BENCHMARK(BM_LoadFilter)->Unit(benchmark::kMicrosecond);

// Baseline: the fetch of the same file alone.
void BM_FetchFile(benchmark::State &state)
{
  fixture();
  for (auto _ : state) {
    char *buf = nullptr;
    if (qn_get_db_file(Relative, &buf) != 0)
      state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(buf);
    free(buf);
  }
}
BENCHMARK(BM_FetchFile)->Unit(benchmark::kMicrosecond);

} // namespace

QN_BENCH_RATIO("load one filter of 500 from a 2 MB definitions file / fetch of the file", "BM_LoadFilter",
               "BM_FetchFile");

QN_BENCH_MAIN()
