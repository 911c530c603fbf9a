// A server killed in the middle of recording changes: a client modifies and
// introduces items while a preloaded shim kills the server with SIGKILL at
// its Nth write, fsync or rename below the universe. After every restart each
// History, Activity and Info file is the one before or after the change in
// flight, never a part of one; every change answered 1 is recorded; and
// nothing stays reserved or pending.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "item_client.h"
#include "qn_info_file.h"

using namespace itemtest;

namespace {

#ifdef QN_KILL_AT_CALL
const char Shim[] = QN_KILL_AT_CALL;
#else
const char Shim[] = "";
#endif

// The texts one file may hold: its entries in the order they were sent;
// those before `acked` were answered and must be there.
struct Record {
  std::vector<std::string> entries;
  size_t acked = 0;
  void sent(const std::string &entry) { entries.push_back(entry); }
  void answered() { acked = entries.size(); }
};

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

std::string without_times(const std::string &text)
{
  static const std::regex time("[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(text, time, "<T>");
}

// Whether the text is the first k entries for some k from acked on; the
// record then holds just those, the change in flight settled either way.
bool whole_prefix(const std::string &text, Record &r, std::string *why)
{
  std::string sum;
  for (size_t k = 0; k <= r.entries.size(); k++) {
    if (k > 0)
      sum += r.entries[k - 1];
    if (text == sum) {
      if (k < r.acked) {
        *why = "lost answered entries: holds " + std::to_string(k) + " of " + std::to_string(r.acked);
        return false;
      }
      r.entries.resize(k);
      r.answered();
      return true;
    }
  }
  *why = "not a whole sequence of entries:\n" + text;
  return false;
}

class ItemCrash : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (std::string(Shim).empty())
      GTEST_SKIP() << "the shim is not built";
    time_t now = time(nullptr);
    src = rig.group("src");
    iss = rig.group("++ISSUES++");
    make_dirs(iss + "/Activity");
    write_file(iss + "/Info/I...-..1", info_text(now - 100) + "ATTRIBUTE\tTitle\t\tcrash\n");
    for (int i = 0; i < 2; i++) {
      std::string name = "m" + std::to_string(i) + ".c";
      write_file(src + "/Info/" + name, info_text(now - 100, 20 + i));
      write_file(src + "/History/" + name, "OLD\n\n");
      history[name].sent("OLD\n\n");
      history[name].answered();
      versions[name].sent("1.2");
      versions[name].answered();
    }
    // Their ids are recorded already: the load writes nothing.
    write_file(rig.universe + "/Mapping", "000000020\tsrc\tm0.c\n000000021\tsrc\tm1.c\n", 0444);
    ASSERT_TRUE(rig.start_lm());
    const char *asan = getenv("ASAN_OPTIONS");
    // The shim comes before the sanitizer's runtime in the preload order.
    rig.env.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") +
                                    "verify_asan_link_order=0");
    rig.env.set("QN_CRASH_PROGRAM", "qn_server").set("QN_CRASH_DIR", rig.universe + "/DOMAIN_01");
  }

  // Modifications and introductions until the server goes away, or `limit`
  // of them: true when it went away.
  bool work_until_killed(ItemClient &c, int limit)
  {
    for (int i = 0; i < limit; i++) {
      int n = ++serial;
      std::string note = "#op" + std::to_string(n);
      if (n % 3 == 0) {
        std::string name = "n" + std::to_string(n) + ".c";
        if (c.intro_request({name}) != QN_INTRO_ACCEPTED)
          return true;
        history[name].sent("INTRODUCE\ttester\t1.1\t\t<T>\n" + note + "\n##ISSUE:\tI...-..1\n\n");
        versions[name].sent("1.1");
        activity.sent("INTRODUCE\ttester\t1.1\t\t<T>\tsrc\t" + name + "\t" + std::to_string(next_id()) + "\n");
        if (c.intro_complete({name}, {"INTRODUCE\ttester\t1.1\t", note.c_str()}, {"I...-..1"}) != 1)
          return true;
        history[name].answered();
        versions[name].answered();
        activity.answered();
        continue;
      }
      std::string name = "m" + std::to_string(n % 2) + ".c";
      std::string version = "1." + std::to_string(n + 2);
      if (c.mod_request({name}) != 0)
        return true;
      file_summary_t *item = c.copy_of(name);
      if (item == nullptr)
        return true;
      Items hold = c.hold({item});
      free(item->latest_version);
      item->latest_version = qn_strdup(version.c_str());
      std::string reason = "MODIFY\ttester\t" + version + "\tOpen";
      history[name].sent(reason + "\t<T>\n" + note + "\n##ISSUE:\tI...-..1\n\n");
      versions[name].sent(version);
      activity.sent(reason + "\t<T>\tsrc\t" + name + "\t" + std::to_string(20 + n % 2) + "\n");
      if (c.mod_update(item, {reason.c_str(), note.c_str()}, {"I...-..1"}) != 1)
        return true;
      history[name].answered();
      versions[name].answered();
      activity.answered();
      if (c.mod_complete() != 0)
        return true;
    }
    return false;
  }

  // The id a new item gets: one above the highest the Mapping holds.
  int next_id()
  {
    int highest = 0;
    std::string text = read_file(rig.universe + "/Mapping");
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      highest = std::max(highest, atoi(text.c_str() + at));
      if (text.find('\n', at) == std::string::npos)
        break;
    }
    return highest + 1;
  }

  // The files and the restarted server's memory against what was sent.
  void check_recorded(ItemClient &c)
  {
    std::string why;
    for (auto &[name, record] : history) {
      SCOPED_TRACE(name);
      std::string path = src + "/History/" + name;
      std::string text = file_exists(path) ? without_times(read_file(path)) : "";
      EXPECT_TRUE(whole_prefix(text, record, &why)) << why;
    }
    EXPECT_TRUE(whole_prefix(without_times(read_file(iss + "/Activity/I...-..1")), activity, &why)) << why;

    // Every Info file was loaded: exactly the introduced items are there,
    // each at the version of its last change or of the one in flight.
    Items all = c.since();
    std::set<std::string> loaded;
    for (int i = 0; i < all.size(); i++)
      loaded.insert(all.a[i]->filename);
    for (auto &[name, record] : versions) {
      SCOPED_TRACE(name);
      const file_summary_t *item = all.find(name);
      if (item == nullptr) {
        EXPECT_EQ(record.acked, 0u) << "an answered introduction is gone";
        record.entries.clear();
        continue;
      }
      loaded.erase(name);
      std::string v = item->latest_version;
      bool last_answered = record.acked > 0 && v == record.entries[record.acked - 1];
      bool in_flight = record.entries.size() > record.acked && v == record.entries.back();
      EXPECT_TRUE(last_answered || in_flight) << "version " << v;
      if (!in_flight)
        record.entries.resize(record.acked);
      record.answered();
      EXPECT_NE(read_file(src + "/Info/" + name).find("LATEST_VERSION\t" + v + "\n"), std::string::npos);
    }
    EXPECT_TRUE(loaded.empty()) << "items nobody made: " << *loaded.begin();

    // Nothing is held: every item can be reserved and the baton taken.
    std::vector<std::string> names;
    for (int i = 0; i < all.size(); i++)
      names.push_back(all.a[i]->filename);
    EXPECT_EQ(c.mod_request(names), 0);
    EXPECT_EQ(c.release_lock(), 0);
    EXPECT_EQ(c.intro_request({}), QN_INTRO_ACCEPTED);
    EXPECT_EQ(c.intro_complete({}), 1);
  }

  // The temporary files of a writer's naming in the item directories:
  // empty probes and copies of files being replaced.
  std::vector<std::string> leftovers()
  {
    std::vector<std::string> out;
    for (const std::string &dir : {src + "/Info", src + "/History", iss + "/Info", iss + "/Activity"})
      for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const bool probe = name.rfind("QUARN_TMP.", 0) == 0 && name.find_first_not_of("0123456789", 10) ==
                           std::string::npos && e.is_regular_file() && e.file_size() == 0;
        const bool copy = qn_is_replace_temp(name.c_str()) != 0;
        if (probe || copy)
          out.push_back(e.path().string());
      }
    std::sort(out.begin(), out.end());
    return out;
  }

  ServerRig rig;
  std::string src, iss;
  std::map<std::string, Record> history, versions;
  Record activity;
  int serial = 0;
  int next_pid = 4500;
};

} // namespace

TEST_F(ItemCrash, FilesAreWholeAfterAKill)
{
  const char *const points[] = {"write:1", "write:4", "write:9", "fsync:2", "fsync:6",
                                "rename:1", "rename:3", "rename:5", "rename:8"};
  rig.env.set("LD_PRELOAD", Shim);
  for (const char *point : points) {
    SCOPED_TRACE(point);
    rig.env.set("QN_CRASH_AT", point);
    ASSERT_TRUE(rig.start_server()) << rig.server().err();
    ItemClient c(rig, "src", next_pid++);
    ASSERT_TRUE(c.ok());
    check_recorded(c);
    ASSERT_TRUE(work_until_killed(c, 40)) << "the server was not killed";
    ASSERT_TRUE(rig.server().wait(20000));
    EXPECT_EQ(rig.server().term_signal(), SIGKILL) << rig.server().err();
  }
  rig.env.unset("LD_PRELOAD");
  // Temporary files the killed servers left, one made here as a dead
  // writer's probe, and files of the same look that no server made.
  write_file(src + "/History/QUARN_TMP.999999999", "");
  write_file(src + "/History/QUARN_TMP.99999999", "a History\n");
  write_file(src + "/History/QUARN_TMP.1x", "");
  write_file(src + "/History/.m0.c.qnw1x_0", "");
  std::vector<std::string> left = leftovers();
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ItemClient c(rig, "src", next_pid++);
  ASSERT_TRUE(c.ok());
  check_recorded(c);
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << rig.server().err();
  for (const std::string &path : left)
    EXPECT_EQ(count(rig.server().err(), "read_universe(): removed '" + path + "', a temporary file left by process "),
              1u)
        << path;
  for (const char *kept : {"QUARN_TMP.99999999", "QUARN_TMP.1x", ".m0.c.qnw1x_0"})
    EXPECT_TRUE(file_exists(src + "/History/" + kept)) << kept;
}
