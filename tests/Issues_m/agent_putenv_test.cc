// KID_PUTENV at the real issues_kid: which names it takes, how it splits a
// text, and how it ends on an array it cannot receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_peer.h"

using namespace qntest;
using namespace agenttest;

namespace {

std::optional<std::string> get_env(AgentPeer &p, const std::string &name)
{
  p.request(GET_ENVIRONMENT);
  p.text(name);
  return p.recv_text();
}

void put_env(AgentPeer &p, const std::vector<std::string> &texts)
{
  std::vector<const char *> array;
  for (const std::string &t : texts)
    array.push_back(t.c_str());
  array.push_back(nullptr);
  p.request(KID_PUTENV);
  ASSERT_EQ(qn_send_string_array(p.sock(), array.data()), 0);
}

} // namespace

TEST(AgentPutenv, TakesOnlyTheItemVariables)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  const std::optional<std::string> path = get_env(p, "PATH");
  ASSERT_TRUE(path.has_value());
  put_env(p, {"QUARN_ATTR_X=a=b", "QUARN_ATTR_Y=first\nsecond", "QUARN_STATE_Z", "QUARN_NAME=I7",
              "QUARN_ATTR_L=" + std::string(5000, 'l'), "PATH=/evil", "LD_PRELOAD=/evil.so", "IFS=x",
              "QUARN_HOME=/evil", "QUARN_NAMES=n", "=x"});
  struct Row {
    const char *name;
    std::optional<std::string> value;
  };
  const Row rows[] = {
    {"QUARN_ATTR_X", "a=b"},
    {"QUARN_ATTR_Y", "first"},
    {"QUARN_STATE_Z", ""},
    {"QUARN_NAME", "I7"},
    {"QUARN_ATTR_L", std::string(4095 - 13, 'l')},
    {"PATH", path},
    {"LD_PRELOAD", std::nullopt},
    {"IFS", std::nullopt},
    {"QUARN_HOME", u.home},
    {"QUARN_NAMES", std::nullopt},
  };
  for (const Row &r : rows)
    EXPECT_EQ(get_env(p, r.name), r.value) << r.name;
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  const std::string err = p.kid().err();
  for (const char *name : {"PATH", "LD_PRELOAD", "IFS", "QUARN_HOME", "QUARN_NAMES", ""})
    EXPECT_NE(err.find("recv_kid_env(): variable [" + std::string(name) + "] refused\n"), std::string::npos)
        << name << "\n" << err;
}

// A later array replaces earlier values and keeps the others.
TEST(AgentPutenv, LaterValuesReplaceEarlierOnes)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  put_env(p, {"QUARN_ATTR_A=1", "QUARN_ATTR_B=2"});
  put_env(p, {"QUARN_ATTR_B=3"});
  EXPECT_EQ(get_env(p, "QUARN_ATTR_A"), "1");
  EXPECT_EQ(get_env(p, "QUARN_ATTR_B"), "3");
}

// An array that cannot be received ends the agent with status 1; a count
// beyond the limit is refused before anything is read or allocated for it.
TEST(AgentPutenv, ArrayThatCannotBeReceivedEndsTheAgent)
{
  struct Row {
    const char *name;
    int32_t count;
    bool cut_short;
  };
  const Row rows[] = {
    {"negative count", -1, false},
    {"count over the limit", QN_MAX_WIRE_ARRAY + 1, false},
    {"array cut short", 2, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    TempUniverse u;
    AgentPeer p(u);
    ASSERT_TRUE(p.connected());
    p.request(KID_PUTENV);
    p.num(r.count);
    if (r.cut_short) {
      p.string("QUARN_ATTR_A=1");
      p.hang_up();
    }
    ASSERT_TRUE(p.kid().wait());
    EXPECT_EQ(p.kid().exit_status(), 1);
    EXPECT_NE(p.kid().err().find("recv_kid_env(), error receiving\n"), std::string::npos) << p.kid().err();
  }
}
