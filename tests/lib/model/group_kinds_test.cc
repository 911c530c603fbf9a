// Group kinds, issue prefixes and display names, item states, approval
// strings with a real site script, and the group list from a loopback peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_group_kinds.h"
#include "qn_time.h"

using namespace model;
using qntest::write_file;

namespace {

// Kinds are told from the name alone, with no group on disk. In every row the file kind is set
// exactly when the issues, threads and projects kinds are all 0.
TEST(GroupKinds, ByName)
{
  // The issues and project marks must begin the name, so "x++ISSUES++" is a plain file group,
  // while "##Threads" may stand anywhere after it. Case matters, and "src##" without the word is
  // no threads group. Only the bare "++ISSUES++" is the main issues group.
  struct row {
    const char *name;
    int issues, main, threads, projects, file;
  } rows[] = {
      {"++ISSUES++", 1, 1, 0, 0, 0},       {"++ISSUES++.bugs", 1, 0, 0, 0, 0}, {"x++ISSUES++", 0, 0, 0, 0, 1},
      {"++PROJECT++", 0, 0, 0, 1, 0},      {"++PROJECT++web", 0, 0, 0, 1, 0},  {"src##Threads", 0, 0, 1, 0, 0},
      {"a##Threads##b", 0, 0, 1, 0, 0},    {"src", 1 - 1, 0, 0, 0, 1},         {"src##", 0, 0, 0, 0, 1},
      {"++issues++", 0, 0, 0, 0, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_issues_group(r.name), r.issues);
    EXPECT_EQ(is_main_issues_group(r.name), r.main);
    EXPECT_EQ(is_threads_group(r.name), r.threads);
    EXPECT_EQ(is_projects_group(r.name), r.projects);
    EXPECT_EQ(is_file_group(r.name), r.file);
  }
  EXPECT_STREQ(threads_group_id(), "##Threads");
  EXPECT_STREQ(threads_group_sep(), "##");
}

TEST(IssueNames, PrefixFileAndNumbers)
{
  Universe u;
  std::string domain = u.u().universe + "/DOMAIN_01/";
  // The first line that is neither blank nor a comment decides, and just its first letter is used:
  // "  kit  " gives k, and zeta is never reached.
  write_file(domain + "++ISSUES++/Tables/Prefix", "# the prefix\n\n  kit  \nzeta\n");
  write_file(domain + "++ISSUES++.web/Tables/Prefix", "\n9abc\n");
  write_file(domain + "++ISSUES++.ops/Tables/Prefix", "# only a comment\n");

  // The number is split at the thousands. The left part is padded with dots to three places and
  // grows when needed: 1234567 gives "1234-567". The right part is padded with dots below 1000, as
  // in "...-.42", but with zeros from there on, so 1000 is "..1-000". A null group means the main
  // one, and "web" is short for "++ISSUES++.web".
  struct row {
    const char *group;
    int num;
    const char *name;
    std::string messages;
  } rows[] = {
      {nullptr, 5, "k...-..5", ""},
      {"++ISSUES++", 999, "k...-999", ""},
      {nullptr, 1000, "k..1-000", ""},
      {nullptr, 1234, "k..1-234", ""},
      {nullptr, 42, "k...-.42", ""},
      {nullptr, 1234567, "k1234-567", ""},
      {nullptr, 2147483647, "k2147483-647", ""},
      {"web", 5, "I...-..5", "Issue prefix must be a letter... using default.\n"},
      {"++ISSUES++.web", 1000, "I..1-000", "Issue prefix must be a letter... using default.\n"},
      {"ops", 7, "I...-..7", ""},
      {"missing", 12, "I...-.12", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.group ? r.group : "(main)") + " " + std::to_string(r.num));
    char name[QN_ISSUENAME_SIZE];
    Capture err(2);
    EXPECT_EQ(make_issuename_string(name, r.num, r.group), 0);
    EXPECT_STREQ(name, r.name);
    EXPECT_EQ(err.text(), r.messages);
  }
  EXPECT_STREQ(get_issue_prefix(nullptr), "k");
  EXPECT_STREQ(get_issue_prefix("missing"), "I");
}

TEST(ItemStates, HighestAndNames)
{
  Universe u;
  u.group("proj");
  u.table_file("Attributes", "CHECK_BOX\tC\tno\nSTATE\tState\tdev,test,prod\n");
  Descs d;
  ASSERT_EQ(d.read(0), 0);

  // State numbers start at 1 here, whereas highest_state_index below returns a position from 0.
  // Both 0 and 4 are out of range for three states and give an empty string, not null.
  EXPECT_STREQ(get_state(1, d.a, d.n), "dev");
  EXPECT_STREQ(get_state(3, d.a, d.n), "prod");
  {
    Capture err(2);
    EXPECT_STREQ(get_state(0, d.a, d.n), "");
    EXPECT_STREQ(get_state(4, d.a, d.n), "");
    EXPECT_EQ(err.text(), "get_state():  BAD num PASSED!\nget_state():  BAD num PASSED!\n");
  }
  EXPECT_STREQ(get_state(3, d.a, 1), ""); // the STATE attribute is not among the first one

  file_summary_t *it = nullptr;
  make_new_item(&it, d.a, d.n);
  // The item owns its strings and qn_free_summary_item releases them at the end, so each old one
  // is freed before a heap copy takes its place.
  free(it->latest_version);
  it->latest_version = strdup("1.4");
  it->num_states = 3;
  free(it->blessed_version[0]);
  it->blessed_version[0] = strdup("1.4");
  it->blessed_version[2] = strdup("1.4");
  // Compares the latest version with each state's version and takes the last match: slots 0 and 2
  // both hold 1.4, so 2 wins. Once slot 2 holds 1.3 the result falls back to 0, and with no match
  // it is -1.
  EXPECT_EQ(highest_state_index(it), 2);
  free(it->blessed_version[2]);
  it->blessed_version[2] = strdup("1.3");
  EXPECT_EQ(highest_state_index(it), 0);
  it->num_states = 1;
  free(it->blessed_version[0]);
  it->blessed_version[0] = strdup("1.1");
  EXPECT_EQ(highest_state_index(it), -1);
  free(it->latest_version);
  it->latest_version = nullptr;
  {
    Capture err(2);
    EXPECT_EQ(highest_state_index(it), -1);
    EXPECT_EQ(err.text(), "Unable to determine latest version for NADA.\n");
  }
  qn_free_summary_item(d.a, it);
}

const std::string Stamp = R"(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d)";

// Returns the approval text as a string. The buffer is filled with Z first, so bytes the call
// leaves unwritten, or a missing terminator, would show in the comparison.
std::string approval(const char *user, int origin)
{
  char buf[QN_APPROVAL_SIZE];
  memset(buf, 'Z', sizeof buf);
  make_approval_string(buf, user, origin);
  return buf;
}

TEST(Approval, WithoutScript)
{
  Universe u;
  u.group("++ISSUES++");
  // Origins 1 to 3 add a tail; others, negative ones included, add nothing.
  struct row {
    int origin;
    std::string tail;
  } rows[] = {{0, ""}, {1, " (e-mail)"}, {2, " (forwarded)"}, {3, " (vk)"}, {4, ""}, {-1, ""}};
  for (const row &r : rows) {
    std::string s = approval("ann", r.origin);
    // The tail goes into a pattern, so its parentheses are escaped first: " (vk)" becomes "
    // \(vk\)". Otherwise they would form a group and match the text without them.
    EXPECT_TRUE(std::regex_match(s, std::regex(Stamp + " ann" + std::regex_replace(r.tail, std::regex(R"([()])"),
                                                                                     R"(\$&)"))))
        << s;
  }
  // Bound to the buffer.
  std::string long_user(400, 'u');
  std::string s = approval(long_user.c_str(), 2);
  // A user name of 400 characters is cut so that the text fills the buffer and leaves one byte for
  // the terminator.
  EXPECT_EQ(s.size(), static_cast<size_t>(QN_APPROVAL_SIZE - 1));
}

// The approvals of a state change, from the states reached before to those
// reached now (of four): cleared beyond, a new approval in the last state
// reached, "(skipped)" for the states a promotion passed over.
TEST(Approval, StateChanges)
{
  Universe u;
  u.group("++ISSUES++");
  // Expected slots are compared with this pointer by address, not by text. A match means a time
  // stamp and user are expected there, since the stamp cannot be known in advance.
  const char *A = "APPROVED"; // the new approval's place
  // From 1 to 4 the slot holding "old" is overwritten with "(skipped)", and slot 3 gets the
  // approval. Going back from 3 to 2 renews slot 1 and clears t3. Staying at 3 adds no approval
  // and clears only what lies beyond.
  struct row {
    int from, to;
    std::vector<const char *> before, after;
  } rows[] = {
      {1, 3, {"1.1", nullptr, nullptr, nullptr}, {"1.1", "(skipped)", A, nullptr}},
      {1, 2, {"1.1", nullptr, nullptr, nullptr}, {"1.1", A, nullptr, nullptr}},
      {1, 4, {"1.1", "old", nullptr, nullptr}, {"1.1", "(skipped)", "(skipped)", A}},
      {3, 2, {"1.1", "t2", "t3", nullptr}, {"1.1", A, nullptr, nullptr}},
      {3, 3, {"1.1", "t2", "t3", "stale"}, {"1.1", "t2", "t3", nullptr}},
      {0, 1, {nullptr, nullptr, nullptr, nullptr}, {A, nullptr, nullptr, nullptr}},
  };
  for (const row &r : rows) {
    file_summary_t item{};
    // Four slots and a closing null. The strings are heap copies because whatever the call leaves
    // behind is released with free() below.
    item.blessed_version = static_cast<char **>(calloc(5, sizeof(char *)));
    for (int i = 0; i < 4; i++)
      item.blessed_version[i] = r.before[i] != nullptr ? strdup(r.before[i]) : nullptr;
    record_state_approvals(&item, r.from, r.to, 4, "ann");
    for (int i = 0; i < 4; i++) {
      const std::string at = std::to_string(r.from) + "->" + std::to_string(r.to) + " slot " + std::to_string(i);
      const char *got = item.blessed_version[i];
      if (r.after[i] == nullptr)
        EXPECT_EQ(got, nullptr) << at;
      else if (r.after[i] == A)
        EXPECT_TRUE(got != nullptr && std::regex_match(got, std::regex(Stamp + " ann"))) << at;
      else
        EXPECT_STREQ(got, r.after[i]) << at;
      free(item.blessed_version[i]);
    }
    free(item.blessed_version);
  }
  // An item without states is left alone.
  file_summary_t none{};
  record_state_approvals(&none, 1, 2, 4, "ann");
  EXPECT_EQ(none.blessed_version, nullptr);
}

TEST(Approval, SiteScriptGetsArgumentsUnchanged)
{
  Universe u;
  std::string group = u.group("++ISSUES++");
  qntest::TempDir t;
  std::string script = group + "/Scripts/qn_state_string";
  // Records its argument count and both arguments through printf without a line end, so they can
  // be compared byte for byte. It then prints two lines, of which only the first may reach the
  // approval.
  write_file(script,
             "#!/bin/sh\n"
             "printf '%s' \"$#\" > \"" + t.file("argc") + "\"\n"
             "printf '%s' \"$1\" > \"" + t.file("arg1") + "\"\n"
             "printf '%s' \"$2\" > \"" + t.file("arg2") + "\"\n"
             "echo \"approved by $2\"\n"
             "echo second line\n",
             0755);
  // Full of characters a shell would act on. If the name were pasted into a command line, files X
  // or Y would appear, or the argument would be split.
  std::string user = "a b;touch " + t.file("X") + " $(touch " + t.file("Y") + ") 'q\"";
  std::string s = approval(user.c_str(), 1);
  EXPECT_EQ(qntest::read_file(t.file("argc")), "2");
  EXPECT_EQ(qntest::read_file(t.file("arg2")), user);
  EXPECT_FALSE(qntest::file_exists(t.file("X")));
  EXPECT_FALSE(qntest::file_exists(t.file("Y")));
  std::string stamp = qntest::read_file(t.file("arg1"));
  EXPECT_TRUE(std::regex_match(stamp, std::regex(Stamp)));
  // "approved by " takes 12 of the 63 bytes, which leaves at most 51 for the user name. The tail
  // for the origin follows this text and is not part of the cut.
  std::string line = ("approved by " + user).substr(0, 63); // the script's first line, cut at 63 bytes
  EXPECT_EQ(s, stamp + " " + user + " " + line + " (e-mail)");

  // Only 63 bytes of the first line are taken.
  write_file(script, "#!/bin/sh\necho " + std::string(80, 'L') + "\n", 0755);
  s = approval("bob", 0);
  EXPECT_TRUE(std::regex_match(s, std::regex(Stamp + " bob L{63}"))) << s;

  // Silent, failing and unstartable scripts add nothing.
  write_file(script, "#!/bin/sh\nexit 3\n", 0755);
  EXPECT_TRUE(std::regex_match(approval("bob", 3), std::regex(Stamp + R"( bob \(vk\))")));
  write_file(script, "echo not executable\n", 0644);
  EXPECT_TRUE(std::regex_match(approval("bob", 0), std::regex(Stamp + " bob")));
}

// The adopted server connection is process-wide: one peer per test process.
void groups_from_peer(const std::vector<std::string> &groups, char ***list, int *n, std::string &messages)
{
  qntest::TempUniverse u;
  std::vector<std::string> argv{qntest::bin("qn_session_peer"), "0"};
  argv.insert(argv.end(), groups.begin(), groups.end());
  qntest::Process peer(argv, u.env());
  ASSERT_TRUE(peer.start());
  // Connecting before the peer listens could fail, so its output is awaited first.
  ASSERT_TRUE(peer.wait_for_out("listening\n"));
  int sock = qntest::connect_loopback(u.port());
  // A fatal assertion returns from the function it stands in and needs a void one, so results go
  // out through parameters. It ends only this helper; the calling test runs on.
  ASSERT_GT(sock, 0);
  set_db_sock(sock, 0, 1);
  Capture err(2);
  ASSERT_EQ(qn_read_groups(list, n), 0);
  messages = err.text();
  // Shows that the list was really asked for over the socket and did not come from somewhere
  // local.
  EXPECT_TRUE(peer.wait_for_out("request 1111\n"));
  close(sock);
}

TEST(ReadGroups, FromPeer)
{
  // Both tests need a connection of their own, so one that finds a connection already held by the
  // process skips.
  if (server_socket() != 0)
    GTEST_SKIP() << "this process already holds a server connection";
  char **list = nullptr;
  // A count no reply can give, so a helper that stopped early cannot pass the check of n.
  int n = -1;
  std::string messages;
  groups_from_peer({"++ISSUES++", "src", "src##Threads", "++PROJECT++web"}, &list, &n, messages);
  EXPECT_EQ(messages, "");
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(list[0], "++ISSUES++");
  EXPECT_STREQ(list[3], "++PROJECT++web");
  EXPECT_EQ(list[4], nullptr);
  qn_free_string_array(list);
}

// A reply without groups is reported but still succeeds. The result is an allocated array holding
// just the closing null, so callers can walk it and must free it as usual.
TEST(ReadGroups, EmptyList)
{
  if (server_socket() != 0)
    GTEST_SKIP() << "this process already holds a server connection";
  char **list = nullptr;
  int n = -1;
  std::string messages;
  groups_from_peer({}, &list, &n, messages);
  EXPECT_EQ(messages, "qn_read_groups(): No GROUPS!\n");
  EXPECT_EQ(n, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  qn_free_string_array(list);
}

} // namespace
