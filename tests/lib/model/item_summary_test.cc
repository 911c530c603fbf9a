// Item summaries: new items, deep copies and their release, sort keys, the
// merge of received summaries, folder prefixes and lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "model_fixture.h"

using namespace model;

namespace {

// The tests reach values by row number, so the order of these rows is fixed: slot 0 is Title, slot
// 3 Banner, slot 7 Platform with its four choices, slot 9 State. A row put in the middle would
// shift every index after it. The four names of the STATE row are why the tests look at
// blessed_version slots 0 to 3.
const char *const Every_kind =
    "TEXT_FIELD\tTitle\t60\n"
    "CHECK_BOX\tUrgent\tyes\n"
    "CHECK_BOX\tQuiet\tno\n"
    "LABEL\tBanner\tFixed text\n"
    "TEXT_PANE\tTEXT1\tDescription\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\n"
    "ONE_OF_MANY\tPriority\tlow,medium,high\n"
    "X_OF_MANY\tPlatform\tlinux,mac,bsd,win\n"
    "X_OF_MANY_LIST\tTags\ta,b\t2\n"
    "STATE\tState\tnew,open,fixed,closed\n";

// The constructor works in a set order: the group is made, its Attributes table written, and only
// then are the descriptors read from it. Tests take the descriptor list from d.a and its length
// from d.n, and need both until their last item is released.
struct Group {
  Universe u;
  Descs d;
  explicit Group(const char *attributes, const char *name = "++ISSUES++")
  {
    u.group(name);
    u.table_file("Attributes", attributes);
    // A search backwards from position 0 can match only at the start, so this is a prefix test:
    // "++ISSUES++" passes 1 to the read and "ver" passes 0.
    EXPECT_EQ(d.read(std::string(name).rfind("++ISSUES++", 0) == 0), 0);
  }
};

TEST(NewItem, DefaultsPerKind)
{
  Group g(Every_kind);
  // The clock is read on both sides of the call, so the item's own time can be checked as a range
  // instead of an exact second.
  time_t before = time(nullptr);
  file_summary_t *it = nullptr;
  ASSERT_EQ(make_new_item(&it, g.d.a, g.d.n), 0);
  time_t after = time(nullptr);

  EXPECT_STREQ(it->filename, "NADA");
  EXPECT_STREQ(it->latest_version, "1.1");
  EXPECT_EQ(it->sortname, nullptr);
  EXPECT_EQ(it->owner, nullptr);
  EXPECT_EQ(it->time_checked_in, -1);
  EXPECT_EQ(it->merge_result, NEW_GUY);
  EXPECT_EQ(it->fta_index, -1);
  EXPECT_EQ(it->ftc_index, -1);
  EXPECT_EQ(it->last_modified_inc, 0);
  EXPECT_GE(it->last_modified_sec, before); // a server's item takes its own clock
  EXPECT_LE(it->last_modified_sec, after);

  attr_val_t *v = it->attr_val;
  EXPECT_STREQ(v[0].text_string, "");
  EXPECT_EQ(v[1].checked, 1); // the descriptor's default
  EXPECT_EQ(v[2].checked, 0);
  EXPECT_STREQ(v[3].label_string, ""); // not the descriptor's text
  EXPECT_STREQ(v[4].text_string, "");
  EXPECT_EQ(v[5].time_stamp, 0);
  EXPECT_EQ(v[6].oom_index, 0);
  // Platform has four choices, so its selection array has four entries, and a new item has none of
  // them picked.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(v[7].xom_selected[i], 0);
  EXPECT_EQ(v[9].time_stamp, 0); // the STATE slot holds nothing

  ASSERT_NE(it->blessed_version, nullptr);
  // num_states does not give the size of the array. A new item counts one state, "(NOW)" in slot
  // 0, while slots 1 to 3 exist for the other state names and hold NULL.
  EXPECT_EQ(it->num_states, 1);
  EXPECT_STREQ(it->blessed_version[0], "(NOW)");
  for (int i = 1; i < 4; i++)
    EXPECT_EQ(it->blessed_version[i], nullptr);
  qn_free_summary_item(g.d.a, it);
}

TEST(NewItem, NoStateAttributeNoStateSlots)
{
  Group g("CHECK_BOX\tDone\tno\n", "ver");
  file_summary_t *it = nullptr;
  make_new_item(&it, g.d.a, g.d.n);
  EXPECT_EQ(it->blessed_version, nullptr);
  EXPECT_EQ(it->num_states, 0);
  qn_free_summary_item(g.d.a, it);

  // No descriptors at all.
  attr_desc_t *none[] = {nullptr};
  // An empty list is one NULL entry with a count of 0. The item then gets no value array at all,
  // and its release has to cope with that.
  make_new_item(&it, none, 0);
  EXPECT_EQ(it->attr_val, nullptr);
  qn_free_summary_item(none, it);
}

// Fills every value kind so that copies and releases have something to own.
void fill(file_summary_t *it, const char *tag)
{
  std::string t(tag);
  // Texts that make_new_item allocated are freed before their slots are overwritten. The sort key
  // and the owner start as NULL, so they are simply assigned. The key is made from the new file
  // name and so has to come after it.
  free(it->filename);
  it->filename = strdup(("dir/" + t).c_str());
  it->sortname = sortname(it->filename);
  it->owner = strdup(("owner-" + t).c_str());
  free(it->attr_val[0].text_string);
  it->attr_val[0].text_string = strdup(("title " + t).c_str());
  it->attr_val[1].checked = 0;
  free(it->attr_val[3].label_string);
  it->attr_val[3].label_string = strdup(("label " + t).c_str());
  free(it->attr_val[4].text_string);
  it->attr_val[4].text_string = strdup(("pane " + t).c_str());
  it->attr_val[5].time_stamp = 1700000000;
  it->attr_val[6].oom_index = 2;
  // Choices 1 and 3 of linux, mac, bsd and win are picked, which reads back as 0, 1, 0, 1 in the
  // copy.
  it->attr_val[7].xom_selected[1] = 1;
  it->attr_val[7].xom_selected[3] = 1;
  it->attr_val[8].xom_selected[0] = 1;
  free(it->blessed_version[0]);
  it->blessed_version[0] = strdup(("s0 " + t).c_str());
  it->blessed_version[2] = strdup(("s2 " + t).c_str()); // a gap below a set slot
  // The count covers slots 0 to 2, which are all set by the time fill returns. Slot 3 stays NULL,
  // and the copy test checks that it does.
  it->num_states = 3;
  it->blessed_version[1] = strdup(("s1 " + t).c_str());
  it->checked_out = 1;
  it->mode = 5;
  it->checksum = 4242;
  it->id = 17;
  it->level = 1;
  it->open = 1;
  it->numFileAttach = 3;
  it->time_checked_in = 1600000000;
  it->meRejectedByFilter = 1;
}

TEST(CopyItem, DeepCopyOfEveryKind)
{
  Group g(Every_kind);
  file_summary_t *src = nullptr, *dst = nullptr;
  make_new_item(&src, g.d.a, g.d.n);
  make_new_item(&dst, g.d.a, g.d.n);
  fill(src, "one");
  fill(dst, "two"); // the copy releases all of this
  // Source and target must differ in this field. With 1 in both, the check for "left as it was"
  // could not tell a copied value from an untouched one.
  dst->meRejectedByFilter = 0;

  ASSERT_EQ(copy_item(src, dst, g.d.a, g.d.n), 0);
  EXPECT_STREQ(dst->filename, "dir/one");
  // Equal text at another address is what makes the copy deep. Were the pointer shared, releasing
  // both items at the end would free the same text twice.
  EXPECT_NE(dst->filename, src->filename);
  EXPECT_EQ(std::string(dst->sortname), std::string("dir\1one"));
  EXPECT_STREQ(dst->owner, "owner-one");
  EXPECT_STREQ(dst->attr_val[0].text_string, "title one");
  EXPECT_NE(dst->attr_val[0].text_string, src->attr_val[0].text_string);
  EXPECT_EQ(dst->attr_val[1].checked, 0);
  EXPECT_STREQ(dst->attr_val[3].label_string, "label one");
  EXPECT_STREQ(dst->attr_val[4].text_string, "pane one");
  EXPECT_EQ(dst->attr_val[5].time_stamp, 1700000000);
  EXPECT_EQ(dst->attr_val[6].oom_index, 2);
  EXPECT_NE(dst->attr_val[7].xom_selected, src->attr_val[7].xom_selected);
  EXPECT_EQ(std::vector<int>(dst->attr_val[7].xom_selected, dst->attr_val[7].xom_selected + 4),
            (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(dst->attr_val[8].xom_selected[0], 1);
  EXPECT_EQ(dst->num_states, 3);
  EXPECT_STREQ(dst->blessed_version[1], "s1 one");
  EXPECT_EQ(dst->blessed_version[3], nullptr);
  EXPECT_EQ(dst->checksum, 4242u);
  EXPECT_EQ(dst->mode, 5u);
  EXPECT_EQ(dst->open, 1);
  EXPECT_EQ(dst->numFileAttach, 3);
  EXPECT_EQ(dst->time_checked_in, 1600000000);
  EXPECT_EQ(dst->meRejectedByFilter, 0); // left as it was

  // A NULL text stays NULL.
  free(src->owner);
  src->owner = nullptr;
  // The target still holds "owner-one" from the first copy, so this pass shows that a NULL in the
  // source also clears an older text.
  copy_item(src, dst, g.d.a, g.d.n);
  EXPECT_EQ(dst->owner, nullptr);

  // This call empties an item but keeps the record itself, which is why its fields can be read
  // afterwards. The pointers are reset to NULL, so the qn_free_summary_item call that follows
  // finds nothing to free a second time.
  qn_free_summary_info(g.d.a, dst);
  EXPECT_EQ(dst->filename, nullptr);
  EXPECT_EQ(dst->attr_val, nullptr);
  EXPECT_EQ(dst->blessed_version, nullptr);
  EXPECT_EQ(dst->num_states, 0);
  qn_free_summary_item(g.d.a, dst);
  qn_free_summary_item(g.d.a, src);
  qn_free_summary_item(g.d.a, nullptr);
  qn_free_attr_val(g.d.a, nullptr);
  qn_free_attr_val(nullptr, nullptr);
}

TEST(CopyItem, ArrayRelease)
{
  Group g(Every_kind);
  // Four slots for three items leave a NULL at the end. The release is given no count, so that
  // entry is what stops it.
  auto **array = static_cast<file_summary_t **>(calloc(4, sizeof(file_summary_t *)));
  for (int i = 0; i < 3; i++) {
    make_new_item(&array[i], g.d.a, g.d.n);
    fill(array[i], std::to_string(i).c_str());
  }
  // No check follows, so a text freed twice or forgotten shows up only as a crash or under a
  // memory checker.
  qn_free_summary_array(g.d.a, array);
  qn_free_summary_array(g.d.a, nullptr);
}

// ---------------------------------------------------------------- keys

std::string key(const char *name)
{
  // sortname returns allocated text that the caller frees. The copy into a std::string lets the
  // checks use it without cleaning up.
  char *k = sortname(name);
  std::string s(k);
  free(k);
  return s;
}

TEST(SortKey, Conversion)
{
  struct row {
    const char *name;
    // The expected keys are split after \2 because an octal escape takes up to three digits: "\21"
    // would be one character, not byte 2 and a 1.
    std::string key;
  } rows[] = {
      {"a/b", "a\1b"},
      {"x@1.2.3", "x\2" "1.2.3"},
      {"dir/x@1.2.3.4", "dir\1x\2" "1.2.3.4"},
      {"x@a.b.c", "x@a.b.c"},
      {"x@1.2", "x@1.2"},
      {"a@b@1.2.3", "a@b\2" "1.2.3"},
      {"a@1.2.3/b", "a@1.2.3\1b"},
      {"", ""},
  };
  for (const row &r : rows)
    EXPECT_EQ(key(r.name), r.key) << r.name;

  // Each replacement swaps one byte for one byte, so a key is as long as its name. For the nine
  // characters here, ten bytes are enough with the closing zero.
  std::vector<char> buf(strlen("p/q@1.1.1") + 1);
  sortname_convert("p/q@1.1.1", buf.data());
  EXPECT_EQ(std::string(buf.data()), std::string("p\1q\2" "1.1.1"));
}

TEST(SortKey, Order)
{
  // Bytes 1 and 2 sort below every printable character. What lies in a folder therefore comes
  // before the versions of a like-named item, and both come before names that go on with "-" or
  // ".". An at-sign that was not converted keeps its usual place, after the dot.
  struct row {
    const char *before, *after;
  } rows[] = {
      {"a/b", "a-b"}, {"a/b", "a.c"},       {"x", "x@1.2.3"},   {"x/zzz", "x@1.2.3"},
      {"x@1.2.3", "x.c"}, {"x@1.2.3", "x-a"}, {"x.c", "x@a.b.c"} /* a plain at-sign */, {"a/b/c", "a/b-c"},
  };
  for (const row &r : rows)
    EXPECT_LT(key(r.before), key(r.after)) << r.before << " < " << r.after;
}

// ---------------------------------------------------------------- merge

struct item_def {
  const char *name;
  int terminated = 0;
  int open = 0;
};

// The merge needs a sort key, which make_new_item leaves NULL, so it is set here. The name is also
// stored in value 0, so a test can see that a record kept its own values. That requires the first
// descriptor to be a TEXT_FIELD.
file_summary_t *item(attr_desc_t **d, int n, const item_def &s)
{
  file_summary_t *it = nullptr;
  make_new_item(&it, d, n);
  free(it->filename);
  it->filename = strdup(s.name);
  it->sortname = sortname(s.name);
  it->is_terminated = static_cast<qn_boolean_t>(s.terminated);
  it->open = static_cast<short>(s.open);
  free(it->attr_val[0].text_string);
  it->attr_val[0].text_string = strdup(s.name);
  return it;
}

file_summary_t **array(attr_desc_t **d, int n, const std::vector<item_def> &specs)
{
  // The extra zeroed slot is the closing NULL. An empty list thus gives an array holding only that
  // entry, not a null pointer.
  auto **a = static_cast<file_summary_t **>(calloc(specs.size() + 1, sizeof(file_summary_t *)));
  for (size_t i = 0; i < specs.size(); i++)
    a[i] = item(d, n, specs[i]);
  return a;
}

// "name:RESULT:open" per item.
std::string show(file_summary_t **a)
{
  // A NULL array gives an empty text, and any result other than ORIGINAL or NEW_GUY is shown as M.
  std::string s;
  for (int i = 0; a != nullptr && a[i] != nullptr; i++) {
    const char *r = a[i]->merge_result == ORIGINAL ? "O" : a[i]->merge_result == NEW_GUY ? "N" : "M";
    s += (i ? " " : "") + std::string(a[i]->filename) + ":" + r + ":" + std::to_string(a[i]->open);
  }
  return s;
}

TEST(SumMerge, Table)
{
  // A received item that replaces a live held one is M and takes over the held open flag: "dir"
  // arrives with 0 and ends with 1. One that replaces a terminated item counts as new and is
  // closed, so "gone" ends as N with 0. Held items that nothing replaces become O.
  struct row {
    const char *name;
    std::vector<item_def> held, received;
    std::string expect;
  } rows[] = {
      {"empty and empty", {}, {}, ""},
      {"empty held keeps arrival order", {}, {{"c", 0, 1}, {"a"}, {"b/x"}}, "c:N:0 a:N:0 b/x:N:0"},
      {"empty received keeps held order", {{"b"}, {"a"}}, {}, "b:O:0 a:O:0"},
      {"live open folder replaced", {{"dir", 0, 1}, {"x"}}, {{"dir", 0, 0}}, "dir:M:1 x:O:0"},
      {"terminated item replaced", {{"gone", 1, 1}}, {{"gone", 0, 1}}, "gone:N:0"},
      {"new names join in key order", {{"d"}, {"b"}}, {{"c"}, {"a"}, {"d"}, {"b/x"}, {"b@1.1.1"}},
       "a:N:0 b:O:0 b/x:N:0 b@1.1.1:N:0 c:N:0 d:M:0"},
      {"nothing added still sorts", {{"z"}, {"a"}, {"m"}}, {{"m"}}, "a:O:0 m:M:0 z:O:0"},
      {"all after the held keys", {{"a"}}, {{"c"}, {"b"}}, "a:O:0 b:N:0 c:N:0"},
  };
  Group g("TEXT_FIELD\tTitle\t60\nSTATE\tState\ta,b\n");
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    file_summary_t **held = array(g.d.a, g.d.n, r.held);
    file_summary_t **recv = array(g.d.a, g.d.n, r.received);
    // Stale results are planted first, N on even and M on odd positions, so an O in the expected
    // text proves that the merge set it.
    for (int i = 0; held[i] != nullptr; i++)
      held[i]->merge_result = i % 2 ? MODIFIED : NEW_GUY;
    // The pointers are noted beforehand because the merge takes the received array away and leaves
    // recv NULL. From then on held owns those records, and it is the only array released.
    std::vector<file_summary_t *> arrived(recv, recv + r.received.size());
    ASSERT_EQ(sum_merge(&held, &recv, g.d.a), 0);
    EXPECT_EQ(recv, nullptr);
    EXPECT_EQ(show(held), r.expect);
    // The received records themselves are now held (nothing copied).
    for (file_summary_t *p : arrived) {
      bool found = false;
      for (int i = 0; held[i] != nullptr; i++)
        found = found || held[i] == p;
      EXPECT_TRUE(found) << p->filename;
      EXPECT_STREQ(p->attr_val[0].text_string, p->filename);
    }
    qn_free_summary_array(g.d.a, held);
  }
}

TEST(SumMerge, NullHeldArray)
{
  Group g("TEXT_FIELD\tTitle\t60\n");
  file_summary_t **held = nullptr;
  file_summary_t **recv = array(g.d.a, g.d.n, {{"b"}, {"a"}});
  sum_merge(&held, &recv, g.d.a);
  // A missing held array is treated like an empty one: the arrival order stays, so b comes before
  // a although its key is larger.
  EXPECT_EQ(show(held), "b:N:0 a:N:0");
  qn_free_summary_array(g.d.a, held);
}

// ---------------------------------------------------------------- names

TEST(LevelName, Prefixes)
{
  // Level n keeps the first n + 1 components but never the last one. "a/b/c/d" gives "a/b" at
  // level 1 and stops at "a/b/c" from level 2 on. A name without a slash comes back whole at any
  // level.
  struct row {
    const char *name;
    int level;
    const char *expect;
  } rows[] = {
      {"a/b/c/d", 0, "a"}, {"a/b/c/d", 1, "a/b"}, {"a/b/c/d", 2, "a/b/c"}, {"a/b/c/d", 3, "a/b/c"},
      {"a/b", 5, "a"},     {"abc", 2, "abc"},     {"abc", 0, "abc"},       {"", 0, ""},
  };
  for (const row &r : rows) {
    char *p = level_name(r.name, r.level);
    EXPECT_STREQ(p, r.expect) << r.name << " " << r.level;
    free(p);
  }
}

TEST(SummaryIndex, ExactNamesOnly)
{
  Group g("TEXT_FIELD\tTitle\t60\n");
  // The names are prefixes of one another and in no sorted order, so a match on a shared
  // beginning, or a search that counts on order, would give a wrong index.
  file_summary_t **a = array(g.d.a, g.d.n, {{"abc"}, {"ab/c"}, {"ab"}, {"ab"}});
  EXPECT_EQ(qn_summary_index(a, "ab/c"), 1);
  EXPECT_EQ(qn_summary_index(a, "ab"), 2); // the first of equal names
  EXPECT_EQ(qn_summary_index(a, "a"), -1);
  EXPECT_EQ(qn_summary_index(a, "ab/"), -1);
  EXPECT_EQ(qn_summary_index(a, "abcd"), -1);
  EXPECT_EQ(qn_summary_index(nullptr, "ab"), -1);
  qn_free_summary_array(g.d.a, a);
}

} // namespace
