// Check-in and check-out by the command-line client on a 2,000-line file.
// Check-in: 100 revisions, 20 lines changed in each, each put in by quarn
// -c ci (the quarn -c co and the edit before it are not timed), against
// CSSC's own get -e and delta of the same revisions on a second s-file in
// the same run, one revision of each in turn. Check-out: quarn -c co of an item at revision 300 against
// one at revision 10 (the un_co after each is not timed); CSSC's own get -p
// of the same two s-files is measured beside them. And quarn -c co of an
// item whose History holds 1,000 entries against one whose History holds
// 10, both at revision 10, in turns: what a History entry costs must not
// grow with the History.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "quarn_cli_rig.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

#include <chrono>
#include <tuple>

namespace {

using qnbench::build_sfile;
using qnbench::cssc;
using qnbench::quiet;

const int Lines = 2000;
const int Changed = 20;
const int Revisions = 100;

// Revision r of the text: its own 20 lines changed.
std::string revision(int r)
{
  return qnbench::source_revision(r, Lines, Lines / Changed);
}

// The texts of the prepared s-files: the first revision holds revision 0.
std::string first_text(int r)
{
  return revision(r == 1 ? 0 : r);
}

// A History of entries entries: check-outs and check-ins as the client
// records them, each check-in with a few lines of description and a linked
// issue (about 250 bytes an entry on average).
std::string history_of(int entries)
{
  std::string text;
  for (int i = 0; i < entries; i++) {
    const std::string version = "1." + std::to_string(i / 2 + 1);
    if (i % 2 == 0)
      text += "CHECK-OUT\tbench\t" + version + "\tActive\t2024/05/06,12:00:00\n##TITLE:  bench\n"
              "##NOTES: CHECKED OUT TO: /home/bench/work\n\n";
    else
      text += "CHECK-IN\tbench\t" + version + "\tActive\t2024/05/06,12:30:00\n##TITLE:  bench\n"
              "The spooler now splits a report of more than 500 pages into jobs of at most\n"
              "200 pages each, and waits for the printer to take one before it sends the next;\n"
              "a job the printer refuses is sent again once, then reported to its owner.\n"
              "##ISSUE:\tI...-..1\n\n";
  }
  return text;
}

struct Rig : qnbench::QuarnCliRig {
  bool ok = false;
  Rig()
  {
    const std::string archive = group + "/Archive";
    if (!build_sfile(archive, "ci.c", 1, first_text) || !build_sfile(archive, "r10.c", 10, first_text) ||
        !build_sfile(archive, "r300.c", 300, first_text))
      return;
    qnbench::write_text(group + "/Info/ci.c", qnbench::item_info(1, 1));
    qnbench::write_text(group + "/Info/r10.c", qnbench::item_info(10, 2));
    qnbench::write_text(group + "/Info/r300.c", qnbench::item_info(300, 3));
    for (const auto &[name, entries, id] : {std::tuple{"h10.c", 10, 4}, std::tuple{"h1000.c", 1000, 5}}) {
      std::filesystem::copy_file(archive + "/SCCS/s.r10.c", archive + "/SCCS/s." + std::string(name));
      qnbench::write_text(group + "/Info/" + name, qnbench::item_info(10, id));
      qnbench::write_text(group + "/History/" + name, history_of(entries));
    }
    ok = start();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// Revision i put in by quarn -c ci; the check-out and the edit before it
// are not timed. A failure text, or "".
std::string quarn_checkin(Rig &r, int i, double *seconds)
{
  if (r.quarn({"-c", "co", "-f", "ci.c", "-g", "alpha", "-t", "bench", "-o"}) != 0)
    return "quarn -c co failed";
  qnbench::write_text(r.work + "/ci.c", revision(i));
  const auto from = std::chrono::steady_clock::now();
  if (r.quarn({"-c", "ci", "-f", "ci.c", "-g", "alpha", "-t", "bench"}) != 0)
    return "quarn -c ci failed";
  *seconds = qnbench::seconds_since(from);
  return "";
}

// The same revision by CSSC's own get -e and delta; the edit between is not
// timed.
std::string raw_checkin(Rig &r, int i, double *seconds)
{
  const std::string sfile = "SCCS/s.raw.c";
  auto from = std::chrono::steady_clock::now();
  if (cssc(r.raw, "get", {"-e", sfile}) != 0)
    return "get -e failed";
  *seconds = qnbench::seconds_since(from);
  qnbench::write_text(r.raw + "/raw.c", revision(i));
  from = std::chrono::steady_clock::now();
  if (cssc(r.raw, "delta", {"-ybench", sfile}) != 0)
    return "delta failed";
  *seconds += qnbench::seconds_since(from);
  return "";
}

// The two sides' check-ins in turns (bench_turns.h): each round one
// revision of each, the side that goes first changing every round, so that
// a stall of the shared disk is as likely to meet either; made once, by the
// benchmark that runs first.
const qnbench::ProgramClientTurns &checkin_turns()
{
  static const qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = bench_rig();
    if (!r.ok) {
      made.failed = "the server, its daemon or CSSC did not serve";
      return made;
    }
    std::filesystem::create_directories(r.raw + "/SCCS");
    qnbench::write_text(r.raw + "/raw.c", revision(0));
    if (cssc(r.raw, "admin", {"-iraw.c", "SCCS/s.raw.c"}) != 0) {
      made.failed = "admin failed";
      return made;
    }
    std::filesystem::remove(r.raw + "/raw.c");
    made.make(Revisions, true, [&r](bool quarn, int round, double *seconds) {
      return quarn ? quarn_checkin(r, round, seconds) : raw_checkin(r, round, seconds);
    });
    return made;
  }();
  return t;
}

void BM_quarn_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, checkin_turns().program, checkin_turns().failed);
}
BENCHMARK(BM_quarn_checkins)->Iterations(Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_raw_cssc_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, checkin_turns().client, checkin_turns().failed);
}
BENCHMARK(BM_raw_cssc_checkins)->Iterations(Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

// One check-out of the item per iteration; its undoing is not timed.
void check_out_at(benchmark::State &state, const char *name)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemon or CSSC did not serve");
    return;
  }
  for (auto _ : state) {
    if (r.quarn({"-c", "co", "-f", name, "-g", "alpha", "-t", "bench", "-o"}) != 0) {
      state.SkipWithError("quarn -c co failed");
      return;
    }
    state.PauseTiming();
    if (r.quarn({"-c", "un_co", "-f", name, "-g", "alpha"}) != 0) {
      state.SkipWithError("quarn -c un_co failed");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_quarn_co_rev300(benchmark::State &state)
{
  check_out_at(state, "r300.c");
}
BENCHMARK(BM_quarn_co_rev300)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_quarn_co_rev10(benchmark::State &state)
{
  check_out_at(state, "r10.c");
}
BENCHMARK(BM_quarn_co_rev10)->Iterations(5)->Unit(benchmark::kMillisecond);

// The check-outs of the two items in turns (bench_turns.h), made once by
// the benchmark that runs first; the un_co after each is not timed.
const int History_rounds = 10;

const qnbench::ProgramClientTurns &history_turns()
{
  static qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = bench_rig();
    if (!r.ok) {
      made.failed = "the server, its daemon or CSSC did not serve";
      return made;
    }
    made.make(History_rounds, true, [&r](bool long_history, int, double *seconds) {
      const char *name = long_history ? "h1000.c" : "h10.c";
      const auto from = std::chrono::steady_clock::now();
      if (r.quarn({"-c", "co", "-f", name, "-g", "alpha", "-t", "bench", "-o"}) != 0)
        return std::string("quarn -c co failed");
      *seconds = qnbench::seconds_since(from);
      return std::string(r.quarn({"-c", "un_co", "-f", name, "-g", "alpha"}) != 0 ? "quarn -c un_co failed" : "");
    });
    return made;
  }();
  return t;
}

void BM_quarn_co_history1000(benchmark::State &state)
{
  qnbench::report_recorded_side(state, history_turns().program, history_turns().failed);
}
BENCHMARK(BM_quarn_co_history1000)->Iterations(History_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_quarn_co_history10(benchmark::State &state)
{
  qnbench::report_recorded_side(state, history_turns().client, history_turns().failed);
}
BENCHMARK(BM_quarn_co_history10)->Iterations(History_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void raw_get(benchmark::State &state, const char *name)
{
  Rig &r = bench_rig();
  const std::string sfile = r.group + "/Archive/SCCS/s." + name;
  for (auto _ : state)
    if (cssc(r.raw, "get", {"-p", sfile}) != 0) {
      state.SkipWithError("get -p failed");
      return;
    }
}

void BM_raw_get_rev300(benchmark::State &state)
{
  raw_get(state, "r300.c");
}
BENCHMARK(BM_raw_get_rev300)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_raw_get_rev10(benchmark::State &state)
{
  raw_get(state, "r10.c");
}
BENCHMARK(BM_raw_get_rev10)->Iterations(5)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("100 quarn -c ci of 2,000 lines / raw CSSC get -e and delta (aim <= 1.5)",
               "BM_quarn_checkins/iterations:100/manual_time", "BM_raw_cssc_checkins/iterations:100/manual_time");
QN_BENCH_RATIO("quarn -c co at revision 300 / at revision 10 (aim <= 1.5)", "BM_quarn_co_rev300/iterations:5",
               "BM_quarn_co_rev10/iterations:5");
QN_BENCH_RATIO("quarn -c co with a History of 1,000 entries / of 10 (aim <= 1.5)",
               "BM_quarn_co_history1000/iterations:10/manual_time", "BM_quarn_co_history10/iterations:10/manual_time");
QN_BENCH_RATIO("raw CSSC get -p at revision 300 / at revision 10 (for comparison)", "BM_raw_get_rev300/iterations:5",
               "BM_raw_get_rev10/iterations:5");

} // namespace

QN_BENCH_MAIN();
