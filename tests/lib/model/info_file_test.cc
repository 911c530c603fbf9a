// Info files on disk: the writer's exact lines and permission bits, the
// reader's values, messages and repairs, attribute-value files, the
// attachment count and the stored mode bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_client_mode.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_time.h"

using namespace model;
using qntest::read_file;
using qntest::write_file;

namespace {

// The order of the lines fixes the indexes the tests use in attr_val: Title 0, Priority 1,
// Platform 2, Urgent 3, Due 4, Seen 5, Banner 6, TEXT1 7. Choices count from 0 as well, so "high"
// is 2 in both Priority and Platform. Reordering lines or choices breaks the numbers below.
const char *const Issue_attrs =
    "TEXT_FIELD\tTitle\t60\n"
    "ONE_OF_MANY\tPriority\tlow,medium,high\n"
    "X_OF_MANY\tPlatform\tlinux,mac,high,low\n"
    "CHECK_BOX\tUrgent\tno\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\n"
    "TIME_STAMP\tSeen\t%Y/%m/%d %H:%M\n"
    "LABEL\tBanner\tFixed text\n"
    "TEXT_PANE\tTEXT1\tDescription\n"
    "BINARY\tOld\tx\n"
    "STATE\tState\tnew,open,closed\n";

// Here filetype is attr_val[0] and Reviewed attr_val[1]. The states run dev, test, prod, which is
// also the order of blessed_version.
const char *const Version_attrs =
    "ONE_OF_MANY\tfiletype\ttext,binary,script\n"
    "CHECK_BOX\tReviewed\tyes\n"
    "STATE\tState\tdev,test,prod\n";

// A group with its descriptors and the STATE part.
struct Group {
  // Declared first, the universe is built before the descriptors and outlives them.
  Universe u;
  Descs d;
  std::string name;
  Group(const std::string &group, const char *attrs) : name(group)
  {
    // Approval strings end in the user's name, and the repair test expects "tester" there.
    setenv("USER", "tester", 1);
    u.group(group);
    // Null attrs leave the group without an Attributes file and the descriptors unread, for the
    // test of a group without parts.
    if (attrs != nullptr) {
      u.table_file("Attributes", attrs);
      // A constructor cannot hold an ASSERT, which returns from its function, so a failed read is
      // only recorded here.
      EXPECT_EQ(d.read(is_issues_group(group.c_str())), 0);
    }
  }
  // The reader and the writer take the list of states apart from the other descriptors. This finds
  // it by type, wherever it stands, and gives null when the group has no STATE part.
  list_attr_desc_t *states() const
  {
    for (int i = 0; i < d.n; i++)
      if (d[i]->type == STATE)
        return d[i]->l_info;
    return nullptr;
  }
  std::string info(const std::string &item) const { return std::string(qn_info_dir()) + "/" + item; }
  // A fresh record named like an item of the group, as the loader makes one.
  file_summary_t *fresh(const char *filename) const
  {
    // All fields start at zero or null, so whatever a test finds set was put there by the reader.
    // Keyword expansion alone starts at 1, so a 0 found later comes from reading.
    auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
    it->filename = strdup(filename);
    it->sortname = sortname(filename);
    it->expand_keywords = 1;
    return it;
  }
  // Unlike fresh(), this record comes with its attribute values in place, ready for a test to fill
  // and write. Only its name is replaced, the old one being freed first.
  file_summary_t *made(const char *filename) const
  {
    file_summary_t *it = nullptr;
    make_new_item(&it, d.a, d.n);
    free(it->filename);
    it->filename = strdup(filename);
    it->sortname = sortname(filename);
    return it;
  }
  // An override name makes the reader take its text from that path instead of the item's own Info
  // file.
  int read(file_summary_t *it, const char *override_name = nullptr) const
  {
    return qn_read_file_info(states(), d.a, d.n, it, override_name);
  }
  // The null last argument sends the text to the item's own Info file; a stream in its place would
  // receive it instead.
  int write(file_summary_t *it) const { return qn_write_file_info(states(), d.a, d.n, it, nullptr); }
  void release(file_summary_t *it) const { qn_free_summary_item(d.a, it); }
};

// The slot owns its text, so the old one is freed and a copy stored, and literals can be passed.
// The new text must not be the slot's own, since that is freed before the copy is made. Null
// empties the slot.
void set_text(char **slot, const char *text)
{
  free(*slot);
  *slot = text != nullptr ? strdup(text) : nullptr;
}

// qn_fmt_time gives a string the caller must free, so it is copied first.
std::string fmt_time(time_t t, const char *fmt)
{
  char *s = qn_fmt_time(t, fmt);
  std::string r(s);
  free(s);
  return r;
}

// An issue with a value in every kind of attribute, shared by the tests of writing and reading
// back. Callers change single fields before they write, and release the record themselves.
file_summary_t *sample_issue(const Group &g)
{
  file_summary_t *it = g.made("I5");
  set_text(&it->latest_version, "1.3");
  it->last_modified_sec = 1700000000;
  it->time_checked_in = 1690000000;
  // Larger than 2147483647, so a checksum handled as a signed 32-bit number would not come back
  // the same.
  it->checksum = 4000000000u;
  it->id = 77; // not written for an issue
  // The OWNER line depends on this flag, not on whether an owner is set.
  it->checked_out = 1;
  set_text(&it->owner, "jdoe");
  // Two of the three states are reached, new and open; closed has no text.
  it->num_states = 2;
  set_text(&it->blessed_version[0], "2023/11/01,10:00:00 ann");
  set_text(&it->blessed_version[1], "2023/11/02,11:00:00 bob (vk)");
  it->numFileAttach = 1;
  it->expand_keywords = 0;
  attr_val_t *v = it->attr_val;
  set_text(&v[0].text_string, "Crash on start");
  // Choice 2 of low,medium,high, written as "high".
  v[1].oom_index = 2;
  // Slots 0 and 2 of linux,mac,high,low, written as "linux, high, ".
  v[2].xom_selected[0] = 1;
  v[2].xom_selected[2] = 1;
  v[3].checked = 1;
  v[4].time_stamp = 1700000000;
  // A zero time is written as 0 with an empty text after it, not as a date in 1970.
  v[5].time_stamp = 0;
  set_text(&v[6].label_string, "not written");
  set_text(&v[7].text_string, "not written either");
  return it;
}

TEST(InfoWrite, IssueLinesInOrder)
{
  Group g("++ISSUES++", Issue_attrs);
  file_summary_t *it = sample_issue(g);
  // A file that happens to bear the writer's first scratch name is not touched.
  std::string clash = g.info(".I5.qnw" + std::to_string(getpid()) + "_0");
  // The writer must pass on to another scratch name when this one is taken. Opening it anyway
  // would destroy the file, and the later rename would carry it off.
  write_file(clash, "keep\n");
  ASSERT_EQ(g.write(it), 0);
  EXPECT_EQ(read_file(clash), "keep\n");
  std::string modified = qn_timestring(1700000000); // one static text per call
  std::string checked_in = qn_timestring(1690000000);
  // The whole text is compared, so order, tabs and trailing blanks all count. FILE_ID is nine
  // zeros although the record has id 77, the list of Platform ends in a comma and a blank, and
  // neither Banner nor TEXT1 has a line.
  std::string expect = "LATEST_VERSION\t1.3\nLAST_MODIFIED\t1700000000\t" + modified + "\n" +
                       "TIME_CHECKED_IN\t1690000000\t" + checked_in + "\n" +
                       "CHECKSUM\t4000000000\n"
                       "FILE_ID\t\t000000000\n"
                       "IS_A_BRANCH\t0\n"
                       "IS_TERMINATED\t0\n"
                       "CHECKED_OUT\t1\n"
                       "BINARY\t\t0\n"
                       "OWNER\t\tjdoe\n"
                       "NUM_BRANCHES\t0\n"
                       "NUM_STATES\t2\n"
                       "NUM_FILEATTACH\t1\n"
                       "EXPAND_KEYWORDS\t0\n"
                       "STATE\t\tnew\t\t2023/11/01,10:00:00 ann\n"
                       "STATE\t\topen\t\t2023/11/02,11:00:00 bob (vk)\n"
                       "ATTRIBUTE\tTitle\t\tCrash on start\n"
                       "ATTRIBUTE\tPriority\t\thigh\n"
                       "ATTRIBUTE\tPlatform\t\tlinux, high, \n"
                       "ATTRIBUTE\tUrgent\t\t1\n"
                       "ATTRIBUTE\tDue\t\t1700000000\t" +
                       fmt_time(1700000000, "%Y/%m/%d") + "\n" + "ATTRIBUTE\tSeen\t\t0\t\n";
  EXPECT_EQ(read_file(g.info("I5")), expect);

  // After check-in the owner line goes.
  it->checked_out = 0;
  ASSERT_EQ(g.write(it), 0);
  // The record still has its owner; the cleared checked_out flag alone drops the line.
  EXPECT_EQ(read_file(g.info("I5")).find("OWNER"), std::string::npos);
  g.release(it);
}

TEST(InfoWrite, VersionsItemAndPermissionBits)
{
  // A group that is not for issues: its items write their id and have no attachment count.
  Group g("proj", Version_attrs);
  file_summary_t *it = g.made("src/main.c");
  it->last_modified_sec = 1700000000;
  it->time_checked_in = -1;
  it->id = 89;
  it->is_binary = 1;
  it->num_branches = 2;
  it->expand_keywords = 1;
  set_text(&it->blessed_version[0], "1.1");
  it->attr_val[0].oom_index = 1;
  it->attr_val[1].checked = 1;
  // Bit 1 is the owner's execute permission, 2 the group's and 4 the others'.
  it->mode = 1;
  qntest::make_dirs(g.info("src"));
  // The old file supplies the read and write bits that the new one must keep.
  write_file(g.info("src/main.c"), "old\n", 0644);
  ASSERT_EQ(g.write(it), 0);

  std::string text = read_file(g.info("src/main.c"));
  EXPECT_NE(text.find("TIME_CHECKED_IN\t-1\t"), std::string::npos);
  // The id is padded to nine digits, 89 becoming 000000089.
  EXPECT_NE(text.find("FILE_ID\t\t000000089\n"), std::string::npos);
  EXPECT_NE(text.find("BINARY\t\t1\nNUM_BRANCHES\t2\nNUM_STATES\t1\nEXPAND_KEYWORDS\t1\nSTATE\t\tdev\t\t1.1\n"
                      "ATTRIBUTE\tfiletype\t\tbinary\nATTRIBUTE\tReviewed\t\t1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("NUM_FILEATTACH"), std::string::npos);
  EXPECT_EQ(text.find("OWNER"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(g.info("src/main.c").c_str(), &st), 0);
  // 0644 from the old file plus 0100 for mode 1 gives 0744.
  EXPECT_EQ(st.st_mode & 07777, 0744u);

  // Read and write bits stay as the old file had them.
  chmod(g.info("src/main.c").c_str(), 0600);
  it->mode = 6;
  ASSERT_EQ(g.write(it), 0);
  ASSERT_EQ(stat(g.info("src/main.c").c_str(), &st), 0);
  // Mode 6 is 2 and 4, so 0600 gains 0010 and 0001 and becomes 0611. The owner gets no execute
  // bit, as bit 1 is not set.
  EXPECT_EQ(st.st_mode & 07777, 0611u);

  // Nothing is left beside it.
  int entries = 0;
  // The iterator lists names with a leading dot too, so a scratch copy left behind would be
  // counted.
  for (const auto &e : std::filesystem::directory_iterator(g.info("src")))
    entries += e.path().filename() != "main.c";
  EXPECT_EQ(entries, 0);

  // The mode comes back from the file's execute bits.
  file_summary_t *back = g.fresh("src/main.c");
  ASSERT_EQ(g.read(back), 0);
  // The Info text has no line for the mode. It is worked out from the permissions 0611, where the
  // group's bit gives 2 and the others' gives 4.
  EXPECT_EQ(back->mode, 6u);
  EXPECT_EQ(back->id, 89);
  g.release(back);
  g.release(it);
}

TEST(InfoWrite, AlternateStreamAndFailures)
{
  Group g("proj", Version_attrs);
  file_summary_t *it = g.made("a.c");
  qntest::TempDir t;
  FILE *fp = fopen(t.file("out").c_str(), "w");
  ASSERT_EQ(qn_write_file_info(g.states(), g.d.a, g.d.n, it, fp), 0);
  // This line can only follow the item's text if the writer neither closed the stream nor moved
  // its position.
  fprintf(fp, "tail\n"); // the stream stays open
  fclose(fp);
  std::string text = read_file(t.file("out"));
  EXPECT_EQ(text.rfind("LATEST_VERSION\t1.1\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 5), "tail\n");
  // With a stream given, the item's own Info file is not made.
  EXPECT_FALSE(qntest::file_exists(g.info("a.c")));

  // No directory for the file: nothing written, result 1.
  set_text(&it->filename, "nodir/a.c");
  Capture err(2);
  // The scratch copy would lie in the same missing directory, so the failure comes at opening, and
  // the message names the item's file rather than the copy.
  EXPECT_EQ(g.write(it), 1);
  EXPECT_EQ(err.text(), "qn_write_file_info():  ERROR - unable to open '" + g.info("nodir/a.c") + "'\n");

  // A rename that fails leaves the old entry whole and nothing beside it.
  qntest::make_dirs(g.info("busy/inner"));
  // The item's name is now that of a directory that is not empty. The scratch copy can be written
  // beside it, but a file cannot be renamed over a directory, so the write fails at its last step.
  set_text(&it->filename, "busy");
  Capture err2(2);
  EXPECT_EQ(g.write(it), 1);
  EXPECT_NE(err2.text().find("qn_write_file_info():  ERROR - unable to write '" + g.info("busy") + "'\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(g.info("busy/inner")));
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(qn_info_dir()))
    entries += e.path().filename() != "busy";
  // The failed write must remove its own scratch copy; any entry other than "busy" would be one.
  EXPECT_EQ(entries, 0);
  g.release(it);
}

// The copy a replacement writes beside a file is known by its name, so that
// one a crash left behind is not taken for an item.
TEST(InfoWrite, CopiesAreKnownByName)
{
  // The copy lies in the file's own directory, since a rename cannot cross file systems. Its name
  // is a dot, the file's name, ".qnw", the process id, "_" and the given number.
  std::string copy = qn_replace_temp_name("/u/DOMAIN_01/g/Info/dir/a.c", 7);
  EXPECT_EQ(copy, "/u/DOMAIN_01/g/Info/dir/.a.c.qnw" + std::to_string(getpid()) + "_7");
  EXPECT_EQ(qn_is_replace_temp(copy.c_str()), 1);
  struct Row {
    const char *name;
    // 1 needs a last path part made of a dot, a name, ".qnw", digits, "_" and digits up to the
    // end. So ".qnw12_3" fails for want of a name, ".a.qnw12_3x" for its last letter, and
    // ".a/b.qnw1_2" because the dot is on the directory. ".x.qnw1.qnw12_0" passes, being the copy
    // of a file that itself looks much like one.
    int copy;
  } rows[] = {
      {".a.c.qnw12_0", 1},      {"dir/.a.c.qnw12_34", 1}, {".x.qnw1.qnw12_0", 1}, {"a.c.qnw12_0", 0},
      {".cshrc", 0},            {".a.qnw12", 0},          {".a.qnw_1", 0},        {".a.qnw12_", 0},
      {".a.qnw12_3x", 0},       {".qnw12_3", 0},          {".a/b.qnw1_2", 0},     {"", 0},
  };
  for (const Row &r : rows)
    EXPECT_EQ(qn_is_replace_temp(r.name), r.copy) << r.name;
}

TEST(InfoRoundTrip, EveryKindReadsBackEqual)
{
  Group g("++ISSUES++", Issue_attrs);
  file_summary_t *it = sample_issue(g);
  // Flags and times that the sample leaves at 0 are set here, since a fresh record holds 0 anyway
  // and would hide a value that was lost.
  it->is_terminated = 1;
  it->attr_val[5].time_stamp = 1600000000;
  ASSERT_EQ(g.write(it), 0);

  file_summary_t *back = g.fresh("I5");
  Capture err(2);
  ASSERT_EQ(g.read(back), 0);
  // Text written by the writer must be read without any complaint.
  EXPECT_EQ(err.text(), "");
  EXPECT_STREQ(back->latest_version, "1.3");
  EXPECT_EQ(back->last_modified_sec, 1700000000);
  EXPECT_EQ(back->last_modified_inc, 0);
  EXPECT_EQ(back->time_checked_in, 1690000000);
  EXPECT_EQ(back->checksum, 4000000000u);
  // The sample's 77 was written as zeros, so an issue comes back without an id.
  EXPECT_EQ(back->id, 0);
  EXPECT_EQ(back->is_terminated, 1);
  EXPECT_EQ(back->checked_out, 1);
  EXPECT_STREQ(back->owner, "jdoe");
  EXPECT_EQ(back->num_states, 2);
  EXPECT_STREQ(back->blessed_version[0], "2023/11/01,10:00:00 ann");
  EXPECT_STREQ(back->blessed_version[1], "2023/11/02,11:00:00 bob (vk)");
  // States beyond num_states keep a null slot; the third state, closed, was never reached.
  EXPECT_EQ(back->blessed_version[2], nullptr);
  EXPECT_EQ(back->numFileAttach, 1);
  EXPECT_EQ(back->expand_keywords, 0); // issues never expand keywords
  EXPECT_EQ(back->reserved, 0);
  attr_val_t *v = back->attr_val;
  EXPECT_STREQ(v[0].text_string, "Crash on start");
  EXPECT_EQ(v[1].oom_index, 2);
  // One flag for each choice in table order: linux and high are on, mac and low off.
  EXPECT_EQ(std::vector<int>(v[2].xom_selected, v[2].xom_selected + 4), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(v[3].checked, 1);
  EXPECT_EQ(v[4].time_stamp, 1700000000);
  EXPECT_EQ(v[5].time_stamp, 1600000000);
  // Attributes without a line in the file come back as empty strings, not null, so they can be
  // read without a check.
  EXPECT_STREQ(v[6].label_string, "");
  EXPECT_STREQ(v[7].text_string, "");
  EXPECT_EQ(back->fta_index, -1);
  g.release(back);
  g.release(it);
}

TEST(InfoRoundTrip, ValuesCannotSplitLines)
{
  Group g("++ISSUES++", Issue_attrs);
  file_summary_t *it = sample_issue(g);
  // Each value holds line ends and tabs that, written as they stand, would make further lines with
  // valid keys. The writer turns each such character into one blank.
  set_text(&it->attr_val[0].text_string, "x\nCHECKED_OUT\t1\r\nIS_TERMINATED\t1");
  set_text(&it->owner, "j\tdoe\nCHECKSUM\t1");
  set_text(&it->latest_version, "1.4\nOWNER\tmallory");
  set_text(&it->blessed_version[1], "when\nSTATE\t\tclosed\t\tforged");
  // The item is written in both states, as the OWNER line appears only while it is checked out.
  // The second write is the one read back, with the owner's text in it.
  it->checked_out = 0;
  ASSERT_EQ(g.write(it), 0);
  it->checked_out = 1;
  ASSERT_EQ(g.write(it), 0);

  file_summary_t *back = g.fresh("I5");
  ASSERT_EQ(g.read(back), 0);
  // "\r\n" is two characters and so leaves two blanks before IS_TERMINATED.
  EXPECT_STREQ(back->attr_val[0].text_string, "x CHECKED_OUT 1  IS_TERMINATED 1");
  EXPECT_EQ(back->is_terminated, 0);
  EXPECT_STREQ(back->owner, "j doe CHECKSUM 1");
  // The CHECKSUM inside the owner's text stayed text, so the real checksum is the one read.
  EXPECT_EQ(back->checksum, 4000000000u);
  EXPECT_STREQ(back->latest_version, "1.4 OWNER mallory");
  EXPECT_EQ(back->num_states, 2);
  EXPECT_STREQ(back->blessed_version[1], "when STATE  closed  forged");

  // A huge text stays whole.
  std::string big(100000, 'q');
  // 100000 characters on one line, so neither side may work with a line buffer of fixed size.
  set_text(&it->attr_val[0].text_string, big.c_str());
  ASSERT_EQ(g.write(it), 0);
  file_summary_t *again = g.fresh("I5");
  ASSERT_EQ(g.read(again), 0);
  EXPECT_EQ(std::string(again->attr_val[0].text_string), big);
  g.release(again);
  g.release(back);
  g.release(it);
}

// ---------------------------------------------------------------- reading

const char *const Issue_head = "LATEST_VERSION\t1.2\nLAST_MODIFIED\t1700000000\tx\nNUM_STATES\t1\nNUM_FILEATTACH\t0\n"
                               "STATE\t\tnew\t\tsomeone\n";

TEST(InfoRead, MessagesAndIgnoredFiles)
{
  // Two kinds of trouble: a bad name or value costs only its own line and the result stays 0,
  // while an unknown key, a missing version or an empty or missing file makes the reader ignore
  // the file and return 1. Rows with a Title after the bad line show whether reading went on. The
  // long row of "#=" signs ends the keys; a shorter one is an ordinary comment.
  struct row {
    const char *name;
    std::string body; // "" and nothing else: an empty file; "-": no file
    int result;
    std::string messages; // %P: the file's path
  } rows[] = {
      {"obsolete label skipped silently", std::string(Issue_head) + "ATTRIBUTE\tOld\t\tx\n", 0, ""},
      {"bogus attribute name", std::string(Issue_head) + "ATTRIBUTE\tNope\t\tx\nATTRIBUTE\tTitle\t\tlater\n", 0,
       "disect_attr(++ISSUES++): I1 - Bogus attr name: 'Nope'\n"},
      {"bogus one-of-many choice", std::string(Issue_head) + "ATTRIBUTE\tPriority\t\turgent\n", 0,
       "disect_attr(++ISSUES++): I1 - bogus value suggested attr 'Priority', value 'urgent'\n"},
      {"bogus x-of-many choice", std::string(Issue_head) + "ATTRIBUTE\tPlatform\t\tlinux, beos, \n", 0,
       "disect_attr(++ISSUES++): I1 - bogus value suggested attr 'Platform',  value 'beos'\n"},
      {"bogus state", std::string(Issue_head) + "STATE\t\tbogus\t\tx\n", 0,
       "disect_state(++ISSUES++): I1 - Bogus state name: 'bogus'\n"},
      {"unknown key", std::string(Issue_head) + "FROB\t1\nATTRIBUTE\tTitle\t\tlater\n", 1,
       "\nqn_read_file_info(): Bad token in info file 'I1' in group ++ISSUES++... 'FROB'\n"
       "This file is being ignored.\n"},
      {"key led by blanks", std::string(Issue_head) + "  CHECKED_OUT\t1\n", 1,
       "\nqn_read_file_info(): Bad token in info file 'I1' in group ++ISSUES++... '  CHECKED_OUT'\n"
       "This file is being ignored.\n"},
      {"terminator ends the keys",
       std::string(Issue_head) + "ATTRIBUTE\tTitle\t\tbefore\n#=#=#=#=#=#=#=#=#=#=#\nFROB\nATTRIBUTE\tTitle\t\tafter\n",
       0, ""},
      {"comments are skipped", std::string("# note\n") + Issue_head + "#=#=#=#=#=#=#=#=#=\nATTRIBUTE\tTitle\t\tafter\n",
       0, ""},
      {"empty file", "", 1,
       "\nqn_read_file_info(): WARNING - The file '%P' is of zero length.\nThis file is being ignored.\n"},
      {"no file", "-", 1, "\nqn_read_file_info(): ERROR stating file - '%P'\nThis file is being ignored.\n"},
      {"no version", "LAST_MODIFIED\t5\t\nNUM_FILEATTACH\t0\n", 1,
       "\nqn_read_file_info(): No version setting in info for file 'I1' in group ++ISSUES++ \n"
       "This file is being ignored.\n"},
  };
  Group g("++ISSUES++", Issue_attrs);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = g.info("I1");
    // Without this the row that wants no file would find that of the row before.
    std::filesystem::remove(path);
    if (r.body != "-")
      write_file(path, r.body);
    file_summary_t *it = g.fresh("I1");
    Capture err(2);
    EXPECT_EQ(g.read(it), r.result);
    std::string expect = r.messages;
    // Rows cannot know the path beforehand, as the group is made at run time, so it is filled in
    // here.
    for (size_t at = expect.find("%P"); at != std::string::npos; at = expect.find("%P"))
      expect.replace(at, 2, path);
    EXPECT_EQ(err.text(), expect);
    if (r.result == 0) {
      EXPECT_STREQ(it->latest_version, "1.2");
      // The expected title follows from the row's text. "before" is looked for ahead of "after"
      // because the terminator row holds both, and only the title above the terminator counts.
      EXPECT_STREQ(it->attr_val[0].text_string, r.body.find("later") != std::string::npos ? "later"
                                                : r.body.find("before") != std::string::npos ? "before"
                                                : r.body.find("after") != std::string::npos ? "after"
                                                                                              : "");
    }
    if (r.body != "-") { // an ignored or clean file is never rewritten
      EXPECT_EQ(read_file(path), r.body);
    }
    g.release(it);
  }
}

TEST(InfoRead, NumbersAndGroupsWithoutParts)
{
  Group g("proj", nullptr);
  // Numbers are read as decimal whatever they start with: 000000089 is 89, 010 is 10 and not 8,
  // and 0x10 stops at the x and gives 0.
  write_file(g.info("x.c"), "LATEST_VERSION\t1.7\nFILE_ID\t\t000000089\nCHECKSUM\t0x10\nNUM_BRANCHES\t010\n"
                            "EXPAND_KEYWORDS\t1\nSTATE\t\tdev\t\t1.1\nATTRIBUTE\tAny\t\tx\n");
  file_summary_t *it = g.fresh("x.c");
  Capture err(2);
  // Without states and descriptors the STATE and ATTRIBUTE lines are reported and dropped, yet the
  // item itself is still read.
  ASSERT_EQ(qn_read_file_info(nullptr, nullptr, 0, it, nullptr), 0);
  EXPECT_EQ(err.text(), "disect_state(): HEY!  There are no state attr's!\n"
                        "disect_attr(proj): There SHOULD NOT be any attributes!\n");
  EXPECT_EQ(it->id, 89);
  EXPECT_EQ(it->checksum, 0u);
  EXPECT_EQ(it->num_branches, 10);
  EXPECT_EQ(it->expand_keywords, 1); // kept in a versions group
  EXPECT_EQ(it->num_states, 0);
  // With no states in the group there is no array at all, so num_states must be looked at before
  // blessed_version.
  EXPECT_EQ(it->blessed_version, nullptr);
  qn_free_summary_item(nullptr, it);
}

TEST(InfoRead, Folder)
{
  Group g("proj", Version_attrs);
  qntest::make_dirs(g.info("src"));
  chmod(g.info("src").c_str(), 0710);
  file_summary_t *it = g.fresh("src");
  // The caller says that the item is a folder. The reader then looks for no keys, and an empty
  // version is no error.
  it->is_dir = 1;
  ASSERT_EQ(g.read(it), 0);
  EXPECT_STREQ(it->latest_version, "");
  // 0710 has execute bits for the owner, 1, and the group, 2, together 3.
  EXPECT_EQ(it->mode, 3u);
  EXPECT_EQ(it->fta_index, 0);
  EXPECT_EQ(it->ftc_index, 0);
  g.release(it);
}

TEST(InfoRead, TimeStampValues)
{
  Group g("++ISSUES++", Issue_attrs);
  // Due has a written zero, while Seen has no value at all. The first is read as 0 and the second
  // as -1, so a time that is missing differs from one that is not set.
  write_file(g.info("I2"), std::string(Issue_head) + "ATTRIBUTE\tDue\t\t0\t\nATTRIBUTE\tSeen\n");
  file_summary_t *it = g.fresh("I2");
  ASSERT_EQ(g.read(it), 0);
  EXPECT_EQ(it->attr_val[4].time_stamp, 0);
  EXPECT_EQ(it->attr_val[5].time_stamp, -1);
  g.release(it);
}

// ---------------------------------------------------------------- repairs

struct repair_row {
  const char *name;
  // Also picks the attribute table and the kind of repair, as issues and versions items are mended
  // differently.
  const char *group;
  std::string body;
  std::vector<std::string> states; // expected texts; "@" stands for an approval string
  int attachments;                 // expected numFileAttach (issues)
  // Whether reading must write the mended text back to the Info file.
  bool rewritten;
};

TEST(InfoRepair, Table)
{
  // A gap before a later state is filled: an issue gets "(skipped)", a versions item the version
  // of the state before, so test takes 1.2 from dev. With no state at all the first one is set, to
  // an approval string for an issue and to the latest version otherwise. When only NUM_STATES is
  // wrong, as 2 with a single STATE line, the lines win and the count becomes 1.
  repair_row rows[] = {
      {"issue with a state missing",
       "++ISSUES++",
       "LATEST_VERSION\t1.4\nNUM_STATES\t3\nNUM_FILEATTACH\t0\nSTATE\t\tnew\t\tA\nSTATE\t\tclosed\t\tC\n",
       {"A", "(skipped)", "C"},
       0,
       true},
      {"versions item with a state missing",
       "proj",
       "LATEST_VERSION\t1.4\nNUM_STATES\t3\nSTATE\t\tdev\t\t1.2\nSTATE\t\tprod\t\t1.4\n",
       {"1.2", "1.2", "1.4"},
       0,
       true},
      {"issue without any state", "++ISSUES++", "LATEST_VERSION\t1.4\nNUM_STATES\t0\nNUM_FILEATTACH\t0\n", {"@"}, 0,
       true},
      {"versions item without any state", "proj", "LATEST_VERSION\t1.4\nNUM_STATES\t0\n", {"1.4"}, 0, true},
      {"count of states differs", "proj", "LATEST_VERSION\t1.4\nNUM_STATES\t2\nSTATE\t\tdev\t\t1.1\n", {"1.1"}, 0,
       true},
      {"issue without attachment count",
       "++ISSUES++",
       "LATEST_VERSION\t1.4\nNUM_STATES\t1\nSTATE\t\tnew\t\tA\n",
       {"A"},
       2,
       true},
      {"nothing to repair", "++ISSUES++", "LATEST_VERSION\t1.4\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nSTATE\t\tnew\t\tA\n",
       {"A"}, 0, false},
  };
  for (const repair_row &r : rows) {
    SCOPED_TRACE(r.name);
    bool issues = is_issues_group(r.group);
    Group g(r.group, issues ? Issue_attrs : Version_attrs);
    // Two of these lines count, log.txt and shot.png; the comment, the line led by a blank and the
    // empty line do not. The list is there for every issue row, so a row expecting 0 shows that a
    // NUM_FILEATTACH line in the file is believed and the list not counted.
    if (issues)
      write_file(std::string(qn_attach_dir(r.group)) + "/I9/qnAttachManifest",
                 "# list\n report.txt\nlog.txt\tsome text\nshot.png\n\n");
    std::string path = g.info("I9");
    write_file(path, r.body);
    struct stat before;
    // The inode is kept for the check that an item without faults is left alone.
    stat(path.c_str(), &before);

    file_summary_t *it = g.fresh("I9");
    // The note about rewriting is printed on stdout in debug mode only, so debugging is on just
    // for the read.
    set_debug(1);
    Capture out(1);
    ASSERT_EQ(g.read(it), 0);
    std::string debug_text = out.text();
    set_debug(0);
    EXPECT_EQ(debug_text.find("qn_read_file_info() Rewriting Info file for [I9]\n") != std::string::npos,
              r.rewritten);

    // Stops the test on a wrong count, since the loop below uses it to index blessed_version.
    ASSERT_EQ(it->num_states, static_cast<int>(r.states.size()));
    for (size_t i = 0; i < r.states.size(); i++) {
      if (r.states[i] == "@") {
        // The date is that of the moment of repair, so only its form can be checked; the name
        // comes from the USER set by Group.
        EXPECT_TRUE(std::regex_match(std::string(it->blessed_version[i]),
                                     std::regex(R"(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d tester)")))
            << it->blessed_version[i];
      } else {
        EXPECT_STREQ(it->blessed_version[i], r.states[i].c_str());
      }
    }
    EXPECT_EQ(it->numFileAttach, r.attachments);

    if (r.rewritten) {
      // The file now holds what was read.
      std::string text = read_file(path);
      EXPECT_NE(text.find("NUM_STATES\t" + std::to_string(r.states.size()) + "\n"), std::string::npos) << text;
      if (issues) {
        EXPECT_NE(text.find("NUM_FILEATTACH\t" + std::to_string(r.attachments) + "\n"), std::string::npos);
      }
      // A second read of the mended file must find nothing to do. Otherwise every read of the item
      // would write it again.
      file_summary_t *again = g.fresh("I9");
      Capture quiet(1);
      set_debug(1);
      ASSERT_EQ(g.read(again), 0);
      set_debug(0);
      EXPECT_EQ(quiet.text().find("Rewriting"), std::string::npos); // repaired once and for all
      g.release(again);
    } else {
      struct stat after;
      stat(path.c_str(), &after);
      EXPECT_EQ(read_file(path), r.body);
      // A write puts a new file in place by renaming, which changes the inode. The same number
      // shows that the file was not even replaced by an equal text.
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    g.release(it);
  }
}

TEST(InfoRepair, NeverThroughAnOverrideName)
{
  Group g("proj", Version_attrs);
  qntest::TempDir t;
  // Three states are announced and one is given, which for the item's own file would lead to a
  // rewrite.
  std::string body = "LATEST_VERSION\t1.4\nNUM_STATES\t3\nSTATE\t\tdev\t\t1.2\n";
  write_file(t.file("copy"), body);
  file_summary_t *it = g.fresh("x.c");
  ASSERT_EQ(g.read(it, t.file("copy").c_str()), 0);
  // The record in memory is still put right; only the writing is left out, both to the copy and to
  // the item's own Info file.
  EXPECT_EQ(it->num_states, 1);
  EXPECT_EQ(read_file(t.file("copy")), body);
  EXPECT_FALSE(qntest::file_exists(g.info("x.c")));
  g.release(it);
}

// ---------------------------------------------------------------- attachments

TEST(Attachments, Count)
{
  Group g("++ISSUES++", Issue_attrs);
  std::string dir = std::string(qn_attach_dir("++ISSUES++"));
  struct row {
    const char *name;
    // Null stands for no list, except in the row that expects 2, where the loop makes the text
    // itself.
    const char *manifest; // nullptr: none
    int count;
    std::string messages;
  } rows[] = {
      {"comment and blank-led lines", "# c\n a\n\tb\nc d\ne\n\n#f\n", 2, ""},
      {"long lines count once", nullptr, 2, ""},
      {"no list", nullptr, 0, ""},
      {"empty list", "", 0, "\ncountAssocFileAttachments(): WARNING - The file '%P' is of zero length.\n"
                            "This file is being ignored.\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = dir + "/I3/qnAttachManifest";
    std::filesystem::remove(path);
    if (r.manifest != nullptr)
      write_file(path, r.manifest);
    else if (r.count == 2)
      write_file(path, std::string(10000, 'x') + "\n" + std::string(9000, 'y'));
    file_summary_t *it = g.fresh("I3");
    Capture err(2);
    // In the first row only "c d" and "e" count: comments, empty lines and lines led by a blank or
    // a tab are passed over.
    EXPECT_EQ(countAssocFileAttachments(it), r.count);
    std::string expect = r.messages;
    if (expect.find("%P") != std::string::npos)
      expect.replace(expect.find("%P"), 2, path);
    EXPECT_EQ(err.text(), expect);
    // A folder has no attachments, whatever the list under its name holds.
    it->is_dir = 1;
    EXPECT_EQ(countAssocFileAttachments(it), 0);
    g.release(it);
  }
}

// ---------------------------------------------------------------- attribute-value files

TEST(AttrFile, LoadsValues)
{
  Group g("++ISSUES++", Issue_attrs);
  qntest::TempDir t;
  // The label and the value are parted by one tab, not two as in an Info file, and a further field
  // such as "extra" is dropped. Choices of Platform are parted by blanks here.
  write_file(t.file("values"), "# values of a new issue\nTitle\tFrom a script\textra\nPriority\tmedium\n\n"
                               "Platform\tmac low\nUrgent\t1\nDue\t1700000000\nSeen\nOld\tx\n");
  file_summary_t *it = g.made("I4");
  Capture err(2);
  // A label that is not known is reported but does not fail the load. Old, which the Info reader
  // passes over in silence, is named as bogus here.
  ASSERT_EQ(qn_load_attr_file(g.d.a, it, t.file("values").c_str()), 0);
  EXPECT_EQ(err.text(), "disect_attr(++ISSUES++): I4 - Bogus attr name: 'Old'\n");
  EXPECT_STREQ(it->attr_val[0].text_string, "From a script");
  EXPECT_EQ(it->attr_val[1].oom_index, 1);
  // "mac low" sets slots 1 and 3 of linux,mac,high,low.
  EXPECT_EQ(std::vector<int>(it->attr_val[2].xom_selected, it->attr_val[2].xom_selected + 4),
            (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(it->attr_val[3].checked, 1);
  EXPECT_EQ(it->attr_val[4].time_stamp, 1700000000);
  EXPECT_EQ(it->attr_val[5].time_stamp, -1);

  // A label with its tab but no value: a missing time, as in an Info file.
  write_file(t.file("empty"), "Due\t\nTitle\t\n");
  // Loaded into the same record, so the values of the first file are replaced: Due goes from
  // 1700000000 to -1 and Title to an empty string.
  ASSERT_EQ(qn_load_attr_file(g.d.a, it, t.file("empty").c_str()), 0);
  EXPECT_EQ(it->attr_val[4].time_stamp, -1);
  EXPECT_STREQ(it->attr_val[0].text_string, "");

  Capture err2(2);
  // A missing file gives 1 and a message.
  EXPECT_EQ(qn_load_attr_file(g.d.a, it, t.file("none").c_str()), 1);
  EXPECT_EQ(err2.text(), "qn_load_attr_file():  ERROR - unable to stat '" + t.file("none") + "'\n");
  g.release(it);
}

// ---------------------------------------------------------------- mode bits

TEST(ModeBits, Conversions)
{
  struct row {
    mode_t perm;
    // exec holds the execute bits alone: 1 owner, 2 group, 4 others. all adds the read bits 8, 16
    // and 32 in the same order, and the write bits from 64, the owner's, upwards. So 0710 is 3 for
    // execute, 8 for the owner's read and 64 for the owner's write.
    unsigned exec, all;
  } rows[] = {
      {0755, 7, 7 | 8 | 16 | 32 | 64}, {0644, 0, 8 | 16 | 32 | 64}, {0710, 3, 3 | 8 | 64},
      {0101, 5, 5},                    {0777, 7, 511},              {0, 0, 0},
  };
  for (const row &r : rows) {
    EXPECT_EQ(qn_make_mode(r.perm, QN_MODE_LOCAL), r.exec) << std::oct << r.perm;
    EXPECT_EQ(qn_make_mode_all(r.perm, QN_MODE_LOCAL), r.all) << std::oct << r.perm;
    // The full form loses nothing, so it turns back into the same permissions.
    EXPECT_EQ(qn_convert_mode_all(r.all, QN_MODE_LOCAL), r.perm) << std::oct << r.perm;
  }
  EXPECT_EQ(qn_convert_mode(5, QN_MODE_LOCAL), static_cast<mode_t>(S_IXUSR | S_IXOTH));
  // Nine bits give 512 values, and each must survive the way there and back, so no two of them
  // share a permission.
  for (unsigned m = 0; m < 512; m++)
    ASSERT_EQ(qn_make_mode_all(qn_convert_mode_all(m, QN_MODE_LOCAL), QN_MODE_LOCAL), m);
}

} // namespace
