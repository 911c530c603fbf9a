// Error, debug and console output of a real program: which stream each
// kind reaches, the log copy, the time banner and the SIGUSR1 switch.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

const std::string Banner = R"(\n\*\*\*\*\*  \d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2} \*\*\*\*\*\n)";

std::string esc(const std::string &text)
{
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Whole-text match against literal pieces, banners ("BANNER") and banners
// that a slow machine may add ("BANNER?").
bool matches(const std::string &text, const std::vector<std::string> &pieces)
{
  std::string pattern;
  for (const std::string &p : pieces)
    pattern += (p == "BANNER") ? Banner : (p == "BANNER?") ? "(" + Banner + ")?" : esc(p);
  return std::regex_match(text, std::regex(pattern));
}

int count(const std::string &text, const std::string &piece)
{
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    n++;
  return n;
}

RunResult probe(const std::vector<std::string> &args, const Env &env = Env())
{
  std::vector<std::string> argv{bin("qn_probe_diag")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

// A run whose steps wait for given seconds; the probe ends with 3 when the
// machine stalled past a second it had to hit, and the run is repeated.
RunResult timed_probe(const std::vector<std::string> &args)
{
  RunResult r;
  for (int attempt = 0; attempt < 3; attempt++) {
    r = probe(args);
    if (r.status != 3)
      break;
  }
  return r;
}

} // namespace

TEST(DiagOutput, ErrorCarriesBannerAndLogCopy)
{
  TempDir d;
  std::string log = d.file("run.log");
  RunResult r = probe({"-log", log, "-debug", "e=first error", "d=debug text", "c=console text", "e=second"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(matches(r.err, {"BANNER", "first error\n", "second\n"})) << r.err;
  EXPECT_EQ(r.out, "debug text\nconsole text\n");
  EXPECT_TRUE(matches(read_file(log), {"BANNER", "first error\n", "debug text\n", "second\n"})) << read_file(log);
}

TEST(DiagOutput, BannerGoesWithTheFirstWriterOnly)
{
  // Debugging on before the log opens: the log's own debug line is the
  // first output and takes the banner; the error right after has none.
  TempDir d;
  std::string log = d.file("run.log");
  RunResult r = probe({"-debug", "-log", log, "e=first error"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(matches(r.out, {"BANNER", "logging_on: Into file '" + log + "'\n"})) << r.out;
  EXPECT_EQ(r.err, "first error\n");
  EXPECT_EQ(read_file(log), "first error\n");
}

TEST(DiagOutput, DebugTextOnlyWhileDebugging)
{
  struct Row {
    const char *name;
    std::vector<std::string> args;
    bool debug_all; // QUARN_DEBUG_ALL set to the empty text
    bool shown;
  } rows[] = {
    {"off", {"d=dbg"}, false, false},
    {"option", {"-debug", "d=dbg"}, false, true},
    {"env empty", {"d=dbg"}, true, true},
    {"env wins over set_debug(0)", {"debug=0", "d=dbg"}, true, true},
    {"switched off", {"-debug", "debug=0", "d=dbg"}, false, false},
    {"toggled on", {"toggle", "d=dbg"}, false, true},
    {"toggled twice", {"-debug", "toggle", "toggle", "d=dbg"}, false, true},
    {"toggled off", {"-debug", "toggle", "d=dbg"}, false, false},
  };
  for (const Row &row : rows) {
    Env env;
    if (row.debug_all)
      env.set("QUARN_DEBUG_ALL", "");
    RunResult r = probe(row.args, env);
    ASSERT_EQ(r.status, 0) << row.name;
    if (row.shown)
      EXPECT_TRUE(matches(r.out, {"BANNER", "dbg\n"})) << row.name << ": " << r.out;
    else
      EXPECT_EQ(r.out, "") << row.name;
    EXPECT_EQ(r.err, "") << row.name;
  }
}

// A value's control bytes are shown as blanks on every stream and in the
// log, so that text from a peer cannot end a line or forge another; the
// format's own line ends and the other conversions stay as printf makes them.
TEST(DiagOutput, ValuesCannotBreakTheLine)
{
  const std::string forged = "peer\r\n*****  2026/01/01,00:00:00 *****\nroot\tlogged in\x1b[0m\x7f";
  const std::string shown = "peer  *****  2026/01/01,00:00:00 ***** root logged in [0m \n";
  using Pieces = std::vector<std::string>;
  struct Row {
    const char *name;
    std::vector<std::string> steps;
    Pieces err, out, log;
  } rows[] = {
    {"error", {"e=" + forged}, {"BANNER", shown}, {}, {"BANNER", shown}},
    {"debug", {"-debug", "d=" + forged}, {}, {"BANNER", shown}, {"BANNER", shown}},
    {"console", {"c=" + forged}, {}, {shown}, {}},
    {"among other conversions", {"mixed=A\nb"}, {"BANNER", "[A b     |   A |A|42|000ff|7|-5|%]\n"}, {},
     {"BANNER", "[A b     |   A |A|42|000ff|7|-5|%]\n"}},
    {"a control byte alone", {"mixed=\x01"}, {"BANNER", "[        |     | |42|000ff|7|-5|%]\n"}, {},
     {"BANNER", "[        |     | |42|000ff|7|-5|%]\n"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    std::vector<std::string> args = {"-log", d.file("run.log")};
    args.insert(args.end(), row.steps.begin(), row.steps.end());
    RunResult r = probe(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.err, row.err)) << r.err;
    EXPECT_TRUE(matches(r.out, row.out)) << r.out;
    EXPECT_TRUE(matches(read_file(d.file("run.log")), row.log)) << read_file(d.file("run.log"));
  }
}

TEST(DiagOutput, UnwritableLogDoublesErrors)
{
  TempDir d;
  std::string log = d.file("no/such/dir/run.log");
  RunResult r = probe({"-log", log, "e=oops", "d=quiet"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(matches(r.err, {"BANNER", "logging_on: Unable to open '" + log + "'\n", "   Using stderr instead.\n",
                              "oops\n", "oops\n"}))
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(DiagOutput, EperrorNamesTheError)
{
  struct Row {
    std::vector<std::string> args;
    std::string err_line;
    std::string debug_line;
  } rows[] = {
    {{"errno=2", "p=opening x"}, "opening x: (2) No such file or directory\n", ""},
    {{"errno=2", "pnull"}, "EPERROR: (2) No such file or directory\n", ""},
    {{"errno=13", "pempty"}, "EPERROR: (13) Permission denied\n", ""},
    {{"errno=9999", "p=odd"}, "odd: (9999) UNKNOWN ERROR!\n", ""},
    {{"-debug", "errno=2", "p=opening x"}, "opening x: (2) No such file or directory\n",
     "GOT INTO EPERROR... 2 'opening x'\n"},
  };
  for (const Row &row : rows) {
    RunResult r = probe(row.args);
    ASSERT_EQ(r.status, 0);
    // The banner went with the debug line when there was one.
    if (row.debug_line.empty()) {
      EXPECT_TRUE(matches(r.err, {"BANNER", row.err_line})) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.err, row.err_line);
      EXPECT_TRUE(matches(r.out, {"BANNER", row.debug_line})) << r.out;
    }
  }
}

TEST(DiagBanner, NewBannerAfterFiveSecondsOfSilence)
{
  // Debug text suppressed at second 5 must not use up the banner.
  RunResult r = timed_probe({"start", "e=one", "at=4", "e=four", "at=5", "d=quiet", "e=five"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(matches(r.err, {"BANNER", "one\n", "four\n", "BANNER", "five\n"})) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(DiagBanner, DebugAndErrorShareThePause)
{
  RunResult r = timed_probe({"-debug", "start", "e=one", "at=5", "d=two", "e=three"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(matches(r.err, {"BANNER", "one\n", "three\n"})) << r.err;
  EXPECT_TRUE(matches(r.out, {"BANNER", "two\n"})) << r.out;
}

TEST(DebugSignal, EachSignalTogglesAndReportsOutsideTheLog)
{
  TempDir d;
  std::string log = d.file("server.log");
  Process p({bin("qn_probe_diag"), "-log", log, "catch", "serve"}, Env());
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait_for_out("ready\n"));

  p.signal(SIGUSR1);
  ASSERT_TRUE(p.wait_for_out("state -1\n")) << p.out();
  p.signal(SIGUSR1);
  ASSERT_TRUE(p.wait_for_out("state 0\n")) << p.out();
  p.signal(SIGUSR1);
  ASSERT_TRUE(wait_until([&] { return count(p.out(), "state -1\n") == 2; })) << p.out();
  p.stop();

  EXPECT_EQ(p.err(), "DEBUGGING SIGNALED ON\nDEBUGGING SIGNALED OFF\nDEBUGGING SIGNALED ON\n");
  std::string whack = "W H A C K !   Okay boss... debugging is now ";
  std::string out = p.out();
  EXPECT_TRUE(matches(out, {"ready\n", whack + "ON.\n", "BANNER", "debug state changed\n", "state -1\n",
                            whack + "OFF.\n", "state 0\n", whack + "ON.\n", "BANNER?", "debug state changed\n",
                            "state -1\n"}))
      << out;
  // Only the debug text went to the log.
  EXPECT_TRUE(matches(read_file(log), {"BANNER", "debug state changed\n", "BANNER?", "debug state changed\n"}))
      << read_file(log);
}

TEST(DebugSignal, WithoutTheCatcherTheSignalEndsTheProgram)
{
  Process p({bin("qn_probe_diag"), "serve"}, Env());
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait_for_out("ready\n"));
  p.signal(SIGUSR1);
  ASSERT_TRUE(p.wait(10000));
  EXPECT_EQ(p.term_signal(), SIGUSR1);
}
