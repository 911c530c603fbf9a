// A client merges the few items changed since its last fetch into the
// thousands it holds; that must cost about one sort of the held array, not
// a comparison of every pair.
#include "bench_ratio.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qn_server_conn.h"
#include "qn_sum_types.h"

namespace {

constexpr int Held = 20000;
constexpr int Changed = 20;

struct Fixture {
  attr_desc_t *desc[2] = {nullptr, nullptr};
  std::vector<std::string> names;
  file_summary_t **held = nullptr;

  Fixture()
  {
    set_server_status_flag();
    static text_attr_desc_t text = {60, 50, 0, 0};
    static char label[] = "Title";
    static attr_desc_t title = {TEXT_FIELD, label, nullptr, &text, nullptr, nullptr, nullptr, nullptr};
    desc[0] = &title;
    std::mt19937 rng(7);
    for (int i = 0; i < Held; i++)
      names.push_back("src/module" + std::to_string(i % 97) + "/file" + std::to_string(rng() % 1000000) + "_" +
                      std::to_string(i) + ".c");
    held = static_cast<file_summary_t **>(calloc(Held + 1, sizeof(file_summary_t *)));
    for (int i = 0; i < Held; i++)
      held[i] = make(names[static_cast<size_t>(i)]);
    qsort(held, Held, sizeof(file_summary_t *), qn_sum_cmp);
  }
  ~Fixture() { qn_free_summary_array(desc, held); }

  file_summary_t *make(const std::string &name)
  {
    file_summary_t *it = nullptr;
    make_new_item(&it, desc, 1);
    free(it->filename);
    it->filename = strdup(name.c_str());
    it->sortname = sortname(name.c_str());
    return it;
  }

  // Summaries of held items (changed) or of names not held yet (new).
  file_summary_t **received(int round, bool fresh)
  {
    auto **r = static_cast<file_summary_t **>(calloc(Changed + 1, sizeof(file_summary_t *)));
    for (int i = 0; i < Changed; i++) {
      size_t pick = static_cast<size_t>((round * 7919 + i * 997) % Held);
      r[i] = make(fresh ? names[pick] + ".new" + std::to_string(round) : names[pick]);
    }
    return r;
  }
};

void merge_rounds(benchmark::State &state, bool fresh)
{
  Fixture f;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    file_summary_t **recv = f.received(round++, fresh);
    state.ResumeTiming();
    sum_merge(&f.held, &recv, f.desc);
    benchmark::DoNotOptimize(f.held);
  }
}

void BM_MergeChanged(benchmark::State &state)
{
  merge_rounds(state, false);
}
BENCHMARK(BM_MergeChanged)->Unit(benchmark::kMicrosecond);

void BM_MergeNew(benchmark::State &state)
{
  merge_rounds(state, true);
}
BENCHMARK(BM_MergeNew)->Unit(benchmark::kMicrosecond);

// Baseline: one qsort of the held pointers by sort key, from the order a
// client holds them in (key order after its last merge).
void BM_QsortHeld(benchmark::State &state)
{
  Fixture f;
  std::vector<file_summary_t *> copy(f.held, f.held + Held);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(f.held, f.held + Held, copy.begin());
    state.ResumeTiming();
    qsort(copy.data(), Held, sizeof(file_summary_t *), qn_sum_cmp);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_QsortHeld)->Unit(benchmark::kMicrosecond);

} // namespace

QN_BENCH_RATIO("merge 20 changed into 20,000 / qsort of 20,000", "BM_MergeChanged", "BM_QsortHeld");
QN_BENCH_RATIO("merge 20 new into 20,000 / qsort of 20,000", "BM_MergeNew", "BM_QsortHeld");

QN_BENCH_MAIN()
