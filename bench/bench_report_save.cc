// Saving one report filter rewrites the whole definitions file through the
// central server: one fetch, the backup store and the store of the new text.
// Cutting the old entry out and writing the new one must cost little beside
// those three transfers. The real central server holds a 1 MiB shared file
// of 500 filters; the baseline is one GET_DB_FILE and two PUT_DB_FILE of
// the same bytes on the same connection.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_connect.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"
#include "report_engine.h"
#include "report_save.h"

namespace {

constexpr int Entries = 500;
constexpr int Attributes = 17;
const char Group[] = "++ISSUES++";
const char Relative[] = "../Report_definitions/Database";

std::string filter_name(int n)
{
  char name[32];
  snprintf(name, sizeof name, "Filter_%03d", n);
  return name;
}

// The filter n as the writer stores it: six columns, the issues group's
// settings, one line per attribute.
std::string filter_entry(int n)
{
  std::string name = filter_name(n);
  std::string key = std::string("*.") + Group + ".report_filter." + name + ":\t";
  std::string out = std::string("*.") + Group + ".REPORT_FILTER_LABEL:\t" + name + "\n";
  for (int c = 0; c < 6; c++)
    out += key + "ReportOrder.Attribute_" + std::to_string(c * 4) + ":\t" + std::to_string(c * 4) + "\n";
  for (const char *s : {"Report.MatchTyping:\t0", "Report.CaseMatch:\t1", "Report.InvertOrder:\t0",
                        "Report.SortByModDate:\t1"})
    out += key + s + "\n";
  for (int i = 0; i < Attributes; i++)
    out += key + "Attribute_" + std::to_string(i) + ":\t" + std::to_string(i % 5) +
           (i % 2 == 0 ? "\t(crash|hang) in module [a-z]+ of release " + std::to_string(n) : "\tlow, high, ") + "\n";
  return out;
}

// The filter the Filter window would hand over for the entry 250.
rpt_entry_t saved_filter()
{
  rpt_entry_t e;
  for (int c = 0; c < 6; c++)
    e.filter.columns.push_back({"Attribute_" + std::to_string(c * 4), c * 4});
  e.filter.case_match = 1;
  for (int i = 0; i < Attributes; i++) {
    rpt_attribute_values_t a;
    a.label = "Attribute_" + std::to_string(i);
    a.sort_rank = i % 5;
    if (i % 2 == 0) {
      a.type = TEXT_FIELD;
      a.text = "(crash|hang) in module [a-z]+ of release 250";
    } else {
      a.type = ONE_OF_MANY;
      a.chosen = {"low", "high"};
    }
    e.filter.attributes.push_back(a);
  }
  return e;
}

// The server with one identified client connection and the shared file.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string text;
  rpt_entry_t entry = saved_filter();
  bool ok = false;

  Rig()
  {
    rig.make_group(Group);
    text = "# Shared report definitions\n";
    for (int n = 0; n < Entries; n++)
      text += filter_entry(n);
    if (text.size() < 950000 || text.size() > 1150000) {
      fprintf(stderr, "definitions file of %zu bytes\n", text.size());
      abort();
    }
    qnbench::write_text(rig.universe + "/Report_definitions/Database", text);
    setenv("USER", "bench", 1);
    if (!rig.start_lm() || !rig.start_server())
      return;
    int sock = rig.wait_greeting();
    if (sock < 0)
      return;
    // As connect_server leaves a client's connection.
    qn_no_delay(sock);
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    if (send_request(sock, r) != 0 || qn_send_string(sock, "benchhost bench Issues 1000 v5.4 0") != 0 ||
        qn_recv_num(sock, &k, &n) != 0 || n <= 0)
      return;
    set_db_sock(sock, 0, n);
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    Report_locale = RPT_LOCALE_DATABASE;
    ok = true;
  }
};

Rig &server_rig()
{
  static Rig r;
  return r;
}

void BM_SaveFilter(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    char id[] = "Filter_250";
    if (save_rpt_setup(id, RPT_FILTER, &r.entry) != 0) {
      state.SkipWithError(Rpt_error_msg);
      break;
    }
  }
}
BENCHMARK(BM_SaveFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the save's three transfers alone, of the same bytes.
void BM_FetchAndTwoStores(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  std::string bak = std::string(Relative) + ".BAK";
  for (auto _ : state) {
    char *buf = nullptr;
    if (qn_get_db_file(Relative, &buf) != 0 || qn_put_db_file(bak.c_str(), buf) != 0 ||
        qn_put_db_file(Relative, buf) != 0) {
      free(buf);
      state.SkipWithError("transfer failed");
      break;
    }
    free(buf);
  }
}
BENCHMARK(BM_FetchAndTwoStores)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("save one filter into a 1 MiB file of 500 / one fetch and two stores of it (aim <= 1.2)",
               "BM_SaveFilter/real_time", "BM_FetchAndTwoStores/real_time");

QN_BENCH_MAIN()
