// The "Which Issue?" dialog of the real Issues program against the login
// manager, central server, server_kid and issues_kid, under mwm: opened from
// the menu's Ctrl+i and the tool bar, a number typed through XTest turned
// into the issue's name and its window opened or raised, the numbers that
// name no listed issue, and the ways of closing it. The group "++ISSUES++"
// holds 50 live issues named with the prefix "I".
#include "issues_gui_rig.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::TempDir;
using qntest::write_file;

// Three attribute lines, with tabs between the kind, the name and the size or choices.
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,High\n";
// SetUp waits for exactly this many rows in the main list, and Issues + 1 = 51 is the first number
// past the end in NumbersThatNameNoListedIssue. It must stay at 42 or more, because a test reads
// names_[41].
const int Issues = 50;
const long Base = 1700000000;

// The widget of that name inside the top-level window whose path starts
// with the shell of the name given, or NULL.
const ProbeWidget *in_shell(const ProbeDump &d, const std::string &shell, const std::string &name)
{
  // The shell's name may stand anywhere in the path, and the first match in dump order is returned
  // whether it shows or not, so a caller that cares tests viewable() itself.
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == name && std::find(w.path.begin(), w.path.end(), shell) != w.path.end())
      return &w;
  return nullptr;
}

// The number of viewable top-level windows with that title.
int windows_titled(const ProbeDump &d, const std::string &title)
{
  int n = 0;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.has("icon") && w.viewable())
      n++;
  return n;
}

// An empty string stands for no notice, and answer_notice() waits for it to learn that the box has
// gone.
std::string notice_text(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.has("message") && w.viewable())
      return w.get("message");
  return "";
}

class WhichNumber : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group("++ISSUES++");
    write_file(group + "/Tables/Attributes", Attributes);
    // Issue numbers start at 1 and names_ at 0, so names_[n - 1] is issue n: names_[41] is number
    // 42.
    for (int n = 1; n <= Issues; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      names_.push_back(name);
      write_file(group + "/Info/" + name, issue_info(n, false, Base));
      write_file(group + "/Latest/" + name + ".1", "problem of " + std::to_string(n) + "\n");
      write_file(group + "/Latest/" + name + ".2", "solution\n");
    }
    mkdir((rig_.u.home + "/help").c_str(), 0755);
    write_file(rig_.u.home + "/help/Issues_which_number.help", "type an issue number\n");
    // The issue files are in place before the servers start. A fatal failure inside the helper
    // leaves just the helper, so the macro is needed to end SetUp too.
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.set("QUARN_HOME", rig_.u.home);
    env_.unset("QUARN_HELP_DIR");
    app_ = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe, "-debug"},
                                    env_, home_.path());
    ASSERT_TRUE(app_->start());
    ProbeDump d;
    // Numbers are looked up among the listed issues, so a test must not begin until the list holds
    // its 50 rows.
    ASSERT_TRUE(app_->wait_for(
        [](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == static_cast<size_t>(Issues);
        },
        &d, 60000))
        << app_->err() << d.text();
  }

  void TearDown() override
  {
    if (app_ != nullptr)
      app_->stop();
    struct passwd *pw = getpwuid(geteuid());
    unlink((std::string("/tmp/.QUARN.SHELF.") + (pw != nullptr ? pw->pw_name : "")).c_str());
  }

  ProbeDump now()
  {
    ProbeDump d;
    EXPECT_TRUE(app_->dump(&d));
    return d;
  }
  ProbeDump wait(const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    // A timeout is recorded but does not end the test: the last dump is still returned. The
    // condition runs once more on it to decide about a screenshot, so it must give the same answer
    // twice for one dump.
    ProbeDump d;
    EXPECT_TRUE(app_->wait_for(until, &d)) << what << "\n" << app_->err() << "\n" << d.text();
    if (!until(d))
      x_.screenshot(what);
    return d;
  }
  static bool dialog_up(const ProbeDump &p)
  {
    const ProbeWidget *f = p.named("IssueName");
    return f != nullptr && f->viewable();
  }
  std::string field(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("IssueName");
    return f != nullptr ? f->get("value") : "<none>";
  }
  // The field emptied by keys and the text typed into it.
  void enter(const std::string &text)
  {
    // The dump is taken once, so the loop's bound stays fixed while the field shrinks: with "12"
    // in it, End puts the cursor last and four BackSpaces follow, two to spare. Typing waits until
    // the field reads empty, or old text would mix with the new.
    ProbeDump d = now();
    const ProbeWidget *f = d.named("IssueName");
    ASSERT_NE(f, nullptr);
    x_.click(f->center());
    x_.key("End");
    for (size_t i = 0; i < field(d).size() + 2; i++)
      x_.key("BackSpace");
    wait([](const ProbeDump &p) { return p.named("IssueName")->get("value").empty(); }, "the field emptied");
    x_.type(text);
  }
  void answer_notice(const std::string &message)
  {
    ProbeDump d = wait([&](const ProbeDump &p) {
      const ProbeWidget *ok = p.at({"Notice", "OK"});
      return ok != nullptr && ok->viewable() && notice_text(p) == message;
    }, "the notice " + message);
    EXPECT_EQ(notice_text(d), message);
    if (const ProbeWidget *ok = d.at({"Notice", "OK"}))
      x_.click(ok->center());
    // This wait matters where the same message comes several times running: a box still up from
    // one number would be taken for the answer to the next.
    wait([](const ProbeDump &p) { return notice_text(p).empty(); }, "the notice answered");
  }
  void open_by_ctrl_i()
  {
    // A key goes to the window with the keyboard focus, so the click comes first. The temporary
    // dump lives to the end of the statement, long enough for the pointer taken from it.
    x_.click(now().all_named("Label136")[0]->center());
    x_.key("ctrl+i");
    wait(dialog_up, "the dialog from Ctrl+i");
  }

  // Members are destroyed in reverse order, so the program goes before its home directory, the
  // display and the servers it uses.
  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::unique_ptr<GuiApp> app_;
  std::vector<std::string> names_;
};

TEST_F(WhichNumber, ANumberOpensItsIssueAndAgainRaisesIt)
{
  open_by_ctrl_i();
  ProbeDump d = now();
  const ProbeWidget *shell = d.parent(in_shell(d, "WhichNumber", "MainForm"));
  ASSERT_NE(shell, nullptr) << d.text();
  EXPECT_EQ(shell->name(), "WhichNumber");
  EXPECT_EQ(shell->get("title"), "Which Issue?");
  EXPECT_EQ(in_shell(d, "WhichNumber", "MainForm")->num("w"), 285);
  EXPECT_EQ(in_shell(d, "WhichNumber", "Issue number:")->get("label"), "Issue number:");
  EXPECT_EQ(d.named("IssueName")->num("columns"), 16);
  const ProbeWidget *row = in_shell(d, "WhichNumber", "EsRow");
  ASSERT_NE(row, nullptr);
  for (const char *b : {"Apply", "Cancel", "Help"}) {
    const ProbeWidget *w = in_shell(d, "WhichNumber", b);
    ASSERT_NE(w, nullptr) << b;
    EXPECT_EQ(d.parent(w), row) << b;
    EXPECT_TRUE(w->viewable()) << b;
  }
  const ProbeWidget *help = in_shell(d, "WhichNumber", "Help");
  // The shell reaches from the row's left edge to Help's right edge, plus 10. With the row at x 5
  // and Help at x 205 and 70 wide, that would be 205 - 5 + 70 + 10 = 280.
  EXPECT_EQ(shell->num("w"), help->num("x") - row->num("x") + help->num("w") + 10);
  EXPECT_EQ(field(d), "");

  // The focus is in the field: typed at once, with Return.
  const std::string name = names_[41];
  // The characters that are not digits are dropped: "#42x" gives 42, and the field then shows the
  // issue's full name in place of what was typed.
  x_.type("#42x");
  x_.key("Return");
  d = wait([&](const ProbeDump &p) { return windows_titled(p, "Issue " + name) == 1; }, "issue 42's window");
  EXPECT_EQ(field(d), name);
  EXPECT_EQ(name.substr(0, 1), "I");
  EXPECT_NE(name.find("42"), std::string::npos);
  EXPECT_TRUE(d.named("IssueName")->viewable());
  // The issue window moved aside, off the dialog.
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == "Issue " + name)
      x_.move_window(std::stoul(w.get("win"), nullptr, 16), 600, 0);
  d = wait([&](const ProbeDump &p) {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == "Issue " + name)
        return w.num("x") >= 600;
    return false;
  }, "issue 42's window aside");

  // Apply with the name still there raises the same window, no second one.
  d = now();
  x_.click(in_shell(d, "WhichNumber", "Apply")->center());
  // Then digits among letters and blanks open issue 7.
  enter("x 0 7 y");
  // The digits are joined across the blank, 0 and 7 to 07, which is number 7 and so names_[6]. The
  // windows of issue 42 are counted after this one is up; a second one from Apply would make that
  // count 2.
  x_.key("Return");
  d = wait([&](const ProbeDump &p) { return windows_titled(p, "Issue " + names_[6]) == 1; }, "issue 7's window");
  EXPECT_EQ(windows_titled(d, "Issue " + name), 1);
  EXPECT_EQ(field(d), names_[6]);
}

TEST_F(WhichNumber, NumbersThatNameNoListedIssue)
{
  open_by_ctrl_i();
  // Far more digits than a 64-bit integer holds, so a conversion that wrapped or was cut off could
  // land on a listed number. The others are below the first issue, far above the last, without
  // digits, and 51, one past the end.
  const std::string digits200(200, '4');
  for (const std::string &typed : {std::string("0"), std::string("1000000"), std::string("abc"),
                                   std::to_string(Issues + 1), digits200}) {
    SCOPED_TRACE(typed.substr(0, 20));
    enter(typed);
    x_.key("Return");
    answer_notice("Invalid Issue number specified.");
    ProbeDump d = wait([&](const ProbeDump &p) { return field(p).empty(); }, "the field emptied");
    EXPECT_TRUE(dialog_up(d));
    EXPECT_EQ(windows_titled(d, "Issue " + names_[0]), 0);
  }
  // Apply gives the same answer.
  enter("");
  x_.click(in_shell(now(), "WhichNumber", "Apply")->center());
  answer_notice("Invalid Issue number specified.");
}

TEST_F(WhichNumber, CancelEscapeAndTheWindowManagerEmptyTheFieldAndCloseIt)
{
  // Three ways out, each after something was typed; the tool bar button
  // and Ctrl+i open it again empty.
  for (int way = 0; way < 3; way++) {
    SCOPED_TRACE(way);
    if (way == 1) {
      ProbeDump d = now();
      x_.click(d.all_named("Label136")[0]->center());
      x_.click(d.named("IssueNum")->center());
      wait(dialog_up, "the dialog from the tool bar");
    } else {
      open_by_ctrl_i();
    }
    // From the second round on, this also shows that the 12 typed in the round before did not
    // survive the closing.
    EXPECT_EQ(field(now()), "");
    enter("12");
    ProbeDump d = wait([&](const ProbeDump &p) { return field(p) == "12"; }, "12 typed");
    if (way == 0)
      x_.click(in_shell(d, "WhichNumber", "Cancel")->center());
    else if (way == 1)
      x_.key("Escape");
    else
      x_.wm_close(std::stoul(d.parent(in_shell(d, "WhichNumber", "MainForm"))->get("win"), nullptr, 16));
    d = wait([](const ProbeDump &p) { return !dialog_up(p); }, "the dialog down");
    EXPECT_EQ(field(d), "");
  }

  // Its Help opens its help file.
  open_by_ctrl_i();
  ProbeDump d = now();
  x_.click(in_shell(d, "WhichNumber", "Help")->center());
  d = wait([](const ProbeDump &p) {
    for (const ProbeWidget *t : p.all_named("text"))
      if (t->viewable() && t->get("value") == "type an issue number\n")
        return true;
    return false;
  }, "the help window");
}

} // namespace
