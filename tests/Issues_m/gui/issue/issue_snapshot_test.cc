// The issue snapshot the agent reads: its bytes (Info lines, then each pane
// under its separator), its mode, its pane reflow, and the files it will
// not write through; the mail destinations cut to their room.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "issue_sections.h"
#include "issue_snapshot.h"
#include "issues_globals.h"
#include "mail_destinations.h"
#include "model_fixture.h"
#include "qn_info_file.h"
#include "qn_test_support.h"

namespace {

using qntest::read_file;
using qntest::write_file;
namespace fs = std::filesystem;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed\nONE_OF_MANY\tPriority\tLow,High\n";

class IssueSnapshot : public ::testing::Test {
 protected:
  void SetUp() override
  {
    u_.group("++ISSUES++");
    u_.table_file("Attributes", Attributes);
    ASSERT_EQ(descs_.read(1), 0);
    Attr = descs_.a;
    Attr_num = descs_.n;
    make_new_item(&item_, Attr, Attr_num);
    free(item_->filename);
    item_->filename = strdup("I...-..7");
    free(item_->latest_version);
    item_->latest_version = strdup("TBD");
    free(item_->attr_val[0].text_string);
    item_->attr_val[0].text_string = strdup("the title");
    item_->num_states = 2;
    free(item_->blessed_version[0]);
    item_->blessed_version[0] = strdup("1.1");
    item_->blessed_version[1] = strdup("2026/12/19,10:00:00 ann");
  }
  void TearDown() override
  {
    qn_free_summary_item(Attr, item_);
    Attr = nullptr;
    Attr_num = 0;
  }

  // The Info lines as the Info file writer gives them.
  std::string info_lines()
  {
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    list_attr_desc_t *states = nullptr;
    for (int i = 0; i < Attr_num; i++)
      if (Attr[i]->type == STATE)
        states = Attr[i]->l_info;
    EXPECT_EQ(qn_write_file_info(states, Attr, Attr_num, item_, mem), 0);
    fclose(mem);
    std::string out(buf, len);
    free(buf);
    return out;
  }

  model::Universe u_;
  model::Descs descs_;
  file_summary_t *item_ = nullptr;
};

TEST_F(IssueSnapshot, PathBytesAndMode)
{
  const std::string path = issue_snapshot_path("I...-..7");
  EXPECT_EQ(path, std::string(getenv("QUARN_TMP")) + "/I...-..7#" + std::to_string(getpid()));
  struct row {
    const char *pane1, *pane2, *between1, *between2;
  } rows[] = {
      {"one\n", "two", "one\n", "two\n"},
      {"", nullptr, "", ""},
      {"no end", "", "no end\n", ""},
  };
  for (const row &r : rows) {
    char *panes[2] = {const_cast<char *>(r.pane1), const_cast<char *>(r.pane2)};
    std::string why;
    ASSERT_EQ(write_issue_snapshot(path, item_, panes, &why), 0) << why;
    const std::string text = read_file(path);
    EXPECT_EQ(text, info_lines() + QN_PROBLEM_SEPARATOR + "\n" + r.between1 + QN_SOLUTION_SEPARATOR + "\n" +
                        r.between2);
    EXPECT_NE(text.find("STATE\t\tOpen\t\t2026/12/19,10:00:00 ann\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("LATEST_VERSION\tTBD\n", 0), 0u) << text;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // An existing file that others could read is made private.
  chmod(path.c_str(), 0666);
  char *panes[2] = {nullptr, nullptr};
  std::string why;
  ASSERT_EQ(write_issue_snapshot(path, item_, panes, &why), 0) << why;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  unlink(path.c_str());
}

// A directory of the snapshot's name, or a link someone left there: nothing
// is written, and the reason is given.
TEST_F(IssueSnapshot, WhatItWillNotWriteThrough)
{
  const std::string path = issue_snapshot_path("I...-..7");
  fs::create_directories(path);
  char *panes[2] = {const_cast<char *>("text\n"), nullptr};
  std::string why;
  EXPECT_EQ(write_issue_snapshot(path, item_, panes, &why), 1);
  EXPECT_FALSE(why.empty());
  fs::remove(path);

  const std::string target = std::string(getenv("QUARN_TMP")) + "/elsewhere";
  write_file(target, "theirs\n");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  why.clear();
  EXPECT_EQ(write_issue_snapshot(path, item_, panes, &why), 1);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(read_file(target), "theirs\n");
  unlink(path.c_str());
}

// Panes are reflowed at 79 columns, continuation lines keeping the line's
// indentation; a 2 MB pane of 20,000-character lines comes back whole.
TEST_F(IssueSnapshot, PaneReflow)
{
  std::string line;
  for (int i = 0; line.size() < 120; i++)
    line += "w" + std::to_string(i) + " ";
  char *r = snapshot_pane_text(("\t" + line).c_str());
  ASSERT_NE(r, nullptr);
  std::string out = r;
  free(r);
  EXPECT_EQ(out.back(), '\n');
  size_t lines = 0;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    const std::string l = out.substr(at, end - at);
    EXPECT_LE(l.size() + 7, 79u) << l; // the leading tab counts 8 columns
    EXPECT_EQ(l[0], '\t') << l;
    lines++;
    at = end + 1;
  }
  EXPECT_GE(lines, 2u);

  r = snapshot_pane_text(nullptr);
  EXPECT_STREQ(r, "");
  free(r);

  std::string big;
  const std::string words = [] {
    std::string w;
    while (w.size() < 20000)
      w += "abcdefghij ";
    w.resize(20000);
    return w;
  }();
  while (big.size() < 2 * 1024 * 1024)
    big += words + "\n";
  r = snapshot_pane_text(big.c_str());
  ASSERT_NE(r, nullptr);
  out = r;
  free(r);
  std::string joined_in, joined_out;
  for (char c : big)
    if (c != ' ' && c != '\n')
      joined_in += c;
  for (char c : out)
    if (c != ' ' && c != '\n')
      joined_out += c;
  EXPECT_EQ(joined_out, joined_in);
  size_t longest = 0;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  EXPECT_LE(longest, 79u);
}

// A destination list over its room is cut after its last whole address.
TEST(ModDestinations, CutAtTheLastWholeAddress)
{
  std::string list;
  for (int i = 0; list.size() < 3000; i++)
    list += (i != 0 ? ", " : "") + std::string("user") + std::to_string(i) + "@example.invalid";
  char buf[4096];
  snprintf(buf, sizeof buf, "%s", list.c_str());
  EXPECT_EQ(fit_destinations(buf), 1);
  const std::string cut = buf;
  EXPECT_LT(cut.size(), static_cast<size_t>(MOD_DEST_SIZE));
  EXPECT_EQ(list.compare(0, cut.size(), cut), 0);
  EXPECT_EQ(list.compare(cut.size(), 2, ", "), 0) << "cut inside an address";
  EXPECT_GT(cut.size(), static_cast<size_t>(MOD_DEST_SIZE) - 40);

  snprintf(buf, sizeof buf, "ops, dev");
  EXPECT_EQ(fit_destinations(buf), 0);
  EXPECT_STREQ(buf, "ops, dev");
  // One address longer than the room: nothing is left of it.
  std::string one(3000, 'x');
  snprintf(buf, sizeof buf, "%s", one.c_str());
  EXPECT_EQ(fit_destinations(buf), 1);
  EXPECT_STREQ(buf, "");
}

// The room the agent's request gives the list: the same cut, there.
TEST(ModDestinations, CutToTheRoomGiven)
{
  std::string list;
  for (int i = 0; list.size() < 600; i++)
    list += (i != 0 ? ", " : "") + std::string("user") + std::to_string(i) + "@example.invalid";
  for (size_t room : {size_t{257}, size_t{64}}) {
    char buf[1024];
    snprintf(buf, sizeof buf, "%s", list.c_str());
    EXPECT_EQ(fit_destinations(buf, room), 1) << room;
    const std::string cut = buf;
    EXPECT_LT(cut.size(), room);
    EXPECT_FALSE(cut.empty());
    EXPECT_EQ(list.compare(0, cut.size(), cut), 0) << room;
    EXPECT_EQ(list.compare(cut.size(), 2, ", "), 0) << "cut inside an address at " << room;
    // What fits is left alone.
    EXPECT_EQ(fit_destinations(buf, room), 0);
    EXPECT_EQ(std::string(buf), cut);
  }
}

} // namespace
