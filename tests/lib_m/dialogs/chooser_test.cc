// The file and directory chooser on the harness's display under mwm: the
// lists of a fixture tree in a private HOME (names with blanks, dots,
// newlines and Latin-1 bytes, hidden entries, a dangling link, a directory
// that cannot be read), the patterns of each list, moving by typing and by
// clicks, the footer, what Ok, Apply and Cancel hand over, and change_dir.
// State read from the widgets and the probe, input by XTest.
// re_comp, for the library's own reason of a bad expression; defined
// before any header brings regex.h in.
#define _REGEX_RE_COMP
#include <regex.h>

#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chooser.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "no_dac_override.h"
#include "qn_chooser_path.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::NoDacOverride;
using qntest::Point;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::TempDir;
using qntest::ToolkitApp;
namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// What the callbacks were handed ("<null>" for no file name).
struct Answer {
  std::string dir, file;
  bool operator==(const Answer &o) const { return dir == o.dir && file == o.file; }
};
std::vector<Answer> Answers;
int Cancels = 0;

void record_answer(char *dir, char *file)
{
  Answers.push_back({dir != nullptr ? dir : "<null>", file != nullptr ? file : "<null>"});
}

void record_cancel()
{
  Cancels++;
}

// Error output without the time banner that comes after a silence.
std::string without_banner(std::string err)
{
  if (err.rfind("\n*****  ", 0) == 0) {
    const size_t end = err.find(" *****\n", 8);
    if (end != std::string::npos)
      err.erase(0, end + 7);
  }
  return err;
}

void write(const std::string &path, const std::string &text = "x\n")
{
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
}

class Chooser : public ::testing::Test {
 protected:
  // One chooser per process, so one display and one toolkit for the suite.
  static void SetUpTestSuite()
  {
    x_ = new GuiDisplay(GuiDisplay::WithWm);
    if (!x_->ok())
      return;
    // Tall enough for the file list to show its rows of two lines.
    app_ = new ToolkitApp(*x_, {"-xrm", "*ChooserMainForm.height: 600"});
    if (!app_->ok())
      return;
    main_ = app_->shell("main", nullptr, 0);
    XtVaSetValues(main_, XmNwidth, 200, XmNheight, 100, nullptr);
    QnInitWinToolbox(main_);
    app_->show(main_);
    home_ = new TempDir("qnchooser");
    setenv("HOME", home_->path().c_str(), 1);
    build_tree(home_->path());
    if (chdir(home_->path().c_str()) != 0)
      return;
    init_base_dir();
    init_chooser(main_, "qntest", "QnTest", record_answer);
  }
  static void TearDownTestSuite()
  {
    if (home_ != nullptr) {
      chmod((home_->path() + "/unreadable").c_str(), 0755);
      chmod((home_->path() + "/blind").c_str(), 0755);
    }
    delete home_;
    // The toolkit's context stays to the end of the program (see
    // ToolkitApp); the display goes.
    delete x_;
    x_ = nullptr;
  }

  static void build_tree(const std::string &root)
  {
    for (const char *d : {"sub", "sub/inner", "sub/inner/deep", "sub dir", ".hdir", "unreadable", "blind", "long"})
      fs::create_directories(root + "/" + d);
    for (const char *f : {"a file", "b.c", "bxc", "two.dots.txt", "noext", "x", ".hidden", "...x", "..y",
                          "new\nline", "caf\xe9", "sub/inner/in.txt", "sub/one", "unreadable/secret"})
      write(root + "/" + f);
    fs::create_symlink(root + "/sub", root + "/link to sub");
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    // Entered but not listed; not even entered.
    chmod((root + "/unreadable").c_str(), 0100);
    chmod((root + "/blind").c_str(), 0);
  }

  void SetUp() override
  {
    ASSERT_TRUE(x_ != nullptr && x_->ok()) << (x_ != nullptr ? x_->error() : "");
    ASSERT_TRUE(app_ != nullptr && app_->ok());
    ASSERT_NE(Chooser_p1, nullptr);
    ip_ = Chooser_p1;
    root_ = home_->path();
    // Each test starts in the tree's top with the window closed and its
    // settings at their start.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    init_base_dir();
    sync_chooser_dir();
    set_chooser_cb(record_answer);
    set_chooser_cancel_cb(record_cancel);
    chooser_complete();
    XmTextFieldSetString(ip_->t_dir_pattern, const_cast<char *>(""));
    XmTextFieldSetString(ip_->t_file_pattern, const_cast<char *>(""));
    QnSetOneOfMany(ip_->s_dir_regex, 0);
    QnSetOneOfMany(ip_->s_file_regex, 0);
    chooser_showdots(False);
    set_client_mode(QN_MODE_LOCAL);
    set_debug(0);
    Answers.clear();
    Cancels = 0;
    app_->drain();
  }

  // ---- reading

  static Lines items(Widget list)
  {
    Lines out;
    for (int row = 1; row <= QnSizeOfList(list); row++) {
      char *s = QnGetPanelListStr(list, row);
      out.push_back(s != nullptr ? s : "<null>");
      free(s);
    }
    return out;
  }
  static std::vector<int> data(Widget list)
  {
    std::vector<int> out;
    for (int row = 1; row <= QnSizeOfList(list); row++)
      out.push_back(QnGetListData(list, row));
    return out;
  }
  static std::string field(Widget w)
  {
    char *s = XmTextFieldGetString(w);
    std::string out = s != nullptr ? s : "";
    XtFree(s);
    return out;
  }
  std::string footer()
  {
    auto *footers = static_cast<window_t *>(QnGetUserData(ip_->c1));
    if (footers == nullptr || footers->left_footer == nullptr)
      return "<no footer>";
    char *s = QnGetLabelString(footers->left_footer);
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  }
  std::string dir() const { return Current_dir; }

  bool shown() { return XtIsRealized(ip_->p1) && app_->viewable(ip_->p1); }

  // ---- acting

  // Opens the window and focuses it with a click on its bare corner (mwm
  // keeps the click that focuses a window from the widget under it).
  void open()
  {
    chooser(nullptr, 0);
    ASSERT_TRUE(app_->pump([&] { return shown(); })) << "the chooser did not show";
    ProbeDump d = steady();
    const ProbeWidget *form = d.named("ChooserMainForm");
    ASSERT_NE(form, nullptr);
    x_->click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    app_->drain();
  }
  // The refresh Return in a field runs, without a key.
  void refresh()
  {
    XtCallCallbacks(ip_->t_file_pattern, XmNactivateCallback, nullptr);
    app_->drain();
  }
  void patterns(const char *dir_pattern, int dir_regex, const char *file_pattern, int file_regex)
  {
    XmTextFieldSetString(ip_->t_dir_pattern, const_cast<char *>(dir_pattern));
    XmTextFieldSetString(ip_->t_file_pattern, const_cast<char *>(file_pattern));
    QnSetOneOfMany(ip_->s_dir_regex, dir_regex);
    QnSetOneOfMany(ip_->s_file_regex, file_regex);
    refresh();
  }

  const ProbeWidget *widget(const ProbeDump &d, const std::string &name)
  {
    const ProbeWidget *w = d.at({"ChooserMainForm", name});
    if (w == nullptr)
      w = d.at({"es row", name});
    if (w == nullptr)
      w = d.at({name + "SW", name});
    return w;
  }
  // The probe's view once the window manager has put the window in its
  // place (two dumps alike).
  ProbeDump steady()
  {
    ProbeDump d;
    long last_x = -1, last_y = -1;
    EXPECT_TRUE(app_->pump([&] {
      d = app_->dump();
      const ProbeWidget *f = d.at({"ChooserMainForm", "t_dir"});
      if (f == nullptr || !f->viewable())
        return false;
      const bool same = f->num("x") == last_x && f->num("y") == last_y;
      last_x = f->num("x");
      last_y = f->num("y");
      return same;
    })) << "the chooser never stood still";
    return d;
  }
  void click(const std::string &name, int button = 1)
  {
    ProbeDump d = steady();
    const ProbeWidget *w = widget(d, name);
    ASSERT_NE(w, nullptr) << name << "\n" << d.text();
    x_->click(w->center(), button);
  }
  // The middle of a list row (from 1) in root coordinates.
  Point row_point(const std::string &list, int row)
  {
    ProbeDump d = steady();
    const ProbeWidget *l = widget(d, list);
    if (l == nullptr)
      return Point{-1, -1};
    const std::string rows = l->get("rows");
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = rows.find(';', at);
      int pos = 0, x = 0, y = 0, w = 0, h = 0;
      if (sscanf(rows.c_str() + at, "%d:%d,%d,%d,%d", &pos, &x, &y, &w, &h) == 5 && pos == row)
        return Point{x + w / 4, y + h / 2};
      if (end == std::string::npos)
        break;
      at = end + 1;
    }
    return Point{-1, -1};
  }

  // Types into the directory field (clicked first) and presses Return.
  void type_dir(const std::string &text, bool enter = true)
  {
    click("t_dir");
    x_->type(text);
    ASSERT_TRUE(app_->pump([&] { return field(ip_->t_dir) == text; })) << "typed " << text;
    if (enter)
      x_->key("Return");
  }
  ::testing::AssertionResult moved_to(const std::string &d)
  {
    if (app_->pump([&] { return dir() == d && field(ip_->t_dir).empty(); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown " << dir() << ", field \"" << field(ip_->t_dir) << "\"";
  }

  // Runs act while a script answers the notice it raises; the notice's
  // text, or "" when none came.
  std::string answer_notice(const std::function<void()> &act)
  {
    std::string text;
    ModalScript script(*app_);
    script.then("the notice", [&] {
      ProbeDump d = app_->dump();
      for (const ProbeWidget *box : d.all_named("Notice")) {
        const ProbeWidget *ok = d.at({"Notice", "OK"});
        if (!box->viewable() || ok == nullptr || !ok->viewable())
          continue;
        text = box->get("message");
        x_->click(ok->center());
        return true;
      }
      return false;
    });
    script.start();
    act();
    EXPECT_TRUE(app_->pump([&] { return script.finished() || script.failed(); }));
    EXPECT_FALSE(script.failed());
    return text;
  }

  static GuiDisplay *x_;
  static ToolkitApp *app_;
  static Widget main_;
  static TempDir *home_;
  chooser_p1_objects *ip_ = nullptr;
  std::string root_;
};

GuiDisplay *Chooser::x_ = nullptr;
ToolkitApp *Chooser::app_ = nullptr;
Widget Chooser::main_ = nullptr;
TempDir *Chooser::home_ = nullptr;

// The window's tree as users and sites address it.
TEST_F(Chooser, ItsWindow)
{
  open();
  ProbeDump d = steady();
  const ProbeWidget *shell = d.parent(d.named("ChooserMainForm"));
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->name(), "qntest");
  EXPECT_EQ(shell->get("class"), "TransientShell");
  EXPECT_EQ(shell->get("title"), "Chooser");
  unsigned char response = 0;
  XtVaGetValues(ip_->p1, XmNdeleteResponse, &response, nullptr);
  EXPECT_EQ(response, XmDO_NOTHING);
  Window icon = None;
  XtVaGetValues(ip_->p1, XmNiconWindow, &icon, nullptr);
  EXPECT_NE(icon, static_cast<Window>(None));

  const struct {
    const char *name, *label;
  } labels[] = {{"Label0", "Directory:"},  {"Label2", "Directories:"}, {"Label4", "Files:"},
                {"Label6", "Pattern:"},    {"Label8", "Pattern:"},     {"ShowDots", "Show hidden files"},
                {"TButton12", "Pattern"},  {"TButton13", "Regex"},     {"TButton16", "Pattern"},
                {"TButton17", "Regex"},    {"Ok", "Ok"},               {"Apply", "Apply"},
                {"Cancel", "Cancel"},      {"Help", "Help"}};
  for (const auto &l : labels) {
    const ProbeWidget *w = d.named(l.name);
    ASSERT_NE(w, nullptr) << l.name;
    EXPECT_EQ(w->get("label"), l.label) << l.name;
    EXPECT_TRUE(w->viewable()) << l.name;
  }
  EXPECT_EQ(d.named("TButton12")->num("set"), 1);
  EXPECT_EQ(d.named("TButton13")->num("set"), 0);
  EXPECT_EQ(d.named("TButton16")->num("set"), 1);
  EXPECT_EQ(d.named("ShowDots")->num("set"), 0);
  EXPECT_EQ(d.at({"s_dir_regex"})->get("radio"), "1");
  EXPECT_EQ(d.at({"s_dir_regex"})->get("orient"), "h");
  EXPECT_EQ(d.at({"s_file_regex", "TButton17"})->get("label"), "Regex");
  EXPECT_EQ(widget(d, "t_dir")->num("maxlen"), 1024);
  for (const char *p : {"t_dir_pattern", "t_file_pattern"}) {
    EXPECT_EQ(widget(d, p)->num("maxlen"), 80) << p;
    EXPECT_EQ(widget(d, p)->num("columns"), 14) << p;
  }
  // Eight rows at least: the test's window is taller than the program's.
  EXPECT_GE(widget(d, "l_dir")->num("visible"), 8);
  EXPECT_EQ(widget(d, "l_dir")->get("policy"), "single");
  EXPECT_EQ(d.at({"ChooserMainForm", "es row"})->get("class"), "XmEqualSpaceRow");
  EXPECT_EQ(d.at({"ChooserMainForm", "es row"})->num("h"), 30);
  ASSERT_NE(d.at({"ChooserMainForm", "Separator"}), nullptr);
  ASSERT_NE(d.at({"ChooserMainForm", "LeftFooter"}), nullptr);
  EXPECT_EQ(d.at({"ChooserMainForm", "LeftFooter"})->get("align"), "begin");
  // The directory list left, the file list right, the buttons at the foot.
  EXPECT_LT(widget(d, "l_dir")->num("x"), widget(d, "l_files")->num("x"));
  EXPECT_LT(widget(d, "l_files")->num("y") + widget(d, "l_files")->num("h"), widget(d, "Ok")->num("y"));
  EXPECT_LT(d.at({"ChooserMainForm", "LeftFooter"})->num("y"), widget(d, "Ok")->num("y"));
  Widget cancel = nullptr, default_button = nullptr;
  XtVaGetValues(ip_->c1, XmNcancelButton, &cancel, XmNdefaultButton, &default_button, nullptr);
  EXPECT_EQ(cancel, ip_->b_dismiss);
  EXPECT_STREQ(XtName(ip_->b_dismiss), "Cancel");
  EXPECT_STREQ(XtName(ip_->b_apply), "Apply");
  // Return belongs to the fields.
  EXPECT_EQ(default_button, nullptr);
  EXPECT_EQ(ip_->c2, nullptr);
  EXPECT_EQ(ip_->message_text, nullptr);
  // The focus starts in the directory field.
  EXPECT_TRUE(app_->pump([&] { return XmGetFocusWidget(ip_->p1) == ip_->t_dir; }));
  // Help opens the chooser's help file.
  Widget help = XtNameToWidget(XtParent(ip_->b_apply), "Help");
  ASSERT_NE(help, nullptr);
  {
    qntest::TempDir help_dir("qnhelp");
    mkdir(help_dir.file("help").c_str(), 0755);
    qntest::write_file(help_dir.file("help/Chooser.help"), "choosing files\n");
    setenv("QUARN_HELP_DIR", help_dir.path().c_str(), 1);
    XtCallCallbacks(help, XmNactivateCallback, nullptr);
    ASSERT_NE(Help_list, nullptr);
    char *text = XmTextGetString(XtNameToWidget(Help_list->w, "*text"));
    EXPECT_STREQ(text, "choosing files\n");
    XtFree(text);
    destroy_help_panels();
  }
  EXPECT_TRUE(shown());
  // A second start leaves the window and its callback alone.
  init_chooser(main_, "other", "Other", nullptr);
  EXPECT_EQ(Chooser_p1, ip_);
  XtCallCallbacks(ip_->b_apply, XmNactivateCallback, nullptr);
  EXPECT_EQ(Answers.size(), 1u);
}

// Rows in byte order of the names: "../" and "name/" with row data 1,
// everything else with 0; never "." nor "...x"; dot entries only with
// the toggle; an entry whose status fails is left out.
TEST_F(Chooser, WhatTheListsShow)
{
  open();
  const Lines dirs = {"../", "blind/", "link to sub/", "long/", "sub/", "sub dir/", "unreadable/"};
  const Lines files = {"a file", "b.c", "bxc", "caf\xe9", "new\nline", "noext", "two.dots.txt", "x"};
  EXPECT_EQ(items(ip_->l_dir), dirs);
  EXPECT_EQ(data(ip_->l_dir), std::vector<int>(dirs.size(), 1));
  EXPECT_EQ(items(ip_->l_files), files);
  EXPECT_EQ(data(ip_->l_files), std::vector<int>(files.size(), 0));
  EXPECT_EQ(QnListFirstSelected(ip_->l_files), 1);
  EXPECT_EQ(footer(), "Directory shown: " + root_ + "/");

  // The toggle refreshes at once.
  click("ShowDots");
  ASSERT_TRUE(app_->pump([&] { return items(ip_->l_dir).size() == dirs.size() + 1; }));
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../", ".hdir/", "blind/", "link to sub/", "long/", "sub/", "sub dir/", "unreadable/"}));
  EXPECT_EQ(items(ip_->l_files), (Lines{"..y", ".hidden", "a file", "b.c", "bxc", "caf\xe9", "new\nline", "noext",
                                        "two.dots.txt", "x"}));
  click("ShowDots");
  ASSERT_TRUE(app_->pump([&] { return items(ip_->l_dir) == dirs; }));

  // The dangling link's failed status shows only while debugging.
  set_debug(1);
  testing::internal::CaptureStderr();
  refresh();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(root_ + "/dangling: No such file or directory"), std::string::npos) << err;
  set_debug(0);
  testing::internal::CaptureStderr();
  refresh();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("dangling"), std::string::npos);
  EXPECT_EQ(items(ip_->l_files), files);
}

// Each list's own pattern: wildcards anchored, '.' only a dot, blanks
// around ignored; expressions not anchored; empty lists all; a bad one is
// reported and lists all.
TEST_F(Chooser, PatternsOfEachList)
{
  open();
  const Lines all_files = {"a file", "b.c", "bxc", "caf\xe9", "new\nline", "noext", "two.dots.txt", "x"};
  const Lines all_dirs = {"../", "blind/", "link to sub/", "long/", "sub/", "sub dir/", "unreadable/"};
  const std::string stars(80, '*');
  std::string brackets(80, '[');
  struct Row {
    const char *name;
    std::string dir_pattern;
    int dir_regex;
    std::string file_pattern;
    int file_regex;
    Lines dirs, files;
    bool error;
  } rows[] = {
      {"empty patterns", "", 0, "", 0, all_dirs, all_files, false},
      {"*.* holds a dot", "", 0, "*.*", 0, all_dirs, {"b.c", "two.dots.txt"}, false},
      {"? is one character", "", 0, "?", 0, all_dirs, {"x"}, false},
      {"b?c", "", 0, "b?c", 0, all_dirs, {"b.c", "bxc"}, false},
      {". is only a dot", "", 0, "b.c", 0, all_dirs, {"b.c"}, false},
      {"anchored: no match inside", "", 0, "oext", 0, all_dirs, {}, false},
      {"a star at the end", "", 0, "no*", 0, all_dirs, {"noext"}, false},
      {"blanks around are ignored", "", 0, "  *.c \t", 0, all_dirs, {"b.c"}, false},
      {"a blank inside counts", "", 0, "a file", 0, all_dirs, {"a file"}, false},
      {"a bracket keeps its meaning", "", 0, "[ab]*", 0, all_dirs, {"a file", "b.c", "bxc"}, false},
      {"expressions are not anchored", "", 0, "oext", 1, all_dirs, {"noext"}, false},
      {"x anywhere", "", 0, "x", 1, all_dirs, {"bxc", "noext", "two.dots.txt", "x"}, false},
      {"an anchored expression", "", 0, "^b", 1, all_dirs, {"b.c", "bxc"}, false},
      {"a Latin-1 byte", "", 0, "*\xe9", 0, all_dirs, {"caf\xe9"}, false},
      {"the directories' own pattern", "sub*", 0, "", 0, {"sub/", "sub dir/"}, all_files, false},
      {"both lists, each its own", "i", 1, "*t", 0, {"blind/", "link to sub/", "sub dir/"},
       {"noext", "two.dots.txt"}, false},
      {"80 stars", "", 0, stars, 0, all_dirs, all_files, false},
      {"a bad expression lists all", "", 0, "\\(", 1, all_dirs, all_files, true},
      {"a bad wildcard pattern lists all", "", 0, "[", 0, all_dirs, all_files, true},
      {"80 brackets", "", 0, brackets, 0, all_dirs, all_files, true},
      {"a bad directory pattern", "[", 0, "b.c", 0, all_dirs, {"b.c"}, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    testing::internal::CaptureStderr();
    patterns(r.dir_pattern.c_str(), r.dir_regex, r.file_pattern.c_str(), r.file_regex);
    const std::string err = without_banner(testing::internal::GetCapturedStderr());
    EXPECT_EQ(items(ip_->l_dir), r.dirs);
    EXPECT_EQ(items(ip_->l_files), r.files);
    if (r.error) {
      // The library's own reason follows the line.
      EXPECT_EQ(err.rfind("Error in expression.\n", 0), 0u) << err;
      const size_t nl = err.find('\n', 21);
      EXPECT_GT(nl, 21u) << err;
      EXPECT_EQ(nl, err.size() - 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  // The reason is the library's: a bracket that is never closed.
  testing::internal::CaptureStderr();
  patterns("", 0, "[", 0);
  const std::string err = without_banner(testing::internal::GetCapturedStderr());
  const char *reason = re_comp("^[$");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(err, std::string("Error in expression.\n") + reason + "\n");

  // Moving keeps both patterns and switches.
  patterns("i*", 0, "n", 1);
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("sub"));
  refresh();
  EXPECT_EQ(dir(), root_ + "/sub/");
  EXPECT_EQ(items(ip_->l_dir), (Lines{"inner/"}));
  EXPECT_EQ(items(ip_->l_files), (Lines{"one"}));
  EXPECT_EQ(QnGetOneOfMany(ip_->s_file_regex), 1);
  EXPECT_EQ(QnGetOneOfMany(ip_->s_dir_regex), 0);
}

// Typing and Return, "../..", absolute paths, $HOME and ~; a single click
// fills the field, a double click moves; a missing directory gives the
// notice and no move; the footer, also for a long directory.
TEST_F(Chooser, MovingAround)
{
  open();
  type_dir("sub");
  ASSERT_TRUE(moved_to(root_ + "/sub/")) << dir();
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../", "inner/"}));
  EXPECT_EQ(items(ip_->l_files), (Lines{"one"}));
  EXPECT_EQ(footer(), "Directory shown: " + root_ + "/sub/");
  type_dir("inner/deep");
  ASSERT_TRUE(moved_to(root_ + "/sub/inner/deep/")) << dir();
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../"}));
  EXPECT_EQ(items(ip_->l_files), Lines{});
  type_dir("../..");
  ASSERT_TRUE(moved_to(root_ + "/sub/")) << dir();
  // The working directory stays where it was: moving is the chooser's.
  EXPECT_EQ(fs::current_path().string(), root_);

  // A single click on a directory row only fills the field.
  Point inner = row_point("l_dir", 2);
  ASSERT_GE(inner.x, 0);
  x_->click(inner);
  ASSERT_TRUE(app_->pump([&] { return field(ip_->t_dir) == "inner/"; })) << field(ip_->t_dir);
  EXPECT_EQ(dir(), root_ + "/sub/");
  // Return in the field then moves there.
  click("t_dir");
  x_->key("Return");
  ASSERT_TRUE(moved_to(root_ + "/sub/inner/")) << dir();
  // A double click on "../" moves up at once.
  Point up = row_point("l_dir", 1);
  ASSERT_GE(up.x, 0);
  x_->double_click(up);
  ASSERT_TRUE(moved_to(root_ + "/sub/")) << dir();

  type_dir("/");
  ASSERT_TRUE(moved_to("/")) << dir();
  EXPECT_EQ(footer(), "Directory shown: /");
  EXPECT_EQ(items(ip_->l_dir).at(0), "../");
  // An absolute path stands as it is typed.
  type_dir(root_ + "/sub/inner");
  ASSERT_TRUE(moved_to(root_ + "/sub/inner")) << dir();
  EXPECT_EQ(footer(), "Directory shown: " + root_ + "/sub/inner/");
  EXPECT_EQ(items(ip_->l_files), (Lines{"in.txt"}));
  type_dir("$HOME");
  ASSERT_TRUE(moved_to(root_)) << dir();
  type_dir("/tmp");
  ASSERT_TRUE(moved_to("/tmp")) << dir();
  type_dir("~/sub");
  ASSERT_TRUE(moved_to(root_ + "/sub")) << dir();
  type_dir("~");
  ASSERT_TRUE(moved_to(root_ + "/")) << dir();

  // A missing directory and a file: the notice, no move.
  for (const char *target : {"nope", "b.c"}) {
    SCOPED_TRACE(target);
    const std::string text = answer_notice([&] { type_dir(target); });
    EXPECT_EQ(text, "Directory " + root_ + "/" + target + "/ not found.");
    EXPECT_TRUE(moved_to(root_ + "/"));
    EXPECT_EQ(items(ip_->l_files).size(), 8u);
  }
  // Not even entered: the notice; entered but not readable: no entries.
  {
    NoDacOverride blind;
    EXPECT_EQ(answer_notice([&] { type_dir("blind"); }), "Directory " + root_ + "/blind/ not found.");
  }
  {
    NoDacOverride less;
    set_debug(1);
    testing::internal::CaptureStderr();
    XmTextFieldSetString(ip_->t_dir, const_cast<char *>("unreadable"));
    refresh();
    const std::string err = testing::internal::GetCapturedStderr();
    set_debug(0);
    EXPECT_EQ(dir(), root_ + "/unreadable/");
    EXPECT_EQ(items(ip_->l_dir), Lines{});
    EXPECT_EQ(items(ip_->l_files), Lines{});
    EXPECT_NE(err.find(root_ + "/unreadable/: Permission denied"), std::string::npos) << err;
    EXPECT_EQ(footer(), "Directory shown: " + root_ + "/unreadable/");
  }

  // A directory of 60 characters: four dots and its tail from a '/' within
  // its last 48 characters. The tree's top is short enough to build one.
  ASSERT_LT(root_.size(), 40u);
  std::string deep = root_ + "/long/" + std::string(5, 'p');
  // Its 13th character from the front is no '/', so the cut falls on the
  // same '/' whether or not the shown directory's final '/' is counted.
  while (deep.size() < 60 - 8)
    deep += "/q";
  deep += "/" + std::string(60 - deep.size() - 1, 'r');
  ASSERT_EQ(deep.size(), 60u);
  ASSERT_NE(deep[12], '/');
  fs::create_directories(deep);
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>(deep.c_str()));
  refresh();
  ASSERT_EQ(dir(), deep);
  const std::string last48 = deep.substr(12);
  const std::string tail = last48.substr(last48.find('/'));
  EXPECT_EQ(footer(), "Directory shown: ...." + tail + "/");
  EXPECT_LE(tail.size(), 48u);

  // A typed path at the field's limit: five components, 1,024 characters.
  std::string rel;
  for (char c : {'a', 'b', 'c', 'd'})
    rel += std::string(200, c) + "/";
  rel += std::string(1024 - rel.size(), 'e');
  fs::create_directories(root_ + "/long/" + rel);
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("~/long"));
  refresh();
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>(rel.c_str()));
  ASSERT_EQ(field(ip_->t_dir).size(), 1024u);
  refresh();
  EXPECT_EQ(dir(), root_ + "/long/" + rel + "/");
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../"}));
}

// Ok and Apply hand over the shown directory and the file chosen (row 1
// when none is, NULL for none at all), never a directory typed without
// Return; Ok and Cancel hide the window, Apply keeps it; Escape and the
// window manager's close cancel; the next opening shows the same place.
TEST_F(Chooser, OkApplyAndCancel)
{
  open();
  XmListDeselectAllItems(ip_->l_files);
  click("Apply");
  ASSERT_TRUE(app_->pump([&] { return Answers.size() == 1; }));
  EXPECT_EQ(Answers[0], (Answer{root_ + "/", "a file"}));
  EXPECT_TRUE(shown());

  // A clicked row; names with a newline or a Latin-1 byte come back as
  // they are.
  // they are.
  for (int row : {4, 5}) {
    Point p = row_point("l_files", row);
    ASSERT_GE(p.x, 0) << row;
    x_->click(p);
    ASSERT_TRUE(app_->pump([&] { return QnListFirstSelected(ip_->l_files) == row; })) << row;
    click("Apply");
    ASSERT_TRUE(app_->pump([&] { return Answers.size() == static_cast<size_t>(row - 2); }));
    EXPECT_EQ(Answers.back().file, row == 4 ? "caf\xe9" : "new\nline");
  }

  // Typed but not entered: the shown directory all the same.
  Answers.clear();
  type_dir("sub", false);
  click("Ok");
  ASSERT_TRUE(app_->pump([&] { return Answers.size() == 1 && !shown(); }));
  EXPECT_EQ(Answers[0], (Answer{root_ + "/", "new\nline"}));
  EXPECT_EQ(Cancels, 0);

  // Opened again: the same directory, an empty field; an empty list.
  open();
  EXPECT_EQ(field(ip_->t_dir), "");
  type_dir("sub/inner/deep");
  ASSERT_TRUE(moved_to(root_ + "/sub/inner/deep/"));
  Answers.clear();
  click("Ok");
  ASSERT_TRUE(app_->pump([&] { return Answers.size() == 1 && !shown(); }));
  EXPECT_EQ(Answers[0], (Answer{root_ + "/sub/inner/deep/", "<null>"}));

  open();
  EXPECT_EQ(dir(), root_ + "/sub/inner/deep/");
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../"}));
  click("Cancel");
  ASSERT_TRUE(app_->pump([&] { return Cancels == 1 && !shown(); }));
  open();
  click("t_dir");
  x_->key("Escape");
  ASSERT_TRUE(app_->pump([&] { return Cancels == 2 && !shown(); }));
  open();
  ProbeDump d = steady();
  x_->wm_close(std::stoul(d.parent(d.named("ChooserMainForm"))->get("win"), nullptr, 16));
  ASSERT_TRUE(app_->pump([&] { return Cancels == 3 && !shown(); }));
  EXPECT_EQ(Answers.size(), 1u);

  // No callbacks: Ok and Cancel only hide it.
  set_chooser_cb(nullptr);
  set_chooser_cancel_cb(nullptr);
  open();
  click("Ok");
  ASSERT_TRUE(app_->pump([&] { return !shown(); }));
  open();
  click("Cancel");
  ASSERT_TRUE(app_->pump([&] { return !shown(); }));
  EXPECT_EQ(Answers.size(), 1u);
  EXPECT_EQ(Cancels, 3);

  // The getters and setters the callers use.
  set_chooser_cb(record_answer);
  sync_chooser_dir();
  EXPECT_EQ(std::string(chooser_dir()), root_);
  chooser_setdir("~/sub");
  char *typed = chooser_getdir();
  EXPECT_STREQ(typed, "~/sub");
  free(typed);
  const Lines before = items(ip_->l_files);
  chooser_setfilepattern("*.c");
  chooser_showdots(True);
  app_->drain();
  // Set for the next refresh, which neither starts.
  EXPECT_EQ(items(ip_->l_files), before);
  open();
  EXPECT_EQ(items(ip_->l_files), (Lines{"b.c"}));
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../", ".hdir/", "blind/", "link to sub/", "long/", "sub/", "sub dir/", "unreadable/"}));
  EXPECT_EQ(dir(), root_ + "/");
}

// change_dir moves the process's working directory and records it; a
// missing one gives the notice and puts Current_dir back. validate_dir
// expands the field without moving or a notice.
TEST_F(Chooser, ChangeAndValidateDir)
{
  open();
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("sub/inner"));
  EXPECT_EQ(change_dir(ip_->t_dir), 0);
  EXPECT_EQ(fs::current_path().string(), root_ + "/sub/inner");
  EXPECT_EQ(std::string(base_dir()), root_ + "/sub/inner");
  EXPECT_EQ(dir(), root_ + "/sub/inner");
  EXPECT_EQ(field(ip_->t_dir), root_ + "/sub/inner");

  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("nope"));
  int result = 0;
  EXPECT_EQ(answer_notice([&] { result = change_dir(ip_->t_dir); }),
            "Directory " + root_ + "/sub/inner/nope/ not found.");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(field(ip_->t_dir), root_ + "/sub/inner");
  EXPECT_EQ(fs::current_path().string(), root_ + "/sub/inner");
  EXPECT_EQ(dir(), root_ + "/sub/inner");

  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("$HOME/.."));
  EXPECT_EQ(change_dir(ip_->t_dir), 0);
  EXPECT_EQ(fs::current_path().string(), fs::path(root_).parent_path().string());

  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("  ~/sub "));
  EXPECT_EQ(validate_dir(ip_->t_dir), 1);
  EXPECT_EQ(field(ip_->t_dir), root_ + "/sub");
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("~/nope"));
  EXPECT_EQ(validate_dir(ip_->t_dir), 0);
  EXPECT_EQ(field(ip_->t_dir), "~/nope");
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("$HOME/b.c"));
  EXPECT_EQ(validate_dir(ip_->t_dir), 0);
  app_->drain();
  ProbeDump d = app_->dump();
  for (const ProbeWidget *box : d.all_named("Notice"))
    EXPECT_FALSE(box->viewable());
}

// In remote mode the chooser still lists and moves on this host.
TEST_F(Chooser, RemoteModeStaysOnThisHost)
{
  set_client_mode(QN_MODE_REMOTE);
  testing::internal::CaptureStderr();
  open();
  XmTextFieldSetString(ip_->t_dir, const_cast<char *>("$HOME/sub"));
  refresh();
  const std::string err = testing::internal::GetCapturedStderr();
  set_client_mode(QN_MODE_LOCAL);
  EXPECT_EQ(dir(), root_ + "/sub");
  EXPECT_EQ(items(ip_->l_dir), (Lines{"../", "inner/"}));
  EXPECT_EQ(items(ip_->l_files), (Lines{"one"}));
  EXPECT_EQ(without_banner(err), "");
}

} // namespace
