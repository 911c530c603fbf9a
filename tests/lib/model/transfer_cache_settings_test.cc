// The send cache's size settings, read once per process: each row runs the
// probe program with its own environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// One run of the probe: the variables to set, the arguments after the program name, and the exact
// standard output expected once the banners are stripped.
struct Row {
  const char *name;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  std::string out;
};

// Starts a new process for each row, since a setting that is read once would otherwise carry over
// to the rows after it. The exit status must be 0 even where a setting is ignored, and a failed
// check shows the probe's error output.
void run_rows(const std::vector<Row> &rows)
{
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Env env;
    for (const auto &[k, v] : row.env)
      env.set(k, v);
    std::vector<std::string> argv{bin("qn_cache_probe")};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    RunResult r = run(argv, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(model::strip_banners(r.out), row.out) << r.err;
  }
}

// Growth: the needed size plus the base, announced in the debug output.
TEST(TransferCacheSettings, Growth)
{
  // The base is 102400 unless a larger number is set. One byte past it gives 102401 + 102400 =
  // 204801. The second append of 250000 needs 500000 in all, more than the 352400 held, so the
  // cache grows to 500000 + 102400 = 602400.
  run_rows({
      {"fits the base", {}, {"grow", "1000"}, "result 0\n"},
      {"exactly the base", {}, {"grow", "102400"}, "result 0\n"},
      {"one past the base", {}, {"grow", "102401"}, "Increasing cache size to 204801.\nresult 0\n"},
      {"large append", {}, {"grow", "250000"}, "Increasing cache size to 352400.\nresult 0\n"},
      {"grows again", {}, {"grow", "250000", "250000"},
       "Increasing cache size to 352400.\nIncreasing cache size to 602400.\nresult 0\n"},
      {"larger base", {{"QUARN_SERVER_CACHE", "200000"}}, {"grow", "250000"},
       "Increasing cache size to 450000.\nresult 0\n"},
      {"larger base holds more", {{"QUARN_SERVER_CACHE", "200000"}}, {"grow", "150000"}, "result 0\n"},
      {"smaller base ignored", {{"QUARN_SERVER_CACHE", "1000"}}, {"grow", "250000"},
       "Increasing cache size to 352400.\nresult 0\n"},
      {"base not a number", {{"QUARN_SERVER_CACHE", "lots"}}, {"grow", "250000"},
       "Increasing cache size to 352400.\nresult 0\n"},
  });
}

// Slices as a packet peer counts them: two headers, then the bytes cut at
// the slice size.
TEST(TransferCacheSettings, Slices)
{
  const std::string headers = "record 16\nrecord 16\n";
  // 256010 is 2 * 102404 + 51202, hence two full records and a remainder. With a setting of 102400
  // or 5000 the 150000 bytes go as one record, just as they do with nothing set.
  run_rows({
      {"two and a half slices", {{"QUARN_SERVER_XFER_SIZE", "102404"}}, {"slices", "256010"},
       headers + "record 102404\nrecord 102404\nrecord 51202\nresult 0\n"},
      {"exactly one slice", {{"QUARN_SERVER_XFER_SIZE", "102404"}}, {"slices", "102404"},
       headers + "record 102404\nresult 0\n"},
      {"slice at the base is not taken", {{"QUARN_SERVER_XFER_SIZE", "102400"}}, {"slices", "150000"},
       headers + "record 150000\nresult 0\n"},
      {"small slice is not taken", {{"QUARN_SERVER_XFER_SIZE", "5000"}}, {"slices", "150000"},
       headers + "record 150000\nresult 0\n"},
      {"default slice", {}, {"slices", "150000"}, headers + "record 150000\nresult 0\n"},
  });
}

} // namespace
