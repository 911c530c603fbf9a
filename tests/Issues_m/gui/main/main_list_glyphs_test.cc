// The row glyphs of the Issues main list, in the real program under mwm
// against the real login manager, central server and server_kid: columns
// from each group's Bitmaps table in file order, every cell's pixels read
// back with XGetImage against the pictures' XBM bits, the attachment mark,
// the exact message of every bad line, and the columns rebuilt at each
// group switch (a group with its own table, one of comments only, one
// without a table).
#include "issues_gui_rig.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <tuple>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "x_error_trap.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

const long Base_time = 1700000000;
// Every picture of these tests is as large as the default ones: the
// columns are 16 pixels wide, and a cell's picture fills it.
const int Side = 16;
// The first column starts 4 pixels into the list.
const int Left = 4;

const char Main_attributes[] = "TEXT_FIELD\tTitle\t80\n"
                               "STATE\tState\tOpen,Fixed\n"
                               "ONE_OF_MANY\tPriority\tHigh,Low\n"
                               "ONE_OF_MANY\tFiletype\tText,Binary\n"
                               "CHECK_BOX\tDone\tFALSE\n";
const char Other_attributes[] = "TEXT_FIELD\tTitle\t80\n"
                                "STATE\tState\tOpen,Fixed\n"
                                "ONE_OF_MANY\tPriority\tHigh,Low\n";

struct Issue {
  const char *priority;
  bool fixed;
  int attachments;
};

std::string info(int n, const Issue &is, bool with_filetype)
{
  const std::string t = std::to_string(Base_time + n * 1000);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t" +
         std::string(is.fixed ? "2" : "1") + "\nNUM_FILEATTACH\t" + std::to_string(is.attachments) +
         "\nEXPAND_KEYWORDS\t0\nSTATE\t\tOpen\t\t1.1\n" + (is.fixed ? "STATE\t\tFixed\t\t1.1\n" : "") +
         "ATTRIBUTE\tTitle\t\ttitle of " + std::to_string(n) + "\nATTRIBUTE\tPriority\t\t" + is.priority + "\n" +
         (with_filetype ? "ATTRIBUTE\tFiletype\t\tText\nATTRIBUTE\tDone\t\t0\n" : "");
}

// A picture's pixels as Xlib reads them from the file: rows of '#' and '.'.
std::string xbm_art(Display *d, const std::string &path)
{
  unsigned w = 0, h = 0;
  Pixmap p = 0;
  int xh = 0, yh = 0;
  if (XReadBitmapFile(d, DefaultRootWindow(d), path.c_str(), &w, &h, &p, &xh, &yh) != BitmapSuccess)
    return "unreadable " + path;
  std::string out;
  XImage *img = XGetImage(d, p, 0, 0, w, h, 1, XYPixmap);
  for (unsigned y = 0; img != nullptr && y < h; y++) {
    for (unsigned x = 0; x < w; x++)
      out += XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) ? '#' : '.';
    out += '\n';
  }
  if (img != nullptr)
    XDestroyImage(img);
  XFreePixmap(d, p);
  return out;
}

std::string blank_art()
{
  std::string out;
  for (int y = 0; y < Side; y++)
    out += std::string(Side, '.') + "\n";
  return out;
}

// The list window's pixels as the X server has them, read by cell.
class ListImage {
 public:
  ListImage(Display *d, const ProbeWidget &list) : list_(list)
  {
    XSync(d, False);
    const unsigned long win = strtoul(list.get("win").c_str(), nullptr, 16);
    w_ = static_cast<int>(list.num("w"));
    h_ = static_cast<int>(list.num("h"));
    // A window this display does not know is a failed check, not the end of
    // the test program.
    XErrorTrap trap(d);
    img_ = XGetImage(d, win, 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_), AllPlanes, ZPixmap);
    if (trap.failed() && img_ != nullptr) {
      XDestroyImage(img_);
      img_ = nullptr;
    }
  }
  ~ListImage()
  {
    if (img_ != nullptr)
      XDestroyImage(img_);
  }
  ListImage(const ListImage &) = delete;
  ListImage &operator=(const ListImage &) = delete;
  bool ok() const { return img_ != nullptr; }

  // The picture in the cell that starts at x of the row (from 1): '#'
  // where a pixel differs from the list's background, read at the list's
  // left margin, which nothing is drawn on.
  std::string cell(int row, int x) const
  {
    int top = 0, row_h = 0;
    if (img_ == nullptr)
      return "no image of the list";
    if (!row_place(row, &top, &row_h))
      return "row " + std::to_string(row) + " does not show";
    const int bottom = top + row_h; // glyphs end on the line above it
    const unsigned long bg = XGetPixel(img_, 1, top + 1);
    std::string out;
    for (int y = bottom - Side; y < bottom; y++) {
      for (int i = x; i < x + Side; i++)
        out += XGetPixel(img_, i, y) != bg ? '#' : '.';
      out += '\n';
    }
    return out;
  }
  // The first x of the row's band that is not background, or -1.
  int first_ink(int row) const
  {
    int top = 0, row_h = 0;
    if (img_ == nullptr || !row_place(row, &top, &row_h))
      return -1;
    const unsigned long bg = XGetPixel(img_, 1, top + 1);
    for (int x = 0; x < w_; x++)
      for (int y = top; y < top + row_h; y++)
        if (XGetPixel(img_, x, y) != bg)
          return x;
    return -1;
  }

 private:
  bool row_place(int row, int *top, int *row_h) const
  {
    const std::string rows = list_.get("rows");
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = rows.find(';', at);
      const std::string r = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int pos = 0, x = 0, y = 0, w = 0, h = 0;
      if (sscanf(r.c_str(), "%d:%d,%d,%d,%d", &pos, &x, &y, &w, &h) == 5 && pos == row) {
        *top = y - static_cast<int>(list_.num("y"));
        *row_h = h;
        return *top >= 0 && *top + h <= h_ && h >= Side;
      }
      if (end == std::string::npos)
        break;
      at = end + 1;
    }
    return false;
  }

  const ProbeWidget &list_;
  XImage *img_ = nullptr;
  int w_ = 0, h_ = 0;
};

// Pictures expected in the cells of rows: row (from 1), x of the cell, art.
using Cells = std::vector<std::tuple<int, int, std::string>>;

bool shows(const ListImage &img, const Cells &cells)
{
  for (const auto &[row, x, art] : cells)
    if (img.cell(row, x) != art)
      return false;
  return true;
}

void expect_cells(const ListImage &img, const Cells &cells)
{
  for (const auto &[row, x, art] : cells)
    EXPECT_EQ(img.cell(row, x), art) << "row " << row << ", cell at " << x;
}

std::string random_art(unsigned seed)
{
  std::mt19937 rng(seed);
  std::string art;
  for (int y = 0; y < Side; y++) {
    for (int x = 0; x < Side; x++)
      art += (rng() % 3 == 0) ? '#' : '.';
    art += '\n';
  }
  return art;
}

class IssuesMainListGlyphs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    main_ = make_group("++ISSUES++", Main_attributes, {{"High", false, 2}, {"Low", true, 0}, {"High", true, 0}}, true);
    ops_ = make_group("++ISSUES++.Ops", Other_attributes, {{"Low", true, 1}, {"High", false, 0}}, false);
    lab_ = make_group("++ISSUES++.Lab", Other_attributes, {{"Low", true, 1}, {"High", false, 0}}, false);
    dev_ = make_group("++ISSUES++.Dev", Other_attributes, {{"Low", true, 1}, {"High", false, 0}}, false);
    // The pictures, drawn by atobm into the user's home.
    const std::string g = home_.file("g");
    std::filesystem::create_directories(g);
    for (const char *name : {"high", "low", "open", "fixed", "text"}) {
      art_[name] = random_art(static_cast<unsigned>(art_.size() + 5));
      write_file(g + "/" + name + ".txt", art_[name]);
      const std::string cmd = std::string("atobm -chars .# -name ") + name + " < '" + g + "/" + name + ".txt' > '" +
                              g + "/" + name + ".xbm'";
      ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
      ASSERT_EQ(xbm_art(x_.x(), g + "/" + name + ".xbm"), art_[name]);
    }
    clip_ = xbm_art(x_.x(), rig_.u.home + "/glyphs/paperclip.xbm");
    ASSERT_EQ(xbm_art(x_.x(), rig_.u.home + "/glyphs/empty.xbm"), blank_art());
    ASSERT_NE(clip_, blank_art());

    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
  }

  std::string make_group(const std::string &group, const char *attributes, const std::vector<Issue> &issues,
                         bool with_filetype)
  {
    const std::string dir = rig_.group(group);
    write_file(dir + "/Tables/Attributes", attributes);
    for (size_t i = 0; i < issues.size(); i++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, static_cast<int>(i + 1), group.c_str());
      write_file(dir + "/Info/" + name, info(static_cast<int>(i + 1), issues[i], with_filetype));
    }
    return dir;
  }

  std::unique_ptr<GuiApp> start()
  {
    auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe},
                                        env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  static const ProbeWidget *list_of(const ProbeDump &d) { return d.at({"MainList", "XmList"}); }

  // The list's pixels once they show what the check wants: the program
  // draws on its own connection, after the probe has seen the rows, so an
  // image taken at once may come before the drawing (or show the group
  // before). When the check never holds, the last image, for the checks
  // that follow to show what is there.
  std::unique_ptr<ListImage> image_when(const ProbeWidget &list, const std::function<bool(const ListImage &)> &check)
  {
    std::unique_ptr<ListImage> img;
    qntest::wait_until(
        [&] {
          img = std::make_unique<ListImage>(x_.x(), list);
          return img->ok() && check(*img);
        },
        30000);
    return img;
  }

  // The main window up with the group's rows: its title names the group
  // (every group's issues have the same names and titles here), and its
  // first issue is among them. The right footer is not asked for: it shows
  // the tip of the tool button under the pointer, and the entry just chosen
  // in the Groups menu may leave the pointer over one.
  ProbeDump wait_rows(GuiApp &app, size_t rows, const std::string &group, const std::string &what)
  {
    char first[QN_ISSUENAME_SIZE];
    make_issuename_string(first, 1, group.c_str());
    const std::string title =
        group == "++ISSUES++" ? "Issues" : "Issues (" + group.substr(std::string("++ISSUES++.").size()) + ")";
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *form = p.named("MainWindow"), *shell = main_shell(p), *l = list_of(p);
          if (form == nullptr || !form->viewable() || shell == nullptr || shell->get("title") != title ||
              l == nullptr || !l->viewable())
            return false;
          std::vector<std::string> items = l->list("items");
          bool has_first = false;
          for (const std::string &i : items)
            has_first = has_first || i.rfind(std::string(first) + " ", 0) == 0;
          return items.size() == rows && has_first;
        },
        &d, 60000))
        << what << "\n" << app.err() << d.text() << x_.servers_report();
    return d;
  }

  // The row (from 1) whose text begins with the issue's name.
  int row_of(const ProbeDump &d, const std::string &group, int n)
  {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, n, group.c_str());
    const ProbeWidget *list = list_of(d);
    std::vector<std::string> items = list != nullptr ? list->list("items") : std::vector<std::string>{};
    for (size_t i = 0; i < items.size(); i++)
      if (items[i].rfind(std::string(name) + " ", 0) == 0)
        return static_cast<int>(i + 1);
    ADD_FAILURE() << "no row for " << name;
    return 0;
  }

  // Opens the Groups menu and picks the group by its label.
  void choose_group(GuiApp &app, const std::string &label)
  {
    ProbeDump d;
    ASSERT_TRUE(app.dump(&d));
    x_.click(d.all_named("Label136")[0]->center());
    const ProbeWidget *cascade = d.at({"MenuBar", "Groups"});
    ASSERT_NE(cascade, nullptr) << d.text();
    x_.click(cascade->center());
    ASSERT_TRUE(app.wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *w = p.named(label);
          return w != nullptr && w->viewable();
        },
        &d))
        << d.text();
    x_.click(d.named(label)->center());
  }

  // The rig first: its private network must be there before Xvfb starts,
  // or the program, which lives in it, would look for the display elsewhere.
  qntest::ServerRig rig_;
  GuiDisplay x_;
  TempDir home_{"qnglyphhome"};
  Env env_;
  std::string main_, ops_, lab_, dev_;
  std::map<std::string, std::string> art_;
  std::string clip_;
};

TEST_F(IssuesMainListGlyphs, TheTableGivesEachRowItsChoicesPicturesAndEveryBadLineItsMessage)
{
  const std::string table = main_ + "/Tables/Bitmaps";
  const std::string g = home_.file("g");
  write_file(table, "# the main group's pictures\n"            // 1
                    "\n"                                       // 2
                    "Priority\tHigh\t$HOME/g/high.xbm\n"       // 3
                    "Done\tTRUE\t$HOME/g/high.xbm\n"           // 4
                    "Priority\thigh\t$HOME/g/low.xbm\n"        // 5
                    "priority\t\tLow\t\t$HOME/g/low.xbm\n"     // 6
                    "State\n"                                  // 7
                    "State\tOpen\t$HOME/g/none.xbm\n"          // 8
                    "  State\tFixed\t$HOME/g/fixed.xbm\tmore\n" // 9
                    "State\tOpen\n"                            // 10
                    "Filetype\tText\t$HOME/g/text.xbm\n"       // 11
                    "FILETYPE\tBinary\t$HOME/g/gone.xbm\n"     // 12
                    "# a comment ending in CR\r\n"             // 13
                    "State\tOpen\t$HOME/g/open.xbm\r\n"        // 14
                    "Priority\tLow\t" + std::string(5000, 'x') + "\n" // 15
                    "Title\tx\t$HOME/g/high.xbm\n");           // 16
  // A default picture the installation lacks.
  const std::string folder_up = rig_.u.home + "/glyphs/folder_up.xbm";
  ASSERT_EQ(unlink(folder_up.c_str()), 0);

  auto app = start();
  ProbeDump d = wait_rows(*app, 3, "++ISSUES++", "the main group's list");
  const ProbeWidget *list = list_of(d);
  ASSERT_NE(list, nullptr);
  {
    // Columns in the order of the table: Priority (line 3), State (line 8).
    const int high_open = row_of(d, "++ISSUES++", 1), low_fixed = row_of(d, "++ISSUES++", 2),
              high_fixed = row_of(d, "++ISSUES++", 3);
    const Cells want = {{high_open, Left, art_["high"]},
                        {high_open, Left + Side, art_["open"]},
                        {low_fixed, Left, art_["low"]},
                        {low_fixed, Left + Side, art_["fixed"]},
                        {high_fixed, Left, art_["high"]},
                        {high_fixed, Left + Side, art_["fixed"]},
                        // The attachment mark after the two columns: the paper
                        // clip for two attachments, the blank for none.
                        {high_open, Left + 2 * Side, clip_},
                        {low_fixed, Left + 2 * Side, blank_art()}};
    auto img = image_when(*list, [&](const ListImage &i) { return shows(i, want); });
    ASSERT_TRUE(img->ok());
    expect_cells(*img, want);
  }
  const std::string shot = x_.screenshot("main list with glyphs");
  EXPECT_NE(shot, "");

  const std::string err = app->err();
  for (const std::string &message : {
           "Invalid attribute label 'Done' specified at line 4 in " + table + "\n",
           "Attr value 'high' at line 5 in " + table + " is not a valid setting.\n",
           "No attr value specified at line 7 in " + table + "\n",
           "Bitmap error!  Bitmap file cannot be opened#1.\nLine 8 of file: '" + table + "'\n",
           "No bitmap path specified at line 10 in " + table + "\n",
           "Bitmap error!  Bitmap file cannot be opened#3.\nLine 12 of file: '" + g + "/gone.xbm'\n",
           "Line 15 of " + table + " is longer than 4095 characters: it is skipped.\n",
           "Invalid attribute label 'Title' specified at line 16 in " + table + "\n",
           "Bitmap error!  Bitmap file cannot be opened#2.\nFile: '" + folder_up + "'\n",
       })
    EXPECT_NE(err.find(message), std::string::npos) << message << "\nin:\n" << err;
  // Lines 6, 9, 11, 13 and 14 are good; nothing else is said of the table.
  for (int line : {1, 2, 3, 6, 9, 11, 13, 14})
    EXPECT_EQ(err.find("line " + std::to_string(line) + " in " + table), std::string::npos) << line << "\n" << err;
  EXPECT_EQ(err.find("Line 14 of"), std::string::npos) << err;
  EXPECT_EQ(err.find("Bitmap error!"), err.rfind("Bitmap error!  Bitmap file cannot be opened#2.")) << err;
  app->stop();
}

TEST_F(IssuesMainListGlyphs, EachGroupSwitchRebuildsTheColumnsFromTheNewGroupsTable)
{
  write_file(main_ + "/Tables/Bitmaps", "State\tFixed\t$HOME/g/fixed.xbm\nPriority\tLow\t$HOME/g/low.xbm\n"
                                        "Priority\tHigh\t$HOME/g/high.xbm\nState\tOpen\t$HOME/g/open.xbm\n");
  // One column, and a Filetype line in a group without such an attribute.
  write_file(ops_ + "/Tables/Bitmaps", "Priority\tHigh\t$HOME/g/high.xbm\nPriority\tLow\t$HOME/g/low.xbm\n"
                                       "Filetype\tText\t$HOME/g/text.xbm\n");
  write_file(lab_ + "/Tables/Bitmaps", "# nothing yet\n\n# still nothing\n");
  // Dev has no table at all.

  auto app = start();
  ProbeDump d = wait_rows(*app, 3, "++ISSUES++", "the main group's list");
  {
    ASSERT_NE(list_of(d), nullptr);
    // State first now, as its table names it first.
    const int low_fixed = row_of(d, "++ISSUES++", 2), high_open = row_of(d, "++ISSUES++", 1);
    const Cells want = {{low_fixed, Left, art_["fixed"]},
                        {low_fixed, Left + Side, art_["low"]},
                        {high_open, Left, art_["open"]},
                        {high_open, Left + Side, art_["high"]},
                        {high_open, Left + 2 * Side, clip_}};
    expect_cells(*image_when(*list_of(d), [&](const ListImage &i) { return shows(i, want); }), want);
  }

  choose_group(*app, "Ops");
  d = wait_rows(*app, 2, "++ISSUES++.Ops", "the Ops list");
  {
    ASSERT_NE(list_of(d), nullptr);
    const int low_one = row_of(d, "++ISSUES++.Ops", 1), high_none = row_of(d, "++ISSUES++.Ops", 2);
    const Cells want = {{low_one, Left, art_["low"]},
                        {low_one, Left + Side, clip_},
                        {high_none, Left, art_["high"]},
                        {high_none, Left + Side, blank_art()}};
    expect_cells(*image_when(*list_of(d), [&](const ListImage &i) { return shows(i, want); }), want);
  }
  EXPECT_NE(app->err().find("Invalid attribute label 'Filetype' specified at line 3 in " + ops_ + "/Tables/Bitmaps\n"),
            std::string::npos)
      << app->err();

  // Comments only: glyphs on, no columns: the mark comes first.
  choose_group(*app, "Lab");
  d = wait_rows(*app, 2, "++ISSUES++.Lab", "the Lab list");
  {
    ASSERT_NE(list_of(d), nullptr);
    const int with_one = row_of(d, "++ISSUES++.Lab", 1), without = row_of(d, "++ISSUES++.Lab", 2);
    const Cells want = {{with_one, Left, clip_}, {without, Left, blank_art()}};
    // The row without a mark is drawn too: its text begins after the blank.
    auto img = image_when(*list_of(d), [&](const ListImage &i) {
      return shows(i, want) && i.first_ink(without) >= Left + Side;
    });
    expect_cells(*img, want);
    EXPECT_GE(img->first_ink(without), Left + Side);
  }

  // No table: glyphs off, no columns and no mark: the text starts at once.
  choose_group(*app, "Dev");
  d = wait_rows(*app, 2, "++ISSUES++.Dev", "the Dev list");
  {
    ASSERT_NE(list_of(d), nullptr);
    const int with_one = row_of(d, "++ISSUES++.Dev", 1);
    auto img = image_when(*list_of(d), [&](const ListImage &i) {
      const int ink = i.first_ink(with_one);
      return ink >= 0 && ink < Left + 4 && i.cell(with_one, Left) != clip_;
    });
    EXPECT_NE(img->cell(with_one, Left), clip_);
    const int ink = img->first_ink(with_one);
    EXPECT_GE(ink, 0);
    EXPECT_LT(ink, Left + 4) << "the text begins where the first column would";
  }

  // Back to the main group: its own columns again.
  choose_group(*app, "-Issues-");
  d = wait_rows(*app, 3, "++ISSUES++", "the main list again");
  {
    ASSERT_NE(list_of(d), nullptr);
    const int low_fixed = row_of(d, "++ISSUES++", 2);
    const Cells want = {{low_fixed, Left, art_["fixed"]}, {low_fixed, Left + Side, art_["low"]}};
    expect_cells(*image_when(*list_of(d), [&](const ListImage &i) { return shows(i, want); }), want);
  }
  x_.screenshot("main list after the group switches");
  app->stop();
}

} // namespace
