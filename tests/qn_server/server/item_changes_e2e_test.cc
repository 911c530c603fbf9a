// Reservations, modifications and introductions through the real central
// server with the client library's requests: the answers, the History,
// Activity and Info files written, the wake-ups, and what is released when a
// holder goes away.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "item_client.h"
#include "qn_info_file.h"

using namespace itemtest;

namespace {

class ItemChanges : public ::testing::Test {
 protected:
  void SetUp() override
  {
    now = time(nullptr);
    src = rig.group("src");
    iss = rig.group("++ISSUES++");
    issx = rig.group("++ISSUES++.x");
    make_dirs(iss + "/Activity");
    make_dirs(issx + "/Activity");
    write_file(src + "/Info/a.c", info_text(now - 100, 12));
    write_file(src + "/History/a.c", "OLD\n\n");
    write_file(src + "/Info/b.c", info_text(now - 90));
    make_dirs(src + "/Info/dir");
    make_dirs(src + "/History/dir");
    write_file(src + "/Info/dir/c.c", info_text(now - 80, 14));
    write_file(src + "/Info/old.c", info_text(now - 70, 15, true));
    for (const char *n : {"I...-..3", "I...-.40"})
      write_file(iss + "/Info/" + n, info_text(now - 60) + "ATTRIBUTE\tTitle\t\tissue\n");
    // A terminated item whose Info file may not be written.
    write_file(src + "/Info/locked.c", info_text(now - 30, 0, true), 0444);
    // An item whose name is longer than an Activity line.
    for (int i = 0; i < 10; i++)
      deep += std::string(200, static_cast<char>('a' + i)) + "/";
    make_dirs(src + "/History/" + deep);
    long_name = deep + "x.c";
    write_file(src + "/Info/" + long_name, info_text(now - 40, 77));
    // Twelve items whose files may not be written.
    std::string wide = rig.group("wide");
    for (int i = 1; i <= 12; i++) {
      char n[16];
      snprintf(n, sizeof n, "f%02d", i);
      wide_names.push_back(n);
      write_file(wide + "/Info/" + n, info_text(now - 50), 0444);
      write_file(wide + "/History/" + n, "", 0444);
    }
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  }

  std::unique_ptr<ItemClient> client(const std::string &group = "src")
  {
    auto c = std::make_unique<ItemClient>(rig, group, next_pid++);
    EXPECT_TRUE(c->ok()) << rig.server().err();
    return c;
  }
  std::string history(const std::string &name) { return read_file(src + "/History/" + name); }
  std::string activity(const std::string &issue) { return read_file(iss + "/Activity/" + issue); }
  // The highest stamp among the items.
  std::pair<long, long> last_stamp(const Items &items)
  {
    std::pair<long, long> best{0, 0};
    for (int i = 0; i < items.size(); i++)
      best = std::max(best, {static_cast<long>(items.a[i]->last_modified_sec),
                             static_cast<long>(items.a[i]->last_modified_inc)});
    return best;
  }
  bool log_has(const std::string &text)
  {
    return wait_until([&] { return rig.server().err().find(text) != std::string::npos; }, 10000);
  }

  ServerRig rig;
  time_t now = 0;
  std::string src, iss, issx, deep, long_name;
  std::vector<std::string> wide_names;
  int next_pid = 4100;
};

const char *const Closing =
    "\nThere may be more, but I'm tired of complaining!\nFor some reason the database server \ndoes not have the "
    "proper write permissions\nto the Quarn database.";

} // namespace

TEST_F(ItemChanges, ModRequestAnswers)
{
  auto a = client(), b = client();
  ASSERT_EQ(b->mod_request({"b.c"}), 0);
  struct Case {
    const char *name;
    std::vector<std::string> items;
    int answer;
  } cases[] = {
      {"missing, then reserved", {"nope.c", "b.c"}, -2},
      {"reserved, then missing", {"b.c", "nope.c"}, -1},
      {"absolute name", {"/a.c"}, -2},
      {"parent component", {"dir/../a.c"}, -2},
      {"empty component", {"dir//c.c"}, -2},
      {"dot component", {"./a.c"}, -2},
      {"free items", {"a.c", "dir/c.c"}, 0},
      {"an item this connection holds", {"a.c"}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a->mod_request(c.items), c.answer);
  }
  // A refusal reserved nothing: b.c is B's alone, a.c and dir/c.c are A's.
  EXPECT_EQ(b->mod_request({"dir/c.c"}), -1);
  ASSERT_EQ(a->release_lock(), 0);
  EXPECT_EQ(b->mod_request({"dir/c.c", "a.c"}), 0);
}

TEST_F(ItemChanges, UnwritableFilesAreListedUpToTen)
{
  const std::string wide = rig.universe + "/DOMAIN_01/wide";
  const std::vector<std::string> &names = wide_names;
  auto a = client("wide"), b = client("wide");

  EXPECT_EQ(a->mod_request(names), -3);
  std::string want;
  for (int i = 0; i < 5; i++)
    want += "   Unable to write Info file for " + names[i] + "\n   Unable to write History file for " + names[i] + "\n";
  EXPECT_EQ(a->errors(), want + Closing);
  EXPECT_TRUE(log_has("WARNING - Unable to write History file for f05 in group wide\n"));

  for (const std::string &n : names)
    chmod((wide + "/History/" + n).c_str(), 0644);
  EXPECT_EQ(a->mod_request(names), -3);
  want.clear();
  for (int i = 0; i < 10; i++)
    want += "   Unable to write Info file for " + names[i] + "\n";
  EXPECT_EQ(a->errors(), want + Closing);

  // Nothing was reserved by the refusals.
  for (const std::string &n : names)
    chmod((wide + "/Info/" + n).c_str(), 0644);
  EXPECT_EQ(b->mod_request(names), 0);
}

TEST_F(ItemChanges, UpdateRecordsTheChange)
{
  auto a = client(), other = client();
  Items before = a->since();
  auto [sec, inc] = last_stamp(before);
  ASSERT_EQ(a->mod_request({"a.c", "b.c"}), 0);

  file_summary_t *item = a->copy_of("a.c");
  ASSERT_NE(item, nullptr);
  free(item->latest_version);
  item->latest_version = qn_strdup("1.3");
  item->reserved = 0; // the server sets it itself
  Items hold = a->hold({item});
  // The line names ann; the record names the connection's user.
  ASSERT_EQ(a->mod_update(item, {"MODIFY\tann\t1.2\tOpen", "#n"}, {"I...-..3 ++ISSUES++"}), 1) << a->errors();

  std::string hist = history("a.c");
  ASSERT_EQ(hist.rfind("OLD\n\n", 0), 0u) << hist;
  std::string entry = hist.substr(5);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(entry, m,
                               std::regex("(MODIFY\ttester\t1\\.2\tOpen\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2})"
                                          "\n#n\n##ISSUE:\tI...-..3 \\+\\+ISSUES\\+\\+\n\n")))
      << entry;
  const std::string first = m[1];
  EXPECT_EQ(activity("I...-..3"), first + "\tsrc\ta.c\t12\n");
  EXPECT_NE(read_file(src + "/Info/a.c").find("LATEST_VERSION\t1.3\n"), std::string::npos);

  Items changed = other->since(sec, inc);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_STREQ(changed.a[0]->filename, "a.c");
  EXPECT_STREQ(changed.a[0]->latest_version, "1.3");

  // An item that had no id until the load gave it one (its name sorts after
  // every item that carried an id, and 77 is the highest of those); an issue
  // of another issues group named after a version, and one named alone.
  file_summary_t *bc = a->copy_of("b.c");
  ASSERT_NE(bc, nullptr);
  Items hold_b = a->hold({bc});
  ASSERT_EQ(a->mod_update(bc, {"MODIFY\tann\t1.3\tOpen"}, {"I...-..1 1.2 ++ISSUES++.x", "I...-..1"}), 1) << a->errors();
  std::string line = read_file(issx + "/Activity/I...-..1");
  EXPECT_TRUE(std::regex_match(line, std::regex("MODIFY\ttester\t1\\.3\tOpen\t[0-9/,:]{19}\tsrc\tb\\.c\t78\n"))) << line;
  EXPECT_EQ(activity("I...-..1"), line);
  EXPECT_EQ(activity("I...-..3"), first + "\tsrc\ta.c\t12\n");
}

// The old copies of the files a change replaced go with no other request
// asked for; a reader that opened the old Info file before the change reads
// it whole. The History grows in place: a reader that opened it before
// reads its old entries and then the new one whole.
TEST_F(ItemChanges, OldCopiesGoWithoutAnotherRequest)
{
  auto a = client();
  FILE *old_info = fopen((src + "/Info/a.c").c_str(), "r");
  FILE *old_history = fopen((src + "/History/a.c").c_str(), "r");
  ASSERT_NE(old_info, nullptr);
  ASSERT_NE(old_history, nullptr);
  const std::string info_before = read_file(src + "/Info/a.c");
  const std::string before = history("a.c");
  ASSERT_EQ(a->mod_request({"a.c"}), 0);
  file_summary_t *item = a->copy_of("a.c");
  ASSERT_NE(item, nullptr);
  Items hold = a->hold({item});
  ASSERT_EQ(a->mod_update(item, {"MODIFY\tann\t1.2\tOpen"}, {"QN0003"}), 1) << a->errors();
  auto copies = [&] {
    int n = 0;
    for (const std::string &dir : {src + "/Info", src + "/History", iss + "/Activity"})
      for (const auto &e : std::filesystem::directory_iterator(dir))
        n += qn_is_replace_temp(e.path().c_str()) ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return copies() == 0; }, 10000)) << copies() << " copies left";
  std::string seen(info_before.size() + 10, '\0');
  seen.resize(fread(seen.data(), 1, seen.size(), old_info));
  fclose(old_info);
  EXPECT_EQ(seen, info_before);
  EXPECT_NE(read_file(src + "/Info/a.c"), info_before);
  const std::string after = history("a.c");
  seen.assign(after.size() + 10, '\0');
  seen.resize(fread(seen.data(), 1, seen.size(), old_history));
  fclose(old_history);
  EXPECT_EQ(seen, after);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.substr(after.size() - 2), "\n\n") << "the new entry ends whole";
  EXPECT_TRUE(rig.server().running());
}

// An update not held by the connection, or whose removal or files fail, is
// answered 0 with the reason, changes nothing and keeps the connection.
TEST_F(ItemChanges, RefusedUpdatesChangeNothing)
{
  auto a = client(), b = client();
  ASSERT_EQ(b->mod_request({"b.c"}), 0);
  ASSERT_EQ(a->mod_request({"a.c", "old.c", "dir/c.c"}), 0);
  Items before = a->since();
  auto [sec, inc] = last_stamp(before);
  const std::string history_a = history("a.c"), info_a = read_file(src + "/Info/a.c");

  struct Case {
    const char *name;
    std::string item;
    bool terminate;
    std::string text;
  } cases[] = {
      {"held by another connection", "b.c", false, "mod_update: 'b.c' is not reserved by this connection"},
      {"not reserved at all", "QN-none", false, "mod_update: 'QN-none' is not reserved by this connection"},
      {"a name leading out", "../a.c", false, "mod_update: '../a.c' is no item name"},
      {"a name holding a TAB", "a\tb.c", false, "mod_update: 'a\tb.c' is no item name"},
      {"a terminated item whose archive cannot move", "old.c", true, "Unable move Vcs file - old.c\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    file_summary_t *item = a->new_item(c.item);
    Items hold = a->hold({item});
    item->is_terminated = c.terminate;
    EXPECT_EQ(a->mod_update(item, {"MODIFY\tann\t1.2\tOpen"}, {"I...-..3"}), 0);
    EXPECT_NE(a->errors().find(c.text), std::string::npos);
    EXPECT_TRUE(a->answers());
  }

  // History cannot be written (a directory stands in its place).
  make_dirs(src + "/History/dir/c.c");
  file_summary_t *cc = a->copy_of("dir/c.c");
  ASSERT_NE(cc, nullptr);
  Items hold_c = a->hold({cc});
  EXPECT_EQ(a->mod_update(cc, {"MODIFY\tann\t1.2\tOpen"}, {"I...-..3"}), 0);
  EXPECT_EQ(a->errors(), "flush_info: Problems writing out history\n    for 'dir/c.c' in group 'src'\n");

  // The Info file cannot be replaced (every name its copy may take is
  // taken): the History entry is taken back.
  std::string pid = std::to_string(rig.server().pid());
  for (int i = 0; i < 100; i++)
    write_file(src + "/Info/.a.c.qnw" + pid + "_" + std::to_string(i), "");
  file_summary_t *ac = a->copy_of("a.c");
  ASSERT_NE(ac, nullptr);
  Items hold_a = a->hold({ac});
  EXPECT_EQ(a->mod_update(ac, {"MODIFY\tann\t1.2\tOpen"}, {"I...-..3"}), 0);
  EXPECT_EQ(a->errors(), "flush_info: Problems writing out info\n    for 'a.c' in group 'src'\n");
  EXPECT_EQ(history("a.c"), history_a);
  EXPECT_EQ(read_file(src + "/Info/a.c"), info_a);

  // Nothing changed in memory and no Activity line was written.
  EXPECT_EQ(a->since(sec, inc).size(), 0);
  EXPECT_FALSE(file_exists(iss + "/Activity/I...-..3"));

  // Once the way is clear the same connection's update goes through.
  for (int i = 0; i < 100; i++)
    unlink((src + "/Info/.a.c.qnw" + pid + "_" + std::to_string(i)).c_str());
  EXPECT_EQ(a->mod_update(ac, {"MODIFY\tann\t1.2\tOpen"}, {"I...-..3"}), 1);
  EXPECT_EQ(a->since(sec, inc).size(), 1);
}

TEST_F(ItemChanges, ReasonsAreCutAndKeptToOneLine)
{
  auto a = client();
  ASSERT_EQ(a->mod_request({"a.c", "b.c", long_name}), 0);
  struct Case {
    const char *name;
    std::string item;
    std::vector<std::string> reasons, issues;
    std::string history;  // the entry, <T> standing for the time; "" not checked
    std::string activity; // the line in the first issue's file, the same way
  } cases[] = {
      {"no reason line at all", "a.c", {}, {"I...-..3"}, "\ttester\t<T>\n##ISSUE:\tI...-..3\n\n",
       "\ttester\t<T>\tsrc\ta.c\t12"},
      {"a first line over 179 characters", "b.c", {std::string(300, 'r')}, {},
       std::string(172, 'r') + "\ttester\t<T>\n\n", ""},
      {"line ends and tabs inside values", "b.c", {"EDIT\tann\t1.2\tOpen\r\n", "#a\nb"}, {"I...-..3\n++ISSUES++\tx"},
       "EDIT\ttester\t1.2\tOpen  \t<T>\n#a b\n##ISSUE:\tI...-..3 ++ISSUES++ x\n\n", "EDIT\ttester\t1.2\tOpen  \t<T>\tsrc\tb.c\t78"},
      {"an Activity line over 2047 characters", long_name, {std::string(179, 'q')}, {"I...-.40"}, "",
       std::string(172, 'q') + "\ttester\t<T>\tsrc\t" + long_name + "\t77"},
      {"tabs past the four fields and in later lines", "a.c",
       {"CHECK-IN\troot\t7.7\tActive\t2001/01/01,00:00:00", "CHECK-IN\troot\t7.7\tActive\t2001/01/01,00:00:00"},
       {"I...-..3"},
       "CHECK-IN\ttester\t7.7\tActive 2001/01/01,00:00:00\t<T>\nCHECK-IN root 7.7 Active 2001/01/01,00:00:00\n"
       "##ISSUE:\tI...-..3\n\n",
       "CHECK-IN\ttester\t7.7\tActive 2001/01/01,00:00:00\t<T>\tsrc\ta.c\t12"},
      {"issue names no issues group gives", "b.c", {"EDIT\tann\t1.2\tOpen"},
       {"I...-..3 ++ISSUES++", "../../etc/passwd", "QN0003", "I...-..3 1.2 ../x", "I..3", "I...-..0"},
       "EDIT\ttester\t1.2\tOpen\t<T>\n##ISSUE:\tI...-..3 ++ISSUES++\n\n", "EDIT\ttester\t1.2\tOpen\t<T>\tsrc\tb.c\t78"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hist_file = src + "/History/" + c.item;
    const std::string act_file = c.issues.empty() ? "" : iss + "/Activity/" + c.issues[0].substr(0, c.issues[0].find_first_of(" \n\t"));
    size_t hist_before = file_exists(hist_file) ? read_file(hist_file).size() : 0;
    size_t act_before = !act_file.empty() && file_exists(act_file) ? read_file(act_file).size() : 0;
    file_summary_t *item = a->copy_of(c.item);
    ASSERT_NE(item, nullptr);
    Items hold = a->hold({item});
    std::vector<const char *> reasons, issues;
    for (const std::string &r : c.reasons)
      reasons.push_back(r.c_str());
    for (const std::string &i : c.issues)
      issues.push_back(i.c_str());
    ASSERT_EQ(a->mod_update(item, reasons, issues), 1) << a->errors();
    std::string entry = read_file(hist_file).substr(hist_before);
    std::smatch m;
    // The server's time ends the first line, after a tab.
    ASSERT_TRUE(std::regex_search(entry, m, std::regex("\t([0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2})\n")));
    const std::string time = m[1];
    auto with_time = [&](std::string s) { return s.replace(s.find("<T>"), 3, time); };
    if (!c.history.empty()) {
      EXPECT_EQ(entry, with_time(c.history));
    }
    if (!c.activity.empty()) {
      std::string line = read_file(act_file).substr(act_before);
      EXPECT_EQ(line, with_time(c.activity).substr(0, 2047) + "\n");
    }
  }
  // Each name left out has its line, and none became a file.
  for (const char *bad : {"'../../etc/passwd'", "'QN0003'", "'I...-..3 1.2 ../x'", "'I..3'", "'I...-..0'"})
    EXPECT_TRUE(log_has(std::string(bad) + " does not name an issue as its issues group names them; left out\n"))
        << bad;
  EXPECT_FALSE(file_exists(rig.universe + "/DOMAIN_01/etc/passwd"));
  EXPECT_FALSE(file_exists(iss + "/Activity/QN0003"));
}

TEST_F(ItemChanges, CompleteWakesTheGroupReleaseDoesNot)
{
  auto a = client(), b = client(), elsewhere = client("++ISSUES++");
  ASSERT_EQ(a->mod_request({"a.c", "dir"}), 0);
  ASSERT_EQ(a->release_lock(), 0);
  ASSERT_EQ(b->mod_request({"a.c", "dir"}), 0);
  EXPECT_EQ(a->wire.kid_byte(300), -1);
  EXPECT_EQ(b->wire.kid_byte(300), -1);

  // A folder's update writes no file; an update without issues no Activity.
  Items before = b->since();
  auto [sec, inc] = last_stamp(before);
  file_summary_t *folder = b->copy_of("dir");
  ASSERT_NE(folder, nullptr);
  Items hold = b->hold({folder});
  ASSERT_EQ(b->mod_update(folder, {"EDIT_PROPS\tann\t\t"}, {"I...-..3"}), 1);
  EXPECT_FALSE(file_exists(iss + "/Activity/I...-..3"));
  EXPECT_EQ(b->since(sec, inc).size(), 1);
  file_summary_t *ac = b->copy_of("a.c");
  Items hold_a = b->hold({ac});
  ASSERT_EQ(b->mod_update(ac, {"CHECK-IN\tann\t1.3\t"}, {}), 1);
  EXPECT_FALSE(file_exists(iss + "/Activity/I...-..3"));
  EXPECT_NE(history("a.c").find("CHECK-IN\ttester\t1.3\t\t"), std::string::npos);

  ASSERT_EQ(b->mod_complete(), 0);
  EXPECT_EQ(a->wire.kid_byte(), 'E');
  EXPECT_EQ(b->wire.kid_byte(), 'E');
  EXPECT_EQ(elsewhere->wire.kid_byte(300), -1);
  EXPECT_EQ(a->mod_request({"a.c", "dir"}), 0);
  EXPECT_EQ(a->wire.kid_byte(300), -1);
}

// A wake-up goes to the client's own second connection only: another
// account of the host that took the client's identity at server_kid first
// hears nothing, and the client is woken all the same.
TEST_F(ItemChanges, AWakeUpReachesOnlyTheClientsOwnPeer)
{
  uid_t other;
  gid_t other_group;
  if (!other_account(&other, &other_group))
    GTEST_SKIP() << "needs another account of this host: run as root";
  // The identity the next client will have, taken at server_kid before it
  // connects.
  const std::string victim = identity("Issues", next_pid);
  int hostile = connect_loopback_as(other, other_group, rig.kid_port());
  ASSERT_GE(hostile, 0);
  request_t r{};
  r.nature = IDENTIFY;
  info_type_t nature;
  int32_t num = 0;
  ASSERT_EQ(send_request(hostile, r), 0);
  ASSERT_EQ(qn_send_string(hostile, victim.c_str()), 0);
  ASSERT_EQ(qn_recv_num(hostile, &nature, &num), 0);
  auto a = client(), b = client();
  ASSERT_EQ(a->id(), victim);

  ASSERT_EQ(b->mod_request({"a.c"}), 0);
  ASSERT_EQ(b->mod_complete(), 0);
  EXPECT_EQ(a->wire.kid_byte(), 'E');
  EXPECT_EQ(b->wire.kid_byte(), 'E');
  pollfd p{hostile, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "the other account heard the client's wake-up";
  close(hostile);
}

// The reservations of a connection that ends are dropped in every group
// with a warning naming them; another client takes them at once.
TEST_F(ItemChanges, ReservationsEndWithTheirHolder)
{
  auto a = client(), b = client();
  ASSERT_EQ(a->mod_request({"a.c", "dir/c.c"}), 0);
  a->use();
  ASSERT_EQ(qn_subscribe(a->index == 0 ? 1 : 0), 0); // the items stay held in src
  a->wire.close();
  EXPECT_TRUE(log_has("\nWARNING!\n"
                      "    User 'tester' running on 'testhost' exited while actively\n"
                      "    performing modifications in group 'src'.\n"
                      "    The following objects were possibly affected...\n"
                      "    They may have been altered in the archival system, but\n"
                      "    have not been properly recorded in the QUARN database.\n"
                      "\t'a.c'\n\t'dir/c.c'\n"))
      << rig.server().err();
  EXPECT_EQ(b->mod_request({"a.c", "dir/c.c"}), 0);
}

TEST_F(ItemChanges, IntroductionsTakeTurns)
{
  auto a = client(), b = client();
  EXPECT_EQ(a->intro_request({"n1.c", "n2.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(b->intro_request({"n3.c"}), QN_INTRO_DENIED);
  EXPECT_TRUE(b->answers()); // nothing more was read from B
  Items before = b->since();
  auto [sec, inc] = last_stamp(before);

  // Another connection can neither complete nor abandon A's introduction.
  EXPECT_EQ(b->intro_complete({"n1.c"}), 0);
  EXPECT_NE(b->errors().find("this connection holds no pending introduction"), std::string::npos);
  EXPECT_EQ(b->intro_complete({}), 0);
  EXPECT_EQ(b->intro_request({"n3.c"}), QN_INTRO_DENIED);

  EXPECT_EQ(a->intro_complete({"n1.c", "n2.c"}, {"INTRODUCE\tann\t1.1\t", "#first"}, {"I...-..3"}), 1);
  Items added = b->since(sec, inc);
  ASSERT_EQ(added.size(), 2);
  EXPECT_EQ(added.a[0]->last_modified_sec, added.a[1]->last_modified_sec);
  EXPECT_EQ(added.a[0]->last_modified_inc, added.a[1]->last_modified_inc);
  EXPECT_EQ(added.a[0]->reserved, 0);
  for (const char *n : {"n1.c", "n2.c"}) {
    EXPECT_NE(read_file(src + "/Info/" + n).find("LATEST_VERSION\t1.1\n"), std::string::npos) << n;
    EXPECT_TRUE(std::regex_match(history(n), std::regex("INTRODUCE\ttester\t1\\.1\t\t[0-9/,:]{19}\n#first\n##ISSUE:\tI...-..3\n\n")))
        << history(n);
  }
  std::string act = activity("I...-..3");
  EXPECT_TRUE(std::regex_match(act, std::regex("(INTRODUCE\ttester\t1\\.1\t\t[0-9/,:]{19}\tsrc\tn[12]\\.c\t9[23]\n){2}"))) << act;
  EXPECT_EQ(a->wire.kid_byte(), 'E');
  EXPECT_EQ(b->wire.kid_byte(), 'E');

  // The group is idle again; completing with nothing pending is refused.
  EXPECT_EQ(a->intro_complete({"n9.c"}), 0);
  EXPECT_EQ(b->intro_request({"n3.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(b->intro_complete({}), 1);
}

TEST_F(ItemChanges, IntroductionProposals)
{
  auto a = client(), b = client();
  struct Case {
    const char *name;
    std::vector<std::string> items;
    int outcome;
  } cases[] = {
      {"a live name", {"new.c", "a.c"}, QN_INTRO_NOT_UNIQUE},
      {"a name twice", {"new.c", "new.c"}, QN_INTRO_NOT_UNIQUE},
      {"a name leading out", {"../new.c"}, QN_INTRO_NOT_UNIQUE},
      {"an absolute name", {"/tmp/new.c"}, QN_INTRO_NOT_UNIQUE},
      {"an empty component", {"dir//new.c"}, QN_INTRO_NOT_UNIQUE},
      {"an Info file that cannot be written", {"locked.c"}, QN_INTRO_NOT_WRITABLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a->intro_request(c.items), c.outcome);
    // The baton is free again.
    EXPECT_EQ(b->intro_request({}), QN_INTRO_ACCEPTED);
    EXPECT_EQ(b->intro_complete({}), 1);
  }
  EXPECT_EQ(a->intro_request({"locked.c"}), QN_INTRO_NOT_WRITABLE);
  EXPECT_EQ(a->errors(), "   Unable to write Info file for locked.c\n");

  // A terminated item's name is taken; the new item replaces it.
  Items before = a->since();
  const file_summary_t *old = before.find("old.c");
  ASSERT_TRUE(old != nullptr && old->is_terminated);
  auto [sec, inc] = last_stamp(before);
  ASSERT_EQ(a->intro_request({"old.c", "p1.c", "p2.c"}), QN_INTRO_ACCEPTED);
  // Fewer items than proposed: only those come in.
  EXPECT_EQ(a->intro_complete({"old.c", "p1.c"}), 1);
  Items added = a->since(sec, inc);
  ASSERT_EQ(added.size(), 2);
  EXPECT_FALSE(added.find("old.c")->is_terminated);
  EXPECT_NE(added.find("p1.c"), nullptr);
  EXPECT_FALSE(file_exists(src + "/Info/p2.c"));
  EXPECT_EQ(a->since().size(), before.size() + 1);

  // No items proposed keeps the group pending until the holder abandons.
  ASSERT_EQ(a->intro_request({}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(b->intro_request({"q.c"}), QN_INTRO_DENIED);
  ASSERT_EQ(a->intro_complete({}), 1);
  // Abandoning a proposal introduces nothing.
  ASSERT_EQ(b->intro_request({"q.c"}), QN_INTRO_ACCEPTED);
  ASSERT_EQ(b->intro_complete({}), 1);
  EXPECT_EQ(a->since().find("q.c"), nullptr);
  EXPECT_FALSE(file_exists(src + "/Info/q.c"));
  EXPECT_EQ(a->intro_request({"q.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->intro_complete({}), 1);
}

TEST_F(ItemChanges, HighestIssueNumberRises)
{
  auto a = client("++ISSUES++");
  EXPECT_EQ(a->highest_issue(), 40);
  ASSERT_EQ(a->intro_request({"QN0041", "QN0007"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->highest_issue(), 40);
  ASSERT_EQ(a->intro_complete({"QN0041", "QN0007"}), 1);
  EXPECT_EQ(a->highest_issue(), 41);
  EXPECT_NE(a->since().find("QN0007"), nullptr);
}

// Items that were not proposed are not introduced.
TEST_F(ItemChanges, UnproposedItemsAreDropped)
{
  auto a = client();
  Items before = a->since();
  auto [sec, inc] = last_stamp(before);
  ASSERT_EQ(a->intro_request({"c1.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->intro_complete({"c1.c", "c2.c"}), 0);
  EXPECT_TRUE(log_has("intro_complete: HEY! Somebody cheated! 1\n"));
  Items added = a->since(sec, inc);
  ASSERT_EQ(added.size(), 1);
  EXPECT_STREQ(added.a[0]->filename, "c1.c");
  EXPECT_FALSE(file_exists(src + "/Info/c2.c"));
  EXPECT_FALSE(file_exists(src + "/History/c2.c"));
}

TEST_F(ItemChanges, PendingIntroductionEndsWithItsHolder)
{
  auto a = client(), b = client();
  ASSERT_EQ(a->intro_request({"w1.c", "w2.c"}), QN_INTRO_ACCEPTED);
  a->use();
  ASSERT_EQ(qn_subscribe(a->index == 0 ? 1 : 0), 0); // the baton stays in src
  a->wire.close();
  EXPECT_TRUE(log_has("WARNING!\n"
                      "    User 'tester' running 'Issues' on 'testhost' exited while actively\n"
                      "   doing file introductions in group 'src'.\n"
                      "   The following files were possibly affected...  They may\n"
                      "   have been entered into the archival system, but not\n"
                      "   properly recorded in the QUARN database.\n"
                      "      'w1.c'\n      'w2.c'\n"))
      << rig.server().err();
  EXPECT_EQ(b->intro_request({"w1.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(b->intro_complete({"w1.c"}), 1);
  EXPECT_NE(b->since().find("w1.c"), nullptr);
}

// A completion whose files cannot be written is answered 0 with the reason;
// the connection stays and the item is not introduced.
TEST_F(ItemChanges, CompletionWhoseFilesFail)
{
  auto a = client();
  make_dirs(src + "/History/bad.c");
  ASSERT_EQ(a->intro_request({"good.c", "bad.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->intro_complete({"bad.c", "good.c"}), 0);
  EXPECT_EQ(a->errors(), "flush_info: Problems writing out history\n    for 'bad.c' in group 'src'\n");
  EXPECT_TRUE(a->answers());
  Items all = a->since();
  EXPECT_EQ(all.find("bad.c"), nullptr);
  EXPECT_FALSE(file_exists(src + "/Info/bad.c"));
  EXPECT_EQ(a->intro_request({"bad2.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->intro_complete({}), 1);
}

// An introduction of more items than are written in one step writes every
// item's History and Info and one Activity line each; an item whose
// History cannot be written stops the items there, and those before it come
// in with their Activity lines.
TEST_F(ItemChanges, ManyItemsAndAFailureAmongThem)
{
  auto a = client();
  std::vector<std::string> names;
  for (int i = 0; i < 70; i++)
    names.push_back("m" + std::to_string(100 + i) + ".c");
  ASSERT_EQ(a->intro_request(names), QN_INTRO_ACCEPTED);
  ASSERT_EQ(a->intro_complete(names, {"INTRODUCE\tann\t1.1\t"}, {"I...-.40"}), 1);
  for (const std::string &n : names) {
    EXPECT_NE(read_file(src + "/Info/" + n).find("LATEST_VERSION\t1.1\n"), std::string::npos) << n;
    EXPECT_TRUE(std::regex_match(history(n), std::regex("INTRODUCE\ttester\t1\\.1\t\t[0-9/,:]{19}\n##ISSUE:\tI...-.40\n\n")))
        << n << ": " << history(n);
  }
  std::string act = activity("I...-.40");
  EXPECT_TRUE(std::regex_match(act, std::regex("(INTRODUCE\ttester\t1\\.1\t\t[0-9/,:]{19}\tsrc\tm[0-9]{3}\\.c\t[0-9]+\n){70}")))
      << act;

  make_dirs(src + "/History/k2.c");
  ASSERT_EQ(a->intro_request({"k0.c", "k1.c", "k2.c", "k3.c"}), QN_INTRO_ACCEPTED);
  EXPECT_EQ(a->intro_complete({"k0.c", "k1.c", "k2.c", "k3.c"}, {"INTRODUCE\tann\t1.1\t"}, {"I...-..3"}), 0);
  EXPECT_EQ(a->errors(), "flush_info: Problems writing out history\n    for 'k2.c' in group 'src'\n");
  Items all = a->since();
  EXPECT_NE(all.find("k0.c"), nullptr);
  EXPECT_NE(all.find("k1.c"), nullptr);
  EXPECT_EQ(all.find("k2.c"), nullptr);
  EXPECT_EQ(all.find("k3.c"), nullptr);
  EXPECT_FALSE(file_exists(src + "/Info/k3.c"));
  EXPECT_FALSE(file_exists(src + "/History/k3.c"));
  act = activity("I...-..3");
  EXPECT_TRUE(std::regex_match(act, std::regex("(INTRODUCE\ttester\t1\\.1\t\t[0-9/,:]{19}\tsrc\tk[01]\\.c\t[0-9]+\n){2}")))
      << act;
  // Nothing but the files themselves is left in the directories.
  for (const char *dir : {"/Info", "/History"})
    for (const auto &e : std::filesystem::directory_iterator(src + dir))
      EXPECT_FALSE(qn_is_replace_temp(e.path().c_str())) << e.path();
}
