// The attachment list of the Issues program on its own: the list
// operations, the manifest's reader, and the checks that keep names out of
// server paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attach_list.h"
#include "attach_store.h"
#include "model_fixture.h"
#include "qn_dirs.h"

namespace {

tFileAttachList *node(const char *name, int state, const char *user = "u")
{
  auto *n = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
  n->DisplayFilename = strdup(name);
  n->Username = strdup(user);
  n->TimestampStr = strdup("t");
  n->FileAttachStatus = state;
  return n;
}

struct Row {
  std::string name, user, time;
};

std::vector<Row> rows_of(tFileAttachList *list)
{
  std::vector<Row> out;
  for (tFileAttachList *n = list; n != nullptr; n = n->next) {
    EXPECT_EQ(n->FileAttachStatus, eeInDB);
    EXPECT_EQ(n->ServerTimestamp, 0);
    EXPECT_EQ(n->LocalFilename, nullptr);
    EXPECT_EQ(n->RemoveFilename, nullptr);
    out.push_back({n->DisplayFilename, n->Username, n->TimestampStr});
  }
  return out;
}

bool operator==(const Row &a, const Row &b)
{
  return a.name == b.name && a.user == b.user && a.time == b.time;
}

} // namespace

// Appending, counting, picking by index, removing by name (first match),
// uniqueness by state, and the release of the whole list.
TEST(AttachList, Operations)
{
  tFileAttachList *list = nullptr;
  EXPECT_EQ(insertFileAttachListNode(nullptr, &list), 1);
  EXPECT_EQ(getFileAttachListSize(list), 0);
  EXPECT_EQ(removeFileAttachListNode("a", &list), 1);
  for (auto [name, state] : std::vector<std::pair<const char *, int>>{
           {"a", eeInDB}, {"b", eeAddPending}, {"c", eeDeletePending}, {"a", eeDeleted}})
    ASSERT_EQ(insertFileAttachListNode(node(name, state), &list), 0);
  EXPECT_EQ(getFileAttachListSize(list), 4);
  EXPECT_EQ(getSelectedFileAttachListNode(-1, list), nullptr);
  EXPECT_EQ(getSelectedFileAttachListNode(4, list), nullptr);
  ASSERT_NE(getSelectedFileAttachListNode(3, list), nullptr);
  EXPECT_EQ(getSelectedFileAttachListNode(3, list)->FileAttachStatus, eeDeleted);
  EXPECT_EQ(getSelectedFileAttachListNode(3, list)->prev, getSelectedFileAttachListNode(2, list));

  // Stored and pending additions hold their names; pending removals free
  // theirs.
  struct {
    const char *name;
    int unique;
  } names[] = {{"a", 0}, {"b", 0}, {"c", 1}, {"d", 1}, {nullptr, 0}};
  for (const auto &n : names)
    EXPECT_EQ(isUniqueFileAttach(n.name, list), n.unique) << (n.name ? n.name : "NULL");

  EXPECT_EQ(removeFileAttachListNode("", &list), 1);
  EXPECT_EQ(removeFileAttachListNode("zz", &list), 2);
  EXPECT_EQ(removeFileAttachListNode("a", &list), 0);
  EXPECT_EQ(getFileAttachListSize(list), 3);
  EXPECT_STREQ(list->DisplayFilename, "b");
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(removeFileAttachListNode("a", &list), 0);
  EXPECT_EQ(getFileAttachListSize(list), 2);
  EXPECT_EQ(list->next->next, nullptr);

  gpFileAttachList = list;
  EXPECT_EQ(pendingFileAttachExist(), 1);
  tFileAttachList *second = list->next;
  initializeFileAttachNode(list);
  initializeFileAttachNode(second);
  EXPECT_EQ(list->DisplayFilename, nullptr);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_EQ(list->FileAttachStatus, eeUninitialized);
  EXPECT_EQ(pendingFileAttachExist(), 0);
  gpFileAttachList = nullptr;
  // Both nodes were cleared and unlinked: each is a list of its own.
  freeFileAttachList(&list);
  freeFileAttachList(&second);
  EXPECT_EQ(list, nullptr);
}

// The manifest's reader: header and comment lines skipped, runs of line
// ends and tabs taken as one, lines of fewer than three fields ignored, any
// length, no final line end.
TEST(AttachList, ManifestLines)
{
  const std::string long_name(9990, 'n');
  struct {
    const char *name;
    std::string text;
    std::vector<Row> want;
  } rows[] = {
      {"written by the system",
       "# Updated [2024/01/02,03:04:05] by user [ann]\n#\na\tann\t2024/01/02,03:04:05\t\nb c\tbob\t2024/01/03,00:00:00\t\n",
       {{"a", "ann", "2024/01/02,03:04:05"}, {"b c", "bob", "2024/01/03,00:00:00"}}},
      {"runs of tabs and of line ends", "\n\na\t\tb\tc\n\n\nd\te\t\t\tf\tg\th\n", {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"two fields give no node", "x\ty\n\tz\tw\tt\n", {{"z", "w", "t"}}},
      {"10,000 characters", long_name + "\tu\tt\t\n", {{long_name, "u", "t"}}},
      {"no final line end", "a\tu\tt1\t\nb\tv\tt2", {{"a", "u", "t1"}, {"b", "v", "t2"}}},
      {"a comment only at a line's start", "\t#a\tb\tc\n #d\te\tf\n#g\th\ti\n", {{"#a", "b", "c"}, {" #d", "e", "f"}}},
      {"carriage returns and blanks are text", "a\r\t u\tt \r\n\r\n", {{"a\r", " u", "t \r"}}},
      {"a first line without a field", "\t\t\na\tb\tc", {{"a", "b", "c"}}},
      {"header lines only", "# Updated [x] by user [y]\n#\n", {}},
      {"only lines that give no node", "x\ty\n#a\tb\tc\n\t\t\nz\n", {}},
      {"every field long", long_name + "\t" + long_name + "u\t" + long_name + "t\t\nb\tv\tt\n",
       {{long_name, long_name + "u", long_name + "t"}, {"b", "v", "t"}}},
      {"empty", "", {}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    tFileAttachList *list = nullptr;
    ASSERT_EQ(buildFileAttachList(r.text.c_str(), &list), 0);
    EXPECT_EQ(rows_of(list), r.want);
    freeFileAttachList(&list);
  }
  EXPECT_EQ(buildFileAttachList("a\tb\tc\n", nullptr), 1);
  tFileAttachList *list = nullptr;
  EXPECT_EQ(buildFileAttachList(nullptr, &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_STREQ(getFileAttachManifestFilename(), "qnAttachManifest");
  EXPECT_STREQ(getFileAttachHistoryFilename(), "qnAttachHistory");
}

// A manifest read onto a list that already holds nodes goes after them, and
// the list links both ways in order through a long manifest.
TEST(AttachList, AManifestIsReadOntoTheEndOfTheList)
{
  tFileAttachList *list = nullptr;
  ASSERT_EQ(buildFileAttachList("first\tann\tt0\t\nsecond\tann\tt0\t\n", &list), 0);
  std::string text = "# Updated [x] by user [y]\n#\n";
  std::vector<Row> want = {{"first", "ann", "t0"}, {"second", "ann", "t0"}};
  for (int i = 0; i < 3000; i++) {
    text += "f" + std::to_string(i) + "\tu\tt" + std::to_string(i) + "\t\n";
    want.push_back({"f" + std::to_string(i), "u", "t" + std::to_string(i)});
  }
  ASSERT_EQ(buildFileAttachList(text.c_str(), &list), 0);
  EXPECT_EQ(rows_of(list), want);
  EXPECT_EQ(getFileAttachListSize(list), 3002);
  EXPECT_EQ(list->prev, nullptr);
  tFileAttachList *last = list;
  while (last->next != nullptr) {
    EXPECT_EQ(last->next->prev, last);
    last = last->next;
  }
  std::vector<std::string> backwards;
  for (tFileAttachList *node = last; node != nullptr; node = node->prev)
    backwards.push_back(node->DisplayFilename);
  ASSERT_EQ(backwards.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(backwards[want.size() - 1 - i], want[i].name) << i;
  EXPECT_EQ(getSelectedFileAttachListNode(3001, list), last);
  // Nodes added later still go after the manifest's.
  auto *more = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
  more->DisplayFilename = strdup("later");
  more->FileAttachStatus = eeAddPending;
  ASSERT_EQ(insertFileAttachListNode(more, &list), 0);
  EXPECT_EQ(last->next, more);
  EXPECT_EQ(more->prev, last);
  freeFileAttachList(&list);
  EXPECT_EQ(list, nullptr);
}

// Nodes read from manifests and nodes made one by one, in one list: each
// is removed, cleared, given new texts or released on its own, in any
// order, as the panel and the submission do; the sanitizers see every
// release once.
TEST(AttachList, ManifestNodesAreReleasedOneByOne)
{
  tFileAttachList *list = nullptr;
  ASSERT_EQ(insertFileAttachListNode(node("own", eeAddPending), &list), 0);
  ASSERT_EQ(buildFileAttachList("# Updated [x] by user [y]\n#\na\tann\tt1\t\nb\tbob\tt2\t\nc\tcy\tt3\t\n", &list), 0);
  ASSERT_EQ(buildFileAttachList("d\tdee\tt4\t\ne\teve\tt5\t\n", &list), 0);
  ASSERT_EQ(getFileAttachListSize(list), 6);

  // A removal marked: the remover replaces the user; a text set from the
  // slot's own text survives its release.
  tFileAttachList *b = getSelectedFileAttachListNode(2, list);
  ASSERT_STREQ(b->DisplayFilename, "b");
  setFileAttachNodeText(&b->Username, "remover");
  setFileAttachNodeText(&b->TimestampStr, b->TimestampStr);
  setFileAttachNodeText(&b->RemoveFilename, "/srv/qn.1.b");
  EXPECT_STREQ(b->Username, "remover");
  EXPECT_STREQ(b->TimestampStr, "t2");
  setFileAttachNodeText(&b->RemoveFilename, nullptr);
  EXPECT_EQ(b->RemoveFilename, nullptr);

  // The first manifest's nodes go one at a time, the second's stay.
  EXPECT_EQ(removeFileAttachListNode("a", &list), 0);
  EXPECT_EQ(removeFileAttachListNode("c", &list), 0);
  tFileAttachList *d = getSelectedFileAttachListNode(2, list);
  ASSERT_STREQ(d->DisplayFilename, "d");
  // Cleared (its texts released, its links too) and linked in again.
  tFileAttachList *before = d->prev, *after = d->next;
  initializeFileAttachNode(d);
  EXPECT_EQ(d->DisplayFilename, nullptr);
  d->prev = before;
  d->next = after;
  setFileAttachNodeText(&d->DisplayFilename, "d2");
  EXPECT_EQ(removeFileAttachListNode("b", &list), 0);
  std::vector<std::string> names;
  for (tFileAttachList *n = list; n != nullptr; n = n->next)
    names.push_back(n->DisplayFilename);
  EXPECT_EQ(names, (std::vector<std::string>{"own", "d2", "e"}));
  EXPECT_STREQ(list->next->next->Username, "eve");
  freeFileAttachList(&list);
  EXPECT_EQ(list, nullptr);

  // Lists of manifests released whole, the later one first.
  tFileAttachList *first = nullptr, *second = nullptr;
  ASSERT_EQ(buildFileAttachList("x\tu\tt\t\n", &first), 0);
  ASSERT_EQ(buildFileAttachList("y\tv\tt\t\n", &second), 0);
  freeFileAttachList(&second);
  EXPECT_STREQ(first->DisplayFilename, "x");
  freeFileAttachList(&first);
}

// Names that would not stay one component of a path, that the manifest's
// readers skip, that hold a control character or read as an option, or
// that the attachment directory keeps for itself.
TEST(AttachList, NamesThatCannotBeFiles)
{
  struct {
    std::string name;
    bool refused;
  } rows[] = {
      {"report.txt", false},   {"a b", false},          {"qn.17.x", false},     {"..x", false},
      {"x..", false},          {std::string(255, 'n'), false},
      {"", true},              {"a/b", true},           {"/etc/passwd", true},  {"..", true},
      {".", true},             {"a\tb", true},          {"a\nb", true},         {"a\rb", true},
      {"#x", true},            {" x", true},            {"\x01x", true},        {"qnAttachManifest", true},
      {"qnAttachHistory", true}, {std::string(256, 'n'), true},
      {"a-b", false},          {"-x", true},            {"--help", true},        {"a\x1b" "b", true},
      {"a\x7f", true},
  };
  for (const auto &r : rows)
    EXPECT_EQ(fileAttachNameRefusal(r.name.c_str()) != nullptr, r.refused) << "[" << r.name << "]";
  EXPECT_NE(fileAttachNameRefusal(nullptr), nullptr);
}

// An issue name passes only as the group's own name for its number: the
// placeholders, other spellings of the number and other prefixes do not;
// numbers past 999,999 do.
TEST(AttachList, IssueNamesOfTheGroup)
{
  // The universe made current without taking this process for a server.
  qntest::TempUniverse u;
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  u.make_group("++ISSUES++");
  qn_set_group("++ISSUES++");
  struct {
    const char *name;
    int valid;
  } rows[] = {
      {"I..1-234", 1},   {"I...-..7", 1},       {"I999-999", 1},       {"I1000-000", 1},
      {"I1234-567", 1},  {"UnknownIssueName", 0}, {"Under Construction", 0}, {"I.1-234", 0},
      {"I1-234", 0},     {"I..1-234/..", 0},    {"J..1-234", 0},       {"I...-..0", 0},
      {"1234", 0},       {"", 0},               {"I..1-234 ", 0},
  };
  for (const auto &r : rows)
    EXPECT_EQ(validAttachIssueName(r.name), r.valid) << r.name;
  EXPECT_EQ(validAttachIssueName(nullptr), 0);

  // Another prefix for a group of its own.
  qntest::write_file(u.make_group("++ISSUES++Bugs") + "/Tables/Prefix", "B\n");
  qn_set_group("++ISSUES++Bugs");
  EXPECT_EQ(validAttachIssueName("B..1-234"), 1);
  EXPECT_EQ(validAttachIssueName("I..1-234"), 0);

  model::Capture err(2);
  EXPECT_EQ(checkAttachIssueName("someOp():", "Under Construction"), 0);
  EXPECT_EQ(err.text(), "someOp(): WARNING - specified invalid issue: [Under Construction]\n");
}
