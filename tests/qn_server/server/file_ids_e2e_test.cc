// File ids through the real central server: the Mapping file the load
// reads, repairs or rebuilds, the ids introductions record, the two id
// requests, and introductions refused for an id that is another item's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "item_client.h"
#include "qn_file_ids.h"

using namespace itemtest;

namespace {

struct Entry {
  int id;
  std::string name, group;
  bool operator==(const Entry &o) const { return id == o.id && name == o.name && group == o.group; }
};

std::ostream &operator<<(std::ostream &os, const Entry &e)
{
  return os << "{" << e.id << ", " << e.name << ", " << e.group << "}";
}

class FileIds : public ::testing::Test {
 protected:
  void SetUp() override
  {
    now = time(nullptr);
    mapping = rig.universe + "/Mapping";
    g = rig.group("g");
    iss = rig.group("++ISSUES++");
  }
  bool start()
  {
    if (!lm_started && !(lm_started = rig.start_lm()))
      return false;
    return rig.start_server();
  }
  std::unique_ptr<ItemClient> client(const std::string &group = "g")
  {
    auto c = std::make_unique<ItemClient>(rig, group, next_pid++);
    EXPECT_TRUE(c->ok()) << rig.server().err();
    return c;
  }
  // The whole id table as GET_ID_TABLE answers it.
  std::vector<Entry> table(ItemClient &c)
  {
    c.use();
    qn_id_list_t *t = nullptr;
    std::vector<Entry> out;
    if (qn_get_id_table(&t) != 0)
      return {{-1, "<no table>", ""}};
    for (qn_id_list_t *e = t; e->name != nullptr; e++)
      out.push_back({e->id, e->name, e->group});
    qn_free_id_table(t);
    return out;
  }
  // GET_ID_INFO: {status, group, name}.
  std::vector<std::string> info(ItemClient &c, int id)
  {
    c.use();
    char *group = nullptr, *name = nullptr;
    int r = qn_get_id_info(id, &group, &name);
    std::vector<std::string> out{std::to_string(r)};
    if (r == 0) {
      out.push_back(group);
      out.push_back(name);
    }
    free(group);
    free(name);
    return out;
  }
  std::string file_id_line(const std::string &info_path)
  {
    std::string text = read_file(info_path);
    size_t at = text.find("FILE_ID\t");
    return at == std::string::npos ? "<none>" : text.substr(at, text.find('\n', at) - at);
  }
  mode_t mode_of(const std::string &path)
  {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  ServerRig rig;
  bool lm_started = false;
  time_t now = 0;
  std::string mapping, g, iss;
  int next_pid = 4700;
};

} // namespace

// Without a Mapping file the ids of removed items are entered again from
// the Delete area, and the items found without ids get ids above all of
// them; a second load finds everything in place and changes nothing.
TEST_F(FileIds, LoadWithoutMappingRebuildsIt)
{
  const std::string del = g + "/Archive/Delete/Info/";
  write_file(del + "x.c.1000", info_text(now - 500, 7));
  write_file(del + "sub/y.c.2000", info_text(now - 400, 3));
  write_file(del + "z.c.3000", info_text(now - 300, 0));
  write_file(g + "/Info/a.c", info_text(now - 100, 5));
  write_file(g + "/Info/b.c", info_text(now - 90));
  make_dirs(g + "/Info/sub");
  write_file(g + "/Info/sub/c.c", info_text(now - 80));
  write_file(rig.group("h") + "/Info/d.c", info_text(now - 70));
  // Issues carry no ids: theirs is cleared, not recorded.
  write_file(iss + "/Info/QN0001", info_text(now - 60, 4) + "ATTRIBUTE\tTitle\t\tissue\n");
  ASSERT_TRUE(start()) << rig.server().err();

  const std::string expected = "000000003\tg/Archive/Delete\tsub/y.c.2000\n"
                               "000000007\tg/Archive/Delete\tx.c.1000\n"
                               "000000005\tg\ta.c\n"
                               "000000008\tg\tb.c\n"
                               "000000009\tg\tsub/c.c\n"
                               "000000010\th\td.c\n";
  EXPECT_EQ(read_file(mapping), expected);
  EXPECT_EQ(mode_of(mapping), 0444u);
  EXPECT_NE(rig.server().err().find("load_file_id_table(): ERROR Unable to open mapping file (r) : " + mapping),
            std::string::npos);
  EXPECT_EQ(file_id_line(g + "/Info/b.c"), "FILE_ID\t\t000000008");
  EXPECT_EQ(file_id_line(g + "/Info/sub/c.c"), "FILE_ID\t\t000000009");
  EXPECT_EQ(file_id_line(rig.universe + "/DOMAIN_01/h/Info/d.c"), "FILE_ID\t\t000000010");
  EXPECT_EQ(file_id_line(iss + "/Info/QN0001"), "FILE_ID\t\t000000000");

  auto c = client();
  EXPECT_EQ(table(*c), (std::vector<Entry>{{3, "sub/y.c.2000", "g/Archive/Delete"},
                                           {7, "x.c.1000", "g/Archive/Delete"},
                                           {5, "a.c", "g"},
                                           {8, "b.c", "g"},
                                           {9, "sub/c.c", "g"},
                                           {10, "d.c", "h"}}));
  Items items = c->since();
  ASSERT_NE(items.find("b.c"), nullptr);
  EXPECT_EQ(items.find("b.c")->id, 8);
  EXPECT_EQ(items.find("sub")->id, 0);

  c.reset();
  rig.stop_server();
  ASSERT_TRUE(start()) << rig.server().err();
  EXPECT_EQ(read_file(mapping), expected);
  EXPECT_EQ(rig.server().err().find("mapping file"), std::string::npos) << rig.server().err();
  EXPECT_EQ(file_id_line(g + "/Info/b.c"), "FILE_ID\t\t000000008");
}

// With a Mapping file: an item that carries an id the file lacks keeps it,
// and is recorded before an item without id takes the next; an item without
// id whose name is recorded gets that id back; a line of an issues group is
// dropped and the file rewritten without it and its comments.
TEST_F(FileIds, LoadWithMappingRecordsWhatIsMissing)
{
  write_file(mapping,
             "# ids of the g group\n"
             "000000005\tg\tknown.c\n"
             "000000002\t++ISSUES++\tQN0001\n"
             "000000004\tg\tgone.c\n",
             0444);
  write_file(g + "/Info/known.c", info_text(now - 100));
  write_file(g + "/Info/seven.c", info_text(now - 90, 7));
  write_file(g + "/Info/zero.c", info_text(now - 80));
  ASSERT_TRUE(start()) << rig.server().err();

  EXPECT_EQ(read_file(mapping), "000000005\tg\tknown.c\n"
                                "000000004\tg\tgone.c\n"
                                "000000007\tg\tseven.c\n"
                                "000000008\tg\tzero.c\n");
  EXPECT_EQ(mode_of(mapping), 0444u);
  EXPECT_NE(rig.server().err().find("Rewriting the mapping file...\n"), std::string::npos) << rig.server().err();
  EXPECT_EQ(file_id_line(g + "/Info/known.c"), "FILE_ID\t\t000000005");
  EXPECT_EQ(file_id_line(g + "/Info/seven.c"), "FILE_ID\t\t000000007");
  EXPECT_EQ(file_id_line(g + "/Info/zero.c"), "FILE_ID\t\t000000008");

  auto c = client();
  EXPECT_EQ(info(*c, 4), (std::vector<std::string>{"0", "g", "gone.c"}));
  EXPECT_EQ(info(*c, 2), std::vector<std::string>{"1"});
  EXPECT_EQ(info(*c, 0), std::vector<std::string>{"1"});
  // The connection is in step after every answer.
  EXPECT_TRUE(c->answers());
}

// An id recorded for another item at load ends the server with status 1,
// and the Mapping file stays as it was.
TEST_F(FileIds, LoadEndsOnAnIdOfAnotherItem)
{
  ASSERT_TRUE(rig.start_lm());
  write_file(g + "/Info/mine.c", info_text(now - 100, 9));
  struct Case {
    const char *name;
    std::string mapping;
    std::string message;
  } cases[] = {
      {"another name", "000000009\tg\tother.c\n", "append_id(): ERROR Id/filename mismatch for 9 {g, mine.c} in "},
      {"another group", "000000009\th\tmine.c\n", "append_id(): ERROR Id/group mismatch for 9 {g, mine.c} in "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(mapping, c.mapping, 0444);
    RunResult r = rig.run_server(rig.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message + mapping + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(mapping), c.mapping);
    EXPECT_EQ(file_id_line(g + "/Info/mine.c"), "FILE_ID\t\t000000009");
    unlink(rig.status_file().c_str());
  }
}

// A completed introduction records one line per introduced item that is not
// a folder, in order, before the items are known; the requests answer from
// the same table.
TEST_F(FileIds, IntroductionsRecordTheirIds)
{
  write_file(mapping, "000000040\tg\told.c\n", 0444);
  write_file(g + "/Info/old.c", info_text(now - 100, 40));
  make_dirs(g + "/Info/lib");
  make_dirs(g + "/History/lib");
  ASSERT_TRUE(start()) << rig.server().err();
  auto a = client();
  ASSERT_EQ(a->intro_request({"f2", "lib/n1.c", "n2.c", "n3.c"}), QN_INTRO_ACCEPTED);
  Items items = a->hold({a->new_item("f2", true), a->new_item("lib/n1.c"), a->new_item("n2.c"), a->new_item("n3.c")});
  // An item may bring an id of its own that nobody holds.
  items.a[3]->id = 60;
  ASSERT_EQ(a->intro_complete_items(items.a, {"INTRODUCE\tann\t1.1\t"}, {}), 1) << a->errors();

  EXPECT_EQ(read_file(mapping), "000000040\tg\told.c\n"
                                "000000041\tg\tlib/n1.c\n"
                                "000000042\tg\tn2.c\n"
                                "000000060\tg\tn3.c\n");
  EXPECT_EQ(mode_of(mapping), 0444u);
  EXPECT_EQ(file_id_line(g + "/Info/lib/n1.c"), "FILE_ID\t\t000000041");
  Items now_held = a->since();
  EXPECT_EQ(now_held.find("n2.c")->id, 42);
  EXPECT_EQ(now_held.find("f2")->id, 0);

  auto b = client();
  EXPECT_EQ(info(*b, 41), (std::vector<std::string>{"0", "g", "lib/n1.c"}));
  EXPECT_EQ(info(*b, 43), std::vector<std::string>{"1"});
  EXPECT_EQ(table(*b), (std::vector<Entry>{{40, "old.c", "g"}, {41, "lib/n1.c", "g"}, {42, "n2.c", "g"}, {60, "n3.c", "g"}}));

  // The next new id lies above the one brought; issues get none.
  ASSERT_EQ(b->intro_request({"n4.c"}), QN_INTRO_ACCEPTED);
  ASSERT_EQ(b->intro_complete({"n4.c"}), 1);
  EXPECT_EQ(info(*b, 61), (std::vector<std::string>{"0", "g", "n4.c"}));
  auto i = client("++ISSUES++");
  ASSERT_EQ(i->intro_request({"QN0005"}), QN_INTRO_ACCEPTED);
  ASSERT_EQ(i->intro_complete({"QN0005"}), 1);
  EXPECT_EQ(table(*i).size(), 5u);
}

// GET_ID_TABLE of an empty table is the count 0 alone.
TEST_F(FileIds, EmptyTable)
{
  ASSERT_TRUE(start()) << rig.server().err();
  auto c = client();
  EXPECT_EQ(table(*c), std::vector<Entry>{});
  EXPECT_TRUE(c->answers());
}

// A completion whose ids cannot all be recorded is refused whole: answered 0
// with the reason, nothing introduced or recorded, the baton free, the
// server serving.
TEST_F(FileIds, IdConflictRefusesTheCompletion)
{
  const std::string before = "000000005\tg\ta.c\n000000006\th\tb.c\n";
  write_file(mapping, before, 0444);
  write_file(g + "/Info/a.c", info_text(now - 100, 5));
  write_file(rig.group("h") + "/Info/b.c", info_text(now - 100, 6));
  ASSERT_TRUE(start()) << rig.server().err();
  auto a = client(), other = client();
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, int>> items; // name, id brought
    std::string reason;
  } cases[] = {
      {"the id of another name", {{"n.c", 5}}, "append_id(): ERROR Id/filename mismatch for 5 {g, n.c} in "},
      {"the id of another group", {{"n.c", 6}}, "append_id(): ERROR Id/group mismatch for 6 {g, n.c} in "},
      {"a good item, then a conflict", {{"ok.c", 0}, {"n.c", 5}}, "Id/filename mismatch for 5 {g, n.c}"},
      {"one id twice", {{"p.c", 70}, {"q.c", 70}}, "Id/filename mismatch for 70 {g, q.c}"},
      {"a tab in the name", {{"t\tx.c", 0}}, "append_id(): ERROR t\tx.c of group g cannot be held on one line of "},
      {"a newline in the name", {{"u\n000000009\tg\tv.c", 0}}, "cannot be held on one line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    std::vector<file_summary_t *> made;
    for (const auto &[name, id] : c.items) {
      names.push_back(name);
      made.push_back(a->new_item(name));
      made.back()->id = id;
    }
    Items items = a->hold(made);
    ASSERT_EQ(a->intro_request(names), QN_INTRO_ACCEPTED);
    EXPECT_EQ(a->intro_complete_items(items.a, {"INTRODUCE\tann\t1.1\t"}, {}), 0);
    EXPECT_NE(a->errors().find(c.reason), std::string::npos);
    EXPECT_EQ(read_file(mapping), before);
    for (const std::string &n : names) {
      EXPECT_FALSE(file_exists(g + "/Info/" + n)) << n;
      EXPECT_EQ(a->since().find(n), nullptr) << n;
    }
    EXPECT_EQ(other->intro_request({}), QN_INTRO_ACCEPTED);
    EXPECT_EQ(other->intro_complete({}), 1);
  }
  EXPECT_TRUE(rig.server().running());
  // Nothing was taken: the next new item gets the next id.
  ASSERT_EQ(a->intro_request({"n.c"}), QN_INTRO_ACCEPTED);
  ASSERT_EQ(a->intro_complete({"n.c"}), 1) << a->errors();
  EXPECT_EQ(read_file(mapping), before + "000000007\tg\tn.c\n");
}
