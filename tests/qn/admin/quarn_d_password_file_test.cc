// The users of the installation's password file, administered through
// quarn_d by a proved tool user whom LM_Access_list allows it: each request
// goes to the real login manager over a connection of its own, so the
// monitor's notices never mix with an answer. Without the rule, without a
// proof or without a login manager the file stays as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "admin_install.h"
#include "client_server.h"
#include "qn_cipher.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const char Refused[] = "Sorry, the configured Access_list does not allow you to perform\nthis operation.\n";

std::string scrambled(std::string text)
{
  encrypt_socket_data(text.data(), static_cast<int>(text.size()));
  return text;
}

struct user_record {
  std::string name, password, group, expires;
  int must_change = -1, aging = -1, locked = -1;
};

// QUARN_USER_LIST: the records, or one record named "<failed>".
std::vector<user_record> user_list(ToolRig &tool)
{
  const int count = tool.ask(QUARN_USER_LIST);
  if (count < 0)
    return {{"<failed>", "", "", ""}};
  std::vector<user_record> out;
  for (int i = 0; i < count; i++) {
    user_record r;
    r.name = tool.text_answer();
    r.password = tool.text_answer();
    r.must_change = tool.answer();
    r.group = tool.text_answer();
    r.aging = tool.answer();
    r.locked = tool.answer();
    r.expires = tool.text_answer();
    out.push_back(r);
  }
  return out;
}

const user_record *find(const std::vector<user_record> &list, const std::string &user)
{
  for (const user_record &r : list)
    if (r.name == scrambled(user))
      return &r;
  return nullptr;
}

// QUARN_ADD_USER or QUARN_MOD_USER with the six strings.
int change_user(ToolRig &tool, int code, const std::vector<std::string> &values)
{
  if (tool.send_request(code) != 0)
    return -9999;
  for (const std::string &v : values)
    if (tool.send_text(v.c_str()) != 0)
      return -9999;
  return tool.answer();
}

std::vector<int> user_roles(ToolRig &tool)
{
  std::vector<int> out;
  if (tool.send_request(GET_USER_ROLES) != 0)
    return out;
  for (int i = 0; i < 5; i++)
    out.push_back(tool.answer());
  return out;
}

void grant(AdminSession &s)
{
  write_file(s.rig.u.license + "/LM_Access_list", "Add_user\talice\nModify_user\talice\nRemove_user\talice\n");
}

} // namespace

// Add, list, change and remove a user; the password set validates at the
// login manager; a client that comes meanwhile sends the monitor a notice,
// and the answers stay whole.
TEST(QuarnDPasswordFile, AccessListGrantsTheProvedUser)
{
  AdminSession s;
  grant(s);
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  EXPECT_EQ(user_roles(s.tool), (std::vector<int>{1, 1, 1, 1, 1}));

  EXPECT_EQ(change_user(s.tool, QUARN_ADD_USER,
                        {scrambled("erin001"), scrambled("Abcdef1!"), "staff01", "0", "1", "1"}),
            0)
      << s.tool.daemon().err();
  std::vector<user_record> list = user_list(s.tool);
  ASSERT_EQ(list.size(), 3u);
  const user_record *erin = find(list, "erin001");
  ASSERT_NE(erin, nullptr);
  EXPECT_EQ(erin->password, "");
  EXPECT_EQ(erin->must_change, 1);
  EXPECT_EQ(erin->group, "staff01");
  EXPECT_EQ(erin->aging, 0);
  EXPECT_EQ(erin->locked, 1);
  // No aging: the expiration is time 0, in local time.
  const time_t zero = 0;
  char epoch[64];
  strftime(epoch, sizeof epoch, "%B %e, %Y", localtime(&zero));
  EXPECT_EQ(erin->expires, epoch);

  // An empty password keeps the stored one.
  EXPECT_EQ(change_user(s.tool, QUARN_MOD_USER, {scrambled("erin001"), scrambled(""), "staff02", "30", "0", "0"}), 0);
  list = user_list(s.tool);
  erin = find(list, "erin001");
  ASSERT_NE(erin, nullptr);
  EXPECT_EQ(erin->group, "staff02");
  EXPECT_EQ(erin->aging, 30);
  EXPECT_EQ(erin->locked, 0);
  EXPECT_EQ(erin->must_change, 0);
  LmConnection check;
  int valid = -1;
  ASSERT_TRUE(check.open(s.rig.lm().port()));
  ASSERT_EQ(check.request(VALIDATE_USER), 0);
  ASSERT_EQ(check.send_string(scrambled("erin001")), 0);
  ASSERT_EQ(check.send_string(scrambled("Abcdef1!")), 0);
  ASSERT_EQ(check.recv_num(&valid), 0);
  EXPECT_EQ(valid, 0);
  check.close();

  for (int i = 0; i < 10; i++) {
    LmConnection comer;
    ASSERT_TRUE(comer.open(s.rig.lm().port()));
    ASSERT_GT(comer.identify(lm_identity("Issues")), 0);
    EXPECT_EQ(user_list(s.tool).size(), 3u) << i;
  }

  EXPECT_EQ(s.tool.ask_with(QUARN_REMOVE_USER, {"erin001"}), 0);
  list = user_list(s.tool);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(find(list, "erin001"), nullptr);
  EXPECT_EQ(s.tool.daemon().err().find("refused"), std::string::npos) << s.tool.daemon().err();
  expect_clean(s.tool.daemon());
}

// A proved user without a rule may list, never change: each change is read
// whole, answered 1 and reported, and the file keeps every byte.
TEST(QuarnDPasswordFile, NoRuleRefusesEveryChange)
{
  AdminSession s;
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  const std::string before = read_file(s.inst->passwd_file());
  ASSERT_NE(before, "");
  EXPECT_EQ(user_roles(s.tool), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(change_user(s.tool, QUARN_ADD_USER, {scrambled("erin001"), scrambled("Abcdef1!"), "staff01", "0", "0", "0"}),
            1);
  EXPECT_EQ(change_user(s.tool, QUARN_MOD_USER, {scrambled("bob0001"), scrambled("Zz9!zzzzz"), "staff99", "0", "1", "0"}),
            1);
  EXPECT_EQ(s.tool.ask_with(QUARN_REMOVE_USER, {"bob0001"}), 1);
  EXPECT_EQ(user_list(s.tool).size(), 2u);
  EXPECT_EQ(read_file(s.inst->passwd_file()), before);
  for (const char *line : {"DururUvoz: QUARN_ADD_USER refused for alice\n", "DururUvoz: QUARN_MOD_USER refused for alice\n",
                           "DururUvoz: QUARN_REMOVE_USER refused for alice\n", Refused})
    EXPECT_NE(s.tool.daemon().err().find(line), std::string::npos) << s.tool.daemon().err();
  expect_clean(s.tool.daemon());
}

// The login manager gone after the proof: the list is empty and a change
// answers 1, its items read; nobody proved at all: refused the same way.
TEST(QuarnDPasswordFile, NoLoginManager)
{
  AdminSession s;
  grant(s);
  ASSERT_EQ(s.start(&AdminSession::Alice, false), "");
  const std::string before = read_file(s.inst->passwd_file());
  ASSERT_TRUE(s.rig.lm().terminate());
  ASSERT_TRUE(s.tool.status_until(QUARN_LM_STATUS_REQ, [](int st) { return st == 0; }));
  EXPECT_EQ(s.tool.ask(QUARN_USER_LIST), 0);
  EXPECT_EQ(change_user(s.tool, QUARN_ADD_USER, {scrambled("erin001"), scrambled("Abcdef1!"), "staff01", "0", "0", "0"}),
            1);
  EXPECT_EQ(s.tool.ask_with(QUARN_REMOVE_USER, {"bob0001"}), 1);
  EXPECT_EQ(s.tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_EQ(read_file(s.inst->passwd_file()), before);
  EXPECT_EQ(s.tool.daemon().err().find("refused"), std::string::npos) << s.tool.daemon().err();

  TempUniverse u;
  ToolRig lone;
  ASSERT_EQ(lone.start(u.env(), credentials(AdminSession::Alice)), "");
  EXPECT_EQ(lone.ask(QUARN_USER_LIST), 0);
  EXPECT_EQ(change_user(lone, QUARN_ADD_USER, {scrambled("erin001"), scrambled("Abcdef1!"), "staff01", "0", "0", "0"}),
            1);
  EXPECT_EQ(user_roles(lone), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_NE(lone.daemon().err().find("DururUvoz: QUARN_ADD_USER refused for a tool user nobody proved\n"),
            std::string::npos)
      << lone.daemon().err();
  expect_clean(s.tool.daemon());
  expect_clean(lone.daemon());
}
