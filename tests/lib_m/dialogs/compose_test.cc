// The mail compose windows, in-process: the bytes of the mail body for each
// kind of message and log, the mail script's arguments (recorded by
// scripts on PATH) whatever the fields hold, and the windows under mwm:
// their widgets, Ok and its refusals (the text kept, a notice saying why),
// the question when a window being composed is opened again, and a
// disconnect's dismissal.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compose.h"
#include "error_log.h"
#include "model_fixture.h"
#include "qn_client_mode.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

namespace fs = std::filesystem;
using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

const std::string Separator = std::string(63, '-') + " LOG TEXT\n";

// Scripts named as the site's mail scripts, on PATH, that record their
// argument count and arguments (each ended by a zero byte) and the body
// file's bytes; $EXIT_WITH sets their status.
class MailScripts {
 public:
  MailScripts()
  {
    const std::string script = "#!/bin/sh\n"
                               "d=" + dir_.path() + "\n"
                               "printf '%s\\0' \"$0\" \"$#\" \"$@\" > \"$d/args\"\n"
                               "if [ -n \"$4\" ]; then cat \"$4\" > \"$d/body\"; fi\n"
                               "exit ${EXIT_WITH:-0}\n";
    for (const char *name : {"qn_mail_comments", "qn_mail_message"})
      qntest::write_file(dir_.file(name), script, 0755);
    old_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    unsetenv("EXIT_WITH");
    // The temporary-name call prefers TMPDIR to the directory it is given.
    unsetenv("TMPDIR");
    mkdir(tmp().c_str(), 0700);
    setenv("QUARN_TMP", tmp().c_str(), 1);
  }
  ~MailScripts() { setenv("PATH", old_path_.c_str(), 1); }

  std::string tmp() const { return dir_.file("tmp"); }
  bool ran() const { return fs::exists(dir_.file("args")); }
  // The script's name, then its arguments.
  std::vector<std::string> args() const
  {
    std::vector<std::string> out;
    if (!ran())
      return out;
    const std::string text = qntest::read_file(dir_.file("args"));
    size_t at = 0;
    for (size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
      out.push_back(text.substr(at, end - at));
    if (out.size() >= 2)
      out.erase(out.begin() + 1); // the count, checked by the list's length
    out[0] = fs::path(out[0]).filename().string();
    return out;
  }
  std::string body() const { return fs::exists(dir_.file("body")) ? qntest::read_file(dir_.file("body")) : ""; }
  bool has_body() const { return fs::exists(dir_.file("body")); }
  void forget()
  {
    fs::remove(dir_.file("args"));
    fs::remove(dir_.file("body"));
  }
  size_t tmp_files() const
  {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(tmp()))
      (void)e, n++;
    return n;
  }

 private:
  qntest::TempDir dir_{"qnmail"};
  std::string old_path_;
};

std::string body_of(const char *msg, const char *log, int *result)
{
  char *name = nullptr;
  *result = WriteEmailBodyFile(msg, log, &name, QN_MODE_LOCAL);
  if (name == nullptr)
    return "<no file>";
  std::string bytes = qntest::read_file(name);
  EXPECT_EQ(fs::path(name).filename().string().rfind("QUARN", 0), 0u) << name;
  EXPECT_EQ(fs::path(name).parent_path().string(), getenv("QUARN_TMP"));
  remove(name);
  free(name);
  return bytes;
}

TEST(MailBody, BytesForEachMessageAndLog)
{
  MailScripts scripts;
  const std::string big_msg(1 << 20, 'm'), big_log = std::string(1 << 20, 'l') + "\n";
  struct Case {
    const char *what;
    const char *msg;
    const char *log;
    int result;
    std::string body;
  } cases[] = {
      {"a line and a two-line log, neither ended", "msg", "l1\nl2", 0, "msg\n\n" + Separator + "l1\nl2\n"},
      {"a log ended by a newline gets none added", "msg", "l1\nl2\n", 0, "msg\n\n" + Separator + "l1\nl2\n"},
      {"an ended message gets none added", "msg\n", "l1", 0, "msg\n\n" + Separator + "l1\n"},
      {"the comment window's log of one blank", "msg", " ", 0, "msg\n\n" + Separator + " \n"},
      {"no log", "two\nlines", nullptr, 0, "two\nlines\n"},
      {"an empty log counts as none", "msg", "", 0, "msg\n"},
      {"no message", nullptr, "l1", 3, "<no file>"},
      {"an empty message", "", "l1", 3, "<no file>"},
      {"a megabyte of each", big_msg.c_str(), big_log.c_str(), 0, big_msg + "\n\n" + Separator + big_log},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int result = -1;
    const std::string body = body_of(c.msg, c.log, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(body == c.body) << body.size() << " bytes, " << c.body.size() << " wanted";
  }
  EXPECT_EQ(scripts.tmp_files(), 0u);

  // A directory nothing can be created in (not even by root).
  setenv("QUARN_TMP", "/proc/self", 1);
  char *name = nullptr;
  EXPECT_EQ(WriteEmailBodyFile("msg", nullptr, &name, QN_MODE_LOCAL), 1);
  EXPECT_EQ(name, nullptr);
}

// Each of recipient, subject and copy reaches the script as one argument,
// unchanged, and runs nothing; the body file is the fourth argument, left
// out when there is none.
TEST(MailScript, ArgumentsArriveWholeAndRunNothing)
{
  MailScripts scripts;
  const std::string cwd = fs::current_path().string();
  qntest::TempDir here("qnhere");
  fs::current_path(here.path());
  const std::string hostile = "a'b; `touch x` $y \"q\"\n$(touch z)";
  const std::string body = scripts.tmp() + "/QUARNbody";
  qntest::write_file(body, "the body\n");
  EXPECT_EQ(SendEmailCompose(QN_MODE_LOCAL, hostile.c_str(), "c'c;$y", "s`s`\nnext", body.c_str(), 1), 0);
  EXPECT_EQ(scripts.args(), (std::vector<std::string>{"qn_mail_comments", hostile, "s`s`\nnext", "c'c;$y", body}));
  EXPECT_EQ(scripts.body(), "the body\n");
  EXPECT_FALSE(fs::exists(here.file("x")));
  EXPECT_FALSE(fs::exists(here.file("z")));

  // No file: three arguments; null copy and subject are one blank each.
  scripts.forget();
  EXPECT_EQ(SendEmailCompose(QN_MODE_LOCAL, "to@x", nullptr, nullptr, " ", 1), 0);
  EXPECT_EQ(scripts.args(), (std::vector<std::string>{"qn_mail_comments", "to@x", " ", " "}));
  scripts.forget();
  EXPECT_EQ(SendEmailCompose(QN_MODE_LOCAL, "to@x", "", "s", nullptr, 0), 0);
  EXPECT_EQ(scripts.args(), (std::vector<std::string>{"qn_mail_message", "to@x", "s", ""}));

  // No recipient: 2 and nothing runs.
  scripts.forget();
  EXPECT_EQ(SendEmailCompose(QN_MODE_LOCAL, "", "c", "s", body.c_str(), 1), 2);
  EXPECT_EQ(SendEmailCompose(QN_MODE_LOCAL, nullptr, "c", "s", body.c_str(), 1), 2);
  EXPECT_FALSE(scripts.ran());

  // The script's status comes back as the shell's.
  setenv("EXIT_WITH", "3", 1);
  const int status = SendEmailCompose(QN_MODE_LOCAL, "to@x", "c", "s", body.c_str(), 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  unsetenv("EXIT_WITH");
  fs::current_path(cwd);
}

class ComposeWindow : public ::testing::Test {
 protected:
  ComposeWindow()
      : app_(x_, {"-xrm", "*ComposeTo.value: help@site.example", "-xrm", "*ComposeLogSubject.value: Log Out",
                  "-xrm", "*ComposeCommentSubject.value: Comments", "-xrm", "*ComposeCc.value: "})
  {
  }

  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    Error_log = nullptr;
    Compose_log_w1 = nullptr;
    Compose_comment_w1 = nullptr;
    main_ = app_.shell("main");
    XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 200, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }

  bool up(const char *name = "Compose")
  {
    return app_.pump([&] { return app_.dump().viewable(name); });
  }
  bool down(compose_w1_objects *rec)
  {
    return app_.pump([&] { return !app_.viewable(rec->w1); });
  }
  static std::string text(Widget w)
  {
    char *t = QnGetString(w);
    std::string s = t != nullptr ? t : "";
    free(t);
    return s;
  }
  // The Ok button of the record's window pressed for real.
  void press(compose_w1_objects *rec, const char *button)
  {
    ProbeDump d = app_.dump();
    for (const ProbeWidget *w : d.all_named(button))
      if (w->path.size() > 2 && w->path[w->path.size() - 2] == "EsRow" && w->viewable()) {
        x_.click(w->center());
        return;
      }
    ADD_FAILURE() << "no " << button << " in " << XtName(rec->w1);
  }
  // The open notice's message, then its button with the label given.
  void answer(ModalScript &script, std::string *message, const std::string &label)
  {
    script.then("a notice shows", [this, message, label] {
      ProbeDump d = app_.dump();
      for (const ProbeWidget *w : d.all_named("Notice"))
        if (w->viewable())
          for (const ProbeWidget &b : d.widgets())
            if (b.viewable() && b.get("label") == label && b.path.size() > w->path.size() &&
                std::equal(w->path.begin(), w->path.end(), b.path.begin())) {
              *message = w->get("message");
              x_.click(b.center());
              return true;
            }
      return false;
    });
  }
  // Presses Ok and answers the notice that says why nothing was sent.
  std::string refused(compose_w1_objects *rec)
  {
    std::string message;
    ModalScript script(app_);
    answer(script, &message, "Continue");
    script.start();
    press(rec, "Ok");
    EXPECT_TRUE(app_.pump([&] { return script.finished(); }, 20000));
    app_.drain();
    return message;
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_;
  Widget main_ = nullptr;
};

TEST_F(ComposeWindow, TheWindowsWidgetsAndDefaults)
{
  compose_w1_objects *log = CreateCompose(main_, 1);
  EXPECT_EQ(log->in_progress, 0);
  EXPECT_EQ(log->include_env, 1);
  EXPECT_EQ(log->t_bcc, nullptr);
  EXPECT_STREQ(log->default_to, "help@site.example");
  EXPECT_STREQ(log->default_subj, "Log Out");
  EXPECT_STREQ(log->default_cc, "");
  QnShowItem(log->w1);
  ASSERT_TRUE(up());
  ProbeDump d = app_.dump();
  const ProbeWidget *shell = d.named("Compose");
  EXPECT_EQ(shell->get("class"), "XmDialogShell");
  EXPECT_EQ(shell->get("title"), "Compose");
  EXPECT_EQ(d.parent(shell)->name(), "main");
  for (const char *name : {"To:", "ComposeTo", "Subject:", "ComposeLogSubject", "Cc:", "ComposeCc",
                           "Log output...", "Tell us what happened...", "EsRow"})
    EXPECT_NE(d.at({"Compose", "ComposeForm", name}), nullptr) << name;
  for (const char *name : {"Ok", "Cancel", "Help"})
    EXPECT_NE(d.at({"Compose", "ComposeForm", "EsRow", name}), nullptr) << name;
  EXPECT_EQ(d.named("To:")->num("w"), 100);
  EXPECT_EQ(d.named("ComposeError")->num("columns"), 80);
  EXPECT_EQ(d.named("ComposeError")->num("rows"), 8);
  EXPECT_EQ(d.named("ComposeError")->get("editable"), "0");
  EXPECT_EQ(d.named("ComposeText")->get("editable"), "1");
  Boolean wrap = False, horizontal = True;
  XtVaGetValues(log->text, XmNwordWrap, &wrap, nullptr);
  XtVaGetValues(log->text, XmNscrollHorizontal, &horizontal, nullptr);
  EXPECT_TRUE(wrap);
  EXPECT_FALSE(horizontal);
  // Each field right of its label, on its line.
  const ProbeWidget *label = d.named("Subject:"), *field = d.named("ComposeLogSubject");
  EXPECT_EQ(field->num("x"), label->num("x") + 100 + 5);
  EXPECT_LT(field->num("y"), label->num("y") + label->num("h"));
  // The window manager's close cancels: down, and no longer composing.
  log->in_progress = 1;
  x_.wm_close(std::stoul(shell->get("win"), nullptr, 16));
  ASSERT_TRUE(down(log));
  EXPECT_EQ(log->in_progress, 0);

  compose_w1_objects *comment = CreateCompose(main_, 0);
  EXPECT_EQ(comment->error_txt, nullptr);
  EXPECT_STREQ(comment->default_subj, "Comments");
  QnShowItem(comment->w1);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(comment->w1); }));
  d = app_.dump();
  const ProbeWidget *second = nullptr;
  for (const ProbeWidget *w : d.all_named("Compose"))
    if (w->viewable())
      second = w;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(d.all_named("ComposeError").size(), 1u); // the log window's only
  // Alone in its window, the message area is as wide as it asks.
  int columns = 0;
  for (const ProbeWidget *w : d.all_named("ComposeText"))
    if (w->viewable())
      columns = static_cast<int>(w->num("columns"));
  EXPECT_EQ(columns, 72);
  EXPECT_NE(d.named("Your questions/comments..."), nullptr);
  EXPECT_NE(d.named("ComposeCommentSubject"), nullptr);
}

// Ok sends from the comment window: four arguments, the body with its line
// of one blank, the file gone afterwards, the window closed, "Email sent."
// shown in the Error Log.
TEST_F(ComposeWindow, OkSendsAndSaysSoInTheErrorLog)
{
  MailScripts scripts;
  CreateErrorLog(main_);
  ShowErrorLog();
  ASSERT_FALSE(XtIsManaged(Error_log->l_mail_sent));
  ShowCompose(0);
  ASSERT_TRUE(up());
  compose_w1_objects *rec = Compose_comment_w1;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->in_progress, 1);
  XmTextSetString(rec->text, const_cast<char *>("a question"));
  press(rec, "Ok");
  ASSERT_TRUE(down(rec));
  EXPECT_EQ(rec->in_progress, 0);
  const std::vector<std::string> args = scripts.args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "qn_mail_comments");
  EXPECT_EQ(args[1], "help@site.example");
  EXPECT_EQ(args[2], "Comments");
  EXPECT_EQ(args[3], "");
  EXPECT_EQ(fs::path(args[4]).parent_path().string(), scripts.tmp());
  EXPECT_EQ(scripts.body(), "a question\n\n" + Separator + " \n");
  EXPECT_FALSE(fs::exists(args[4]));
  EXPECT_TRUE(XtIsManaged(Error_log->l_mail_sent));

  // An empty message: three arguments and no body file.
  scripts.forget();
  ShowCompose(0);
  ASSERT_TRUE(up());
  EXPECT_EQ(text(rec->text), "");
  press(rec, "Ok");
  ASSERT_TRUE(down(rec));
  EXPECT_EQ(scripts.args(), (std::vector<std::string>{"qn_mail_comments", "help@site.example", "Comments", ""}));
  EXPECT_FALSE(scripts.has_body());
  EXPECT_EQ(scripts.tmp_files(), 0u);
}

// Nothing the user typed is lost without a word: no recipient, a body that
// cannot be written and a failing script each keep the window, its text
// and its composing state, and say why.
TEST_F(ComposeWindow, AMailThatCannotGoKeepsTheText)
{
  MailScripts scripts;
  CreateErrorLog(main_);
  ShowErrorLog();
  ShowCompose(0);
  ASSERT_TRUE(up());
  compose_w1_objects *rec = Compose_comment_w1;
  XmTextSetString(rec->text, const_cast<char *>("keep me"));

  QnSetString(rec->t_to, "");
  EXPECT_EQ(refused(rec), "Please enter a recipient.");
  EXPECT_FALSE(scripts.ran());

  QnSetString(rec->t_to, "help@site.example");
  setenv("QUARN_TMP", "/proc/self", 1);
  EXPECT_EQ(refused(rec), "The mail text could not be written.");
  EXPECT_FALSE(scripts.ran());
  setenv("QUARN_TMP", scripts.tmp().c_str(), 1);

  setenv("EXIT_WITH", "5", 1);
  EXPECT_EQ(refused(rec), "The mail could not be sent (status 5).");
  EXPECT_TRUE(scripts.ran());
  unsetenv("EXIT_WITH");
  EXPECT_EQ(scripts.tmp_files(), 0u);

  EXPECT_TRUE(app_.viewable(rec->w1));
  EXPECT_EQ(rec->in_progress, 1);
  EXPECT_EQ(text(rec->text), "keep me");
  EXPECT_FALSE(XtIsManaged(Error_log->l_mail_sent));

  // Then it goes.
  scripts.forget();
  press(rec, "Ok");
  ASSERT_TRUE(down(rec));
  EXPECT_EQ(scripts.body(), "keep me\n\n" + Separator + " \n");
}

// A window built with include_env 0 sends through the other script.
TEST_F(ComposeWindow, AWindowWithoutTheEnvironmentUsesTheMessageScript)
{
  MailScripts scripts;
  compose_w1_objects *rec = CreateCompose(main_, 0);
  rec->include_env = 0;
  rec->in_progress = 1;
  QnShowItem(rec->w1);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(rec->w1); }));
  XmTextSetString(rec->text, const_cast<char *>("activity"));
  press(rec, "Ok");
  ASSERT_TRUE(down(rec));
  const std::vector<std::string> args = scripts.args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "qn_mail_message");
  EXPECT_EQ(scripts.body(), "activity\n\n" + Separator + " \n");
}

// The log window from the Details Log: opening it again while composing
// asks; No keeps everything, Yes brings back the defaults, clears the
// message and takes the log anew. A disconnect ends the composing, and
// the next opening asks nothing.
TEST_F(ComposeWindow, ReopeningAsksAndADisconnectEndsTheComposing)
{
  CreateDetailsLog(main_);
  XmTextSetString(Details_log->text, const_cast<char *>("first log\n"));
  ShowDetailsLog();
  ShowDetailsCompose(1);
  ASSERT_TRUE(up());
  compose_w1_objects *rec = Compose_log_w1;
  EXPECT_EQ(text(rec->error_txt), "first log\n");
  QnSetString(rec->t_to, "someone@else");
  XmTextSetString(rec->text, const_cast<char *>("what I typed"));
  XmTextSetString(Details_log->text, const_cast<char *>("second log\n"));

  std::string message;
  {
    ModalScript script(app_);
    answer(script, &message, "No");
    script.start();
    ShowDetailsCompose(1);
    EXPECT_TRUE(script.finished());
  }
  EXPECT_EQ(message, "You are actively composing a log.\nWould you like to destroy it?");
  EXPECT_EQ(text(rec->t_to), "someone@else");
  EXPECT_EQ(text(rec->text), "what I typed");
  EXPECT_EQ(text(rec->error_txt), "first log\n");
  {
    ModalScript script(app_);
    answer(script, &message, "Yes");
    script.start();
    ShowDetailsCompose(1);
    EXPECT_TRUE(script.finished());
  }
  EXPECT_EQ(text(rec->t_to), "help@site.example");
  EXPECT_EQ(text(rec->t_subj), "Log Out");
  EXPECT_EQ(text(rec->text), "");
  EXPECT_EQ(text(rec->error_txt), "second log\n");
  EXPECT_EQ(rec->in_progress, 1);

  ShowCompose(0);
  ASSERT_TRUE(app_.pump([&] { return Compose_comment_w1 != nullptr && app_.viewable(Compose_comment_w1->w1); }));
  dismiss_compose_panel();
  ASSERT_TRUE(down(rec));
  ASSERT_TRUE(down(Compose_comment_w1));
  EXPECT_EQ(rec->in_progress, 0);
  EXPECT_EQ(Compose_comment_w1->in_progress, 0);
  // No question now: the window opens at once, from its defaults.
  QnSetString(Compose_comment_w1->t_to, "typed before");
  ShowCompose(0);
  EXPECT_EQ(text(Compose_comment_w1->t_to), "help@site.example");
  EXPECT_TRUE(app_.pump([&] { return app_.viewable(Compose_comment_w1->w1); }));
}

} // namespace

namespace {

// A megabyte of message and of log goes through the log window whole.
TEST_F(ComposeWindow, AMegabyteOfMessageAndLogGoesWhole)
{
  MailScripts scripts;
  CreateErrorLog(main_);
  std::string log;
  for (int i = 0; log.size() < (1u << 20); i++)
    log += "log line " + std::to_string(i) + " " + std::string(60, 'l') + "\n";
  std::string msg;
  for (int i = 0; msg.size() < (1u << 20); i++)
    msg += "word" + std::to_string(i) + (i % 12 == 11 ? "\n" : " ");
  XmTextSetString(Error_log->text, log.data());
  ShowErrorLog();
  ShowCompose(1);
  ASSERT_TRUE(up());
  compose_w1_objects *rec = Compose_log_w1;
  XmTextSetString(rec->text, msg.data());
  press(rec, "Ok");
  ASSERT_TRUE(app_.pump([&] { return !app_.viewable(rec->w1); }, 60000));
  const std::string body = scripts.body();
  const std::string want = msg + (msg.back() == '\n' ? "" : "\n") + "\n" + Separator + log;
  EXPECT_TRUE(body == want) << body.size() << " bytes, " << want.size() << " wanted";
  EXPECT_EQ(scripts.tmp_files(), 0u);
  EXPECT_TRUE(XtIsManaged(Error_log->l_mail_sent));
}

} // namespace
