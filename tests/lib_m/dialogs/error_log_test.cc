// The display of an agent operation's outcome and the two log windows,
// in-process under mwm: which of notice, Error Log, Debug Log or nothing
// shows for each flag, notice file and debug setting, which files are left,
// the windows' widgets and their reuse, and the cleaning of a log into an
// output file.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose.h"
#include "error_log.h"
#include "model_fixture.h"
#include "qn_diag.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

bool exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}

// The braces zero the whole response first, so fields not set here hold zero. snprintf cuts a path
// too long for the array and still terminates it, and an empty log leaves an empty file name,
// which one test below relies on.
qn_response_t response_for(int flag, const std::string &log)
{
  qn_response_t r{};
  r.flag = flag;
  snprintf(r.log_file_name, sizeof r.log_file_name, "%s", log.c_str());
  return r;
}

class ErrorLog : public ::testing::Test {
 protected:
  // The arguments go to the toolkit application as its command line, which is how a derived
  // fixture sets X resources. app_ can take x_ here because x_ is declared, and so built, before
  // it.
  explicit ErrorLog(std::vector<std::string> args = {}) : app_(x_, std::move(args)) {}

  void SetUp() override
  {
    // A fatal failure in SetUp ends it here and keeps gtest from running the test body, so nothing
    // below works with an application that did not start.
    ASSERT_TRUE(app_.ok());
    // A window of an earlier test in this process belongs to its display.
    Error_log = nullptr;
    Details_log = nullptr;
    Compose_log_w1 = nullptr;
    // notice_file() and log_file() build their paths in this same directory. If the variable and
    // the helpers disagreed, the notice files written by the tests would not be found by the
    // display.
    setenv("QUARN_TMP", dir_.path().c_str(), 1);
    main_ = app_.shell("main");
    // A shell takes its size from its managed child, and Xt will not realize a shell of zero width
    // or height. The form is there to give it 300 by 200.
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 200, nullptr);
    (void)form;
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }
  // Debug is switched on by some tests through a setting outside the fixture, so it is put back
  // here; gtest runs TearDown after a failed assertion too.
  void TearDown() override { set_debug(0); }

  // The name carries the process id and the flag: process 4711 with flag 3 gives
  // Quarn_notice.4711.3. A file written for one flag is therefore not the one looked for under
  // another.
  std::string notice_file(int flag) const
  {
    return dir_.file("Quarn_notice." + std::to_string(getpid()) + "." + std::to_string(flag));
  }
  // A second call with the same name replaces the first file's text, so a test that needs two logs
  // side by side must pass a name of its own for one of them.
  std::string log_file(const std::string &text, const std::string &name = "agent.log") const
  {
    std::string path = dir_.file(name);
    qntest::write_file(path, text);
    return path;
  }
  // The open notice's message, once it shows, then its Continue pressed.
  void answer_notice(ModalScript &script, std::string *message)
  {
    // The step keeps the message pointer until it runs, so the string has to outlive the script.
    // Returning false means the notice or its button is not there yet.
    script.then("a notice shows", [this, message] {
      ProbeDump d = app_.dump();
      for (const ProbeWidget *w : d.all_named("Notice"))
        if (w->viewable()) {
          *message = w->get("message");
          // More than one dialog may have a button named OK. This one belongs to the notice if its
          // path is longer than the notice's and begins with it; the length is compared first
          // because std::equal would otherwise read past the end of a shorter path.
          for (const ProbeWidget *b : d.all_named("OK"))
            if (b->viewable() && b->path.size() > w->path.size() &&
                std::equal(w->path.begin(), w->path.end(), b->path.begin())) {
              // The message was copied out just before, while the notice still showed; the click
              // takes it down.
              x_.click(b->center());
              return true;
            }
        }
      return false;
    });
  }
  // Whether the Error Log shows (the record lives as long as the process,
  // beyond one test).
  bool log_shown()
  {
    // Pending events are handled first, so a window that was just asked for has its chance to
    // appear before a test claims that there is none.
    app_.drain();
    // The order of the checks matters: without a record there is no shell to ask about, and an
    // unrealized shell has no X window that could be viewable.
    return Error_log != nullptr && XtIsRealized(Error_log->shell) && app_.viewable(Error_log->shell);
  }
  // Takes the shell's widget name, so one helper serves ErrorLog and DetailsLog alike. It gives
  // false when the window has not shown by the time the pump gives up.
  bool log_window_up(const char *shell)
  {
    return app_.pump([&] { return app_.dump().viewable(shell); });
  }

  // Members are destroyed in reverse order, so the application goes before the directory and
  // before the display it is connected to. Keep x_ ahead of app_.
  GuiDisplay x_{GuiDisplay::WithWm};
  qntest::TempDir dir_;
  ToolkitApp app_;
  Widget main_ = nullptr;
};

TEST_F(ErrorLog, ASuccessWithoutDebugOnlyRemovesTheLog)
{
  std::string log = log_file("all went well\n");
  // A notice file for flag 0 is laid out to show that a success passes it by: it still exists at
  // the end, whereas a notice that was displayed is deleted.
  qntest::write_file(notice_file(0), "left for nobody\n");
  qn_response_t r = response_for(0, log);
  display_error_log("Printing", &r, nullptr, nullptr);
  // With debug off, flag -999 is handled like flag 0: its log is removed and no window comes up.
  // The second file name keeps the two logs apart.
  qn_response_t other = response_for(-999, log_file("handed on\n", "other.log"));
  display_error_log("Printing", &other, nullptr, nullptr);
  app_.drain();
  EXPECT_FALSE(exists(log));
  EXPECT_FALSE(exists(other.log_file_name));
  EXPECT_TRUE(exists(notice_file(0)));
  EXPECT_FALSE(log_shown());
  EXPECT_EQ(app_.dump().named("Notice"), nullptr);
}

TEST_F(ErrorLog, WithDebugASuccessShowsTheDebugLog)
{
  set_debug(1);
  std::string log = log_file("first line\nsecond line\n");
  qn_response_t r = response_for(0, log);
  display_error_log("Introducing a new issue", &r, nullptr, nullptr);
  ASSERT_TRUE(log_window_up("ErrorLog"));
  ProbeDump d = app_.dump();
  // The debug variant uses the widgets of the Error Log, still named ErrorLog; the title, heading
  // and message are what tell the two apart.
  EXPECT_EQ(d.named("ErrorLog")->get("title"), "Debug Log");
  EXPECT_EQ(d.named("ErrorLogLabel")->get("label"), "DEBUG LOG:  Introducing a new issue");
  EXPECT_EQ(d.named("ErrorLogMsg")->get("label"), "No errors have occurred.\nYour log output is shown below.\n");
  // XmTextGetString hands back an allocated copy, which the caller must release with XtFree.
  char *text = XmTextGetString(Error_log->text);
  EXPECT_STREQ(text, "***DEBUG OUTPUT***\nfirst line\nsecond line\n");
  XtFree(text);
  // The debug log opens at its first character, while the Error Log opens scrolled to its end.
  EXPECT_EQ(XmTextGetTopCharacter(Error_log->text), 0);
  EXPECT_FALSE(exists(log));
}

TEST_F(ErrorLog, ANoticeFileIsShownInsteadOfTheLog)
{
  std::string big;
  for (int i = 0; big.size() < 5000; i++)
    big += "notice line " + std::to_string(i) + " of the site's script\n";
  // Cut to exactly 5000 bytes, far more than the 1024 the notice is expected to show. The numbered
  // lines make a piece taken from another place in the file differ from the expected start.
  big.resize(5000);
  qntest::write_file(notice_file(3), big);
  std::string log = log_file("the whole log\n");
  qn_response_t r = response_for(3, log);
  std::string shown;
  ModalScript script(app_);
  answer_notice(script, &shown);
  // The script has to be running before the display call, because that call does not come back
  // until the notice is answered; a script started afterwards would get no turn.
  script.start();
  display_error_log("Modifying an existing issue", &r, nullptr, nullptr);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(shown, big.substr(0, 1024));
  // Both files are used up: the notice file because it was shown, the log although nobody saw it.
  EXPECT_FALSE(exists(notice_file(3)));
  EXPECT_FALSE(exists(log));
  EXPECT_FALSE(log_shown());
}

TEST_F(ErrorLog, AnEmptyNoticeFileGivesTheErrorLogScrolledToItsEnd)
{
  qntest::write_file(notice_file(3), "");
  std::string text;
  // Two hundred lines are far more than the window's 8 rows, so the end is out of sight unless the
  // text was scrolled.
  for (int i = 0; i < 200; i++)
    text += "log line " + std::to_string(i) + "\n";
  std::string log = log_file(text);
  qn_response_t r = response_for(3, log);
  // Captures file descriptor 2, standard error, from just before the call, so the comparison below
  // sees that call's output and nothing earlier.
  model::Capture err(2);
  display_error_log("Issue", &r, nullptr, nullptr);
  EXPECT_EQ(err.text(), "Unable to read " + notice_file(3) + "\n");
  ASSERT_TRUE(log_window_up("ErrorLog"));
  ProbeDump d = app_.dump();
  EXPECT_EQ(d.named("ErrorLog")->get("title"), "Error Log");
  EXPECT_EQ(d.named("ErrorLogLabel")->get("label"), "ERROR LOG:  Issue");
  EXPECT_EQ(d.named("ErrorLogMsg")->get("label"),
            "One or more errors have occurred during the last operation.\n"
            "Please report the following information to support personnel.");
  char *shown = XmTextGetString(Error_log->text);
  EXPECT_EQ(std::string(shown), text);
  XtFree(shown);
  Position x = 0, y = 0;
  // XmTextPosToXY returns True when the position is on view, so this checks that the last
  // character is visible; the coordinates themselves are not used.
  EXPECT_TRUE(XmTextPosToXY(Error_log->text, XmTextGetLastPosition(Error_log->text), &x, &y));
  // Without this check a text short enough to fit whole would pass the one above.
  EXPECT_GT(XmTextGetTopCharacter(Error_log->text), 0);
  // A notice that could not be read stays on disk, unlike one that was shown, while the log is
  // removed in both cases.
  EXPECT_TRUE(exists(notice_file(3)));
  EXPECT_FALSE(exists(log));
}

TEST_F(ErrorLog, NothingWithoutALogOrAResponse)
{
  // An empty file name stands for an operation without a log: even with a failing flag no window
  // comes up.
  qn_response_t r = response_for(3, "");
  display_error_log("Issue", &r, nullptr, nullptr);
  // The capture begins after the first call, so the exact text below covers just the two calls
  // without a response. A null title is printed as empty brackets.
  model::Capture err(2);
  display_error_log("Browsing", nullptr, nullptr, nullptr);
  display_error_log(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(err.text(), "display_error_log() No response available [Browsing]\n"
                        "display_error_log() No response available []\n");
  app_.drain();
  EXPECT_FALSE(log_shown());
}

// The picture label comes with the first window of a process: like every
// test here, this one runs in a process of its own.
TEST_F(ErrorLog, TheWindowsWidgetsItsCancelAndItsReuse)
{
  set_debug(1);
  qn_response_t r = response_for(7, log_file("first failure\n"));
  std::string shown;
  ModalScript script(app_);
  answer_notice(script, &shown);
  script.start();
  // Given a message, the call first shows it in a notice and opens the log window once that is
  // answered. Flag 7 has no notice file here, so the text can come from the argument alone.
  display_error_log("a.c", &r, main_, "An error occurred during Browse of: a.c.\n");
  EXPECT_EQ(shown, "An error occurred during Browse of: a.c.\n");
  ASSERT_TRUE(log_window_up("ErrorLog"));
  ProbeDump d = app_.dump();
  const ProbeWidget *shell = d.named("ErrorLog");
  EXPECT_EQ(shell->get("class"), "XmDialogShell");
  EXPECT_EQ(d.parent(shell)->name(), "main");
  for (const char *name : {"form", "ErrorLogMsg", "ErrorLogLabel", "Pilbo", "Cancel", "Email to support...",
                           "ErrorText"}) {
    // The path lookup suits the widgets named under the form. The form itself would be asked for
    // as a child of its own name, and ErrorText is looked up by name alone, so both replace this
    // result below.
    const ProbeWidget *w = d.at({"ErrorLog", "form", name});
    if (std::string(name) == "form")
      w = d.at({"ErrorLog", "form"});
    if (std::string(name) == "ErrorText")
      w = d.named("ErrorText");
    // Has to be an ASSERT: the next line would follow a null pointer if the widget were missing.
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->viewable()) << name;
  }
  {
    unsigned int w = 0, h = 0, bw = 0, depth = 0;
    int px = 0, py = 0;
    Window root = 0;
    Pixmap pix = 0;
    XtVaGetValues(Error_log->l_pilbo, XmNlabelPixmap, &pix, nullptr);
    // A pixmap is a drawable, so XGetGeometry tells its size; it returns 0 on failure, which would
    // leave the sizes at zero. The default picture is 32 by 32.
    ASSERT_NE(XGetGeometry(app_.d(), pix, &root, &px, &py, &w, &h, &bw, &depth), 0);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
  }
  EXPECT_FALSE(d.named("Email sent.")->viewable());
  EXPECT_EQ(d.named("ErrorText")->num("columns"), 80);
  EXPECT_EQ(d.named("ErrorText")->num("rows"), 8);
  EXPECT_EQ(d.named("ErrorText")->get("editable"), "0");

  x_.click(d.named("Cancel")->center());
  ASSERT_TRUE(app_.pump([&] { return !app_.dump().viewable("ErrorLog"); }));
  // Cancel hides the window and leaves the record and its shell in place. The shell is remembered
  // to show further down that the next display uses the same widget.
  Widget first_shell = Error_log->shell;

  // Email opens the log's compose window with this log.
  EmailErrorLog(nullptr, nullptr, nullptr);
  // The call above passed three nulls and the log window was already hidden, so the text checked
  // next comes from the shared record and not from an argument.
  ASSERT_TRUE(app_.pump([&] { return app_.dump().viewable("Compose"); }));
  ASSERT_NE(Compose_log_w1, nullptr);
  {
    char *log = XmTextGetString(Compose_log_w1->error_txt);
    EXPECT_STREQ(log, "first failure\n");
    XtFree(log);
  }
  ComposeCancel(nullptr, Compose_log_w1, nullptr);
  ASSERT_TRUE(app_.pump([&] { return !app_.dump().viewable("Compose"); }));

  // The next display overwrites the same window.
  qn_response_t again = response_for(9, log_file("second failure\n", "b.log"));
  // No message and no notice file for flag 9, so no notice comes first and the call needs no
  // script to answer it.
  display_error_log("Issue", &again, nullptr, nullptr);
  ASSERT_TRUE(log_window_up("ErrorLog"));
  EXPECT_EQ(Error_log->shell, first_shell);
  d = app_.dump();
  // Exactly one shell of that name: the first window was filled again, not left standing beside a
  // second one.
  EXPECT_EQ(d.all_named("ErrorLog").size(), 1u);
  // Debug is still on, yet a failing flag gives the ERROR LOG heading, and the text below has no
  // debug heading line.
  EXPECT_EQ(d.named("ErrorLogLabel")->get("label"), "ERROR LOG:  Issue");
  char *text = XmTextGetString(Error_log->text);
  EXPECT_STREQ(text, "second failure\n");
  XtFree(text);
}

TEST_F(ErrorLog, TheDetailsLogIsTheSameWindow)
{
  set_debug(1);
  // The call returns the new window and also leaves it in Details_log, which the following lines
  // use. Unlike the Error Log, the caller fills in title, label and text before showing it.
  ASSERT_NE(CreateDetailsLog(main_), nullptr);
  QnSetTitle(Details_log->shell, "Details Log");
  QnSetLabelString(Details_log->label, "DETAILS:  x");
  XmTextSetString(Details_log->text, const_cast<char *>("what the details say\n"));
  ShowDetailsLog();
  ASSERT_TRUE(log_window_up("DetailsLog"));
  ProbeDump d = app_.dump();
  EXPECT_EQ(d.named("DetailsLog")->get("title"), "Details Log");
  for (const char *name : {"DetailsLogMsg", "DetailsLogLabel", "Pilbo", "Cancel", "Email to support..."})
    EXPECT_NE(d.at({"DetailsLog", "form", name}), nullptr) << name;
  EXPECT_NE(d.named("DetailsText"), nullptr);
  EXPECT_FALSE(d.named("Email sent.")->viewable());
  {
    model::Capture out(1);
    x_.click(d.at({"DetailsLog", "form", "Email to support..."})->center());
    // The condition can't become true, so events are handled for the whole limit of 300 and output
    // that comes late is still captured.
    app_.pump([] { return false; }, 300);
    EXPECT_EQ(out.text(), "EmailDetailsLog()\nShowDetailsCompose()\n");
  }
  // The compose window takes the Details Log's text.
  ASSERT_TRUE(app_.pump([&] { return app_.dump().viewable("Compose"); }));
  {
    // The compose window is reached through the same Compose_log_w1 that the Error Log's email
    // uses; which log it holds depends on which window opened it.
    char *log = XmTextGetString(Compose_log_w1->error_txt);
    EXPECT_STREQ(log, "what the details say\n");
    XtFree(log);
  }
  ComposeCancel(nullptr, Compose_log_w1, nullptr);
  ASSERT_TRUE(app_.pump([&] { return !app_.dump().viewable("Compose"); }));
  // The window manager takes the first click into the log window for its
  // focus.
  const ProbeWidget *form = d.at({"DetailsLog", "form"});
  // Two pixels inside the form's corner is bare form, so this click presses no button. The
  // positions come from the dump taken before the compose window opened and hold as long as the
  // log window has not moved.
  x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
  x_.click(d.at({"DetailsLog", "form", "Cancel"})->center());
  EXPECT_TRUE(app_.pump([&] { return !app_.dump().viewable("DetailsLog"); }));
}

class ErrorLogWithLogo : public ErrorLog {
 protected:
  // -xrm is Xt's standard option for adding one resource line to the application's database. The
  // leading asterisk lets it match at any depth of the widget tree.
  ErrorLogWithLogo() : ErrorLog({"-xrm", "*showPilbo: False"}) {}
};

TEST_F(ErrorLogWithLogo, ShowPilboFalseShowsTheLogo)
{
  qn_response_t r = response_for(2, log_file("x\n"));
  display_error_log("Issue", &r, nullptr, nullptr);
  ASSERT_TRUE(log_window_up("ErrorLog"));
  ProbeDump d = app_.dump();
  ASSERT_NE(d.named("Pilbo"), nullptr);
  unsigned int w = 0, h = 0, bw = 0, depth = 0;
  int px = 0, py = 0;
  Window root = 0;
  Pixmap pix = 0;
  XtVaGetValues(Error_log->l_pilbo, XmNlabelPixmap, &pix, nullptr);
  ASSERT_NE(XGetGeometry(app_.d(), pix, &root, &px, &py, &w, &h, &bw, &depth), 0);
  // 128 by 48 is the logo; the other picture, shown without the resource, measures 32 by 32.
  EXPECT_EQ(w, 128u);
  EXPECT_EQ(h, 48u);
}

// ---- the cleaning of a log into an output file

TEST_F(ErrorLog, TheLogIsCleanedIntoTheOutputFile)
{
  const std::string delim = "\n\t" + std::string(55, '=') + "\n\n";
  const std::string long_line = std::string(10000, 'x') + "\n";
  // The line is read in pieces of up to 1023 bytes, so this marker opens the second piece. It does
  // not open a line, and so has to come through as text.
  const std::string marker_at_1023 = std::string(1023, 'y') + "****- 'z\n";
  // One cleaning run: the log, the two switches passed on, what is appended and the result, 1 if
  // something was written and 0 if not. For the NUL in a long line, the first 1023 bytes are 10 p,
  // the NUL and 1012 q; the p are kept, and the next piece brings the remaining 488 q. Logs with a
  // NUL give their length, since a C string would end there.
  struct Row {
    const char *name;
    std::string log;
    int delimiter, stars;
    std::string appended;
    int result;
  } rows[] = {
      {"blank lines between text lines kept, at the end dropped", "a\n\n\nb\n\n\n", 0, 0, "a\n\n\nb\n", 1},
      {"the delimiter after output", "a\n\n\nb\n\n\n", 1, 0, "a\n\n\nb\n" + delim, 1},
      {"blank lines only: nothing, no delimiter", "\n\n\n", 1, 0, "", 0},
      {"a marker line and the blanks before it dropped", "a\n\n****- 'x\nb\n", 0, 0, "a\nb\n", 1},
      {"a marker line kept with one more newline", "a\n\n****- 'x\nb\n", 0, 1, "a\n****- 'x\n\nb\n", 1},
      {"long lines whole", long_line + "\n" + long_line, 0, 0, long_line + "\n" + long_line, 1},
      {"a marker past the first 1023 bytes is text", marker_at_1023, 0, 0, marker_at_1023, 1},
      {"a last line without its newline", "a\nb", 0, 0, "a\nb", 1},
      // A NUL ends what is kept of the 1 KB piece the line read took, and
      // the line goes on with the next piece.
      {"a NUL drops the rest of its piece", std::string("a\0b\nc\n", 6), 0, 0, "ac\n", 1},
      {"a NUL before a newline makes a blank line of the next",
       std::string("x\n\0\n\ny\n", 7), 0, 0, "x\n\ny\n", 1},
      {"a NUL in a long line drops the rest of the first 1023 bytes",
       std::string(10, 'p') + '\0' + std::string(1500, 'q') + "\n", 0, 0,
       std::string(10, 'p') + std::string(1500 - 1012, 'q') + "\n", 1},
      {"a NUL with markers kept", std::string("a\0b\n****- 'x\n****- 'y\nc\n", 24), 1, 1,
       "a****- 'x\n****- 'y\n\nc\n" + delim, 1},
      {"markers, blanks and text mixed", "\n\na\n****- 'x\n\n\nb\n\nc\n\n****- 'y\n\nd", 0, 0,
       "\n\na\n\n\nb\n\nc\n\nd", 1},
  };
  for (const Row &row : rows) {
    // Names the row in a failure message; without it the failures of different rows look alike.
    SCOPED_TRACE(row.name);
    std::string out = dir_.file("out");
    // Rewritten for each row with a line already in it, so the check below shows that the cleaning
    // appends and does not truncate.
    qntest::write_file(out, "before\n");
    std::string log = log_file(row.log);
    qn_response_t r = response_for(0, log);
    EXPECT_EQ(parse_response_log_file(&r, out.c_str(), row.delimiter, row.stars), row.result);
    EXPECT_EQ(qntest::read_file(out), "before\n" + row.appended);
    EXPECT_FALSE(exists(log));
    // The same lines cleaned into memory, after what the text held.
    std::string text = "before\n";
    // The first cleaning deleted the log, so it has to be written again before the same lines can
    // be cleaned into memory.
    log = log_file(row.log);
    r = response_for(0, log);
    EXPECT_EQ(parse_response_log_text(&r, &text, row.delimiter, row.stars), row.result);
    EXPECT_EQ(text, "before\n" + row.appended);
    EXPECT_FALSE(exists(log));
  }
  EXPECT_FALSE(log_shown());
}

// A 20 MB log of 10,000-character lines, markers and blank runs among them:
// every text line comes through whole and in order.
TEST_F(ErrorLog, ALargeLogComesThroughWhole)
{
  std::string log_text, expected;
  for (int i = 0; log_text.size() < (20u << 20); i++) {
    // The number is padded to 9999 characters before the newline: 123 is followed by 9996 w. Each
    // line is thus 10,000 bytes, spans several read pieces, and differs from its neighbours, so a
    // lost or swapped line shows.
    const std::string line = std::to_string(i) + std::string(9999 - std::to_string(i).size(), 'w') + "\n";
    // Markers come at 1, 101, 201 and so on and are left out of the expected text. Blank pairs
    // come before the lines numbered 0, 10, 20 and have to survive, even at the very start of the
    // log.
    if (i % 100 == 1) {
      log_text += "****- 'step " + std::to_string(i) + "'\n";
    } else if (i % 10 == 0) {
      log_text += "\n\n" + line;
      expected += "\n\n" + line;
    } else {
      log_text += line;
      expected += line;
    }
  }
  std::string out = dir_.file("out");
  std::string log = log_file(log_text);
  qn_response_t r = response_for(0, log);
  EXPECT_EQ(parse_response_log_file(&r, out.c_str(), 0, 0), 1);
  const std::string got = qntest::read_file(out);
  EXPECT_EQ(got.size(), expected.size());
  // Compared as a plain truth value, so a mismatch does not print two strings of 20 MB; the size
  // check above gives the first hint.
  EXPECT_TRUE(got == expected);
  EXPECT_FALSE(exists(log));
  std::string text;
  log = log_file(log_text);
  r = response_for(0, log);
  EXPECT_EQ(parse_response_log_text(&r, &text, 0, 0), 1);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  EXPECT_FALSE(exists(log));
}

TEST_F(ErrorLog, AFileThatCannotBeOpenedShowsNothing)
{
  std::string log = log_file("a\n");
  qn_response_t r = response_for(4, log);
  // Directories on this path do not exist, so opening the file for writing fails whatever the
  // user's permissions.
  std::string bad = dir_.file("no/such/dir/out");
  {
    model::Capture err(2);
    EXPECT_EQ(parse_response_log_file(&r, bad.c_str(), 1, 0), -1);
    EXPECT_EQ(err.text(), "Unable to open output file: " + bad + ".\n");
  }
  // When the output can't be opened the log is kept, whereas a completed cleaning deletes it.
  EXPECT_TRUE(exists(log));
  qn_response_t missing = response_for(4, dir_.file("gone.log"));
  std::string out = dir_.file("out");
  {
    model::Capture err(2);
    EXPECT_EQ(parse_response_log_file(&missing, out.c_str(), 1, 0), -1);
    EXPECT_EQ(err.text(), "Unable to open output file: " + dir_.file("gone.log") + ".\n");
  }
  {
    model::Capture err(2);
    std::string text = "kept";
    EXPECT_EQ(parse_response_log_text(&missing, &text, 1, 0), -1);
    // The delimiter was asked for, yet the string is unchanged: a log that can't be opened adds
    // nothing at all.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(err.text(), "Unable to open output file: " + dir_.file("gone.log") + ".\n");
  }
  app_.drain();
  EXPECT_FALSE(log_shown());
}

} // namespace
