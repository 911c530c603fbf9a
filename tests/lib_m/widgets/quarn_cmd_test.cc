// The text action quarn_cmd, bound by -xrm translations as users bind it
// and fired by real key presses: the selection replaced by a command's
// output, output at the cursor, the cases that change nothing, the
// temporary files (also in a QUARN_TMP holding a blank and a quote); and in
// remote mode the whole round through the agent, resources included.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <dirent.h>
#include <unistd.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "model_fixture.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ToolkitApp;

// The doubled backslash leaves a backslash and an n in the string. The resource parser turns that
// pair into a line break, while a real newline would end the one-line -xrm entry early. With
// #override the widgets keep their other default bindings. The F6 command is quoted because it
// holds a blank.
const char Bindings[] = "#override\\n"
                        "<Key>F5: quarn_cmd(sort)\\n"
                        "<Key>F6: quarn_cmd(\"printf XY\")\\n"
                        "<Key>F7: quarn_cmd()\\n"
                        "<Key>F8: quarn_cmd(false)\\n"
                        "<Key>F9: quarn_cmd(qn_list_tmp)";

std::vector<std::string> translation_args()
{
  // Resource classes match by whole name, so the XmText entry does not reach XmTextField and the
  // table is given twice.
  return {"-xrm", std::string("*XmText.translations: ") + Bindings, "-xrm",
          std::string("*XmTextField.translations: ") + Bindings};
}

// Returns the entries in readdir order, without the two dot entries. A directory that cannot be
// opened gives the same empty list as an empty one, so the directory must exist for an emptiness
// check to mean anything.
std::vector<std::string> names_in(const std::string &dir)
{
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

std::string text_of(Widget w)
{
  // The returned string belongs to the caller, so it is copied and then freed here.
  char *t = QnTextGetString(w);
  std::string s = t;
  free(t);
  return s;
}

class QuarnCmd : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    shell_ = app_.shell("cmd");
    // The action is known before any translation naming it is bound.
    QnInitWinToolbox(shell_);
    Widget form = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);
    text_ = XtVaCreateManagedWidget("text", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows, 5,
                                    XmNcolumns, 30, XmNtopAttachment, XmATTACH_FORM, nullptr);
    // The attachment refers to text_ as a sibling, so the widgets are created from top to bottom.
    field_ = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, text_, nullptr);
    readonly_ = XtVaCreateManagedWidget("readonly", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT,
                                        XmNeditable, False, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, field_,
                                        nullptr);
    // One counter serves the three widgets, so press() can wait in the same way whichever of them
    // has the focus.
    for (Widget w : {text_, field_, readonly_})
      XtAddEventHandler(w, KeyReleaseMask, False, released, &releases_);
    XtManageChild(form);
    ASSERT_TRUE(app_.show(shell_));
  }
  void TearDown() override
  {
    // The environment belongs to the whole process. Left set, these would point later tests at a
    // directory of this one.
    unsetenv("QUARN_TMP");
    unsetenv("TMPDIR");
  }

  // Xt calls a plain function without an object, so the counter arrives as the client data given
  // at registration.
  static void released(Widget, XtPointer count, XEvent *, Boolean *) { ++*static_cast<int *>(count); }

  // Focuses the widget with a click, sets its text, selection and cursor,
  // presses the key and waits until its release has come.
  void press(Widget w, const char *key, const std::string &text, XmTextPosition from, XmTextPosition to,
             XmTextPosition cursor)
  {
    ProbeDump d = app_.dump();
    x_.click(d.named(XtName(w))->center());
    // The click sets focus and cursor itself. It has to be handled before the text is prepared, or
    // it could undo the cursor or selection set below.
    app_.drain();
    XmTextSetString(w, const_cast<char *>(text.c_str()));
    XmTextSetInsertionPosition(w, cursor);
    // An empty range, from equal to to, means no selection and clears one left by an earlier
    // press. Motif puts the cursor at the end of a new selection, so the cursor argument matters
    // for the empty range. Owning a selection takes a real server time, which the click just
    // handled supplies.
    if (from < to)
      XmTextSetSelection(w, from, to, XtLastTimestampProcessed(app_.d()));
    else
      XmTextClearSelection(w, XtLastTimestampProcessed(app_.d()));
    // The count is taken before the key goes out, so releases from earlier presses cannot end the
    // wait. The action is bound to the press, which is dispatched ahead of its release.
    int seen = releases_;
    x_.key(key);
    ASSERT_TRUE(app_.pump([&] { return releases_ > seen; }));
  }

  // Members are built in this order and destroyed in reverse: app_ takes x_ in its constructor, so
  // x_ must stay above it.
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_, translation_args(), "qncmd"};
  Widget shell_ = nullptr, text_ = nullptr, field_ = nullptr, readonly_ = nullptr;
  int releases_ = 0;
};

TEST_F(QuarnCmd, TheCommandsOutputTakesThePlaceOfTheSelectionOrGoesInAtTheCursor)
{
  qntest::TempDir tmp("qncmd");
  const std::string plain = tmp.file("plain");
  const std::string odd = tmp.file("a b'c");
  qntest::make_dirs(plain, 0700);
  qntest::make_dirs(odd, 0700);

  // Equal from and to stand for no selection, and a negative cursor_after leaves the cursor
  // unchecked.
  struct Row {
    const char *name;
    Widget w;
    const char *key;
    std::string text;
    XmTextPosition from, to, cursor;
    std::string after;
    XmTextPosition cursor_after;
  };
  // Positions count characters from 0. In the second row 2 to 6 covers "b\na\n", which sorts to
  // "a\nb\n" and leaves the cursor at 2 + 4 = 6. In the third, two characters go in at 1, so the
  // cursor ends at 3.
  const std::vector<Row> rows = {
      {"two selected lines sorted", text_, "F5", "zeta\nalpha\nmid\n", 0, 11, 11, "alpha\nzeta\nmid\n", 11},
      {"a selection inside a line", text_, "F5", "1 b\na\n2", 2, 6, 0, "1 a\nb\n2", 6},
      {"no selection: the output at the cursor", text_, "F6", "abc", 0, 0, 1, "aXYbc", 3},
      {"a text field", field_, "F6", "abc", 0, 0, 3, "abcXY", 5},
      {"a text field's selection", field_, "F6", "a-b-c", 1, 4, 0, "aXYc", 3},
      {"no parameter: nothing", text_, "F7", "keep\n", 0, 5, 0, "keep\n", -1},
      {"a failing command: nothing inserted", text_, "F8", "keep", 0, 0, 2, "keep", 2},
  };
  // A command that shows the temporary files while it runs.
  qntest::write_file(tmp.file("bin/qn_list_tmp"), "#!/bin/sh\ncat >/dev/null\nls -A \"$QUARN_TMP\"\n", 0755);
  setenv("PATH", (tmp.file("bin") + ":" + getenv("PATH")).c_str(), 1);
  for (const std::string &dir : {plain, odd}) {
    setenv("QUARN_TMP", dir.c_str(), 1);
    // Both variables name the same directory, so a temporary file placed through either one shows
    // up in names_in(dir).
    setenv("TMPDIR", dir.c_str(), 1);
    {
      SCOPED_TRACE("the selection's and the output's files are in QUARN_TMP while the command runs: " + dir);
      // The selection covers the whole text, so afterwards the widget holds the script's listing
      // and nothing else.
      press(text_, "F9", "x\n", 0, 2, 0);
      std::vector<std::string> names;
      std::istringstream listed(text_of(text_));
      for (std::string name; std::getline(listed, name);)
        names.push_back(name);
      ASSERT_EQ(names.size(), 2u) << text_of(text_);
      // rfind with start 0 can match at the beginning alone, which makes this a prefix test.
      for (const std::string &name : names)
        EXPECT_EQ(name.rfind("QN", 0), 0u) << name;
      EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    }
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in " + dir);
      press(row.w, row.key, row.text, row.from, row.to, row.cursor);
      EXPECT_EQ(text_of(row.w), row.after);
      if (row.cursor_after >= 0) {
        EXPECT_EQ(XmTextGetInsertionPosition(row.w), row.cursor_after);
      }
      EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    }
  }
}

TEST_F(QuarnCmd, WhatTheActionRefusesItRefusesWithoutATrace)
{
  qntest::TempDir tmp("qncmd");
  setenv("QUARN_TMP", tmp.path().c_str(), 1);
  setenv("TMPDIR", tmp.path().c_str(), 1);
  {
    SCOPED_TRACE("without a parameter: the debug line only");
    set_debug(1);
    model::Capture out(1);
    // The whole text is selected, so a selection removed without a replacement would show as an
    // empty widget.
    press(text_, "F7", "keep", 0, 4, 0);
    std::string text = out.text();
    set_debug(0);
    EXPECT_NE(text.find("QnQuarnCmd() - Nothing specified\n"), std::string::npos) << text;
    EXPECT_EQ(text_of(text_), "keep");
  }
  {
    SCOPED_TRACE("a read-only text: the bell, nothing else");
    // Xkb events have no fixed type number; the query fills in event_base, which the loop below
    // compares with. The versions are passed in and out and must be set beforehand.
    int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display *hx = x_.x();
    ASSERT_TRUE(XkbQueryExtension(hx, &opcode, &event_base, &error_base, &major, &minor));
    XkbSelectEvents(hx, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // The server must have the event selection before the key is pressed, or the bell would go
    // unreported.
    XSync(hx, False);
    XmTextSetString(readonly_, const_cast<char *>("fixed"));
    // A read-only text still accepts XmTextSetString from the program, so press() can prepare it.
    // Had sort run, its output would be "fixed\n", so even this single line would reveal a
    // replacement.
    press(readonly_, "F5", "fixed", 0, 5, 0);
    EXPECT_EQ(text_of(readonly_), "fixed");
    bool rang = false;
    XSync(hx, False);
    while (XPending(hx) > 0) {
      XEvent e;
      XNextEvent(hx, &e);
      auto *xkb = reinterpret_cast<XkbEvent *>(&e);
      // Xkb events share one event type and differ in xkb_type. Bells of another percent are
      // passed over.
      if (e.type == event_base && xkb->any.xkb_type == XkbBellNotify && xkb->bell.percent == 100)
        rang = true;
    }
    EXPECT_TRUE(rang);
  }
  {
    SCOPED_TRACE("a widget that is no text");
    Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, XtParent(text_), nullptr);
    String param = const_cast<char *>("sort");
    Cardinal one = 1;
    // Called directly, since the bindings cover text classes alone. The check is that the call
    // returns and, below, that no file remains.
    QnQuarnCmd(label, nullptr, &param, &one);
  }
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

// The agent runs in a mount namespace of its own over a private, empty
// directory of the same name: what it writes there this process cannot see,
// so a text that comes back proves that every step went through it.
TEST(QuarnCmdRemote, InRemoteModeTheCommandRunsAndIsReadWhereTheAgentIs)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  qntest::TempUniverse u;
  qntest::TempDir tmp("qnremote");
  const std::string there = tmp.file("agent's tmp");
  qntest::make_dirs(there, 0700);
  agenttest::AgentStart start;
  // The argument after the script becomes $0, so the blank and the quote in the directory name are
  // never parsed by the shell. The rest is "$@", started by exec only if the mount succeeded.
  // Creating the mount namespace needs the privilege to do so.
  start.wrapper = {"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs \"$0\" && exec \"$@\"", there};
  agenttest::AgentPeer agent(u, start);
  ASSERT_TRUE(agent.connected()) << agent.kid().err();
  qn_install_remote_layer();
  set_kid_socket(agent.sock());
  set_client_mode(QN_MODE_REMOTE);
  ASSERT_EQ(init_remote_stat_fields(), 1);
  setenv("QUARN_TMP", there.c_str(), 1);

  ToolkitApp app(x, translation_args(), "qncmd");
  ASSERT_TRUE(app.ok());

  // The universe's resource files are read on the agent's side too.
  const std::string resources = "*remoteLabel.width: 77\n";
  // Written through the agent, the file lands in its private mount; the next line confirms that
  // the same path is absent here.
  ASSERT_EQ(qn_file_write((there + "/Xdefaults").c_str(), resources.data(), resources.size(), 0, QN_MODE_REMOTE), 0);
  EXPECT_FALSE(qntest::file_exists(there + "/Xdefaults"));
  setenv("QUARN_UNIVERSE_DIR", there.c_str(), 1);
  // Xt reads resources when a widget is created, so this has to come before remoteLabel exists.
  // The file is removed next so that the closing emptiness check can hold.
  QnSetResources(app.d(), "qncmd");
  ASSERT_EQ(qn_remove((there + "/Xdefaults").c_str(), QN_MODE_REMOTE), 0);

  Widget shell = app.shell("cmd");
  QnInitWinToolbox(shell);
  Widget form = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
  Widget text = XtVaCreateManagedWidget("text", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows, 4,
                                        nullptr);
  Widget label = XtVaCreateManagedWidget("remoteLabel", xmLabelWidgetClass, form, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, text, nullptr);
  int releases = 0;
  XtAddEventHandler(text, KeyReleaseMask, False,
                    [](Widget, XtPointer n, XEvent *, Boolean *) { ++*static_cast<int *>(n); }, &releases);
  XtManageChild(form);
  ASSERT_TRUE(app.show(shell));
  // The label gets no width in its creation call; 77 comes from the resource file.
  EXPECT_EQ(QnGetWidth(label), 77);

  x.click(app.dump().named("text")->center());
  app.drain();
  XmTextSetString(text, const_cast<char *>("zeta\nalpha\nmid\n"));
  XmTextSetSelection(text, 0, 11, XtLastTimestampProcessed(app.d()));
  x.key("F5");
  ASSERT_TRUE(app.pump([&] { return releases > 0; }));
  EXPECT_EQ(text_of(text), "alpha\nzeta\nmid\n");
  EXPECT_EQ(XmTextGetInsertionPosition(text), 11);

  // Nothing was left there, and nothing ever came here.
  const std::string empty_there = "[ -z \"$(ls -A " + shell_quote(there.c_str()) + ")\" ]";
  EXPECT_EQ(qn_system(empty_there.c_str(), QN_MODE_REMOTE), 0);
  EXPECT_EQ(names_in(there), std::vector<std::string>{});
  // The mode is process-wide, so it is put back for tests that run later.
  set_client_mode(QN_MODE_LOCAL);
}

} // namespace
