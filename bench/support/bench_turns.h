#ifndef QN_BENCH_TURNS_H
#define QN_BENCH_TURNS_H

// Two sides of a comparison measured in turns within one run, by the
// processor time of this process: the drawing both sides of a toolkit
// benchmark ask for is the X server's work, and the waits for it would
// count the machine's other load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qnbench {

// The seconds of wall-clock time since from.
inline double seconds_since(std::chrono::steady_clock::time_point from)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Each iteration runs both sides rounds times, each side going first in
// every other round, so that a change in the machine's load weighs on both
// alike; the iteration's time is the own side's runs alone. once(side,
// &seconds) runs one side and times it; false when it failed, which skips
// the benchmark with the failure text.
inline void time_in_turns(benchmark::State &state, bool own, int rounds,
                          const std::function<bool(bool side, double *seconds)> &once, const char *failure)
{
  for (auto _ : state) {
    double own_seconds = 0;
    bool ok = true;
    for (int round = 0; ok && round < rounds; round++) {
      const bool first = round % 2 == 0 ? own : !own;
      for (const bool side : {first, !first}) {
        double seconds = 0;
        ok = once(side, &seconds) && ok;
        if (side == own)
          own_seconds += seconds;
      }
    }
    if (!ok) {
      state.SkipWithError(failure);
      break;
    }
    state.SetIterationTime(own_seconds);
  }
}

// The baseline of a pair whose rounds the own side's benchmark timed in
// turn with its own, registered after it: each iteration reports the next
// recorded time, with bytes processed per iteration (0: none); missing is
// the failure text when fewer were recorded.
inline void replay_recorded_times(benchmark::State &state, const std::vector<double> &times, int64_t bytes,
                                  const char *missing)
{
  size_t i = 0;
  for (auto _ : state) {
    if (i >= times.size()) {
      state.SkipWithError(missing);
      break;
    }
    state.SetIterationTime(times[i++]);
  }
  if (bytes != 0)
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// One side of a pair whose rounds were made in turns before either
// benchmark ran: each iteration reports the next recorded time, and the
// median and longest round stand beside the mean. A failure text (the
// rounds could not be made), or fewer times than iterations, skips it.
inline void report_recorded_side(benchmark::State &state, const std::vector<double> &times,
                                 const std::string &failed)
{
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (i >= times.size()) {
      state.SkipWithError("fewer rounds were made than the benchmark asks for");
      return;
    }
    state.SetIterationTime(times[i++]);
  }
  if (times.empty())
    return;
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_ms"] = sorted[sorted.size() / 2] * 1e3;
  state.counters["max_ms"] = sorted.back() * 1e3;
}

// The rounds of a program's side and a client's, made in turns: each round
// one of each, the side that goes first changing every round. Both sides'
// rounds then spread over the same stretch of time, so that a stall of the
// shared disk (a flush waiting 0.1-2 s behind other work's write-back) is
// as likely to meet either side; one side's rounds after the other's could
// meet it on one side only. The rounds are made once, by whichever
// benchmark runs first; the other reports its side. failed holds why the
// rounds stopped, empty when all were made.
struct ProgramClientTurns {
  std::vector<double> program, client;
  std::string failed;

  // Makes the rounds, the program's side first in the odd rounds when
  // program_first_in_odd, in the even ones otherwise. once(program, round,
  // &seconds) runs one side's round and times it: a failure text, which
  // stops the rounds, or "".
  void make(int rounds, bool program_first_in_odd,
            const std::function<std::string(bool program, int round, double *seconds)> &once)
  {
    for (int round = 1; round <= rounds && failed.empty(); round++) {
      const bool program_first = (round % 2 != 0) == program_first_in_odd;
      for (const bool program_side : {program_first, !program_first}) {
        double seconds = 0;
        failed = once(program_side, round, &seconds);
        if (!failed.empty())
          break;
        (program_side ? program : client).push_back(seconds);
      }
    }
  }

  // The same with each round timed whole: side(program, round) runs one
  // side's round, a failure text or "".
  void make_timed(int rounds, bool program_first_in_odd,
                  const std::function<std::string(bool program, int round)> &side)
  {
    make(rounds, program_first_in_odd, [&side](bool program, int round, double *seconds) {
      const auto from = std::chrono::steady_clock::now();
      std::string failed = side(program, round);
      *seconds = seconds_since(from);
      return failed;
    });
  }
};

// The rounds of a pair made with make_timed once its rig serves; when it
// does not, none, with the failure text not_serving.
inline ProgramClientTurns timed_turns_when(bool serving, const char *not_serving, int rounds,
                                           const std::function<std::string(bool program, int round)> &side)
{
  ProgramClientTurns made;
  if (!serving)
    made.failed = not_serving;
  else
    made.make_timed(rounds, true, side);
  return made;
}

// Round trips over loopback connections to two peers (a real server and
// its baseline, or two requests of one server), in blocks made in turns
// with ProgramClientTurns: each round one block of the measured side's
// round trips and one of the baseline's, both connections open throughout.
// Two benchmarks run one after the other can meet a change of the
// machine's load, or of where the scheduler puts the two ends of a
// connection, in one half only, which swings their ratio 2-3x from one
// quiet pass to the next. trip(measured) makes one round trip of that side,
// false when it failed (failure then stops the rounds). The blocks' times:
// program holds the measured side's, client the baseline's.
inline ProgramClientTurns round_trips_in_turns(int rounds, int block, const std::function<bool(bool measured)> &trip,
                                               const char *failure)
{
  ProgramClientTurns turns;
  turns.make_timed(rounds, true, [&](bool measured, int) {
    for (int i = 0; i < block; i++)
      if (!trip(measured))
        return std::string(failure);
    return std::string();
  });
  return turns;
}

// The registration of such a benchmark: the median of five runs of one
// iteration each, so that a spike of the machine's load weighs on one run,
// not on the figure ("<name>/iterations:1/repeats:5/manual_time_median").
inline void median_of_five_runs(benchmark::internal::Benchmark *b)
{
  b->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace qnbench

#endif
