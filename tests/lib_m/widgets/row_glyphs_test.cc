// A row's glyphs set from the item it shows, on the toolkit's own list in
// this process: folders, choices, the state column in issues and file
// groups, the attachment mark; and what the loader makes of a group's
// table: the file-type set, the list's largest glyph, a picture replaced,
// the columns rebuilt for another table.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Label.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_list.h"
#include "row_glyphs.h"
#include "toolkit_list_rig.h"

namespace {

using qntest::GuiDisplay;
using qntest::ListWindow;
using qntest::TempUniverse;
using qntest::ToolkitApp;
using qntest::write_file;

// Matches the stderr text that EXPECT_EXIT hands over. It compares the whole text for equality
// once model::strip_banners() has been applied, where a plain string argument would be taken as a
// pattern that may match just a part.
class OutputIs : public testing::MatcherInterface<const std::string &> {
 public:
  explicit OutputIs(std::string want) : want_(std::move(want)) {}
  bool MatchAndExplain(const std::string &text, testing::MatchResultListener *) const override
  {
    return model::strip_banners(text) == want_;
  }
  void DescribeTo(std::ostream *os) const override { *os << "is \"" << want_ << "\""; }

 private:
  std::string want_;
};

// The tests address descriptors by their line here, counted from 0: State is 1, Priority is 2,
// Filetype is 3. Choices count the same way, so High is 0 and Low is 1, and New, Open and Fixed
// are 0, 1 and 2. Reordering a line or a choice breaks the expected indexes below.
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Fixed\n"
                          "ONE_OF_MANY\tPriority\tHigh,Low\n"
                          "ONE_OF_MANY_LIST\tFiletype\tText,Binary,Link\n";

// An XBM text of a picture w by h with every pixel set.
std::string solid_xbm(int w, int h)
{
  std::string values;
  // XBM pads each pixel row to whole bytes: 24 by 20 gives (24 + 7) / 8 = 3 bytes a row and 60 in
  // all.
  for (int i = 0; i < (w + 7) / 8 * h; i++)
    values += (i > 0 ? ", " : "") + std::string("0xff");
  return "#define p_width " + std::to_string(w) + "\n#define p_height " + std::to_string(h) +
         "\nstatic unsigned char p_bits[] = {\n" + values + " };\n";
}

class RowGlyphs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    u_.use_here();
    ASSERT_EQ(qn_dir_prep(), 0);
    // Both groups get the same descriptors, so one set of indexes serves the issues group and the
    // file group.
    for (const char *g : {"++ISSUES++", "src"}) {
      u_.make_group(g);
      write_file(u_.universe + "/DOMAIN_01/" + g + "/Tables/Attributes", Attributes);
    }
    pictures_ = u_.root() + "/pictures";
    write_file(pictures_ + "/small.xbm", solid_xbm(16, 16));
    // The widest and the tallest picture are different files, so a test can tell the maximum width
    // and the maximum height apart.
    write_file(pictures_ + "/wide.xbm", solid_xbm(24, 20));
    write_file(pictures_ + "/tall.xbm", solid_xbm(8, 30));
  }
  void TearDown() override
  {
    // This setting belongs to no widget or item, so a test that switched it to 1 would otherwise
    // pass it on to the next one.
    init_state_glyph(0);
    // The items go before the descriptors, because freeing an item still takes attr_.
    for (file_summary_t *it : items_)
      qn_free_summary_item(attr_, it);
    qn_free_attr_desc_array(attr_);
  }

  // Makes the group current with its descriptors and table, and loads
  // the list's glyphs from it.
  void load(const std::string &group, const std::string &table)
  {
    ASSERT_EQ(qn_set_group(group.c_str()), 0);
    // The third argument is true for a group whose name starts with '+', which here is the issues
    // group.
    ASSERT_EQ(qn_read_attr_desc_array(&attr_, &num_attr_, group[0] == '+', 0), 0);
    const std::string path = u_.universe + "/DOMAIN_01/" + group + "/Tables/Bitmaps";
    // An empty table means no file at all. An earlier load() in the same test may have left one,
    // so it is removed; if there is none, the failed unlink does no harm.
    if (table.empty())
      unlink(path.c_str());
    else
      write_file(path, table);
    init_glyphs(app_.d(), list_.da(), attr_, num_attr_);
  }

  // Builds an item from the current descriptors, so load() has to come first. The fixture keeps
  // the pointer and frees it in TearDown(); tests must not free it themselves.
  file_summary_t *item(const std::string &name, bool dir, int priority, int num_states)
  {
    file_summary_t *it = nullptr;
    make_new_item(&it, attr_, num_attr_);
    free(it->filename);
    // The name is replaced by a heap copy, as are the version strings in the tests, since the
    // item's strings are released with free().
    it->filename = qn_strdup(name.c_str());
    it->is_dir = dir ? 1 : 0;
    it->attr_val[2].oom_index = static_cast<short>(priority);
    it->num_states = static_cast<short>(num_states);
    // The versions each state holds are the test's to give.
    free(it->blessed_version[0]);
    // Cleared because the string was just freed: a test may leave this entry unset, and the item
    // is freed as a whole later.
    it->blessed_version[0] = nullptr;
    items_.push_back(it);
    return it;
  }

  // The row's glyph indexes, column by column, and its attachment mark.
  std::vector<int> row_glyphs(int row)
  {
    list_info_t *r = list_.rec()->info;
    // Rows count from 1, so row 1 is the head of the list and row 3 is reached after two steps.
    for (int i = 1; r != nullptr && i < row; i++)
      r = r->next;
    std::vector<int> out;
    for (int c = 0; r != nullptr && r->glyph != nullptr && c < r->glyph_entries; c++)
      out.push_back(r->glyph[c]);
    // The mark comes last, behind however many columns the row has. A row that does not exist
    // yields just -99, which no test expects, so the comparison fails instead of following a null
    // pointer.
    out.push_back(r != nullptr ? r->fileAttachGlyphIndex : -99);
    return out;
  }

  // Members are built in this order and destroyed in reverse: the application needs the display,
  // and the list needs the application. TearDown() runs before any of them goes.
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
  TempUniverse u_;
  ListWindow list_{app_, "glyphs", 1};
  std::string pictures_;
  attr_desc_t **attr_ = nullptr;
  int num_attr_ = 0;
  std::vector<file_summary_t *> items_;
};

TEST_F(RowGlyphs, AnIssuesGroupsRowsShowTheirChoiceTheCurrentStateAndTheAttachmentMark)
{
  // Columns: Priority (descriptor 2), then State (descriptor 1).
  load("++ISSUES++", "Priority\tLow\t" + pictures_ + "/small.xbm\nState\tFixed\t" + pictures_ + "/small.xbm\n");
  // Columns follow the order of the table's lines, not that of the descriptors, so Priority comes
  // before State.
  ASSERT_EQ(list_.rec()->num_glyphs, 2);
  EXPECT_EQ(list_.rec()->glyph[0].attr_index, 2);
  EXPECT_EQ(list_.rec()->glyph[1].attr_index, 1);

  // The current state is the last one counted: num_states 2 gives index 1, Open, and 3 gives index
  // 2, Fixed.
  file_summary_t *low_open = item("I1", false, 1, 2);
  low_open->numFileAttach = 2;
  file_summary_t *high_fixed = item("I2", false, 0, 3);
  file_summary_t *folder = item("docs", true, 1, 2);
  folder->numFileAttach = 1;
  file_summary_t *no_state = item("I4", false, 1, 0);
  // Insert positions count from 0 while set_glyph() counts rows from 1.
  for (int i = 0; i < 4; i++)
    qn_list_insert(list_.da(), 0, i, "row");
  model::Capture err(2);
  set_glyph(list_.da(), low_open, 1, attr_);
  set_glyph(list_.da(), high_fixed, 2, attr_);
  set_glyph(list_.da(), folder, 3, attr_);
  set_glyph(list_.da(), no_state, 4, attr_);
  EXPECT_EQ(err.text(), "WARNING - set_glyph() - Bad value for num_states - 0 (I4)\n");
  EXPECT_EQ(row_glyphs(1), (std::vector<int>{1, 1, QN_GLYPH_ATTACHMENT}));
  // High has no picture in the table, yet its index 0 is stored: the index names the choice,
  // whether or not a picture exists.
  EXPECT_EQ(row_glyphs(2), (std::vector<int>{0, 2, QN_GLYPH_NO_ATTACHMENT}));
  // A folder shows no choice or state even though its item carries both, but it keeps its
  // attachment mark.
  EXPECT_EQ(row_glyphs(3), (std::vector<int>{-1, -1, QN_GLYPH_ATTACHMENT}));
  EXPECT_EQ(row_glyphs(4), (std::vector<int>{1, -1, QN_GLYPH_NO_ATTACHMENT}));
}

TEST_F(RowGlyphs, AFileGroupsStateColumnShowsTheHighestStateTheLatestVersionReached)
{
  load("src", "State\tNew\t" + pictures_ + "/small.xbm\n");
  ASSERT_EQ(list_.rec()->num_glyphs, 1);
  // Versions 1.1 in New and Open, 1.3 in Fixed: the latest 1.1 reached Open.
  file_summary_t *reached_open = item("a.c", false, 0, 3);
  free(reached_open->latest_version);
  reached_open->latest_version = qn_strdup("1.1");
  // The latest version 1.1 stands at indexes 0 and 1, and the higher one, Open, wins. Fixed holds
  // 1.3 and does not match.
  const char *blessed[] = {"1.1", "1.1", "1.3"};
  for (int i = 0; i < 3; i++)
    reached_open->blessed_version[i] = qn_strdup(blessed[i]);
  // The latest 1.4 reached no state: the newest state is shown.
  file_summary_t *none = item("b.c", false, 0, 2);
  free(none->latest_version);
  none->latest_version = qn_strdup("1.4");
  none->blessed_version[0] = qn_strdup("1.1");
  none->blessed_version[1] = qn_strdup("1.2");
  file_summary_t *folder = item("lib", true, 0, 3);
  for (int i = 0; i < 3; i++)
    qn_list_insert(list_.da(), 0, i, "row");

  model::Capture err(2);
  set_glyph(list_.da(), reached_open, 1, attr_);
  set_glyph(list_.da(), none, 2, attr_);
  set_glyph(list_.da(), folder, 3, attr_);
  // No attachment mark outside issues groups.
  EXPECT_EQ(row_glyphs(1), (std::vector<int>{1, -1}));
  EXPECT_EQ(row_glyphs(2), (std::vector<int>{1, -1}));
  EXPECT_EQ(row_glyphs(3), (std::vector<int>{-1, -1}));

  // With the setting at 1 the versions no longer count and the last state is shown: 3 - 1 = 2 for
  // the first row. The second row stays at 2 - 1 = 1, which it already had as the fallback.
  init_state_glyph(1);
  set_glyph(list_.da(), reached_open, 1, attr_);
  set_glyph(list_.da(), none, 2, attr_);
  EXPECT_EQ(row_glyphs(1), (std::vector<int>{2, -1}));
  EXPECT_EQ(row_glyphs(2), (std::vector<int>{1, -1}));
  EXPECT_EQ(err.text(), "");
}

TEST_F(RowGlyphs, TheTableFillsTheFileTypeSetAndTheLargestGlyphAndEachLoadStartsAfresh)
{
  // The last line spells the attribute in capitals and must still find the Filetype descriptor.
  load("src", "Filetype\tBinary\t" + pictures_ + "/wide.xbm\n"
              "Priority\tHigh\t" + pictures_ + "/small.xbm\n"
              "Priority\tHigh\t" + pictures_ + "/tall.xbm\n"
              "FILETYPE\tLink\t" + pictures_ + "/small.xbm\n");
  // The eight default glyphs, then one entry per choice of the file type.
  EXPECT_EQ(num_default_glyphs(), 8);
  ASSERT_EQ(Filetype.num_glyphs, 11);
  for (int i = 0; i < 8; i++)
    EXPECT_NE(Filetype.bitmap[i].pixmap, 0u) << i;
  // File types follow the eight defaults in choice order: Text is 8, Binary 9, Link 10. Text has
  // no line in the table, so its entry exists but stays empty.
  EXPECT_EQ(Filetype.bitmap[8].pixmap, 0u);
  EXPECT_EQ(Filetype.bitmap[9].width, 24);
  EXPECT_EQ(Filetype.bitmap[10].width, 16);
  // The file-type lines make no column; the second High line replaced the
  // first picture.
  ASSERT_EQ(list_.rec()->num_glyphs, 1);
  Pixmap p = 0;
  int w = 0, h = 0;
  get_glyph(list_.rec(), 0, 0, &p, &w, &h);
  EXPECT_NE(p, 0u);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 30);
  // The width comes from a file-type picture and the height from a column's picture, so both kinds
  // count towards the maxima.
  EXPECT_EQ(list_.rec()->max_glyph_width, 24);
  EXPECT_EQ(list_.rec()->max_glyph_height, 30);

  // Another table: its columns alone, the maxima from its pictures.
  load("src", "State\tOpen\t" + pictures_ + "/small.xbm\n");
  EXPECT_EQ(Filetype.num_glyphs, 8);
  ASSERT_EQ(list_.rec()->num_glyphs, 1);
  EXPECT_EQ(list_.rec()->glyph[0].attr_index, 1);
  // The column has an entry for each of the three states, though the table gives a picture for
  // Open alone.
  EXPECT_EQ(list_.rec()->glyph[0].num, 3);
  // The 24 and 30 of the previous table must not linger.
  EXPECT_EQ(list_.rec()->max_glyph_width, 16);
  EXPECT_EQ(list_.rec()->max_glyph_height, 16);
  // No table: the defaults alone.
  load("src", "");
  EXPECT_EQ(list_.rec()->num_glyphs, 0);
  EXPECT_EQ(Filetype.num_glyphs, 8);
}

TEST_F(RowGlyphs, PicturesThatCannotBeReadAreReportedAndLeaveTheirEntriesEmpty)
{
  const std::string folder_up = u_.home + "/glyphs/folder_up.xbm";
  ASSERT_EQ(unlink(folder_up.c_str()), 0);
  // Twelve pixels need two bytes a row, so two rows need four bytes; the file has three.
  write_file(pictures_ + "/short.xbm", "#define p_width 12\n#define p_height 2\nstatic char p_bits[] = { 1, 2, 3 };\n");
  const std::string table = u_.universe + "/DOMAIN_01/src/Tables/Bitmaps";
  model::Capture err(2);
  load("src", "Priority\tHigh\t" + pictures_ + "/short.xbm\n"
              "Priority\tLow\t" + pictures_ + "/small.xbm\n"
              "Filetype\tText\t" + pictures_ + "/short.xbm\n"
              "State\tNew\t" + pictures_ + "/small.xbm\n");
  // The missing default is reported first, then the two lines that name short.xbm, in table order.
  EXPECT_EQ(err.text(), "Bitmap error!  Bitmap file cannot be opened#2.\nFile: '" + folder_up + "'\n"
                        "Bitmap error!  Bitmap file contains invalid data.\nLine 1 of file: '" + table + "'\n"
                        "Bitmap error!  Bitmap file contains invalid data.\nLine 3 of file: '" + pictures_ +
                            "/short.xbm'\n");
  EXPECT_EQ(Filetype.bitmap[4].pixmap, 0u);
  // The neighbouring default is still loaded, so one failure does not stop the others.
  EXPECT_NE(Filetype.bitmap[3].pixmap, 0u);
  EXPECT_EQ(Filetype.bitmap[8].pixmap, 0u);
  ASSERT_EQ(list_.rec()->num_glyphs, 2);
  EXPECT_EQ(list_.rec()->glyph[0].bitmap[0].pixmap, 0u);
  // Low comes after the failed High line and still gets its picture.
  EXPECT_NE(list_.rec()->glyph[0].bitmap[1].pixmap, 0u);
  EXPECT_EQ(list_.rec()->max_glyph_width, 16);
}

TEST_F(RowGlyphs, AWidgetThatIsNoListEndsTheProgram)
{
  Widget shell = app_.shell("fatal");
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, nullptr);
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
  EXPECT_EXIT(init_glyphs(app_.d(), label, nullptr, 0), testing::ExitedWithCode(255),
              testing::Matcher<const std::string &>(new OutputIs("Bad qn_list widget.\n")));
  // The item and descriptors are null here: the widget has to be refused before either is used.
  EXPECT_EXIT(set_glyph(label, nullptr, 1, nullptr), testing::ExitedWithCode(255),
              testing::Matcher<const std::string &>(new OutputIs("Bad qn_list widget.\n")));
}

} // namespace
