// Browser display with recording scripts as the browsers: the file name
// reaches them as exactly one argument, whatever it holds, and the remote
// request decides whether a new browser is started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

// Each call of a recording browser: its argument count, then one argument
// a line. A call writes its record whole (made aside, then renamed).
const char *kRecorder =
    "#!/bin/sh\n"
    "f=\"$REC_DIR/part.$$\"\n"
    "{ echo \"ARGC $#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$f\"\n"
    "mv \"$f\" \"$REC_DIR/call.$$\"\n"
    "if [ \"$1\" = -raise ] && [ -n \"$NETSCAPE_SAYS\" ]; then echo \"$NETSCAPE_SAYS\"; fi\n"
    "exit 0\n";

class Browser : public ::testing::Test {
 protected:
  void SetUp() override
  {
    make_dirs(t.file("rec"));
    make_dirs(t.file("fakebin"));
    make_dirs(t.file("work"));
    write_file(t.file("fakebin/netscape"), kRecorder, 0755);
    write_file(t.file("recorder"), kRecorder, 0755);
    // A name the shell would split, expand or run if it were not quoted.
    file = t.file("it's a $(touch pwned) `touch pwned2`; x\".html");
    write_file(file, "<html></html>\n");
  }
  Env env() const
  {
    return Env().set("PATH", t.file("fakebin") + ":/usr/bin:/bin").set("REC_DIR", t.file("rec"));
  }
  // Runs the probe and collects the calls of the browsers it started while
  // its process group still lives (the browsers run in the background).
  std::string run_probe(const std::vector<std::string> &args, const Env &e, size_t want)
  {
    std::vector<std::string> argv = {bin("qn_futil_probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, e, t.file("work"));
    EXPECT_TRUE(p.start());
    EXPECT_TRUE(p.wait());
    wait_until([&] {
      calls.clear();
      for (const auto &entry : std::filesystem::directory_iterator(t.file("rec")))
        if (entry.path().filename().string().rfind("call.", 0) == 0)
          calls.push_back(read_file(entry.path().string()));
      return calls.size() >= want;
    });
    std::sort(calls.begin(), calls.end());
    return p.out();
  }
  bool ran_something() const
  {
    return file_exists(t.file("work/pwned")) || file_exists(t.file("work/pwned2"));
  }
  TempDir t;
  std::string file;
  std::vector<std::string> calls; // sorted
};

TEST_F(Browser, NamedBrowserGetsOneArgument)
{
  EXPECT_EQ(run_probe({"browse", file}, env().set("QUARN_BROWSER", t.file("recorder")), 1), "status 0\n");
  const std::vector<std::string> &c = calls;
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "ARGC 1\n" + file + "\n");
  EXPECT_FALSE(ran_something());
}

TEST_F(Browser, RunningNetscapeTakesFile)
{
  EXPECT_EQ(run_probe({"browse", file}, env(), 1), "status 0\n");
  const std::vector<std::string> &c = calls;
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], "ARGC 3\n-raise\n-remote\nopenFile(" + file + ")\n");
  EXPECT_FALSE(ran_something());
}

TEST_F(Browser, EmptyBrowserSettingUsesNetscape)
{
  EXPECT_EQ(run_probe({"browse", file}, env().set("QUARN_BROWSER", ""), 1), "status 0\n");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "ARGC 3\n-raise\n-remote\nopenFile(" + file + ")\n");
}

TEST_F(Browser, NoRunningNetscapeStartsNewOne)
{
  EXPECT_EQ(run_probe({"browse", file}, env().set("NETSCAPE_SAYS", "netscape: not running on display :0"), 2),
            "status 0\n");
  const std::vector<std::string> &c = calls;
  ASSERT_EQ(c.size(), 2u); // "ARGC 1" (the new browser) sorts before "ARGC 3"
  EXPECT_EQ(c[0], "ARGC 1\n" + file + "\n");
  EXPECT_EQ(c[1], "ARGC 3\n-raise\n-remote\nopenFile(" + file + ")\n");
  EXPECT_FALSE(ran_something());
}

TEST_F(Browser, TextGoesToNewHtmlFile)
{
  make_dirs(t.file("tmp"));
  std::string text = "<html><body>report 'quoted' $(id)</body></html>\n";
  EXPECT_EQ(run_probe({"browse-text", text}, env().set("QUARN_BROWSER", t.file("recorder")).set("TMPDIR", t.file("tmp")),
                      1),
            "done\n");
  const std::vector<std::string> &c = calls;
  ASSERT_EQ(c.size(), 1u);
  std::string prefix = "ARGC 1\n" + t.file("tmp/BRWSE");
  ASSERT_EQ(c[0].compare(0, prefix.size(), prefix), 0) << c[0];
  std::string shown = c[0].substr(7, c[0].size() - 8);
  EXPECT_EQ(shown.substr(shown.size() - 5), ".html");
  EXPECT_EQ(read_file(shown), text); // left for the browser
}

} // namespace
