// An item's summary and attributes as script environment, end to end: the
// GUI stand-in sets its sample items' variables in its own environment and
// sends them to the real issues_kid, or to a version-control daemon lent by
// the real central server, and each side runs `env` to show what a site
// script would see.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gui_probe.h"
#include "qn_test_support.h"
#include "qn_time.h"
#include "server_rig.h"

using namespace qntest;

namespace {

using Vars = std::map<std::string, std::string>;

const char *const Summary_names[] = {
  "QUARN_NAME",          "QUARN_LATEST_VERSION", "QUARN_LAST_MODIFIED", "QUARN_LAST_MODIFIED_INT",
  "QUARN_TIME_CHECKED_IN", "QUARN_TIME_CHECKED_IN_INT", "QUARN_FILE_ID", "QUARN_IS_A_BRANCH",
  "QUARN_IS_TERMINATED", "QUARN_CHECKED_OUT",    "QUARN_OWNER",         "QUARN_BINARY",
  "QUARN_NUM_BRANCHES",  "QUARN_NUM_FILEATTACH", "QUARN_NUM_STATES",
};

bool item_variable(const std::string &name)
{
  if (name.rfind("QUARN_ATTR_", 0) == 0 || name.rfind("QUARN_STATE_", 0) == 0)
    return true;
  for (const char *s : Summary_names)
    if (name == s)
      return true;
  return false;
}

// The item variables of an `env` listing.
Vars item_vars(const std::string &path)
{
  Vars out;
  if (!file_exists(path))
    return out;
  std::string text = read_file(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos && item_variable(line.substr(0, eq)))
      out[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

Vars emptied(const Vars &v)
{
  Vars out;
  for (const auto &[name, value] : v)
    out[name] = "";
  return out;
}

std::string fmt_time(time_t t, const char *fmt)
{
  char *s = qn_fmt_time(t, fmt);
  std::string r = s;
  free(s);
  return r;
}

// The probe's x-of-many choices: "choiceNN" and 32 'x'.
std::string platforms(int n)
{
  std::string out;
  for (int i = 0; i < n; i++) {
    char c[24];
    snprintf(c, sizeof c, "choice%02d", i);
    out += (i > 0 ? ", " : "") + std::string(c) + std::string(32, 'x');
  }
  return out;
}

// The sample item I1 as a script sees it.
Vars first_item()
{
  return {
    {"QUARN_NAME", "I1"},
    {"QUARN_LATEST_VERSION", "1.4"},
    {"QUARN_LAST_MODIFIED", qn_timestring(1700000000)},
    {"QUARN_LAST_MODIFIED_INT", "1700000000"},
    {"QUARN_TIME_CHECKED_IN", qn_timestring(1690000000)},
    {"QUARN_TIME_CHECKED_IN_INT", "1690000000"},
    {"QUARN_FILE_ID", "42"},
    {"QUARN_IS_A_BRANCH", "0"},
    {"QUARN_IS_TERMINATED", "0"},
    {"QUARN_CHECKED_OUT", "1"},
    {"QUARN_OWNER", "alice"},
    {"QUARN_BINARY", "1"},
    {"QUARN_NUM_BRANCHES", "2"},
    {"QUARN_NUM_FILEATTACH", "3"},
    {"QUARN_NUM_STATES", "2"},
    {"QUARN_ATTR_Title", "Crash on start"},
    {"QUARN_ATTR_Priority", "high"},
    // 23 of the 30 fit: name, '=', 964 characters and the end byte make
    // 986 of 1,024; one more would make 1,028.
    {"QUARN_ATTR_Platforms", platforms(23)},
    {"QUARN_ATTR_Urgent", "1"},
    {"QUARN_ATTR_Due_Date__INT", "0"},
    {"QUARN_ATTR_Due_Date_", ""},
    {"QUARN_ATTR_Seen_INT", "1700000000"},
    {"QUARN_ATTR_Seen", fmt_time(1700000000, "%Y-%m-%d %H:%M")},
    {"QUARN_ATTR_State", "In-Work"},
    {"QUARN_STATE_New", "2023/11/01,10:00:00 ann"},
    {"QUARN_STATE_In_Work", "2023/11/02,11:00:00 bob"},
    {"QUARN_ATTR_a_b", "x=y"},
    {"QUARN_ATTR_Notes", "short"},
  };
}

// I2 after I1: not checked out, so the owner stays; no state reached, so the
// state variables stay too.
Vars second_item_after_first()
{
  Vars v = first_item();
  Vars changes = {
    {"QUARN_NAME", "I2"},
    {"QUARN_LATEST_VERSION", "1.1"},
    {"QUARN_LAST_MODIFIED", ""},
    {"QUARN_LAST_MODIFIED_INT", "0"},
    {"QUARN_TIME_CHECKED_IN", ""},
    {"QUARN_TIME_CHECKED_IN_INT", "-1"},
    {"QUARN_FILE_ID", "0"},
    {"QUARN_CHECKED_OUT", "0"},
    {"QUARN_BINARY", "0"},
    {"QUARN_NUM_BRANCHES", "0"},
    {"QUARN_NUM_FILEATTACH", "0"},
    {"QUARN_NUM_STATES", "0"},
    {"QUARN_ATTR_Title", ""},
    {"QUARN_ATTR_Priority", "low"},
    {"QUARN_ATTR_Platforms", ""},
    {"QUARN_ATTR_Urgent", "0"},
    {"QUARN_ATTR_Due_Date__INT", "1700000000"},
    {"QUARN_ATTR_Due_Date_", fmt_time(1700000000, "%Y/%m/%d")},
    {"QUARN_ATTR_Seen_INT", "0"},
    {"QUARN_ATTR_Seen", ""},
    {"QUARN_ATTR_a_b", ""},
    // 5,000 characters cut so that the whole text is 4,095.
    {"QUARN_ATTR_Notes", std::string(4095 - 17, 'n')},
  };
  for (const auto &[name, value] : changes)
    v[name] = value;
  return v;
}

struct Scripts {
  TempUniverse u;
  TempDir out{"qnenvout"};
  GuiProbe probe{u};
  std::string file(const std::string &name) const { return out.file(name); }
  std::string env_to(const std::string &name) const { return "env > " + file(name); }
};

} // namespace

// The agent's commands see what the GUI's own environment holds, item after
// item, and after clear_env every variable is there and empty on both sides.
TEST(ItemEnv, AgentSeesTheItemsVariables)
{
  Scripts s;
  RunResult res = s.probe.run({"item", "I1", "agent", "system", s.env_to("a1"), "local", s.env_to("l1"),
                               "item", "I2", "agent", "system", s.env_to("a2"), "local", s.env_to("l2"),
                               "clear", "agent", "system", s.env_to("a3"), "local", s.env_to("l3")});
  ASSERT_EQ(res.status, 0) << res.err;
  const Lines done{"item I1", "system 0", "local 0", "item I2", "system 0", "local 0", "clear", "system 0", "local 0"};
  Lines got = result_lines(res.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(Lines(got.begin() + 1, got.end()), done) << res.err;

  const Vars first = first_item(), second = second_item_after_first();
  EXPECT_EQ(item_vars(s.file("a1")), first);
  EXPECT_EQ(item_vars(s.file("l1")), first);
  EXPECT_EQ(item_vars(s.file("a2")), second);
  EXPECT_EQ(item_vars(s.file("l2")), second);
  EXPECT_EQ(item_vars(s.file("a3")), emptied(second));
  EXPECT_EQ(item_vars(s.file("l3")), emptied(second));
  EXPECT_EQ(res.err.find("refused"), std::string::npos) << res.err;
}

// An item that reached no state sets neither the state attribute's variable
// nor any state variable, and one not checked out sets no owner.
TEST(ItemEnv, NoStateReachedAndNotCheckedOut)
{
  Scripts s;
  RunResult res = s.probe.run({"item", "I2", "agent", "system", s.env_to("a"), "local", s.env_to("l")});
  ASSERT_EQ(res.status, 0) << res.err;
  Vars expect = second_item_after_first();
  for (const char *gone : {"QUARN_ATTR_State", "QUARN_STATE_New", "QUARN_STATE_In_Work", "QUARN_OWNER"})
    expect.erase(gone);
  EXPECT_EQ(item_vars(s.file("a")), expect);
  EXPECT_EQ(item_vars(s.file("l")), expect);
}

// A daemon lent by the central server takes the variables the same way and
// its commands see them; clear_env empties them there too.
TEST(ItemEnv, BorrowedDaemonSeesTheItemsVariables)
{
  ServerRig rig;
  rig.env.set("QUARN_VCSD_STARTUP", "1");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  WireClient borrower;
  ASSERT_TRUE(borrower.open(rig.server_port()));
  ASSERT_GT(borrower.identify(identity("Issues", 4243)), 0);
  // The server answers a request still waiting for a daemon within 30 s.
  timeval tv{40, 0};
  setsockopt(borrower.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int port = 0;
  std::string addr;
  ASSERT_EQ(borrower.request(REQ_VCS_DAEMON), 0);
  ASSERT_EQ(borrower.recv_num(&port), 0);
  ASSERT_EQ(borrower.recv_string(&addr), 0);
  ASSERT_GT(port, 0) << rig.server().err();

  TempDir out("qnenvvcsd");
  GuiProbe probe(rig.u);
  RunResult res = probe.run({"vcsd", std::to_string(port), "item", "I1", "vcsd", "vsystem", "env > " + out.file("v1"),
                             "clear", "vcsd", "vsystem", "env > " + out.file("v2")});
  ASSERT_EQ(res.status, 0) << res.err;
  Lines got = result_lines(res.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(Lines(got.begin() + 1, got.end()),
            (Lines{"vcsd connected", "item I1", "vsystem 0", "clear", "vsystem 0"}))
      << res.err;
  EXPECT_EQ(item_vars(out.file("v1")), first_item());
  EXPECT_EQ(item_vars(out.file("v2")), emptied(first_item()));
  EXPECT_EQ(borrower.request(REL_VCS_DAEMON), 0);
}
