// The web's filter engine over an issue table of 10,000 summaries: load a
// filter/sort file with five active selections (a choice, an x-of-many
// choice, a check box, a time range and a regular expression on the title,
// the first attribute, tested for every issue) and two sort positions, sort
// the table by it and validate every summary, as a page does on each
// request. The baseline is a plain qsort of the same pointers by name. The
// pattern is compiled once per load, not once per issue.
#include "bench_ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "cgi_request.h"
#include "filter_engine.h"
#include "qn_dirs.h"
#include "rules.h"

namespace {

constexpr int Issues = 10000;

const char *const Words[] = {"crash", "menu", "slow", "start", "hang", "typo", "help", "load", "save", "print",
                             "window", "icon", "font", "list", "sort", "filter", "report", "login", "page", "error"};

struct Fixture {
  std::vector<attr_desc_t *> descs;
  std::vector<file_summary_t *> items;
  // The table as a request fetches it; each round starts from it.
  std::vector<file_summary_t *> fetched;
  std::vector<file_summary_t *> table;
  std::string path;

  attr_desc_t *add(attr_type_t type, const char *label, std::vector<const char *> choices = {})
  {
    auto *d = static_cast<attr_desc_t *>(calloc(1, sizeof(attr_desc_t)));
    d->type = type;
    d->label = strdup(label);
    if (!choices.empty()) {
      d->l_info = static_cast<list_attr_desc_t *>(calloc(1, sizeof(list_attr_desc_t)));
      d->l_info->num_choices = static_cast<int>(choices.size());
      d->l_info->choice_string = static_cast<char **>(calloc(choices.size() + 1, sizeof(char *)));
      for (size_t i = 0; i < choices.size(); i++)
        d->l_info->choice_string[i] = strdup(choices[i]);
    }
    descs.push_back(d);
    return d;
  }

  Fixture()
  {
    add(TEXT_FIELD, "Title");
    add(ONE_OF_MANY, "Severity", {"Low", "Medium", "High", "Critical"});
    add(X_OF_MANY, "Platforms", {"linux", "mac", "windows", "bsd"});
    add(CHECK_BOX, "Urgent");
    add(TIME_STAMP, "Due");
    add(STATE, "State", {"new", "open", "fixed", "closed"});
    add(TEXT_FIELD, "Owner");
    descs.push_back(nullptr);
    std::mt19937 rng(11);
    for (int i = 0; i < Issues; i++) {
      auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
      char name[32];
      snprintf(name, sizeof name, "I..%d-%05d", static_cast<int>(rng() % 9), i);
      it->filename = strdup(name);
      it->last_modified_sec = 1700000000 + static_cast<time_t>(rng() % 1000000);
      it->num_states = static_cast<short>(1 + rng() % 4);
      it->attr_val = static_cast<attr_val_t *>(calloc(descs.size(), sizeof(attr_val_t)));
      std::string title;
      for (int w = 0; w < 5; w++)
        title += std::string(w ? " " : "") + Words[rng() % 20];
      it->attr_val[0].text_string = strdup(title.c_str());
      it->attr_val[1].oom_index = static_cast<short>(rng() % 4);
      it->attr_val[2].xom_selected = static_cast<qn_boolean_t *>(calloc(5, 1));
      for (int c = 0; c < 4; c++)
        it->attr_val[2].xom_selected[c] = rng() % 2;
      it->attr_val[3].checked = rng() % 4 != 0;
      it->attr_val[4].time_stamp = 1700000000 + static_cast<time_t>(rng() % 1000000);
      it->attr_val[6].text_string = strdup(("user" + std::to_string(rng() % 50)).c_str());
      items.push_back(it);
    }
    fetched = items;
    std::shuffle(fetched.begin(), fetched.end(), rng);
    table.resize(fetched.size() + 1);

    static char universe[] = "/bench/universe", group[] = "++ISSUES++";
    R_universe = universe;
    R_group = group;
    char dir[] = "/tmp/qnbenchfilter.XXXXXX";
    path = std::string(mkdtemp(dir)) + "/filter_sort.1";
    FILE *fp = fopen(path.c_str(), "w");
    fprintf(fp,
            "DATABASE\t%s\t%s\nSORT\tInvert\t0\nSORT\tMod_date\t0\nSORT\tCase\t0\n"
            "FILTER\tTitle\t0\tcrash\\|hang\\|slow\n"
            "FILTER\tSeverity\t1\tMedium,High,Critical\n"
            "FILTER\tPlatforms\t0\tlinux,mac,windows\n"
            "FILTER\tUrgent\t0\t1\n"
            "FILTER\tDue\t2\t1700050000,1700950000\n"
            "FILTER\tState\t0\t\n",
            universe, group);
    fclose(fp);
    // The engine's reports would go into the page: there is none here.
    cgiOutput = fopen("/dev/null", "w");
  }

  ~Fixture()
  {
    // Both release their vectors too: hand them copies of their own.
    auto **all = static_cast<file_summary_t **>(calloc(items.size() + 1, sizeof(file_summary_t *)));
    std::copy(items.begin(), items.end(), all);
    auto **attrs = static_cast<attr_desc_t **>(calloc(descs.size(), sizeof(attr_desc_t *)));
    std::copy(descs.begin(), descs.end(), attrs);
    qn_free_summary_array(attrs, all);
    qn_free_attr_desc_array(attrs);
    fclose(cgiOutput);
    cgiOutput = nullptr;
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }

  file_summary_t **fresh_table()
  {
    memcpy(table.data(), fetched.data(), fetched.size() * sizeof(file_summary_t *));
    table.back() = nullptr;
    return table.data();
  }
};

// The processor time of this thread, in seconds: what a side's work costs,
// whatever else the machine runs meanwhile.
double cpu_seconds()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Fixture &fixture()
{
  static Fixture f;
  return f;
}

int by_name(const void *a, const void *b)
{
  return strcmp((*static_cast<file_summary_t *const *>(a))->filename,
                (*static_cast<file_summary_t *const *>(b))->filename);
}

void BM_FilterAndSort(benchmark::State &state)
{
  Fixture &f = fixture();
  int passing = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    file_summary_t **table = f.fresh_table();
    int n = Issues;
    clear_filter_marks(table, n);
    if (set_selections_from_file(f.path.c_str(), f.descs.data(), static_cast<int>(f.descs.size()) - 1) != 0) {
      state.SkipWithError("the filter file did not load");
      break;
    }
    filter_sort_issues(&table, &n, f.descs.data(), static_cast<int>(f.descs.size()) - 1);
    passing = 0;
    for (int i = 0; i < n; i++)
      passing += validate_filter(table[i], f.descs.data(), static_cast<int>(f.descs.size()) - 1);
    benchmark::DoNotOptimize(passing);
    state.SetIterationTime(cpu_seconds() - start);
  }
  state.counters["passing"] = passing;
}
// Each side's processor time, the median of five runs: a spike of the
// machine's load weighs on one run, not on the figure.
BENCHMARK(BM_FilterAndSort)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_QsortByName(benchmark::State &state)
{
  Fixture &f = fixture();
  for (auto _ : state) {
    const double start = cpu_seconds();
    file_summary_t **table = f.fresh_table();
    qsort(table, Issues, sizeof(file_summary_t *), by_name);
    benchmark::DoNotOptimize(table);
    state.SetIterationTime(cpu_seconds() - start);
  }
}
BENCHMARK(BM_QsortByName)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("load, sort and validate 10,000 issues (five selections, one a regular expression, two sort positions) "
               "/ qsort of the same pointers by name",
               "BM_FilterAndSort/repeats:5/manual_time_median", "BM_QsortByName/repeats:5/manual_time_median");

QN_BENCH_MAIN()
