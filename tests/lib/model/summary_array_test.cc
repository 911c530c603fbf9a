// A group's items as one summary array: read from its Info tree, written
// back whole, a write that fails part way, and groups without an Info tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_summary_array.h"

using namespace model;
using qntest::read_file;
using qntest::write_file;

namespace {

// filetype is value 0, with script as choice 2. The state names fix the slots of blessed_version:
// dev is 0, test is 1 and prod is 2.
const char *const Version_attrs =
    "ONE_OF_MANY\tfiletype\ttext,binary,script\n"
    "STATE\tState\tdev,test,prod\n";

// The text of one item's Info file, in which only the version varies. It records no states, so
// those found after the write come from the test itself.
std::string info_text(const std::string &version)
{
  return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t-1\tx\nCHECKSUM\t0\n" +
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\n" +
         "NUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

void set_text(char **slot, const char *text)
{
  // Freeing NULL does nothing, so a slot that was never set works too. The new text must not point
  // into the old one, which is gone before the copy is made.
  free(*slot);
  *slot = strdup(text);
}

// A version group made current, with its descriptors.
struct VersionGroup {
  Universe u;
  Descs d;
  std::string dir;
  VersionGroup()
  {
    dir = u.group("proj");
    u.table_file("Attributes", Version_attrs);
    EXPECT_EQ(d.read(0), 0);
  }
  // An empty item name gives the path of the Info directory itself, with a slash at the end.
  std::string info(const std::string &item) const { return dir + "/Info/" + item; }
};

// Owns an array read or made for one group.
struct Items {
  // The release needs the descriptors, so the group must outlive this object. Every test declares
  // its VersionGroup first, and locals are destroyed in reverse order.
  attr_desc_t **attr;
  file_summary_t **a = nullptr;
  int n = 0;
  explicit Items(attr_desc_t **descs) : attr(descs) {}
  ~Items() { qn_free_summary_array(attr, a); }
  std::vector<std::string> names() const
  {
    std::vector<std::string> out;
    for (int i = 0; a != nullptr && a[i] != nullptr; i++)
      out.push_back(a[i]->filename);
    return out;
  }
  // The array keeps ownership of the item returned. An unknown name is recorded as a test failure
  // and gives NULL.
  file_summary_t *named(const std::string &name) const
  {
    for (int i = 0; a != nullptr && a[i] != nullptr; i++)
      if (name == a[i]->filename)
        return a[i];
    ADD_FAILURE() << name << " not in the array";
    return nullptr;
  }
};

TEST(SummaryArray, WrittenWholeAndReadBack)
{
  VersionGroup g;
  qntest::make_dirs(g.info("src"));
  write_file(g.info("b.c"), info_text("1.1"));
  write_file(g.info("src/a.c"), info_text("1.4"));
  Items items(g.d.a);
  ASSERT_EQ(qn_read_file_summary_array(g.d.a, &items.a, &items.n), 0);
  // Two files give three entries because the folder src is an item of its own.
  ASSERT_EQ(items.n, 3);
  // The comparison takes the addresses of two slots. If no neighbours are out of order, the whole
  // array is sorted.
  for (int i = 1; i < items.n; i++)
    EXPECT_LE(qn_sum_cmp(&items.a[i - 1], &items.a[i]), 0) << i;

  file_summary_t *b = items.named("b.c");
  ASSERT_NE(b, nullptr);
  set_text(&b->latest_version, "1.2");
  b->attr_val[0].oom_index = 2;
  // States are written under their names from the group's descriptors.
  set_text(&b->blessed_version[0], "1.1");
  set_text(&b->blessed_version[1], "1.2");
  // The count has to cover both slots filled above, and each of them becomes a STATE line in the
  // file.
  b->num_states = 2;
  set_text(&items.named("src/a.c")->latest_version, "1.5");
  // The folder src has no file of its own to write.
  ASSERT_EQ(qn_write_file_summary_array(g.d.a, items.a), 0);

  std::string text = read_file(g.info("b.c"));
  EXPECT_EQ(text.rfind("LATEST_VERSION\t1.2\n", 0), 0u) << text;
  EXPECT_NE(text.find("STATE\t\tdev\t\t1.1\nSTATE\t\ttest\t\t1.2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ATTRIBUTE\tfiletype\t\tscript\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(stat(g.info("src").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  Items back(g.d.a);
  ASSERT_EQ(qn_read_file_summary_array(g.d.a, &back.a, &back.n), 0);
  // The names are compared as lists, so the order has to survive the round trip as well.
  EXPECT_EQ(back.names(), items.names());
  EXPECT_STREQ(back.named("b.c")->latest_version, "1.2");
  EXPECT_EQ(back.named("b.c")->attr_val[0].oom_index, 2);
  EXPECT_STREQ(back.named("b.c")->blessed_version[1], "1.2");
  EXPECT_STREQ(back.named("src/a.c")->latest_version, "1.5");
}

TEST(SummaryArray, WriteStopsAtTheFirstFailure)
{
  VersionGroup g;
  Items items(g.d.a);
  // The writer gets no count, so the fourth slot stays NULL to end the array.
  items.a = static_cast<file_summary_t **>(calloc(4, sizeof(file_summary_t *)));
  // There is no folder "nodir" under Info, so the middle item cannot be written. That leaves one
  // item before the failure and one after it.
  const char *names[] = {"first.c", "nodir/second.c", "third.c"};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(make_new_item(&items.a[i], g.d.a, g.d.n), 0);
    set_text(&items.a[i]->filename, names[i]);
  }
  Capture err(2);
  EXPECT_EQ(qn_write_file_summary_array(g.d.a, items.a), 1);
  EXPECT_NE(err.text().find("qn_write_file_summary_array: Apparently some sort of problem writing array[1]\n"),
            std::string::npos);
  // What was written before the failure stays on disk, and nothing after it is tried.
  EXPECT_TRUE(qntest::file_exists(g.info("first.c")));
  EXPECT_FALSE(qntest::file_exists(g.info("third.c")));
}

TEST(SummaryArray, GroupWithoutItsInfoTree)
{
  VersionGroup g;
  // rmdir removes only an empty directory, so this also confirms that a new group starts with no
  // items.
  ASSERT_EQ(rmdir(g.info("").c_str()), 0);
  Items items(g.d.a);
  // A missing tree counts as a group with no items: the read succeeds, and the array holds just
  // its closing NULL.
  ASSERT_EQ(qn_read_file_summary_array(g.d.a, &items.a, &items.n), 0);
  EXPECT_EQ(items.n, 0);
  ASSERT_NE(items.a, nullptr);
  EXPECT_EQ(items.a[0], nullptr);

  // An Info that is no directory cannot be read.
  write_file(g.dir + "/Info", "x\n");
  Items none(g.d.a);
  Capture err(2);
  // Unlike a missing tree, a plain file in its place makes the read fail with 1 and a message
  // naming the path.
  EXPECT_EQ(qn_read_file_summary_array(g.d.a, &none.a, &none.n), 1);
  EXPECT_NE(err.text().find("Problems reading '" + g.dir + "/Info'\n"), std::string::npos);
}

} // namespace
