// The help windows, in-process under mwm: what a Help button opens for each
// kind of help file, where the help directory comes from, the help window's
// own Help button, and the list of open windows through closing and
// destroying them all.
//
// The help directory is settled once per process at the first request that
// finds one. The tests that set it otherwise than the rest need a process
// of their own (ctest runs every test alone); run all in one process they
// say so and skip.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "help_window.h"
#include "model_fixture.h"
#include "no_dac_override.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// Whether this process already asked for help (the directory is then
// settled).
bool Helped = false;

// The installation the tests that share a process use, with its help
// files.
qntest::TempDir &install()
{
  struct Install {
    qntest::TempDir dir{"qnhelp"};
    Install() { mkdir(dir.file("help").c_str(), 0755); }
  };
  // Removed when the program ends.
  static Install installed;
  return installed.dir;
}

// A window as the probe writes it.
std::string win_text(Widget w)
{
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(XtWindow(w)));
  return text;
}

int open_windows()
{
  int n = 0;
  for (help_list_t *h = Help_list; h != nullptr; h = h->next)
    n++;
  return n;
}

std::string text_of(Widget shell)
{
  Widget text = XtNameToWidget(shell, "*text");
  if (text == nullptr)
    return "<no text>";
  char *s = XmTextGetString(text);
  std::string out = s != nullptr ? s : "";
  XtFree(s);
  return out;
}

class HelpWindows : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    main_ = app_.shell("main");
    XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 200, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }
  void TearDown() override
  {
    destroy_help_panels();
    app_.drain();
  }

  // The shared set-up: QUARN_HELP_DIR empty, so QUARN_HOME counts, given
  // with a trailing "/".
  void shared_dir()
  {
    setenv("QUARN_HELP_DIR", "", 1);
    setenv("QUARN_HOME", (install().path() + "/").c_str(), 1);
  }
  // A set-up of its own; false (the test skips) when the process already
  // settled its directory.
  bool fresh() const { return !Helped; }

  // ShowHelp as a Help button calls it; the new window once it shows.
  Widget help(const char *file)
  {
    Helped = true;
    const int before = open_windows();
    ShowHelp(main_, const_cast<char *>(file), nullptr);
    EXPECT_EQ(open_windows(), before + 1);
    if (open_windows() != before + 1)
      return nullptr;
    Widget shell = Help_list->w;
    EXPECT_TRUE(app_.pump([&] { return app_.viewable(shell); })) << file;
    return shell;
  }

  // The probe's view of a widget of the help window whose shell is given
  // (every help shell has the same name: a shell's widgets follow it in
  // the dump up to the next shell).
  const ProbeWidget *in_window(const ProbeDump &d, Widget shell, const std::string &name)
  {
    const std::string win = win_text(shell);
    bool inside = false;
    for (const ProbeWidget &w : d.widgets()) {
      if (w.path.size() == 1)
        inside = w.get("win") == win;
      else if (inside && w.name() == name)
        return &w;
    }
    return nullptr;
  }
  // Whether the shell is still one of the display's open windows.
  bool gone(Widget shell)
  {
    for (help_list_t *h = Help_list; h != nullptr; h = h->next)
      if (h->w == shell)
        return false;
    return true;
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  Widget main_ = nullptr;
};

TEST_F(HelpWindows, AHelpFileShowsExactlyInAWindowOfItsOwn)
{
  shared_dir();
  const std::string bytes = "Finding text\n\n\tType the text, then Ok.\n  Trailing blanks stay.  \nlast line";
  qntest::write_file(install().file("help/Find.help"), bytes);
  Widget shell = help("Find.help");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(text_of(shell), bytes);

  ProbeDump d = app_.dump();
  const ProbeWidget *top = nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("win") == win_text(shell))
      top = &w;
  ASSERT_NE(top, nullptr) << d.text();
  EXPECT_EQ(top->num("w"), 500);
  EXPECT_EQ(top->num("h"), 500);
  char *geometry = nullptr;
  XtVaGetValues(shell, XmNgeometry, &geometry, nullptr);
  EXPECT_STREQ(geometry, "500x500+0+0");
  const ProbeWidget *form = in_window(d, shell, "HelpForm");
  ASSERT_NE(form, nullptr) << d.text();
  const ProbeWidget *text = in_window(d, shell, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->viewable());
  EXPECT_EQ(text->num("editable"), 0);
  EXPECT_EQ(text->num("cursor"), 0);
  for (const char *button : {"Cancel", "Help"}) {
    const ProbeWidget *b = in_window(d, shell, button);
    ASSERT_NE(b, nullptr) << button;
    EXPECT_TRUE(b->viewable()) << button;
    EXPECT_EQ(b->num("sensitive"), 1) << button;
    EXPECT_EQ(b->get("label"), button);
    EXPECT_EQ(d.parent(b)->name(), "EsRow");
  }
}

TEST_F(HelpWindows, EachKindOfFileGivesItsText)
{
  shared_dir();
  const std::string big = [] {
    std::string s;
    for (int i = 0; s.size() < 5u * 1024 * 1024; i++)
      s += "line " + std::to_string(i) + " of a long help text\n";
    return s;
  }();
  qntest::write_file(install().file("help/Big.help"), big);
  qntest::write_file(install().file("help/Empty.help"), "");
  qntest::write_file(install().file("VERSION"), "Quarn 4.2 (test)\n");
  qntest::write_file(install().file("help/VERSION.help"), "not the version file\n");
  qntest::write_file(install().file("help/Locked.help"), "secret\n", 0);
  struct {
    const char *file;
    std::string text;
    std::string err;
  } cases[] = {
      {"Big.help", big, ""},
      {"VERSION.help", "Quarn 4.2 (test)\n", ""},
      {"Missing.help", "No Help - Help file not found.", ""},
      {"Empty.help", "", "Error reading help file.\n"},
  };
  for (const auto &c : cases) {
    model::Capture err(2);
    Widget shell = help(c.file);
    ASSERT_NE(shell, nullptr) << c.file;
    const std::string said = err.text();
    EXPECT_EQ(text_of(shell), c.text) << c.file;
    EXPECT_EQ(said, c.err) << c.file;
    EXPECT_TRUE(app_.viewable(shell)) << c.file;
  }
  // A file the user may not read is not there for him (root, too, once it
  // does not read past the mode bits).
  {
    qntest::NoDacOverride blind;
    ASSERT_TRUE(blind.holds());
    Widget shell = help("Locked.help");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(text_of(shell), "No Help - Help file not found.");
  }
  EXPECT_EQ(open_windows(), 5);
}

TEST_F(HelpWindows, TheHelpWindowsOwnHelpAndTheListOfWindows)
{
  shared_dir();
  qntest::write_file(install().file("help/Find.help"), "find\n");
  qntest::write_file(install().file("help/Help.help"), "about help windows\n");
  Widget first = help("Find.help");
  ASSERT_NE(first, nullptr);
  // Moved aside, out from under the windows to come (they open at the top
  // left corner).
  x_.move_window(XtWindow(first), 520, 0);
  ASSERT_TRUE(app_.pump([&] {
    ProbeDump p = app_.dump();
    const ProbeWidget *b = in_window(p, first, "Help");
    return b != nullptr && b->num("x") > 500;
  }));

  // Its Help button opens the help about help, whose own Help is
  // insensitive; two clicks, two windows.
  std::vector<Widget> about;
  for (int i = 0; i < 2; i++) {
    ProbeDump d = app_.dump();
    const ProbeWidget *b = in_window(d, first, "Help");
    ASSERT_NE(b, nullptr);
    const int before = open_windows();
    x_.click(b->center());
    ASSERT_TRUE(app_.pump([&] { return open_windows() == before + 1 && app_.viewable(Help_list->w); }))
        << "click " << i;
    about.push_back(Help_list->w);
    EXPECT_EQ(text_of(Help_list->w), "about help windows\n");
    d = app_.dump();
    EXPECT_EQ(in_window(d, Help_list->w, "Help")->num("sensitive"), 0);
    EXPECT_EQ(in_window(d, Help_list->w, "Cancel")->num("sensitive"), 1);
    EXPECT_EQ(in_window(d, first, "Help")->num("sensitive"), 1);
  }
  ASSERT_EQ(about.size(), 2u);
  EXPECT_NE(about[0], about[1]);
  EXPECT_EQ(open_windows(), 3);
  // The newest first.
  EXPECT_EQ(Help_list->w, about[1]);
  EXPECT_EQ(Help_list->next->w, about[0]);
  EXPECT_EQ(Help_list->next->next->w, first);

  // The window manager's close takes one window away, and its entry.
  x_.wm_close(XtWindow(about[0]));
  ASSERT_TRUE(app_.pump([&] { return gone(about[0]); }));
  EXPECT_EQ(open_windows(), 2);
  ProbeDump d = app_.dump();
  int forms = 0;
  for (const ProbeWidget *f : d.all_named("HelpForm"))
    forms += f->viewable() ? 1 : 0;
  EXPECT_EQ(forms, 2);

  // Its Cancel another.
  const ProbeWidget *cancel = in_window(d, about[1], "Cancel");
  ASSERT_NE(cancel, nullptr);
  x_.click(cancel->center());
  ASSERT_TRUE(app_.pump([&] { return gone(about[1]); }));
  EXPECT_EQ(open_windows(), 1);
  EXPECT_EQ(Help_list->w, first);

  // All that are open go at once.
  Widget again = help("Find.help");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(open_windows(), 2);
  destroy_help_panels();
  EXPECT_EQ(Help_list, nullptr);
  app_.drain();
  d = app_.dump();
  EXPECT_TRUE(d.all_named("HelpForm").empty()) << d.text();
  // A later request opens a new window as before.
  Widget later = help("Find.help");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(text_of(later), "find\n");
  EXPECT_EQ(open_windows(), 1);
}

TEST_F(HelpWindows, TheHelpDirectoryComesBeforeTheHome)
{
  if (!fresh())
    GTEST_SKIP() << "needs a process of its own";
  qntest::TempDir help_dir("qnhelpdir");
  mkdir(help_dir.file("help").c_str(), 0755);
  qntest::write_file(help_dir.file("help/Find.help"), "from the help directory\n");
  qntest::write_file(install().file("help/Find.help"), "from the home\n");
  setenv("QUARN_HELP_DIR", (help_dir.path() + "//").c_str(), 1);
  setenv("QUARN_HOME", install().path().c_str(), 1);
  Widget shell = help("Find.help");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(text_of(shell), "from the help directory\n");
  // Kept once found, whatever the environment says later.
  setenv("QUARN_HELP_DIR", "", 1);
  shell = help("Find.help");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(text_of(shell), "from the help directory\n");
}

TEST_F(HelpWindows, WithoutAHelpDirectoryTheWindowSaysSo)
{
  if (!fresh())
    GTEST_SKIP() << "needs a process of its own";
  unsetenv("QUARN_HOME");
  setenv("QUARN_HELP_DIR", "", 1);
  Widget shell = help("Find.help");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(text_of(shell), "The environment paramter QUARN_HOME must be set to display Help.");
  // Found at a later request, it is used from then on.
  qntest::write_file(install().file("help/Find.help"), "found later\n");
  setenv("QUARN_HOME", install().path().c_str(), 1);
  shell = help("Find.help");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(text_of(shell), "found later\n");
}

TEST_F(HelpWindows, AHelpDirectoryThatIsAPlainFile)
{
  if (!fresh())
    GTEST_SKIP() << "needs a process of its own";
  qntest::write_file(install().file("plain"), "not a directory\n");
  setenv("QUARN_HELP_DIR", install().file("plain").c_str(), 1);
  for (const char *file : {"Find.help", "VERSION.help"}) {
    Widget shell = help(file);
    ASSERT_NE(shell, nullptr) << file;
    EXPECT_EQ(text_of(shell), "No Help - Help file not found.") << file;
  }
}

} // namespace
