// A remote Issues GUI searches pane files on its agent's host: a probe in
// the Issues build drives the real issues_kid and runs the search there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

using Lines = std::vector<std::string>;

Lines results(const std::string &out)
{
  Lines r;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind("= ", 0) == 0)
      r.push_back(line.substr(2));
    at = end + 1;
  }
  return r;
}

TEST(TextMatchRemote, PanesReadThroughTheAgent)
{
  TempUniverse u;
  TempDir panes{"qnrpanes"};
  write_file(panes.file("I1.txt"), "The disk is full.\n");
  write_file(panes.file("I2.txt"), "Crash when the DISK spins down\n");
  write_file(panes.file("I3.txt"), "");
  write_file(panes.file("I4.txt"), std::string(300000, 'x') + " full");
  ASSERT_EQ(mkdir(panes.file("D1.txt").c_str(), 0755), 0);
  struct Row {
    const char *pattern, *ignore_case, *type;
    Lines want;
  } rows[] = {
      {"disk", "1", "0", {"I1", "I2"}},
      {"disk full", "0", "1", {"I1"}},
      {"disk full", "0", "2", {"I1", "I4"}},
      {"", "0", "0", {"I1", "I2", "I3", "I4"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " / " + r.type);
    RunResult res = run({bin("qn_issues_text_match_probe"), bin("issues_kid"), panes.path(), "txt", r.pattern,
                         r.ignore_case, r.type, "I1", "I6", "I2", "D1", "I3", "I4"},
                        u.env(), 120000);
    Lines want = r.want;
    want.push_back("end");
    EXPECT_EQ(results(res.out), want) << res.err;
    EXPECT_EQ(res.status, 0);
    // The missing file is left out without a word; the directory is named.
    EXPECT_EQ(model::strip_banners(res.err), "text_match(): Unable to open " + panes.file("D1.txt") + "\n");
  }
}

} // namespace
