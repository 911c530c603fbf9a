// Mail from the real Issues program under mwm, against the real login
// manager, central server, server_kid and issues_kid: "Email comments..."
// and the Error Log's "Email to support..." open their compose windows with
// the site's defaults; opening one that is being composed asks first; Ok
// hands the fields and the body file to the site's mail script (a recorder
// on PATH). State through the probe, input by XTest.
#include "issue_window_probe.h"

#include <filesystem>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Group[] = "++ISSUES++";
const std::string Separator = std::string(63, '-') + " LOG TEXT\n";

class ComposeMail : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    names_ = write_three_plain_issues(group_, Group);
    // The site's default recipient.
    write_file(rig_.universe + "/Xdefaults", "*ComposeTo.value: help@site.example\n");
    stubs_ = rig_.u.root() + "/stubs";
    rec_ = rig_.u.root() + "/rec";
    fs::create_directories(stubs_);
    fs::create_directories(rec_);
    // The mail scripts record their name, argument count, arguments (each
    // ended by a zero byte) and the body file's bytes.
    const std::string recorder = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$#\" \"$@\" > '" + rec_ +
                                 "/args.tmp'\nif [ -n \"$4\" ]; then cat \"$4\" > '" + rec_ +
                                 "/body'; fi\nmv '" + rec_ + "/args.tmp' '" + rec_ + "/args'\n";
    for (const char *name : {"qn_mail_comments", "qn_mail_message"})
      write_file(stubs_ + "/" + name, recorder, 0755);
    // A print script that fails, for an Error Log through the agent.
    write_file(stubs_ + "/qn_issue_print", "#!/bin/sh\necho \"the printer is jammed\"\nexit 3\n", 0755);
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.set("PATH", stubs_ + ":" + env_.get("PATH"));
    // A print command is set, so a print does not stop to ask for one.
    write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\tcat > /dev/null\n");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  std::unique_ptr<GuiApp> start()
  {
    auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe},
                                        env_, home_.path());
    EXPECT_TRUE(app->start());
    ProbeDump d;
    EXPECT_TRUE(app->wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == names_.size();
        },
        &d, 60000))
        << app->err() << d.text();
    return app;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what, 30000);
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  // A click on a widget of a window, the window focused first by a click
  // on its form's bare corner (mwm keeps a click that only focuses).
  void press(GuiApp &app, const std::vector<std::string> &form_path, const std::string &name)
  {
    ProbeDump d = now(app);
    const ProbeWidget *form = d.at(form_path), *target = nullptr;
    const std::string form_name = form_path.back();
    ASSERT_NE(form, nullptr) << form_name << "\n" << d.text();
    for (const ProbeWidget &w : d.widgets())
      if (w.name() == name && w.viewable() && w.path.size() > form->path.size() &&
          std::equal(form->path.begin(), form->path.end(), w.path.begin()))
        target = &w;
    ASSERT_NE(target, nullptr) << name << "\n" << d.text();
    x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  // "Email comments..." by its accelerator, over the main window.
  void ctrl_e(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.key("ctrl+e");
  }

  // The question's text, answered by the button with that label.
  std::string answer(GuiApp &app, const std::string &label)
  {
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return shown_named(p, "Notice") != nullptr; }, "the question");
    const ProbeWidget *notice = shown_named(d, "Notice");
    if (notice == nullptr)
      return "";
    const std::string message = notice->get("message");
    for (const ProbeWidget &b : d.widgets())
      if (b.viewable() && b.get("label") == label && b.path.size() > notice->path.size() &&
          std::equal(notice->path.begin(), notice->path.end(), b.path.begin()))
        x_.click(b.center());
    wait(app, [](const ProbeDump &p) { return shown_named(p, "Notice") == nullptr; }, "the question answered");
    return message;
  }

  // Clears a field or text of the compose window and types text into it.
  void retype(GuiApp &app, const std::string &name, const std::string &text)
  {
    ProbeDump d = now(app);
    const ProbeWidget *f = shown_named(d, name);
    ASSERT_NE(f, nullptr) << name;
    x_.click(f->center());
    x_.key("ctrl+End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) { return shown_value(p, name) == text; }, "typing into " + name);
  }

  bool compose_up(const ProbeDump &d) { return shown_named(d, "ComposeForm") != nullptr; }

  // The compose window moved aside, off the windows it was opened from.
  void place_compose(GuiApp &app)
  {
    place_compose_window(x_, app, 30000);
  }

  // The recorded call: the script's name, then its arguments.
  std::vector<std::string> mail_args()
  {
    std::vector<std::string> out;
    const std::string text = read_file(rec_ + "/args");
    size_t at = 0;
    for (size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
      out.push_back(text.substr(at, end - at));
    if (out.size() >= 2) {
      out.erase(out.begin() + 1);
      out[0] = fs::path(out[0]).filename().string();
    }
    return out;
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, stubs_, rec_;
  std::vector<std::string> names_;
};

// The comment window: the site's recipient, the subject and empty copy of
// the defaults, the focus in To; a second opening asks (No keeps the text,
// Yes starts again); Ok hands a hostile recipient over whole as one
// argument, with the body, and the file is gone afterwards.
TEST_F(ComposeMail, CommentsFromTheMainWindow)
{
  auto app = start();
  ctrl_e(*app);
  ASSERT_NO_FATAL_FAILURE(place_compose(*app));
  ProbeDump d = now(*app);
  EXPECT_EQ(shown_named(d, "Compose")->get("title"), "Compose");
  EXPECT_EQ(shown_value(d, "ComposeTo"), "help@site.example");
  EXPECT_EQ(shown_value(d, "ComposeCommentSubject"), "Quarn Comments");
  EXPECT_EQ(shown_value(d, "ComposeCc"), "");
  EXPECT_NE(shown_named(d, "Your questions/comments..."), nullptr);
  EXPECT_EQ(d.named("ComposeError"), nullptr);
  EXPECT_EQ(d.named("ComposeLogSubject"), nullptr);
  // The keys go to the end of To.
  x_.type("Z");
  wait(*app, [](const ProbeDump &p) { return shown_value(p, "ComposeTo") == "help@site.exampleZ"; }, "typing into To");

  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeText", "keep this"));
  ctrl_e(*app);
  EXPECT_EQ(answer(*app, "No"), "You are actively composing a comment.\nWould you like to destroy it?");
  d = now(*app);
  EXPECT_TRUE(compose_up(d));
  EXPECT_EQ(shown_value(d, "ComposeText"), "keep this");
  EXPECT_EQ(shown_value(d, "ComposeTo"), "help@site.exampleZ");
  ctrl_e(*app);
  EXPECT_EQ(answer(*app, "Yes"), "You are actively composing a comment.\nWould you like to destroy it?");
  d = wait(*app, [](const ProbeDump &p) { return shown_value(p, "ComposeText").empty(); }, "the message cleared");
  EXPECT_EQ(shown_value(d, "ComposeTo"), "help@site.example");

  const std::string hostile = "a'b; `touch x` $y";
  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeTo", hostile));
  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeText", "a question"));
  ASSERT_NO_FATAL_FAILURE(press(*app, {"Compose", "ComposeForm"}, "Ok"));
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(rec_ + "/args"); }, 30000)) << app->err();
  wait(*app, [&](const ProbeDump &p) { return !compose_up(p); }, "the window closed");
  const std::vector<std::string> args = mail_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "qn_mail_comments");
  EXPECT_EQ(args[1], hostile);
  EXPECT_EQ(args[2], "Quarn Comments");
  EXPECT_EQ(args[3], "");
  // In the program's own work directory of the universe's temporary one.
  EXPECT_EQ(fs::path(args[4]).parent_path().parent_path().string(), rig_.u.tmp);
  EXPECT_EQ(fs::path(args[4]).filename().string().rfind("QUARN", 0), 0u) << args[4];
  EXPECT_EQ(read_file(rec_ + "/body"), "a question\n\n" + Separator + " \n");
  EXPECT_FALSE(fs::exists(args[4]));
  // Nothing else ran: the program's working directory holds no "x".
  EXPECT_FALSE(fs::exists(fs::read_symlink("/proc/" + std::to_string(app->pid()) + "/cwd") / "x"));
  app->stop();
}

// The log window from a failed operation's Error Log: its subject, the log
// read-only, its label; opening it again asks (No keeps, Yes reloads); a
// mail sent shows "Email sent." in the Error Log.
TEST_F(ComposeMail, TheErrorLogsLogToSupport)
{
  auto app = start();
  qntest::RunResult r = qntest::run({bin("quarn"), "popup_issue", "3"}, env_, 60000, "", rig_.u.root());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string title = "Issue " + names_[2];
  ProbeDump d = wait(*app, [&](const ProbeDump &p) {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == title && w.viewable())
        return true;
    return false;
  }, "the issue window");
  const ProbeWidget *print = nullptr;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = w.get("title") == title;
    if (in && w.name() == "Print")
      print = &w;
  }
  ASSERT_NE(print, nullptr) << d.text();
  x_.click(print->center());
  auto log_up = [](const ProbeDump &p) {
    const ProbeWidget *log = p.named("ErrorLog");
    return log != nullptr && log->get("title") == "Error Log" && log->viewable();
  };
  if (!app->wait_for(log_up, &d, 5000))
    x_.click(print->center());
  d = wait(*app, log_up, "the Error Log");
  const std::string log_text = d.named("ErrorText")->get("value");
  EXPECT_NE(log_text.find("the printer is jammed"), std::string::npos) << log_text;
  EXPECT_FALSE(d.named("Email sent.")->viewable());

  ASSERT_NO_FATAL_FAILURE(press(*app, {"ErrorLog", "form"}, "Email to support..."));
  ASSERT_NO_FATAL_FAILURE(place_compose(*app));
  d = now(*app);
  EXPECT_EQ(shown_value(d, "ComposeTo"), "help@site.example");
  EXPECT_EQ(shown_value(d, "ComposeLogSubject"), "Quarn Log Output");
  EXPECT_EQ(shown_value(d, "ComposeCc"), "");
  EXPECT_EQ(shown_value(d, "ComposeError"), log_text);
  EXPECT_EQ(shown_named(d, "ComposeError")->get("editable"), "0");
  EXPECT_NE(shown_named(d, "Tell us what happened..."), nullptr);

  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeText", "it jammed"));
  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeLogSubject", "changed"));
  ASSERT_NO_FATAL_FAILURE(press(*app, {"ErrorLog", "form"}, "Email to support..."));
  EXPECT_EQ(answer(*app, "No"), "You are actively composing a log.\nWould you like to destroy it?");
  d = now(*app);
  EXPECT_EQ(shown_value(d, "ComposeText"), "it jammed");
  EXPECT_EQ(shown_value(d, "ComposeLogSubject"), "changed");
  ASSERT_NO_FATAL_FAILURE(press(*app, {"ErrorLog", "form"}, "Email to support..."));
  EXPECT_EQ(answer(*app, "Yes"), "You are actively composing a log.\nWould you like to destroy it?");
  d = wait(*app, [](const ProbeDump &p) { return shown_value(p, "ComposeText").empty(); }, "the message cleared");
  EXPECT_EQ(shown_value(d, "ComposeLogSubject"), "Quarn Log Output");
  EXPECT_EQ(shown_value(d, "ComposeError"), log_text);

  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeText", "it jammed again"));
  ASSERT_NO_FATAL_FAILURE(press(*app, {"Compose", "ComposeForm"}, "Ok"));
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(rec_ + "/args"); }, 30000)) << app->err();
  d = wait(*app, [&](const ProbeDump &p) { return !compose_up(p) && p.named("Email sent.")->viewable(); },
           "Email sent.");
  const std::vector<std::string> args = mail_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "qn_mail_comments");
  EXPECT_EQ(args[1], "help@site.example");
  EXPECT_EQ(args[2], "Quarn Log Output");
  EXPECT_EQ(args[3], "");
  std::string log = log_text;
  if (!log.empty() && log.back() != '\n')
    log += '\n';
  EXPECT_EQ(read_file(rec_ + "/body"), "it jammed again\n\n" + Separator + log);
  EXPECT_FALSE(fs::exists(args[4]));
  app->stop();
}

} // namespace
