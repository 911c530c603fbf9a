// The filter engine's reports as a user meets them in headless Chromium
// behind the rig's lighttpd: in the Enhanced page mode each is an alert that
// holds the whole message, one after the other in the file's order, and the
// page still lists the issues that pass; in the Generic mode each is an error
// block. The engine runs in this process over the real group of the filter
// fixture; its pages are served as files of the documents directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "filter_fixture.h"

using namespace qntest;
using namespace filtertest;

namespace {

class FilterInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    group = new FilterGroup();
    ASSERT_EQ(group->start_servers(), "");
    web = new WebRig(group->rig.env);
    ASSERT_TRUE(web->start()) << web->server_output();
    ASSERT_EQ(group->start_run(web->doc_root()), "");
    browser = new Browser();
    ASSERT_TRUE(browser->start()) << browser->error();
  }
  static void TearDownTestSuite()
  {
    leave_server();
    delete browser;
    delete web;
    delete group;
    browser = nullptr;
    web = nullptr;
    group = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->running());
  }
  void TearDown() override { Page_mode = '\0'; }

  // Serves the page of a run and opens it.
  void open(const std::string &name, const outcome_t &o)
  {
    EXPECT_EQ(html_lint(o.page), "");
    write_file(web->docs() + "/" + name, o.page);
    ASSERT_TRUE(browser->open(web->url("/Quarn_vk_lib/" + name))) << browser->error();
  }
  // The alerts the page opens, each read whole and accepted, until none
  // comes within a short bound.
  std::vector<std::string> alerts(size_t expected)
  {
    std::vector<std::string> seen;
    std::string text;
    while (wait_until([&] { return browser->alert_text(&text); }, seen.size() < expected ? 10000 : 1000)) {
      seen.push_back(text);
      if (!browser->accept_alert())
        break;
    }
    return seen;
  }
  std::string eval(const std::string &script)
  {
    std::string value;
    EXPECT_TRUE(browser->eval(script, &value)) << browser->error();
    return value;
  }
  std::string shown_list() { return eval("return document.getElementById('passing').innerText"); }

  static FilterGroup *group;
  static WebRig *web;
  static Browser *browser;
};

FilterGroup *FilterInBrowser::group = nullptr;
WebRig *FilterInBrowser::web = nullptr;
Browser *FilterInBrowser::browser = nullptr;

const std::string Problems = "SHOW\tTitle\n"
                             "FILTER\tPriority\t0\tHigh\n"
                             "SORT\tReverse\t1\n"
                             "FILTER\tSeverity\t0\tHigh\n";
const std::vector<std::string> Reports = {
    "read_selection_file(): invalid filter/sort option: 'SHOW Title'",
    "disect_attr: Could not find an attribute with name: 'Priority'.  Resave the filter file and try again.",
    "disect_sort(): invalid sort option: 'Reverse'",
};

TEST_F(FilterInBrowser, EnhancedModeReportsAreAlerts)
{
  Page_mode = 'E';
  outcome_t o = group->run(group->section() + Problems);
  EXPECT_EQ(o.passing, named({1, 4}));
  open("problems.html", o);
  EXPECT_EQ(alerts(Reports.size()), Reports);
  EXPECT_EQ(shown_list(), "I...-..1\nI...-..4");

  // A file that cannot be opened: its path, with what a script string and
  // the page must escape, whole in the alert; every live issue is listed.
  const std::string missing = group->vantik() + "/filter_sort.\"</script><b>\\'";
  o = group->run_path(missing);
  EXPECT_EQ(o.status, 1);
  open("missing.html", o);
  EXPECT_EQ(alerts(1), std::vector<std::string>{"read_selection_file(): unable to open '" + missing + "'"});
  EXPECT_EQ(shown_list(), "I...-..1\nI...-..2\nI...-..3\nI...-..4\nI...-..6\nI...-..7");
  // The path did not end the script: the alert's is the page's only one.
  EXPECT_EQ(eval("return document.scripts.length"), "1");
}

TEST_F(FilterInBrowser, GenericModeReportsAreErrorBlocks)
{
  Page_mode = 'G';
  outcome_t o = group->run(group->section() + Problems);
  EXPECT_EQ(o.reports, Reports);
  open("generic.html", o);
  EXPECT_EQ(alerts(0), std::vector<std::string>());
  std::vector<std::string> blocks;
  const int n = atoi(eval("return document.getElementsByTagName('h2').length").c_str());
  for (int i = 0; i < n; i++)
    blocks.push_back(eval("return document.getElementsByTagName('h2')[" + std::to_string(i) + "].textContent"));
  std::vector<std::string> wanted;
  for (const std::string &r : Reports)
    wanted.push_back("Error: " + r);
  EXPECT_EQ(blocks, wanted);
  EXPECT_EQ(shown_list(), "I...-..1\nI...-..4");
}

} // namespace
