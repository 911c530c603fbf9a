// Our XBM reader against Xlib's own on the same files: pictures drawn by
// atobm (sizes, hot spots, every pixel), texts that only ours reads or
// refuses, texts that must never become a pixmap, and the remote client mode
// against the real central server, which serves only the universe and the
// installation.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "server_rig.h"
#include "xbm_reader.h"

namespace {

using qntest::GuiDisplay;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

// Outputs of one read call. The -9 starts differ from the -1 the tests expect for a hot spot after
// a refusal, so an output that the reader never wrote shows up in the checks. The struct frees
// nothing: whoever receives it owns p.
struct Read {
  int result = -9;
  unsigned w = 0, h = 0;
  Pixmap p = 0;
  int xh = -9, yh = -9;
};

// The root window only tells on which screen the pixmap is made. A pixmap left in p belongs to the
// caller, who passes it through keep() or frees it.
Read ours(Display *d, const std::string &path)
{
  Read r;
  r.result = QN_XReadBitmapFile(d, DefaultRootWindow(d), path.c_str(), &r.w, &r.h, &r.p, &r.xh, &r.yh);
  return r;
}

Read xlibs(Display *d, const std::string &path)
{
  Read r;
  r.result = XReadBitmapFile(d, DefaultRootWindow(d), path.c_str(), &r.w, &r.h, &r.p, &r.xh, &r.yh);
  return r;
}

// The pixels of a depth-1 pixmap, row by row, '#' set and '.' clear.
std::string pixels(Display *d, Pixmap p, unsigned w, unsigned h)
{
  std::string out;
  // Plane mask 1 fetches the only plane of a bitmap. The rectangle must lie inside the pixmap,
  // otherwise the X server answers BadMatch, so callers check the result of the read first.
  XImage *img = XGetImage(d, p, 0, 0, w, h, 1, XYPixmap);
  if (img == nullptr)
    return "no image";
  for (unsigned y = 0; y < h; y++) {
    for (unsigned x = 0; x < w; x++)
      out += XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) ? '#' : '.';
    out += '\n';
  }
  XDestroyImage(img);
  return out;
}

// A picture drawn as rows of '.' and '#', written as XBM by atobm.
std::string atobm(const TempDir &dir, const std::string &name, const std::string &art, const std::string &more = "")
{
  // The name serves both as file name and as the identifier prefix inside the XBM, so it has to be
  // a plain C identifier.
  const std::string in = dir.file(name + ".txt"), out = dir.file(name + ".xbm");
  write_file(in, art);
  // The two characters after -chars stand for clear and set, in that order, matching what pixels()
  // writes. The options in more stay unquoted so that the shell splits them into separate words.
  const std::string cmd = "atobm -chars .# -name " + name + " " + more + " < '" + in + "' > '" + out + "'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return out;
}

// The same seed gives the same picture in each run, because the sequence of mt19937 is fixed by
// the C++ standard. One draw is spent per pixel, row by row.
std::string random_art(unsigned w, unsigned h, unsigned seed)
{
  std::mt19937 rng(seed);
  std::string art;
  for (unsigned y = 0; y < h; y++) {
    for (unsigned x = 0; x < w; x++)
      art += (rng() & 1) ? '#' : '.';
    art += '\n';
  }
  return art;
}

class XbmReader : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. TearDown still runs, but made_ is empty then and the
  // display is not touched.
  void SetUp() override { ASSERT_TRUE(x_.ok()) << x_.error(); }
  void TearDown() override
  {
    // This runs before the members are destroyed, so the display connection is still there to free
    // the pixmaps.
    for (Pixmap p : made_)
      XFreePixmap(x_.x(), p);
  }
  // Notes the pixmap for TearDown and hands the read back unchanged. A zero pixmap is left out,
  // since freeing it would raise an X error.
  Read keep(Read r)
  {
    if (r.p != 0)
      made_.push_back(r.p);
    return r;
  }

  GuiDisplay x_{GuiDisplay::NoWm};
  TempDir dir_{"qnxbm"};
  std::vector<Pixmap> made_;
};

struct AtobmCase {
  const char *name;
  std::string art;
  std::string options;
};

TEST_F(XbmReader, PicturesOfAtobmReadAsXlibReadsThem)
{
  // XBM rows are padded to whole bytes, hence the widths around that edge: 8 fills one byte, 9
  // needs a second byte with 7 unused bits, and 61 takes 8 bytes with 3 unused. The hot spot 60,0
  // lies in the last column of the first row.
  const std::vector<AtobmCase> cases = {
      {"two_by_one", ".#\n", ""},
      {"twelve_by_two", "#..#..##...#\n.##.##..###.\n", ""},
      {"eight_wide", "########\n#......#\n.######.\n", ""},
      {"nine_wide", "#.......#\n.#######.\n", ""},
      {"hot", "..#..\n.###.\n#####\n", "-xhot 2 -yhot 1"},
      {"random64", random_art(64, 64, 7), ""},
      {"random_odd", random_art(61, 37, 11), "-xhot 60 -yhot 0"},
  };
  Display *d = x_.x();
  for (const AtobmCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = atobm(dir_, c.name, c.art, c.options);
    Read mine = keep(ours(d, path));
    Read theirs = keep(xlibs(d, path));
    ASSERT_EQ(theirs.result, BitmapSuccess) << read_file(path);
    ASSERT_EQ(mine.result, QN_BITMAP_SUCCESS) << read_file(path);
    EXPECT_EQ(mine.w, theirs.w);
    EXPECT_EQ(mine.h, theirs.h);
    EXPECT_EQ(mine.xh, theirs.xh);
    EXPECT_EQ(mine.yh, theirs.yh);
    EXPECT_EQ(pixels(d, mine.p, mine.w, mine.h), pixels(d, theirs.p, theirs.w, theirs.h));
    // Comparing with the drawn art as well catches what the comparison above cannot: both sides
    // being wrong in the same way, or both being "no image".
    EXPECT_EQ(pixels(d, mine.p, mine.w, mine.h), c.art);
  }
}

// A result of 0 means read and 2 means refused; the refused cases expect sizes of 0 and leave art
// empty.
struct TextCase {
  const char *name;
  std::string text;
  int result;
  unsigned w, h;
  std::string art; // the pixels when read
};

// Sizes and values are pasted in as text, so a case can pass hexadecimal, negative or oversized
// numbers as they would stand in a file.
std::string xbm(const std::string &w, const std::string &h, const std::string &values)
{
  return "#define p_width " + w + "\n#define p_height " + h + "\nstatic unsigned char p_bits[] = {\n" + values +
         " };\n";
}

TEST_F(XbmReader, TheSizesTheValuesAndWhatIsRefused)
{
  std::string garbage(1 << 20, '\0');
  std::mt19937 rng(3);
  // Bytes run from 1 to 255. With no zero byte among them, code that treats the text as a C string
  // cannot stop early.
  for (char &c : garbage)
    c = static_cast<char>(rng() % 255 + 1);
  // The lowest bit is the leftmost pixel. At width 12 a row takes two bytes: 0x01, 0x0f sets pixel
  // 0 and pixels 8 to 11, giving "#.......####". Two rows need four values, so three are refused
  // while surplus values are ignored.
  const std::vector<TextCase> cases = {
      {"12 by 2 with four values", xbm("12", "2", "0x01, 0x0f, 0xff, 0x00"), 0, 12, 2,
       "#.......####\n########....\n"},
      {"12 by 2 with three values", xbm("12", "2", "0x01, 0x0f, 0xff"), 2, 0, 0, ""},
      {"the height in hexadecimal: 16", xbm("1", "0x10", "1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0"), 0, 1, 16,
       "#\n.\n#\n.\n#\n.\n#\n.\n#\n.\n#\n.\n#\n.\n#\n.\n"},
      {"the height in octal: 3", xbm("2", "03", "1, 2, 3"), 0, 2, 3, "#.\n.#\n##\n"},
      {"decimal and octal values", xbm("8", "2", "255, 017"), 0, 8, 2, "########\n####....\n"},
      {"more values than bytes: the first ones", xbm("3", "1", "5, 7, 9"), 0, 3, 1, "#.#\n"},
      {"a width in hexadecimal", xbm("0x10", "1", "0xff, 0xff"), 2, 0, 0, ""},
      {"width 0", xbm("0", "1", "0x00"), 2, 0, 0, ""},
      {"height 0", xbm("8", "0", "0x00"), 2, 0, 0, ""},
      {"a negative width", xbm("-8", "1", "0x00"), 2, 0, 0, ""},
      {"a negative height", xbm("8", "-1", "0x00"), 2, 0, 0, ""},
      {"width 100000", xbm("100000", "1", "0x00"), 2, 0, 0, ""},
      {"height 2147483647", xbm("8", "2147483647", "0x00"), 2, 0, 0, ""},
      {"width 2147483647", xbm("2147483647", "2147483647", "0x00"), 2, 0, 0, ""},
      {"width 4097", xbm("4097", "1", "0x00"), 2, 0, 0, ""},
      {"a width beyond any number", xbm("99999999999999999999999", "1", "0x00"), 2, 0, 0, ""},
      {"no width", "#define p_height 1\nstatic char p_bits[] = { 0x01 };\n", 2, 0, 0, ""},
      {"no bits", "#define p_width 1\n#define p_height 1\nstatic char p_data[] = { 0x01 };\n", 2, 0, 0, ""},
      {"no {", "#define p_width 1\n#define p_height 1\nstatic char p_bits[] = 0x01 };\n", 2, 0, 0, ""},
      {"a } before the {", "#define p_width 1\n#define p_height 1\n} static char p_bits[] = { 0x01 };\n", 2, 0, 0,
       ""},
      {"a value that is no number", xbm("8", "2", "0x01, zz"), 2, 0, 0, ""},
      {"a comma with nothing after it", "#define p_width 8\n#define p_height 2\nstatic char p_bits[] = {1,", 2, 0,
       0, ""},
      {"an empty file", "", 2, 0, 0, ""},
      {"1 MB of garbage", garbage, 2, 0, 0, ""},
  };
  Display *d = x_.x();
  for (size_t i = 0; i < cases.size(); i++) {
    const TextCase &c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("t" + std::to_string(i) + ".xbm");
    write_file(path, c.text);
    Read r = keep(ours(d, path));
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.w, c.w);
    EXPECT_EQ(r.h, c.h);
    if (c.result == 0) {
      // Must stop the test here, because asking for the image of pixmap 0 would be an X error.
      ASSERT_NE(r.p, 0u);
      EXPECT_EQ(pixels(d, r.p, r.w, r.h), c.art);
    } else {
      EXPECT_EQ(r.p, 0u);
      // A refusal still has to write the hot spot, replacing the -9 it started with.
      EXPECT_EQ(r.xh, -1);
      EXPECT_EQ(r.yh, -1);
    }
  }
}

TEST_F(XbmReader, TheLargestSidesAreReadAndAMissingFileCannotBeOpened)
{
  Display *d = x_.x();
  // 4,096 by 2: 512 bytes a row.
  std::string values;
  // 512 bytes a row times 2 rows makes 1024 values. Width 4096 is the last one accepted; the table
  // above has 4097 refused.
  for (int i = 0; i < 1024; i++)
    values += i == 0 ? "0x01" : ", 0x00";
  const std::string wide = dir_.file("wide.xbm");
  write_file(wide, xbm("4096", "2", values));
  Read r = keep(ours(d, wide));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.w, 4096u);
  EXPECT_EQ(r.h, 2u);

  Read missing = keep(ours(d, dir_.file("none.xbm")));
  EXPECT_EQ(missing.result, QN_BITMAP_OPEN_FAILED);
  EXPECT_EQ(missing.p, 0u);
  EXPECT_EQ(missing.w, 0u);
  EXPECT_EQ(missing.xh, -1);
  Read directory = keep(ours(d, dir_.path()));
  // Only failure is required, not a particular code: opening a directory for reading can succeed
  // and the error then appears at the first read.
  EXPECT_NE(directory.result, QN_BITMAP_SUCCESS);
  EXPECT_EQ(directory.p, 0u);
}

// In the remote client mode pictures come from the central server's host.
TEST(XbmReaderRemote, PicturesComeThroughTheServerFromTheUniverseAndTheInstallationOnly)
{
  // The rig's private network first, the display inside it.
  qntest::ServerRig rig;
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  rig.u.use_here(rig.universe);
  ASSERT_EQ(qn_dir_prep(), 0);
  rig.group("++ISSUES++");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_EQ(qntest::join_server(rig), "");

  TempDir elsewhere("qnxbmout");
  const std::string art = "#..#..##...#\n.##.##..###.\n";
  // Despite its name, this path lies outside the universe; only the copy written below is inside.
  const std::string in_universe = atobm(elsewhere, "clip", art);
  const std::string universe_copy = rig.universe + "/clip.xbm";
  write_file(universe_copy, read_file(in_universe));
  const std::string home_copy = rig.u.home + "/glyphs/paperclip.xbm";

  Display *d = x.x();
  // The mode applies to the whole process, so the four reads are done together and local mode is
  // restored before leaving the server and checking anything.
  set_client_mode(QN_MODE_REMOTE);
  Read from_universe = ours(d, universe_copy);
  Read from_home = ours(d, home_copy);
  // The file exists on this host and has the same bytes as the copy that is served, so only its
  // place can explain the refusal. A reader that fell back to opening it directly would succeed
  // here.
  Read outside = ours(d, in_universe);
  Read missing = ours(d, rig.universe + "/none.xbm");
  set_client_mode(QN_MODE_LOCAL);
  qntest::leave_server();

  EXPECT_EQ(from_universe.result, 0);
  EXPECT_EQ(from_universe.w, 12u);
  EXPECT_EQ(from_universe.h, 2u);
  if (from_universe.p != 0)
    EXPECT_EQ(pixels(d, from_universe.p, 12, 2), art);
  EXPECT_EQ(from_home.result, 0);
  EXPECT_EQ(from_home.w, 16u);
  EXPECT_EQ(outside.result, QN_BITMAP_OPEN_FAILED);
  EXPECT_EQ(outside.p, 0u);
  EXPECT_EQ(missing.result, QN_BITMAP_OPEN_FAILED);
  // There is no fixture to collect these pixmaps, so they are freed here while x still holds the
  // display open.
  for (Pixmap p : {from_universe.p, from_home.p})
    if (p != 0)
      XFreePixmap(d, p);
}

} // namespace
