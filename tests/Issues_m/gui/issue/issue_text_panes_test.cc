// A pane's text read back for submission, the writing of a text so that
// it ends with a line end, and a file included into the current pane: in
// process, on real text widgets of a display of the test's own.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "issue_window.h"
#include "issue_text_panes.h"
#include "qn_test_support.h"

namespace {

using qntest::GuiDisplay;
using qntest::TempDir;
using qntest::write_file;

class IssueTextPaneFunctions : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    XtToolkitInitialize();
    ctx_ = XtCreateApplicationContext();
    char name[] = "Issues";
    char *argv[] = {name, nullptr};
    int argc = 1;
    Display *d = XtOpenDisplay(ctx_, x_.name().c_str(), "Issues", "Issues", nullptr, 0, &argc, argv);
    ASSERT_NE(d, nullptr);
    shell_ = XtVaAppCreateShell("Issues", "Issues", applicationShellWidgetClass, d, nullptr);
    Widget form = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);
    XtManageChild(form);
    readonly_ = XtVaCreateManagedWidget("ro", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    text_ = XtVaCreateManagedWidget("text", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    XtRealizeWidget(shell_);
    set_current_text_focus(nullptr);
  }
  void TearDown() override
  {
    set_current_text_focus(nullptr);
    if (shell_ != nullptr)
      XtDestroyWidget(shell_);
    if (ctx_ != nullptr)
      XtDestroyApplicationContext(ctx_);
  }

  std::string value(Widget w)
  {
    char *s = XmTextGetString(w);
    std::string out = s;
    XtFree(s);
    return out;
  }

  GuiDisplay x_{GuiDisplay::NoWm};
  XtAppContext ctx_ = nullptr;
  Widget shell_ = nullptr, readonly_ = nullptr, text_ = nullptr;
  TempDir dir_{"qnpanes"};
};

TEST_F(IssueTextPaneFunctions, ReadBack)
{
  struct Row {
    const char *stored, *added;
    bool read_only_part;
    const char *expected;
  } rows[] = {
      {"a", "b", true, "a\nb\n"},
      {"a\n", "", true, "a\n"},
      {"", "", true, ""},
      {"", "b", true, "b\n"},
      {"a\n", "b\n", true, "a\nb\n"},
      {"", "x", false, "x\n"},
      {"", "x\n", false, "x\n"},
      {"", "", false, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.stored) + "|" + r.added);
    XmTextSetString(readonly_, const_cast<char *>(r.stored));
    XmTextSetString(text_, const_cast<char *>(r.added));
    char *got = get_issue_text(r.read_only_part ? readonly_ : nullptr, text_);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), r.expected);
    free(got);
  }
}

// Loading a window's panes, whatever the panes showed before (another
// text scrolled to its end, the cursor moved, a selection): the stored
// text in the read-only part when the pane has one, else in the editable
// part; the editable part empty otherwise; each pane from its start,
// nothing selected.
TEST_F(IssueTextPaneFunctions, LoadingShowsTheStoredTextFromItsStart)
{
  std::string long_text;
  for (int i = 0; i < 60; i++)
    long_text += "line " + std::to_string(i) + " of an earlier issue's pane\n";
  struct Row {
    const char *name;
    bool read_only_part;
    const char *stored; // nullptr: no text at all
    const char *readonly_shown, *text_shown;
  } rows[] = {
      {"editable pane, stored text", false, "stored\ntext\n", "", "stored\ntext\n"},
      {"editable pane, empty text", false, "", "", ""},
      {"editable pane, no text", false, nullptr, "", ""},
      {"append-only pane, stored text", true, "stored\ntext\n", "stored\ntext\n", ""},
      {"append-only pane, empty text", true, "", "", ""},
      {"append-only pane, no text", true, nullptr, "", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    for (Widget w : {readonly_, text_}) {
      XmTextSetString(w, const_cast<char *>(long_text.c_str()));
      const XmTextPosition last = XmTextGetLastPosition(w);
      XmTextSetInsertionPosition(w, last - 3);
      XmTextShowPosition(w, last - 1);
      XmTextSetSelection(w, 4, 40, CurrentTime);
    }
    issue_form_t form{};
    form.text[0] = text_;
    form.readonly_text[0] = r.read_only_part ? readonly_ : nullptr;
    char *texts[2] = {const_cast<char *>(r.stored), nullptr};
    load_text_areas(&form, texts);
    EXPECT_EQ(value(text_), r.text_shown);
    if (r.read_only_part) {
      EXPECT_EQ(value(readonly_), r.readonly_shown);
    }
    for (Widget w : r.read_only_part ? std::vector<Widget>{readonly_, text_} : std::vector<Widget>{text_}) {
      EXPECT_EQ(XmTextGetInsertionPosition(w), 0) << XtName(w);
      EXPECT_EQ(XmTextGetTopCharacter(w), 0) << XtName(w);
      XmTextPosition left = 0, right = 0;
      EXPECT_FALSE(XmTextGetSelectionPosition(w, &left, &right)) << XtName(w);
    }
  }
}

TEST_F(IssueTextPaneFunctions, WriteTextToFd)
{
  struct Row {
    const char *text, *expected;
  } rows[] = {{"a", "a\n"}, {"a\n", "a\n"}, {"a\n\n", "a\n\n"}, {"", ""}};
  for (const Row &r : rows) {
    const std::string path = dir_.path() + "/out";
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    write_text_to_fd(const_cast<char *>(r.text), fp);
    write_text_to_fd(nullptr, fp);
    fclose(fp);
    EXPECT_EQ(qntest::read_file(path), r.expected) << r.text;
  }
  char missing[] = "/nonexistent/file";
  EXPECT_EQ(exists_and_readable(missing), 0);
  std::string there = dir_.path() + "/out";
  EXPECT_EQ(exists_and_readable(there.data()), 1);
}

// The chooser's answer goes over the selection, else at the cursor, and
// the cursor ends behind it; a directory's final "/" makes no difference;
// nothing for a read-only pane, no current pane or a missing name.
TEST_F(IssueTextPaneFunctions, IncludeIntoTheCurrentPane)
{
  write_file(dir_.path() + "/inc", "INC");
  std::string dir = dir_.path(), slash = dir_.path() + "/";
  char file[] = "inc";

  XmTextSetString(text_, const_cast<char *>("hello world"));
  XmTextSetInsertionPosition(text_, 5);
  include_cb(dir.data(), file); // no current pane
  EXPECT_EQ(value(text_), "hello world");

  set_current_text_focus(text_);
  include_cb(dir.data(), nullptr);
  include_cb(nullptr, file);
  EXPECT_EQ(value(text_), "hello world");

  include_cb(dir.data(), file);
  EXPECT_EQ(value(text_), "helloINC world");
  EXPECT_EQ(XmTextGetInsertionPosition(text_), 8);

  XmTextSetString(text_, const_cast<char *>("hello world"));
  XmTextSetSelection(text_, 6, 11, CurrentTime);
  include_cb(slash.data(), file);
  EXPECT_EQ(value(text_), "hello INC");
  EXPECT_EQ(XmTextGetInsertionPosition(text_), 9);

  XmTextSetEditable(text_, False);
  include_cb(dir.data(), file);
  EXPECT_EQ(value(text_), "hello INC");

  // A file that cannot be read leaves the pane as it was.
  XmTextSetEditable(text_, True);
  char gone[] = "gone";
  include_cb(dir.data(), gone);
  EXPECT_EQ(value(text_), "hello INC");

  // NUL bytes and Latin-1 text (C locale): the text before the first NUL
  // goes in; nothing breaks.
  write_file(dir_.path() + "/bin", std::string("ab\0c\xe9" "d", 6));
  char bin[] = "bin";
  XmTextSetString(text_, const_cast<char *>("x"));
  XmTextSetInsertionPosition(text_, 1);
  include_cb(dir.data(), bin);
  EXPECT_EQ(value(text_), "xab");
}

} // namespace
