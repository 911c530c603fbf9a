// Reading an agent's response log into the output a command shows: a 20 MB
// log of 200,000 lines (blank runs and marker lines among them) appended to
// an output file, against grep dropping the marker lines of the same log into
// a file in the same run.
#include "bench_ratio.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_server.h"
#include "error_log.h"
#include "qn_diag.h"

namespace {

std::string temp_dir()
{
  char dir[] = "/tmp/qnbenchlog.XXXXXX";
  if (mkdtemp(dir) == nullptr)
    std::abort();
  return dir;
}

struct LogFiles {
  std::string dir = temp_dir();
  std::string master = dir + "/master.log";
  std::string log = dir + "/agent.log";
  std::string out = dir + "/out";

  LogFiles()
  {
    std::string text;
    text.reserve(21u << 20);
    const std::string body(96, 'r');
    for (int i = 0; i < 200000; i++) {
      if (i % 50 == 0)
        text += "****- 'step " + std::to_string(i) + "'\n";
      else if (i % 7 == 0)
        text += "\n";
      else
        text += "line " + std::to_string(i) + " " + body + "\n";
    }
    FILE *fp = fopen(master.c_str(), "w");
    if (fp == nullptr || fwrite(text.data(), 1, text.size(), fp) != text.size() || fclose(fp) != 0)
      std::abort();
  }
  ~LogFiles()
  {
    for (const std::string &f : {master, log, out})
      unlink(f.c_str());
    rmdir(dir.c_str());
  }
};

LogFiles &files()
{
  static LogFiles f;
  return f;
}

// The log as a response names it: a fresh link to the master each round
// (the reader removes the log it has read).
void fresh_log(const LogFiles &f)
{
  unlink(f.log.c_str());
  unlink(f.out.c_str());
  if (link(f.master.c_str(), f.log.c_str()) != 0)
    std::abort();
}

void BM_ParseResponseLog(benchmark::State &state)
{
  set_debug(0);
  LogFiles &f = files();
  qn_response_t response{};
  snprintf(response.log_file_name, sizeof response.log_file_name, "%s", f.log.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    fresh_log(f);
    state.ResumeTiming();
    if (parse_response_log_file(&response, f.out.c_str(), 1, 0) != 1) {
      state.SkipWithError("the log gave no output");
      break;
    }
  }
}
BENCHMARK(BM_ParseResponseLog)->Unit(benchmark::kMillisecond);

void BM_GrepMarkersOut(benchmark::State &state)
{
  LogFiles &f = files();
  const std::string command = "grep -v \"^\\*\\*\\*\\*- '\" '" + f.log + "' > '" + f.out + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fresh_log(f);
    state.ResumeTiming();
    if (system(command.c_str()) != 0) {
      state.SkipWithError("grep failed");
      break;
    }
  }
}
BENCHMARK(BM_GrepMarkersOut)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("response log read / grep of the log", "BM_ParseResponseLog", "BM_GrepMarkersOut");

QN_BENCH_MAIN()
