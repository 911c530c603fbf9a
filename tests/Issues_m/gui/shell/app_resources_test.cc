// The Issues program's application resources read from a shell on a display
// of the test's own: defaults, the second name of the tool-bar flag, and
// the clamps of the two lengths.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/Xresource.h>

#include <string>
#include <vector>

#include "app_resources.h"
#include "gui_client.h"
#include "gui_harness.h"
#include "model_fixture.h"

namespace {

using qntest::GuiDisplay;

// The resources of a shell made with the given -xrm lines.
resource_t read_with(const GuiDisplay &x, const std::vector<std::string> &xrm)
{
  // The program name comes first, as in a real command line, followed by a -xrm and its value for
  // each line.
  std::vector<std::string> args = {"Issues"};
  for (const std::string &line : xrm) {
    args.push_back("-xrm");
    args.push_back(line);
  }
  // The pointers lead into the strings of args, which must therefore not change or go away before
  // XtOpenDisplay has parsed them. The closing null is not counted in argc.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  // Each call opens its own context and display connection, so the resources given for one row do
  // not carry over into the next.
  XtAppContext ctx = XtCreateApplicationContext();
  Display *d = XtOpenDisplay(ctx, x.name().c_str(), "Issues", "Issues", nullptr, 0, &argc, argv.data());
  EXPECT_NE(d, nullptr);
  Widget shell = XtVaAppCreateShell("Issues", "Issues", applicationShellWidgetClass, d, nullptr);
  // Reading fills the global App_resource; the caller gets a copy of the structure.
  read_app_resources(shell);
  return App_resource;
}

TEST(AppResources, DefaultsAndTheToolBarFlagsTwoNames)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  // Must come before read_with(), which creates an application context.
  XtToolkitInitialize();

  // No -xrm lines and no fallback list are given here, so the values checked below are the
  // defaults.
  resource_t r = read_with(x, {});
  EXPECT_STREQ(r.state_font, "-*-courier-bold-r-normal--12-*");
  EXPECT_STREQ(r.default_group_string, "-Issues-");
  // This default and the 32 further down lie within the bounds checked in the last test, so
  // clamping leaves them alone.
  EXPECT_EQ(r.state_name_len, 15);
  EXPECT_TRUE(r.update_during_mod);
  EXPECT_FALSE(r.hide_toolbar);
  EXPECT_FALSE(r.ignore_esc);
  EXPECT_TRUE(r.enable_copy);
  EXPECT_TRUE(r.enable_dnd);
  EXPECT_FALSE(r.prob_to_bottom);
  EXPECT_FALSE(r.sol_to_bottom);
  EXPECT_TRUE(r.adjust_sb);
  EXPECT_EQ(r.group_columns, 0);
  EXPECT_EQ(r.fileAttachFilenameLength, 32);

  // When hideControls is given it decides, whatever hideToolbar says: True with False gives a
  // visible tool bar, False with True a hidden one. Without it, hideToolbar counts.
  struct Row {
    const char *name;
    std::vector<std::string> xrm;
    bool hidden;
  };
  const Row rows[] = {
      {"a site's hideToolbar", {"*hideToolbar: True"}, true},
      {"hideControls alone", {"*hideControls: True"}, true},
      {"hideControls, given, has the last word", {"*hideToolbar: True", "*hideControls: False"}, false},
      {"and the other way round", {"*hideToolbar: False", "*hideControls: True"}, true},
      {"other resources leave it", {"*updateDuringModify: False", "*groupColumns: 3"}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_with(x, row.xrm).hide_toolbar, row.hidden);
  }
  r = read_with(x, {"*updateDuringModify: False", "*groupColumns: 3", "*defaultGroupString: Main"});
  EXPECT_FALSE(r.update_during_mod);
  EXPECT_EQ(r.group_columns, 3);
  EXPECT_STREQ(r.default_group_string, "Main");
}

// The program's own list: its colour block is eleven lines, and none of them
// reaches the resource database with -no_colors; the rest do either way.
TEST(AppResources, TheColourBlockOfTheFallbackList)
{
  // The total of 148 includes the two COLORS markers, which are entries of the list themselves.
  int lines = 0, markers = 0;
  for (String *p = Fallback_resources; *p != nullptr; p++, lines++)
    markers += std::string(*p) == "COLORS";
  EXPECT_EQ(lines, 148);
  EXPECT_EQ(markers, 2);

  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  XtToolkitInitialize();
  // A resource by name and class below the application, its value or "".
  auto value = [](Display *d, const std::string &name, const std::string &cls) {
    char *type = nullptr;
    XrmValue v{};
    // Xrm matches name and class part by part, so both must have the same number of parts; that is
    // why each gets the Issues prefix. A failed lookup gives the empty text.
    if (!XrmGetResource(XtDatabase(d), ("Issues." + name).c_str(), ("Issues." + cls).c_str(), &type, &v))
      return std::string();
    return std::string(static_cast<const char *>(v.addr));
  };
  struct Colour {
    const char *name, *cls, *value;
  };
  // No widgets are created. Each entry asks the database what a widget with this name and class
  // would get, which is enough to see whether a colour line was loaded.
  const Colour block[] = {
      {"w.foreground", "W.Foreground", "black"},
      {"w.background", "W.Background", "gray95"},
      {"w.highlightColor", "W.HighlightColor", "cyan4"},
      {"w.selectColor", "W.SelectColor", "cyan4"},
      {"MenuBar.b.foreground", "XmRowColumn.B.Foreground", "white"},
      {"MenuBar.b.background", "XmRowColumn.B.Background", "cyan4"},
      {"MenuBar.b.selectColor", "XmRowColumn.B.SelectColor", "white"},
      {"t.background", "XmText.Background", "white"},
      {"f.background", "XmTextField.Background", "white"},
      {"l.background", "XmList.Background", "white"},
      {"sw.sb.background", "XmScrolledWindow.XmScrollBar.Background", "white"},
  };
  // The empty entry stands for a run without the option. The last one shows that capitals, a
  // hyphen and the singular are accepted too.
  for (const char *option : {"", "-no_colors", "-No-Color"}) {
    SCOPED_TRACE(option);
    const bool colours = *option == '\0';
    std::vector<std::string> args = {"Issues"};
    if (!colours)
      args.push_back(option);
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    XtAppContext ctx = XtCreateApplicationContext();
    // Must come before XtOpenDisplay, which uses the fallback list when it builds the display's
    // database and takes the options it knows out of argv.
    QnSetFallbackResources(ctx, Fallback_resources, argc, argv.data());
    Display *d = XtOpenDisplay(ctx, x.name().c_str(), "Issues", "Issues", nullptr, 0, &argc, argv.data());
    ASSERT_NE(d, nullptr);
    for (const Colour &c : block) {
      SCOPED_TRACE(c.name);
      // Without colours each lookup must find nothing, which value() reports as an empty text.
      EXPECT_EQ(value(d, c.name, c.cls), colours ? c.value : "");
    }
    // Lines on both sides of the block are there either way.
    EXPECT_EQ(value(d, "LmLoginForm.height", "XmForm.Height"), "610");
    EXPECT_EQ(value(d, "w.highlightThickness", "W.HighlightThickness"), "2");
    // A colour set outside the block, so it stays even with -no_colors.
    EXPECT_EQ(value(d, "AppendText1.background", "XmText.Background"), "LightGray");
  }
}

// Calls the clamp directly on a structure filled by hand, so no display is needed. The file name
// length is held to 8 through 128 and the state name length to 10 through 128, with one message
// for each value changed.
TEST(AppResources, TheTwoLengthsAreKeptInBounds)
{
  struct Row {
    int attach, state;
    int attach_after, state_after;
    std::string message;
  };
  // The rows test both sides of the limits: 128 stays and 129 becomes 128, 8 stays and 7 becomes
  // 8, 10 stays and 9 becomes 10. A negative length counts as too short.
  const Row rows[] = {
      {32, 15, 32, 15, ""},
      {300, 15, 128, 15, "Ridiculously long fileAttachFilenameLength suggested - 300\n"},
      {129, 15, 128, 15, "Ridiculously long fileAttachFilenameLength suggested - 129\n"},
      {128, 128, 128, 128, ""},
      {8, 10, 8, 10, ""},
      {7, 15, 8, 15, "Ridiculously short fileAttachFilenameLength suggested - 7\n"},
      {-5, 15, 8, 15, "Ridiculously short fileAttachFilenameLength suggested - -5\n"},
      {32, 9, 32, 10, "Ridiculously short stateNameLen suggested - 9\n"},
      {32, 129, 32, 128, "Ridiculously long stateNameLen suggested - 129\n"},
      {300, 9, 128, 10,
       "Ridiculously long fileAttachFilenameLength suggested - 300\nRidiculously short stateNameLen suggested - 9\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.attach) + " " + std::to_string(row.state));
    resource_t r{};
    r.fileAttachFilenameLength = row.attach;
    r.state_name_len = row.state;
    model::Capture err(2);
    clamp_app_resources(&r);
    // The whole text is compared, so a row within bounds must print nothing, and where both values
    // are off the file name message comes first.
    EXPECT_EQ(err.text(), row.message);
    EXPECT_EQ(r.fileAttachFilenameLength, row.attach_after);
    EXPECT_EQ(r.state_name_len, row.state_after);
  }
}

} // namespace
