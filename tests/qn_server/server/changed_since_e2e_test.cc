// The items changed since a stamp, asked of the real central server after
// every kind of change another client makes (a modification, a check-out and
// check-in, a removal, a new item, a rename of a file and of a folder) and
// after the server read the group again: each answer holds exactly the items
// changed since the stamp asked, as the group holds them, in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_group.h"

using namespace itemtest;

namespace {

using Names = std::set<std::string>;
using Stamp = std::pair<long, long>;

class ChangedSince : public ArchiveGroup {
 protected:
  void SetUp() override
  {
    ArchiveGroup::SetUp();
    item("a.c", 12);
    item("b.c", 13);
    item("c.c", 14);
    folder("lib");
    item("lib/x.c", 20);
    item("lib/y.c", 21);
    item("z.c", 30);
    start();
  }

  // Changes an item the client reserves first, as an update the server
  // merges; false when it was not.
  bool update(ItemClient &c, const std::string &name, const std::function<void(file_summary_t *)> &edit,
              const char *reason = "MODIFY\tann\t1.2\t")
  {
    if (c.mod_request({name}) != 0)
      return false;
    file_summary_t *it = c.copy_of(name);
    if (it == nullptr)
      return false;
    edit(it);
    it->reserved = 0;
    Items hold = c.hold({it});
    const bool merged = c.mod_update(it, {reason}, {}) == 1;
    return c.mod_complete() == 0 && merged;
  }

  static Names names_of(const Items &items)
  {
    Names out;
    for (int i = 0; i < items.size(); i++)
      out.insert(items.a[i]->filename);
    return out;
  }

  // What an answer since the stamp must be, read from the whole group: the
  // items stamped later, in the group's order, each as the group holds it.
  static void expect_answer(const Items &all, const Items &got, Stamp asked)
  {
    std::vector<std::string> want, came;
    for (int i = 0; i < all.size(); i++)
      if (Stamp{all.a[i]->last_modified_sec, all.a[i]->last_modified_inc} > asked)
        want.push_back(all.a[i]->filename);
    for (int i = 0; i < got.size(); i++) {
      came.push_back(got.a[i]->filename);
      const file_summary_t *held = all.find(got.a[i]->filename);
      ASSERT_NE(held, nullptr) << got.a[i]->filename;
      EXPECT_EQ(got.a[i]->last_modified_sec, held->last_modified_sec) << got.a[i]->filename;
      EXPECT_EQ(got.a[i]->last_modified_inc, held->last_modified_inc) << got.a[i]->filename;
      EXPECT_EQ(got.a[i]->is_terminated, held->is_terminated) << got.a[i]->filename;
      EXPECT_EQ(got.a[i]->checked_out, held->checked_out) << got.a[i]->filename;
      EXPECT_STREQ(got.a[i]->latest_version, held->latest_version) << got.a[i]->filename;
    }
    EXPECT_EQ(came, want);
  }
};

} // namespace

TEST_F(ChangedSince, EveryKindOfChangeIsAnsweredWithExactlyTheChangedItems)
{
  auto writer = client(), reader = client();
  Items first = reader->since();
  ASSERT_EQ(first.size(), 7);
  Stamp stamp = last_stamp(first);

  struct Step {
    const char *what;
    std::function<bool()> change;
    Names changed; // what an answer since the stamp before the step holds
  };
  const std::vector<Step> steps = {
      {"nothing", [] { return true; }, {}},
      {"a modification",
       [&] {
         return update(*writer, "b.c", [](file_summary_t *it) {
           free(it->latest_version);
           it->latest_version = qn_strdup("1.3");
         });
       },
       {"b.c"}},
      {"a check-out",
       [&] {
         return update(*writer, "c.c", [](file_summary_t *it) {
           it->checked_out = 1;
           free(it->owner);
           it->owner = qn_strdup("ann");
         });
       },
       {"c.c"}},
      {"its check-in",
       [&] {
         return update(*writer, "c.c", [](file_summary_t *it) {
           it->checked_out = 0;
           free(it->latest_version);
           it->latest_version = qn_strdup("1.3");
         });
       },
       {"c.c"}},
      {"a removal",
       [&] { return update(*writer, "z.c", [](file_summary_t *it) { it->is_terminated = 1; }, "TERMINATE\tann\t1.1\t"); },
       {"z.c"}},
      {"a new item",
       [&] {
         return writer->intro_request({"n.c"}) == QN_INTRO_ACCEPTED && writer->intro_complete({"n.c"}) == 1;
       },
       {"n.c"}},
      {"a file renamed", [&] { return rename(*writer, "a.c", "d.c") == std::make_pair(0, 1); }, {"a.c", "d.c"}},
      {"a folder moved",
       [&] { return rename(*writer, "lib", "pkg") == std::make_pair(0, 1); },
       {"lib", "lib/x.c", "lib/y.c", "pkg", "pkg/x.c", "pkg/y.c"}},
      {"the modified item again",
       [&] {
         return update(*writer, "b.c", [](file_summary_t *it) {
           free(it->latest_version);
           it->latest_version = qn_strdup("1.4");
         });
       },
       {"b.c"}},
  };
  std::vector<Stamp> before; // the stamp asked before each step
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    before.push_back(stamp);
    ASSERT_TRUE(s.change()) << writer->errors();
    Items got = reader->since(stamp.first, stamp.second);
    EXPECT_EQ(names_of(got), s.changed);
    Items all = reader->since();
    expect_answer(all, got, stamp);
    stamp = std::max(stamp, last_stamp(got));
    EXPECT_EQ(stamp, last_stamp(all));
    EXPECT_EQ(reader->since(stamp.first, stamp.second).size(), 0);
  }

  // Asked from any earlier stamp: what changed in all the steps since.
  Items all = reader->since();
  for (size_t k = 0; k < steps.size(); k++) {
    SCOPED_TRACE(std::string("since before ") + steps[k].what);
    Names want;
    for (size_t j = k; j < steps.size(); j++)
      want.insert(steps[j].changed.begin(), steps[j].changed.end());
    Items got = reader->since(before[k].first, before[k].second);
    EXPECT_EQ(names_of(got), want);
    expect_answer(all, got, before[k]);
  }
  // Older than what the load read: every item stamped later, all for 0,0.
  expect_answer(all, reader->since(now - 101, 0), Stamp(now - 101, 0));
  EXPECT_EQ(reader->since().size(), all.size());

  // The server reads the group again, one item's record changed on the
  // disk meanwhile to a time between the load's and the changes'.
  writer.reset();
  reader.reset();
  rig.stop_server();
  write_file(src + "/Info/d.c", info_text(now - 50, 12));
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  writer = client();
  reader = client();
  Items reread = reader->since();
  const file_summary_t *d = reread.find("d.c");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->last_modified_sec, now - 50);
  for (const Stamp &asked : {Stamp(0, 0), Stamp(now - 101, 0), Stamp(now - 60, 0), Stamp(now - 50, 0), stamp}) {
    SCOPED_TRACE("after the reload, since " + std::to_string(asked.first));
    expect_answer(reread, reader->since(asked.first, asked.second), asked);
  }
  EXPECT_TRUE(names_of(reader->since(now - 60, 0)).count("d.c"));
  const Stamp newest = last_stamp(reread);
  EXPECT_EQ(reader->since(newest.first, newest.second).size(), 0);
  ASSERT_TRUE(update(*writer, "c.c", [](file_summary_t *it) {
    free(it->latest_version);
    it->latest_version = qn_strdup("1.5");
  }));
  Items got = reader->since(newest.first, newest.second);
  EXPECT_EQ(names_of(got), Names{"c.c"});
  expect_answer(reader->since(), got, newest);
}

// A change made right after a start, in the second of the newest stamp the
// server read from the disk, falls in a later second: stored records keep no
// count within a second, so the run before may have given clients that
// second's stamps with any count, and a client holding one must still be told
// of the change. (A stored stamp in the future is read as the load's second.)
TEST_F(ChangedSince, AChangeAfterAStartIsNewerThanEveryStampOfTheStoredSecond)
{
  for (int attempt = 0; attempt < 10; attempt++) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    rig.stop_server();
    write_file(src + "/Info/a.c", info_text(time(nullptr) + 30, 12));
    ASSERT_TRUE(rig.start_server()) << rig.server().err();
    auto writer = client(), reader = client();
    Items all = reader->since();
    const Stamp newest = last_stamp(all);
    ASSERT_TRUE(names_of(reader->since(newest.first - 1, 0)).count("a.c"));
    const time_t before = time(nullptr);
    ASSERT_TRUE(update(*writer, "b.c", [](file_summary_t *it) {
      free(it->latest_version);
      it->latest_version = qn_strdup("1.3");
    }));
    const time_t after = time(nullptr);
    Items got = reader->since(newest.first, newest.second);
    EXPECT_EQ(names_of(got), Names{"b.c"});
    expect_answer(reader->since(), got, newest);
    // What a client of the run before may hold: the stored second with a
    // count the records lost.
    EXPECT_EQ(names_of(reader->since(newest.first, 1000)), Names{"b.c"});
    if (::testing::Test::HasFailure() || (before == newest.first && after == newest.first))
      return; // the change was made in the stored stamp's second, as meant
  }
  GTEST_SKIP() << "the clock passed into a new second before every change";
}

// Many changes of one group: answers stay exact when the stamps listed
// since the load outgrow what the server keeps of them.
TEST_F(ChangedSince, AnswersStayExactPastManyChanges)
{
  auto writer = client(), reader = client();
  Stamp stamp = last_stamp(reader->since());
  std::vector<Stamp> marks;
  const std::vector<std::string> names = {"a.c", "b.c", "c.c", "lib/x.c", "lib/y.c", "z.c"};
  for (int round = 0; round < 1100; round++) {
    const std::string &name = names[static_cast<size_t>(round) % names.size()];
    if (round % 100 == 0)
      marks.push_back(stamp);
    ASSERT_TRUE(update(*writer, name, [](file_summary_t *) {})) << "round " << round << ": " << writer->errors();
    Items got = reader->since(stamp.first, stamp.second);
    ASSERT_EQ(names_of(got), Names{name}) << "round " << round;
    stamp = last_stamp(got);
  }
  Items all = reader->since();
  for (const Stamp &m : marks)
    expect_answer(all, reader->since(m.first, m.second), m);
  EXPECT_EQ(reader->since(stamp.first, stamp.second).size(), 0);
}

// A big group where a few items change: the answers hold exactly the items
// changed, in the group's order, though they were changed against it, one
// was renamed into the middle of the group and new ones came between
// others; still so when the changes since a stamp asked grow many.
TEST_F(ChangedSince, AFewChangesInABigGroupAreAnsweredInItsOrder)
{
  rig.stop_server();
  for (int i = 0; i < 400; i++) {
    char name[16];
    snprintf(name, sizeof name, "f%03d.c", i);
    write_file(src + "/Info/" + name, info_with(now - 100, 1000 + i, ""));
    write_file(src + "/History/" + name, "OLD\n\n");
  }
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  auto writer = client(), reader = client();
  Items first = reader->since();
  ASSERT_EQ(first.size(), 407);
  Stamp stamp = last_stamp(first);

  auto modify = [&](const std::string &name, const char *version) {
    return [&, name, version] {
      return update(*writer, name, [version](file_summary_t *it) {
        free(it->latest_version);
        it->latest_version = qn_strdup(version);
      });
    };
  };
  auto introduce = [&](const std::string &name) {
    return [&, name] {
      return writer->intro_request({name}) == QN_INTRO_ACCEPTED && writer->intro_complete({name}) == 1;
    };
  };
  struct Step {
    std::function<bool()> change;
    Names changed;
  };
  std::vector<Step> steps = {
      {modify("z.c", "1.3"), {"z.c"}},
      {modify("lib/y.c", "1.3"), {"lib/y.c"}},
      {modify("a.c", "1.3"), {"a.c"}},
      {[&] { return rename(*writer, "c.c", "f150x.c") == std::make_pair(0, 1); }, {"c.c", "f150x.c"}},
      {introduce("f200a.c"), {"f200a.c"}},
      {introduce("e.c"), {"e.c"}},
      {modify("f150x.c", "1.3"), {"f150x.c"}},
  };
  for (int i = 0; i < 16; i++) {
    const std::string name = i % 2 == 0 ? "b.c" : "lib/x.c";
    steps.push_back({modify(name, i % 4 < 2 ? "1.4" : "1.5"), {name}});
  }

  std::vector<Stamp> before;
  for (size_t k = 0; k < steps.size(); k++) {
    SCOPED_TRACE("step " + std::to_string(k));
    before.push_back(stamp);
    ASSERT_TRUE(steps[k].change()) << writer->errors();
    Items all = reader->since();
    // Asked from before every step so far: what all of them changed.
    for (size_t j = 0; j <= k; j++) {
      SCOPED_TRACE("since before step " + std::to_string(j));
      Names want;
      for (size_t m = j; m <= k; m++)
        want.insert(steps[m].changed.begin(), steps[m].changed.end());
      Items got = reader->since(before[j].first, before[j].second);
      EXPECT_EQ(names_of(got), want);
      expect_answer(all, got, before[j]);
    }
    stamp = last_stamp(all);
    EXPECT_EQ(reader->since(stamp.first, stamp.second).size(), 0);
  }
}
