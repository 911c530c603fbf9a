// Modal notices and the print-command prompt under mwm, answered by real
// clicks: each call's buttons and answer, the window manager's close and the
// parent's Close function, what the local loop serves while it waits and
// what it keeps away, a notice raised while another waits, and the prompt's
// text, Cancel and Help.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MwmUtil.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "help_window.h"
#include "model_fixture.h"
#include "notices.h"
#include "qn_diag.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// The open dialog box (message or selection box) of that name whose shown
// text is this, or null.
const ProbeWidget *open_box(const ProbeDump &d, const std::string &name, const std::string &message = "")
{
  // The pointer returned points into the dump, so the dump must outlive it. An empty message
  // matches whichever viewable box of that name comes first, so tests with two notices up pass the
  // message to tell them apart.
  for (const ProbeWidget *w : d.all_named(name))
    if (w->viewable() && (message.empty() || w->get("message") == message))
      return w;
  return nullptr;
}

// A child of a widget of the dump, by name. Two notices have the same
// paths: a widget's children follow it in the dump.
const ProbeWidget *child(const ProbeDump &d, const ProbeWidget *parent, const std::string &name)
{
  // A null parent gives a null child, so a search can be written as child(d, open_box(...), name)
  // and checked once at the end.
  if (parent == nullptr)
    return nullptr;
  std::vector<std::string> path = parent->path;
  path.push_back(name);
  const std::vector<ProbeWidget> &all = d.widgets();
  // The index comes from pointer arithmetic, so the parent must be an element of this same dump's
  // vector, not a copy or a widget from another dump.
  size_t at = static_cast<size_t>(parent - all.data());
  // The walk stops at the first widget no deeper than the parent. With a parent path of 3 names,
  // entries of 4 or more belong to it, and the next entry of 3 or fewer ends its subtree. That
  // keeps a second notice with equal paths out of the result.
  for (size_t i = at + 1; i < all.size() && all[i].path.size() > parent->path.size(); i++)
    if (all[i].path == path)
      return &all[i];
  return nullptr;
}

// Whether the window manager may close the window, by its _MOTIF_WM_HINTS.
bool close_allowed(Display *d, Window w)
{
  Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool allowed = true;
  // Xlib hands back format 32 data as an array of long, whatever the size of long. The flags are
  // element 0 and the functions element 1, so at least two elements must have arrived before
  // either is read.
  if (XGetWindowProperty(d, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count >= 2) {
    long *v = reinterpret_cast<long *>(data);
    // MWM_FUNC_ALL turns the meaning of the other bits round: with it they name what is taken
    // away, without it what is granted. So ALL alone allows closing, ALL with CLOSE forbids it,
    // and MOVE alone forbids it too. Without the functions flag nothing is restricted and the
    // answer stays true.
    if (v[0] & MWM_HINTS_FUNCTIONS)
      allowed = (v[1] & MWM_FUNC_ALL) ? !(v[1] & MWM_FUNC_CLOSE) : (v[1] & MWM_FUNC_CLOSE) != 0;
  }
  if (data != nullptr)
    XFree(data);
  return allowed;
}

// The functions field of _MOTIF_WM_HINTS (-1 without one).
long wm_functions(Display *d, Window w)
{
  Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // No set of function bits gives -1, so a window without the field can't be mistaken for one that
  // has MWM_FUNC_ALL.
  long out = -1;
  if (XGetWindowProperty(d, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count >= 2 && (reinterpret_cast<long *>(data)[0] & MWM_HINTS_FUNCTIONS))
    out = reinterpret_cast<long *>(data)[1];
  if (data != nullptr)
    XFree(data);
  return out;
}

// A notice call returns only when it is answered, so each test prepares its steps in a
// ModalScript, starts it, and only then makes the call. The steps run while the call waits; one
// that returns false is not done yet and is tried again.
class Notices : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    main_ = app_.shell("main");
    // Notices open over the middle of their parent: the button at its
    // corner stays uncovered.
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, main_, XmNwidth, 600, XmNheight, 400, nullptr);
    behind_ = XtVaCreateManagedWidget("Behind", xmPushButtonWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_FORM, nullptr);
    // The callback gets the address of the member, so a click counts at the moment it is
    // dispatched, even when that happens inside a notice's own loop.
    XtAddCallback(behind_, XmNactivateCallback, [](Widget, XtPointer n, XtPointer) { ++*static_cast<int *>(n); },
                  &behind_clicks_);
    // The form is managed after its child, so it is laid out once with the button already
    // attached.
    XtManageChild(form);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }

  // A step that clicks a button of the open box once it is there.
  std::function<bool()> click(const std::string &box, const std::string &message, const std::string &button)
  {
    // The names are captured by value because the step runs long after click() has returned and
    // its reference arguments may be gone. The dump is taken anew on each try, so the button's
    // position is the current one.
    return [=, this] {
      ProbeDump d = app_.dump();
      const ProbeWidget *b = child(d, open_box(d, box, message), button);
      if (b == nullptr || !b->viewable())
        return false;
      x_.click(b->center());
      return true;
    };
  }

  Window main_window() const { return XtWindow(main_); }

  // The order of these two matters: app_ is built from x_, and members are constructed in the
  // order declared and destroyed in reverse, so the display outlasts the application.
  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  Widget main_ = nullptr, behind_ = nullptr;
  int behind_clicks_ = 0;
};

TEST_F(Notices, EachCallShowsItsButtonsAndAnswersWithThePressedOnesNumber)
{
  // Press holds the widget's name, not its label: a button labelled "Yes" is still the widget
  // "OK". The labels stand in the order of the places array below.
  struct Row {
    const char *name;
    std::function<int()> call;
    std::string message;
    std::vector<std::string> labels; // OK, Cancel, Help places; "" when not shown
    std::string press;
    int answer;
  };
  // The answers are not in order of position: the first button gives 1, the second 0 and the third
  // 2. So "Stay" in the prompt is 0, and "C" in the three-button call is 2.
  const std::vector<Row> rows = {
      {"notice_continue, several lines", [this] { return notice_continue(main_, "One\nTwo\nThree"); },
       "One\nTwo\nThree", {"Continue", "", ""}, "OK", 1},
      {"notice", [this] { return notice(main_, "Plain"); }, "Plain", {"Continue", "", ""}, "OK", 1},
      {"notice_yes_no: Yes", [this] { return notice_yes_no(main_, "Sure?"); }, "Sure?", {"Yes", "No", ""}, "OK", 1},
      {"notice_yes_no: No", [this] { return notice_yes_no(main_, "Sure?"); }, "Sure?", {"Yes", "No", ""}, "Cancel",
       0},
      {"notice_prompt: its second", [this] { return notice_prompt(main_, "Go on?", "Go", "Stay"); }, "Go on?",
       {"Go", "Stay", ""}, "Cancel", 0},
      {"notice_prompt3: the third", [this] { return notice_prompt3(main_, "Which?", "A", "B", "C"); }, "Which?",
       {"A", "B", "C"}, "Help", 2},
      {"notice_main with a null parent: over the main window",
       [] { return notice_main(nullptr, "No parent", "Fine", nullptr, nullptr); }, "No parent", {"Fine", "", ""},
       "OK", 1},
  };
  const char *places[] = {"OK", "Cancel", "Help"};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ModalScript script(app_);
    script
        .then("the notice shows with its buttons",
              [&] {
                ProbeDump d = app_.dump();
                const ProbeWidget *box = open_box(d, "Notice", row.message);
                // Nothing is expected before the box is found, so the tries made while the notice
                // is still opening record no failures.
                if (box == nullptr)
                  return false;
                const ProbeWidget *shell = d.parent(box);
                EXPECT_EQ(shell->get("class"), "XmDialogShell");
                EXPECT_EQ(shell->get("title"), "Notice");
                EXPECT_EQ(d.parent(shell)->name(), "main");
                for (int i = 0; i < 3; i++) {
                  const ProbeWidget *b = child(d, box, places[i]);
                  EXPECT_NE(b, nullptr) << places[i];
                  if (b == nullptr)
                    continue;
                  // A button the call did not ask for still exists as a widget; it is just not
                  // viewable. Hence the test for a non-null child first and for visibility second.
                  EXPECT_EQ(b->viewable(), !row.labels[i].empty()) << places[i];
                  if (!row.labels[i].empty()) {
                    EXPECT_EQ(b->get("label"), row.labels[i]) << places[i];
                  }
                }
                // While it waits the window beneath cannot be closed.
                EXPECT_FALSE(close_allowed(x_.x(), main_window()));
                return true;
              })
        .then("press", click("Notice", row.message, row.press));
    // Started before the call, since nothing after the call runs until the notice is answered.
    script.start();
    EXPECT_EQ(row.call(), row.answer);
    EXPECT_TRUE(script.finished());
    app_.drain();
    // Afterwards every function is allowed again, and the notice is gone.
    EXPECT_EQ(wm_functions(x_.x(), main_window()), MWM_FUNC_ALL);
    EXPECT_EQ(open_box(app_.dump(), "Notice"), nullptr);
  }
}

TEST_F(Notices, WhileANoticeWaitsTimersAndSocketsAreServedAndNothingElseGetsThrough)
{
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The byte is written before the notice opens, so the input is ready as soon as the loop looks
  // at the socket.
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  bool timer_ran = false, input_read = false, wm_close_seen = false;
  XtAppAddTimeOut(app_.ctx(), 0, [](XtPointer flag, XtIntervalId *) { *static_cast<bool *>(flag) = true; },
                  &timer_ran);
  // Xt passes a callback one pointer, so the descriptor and the flag travel together. The struct
  // is a local, so the input must be removed before the test returns.
  struct Input {
    int fd;
    bool *read;
  } input{sv[0], &input_read};
  XtInputId id = XtAppAddInput(
      app_.ctx(), sv[0], reinterpret_cast<XtPointer>(XtInputReadMask),
      [](XtPointer p, int *, XtInputId *) {
        auto *in = static_cast<Input *>(p);
        char c;
        // Reading the byte also quiets the input: Xt calls the handler again for as long as data
        // is left unread.
        if (read(in->fd, &c, 1) == 1)
          *in->read = true;
      },
      &input);
  // Atoms belong to the server, not to a connection, so this one equals the atom put in the
  // message below whichever connection interned it.
  Atom delete_window = XInternAtom(app_.d(), "WM_DELETE_WINDOW", False);

  ModalScript script(app_);
  script
      .then("a 0-ms timer and the socket's input are served", [&] { return timer_ran && input_read; })
      .then("the window manager's close reaches the notice",
            [&] {
              for (Widget w : app_.all_widgets())
                if (XmIsDialogShell(w) && XtIsRealized(w)) {
                  // The extra callback only records that the message was delivered. Without it the
                  // next step could look at the notice before the close had arrived and prove
                  // nothing.
                  XmAddWMProtocolCallback(
                      w, delete_window, [](Widget, XtPointer seen, XtPointer) { *static_cast<bool *>(seen) = true; },
                      &wm_close_seen);
                  // This is the message a window manager sends for WM_DELETE_WINDOW: format 32,
                  // the protocol's atom first and a time second. With an empty event mask
                  // XSendEvent delivers it to the client that created the window.
                  XEvent e{};
                  e.xclient.type = ClientMessage;
                  e.xclient.window = XtWindow(w);
                  e.xclient.message_type = XInternAtom(x_.x(), "WM_PROTOCOLS", False);
                  e.xclient.format = 32;
                  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_.x(), "WM_DELETE_WINDOW", False));
                  e.xclient.data.l[1] = CurrentTime;
                  XSendEvent(x_.x(), XtWindow(w), False, NoEventMask, &e);
                  XSync(x_.x(), False);
                  return true;
                }
              return false;
            })
      .then("and does nothing",
            [&] {
              // Waits for the delivery to be recorded, so finding the notice still open afterwards
              // means that the close was ignored.
              if (!wm_close_seen)
                return false;
              EXPECT_NE(open_box(app_.dump(), "Notice", "Wait"), nullptr);
              return true;
            })
      .then("a click on the parent",
            [&] {
              ProbeDump d = app_.dump();
              const ProbeWidget *behind = d.named("Behind");
              const ProbeWidget *box = open_box(d, "Notice", "Wait");
              if (behind == nullptr || box == nullptr)
                return false;
              // The point is the parent's, not the notice's.
              const qntest::Point p = behind->center();
              // If the point lay under the notice, the click would land there and the button's
              // count would stay 0 for the wrong reason.
              EXPECT_FALSE(p.x >= box->num("x") && p.x < box->num("x") + box->num("w") && p.y >= box->num("y") &&
                           p.y < box->num("y") + box->num("h"));
              x_.click(p);
              return true;
            })
      .then("Continue, after it", click("Notice", "Wait", "OK"));
  script.start();
  EXPECT_EQ(notice_continue(main_, "Wait"), 1);
  EXPECT_TRUE(script.finished());
  app_.drain();
  // Checked after the drain, so a click that was merely held back in the queue would have been
  // dispatched and counted by now.
  EXPECT_EQ(behind_clicks_, 0);
  // The same click gets there once the notice is gone.
  x_.click(app_.dump().named("Behind")->center());
  // The control for the check above: it shows that the button does respond to a click at this
  // place.
  EXPECT_TRUE(app_.pump([&] { return behind_clicks_ == 1; }));
  // Removed before the socket is closed, so Xt is not left watching a closed descriptor.
  XtRemoveInput(id);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Notices, ANoticeRaisedWhileAnotherWaitsEndsOnlyItself)
{
  // Starts at -1, which is none of the answers 0, 1 and 2, so an inner call that never returned
  // would show.
  int inner = -1;
  bool inner_done = false;
  struct Inner {
    Widget parent;
    int *answer;
    bool *done;
  } raise{main_, &inner, &inner_done};

  ModalScript script(app_);
  script
      .then("the outer notice is up",
            [&] {
              if (open_box(app_.dump(), "Notice", "Outer?") == nullptr)
                return false;
              // From a timer of its own, as server notices come.
              XtAppAddTimeOut(
                  app_.ctx(), 0,
                  [](XtPointer p, XtIntervalId *) {
                    // This timer callback itself blocks until the inner notice is answered. The
                    // step that set it has already returned, so the script is free to go on and
                    // press the inner button. Called straight from the step, the notice would keep
                    // that step from ending.
                    auto *r = static_cast<Inner *>(p);
                    *r->answer = notice_prompt3(r->parent, "Inner?", "A", "B", "C");
                    *r->done = true;
                  },
                  &raise);
              return true;
            })
      .then("answer the inner one", click("Notice", "Inner?", "Help"))
      .then("the outer one still waits for its own button",
            [&] {
              // The flag is set only after the inner call has returned, so the checks below see
              // the state once it has cleaned up, not just the moment after the click.
              if (!inner_done)
                return false;
              ProbeDump d = app_.dump();
              EXPECT_EQ(open_box(d, "Notice", "Inner?"), nullptr);
              EXPECT_NE(open_box(d, "Notice", "Outer?"), nullptr);
              // And the window beneath still cannot be closed.
              EXPECT_FALSE(close_allowed(x_.x(), main_window()));
              return true;
            })
      .then("answer the outer one", click("Notice", "Outer?", "Cancel"));
  script.start();
  // The inner notice was answered with 2 and the outer with its Cancel, so 0 here shows that the
  // two answers are not mixed up.
  EXPECT_EQ(notice_yes_no(main_, "Outer?"), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(inner_done);
  EXPECT_EQ(inner, 2);
  app_.drain();
  EXPECT_EQ(wm_functions(x_.x(), main_window()), MWM_FUNC_ALL);
}

TEST_F(Notices, ANoticeWhoseParentGoesAwayWhileItWaitsEndsWithNo)
{
  // A shell of its own, so that the fixture's main window survives the destruction.
  Widget doomed = app_.shell("doomed");
  // A shell takes its size from its child, and Xt refuses to realize one of zero size.
  XtVaCreateManagedWidget("l", xmPushButtonWidgetClass, doomed, nullptr);
  ASSERT_TRUE(app_.show(doomed));
  ModalScript script(app_);
  script.then("the notice is up; its parent is destroyed", [&] {
    if (open_box(app_.dump(), "Notice", "Doomed?") == nullptr)
      return false;
    // Destroyed from a timer, so the step has returned before the parent goes away beneath the
    // waiting call.
    XtAppAddTimeOut(app_.ctx(), 0, [](XtPointer w, XtIntervalId *) { XtDestroyWidget(static_cast<Widget>(w)); },
                    doomed);
    return true;
  });
  script.start();
  // No step presses a button: the destruction alone must end the wait, with the same 0 that "No"
  // gives.
  EXPECT_EQ(notice_yes_no(doomed, "Doomed?"), 0);
  EXPECT_TRUE(script.finished());
  app_.drain();
  EXPECT_EQ(open_box(app_.dump(), "Notice"), nullptr);
}

class Prompt : public Notices {
 protected:
  // Waits for the prompt with its title, size and preloaded text.
  std::function<bool()> prompt_up(const std::string &preload)
  {
    return [=, this] {
      ProbeDump d = app_.dump();
      const ProbeWidget *box = open_box(d, "PrintSetup");
      if (box == nullptr)
        return false;
      EXPECT_EQ(d.parent(box)->get("title"), "Print Setup");
      EXPECT_EQ(box->num("w"), 450);
      EXPECT_EQ(box->num("h"), 140);
      EXPECT_EQ(child(d, box, "Selection")->get("label"), "Print command:");
      EXPECT_EQ(child(d, box, "Text")->get("value"), preload);
      // As with the notices, the prompt takes the close function from the main window while it
      // waits.
      EXPECT_FALSE(close_allowed(x_.x(), main_window()));
      return true;
    };
  }
  std::function<bool()> type_at_end(const std::string &text)
  {
    // Has to follow prompt_up, which waits for the box this step uses. The click gives the field
    // the focus but may leave the cursor inside the text; End moves it behind the last character,
    // so "lpr" and " -Pq" make "lpr -Pq".
    return [=, this] {
      ProbeDump d = app_.dump();
      x_.click(child(d, open_box(d, "PrintSetup"), "Text")->center());
      x_.key("End");
      x_.type(text);
      return true;
    };
  }
  std::function<bool()> value_is(const std::string &expect)
  {
    // Keys reach the application some time after they are sent. Waiting for the whole text keeps
    // the next click from answering the prompt with half of it.
    return [=, this] {
      ProbeDump d = app_.dump();
      const ProbeWidget *t = child(d, open_box(d, "PrintSetup"), "Text");
      return t != nullptr && t->get("value") == expect;
    };
  }
};

TEST_F(Prompt, OkGivesAnOwnedCopyOfTheTextAndCancelLeavesTheOutArgumentAlone)
{
  {
    SCOPED_TRACE("OK");
    ModalScript script(app_);
    script.then("up", prompt_up("lpr"))
        .then("type", type_at_end(" -Pq"))
        .then("typed", value_is("lpr -Pq"))
        .then("OK", click("PrintSetup", "", "OK"));
    script.start();
    char *out = nullptr;
    EXPECT_EQ(prompt_query(main_, "Print command:", "lpr", &out), 1);
    EXPECT_TRUE(script.finished());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), "lpr -Pq");
    // The module's own copy is freed at the next answer; this one stays.
    ModalScript again(app_);
    again.then("up", prompt_up("x")).then("OK", click("PrintSetup", "", "OK"));
    again.start();
    char *second = nullptr;
    EXPECT_EQ(prompt_query(main_, "Print command:", "x", &second), 1);
    // Compared after the second answer, so a pointer into the module's own storage would show up
    // here as changed or freed text.
    EXPECT_EQ(std::string(out), "lpr -Pq");
    EXPECT_EQ(std::string(second), "x");
    free(out);
    free(second);
  }
  {
    SCOPED_TRACE("OK on an empty field: an empty text");
    ModalScript script(app_);
    script.then("up", prompt_up("")).then("OK", click("PrintSetup", "", "OK"));
    script.start();
    char *out = nullptr;
    // An empty field is still an OK: the answer is 1 and the text an empty string to be freed,
    // unlike Cancel, which gives 0.
    EXPECT_EQ(prompt_query(main_, "Print command:", "", &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), "");
    free(out);
  }
  {
    SCOPED_TRACE("Cancel");
    ModalScript script(app_);
    script.then("up", prompt_up("lpr"))
        .then("type", type_at_end(" -x"))
        .then("typed", value_is("lpr -x"))
        .then("Cancel", click("PrintSetup", "", "Cancel"));
    script.start();
    char kept[] = "untouched";
    char *out = kept;
    EXPECT_EQ(prompt_query(main_, "Print command:", "lpr", &out), 0);
    EXPECT_TRUE(script.finished());
    // Compares addresses, not characters: after Cancel the pointer must be the very one put in,
    // and here it points to a local array that must not be freed.
    EXPECT_EQ(out, kept);
  }
  app_.drain();
  EXPECT_EQ(wm_functions(x_.x(), main_window()), MWM_FUNC_ALL);
}

TEST_F(Prompt, HelpOpensTheHelpAndLeavesThePromptWaiting)
{
  qntest::TempDir help_dir("qnhelp");
  mkdir(help_dir.file("help").c_str(), 0755);
  qntest::write_file(help_dir.file("help/Print_setup.help"), "print commands\n");
  // Set before the Help button is pressed, because the first request that finds a directory
  // settles it for the process.
  setenv("QUARN_HELP_DIR", help_dir.path().c_str(), 1);
  std::string text;
  ModalScript script(app_);
  script.then("up", prompt_up("lpr"))
      .then("Help", click("PrintSetup", "", "Help"))
      .then("the help window",
            [&] {
              // An entry in the list may come before its window shows, so both are waited for.
              if (Help_list == nullptr || !app_.viewable(Help_list->w))
                return false;
              char *shown = XmTextGetString(XtNameToWidget(Help_list->w, "*text"));
              text = shown;
              // The string from XmTextGetString belongs to the caller; it has been copied into
              // text by now, which also outlives the help window.
              XtFree(shown);
              // Out of the way of the prompt again.
              destroy_help_panels();
              return true;
            })
      .then("still waiting: OK", click("PrintSetup", "", "OK"));
  script.start();
  char *out = nullptr;
  const int answer = prompt_query(main_, "Print command:", "lpr", &out);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(script.finished());
  ASSERT_NE(out, nullptr);
  // The prompt comes back with its preloaded text, so the detour through Help neither answered it
  // nor changed the field.
  EXPECT_EQ(std::string(out), "lpr");
  free(out);
  // Help opened the prompt's help file.
  EXPECT_EQ(text, "print commands\n");
}

} // namespace
