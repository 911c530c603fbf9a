// The program's entry as a web server starts it: which requests give fields,
// and requests whose body cannot be read, which end without a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web_rig.h"

using namespace qntest;

namespace {

const char Form_type[] = "application/x-www-form-urlencoded";

std::string rules_missing(const WebRig &rig, const std::string &name)
{
  return "<H2>Rules File Error</H2>\nCould not find rules file \"" + rig.docs() + "/" + name + "\".\n";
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

} // namespace
