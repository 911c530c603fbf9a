// The program's entry as a web server starts it: which requests give fields,
// and requests whose body cannot be read, which end without a page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cgi_request.h"
#include "web_rig.h"

using namespace qntest;

namespace {

const char Form_type[] = "application/x-www-form-urlencoded";

std::string rules_missing(const WebRig &, const std::string &name)
{
  return "<H2>Rules File Error</H2>\nCould not find rules file \"" + name + "\".\n";
}

TEST(CgiEntry, FieldsArriveByGetAndByPost)
{
  WebRig rig{Env()};
  std::vector<CgiRun> runs = {
      rig.cgi_get("Zrules=from_get"),
      rig.cgi_post("Zrules=from_post", Form_type),
      rig.cgi_post("Zrules=with_charset", std::string(Form_type) + "; charset=UTF-8"),
      rig.cgi_post("Zrules=mixed_case", Form_type),
      rig.cgi_get("Zrules=not_read"),
      rig.cgi_post("Zrules=not_read", "text/plain"),
  };
  runs[3].env.set("REQUEST_METHOD", "Post");
  runs[4].env.set("REQUEST_METHOD", "HEAD");
  const char *const names[] = {"from_get", "from_post", "with_charset", "mixed_case", "rules", "rules"};
  std::vector<CgiResult> got = rig.run_cgi_all(runs);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(got[i].headers, Vk_header_block);
    EXPECT_EQ(got[i].page, rules_missing(rig, names[i]));
    EXPECT_EQ(got[i].status, 255);
    EXPECT_EQ(got[i].err, "");
  }
}

TEST(CgiEntry, BodiesThatCannotBeReadEndWithoutAPage)
{
  WebRig rig{Env()};
  std::vector<CgiRun> runs = {
      rig.cgi_post("Zrules=short"),
      rig.cgi_post("Zrules=negative"),
      rig.cgi_post(""),
      rig.cgi_post("Zrules=exactly"),
  };
  runs[0].env.set("CONTENT_LENGTH", "100");
  runs[1].env.set("CONTENT_LENGTH", "-5");
  // Beyond the cap nothing is read: an unread body of that size would
  // otherwise end the run as a short one, without the status line.
  runs[2].env.set("CONTENT_LENGTH", std::to_string(16 * 1024 * 1024 + 1));
  std::vector<CgiResult> got = rig.run_cgi_all(runs);
  EXPECT_EQ(got[0].out, "");
  EXPECT_EQ(got[0].status, 255);
  EXPECT_EQ(got[1].out, "");
  EXPECT_EQ(got[1].status, 255);
  EXPECT_EQ(got[2].out, "Status: 413 Content Too Large\n\n");
  EXPECT_EQ(got[2].status, 255);
  EXPECT_EQ(got[3].page, rules_missing(rig, "exactly"));
}

// A sender that announces more than it sends and keeps its end open: the
// run ends after its bounded wait with 408 and a line for the web server's
// log, reads no page, and holds nothing; the bytes that did come are no
// request.
TEST(CgiEntry, ABodyThatStopsShortEndsAfterABoundedWait)
{
  WebRig rig{Env()};
  TempDir dir("qnshortbody");
  const std::string fifo = dir.file("body");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for both ends here, so that the program's open does not wait and
  // its input never ends.
  const int held = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  const std::string sent = "Zrules=partial&Zcmd=lis";
  ASSERT_EQ(write(held, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  CgiRun run = rig.cgi_post(sent);
  run.env.set("CONTENT_LENGTH", "4096");
  Process p({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", rig.doc_root() + WebRig::script_name(), fifo}, run.env,
            rig.doc_root() + "/cgi-bin");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait(60000)) << "the program is still held by the body";
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(CGI_BODY_WAIT_SECONDS - 1));
  EXPECT_EQ(p.exit_status(), 255);
  EXPECT_EQ(p.out(), "Status: 408 Request Timeout\n\n");
  EXPECT_EQ(p.err(), "IssueVantik: the request body did not come whole within 10 seconds; the request is dropped\n");
  close(held);
}

} // namespace
