// The File Attachments panel of the real Issues program under mwm, against
// the real login manager, central server, server_kid, issues_kid and the
// version-control daemon on CSSC: its rows and buttons in review and while
// modifying, the pending additions and removals with their notices, Ok and
// Cancel, and a modification that carries the pending changes out. Evidence:
// the probe, the program's error output, the files of the server host and
// what the group's before-script recorded.
#include "issue_window_probe.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstdio>
#include <regex>
#include <sstream>

#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_attr_types.h"
#include "summary_netform.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "client_server.h"
#include "command_log.h"
#include "tool_agent_rig.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed,Closed\nONE_OF_MANY\tPriority\tLow,High\n";
const char Group_name[] = "++ISSUES++";
const char Stamp[] = "2026/01/02,03:04:05";
const char Pending_add[] = "**Add Pending**";
const char Pending_remove[] = "**Delete Pending**";

std::string info(int n, const std::string &title)
{
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t3\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\t" +
         title + "\nATTRIBUTE\tPriority\t\tLow\n";
}

// The before-script: its name, its action, and every line of the change
// logs it finds in its working directory (not of the copies the agent keeps
// beside them).
const char Change_log_recorder[] = "#!/bin/sh\n"
                                   "n=$(basename \"$0\")\n"
                                   "{ echo \"$n|$QUARN_ACTION\"\n"
                                   "  for f in *_AttachChngLog_*; do\n"
                                   "    case \"$f\" in *.bak) ;; *) [ -f \"$f\" ] && sed 's/^/log|/' \"$f\";; esac\n"
                                   "  done\n"
                                   "} >> \"$RECORD\"\n"
                                   "exit 0\n";

// A panel row as the program formats it with a name width of n.
std::string row(const std::string &name, const std::string &user, const std::string &stamp, int n)
{
  char buf[512];
  const std::string format = "%-" + std::to_string(n) + "." + std::to_string(n) + "s %-10.10s %-20.20s";
  snprintf(buf, sizeof buf, format.c_str(), name.c_str(), user.c_str(), stamp.c_str());
  return buf;
}

class FileAttachments : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group_name);
    chmod((group_ + "/Info").c_str(), 0750);
    write_file(group_ + "/Tables/Attributes", Attributes);
    scripts_ = rig_.u.root() + "/scripts";
    write_file(scripts_ + "/before.sh", Change_log_recorder, 0755);
    for (const char *name : {"after.sh", "qn_issue_mod_mail", "qn_issue_print"})
      write_file(scripts_ + "/" + name, "#!/bin/sh\nexit 0\n", 0755);
    write_file(group_ + "/Tables/Actions",
               "MODIFY.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ + "/after.sh\n");
    record_ = rig_.u.root() + "/record";
    for (int n : {1234, 2}) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group_name);
      names_.push_back(name);
      write_file(group_ + "/Info/" + names_.back(), info(n, "title of " + std::to_string(n)));
      write_file(group_ + "/Latest/" + names_.back() + ".1", "the problem\n");
      write_file(group_ + "/Latest/" + names_.back() + ".2", "");
    }
    // The first issue's stored attachments: a twelve-character name, a
    // plain one and a hand-written line naming no file of the directory.
    dir_ = group_ + "/Attachments/" + names_[0];
    write_file(dir_ + "/longname.txt", "long\n");
    write_file(dir_ + "/y.txt", "why\n");
    write_file(dir_ + "/qnAttachManifest", std::string("# Updated [") + Stamp + "] by user [old]\n#\n" +
                                               "longname.txt\told\t" + Stamp + "\t\ny.txt\told\t" + Stamp +
                                               "\t\n../x\told\t" + Stamp + "\t\n");
    write_file(dir_ + "/qnAttachHistory", std::string("ADD   \ty.txt\told\t") + Stamp + "\t/old/y.txt\n");
    manifest_before_ = read_file(dir_ + "/qnAttachManifest");
    // The files to attach, in the program's working directory, where the
    // chooser opens.
    write_file(home_.path() + "/x.pdf", std::string("%PDF-1.4\n\0\x01\x02\xff binary\n", 22));
    write_file(home_.path() + "/qnAttachManifest", "not mine\n");
    write_file(home_.path() + "/y.txt", "another y\n");
    write_file(home_.path() + "/longname.txt", "a new long\n");
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The servers up and the first issue stored at 1.1.
  void start_servers()
  {
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_EQ(qn_set_group(Group_name), 0);
    ASSERT_EQ(qntest::join_server(rig_), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig_.u.root() + "/seed";
    write_file(src + "/" + names_[0], info(1234, "title of 1234") + "\n" + QN_PROBLEM_SEPARATOR +
                                          "\nthe problem\n" + QN_SOLUTION_SEPARATOR + "\n");
    EXPECT_EQ(perform_intro(sock, 0, names_[0].c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    vcs_daemon_disconnect(sock);
    unlink(log_filename());
    qntest::leave_server();
    // The introduction wrote the Info file anew.
    write_file(group_ + "/Info/" + names_[0], info(1234, "title of 1234"));

    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    env_.set("RECORD", record_);
    env_.set("PATH", scripts_ + ":" + env_.get("PATH"));
    user_ = env_.get("USER");
  }

  // The program of the test's account, or of another account (its user
  // and its home) when other_uid is set.
  std::unique_ptr<GuiApp> start(int name_length = 32, uid_t other_uid = 0, gid_t other_gid = 0,
                                const std::string &other_user = "", const std::string &other_home = "")
  {
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug", "-xrm",
                                     "*fileAttachFilenameLength: " + std::to_string(name_length)};
    Env env = env_;
    std::string home = home_.path();
    if (other_uid != 0) {
      args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(other_uid),
                                 "--regid=" + std::to_string(other_gid), "--clear-groups", "--"});
      env.set("USER", other_user).set("LOGNAME", other_user).set("QUARN_USER", other_user).set("HOME", other_home);
      home = other_home;
    }
    auto app = std::make_unique<GuiApp>(x_, args, env, home);
    if (other_uid != 0) {
      // Its probe writes into the test's directory.
      const std::string dir = app->probe_file().substr(0, app->probe_file().rfind('/'));
      chmod(dir.c_str(), 0777);
    }
    EXPECT_TRUE(app->start());
    ProbeDump d;
    EXPECT_TRUE(app->wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == names_.size();
        },
        &d, 60000))
        << app->err() << app->out() << d.text();
    return app;
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }

  // The frame the window manager put around a window.
  ::Window frame_of(unsigned long win)
  {
    ::Window root = 0, parent = win, *kids = nullptr;
    unsigned int n = 0;
    for (::Window at = win; XQueryTree(x_.x(), at, &root, &parent, &kids, &n) != 0; at = parent) {
      if (kids != nullptr)
        XFree(kids);
      if (parent == root)
        return at;
    }
    return win;
  }

  // Moves a top-level window and waits until its first child stands there.
  void place_shell(GuiApp &app, const std::string &child, int at_x, int at_y)
  {
    ProbeDump d = now(app);
    const ProbeWidget *form = d.named(child);
    ASSERT_NE(form, nullptr) << child;
    const ProbeWidget *shell = d.parent(form);
    x_.move_window(std::stoul(shell->get("win"), nullptr, 16), at_x, at_y);
    long last_x = -1, last_y = -1;
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *f = p.named(child);
      if (f == nullptr || !f->viewable())
        return false;
      const bool steady = f->num("x") == last_x && f->num("y") == last_y;
      last_x = f->num("x");
      last_y = f->num("y");
      return steady && f->num("x") >= at_x && f->num("y") >= at_y;
    }, "placing " + child);
  }

  // A bare spot of a window's form: its lower left corner. The upper left
  // one belongs to the menu bar where a window has one, and a press there
  // puts the bar into menu mode: it grabs the pointer, and the next click
  // only ends that mode (a row click was lost, or turned into taking the
  // row's selection away).
  static Point bare_spot(const ProbeWidget *form)
  {
    return Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y") + form->num("h")) - 3};
  }

  // A click on a widget of the top-level window that holds the child, the
  // window raised and focused first by a click on a bare spot. The window
  // manager gives the focus on that click: until it has, a click is its
  // (after a chooser went down, a row click arrived only in part and left
  // the list without its selection).
  void click_in(GuiApp &app, const std::string &child, const std::function<Point(const ProbeDump &)> &where)
  {
    ProbeDump d = now(app);
    const ProbeWidget *form = d.named(child);
    ASSERT_NE(form, nullptr) << child;
    const ProbeWidget *shell = d.parent(form);
    const unsigned long win = std::stoul(shell->get("win"), nullptr, 16);
    XRaiseWindow(x_.x(), frame_of(win));
    XSync(x_.x(), False);
    x_.click(bare_spot(form));
    EXPECT_TRUE(x_.wait_for_focus(win)) << child << " never got the focus";
    d = now(app);
    x_.click(where(d));
  }

  void panel_press(GuiApp &app, const std::string &button)
  {
    click_in(app, "IssueFileAttach", [&](const ProbeDump &d) {
      const ProbeWidget *b = d.named("IssueFileAttach") != nullptr ? panel_widget(d, button) : nullptr;
      EXPECT_NE(b, nullptr) << button;
      return b != nullptr ? b->center() : Point{0, 0};
    });
  }

  // Selects the row. A click on the row this single-select list already has
  // selected takes the selection away, so that row is left as it is.
  void panel_row(GuiApp &app, int n)
  {
    if (now(app).named("FileAttachList")->get("selected") == std::to_string(n))
      return;
    click_in(app, "IssueFileAttach",
             [&](const ProbeDump &d) { return row_center(d.named("FileAttachList"), n); });
    wait(app, [&](const ProbeDump &p) { return p.named("FileAttachList")->get("selected") == std::to_string(n); },
         "row " + std::to_string(n) + " selected");
  }

  static const ProbeWidget *panel_widget(const ProbeDump &d, const std::string &name)
  {
    if (const ProbeWidget *w = d.at({"IssueFileAttach", name}))
      return w;
    return d.at({"IssueFileAttach", "EsRow", name});
  }

  static bool panel_up(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("IssueFileAttach");
    return f != nullptr && f->viewable();
  }

  static std::string panel_title(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("IssueFileAttach");
    return f != nullptr ? d.parent(f)->get("title") : "";
  }

  static std::vector<std::string> panel_rows(const ProbeDump &d)
  {
    const ProbeWidget *l = d.named("FileAttachList");
    return l != nullptr ? l->list("items") : std::vector<std::string>{};
  }

  // The sensitivity of Add, Remove, View, Export and History, as "10011".
  static std::string buttons(const ProbeDump &d)
  {
    std::string out;
    for (const char *b : {"FileAttachAdd", "FileAttachRemove", "FileAttachView", "FileAttachExport",
                          "FileAttachHistory"}) {
      const ProbeWidget *w = panel_widget(d, b);
      out += w != nullptr && w->num("sensitive") == 1 ? "1" : "0";
    }
    return out;
  }

  ProbeDump open_issue(GuiApp &app, const std::string &name)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    Point p = row_center(d.at({"MainList", "XmList"}), main_list_row(d, name));
    x_.double_click(p);
    wait(app, [&](const ProbeDump &q) { return window_shown(q, "Issue " + name); }, "opening " + name);
    d = now(app);
    IssueWindowWidgets w = window_titled(d, "Issue " + name);
    x_.move_window(std::stoul(w.shell->get("win"), nullptr, 16), 680, 0);
    long last_x = -1;
    return wait(app, [&](const ProbeDump &q) {
      IssueWindowWidgets at = window_titled(q, "Issue " + name);
      if (at.widgets.size() < 2 || !at.shell->viewable())
        return false;
      const bool steady = at.widgets[1]->num("x") == last_x;
      last_x = at.widgets[1]->num("x");
      return steady && last_x >= 680;
    }, "placing " + name);
  }

  void press(GuiApp &app, const std::string &title, const std::string &name)
  {
    ProbeDump d = now(app);
    IssueWindowWidgets w = window_titled(d, title);
    ASSERT_NE(w.shell, nullptr) << title;
    const ProbeWidget *target = w.named(name);
    ASSERT_NE(target, nullptr) << name;
    XRaiseWindow(x_.x(), frame_of(std::stoul(w.shell->get("win"), nullptr, 16)));
    XSync(x_.x(), False);
    const ProbeWidget *form = w.widgets[1];
    x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  ProbeDump modify(GuiApp &app, const std::string &title)
  {
    press(app, title, "Modify");
    return wait(app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; },
                "modify status");
  }

  // The issue window's attachments button, and the panel in its place.
  ProbeDump show_panel(GuiApp &app, const std::string &title)
  {
    press(app, title, "Attach");
    wait(app, panel_up, "the panel");
    place_shell(app, "IssueFileAttach", 0, 560);
    return now(app);
  }

  // The issue's window opened and modifying, with its panel shown.
  ProbeDump modify_with_panel(GuiApp &app, const std::string &name)
  {
    open_issue(app, name);
    modify(app, "Issue " + name);
    return show_panel(app, "Issue " + name);
  }

  // Waits for the notice, checks its text and answers it with the button
  // ("OK" the first, "Cancel" the second).
  void answer(GuiApp &app, const std::string &text, const std::string &button = "OK")
  {
    long last_x = -1, last_y = -1;
    ProbeDump d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *b = p.at({"Notice", button});
      if (b == nullptr || !b->viewable())
        return false;
      const bool steady = b->num("x") == last_x && b->num("y") == last_y;
      last_x = b->num("x");
      last_y = b->num("y");
      return steady;
    }, "the notice " + text);
    EXPECT_EQ(shown_notice(d), text);
    if (const ProbeWidget *b = d.at({"Notice", button}))
      x_.click(b->center());
    wait(app, [](const ProbeDump &p) { return shown_notice(p).empty(); }, "the notice answered");
  }

  // Add through the chooser, which opens in the working directory: the
  // file's row clicked, then Ok.
  void add(GuiApp &app, const std::string &file)
  {
    panel_press(app, "FileAttachAdd");
    ProbeDump d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *f = p.named("ChooserMainForm");
      const ProbeWidget *l = p.named("l_files");
      if (f == nullptr || !f->viewable() || l == nullptr)
        return false;
      return true;
    }, "the chooser up");
    // Its pattern "*.*" passes names with a dot only: the others by "*".
    if (file.find('.') == std::string::npos) {
      place_shell(app, "ChooserMainForm", 660, 560);
      click_in(app, "ChooserMainForm", [&](const ProbeDump &p) { return p.named("t_file_pattern")->center(); });
      const size_t length = now(app).named("t_file_pattern")->get("value").size();
      for (size_t i = 0; i < length; i++) {
        x_.key("BackSpace");
        x_.key("Delete");
      }
      wait(app, [&](const ProbeDump &p) { return p.named("t_file_pattern")->get("value").empty(); }, "emptied");
      x_.type("*");
      wait(app, [&](const ProbeDump &p) { return p.named("t_file_pattern")->get("value") == "*"; }, "typed *");
      x_.key("Return");
    }
    d = wait(app, [&](const ProbeDump &p) {
      std::vector<std::string> items = p.named("l_files")->list("items");
      return std::find(items.begin(), items.end(), file) != items.end();
    }, "the chooser listing " + file);
    EXPECT_EQ(now(app).named("IssueFileAttach") != nullptr ? d.parent(d.named("IssueFileAttach"))->num("busy") : -1,
              1);
    place_shell(app, "ChooserMainForm", 660, 560);
    d = now(app);
    std::vector<std::string> items = d.named("l_files")->list("items");
    const int n = static_cast<int>(std::find(items.begin(), items.end(), file) - items.begin()) + 1;
    ASSERT_LE(n, static_cast<int>(items.size())) << file;
    click_in(app, "ChooserMainForm", [&](const ProbeDump &p) { return row_center(p.named("l_files"), n); });
    wait(app, [&](const ProbeDump &p) { return p.named("l_files")->get("selected") == std::to_string(n); },
         "the file chosen");
    click_in(app, "ChooserMainForm", [&](const ProbeDump &p) {
      const ProbeWidget *ok = p.at({"ChooserMainForm", "es row", "Ok"});
      EXPECT_NE(ok, nullptr);
      return ok != nullptr ? ok->center() : Point{0, 0};
    });
  }

  // The tool bar's New Issue button.
  void new_issue(GuiApp &app)
  {
    ProbeDump d = now(app);
    const ProbeWidget *button = d.at({"ToolBar", "New Issue..."});
    ASSERT_NE(button, nullptr) << d.text();
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(button->center());
    wait(app, [&](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "the new issue's window");
  }

  // The files of the issue's attachment directory with their contents.
  std::map<std::string, std::string> attachment_files()
  {
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
      out[e.path().filename().string()] = read_file(e.path().string());
    return out;
  }

  bool main_busy(const ProbeDump &d) { return main_shell(d) != nullptr && main_shell(d)->num("busy") == 1; }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, scripts_, record_, user_, dir_, manifest_before_;
  std::vector<std::string> names_;
};

// In review: one row per manifest line, the names cut to the resource's
// width; only View and Export for a stored row and History; the rest of
// the program busy until Ok. A user whom the access list denies additions
// never sees Add, also while modifying; a new issue's window never offers
// it.
TEST_F(FileAttachments, ReviewShowsTheStoredRowsAndKeepsTheRestBusy)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start(8);
  const std::string name = names_[0], title = "Issue " + name;
  open_issue(*app, name);
  ProbeDump d = show_panel(*app, title);
  EXPECT_EQ(panel_title(d), "File Attachments for Issue I..1-234");
  EXPECT_EQ(panel_rows(d), (std::vector<std::string>{row("longname.txt", "old", Stamp, 8),
                                                     row("y.txt", "old", Stamp, 8), row("../x", "old", Stamp, 8)}));
  EXPECT_EQ(panel_rows(d)[0].substr(0, 9), "longname ");
  EXPECT_EQ(buttons(d), "00001");
  EXPECT_TRUE(main_busy(d));
  EXPECT_EQ(window_titled(d, title).shell->num("busy"), 1);
  EXPECT_EQ(d.parent(d.named("IssueFileAttach"))->num("busy"), 0);

  panel_row(*app, 1);
  EXPECT_EQ(buttons(now(*app)), "00111");
  panel_row(*app, 3);
  EXPECT_EQ(buttons(now(*app)), "00111");

  panel_press(*app, "Ok");
  d = wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  EXPECT_EQ(window_titled(d, title).shell->num("busy"), 0);

  // While modifying, Add; Remove on a selected stored row.
  modify(*app, title);
  d = show_panel(*app, title);
  EXPECT_EQ(buttons(d), "10001");
  panel_row(*app, 2);
  EXPECT_EQ(buttons(now(*app)), "11111");
  panel_press(*app, "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Cancel ends it");
  press(*app, title, "Review");
  wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "back in review");

  // A new issue's window: nothing listed, nothing offered.
  ASSERT_NO_FATAL_FAILURE(new_issue(*app));
  d = show_panel(*app, "New Issue...");
  EXPECT_EQ(panel_title(d), "File Attachments for Issue Under Construction");
  EXPECT_TRUE(panel_rows(d).empty());
  EXPECT_EQ(buttons(d), "00000");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  app->stop();

  // Denied additions: never Add.
  write_file(group_ + "/Tables/Access_list", "Issue_Add_File_Attach\tnobody_else\n");
  app = start(8);
  d = modify_with_panel(*app, name);
  EXPECT_EQ(buttons(d), "00001");
  panel_row(*app, 2);
  EXPECT_EQ(buttons(now(*app)), "01111");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  app->stop();
}

// While modifying: additions through the chooser and removals become
// pending rows; the notices for reserved, stored, pending and unusable
// names, for a second removal and for a hand-written name; a name pending
// removal may be added again. Cancel asks while rows are pending (No keeps
// them, Yes drops them); Ok keeps them for the issue, and showing the panel
// for another issue reloads it.
TEST_F(FileAttachments, PendingChangesTheirNoticesOkAndCancel)
{
  write_file(home_.path() + "/#hash", "no\n");
  write_file(home_.path() + std::string("/tab\tname"), "no\n");
  write_file(home_.path() + "/empty", "");
  write_file(home_.path() + "/qnAttachHistory", "not mine\n");
  write_file(home_.path() + "/ blank", "no\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start(8);
  const std::string name = names_[0], title = "Issue " + name;
  modify_with_panel(*app, name);

  // Remove the long name: its row rewritten at once, the cut name noted.
  panel_row(*app, 1);
  panel_press(*app, "FileAttachRemove");
  const std::string removed = row("longname.txt", user_, Pending_remove, 8);
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return panel_rows(p).at(0) == removed; }, "the removal");
  EXPECT_NE(app->err().find("WARNING - Possible list selection error [longname] [longname.txt]"), std::string::npos)
      << app->err();
  EXPECT_EQ(panel_rows(d).at(1), row("y.txt", "old", Stamp, 8));
  // Twice.
  panel_press(*app, "FileAttachRemove");
  answer(*app, "Remove operation is already pending for selected attachment");
  // The hand-written "../x": listed, never removed.
  panel_row(*app, 3);
  panel_press(*app, "FileAttachRemove");
  answer(*app, "Attachment [../x] cannot be removed: its name is not a file name (holds a '/', TAB, CR or LF)");
  EXPECT_EQ(panel_rows(now(*app)).at(2), row("../x", "old", Stamp, 8));

  // Additions.
  add(*app, "x.pdf");
  d = wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "x.pdf added");
  EXPECT_EQ(panel_rows(d).at(3), row("x.pdf", user_, Pending_add, 8));
  EXPECT_EQ(d.parent(d.named("IssueFileAttach"))->num("busy"), 0);
  const struct {
    const char *file, *notice;
  } refused[] = {
      {"qnAttachManifest", "Attachment manifest filename [qnAttachManifest] is reserved for use by Quarn; Rename "
                           "proposed file attachment"},
      {"qnAttachHistory", "Attachment history filename [qnAttachHistory] is reserved for use by Quarn; Rename "
                          "proposed file attachment"},
      {" blank", "File name [ blank] cannot be used for an attachment: begins with '#' or a blank; Rename proposed "
                 "file attachment"},
      {"x.pdf", "Specified file is already attached or attachment is pending"},
      {"y.txt", "Specified file is already attached or attachment is pending"},
      {"#hash", "File name [#hash] cannot be used for an attachment: begins with '#' or a blank; Rename proposed "
                "file attachment"},
      {"tab\tname", "File name [tab?name] cannot be used for an attachment: holds a '/', TAB, CR or LF; Rename "
                    "proposed file attachment"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.file);
    add(*app, r.file);
    answer(*app, r.notice);
    EXPECT_EQ(panel_rows(now(*app)).size(), 4u);
  }
  // The name pending removal is free again; an empty file is attached.
  add(*app, "longname.txt");
  add(*app, "empty");
  d = wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 6; }, "two more added");
  EXPECT_EQ(panel_rows(d).at(4), row("longname.txt", user_, Pending_add, 8));
  EXPECT_EQ(panel_rows(d).at(5), row("empty", user_, Pending_add, 8));
  // A pending addition offers no Remove.
  panel_row(*app, 4);
  EXPECT_EQ(buttons(now(*app)), "10001");
  const std::vector<std::string> pending = panel_rows(now(*app));

  // Cancel, No: all stays.
  panel_press(*app, "Cancel");
  answer(*app, "File attachment Add and/or Remove operations are pending.\n\nContinue and lose pending changes?",
         "Cancel");
  d = now(*app);
  EXPECT_TRUE(panel_up(d));
  EXPECT_EQ(panel_rows(d), pending);
  // Ok: down, kept; shown again for the issue, the same rows.
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d), pending);
  EXPECT_TRUE(main_busy(d));
  // Cancel, Yes: dropped; the next showing has the stored rows alone.
  panel_press(*app, "Cancel");
  answer(*app, "File attachment Add and/or Remove operations are pending.\n\nContinue and lose pending changes?");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Cancel ends it");
  d = show_panel(*app, title);
  const std::vector<std::string> stored = {row("longname.txt", "old", Stamp, 8), row("y.txt", "old", Stamp, 8),
                                           row("../x", "old", Stamp, 8)};
  EXPECT_EQ(panel_rows(d), stored);

  // Pending rows kept by Ok give way when another issue's panel is shown.
  add(*app, "x.pdf");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "x.pdf added");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  press(*app, title, "Review");
  wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "back in review");
  press(*app, title, "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed");
  open_issue(*app, names_[1]);
  d = show_panel(*app, "Issue " + names_[1]);
  EXPECT_EQ(panel_title(d), "File Attachments for Issue " + names_[1]);
  EXPECT_TRUE(panel_rows(d).empty());
  EXPECT_EQ(buttons(d), "00000");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p); }, "Ok");
  // Nothing reached the server.
  EXPECT_EQ(read_file(dir_ + "/qnAttachManifest"), manifest_before_);
  EXPECT_FALSE(qntest::file_exists(dir_ + "/x.pdf"));
  app->stop();
}

// Shown again for the same issue, the panel is as it was left: its rows,
// the selected row and the row at its top. Shown for another issue, and
// then for the first again, it lists each issue's rows afresh, none
// selected, from the first.
TEST_F(FileAttachments, ShownAgainThePanelKeepsItsViewOrListsAnotherIssueFromTheTop)
{
  // The second issue's 40 attachments: more rows than the list shows.
  const std::string second = group_ + "/Attachments/" + names_[1];
  std::string manifest = std::string("# Updated [") + Stamp + "] by user [old]\n#\n";
  std::vector<std::string> many;
  for (int i = 1; i <= 40; i++) {
    const std::string file = "file-" + std::to_string(i) + ".txt";
    write_file(second + "/" + file, file + "\n");
    manifest += file + "\told\t" + Stamp + "\t\n";
    many.push_back(row(file, "old", Stamp, 32));
  }
  write_file(second + "/qnAttachManifest", manifest);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  // The first row that shows.
  const auto top_row = [](const ProbeDump &d) {
    int pos = 0;
    return sscanf(d.named("FileAttachList")->get("rows").c_str(), "%d:", &pos) == 1 ? pos : 0;
  };
  const auto selected = [](const ProbeDump &d) { return d.named("FileAttachList")->get("selected"); };
  const auto ok = [&] {
    panel_press(*app, "Ok");
    wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  };
  const auto close = [&](const std::string &title) {
    press(*app, title, "Cancel");
    wait(*app, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed");
  };
  const std::string title = "Issue " + names_[1];
  open_issue(*app, names_[1]);
  ProbeDump d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d), many);
  EXPECT_EQ(selected(d), "");
  EXPECT_EQ(top_row(d), 1);

  // A page down, by a click in the scroll bar's trough below its slider,
  // and a row of that page selected.
  click_in(*app, "IssueFileAttach", [&](const ProbeDump &p) {
    const ProbeWidget *bar = p.at({"FileAttachListSW", "VertScrollBar"});
    EXPECT_NE(bar, nullptr);
    return bar != nullptr ? Point{static_cast<int>(bar->num("x") + bar->num("w") / 2),
                                  static_cast<int>(bar->num("y") + bar->num("h")) - 25}
                          : Point{0, 0};
  });
  d = wait(*app, [&](const ProbeDump &p) { return top_row(p) > 1; }, "a page down");
  const int top = top_row(d);
  const int chosen = top + 2;
  ASSERT_LE(chosen, 40);
  panel_row(*app, chosen);
  d = now(*app);
  EXPECT_EQ(top_row(d), top);
  ok();

  // The same issue: as it was left.
  d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d), many);
  EXPECT_EQ(selected(d), std::to_string(chosen));
  EXPECT_EQ(top_row(d), top);
  EXPECT_EQ(buttons(d), "00110");
  ok();
  close(title);

  // Another issue, then the first again: each listed afresh.
  open_issue(*app, names_[0]);
  d = show_panel(*app, "Issue " + names_[0]);
  EXPECT_EQ(panel_rows(d), (std::vector<std::string>{row("longname.txt", "old", Stamp, 32),
                                                     row("y.txt", "old", Stamp, 32), row("../x", "old", Stamp, 32)}));
  EXPECT_EQ(selected(d), "");
  EXPECT_EQ(top_row(d), 1);
  ok();
  close("Issue " + names_[0]);
  open_issue(*app, names_[1]);
  d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d), many);
  EXPECT_EQ(selected(d), "");
  EXPECT_EQ(top_row(d), 1);
  EXPECT_EQ(buttons(d), "00000");
  ok();
  app->stop();
}

// The panel's File menu and its accelerator, and its operation buttons
// pressed straight after another click in the panel: the menu's Cancel
// asks while a change is pending (No keeps it), Ctrl+x asks too and Yes
// drops it, and with nothing pending the menu's Cancel takes the panel
// down at once.
TEST_F(FileAttachments, TheFileMenuAndItsAcceleratorCancelThePanel)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start(8);
  const std::string name = names_[0], title = "Issue " + name;
  modify_with_panel(*app, name);
  const char question[] = "File attachment Add and/or Remove operations are pending.\n\nContinue and lose pending "
                          "changes?";
  const auto menu_cancel = [&] {
    click_in(*app, "IssueFileAttach",
             [&](const ProbeDump &p) { return p.at({"IssueFileAttach", "MenuBar", "File"})->center(); });
    ProbeDump d = wait(*app, [](const ProbeDump &p) {
      const ProbeWidget *c = p.at({"FileAttachPulldown", "Cancel"});
      return c != nullptr && c->viewable();
    }, "the File menu");
    x_.click(d.at({"FileAttachPulldown", "Cancel"})->center());
  };

  // Two presses in the panel in quick succession: the row's click, then
  // Remove.
  panel_row(*app, 2);
  panel_press(*app, "FileAttachRemove");
  const std::string removed = row("y.txt", user_, Pending_remove, 8);
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).at(1) == removed; }, "the removal");

  menu_cancel();
  answer(*app, question, "Cancel");
  ProbeDump d = now(*app);
  EXPECT_TRUE(panel_up(d));
  EXPECT_EQ(panel_rows(d).at(1), removed);

  click_in(*app, "IssueFileAttach", [&](const ProbeDump &p) { return bare_spot(p.named("IssueFileAttach")); });
  x_.key("ctrl+x");
  answer(*app, question);
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ctrl+x ends it");

  d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d).at(1), row("y.txt", "old", Stamp, 8));
  menu_cancel();
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "the menu's Cancel ends it");
  EXPECT_EQ(shown_notice(now(*app)), "");
  app->stop();
}

// Remove y.txt and add x.pdf, Ok in the panel, then Ok in the issue
// window: the before-script run by the agent sees the change log; the
// server host holds x.pdf byte for byte and y.txt's backup, the manifest
// and history say so, the Info file counts the attachments; another
// program's panel shows the new rows.
TEST_F(FileAttachments, OkInTheIssueWindowCarriesThePendingChangesOut)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  const std::string name = names_[0], title = "Issue " + name;
  modify_with_panel(*app, name);
  panel_row(*app, 2);
  panel_press(*app, "FileAttachRemove");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).at(1) == row("y.txt", user_, Pending_remove, 32); },
       "y.txt pending removal");
  add(*app, "x.pdf");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "x.pdf pending");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");

  const time_t from = time(nullptr);
  press(*app, title, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the issue window closed", 60000);
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(dir_ + "/x.pdf") &&
                                              read_file(dir_ + "/qnAttachManifest") != manifest_before_; },
                                 30000));
  // The manifest is written last: once it changed, all is done.
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(dir_ + "/qnAttachManifest").find("x.pdf") !=
                                              std::string::npos; }, 30000));
  const time_t to = time(nullptr);

  // The before-script saw the change log: the removal, then the addition.
  EXPECT_EQ(agenttest::take_lines(record_),
            (std::vector<std::string>{"before.sh|ISSUE_MODIFY_BEFORE", "log|REMOVE\ty.txt\t" + user_,
                                      "log|ADD   \tx.pdf\t" + user_}));

  // The server host's files.
  std::map<std::string, std::string> files = attachment_files();
  EXPECT_EQ(files["x.pdf"], read_file(home_.path() + "/x.pdf"));
  EXPECT_EQ(files.count("y.txt"), 0u);
  std::string backup;
  for (const auto &[file, bytes] : files)
    if (std::regex_match(file, std::regex("qn\\.[0-9]+\\.y\\.txt"))) {
      backup = file;
      EXPECT_EQ(bytes, "why\n");
      const long secs = std::stol(file.substr(3));
      EXPECT_TRUE(secs >= from - 1 && secs <= to + 1) << file;
    }
  ASSERT_FALSE(backup.empty()) << ::testing::PrintToString(files);
  EXPECT_EQ(files["longname.txt"], "long\n");

  const std::vector<std::string> manifest = text_lines(files["qnAttachManifest"]);
  ASSERT_EQ(manifest.size(), 5u) << files["qnAttachManifest"];
  std::smatch m;
  EXPECT_TRUE(std::regex_match(manifest[0], m, std::regex("# Updated \\[([0-9/,:]+)\\] by user \\[(.*)\\]")))
      << manifest[0];
  EXPECT_EQ(m.size() > 2 ? m[2].str() : "", user_);
  EXPECT_EQ(manifest[1], "#");
  EXPECT_EQ(manifest[2], std::string("longname.txt\told\t") + Stamp + "\t");
  EXPECT_EQ(manifest[3], std::string("../x\told\t") + Stamp + "\t");
  EXPECT_TRUE(std::regex_match(manifest[4], m, std::regex("x\\.pdf\t" + user_ + "\t([0-9/,:]+)\t")))
      << manifest[4];
  const std::string added_at = m.size() > 1 ? m[1].str() : "";

  const std::vector<std::string> history = text_lines(files["qnAttachHistory"]);
  ASSERT_EQ(history.size(), 3u) << files["qnAttachHistory"];
  EXPECT_EQ(history[0], std::string("ADD   \ty.txt\told\t") + Stamp + "\t/old/y.txt");
  EXPECT_TRUE(std::regex_match(history[1], std::regex("REMOVE\ty\\.txt\t" + user_ + "\t[0-9/,:]+\t" +
                                                      std::regex_replace(dir_ + "/" + backup,
                                                                         std::regex("[.+]"), "\\$&"))))
      << history[1];
  EXPECT_EQ(history[2], "ADD   \tx.pdf\t" + user_ + "\t" + added_at + "\t" + home_.path() + "/x.pdf");

  const std::string info_text = read_file(group_ + "/Info/" + name);
  EXPECT_NE(info_text.find("NUM_FILEATTACH\t3\n"), std::string::npos) << info_text;
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);

  // Another program's panel.
  auto b = start();
  open_issue(*b, name);
  ProbeDump d = show_panel(*b, title);
  EXPECT_EQ(panel_rows(d), (std::vector<std::string>{row("longname.txt", "old", Stamp, 32),
                                                     row("../x", "old", Stamp, 32),
                                                     row("x.pdf", user_, added_at, 32)}));
  EXPECT_EQ(buttons(d), "00001");
  b->stop();
  app->stop();
}

// The program killed with changes pending, before the issue's Ok: the
// attachment directory, manifest and history stay byte for byte, the
// reservation is released at once, and the program started again shows
// the stored rows only.
TEST_F(FileAttachments, AKilledProgramLeavesTheStoredAttachmentsAlone)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::map<std::string, std::string> before = attachment_files();
  auto app = start();
  const std::string name = names_[0], title = "Issue " + name;
  modify_with_panel(*app, name);
  panel_row(*app, 2);
  panel_press(*app, "FileAttachRemove");
  add(*app, "x.pdf");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "x.pdf pending");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);
  // The program's agent, its child.
  pid_t agent = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = read_file(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(issues_kid)") == std::string::npos)
      continue;
    if (std::stol(stat.substr(close + 4)) == app->pid())
      agent = static_cast<pid_t>(std::stol(e.path().filename().string()));
  }
  ASSERT_GT(agent, 0) << "no agent";

  ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
  ASSERT_TRUE(app->wait_exit());
  EXPECT_TRUE(qntest::wait_until([&] { return !qntest::pid_alive(agent); }, 20000)) << "the agent stays";
  ASSERT_TRUE(qntest::wait_until([&] { return reservation_answer(rig_, Group_name, name) == 0; }, 10000));
  EXPECT_EQ(attachment_files(), before);

  app = start();
  open_issue(*app, name);
  ProbeDump d = show_panel(*app, title);
  EXPECT_EQ(panel_rows(d), (std::vector<std::string>{row("longname.txt", "old", Stamp, 32),
                                                     row("y.txt", "old", Stamp, 32), row("../x", "old", Stamp, 32)}));
  app->stop();
}

// The program killed during the upload of a 64 MiB pending addition, once
// the server's replacement file has appeared: no file of that name and no
// partial file remain, manifest and history are unchanged and the
// reservation is released; a later modification adds the file.
TEST_F(FileAttachments, AKilledUploadLeavesNoPartialFile)
{
  std::string big(64 << 20, '\0');
  for (size_t i = 0; i < big.size(); i += 4096)
    big[i] = static_cast<char>(i / 4096);
  write_file(home_.path() + "/big.bin", big);
  // The file is larger than the server stores by default.
  rig_.env.set("QUARN_ATTACHMENT_MAX_MB", "128");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::map<std::string, std::string> before = attachment_files();
  auto app = start();
  const std::string name = names_[0], title = "Issue " + name;
  modify_with_panel(*app, name);
  add(*app, "big.bin");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "big.bin pending");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  press(*app, title, "Ok");
  auto partial = [&] {
    for (const auto &e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind(".big.bin.qnd", 0) == 0)
        return true;
    return false;
  };
  ASSERT_TRUE(qntest::wait_until(partial, 60000, 2)) << "no replacement file";
  ASSERT_EQ(kill(app->pid(), SIGKILL), 0);
  ASSERT_TRUE(app->wait_exit());
  ASSERT_TRUE(qntest::wait_until([&] { return reservation_answer(rig_, Group_name, name) == 0; }, 10000));
  EXPECT_TRUE(qntest::wait_until([&] { return !partial(); }, 10000));
  EXPECT_EQ(attachment_files(), before);

  // A later modification adds it.
  app = start();
  modify_with_panel(*app, name);
  add(*app, "big.bin");
  wait(*app, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "big.bin pending");
  panel_press(*app, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  press(*app, title, "Ok");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the issue window closed", 60000);
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(dir_ + "/qnAttachManifest").find("big.bin") !=
                                              std::string::npos; }, 60000));
  EXPECT_TRUE(read_file(dir_ + "/big.bin") == big);
  EXPECT_FALSE(partial());
  app->stop();
}

// Who: the test's account adds a file; a second account removes it and adds
// a file of the same name again. The history names each, and the row the
// name's new owner. The second account is made when the test runs as root.
TEST_F(FileAttachments, TheHistoryNamesWhoAddedAndWhoRemoved)
{
  if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0)
    GTEST_SKIP() << "needs root to make a second account";
  const std::string other = "qna" + std::to_string(getpid() % 100000);
  ASSERT_EQ(qntest::run({"/usr/sbin/useradd", "-M", "-N", "-g", "users", "-s", "/usr/sbin/nologin", other}, Env(),
                        30000)
                .status,
            0);
  struct Gone {
    std::string name;
    ~Gone() { qntest::run({"/usr/sbin/userdel", name}, Env(), 30000); }
  } gone{other};
  struct passwd *pw = getpwnam(other.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  ASSERT_NO_FATAL_FAILURE(start_servers());
  // The other account reads the universe, writes its work directory and the
  // recording, and has a home of its own with its file.
  qntest::run({"/bin/chmod", "-R", "a+rX", rig_.u.root()}, Env(), 30000);
  chmod(rig_.u.tmp.c_str(), 01777);
  write_file(record_, "");
  chmod(record_.c_str(), 0666);
  const std::string other_home = rig_.u.root() + "/other-home";
  write_file(other_home + "/x.pdf", "the other's x\n");
  qntest::run({"/bin/chown", "-R", std::to_string(uid) + ":" + std::to_string(gid), other_home}, Env(), 30000);

  const std::string name = names_[0], title = "Issue " + name;
  auto a = start();
  open_issue(*a, name);
  modify(*a, title);
  show_panel(*a, title);
  add(*a, "x.pdf");
  wait(*a, [&](const ProbeDump &p) { return panel_rows(p).size() == 4; }, "x.pdf pending");
  panel_press(*a, "Ok");
  wait(*a, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  press(*a, title, "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "A's window closed", 60000);
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(dir_ + "/qnAttachManifest").find("x.pdf") !=
                                              std::string::npos; }, 30000));
  a->stop();

  auto b = start(32, uid, gid, other, other_home);
  open_issue(*b, name);
  modify(*b, title);
  show_panel(*b, title);
  panel_row(*b, 4);
  panel_press(*b, "FileAttachRemove");
  wait(*b, [&](const ProbeDump &p) { return panel_rows(p).at(3) == row("x.pdf", other, Pending_remove, 32); },
       "x.pdf pending removal");
  add(*b, "x.pdf");
  wait(*b, [&](const ProbeDump &p) { return panel_rows(p).size() == 5; }, "x.pdf pending again");
  panel_press(*b, "Ok");
  wait(*b, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "Ok ends it");
  press(*b, title, "Ok");
  wait(*b, [&](const ProbeDump &p) { return !window_shown(p, title); }, "B's window closed", 60000);
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(dir_ + "/qnAttachManifest").find("x.pdf\t" + other) !=
                                              std::string::npos; }, 30000))
      << read_file(dir_ + "/qnAttachManifest") << b->err();
  EXPECT_EQ(read_file(dir_ + "/x.pdf"), "the other's x\n");

  std::vector<std::string> ops;
  for (const std::string &line : text_lines(read_file(dir_ + "/qnAttachHistory")))
    if (line.find("\tx.pdf\t") != std::string::npos)
      ops.push_back(line.substr(0, line.find('\t', line.find("\tx.pdf\t") + 7)));
  EXPECT_EQ(ops, (std::vector<std::string>{"ADD   \tx.pdf\t" + user_, "REMOVE\tx.pdf\t" + other,
                                           "ADD   \tx.pdf\t" + other}));
  // The log window the program shows after a modification (it runs with
  // -debug) closed, the issue opened again.
  ProbeDump d = wait(*b, [](const ProbeDump &p) {
    const ProbeWidget *l = p.named("ErrorLogLabel");
    return l != nullptr && l->viewable();
  }, "the log window", 60000);
  if (const ProbeWidget *cancel = d.at({"ErrorLog", "form", "Cancel"}))
    x_.click(cancel->center());
  wait(*b, [](const ProbeDump &p) {
    const ProbeWidget *l = p.named("ErrorLogLabel");
    return l == nullptr || !l->viewable();
  }, "the log window closed");
  open_issue(*b, name);
  d = show_panel(*b, title);
  ASSERT_EQ(panel_rows(d).size(), 4u);
  EXPECT_EQ(panel_rows(d)[3].substr(0, 44), row("x.pdf", other, "", 32).substr(0, 44));
  b->stop();
}

} // namespace

namespace {

const char Odd_name[] = "a b'c$(x).pdf";
const char Odd_bytes[] = "%PDF odd \x01\x02\xff\n";

// A viewer that records the one argument it was given, a line per start.
const char Recording_viewer[] = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$RECORD.view\"\n";

class AttachmentViews : public FileAttachments {
 protected:
  void SetUp() override
  {
    FileAttachments::SetUp();
    write_file(dir_ + "/" + Odd_name, Odd_bytes);
    write_file(dir_ + "/noext", "no extension\n");
    // Rows: 1 longname.txt, 2 y.txt, 3 ../x, 4 the odd name, 5 a listed
    // file the directory lacks, 6 a name without a dot.
    write_file(dir_ + "/qnAttachManifest", std::string("# Updated [") + Stamp + "] by user [old]\n#\n" +
                                               "longname.txt\told\t" + Stamp + "\t\ny.txt\told\t" + Stamp +
                                               "\t\n../x\told\t" + Stamp + "\t\n" + Odd_name + "\told\t" + Stamp +
                                               "\t\ngone.pdf\told\t" + Stamp + "\t\nnoext\told\t" + Stamp + "\t\n");
    write_file(scripts_ + "/recview", Recording_viewer, 0755);
    viewer_ = scripts_ + "/recview";
  }

  void start_all()
  {
    start_servers();
    env_.set("QUARN_LOCAL_TMP", local_.path());
    app_ = start();
    title_ = "Issue " + names_[0];
    open_issue(*app_, names_[0]);
    show_panel(*app_, title_);
  }

  static const ProbeWidget *viewer_widget(const ProbeDump &d, const std::string &name)
  {
    return d.at({"FileAttachViewerForm", name});
  }
  static bool viewer_up(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("FileAttachViewerForm");
    return f != nullptr && f->viewable();
  }
  static bool panel_busy(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("IssueFileAttach");
    return f != nullptr && d.parent(f)->num("busy") == 1;
  }
  // The panel stays busy while the chooser is up; it takes clicks again
  // once the chooser is gone.
  static bool chooser_up(const ProbeDump &d)
  {
    const ProbeWidget *f = d.named("ChooserMainForm");
    return f != nullptr && f->viewable();
  }
  static long num(const ProbeDump &d, const std::string &name, const std::string &field)
  {
    const ProbeWidget *w = viewer_widget(d, name);
    return w != nullptr ? w->num(field) : -1;
  }

  ProbeDump wait_viewer_panel()
  {
    wait(*app_, viewer_up, "the View Attachment panel");
    place_shell(*app_, "FileAttachViewerForm", 660, 300);
    return now(*app_);
  }

  void viewer_click(const std::string &name)
  {
    click_in(*app_, "FileAttachViewerForm", [&](const ProbeDump &d) {
      const ProbeWidget *w = viewer_widget(d, name);
      EXPECT_NE(w, nullptr) << name;
      return w != nullptr ? w->center() : Point{0, 0};
    });
  }

  std::vector<std::string> viewed() const
  {
    std::vector<std::string> out;
    std::istringstream in(read_file(record_ + ".view"));
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

  // Waits until the viewer has started n times in all; the newest path.
  std::string wait_viewed(size_t n)
  {
    wait(*app_, [&](const ProbeDump &) { return viewed().size() >= n; }, "viewer start " + std::to_string(n));
    std::vector<std::string> v = viewed();
    EXPECT_EQ(v.size(), n);
    return v.empty() ? "" : v.back();
  }

  // The read-only copies in the local temporary directory.
  std::vector<std::string> copies() const
  {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(local_.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string assoc_file() const { return home_.path() + "/.qnAssocViewers." + user_; }

  std::string assoc_header() const
  {
    return "# FILE: " + assoc_file() + "\n";
  }

  TempDir local_{"qnlocal"};
  std::unique_ptr<GuiApp> app_;
  std::string title_, viewer_;
};

const char Assoc_rest[] = "#\n# ------------------------------\n#\n# Required format:\n"
                          "# <file extension> <TAB> <Viewer executable or command>\n#\n"
                          "# ------------------------------\n#\n";

// The header lines and the associations of a stored association file, the
// second line checked and left out.
std::string without_stamp(const std::string &text)
{
  const size_t first = text.find('\n') + 1, second = text.find('\n', first) + 1;
  EXPECT_TRUE(std::regex_match(text.substr(first, second - first),
                               std::regex("# Updated \\[\\d{4}/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d\\] by user \\[.+\\]\n")))
      << text;
  return text.substr(0, first) + text.substr(second);
}

// View of the odd name: a read-only copy of the server's bytes under the
// local temporary name, the View Attachment panel with the Viewer toggle;
// the viewer gets the path unchanged, "Always use" stores the association,
// a double click then starts it at once, and answering Yes after unticking
// the associated program's box removes it, also from the file.
TEST_F(AttachmentViews, ViewCopiesReadOnlyRunsTheViewerAndRemembersIt)
{
  start_all();
  ASSERT_FALSE(HasFailure());
  panel_row(*app_, 4);
  EXPECT_EQ(buttons(now(*app_)), "00111");
  panel_press(*app_, "FileAttachView");
  ProbeDump d = wait_viewer_panel();
  EXPECT_EQ(d.parent(d.named("FileAttachViewerForm"))->get("title"), "View Attachment");
  std::vector<std::string> c = copies();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(std::regex_match(c[0], std::regex("QN_READONLY_ATTACH_" + std::to_string(app_->pid()) +
                                                "_[0-9]+_a b'c\\$\\(x\\)\\.pdf")))
      << c[0];
  const std::string copy = local_.path() + "/" + c[0];
  EXPECT_EQ(read_file(copy), Odd_bytes);
  struct stat st;
  ASSERT_EQ(lstat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(num(d, "radioViewerPick", "set"), 1);
  EXPECT_EQ(num(d, "radioViewerUseAssoc", "set"), 0);
  EXPECT_EQ(num(d, "radioViewerUseAssoc", "sensitive"), 0);
  EXPECT_EQ(num(d, "FileAttachViewerView", "sensitive"), 0);
  EXPECT_EQ(num(d, "chkAlwaysUseViewer", "sensitive"), 0);
  EXPECT_TRUE(panel_busy(d));

  viewer_click("ViewerPath");
  x_.type(viewer_);
  d = wait(*app_, [&](const ProbeDump &p) { return viewer_widget(p, "ViewerPath")->get("value") == viewer_; },
           "the viewer typed");
  EXPECT_EQ(num(d, "FileAttachViewerView", "sensitive"), 1);
  EXPECT_EQ(num(d, "chkAlwaysUseViewer", "sensitive"), 1);
  viewer_click("chkAlwaysUseViewer");
  wait(*app_, [&](const ProbeDump &p) { return num(p, "chkAlwaysUseViewer", "set") == 1; }, "ticked");
  viewer_click("FileAttachViewerView");
  EXPECT_EQ(wait_viewed(1), copy);
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p) && panel_up(p); },
       "the viewer panel down, the panel free");
  EXPECT_EQ(without_stamp(read_file(assoc_file())), assoc_header() + Assoc_rest + "pdf\t" + viewer_ + "\n");

  // A double click starts the remembered viewer without waiting.
  // A click on the selected row of this list takes the selection away:
  // the double click goes to a row not selected.
  panel_row(*app_, 1);
  const Point row4 = row_center(now(*app_).named("FileAttachList"), 4);
  click_in(*app_, "IssueFileAttach", [&](const ProbeDump &p) { return bare_spot(p.named("IssueFileAttach")); });
  x_.double_click(row4);
  const std::string second = wait_viewed(2);
  EXPECT_EQ(read_file(second), Odd_bytes);
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "started at once");

  // View shows the association; unticking its box and answering Yes
  // removes it, and the file keeps its header alone.
  panel_press(*app_, "FileAttachView");
  d = wait_viewer_panel();
  EXPECT_EQ(num(d, "radioViewerUseAssoc", "set"), 1);
  EXPECT_EQ(viewer_widget(d, "ViewerProgExe")->get("value"), viewer_);
  EXPECT_EQ(num(d, "chkAlwaysUseAssoc", "set"), 1);
  viewer_click("chkAlwaysUseAssoc");
  wait(*app_, [&](const ProbeDump &p) { return num(p, "chkAlwaysUseAssoc", "set") == 0; }, "unticked");
  viewer_click("FileAttachViewerView");
  answer(*app_, "Attachment viewer [" + viewer_ + "]\nhad been specified as the default viewer for [pdf] files.\n" +
                    "\nStop using this viewer as the default viewer for these types of attachments?");
  wait_viewed(3);
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "viewed");
  EXPECT_EQ(without_stamp(read_file(assoc_file())), assoc_header() + Assoc_rest);

  // A restarted program has no association: View waits for a viewer.
  app_.reset();
  app_ = start();
  open_issue(*app_, names_[0]);
  show_panel(*app_, title_);
  panel_row(*app_, 4);
  panel_press(*app_, "FileAttachView");
  d = wait_viewer_panel();
  EXPECT_EQ(num(d, "radioViewerPick", "set"), 1);
  EXPECT_EQ(num(d, "radioViewerUseAssoc", "sensitive"), 0);
  viewer_click("FileAttachViewerCancel");
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "Cancel");
  EXPECT_EQ(viewed().size(), 3u);
}

// An association in the file is offered; picking the Viewer toggle, typing
// another viewer and ticking its "Always use" box replaces it: the new
// viewer gets the copy, the file holds only the new line, and a double
// click then starts the new viewer at once. The old one never runs.
TEST_F(AttachmentViews, TickingAnotherViewerReplacesTheAssociation)
{
  const std::string old_viewer = scripts_ + "/oldview";
  write_file(old_viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$RECORD.old\"\n", 0755);
  start_servers();
  ASSERT_FALSE(HasFailure());
  write_file(assoc_file(), "# an association made earlier\npdf\t" + old_viewer + "\n");
  title_ = "Issue " + names_[0];
  env_.set("QUARN_LOCAL_TMP", local_.path());
  app_ = start();
  open_issue(*app_, names_[0]);
  show_panel(*app_, title_);
  ASSERT_FALSE(HasFailure());
  panel_row(*app_, 4);
  panel_press(*app_, "FileAttachView");
  ProbeDump d = wait_viewer_panel();
  EXPECT_EQ(num(d, "radioViewerUseAssoc", "set"), 1);
  EXPECT_EQ(viewer_widget(d, "ViewerProgExe")->get("value"), old_viewer);
  EXPECT_EQ(num(d, "chkAlwaysUseAssoc", "set"), 1);

  viewer_click("radioViewerPick");
  wait(*app_, [&](const ProbeDump &p) {
    return num(p, "radioViewerPick", "set") == 1 && num(p, "radioViewerUseAssoc", "set") == 0 &&
           num(p, "ViewerPath", "sensitive") == 1;
  }, "the Viewer toggle");
  viewer_click("ViewerPath");
  x_.type(viewer_);
  wait(*app_, [&](const ProbeDump &p) {
    return viewer_widget(p, "ViewerPath")->get("value") == viewer_ && num(p, "chkAlwaysUseViewer", "sensitive") == 1;
  }, "the viewer typed");
  viewer_click("chkAlwaysUseViewer");
  wait(*app_, [&](const ProbeDump &p) {
    return num(p, "chkAlwaysUseViewer", "set") == 1 && num(p, "chkAlwaysUseAssoc", "set") == 0;
  }, "ticked");
  viewer_click("FileAttachViewerView");
  const std::string first = wait_viewed(1);
  EXPECT_EQ(read_file(first), Odd_bytes);
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "viewed");
  EXPECT_EQ(without_stamp(read_file(assoc_file())), assoc_header() + Assoc_rest + "pdf\t" + viewer_ + "\n");

  panel_row(*app_, 1);
  const Point row4 = row_center(now(*app_).named("FileAttachList"), 4);
  click_in(*app_, "IssueFileAttach", [&](const ProbeDump &p) { return bare_spot(p.named("IssueFileAttach")); });
  x_.double_click(row4);
  EXPECT_EQ(read_file(wait_viewed(2)), Odd_bytes);
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "started at once");
  EXPECT_FALSE(std::filesystem::exists(record_ + ".old"));
}

// What View refuses: a listed attachment the server lacks (its path on the
// error output, no panel, nothing busy), a manifest name that is no file
// name (a notice, no copy); a name without a dot offers neither box.
TEST_F(AttachmentViews, MissingAndUnusableNamesOpenNoPanel)
{
  start_all();
  ASSERT_FALSE(HasFailure());
  panel_row(*app_, 5);
  panel_press(*app_, "FileAttachView");
  const std::string missing = "viewFileAttach(): ERROR - qn_stat() FAILED for file attachment: [" +
                              std::string(qn_domain_dir()) + "/" + Group_name + "/Attachments/" + names_[0] +
                              "/gone.pdf]; Attachment removed from DB?";
  wait(*app_, [&](const ProbeDump &) { return app_->err().find(missing) != std::string::npos; }, missing);
  ProbeDump d = now(*app_);
  EXPECT_FALSE(viewer_up(d));
  EXPECT_FALSE(panel_busy(d));

  panel_row(*app_, 3);
  panel_press(*app_, "FileAttachView");
  answer(*app_, "Attachment [../x] cannot be viewed: its name is not a file name (holds a '/', TAB, CR or LF)");
  panel_press(*app_, "FileAttachExport");
  answer(*app_, "Attachment [../x] cannot be exported: its name is not a file name (holds a '/', TAB, CR or LF)");
  EXPECT_TRUE(copies().empty());
  EXPECT_FALSE(panel_busy(now(*app_)));

  panel_row(*app_, 6);
  panel_press(*app_, "FileAttachView");
  d = wait_viewer_panel();
  EXPECT_EQ(num(d, "chkAlwaysUseViewer", "sensitive"), 0);
  EXPECT_EQ(num(d, "chkAlwaysUseAssoc", "sensitive"), 0);
  viewer_click("ViewerPath");
  x_.type(viewer_);
  d = wait(*app_, [&](const ProbeDump &p) { return viewer_widget(p, "ViewerPath")->get("value") == viewer_; },
           "the viewer typed");
  EXPECT_EQ(num(d, "chkAlwaysUseViewer", "sensitive"), 0);
  viewer_click("FileAttachViewerView");
  EXPECT_EQ(read_file(wait_viewed(1)), "no extension\n");
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "viewed");
  EXPECT_FALSE(std::filesystem::exists(assoc_file()));
}

// Export writes the attachment's own name into the chooser's directory,
// whichever file was picked there; an existing file is asked about, kept
// byte for byte on Cancel and replaced on Overwrite.
TEST_F(AttachmentViews, ExportWritesTheAttachmentsNameAndAsksBeforeOverwriting)
{
  start_all();
  ASSERT_FALSE(HasFailure());
  auto export_row = [&](int row, const std::string &pick) {
    panel_row(*app_, row);
    panel_press(*app_, "FileAttachExport");
    wait(*app_, [&](const ProbeDump &p) {
      const ProbeWidget *f = p.named("ChooserMainForm");
      return f != nullptr && f->viewable() && p.named("l_files") != nullptr;
    }, "the chooser up");
    place_shell(*app_, "ChooserMainForm", 660, 560);
    ProbeDump d = wait(*app_, [&](const ProbeDump &p) {
      std::vector<std::string> items = p.named("l_files")->list("items");
      return std::find(items.begin(), items.end(), pick) != items.end();
    }, "the chooser listing " + pick);
    EXPECT_TRUE(panel_busy(d));
    std::vector<std::string> items = d.named("l_files")->list("items");
    const int n = static_cast<int>(std::find(items.begin(), items.end(), pick) - items.begin()) + 1;
    click_in(*app_, "ChooserMainForm", [&](const ProbeDump &p) { return row_center(p.named("l_files"), n); });
    wait(*app_, [&](const ProbeDump &p) { return p.named("l_files")->get("selected") == std::to_string(n); },
         "picked");
    click_in(*app_, "ChooserMainForm", [&](const ProbeDump &p) {
      const ProbeWidget *ok = p.at({"ChooserMainForm", "es row", "Ok"});
      return ok != nullptr ? ok->center() : Point{0, 0};
    });
  };
  // The odd name, picking x.pdf: the file bears the attachment's name.
  export_row(4, "x.pdf");
  const std::string odd = home_.path() + "/" + Odd_name;
  wait(*app_, [&](const ProbeDump &p) { return std::filesystem::exists(odd) && !panel_busy(p) && !chooser_up(p); }, "exported");
  EXPECT_EQ(read_file(odd), Odd_bytes);
  EXPECT_EQ(read_file(home_.path() + "/x.pdf"), std::string("%PDF-1.4\n\0\x01\x02\xff binary\n", 22));

  // y.txt exists in the directory: Cancel keeps it, Overwrite replaces it,
  // each a further export of the same program.
  const std::string y = home_.path() + "/y.txt";
  export_row(2, "x.pdf");
  answer(*app_, "File [" + y + "] already exsits.  Overwrite?", "Cancel");
  wait(*app_, [&](const ProbeDump &p) { return !panel_busy(p) && !chooser_up(p); }, "Cancel ends it");
  EXPECT_EQ(read_file(y), "another y\n");
  export_row(2, "x.pdf");
  answer(*app_, "File [" + y + "] already exsits.  Overwrite?");
  wait(*app_, [&](const ProbeDump &p) { return read_file(y) == "why\n" && !panel_busy(p) && !chooser_up(p); }, "overwritten");
  for (const auto &e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".qnd"), std::string::npos) << e.path();
}


// History: the window titled for the issue, one row per complete line
// with all five fields, in the file's order, naming who added and who
// removed each file; it goes when the panel is hidden or reset, and a
// history that vanished names its path on the error output.
TEST_F(AttachmentViews, HistoryShowsTheCompleteLinesInOrder)
{
  const std::string history = dir_ + "/qnAttachHistory";
  write_file(history, std::string("ADD   \ty.txt\told\t") + Stamp + "\t/old/y.txt\n" +
                          "# a comment\n\n" +
                          "REMOVE\ty.txt\tbob\t2026/01/03,04:05:06\t" + dir_ + "/qn.1.y.txt\n" +
                          "ADD   \tnofifth\tbob\t2026/01/03,04:05:06\t\n" +
                          "ADD   \tfour\tbob\t2026/01/03,04:05:06\n" +
                          "ADD   \t" + Odd_name + "\tcarol\t2026/01/04,05:06:07\t/home/carol/with\ttab\n" +
                          "ADD   \tcut\tdave\t2026/01/05,06:07:08\t/no/newline");
  start_all();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(buttons(now(*app_)), "00001");
  panel_press(*app_, "FileAttachHistory");
  auto hist_up = [](const ProbeDump &p) {
    const ProbeWidget *f = p.named("FileAttachHistForm");
    return f != nullptr && f->viewable();
  };
  ProbeDump d = wait(*app_, hist_up, "the history window");
  EXPECT_EQ(d.parent(d.named("FileAttachHistForm"))->get("title"), "File Attachment History for " + names_[0]);
  auto hrow = [](const std::string &op, const std::string &name, const std::string &user, const std::string &when,
                 const std::string &rest) {
    char buf[1024];
    snprintf(buf, sizeof buf, "%-6s %-32.32s %-10.10s %-20.20s %-s", op.c_str(), name.c_str(), user.c_str(),
             when.c_str(), rest.c_str());
    return std::string(buf);
  };
  const std::vector<std::string> want = {
      hrow("ADD", "y.txt", "old", Stamp, "/old/y.txt"),
      hrow("REMOVE", "y.txt", "bob", "2026/01/03,04:05:06", dir_ + "/qn.1.y.txt"),
      hrow("ADD", Odd_name, "carol", "2026/01/04,05:06:07", "/home/carol/with"),
  };
  EXPECT_EQ(d.named("AttachHistText")->list("items"), want);
  EXPECT_FALSE(panel_busy(d));

  // Gone with the panel's Cancel, which resets it.
  panel_press(*app_, "Cancel");
  wait(*app_, [&](const ProbeDump &p) { return !hist_up(p) && !panel_up(p); }, "down with the panel");

  // A vanished history: its path on the error output, no window.
  show_panel(*app_, title_);
  unlink(history.c_str());
  panel_press(*app_, "FileAttachHistory");
  const std::string gone = "showFileAttachHist(): ERROR - Unable to locate file attachment history file [" +
                           std::string(qn_domain_dir()) + "/" + Group_name + "/Attachments/" + names_[0] +
                           "/qnAttachHistory]";
  wait(*app_, [&](const ProbeDump &) { return app_->err().find(gone) != std::string::npos; }, gone);
  EXPECT_FALSE(hist_up(now(*app_)));
}


// The history window outlives the panel's Ok, and goes when the panel is
// hidden after a submission of the issue, and when the panel is shown for
// another issue.
TEST_F(AttachmentViews, TheHistoryGoesWithASubmissionAndWithAnotherIssue)
{
  start_all();
  ASSERT_FALSE(HasFailure());
  auto hist_up = [](const ProbeDump &p) {
    const ProbeWidget *f = p.named("FileAttachHistForm");
    return f != nullptr && f->viewable();
  };
  auto show_history = [&] {
    panel_press(*app_, "FileAttachHistory");
    wait(*app_, hist_up, "the history window");
    // Clear of the main window's list and the panel.
    place_shell(*app_, "FileAttachHistForm", 660, 660);
    panel_press(*app_, "Ok");
    ProbeDump d = wait(*app_, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "the panel's Ok");
    ASSERT_TRUE(hist_up(d)) << "the history went with the panel's Ok";
  };
  panel_press(*app_, "Ok");
  wait(*app_, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "panel down");

  // Modified and submitted unchanged: the issue window closes, and the
  // history with it.
  modify(*app_, title_);
  show_panel(*app_, title_);
  show_history();
  press(*app_, title_, "Ok");
  wait(*app_, [&](const ProbeDump &p) { return !window_shown(p, title_) && !hist_up(p); },
       "the submission takes the history down", 60000);
  // The run's debug log (the program runs with -debug) is closed first.
  auto log_up = [](const ProbeDump &p) {
    const ProbeWidget *log = p.named("ErrorLog");
    return log != nullptr && log->get("title") == "Debug Log" && log->viewable();
  };
  ProbeDump log = wait(*app_, log_up, "the Debug Log");
  const ProbeWidget *form = log.at({"ErrorLog", "form"}), *cancel = log.at({"ErrorLog", "form", "Cancel"});
  ASSERT_NE(cancel, nullptr) << log.text();
  x_.click(bare_spot(form));
  x_.click(cancel->center());
  wait(*app_, [&](const ProbeDump &p) { return !log_up(p) && !main_busy(p); }, "the Debug Log closed");

  // The panel of another issue.
  open_issue(*app_, names_[0]);
  show_panel(*app_, title_);
  show_history();
  open_issue(*app_, names_[1]);
  press(*app_, "Issue " + names_[1], "Attach");
  ProbeDump d = wait(*app_, [&](const ProbeDump &p) {
    return panel_up(p) && panel_title(p) == "File Attachments for Issue " + names_[1];
  }, "the panel of " + names_[1]);
  EXPECT_FALSE(hist_up(d));
  EXPECT_TRUE(panel_rows(d).empty());
}

// Pending changes: a pending removal warns and is still viewed; a pending
// addition (by a double click, View being refused for it) gives its notice
// and makes no copy and no panel.
TEST_F(AttachmentViews, PendingChangesWarnOrRefuse)
{
  start_all();
  ASSERT_FALSE(HasFailure());
  panel_press(*app_, "Ok");
  wait(*app_, [&](const ProbeDump &p) { return !panel_up(p) && !main_busy(p); }, "panel down");
  modify(*app_, title_);
  show_panel(*app_, title_);
  panel_row(*app_, 2);
  panel_press(*app_, "FileAttachRemove");
  wait(*app_, [&](const ProbeDump &p) { return panel_rows(p)[1] == row("y.txt", user_, Pending_remove, 32); },
       "y.txt pending removal");
  panel_press(*app_, "FileAttachView");
  answer(*app_, "Remove operation is pending.  Will be unable to view once remove is complete");
  wait_viewer_panel();
  std::vector<std::string> c = copies();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(read_file(local_.path() + "/" + c[0]), "why\n");
  viewer_click("FileAttachViewerCancel");
  wait(*app_, [&](const ProbeDump &p) { return !viewer_up(p) && !panel_busy(p); }, "Cancel");

  add(*app_, "x.pdf");
  wait(*app_, [&](const ProbeDump &p) { return panel_rows(p).size() == 7 && !chooser_up(p); }, "x.pdf pending");
  const Point row7 = row_center(now(*app_).named("FileAttachList"), 7);
  click_in(*app_, "IssueFileAttach", [&](const ProbeDump &p) { return bare_spot(p.named("IssueFileAttach")); });
  x_.double_click(row7);
  answer(*app_, "Add operation is pending.  Cannot view until add is complete");
  ProbeDump d = now(*app_);
  EXPECT_FALSE(viewer_up(d));
  EXPECT_FALSE(panel_busy(d));
  EXPECT_EQ(copies().size(), 1u);
}


// A download that fails (the attachment is a directory on the server
// host): View stops with a notice and opens no viewer on any copy; Export
// over an existing file keeps that file byte for byte and leaves no part.
TEST_F(AttachmentViews, AFailedDownloadOpensNoViewerAndKeepsTheExportTarget)
{
  std::filesystem::create_directory(dir_ + "/adir.pdf");
  write_file(dir_ + "/qnAttachManifest",
             read_file(dir_ + "/qnAttachManifest") + "adir.pdf\told\t" + Stamp + "\t\n");
  write_file(home_.path() + "/adir.pdf", "keep me\n");
  start_all();
  ASSERT_FALSE(HasFailure());
  panel_row(*app_, 7);
  panel_press(*app_, "FileAttachView");
  answer(*app_, "Unable to copy attachment [adir.pdf] from the server; nothing to view");
  ProbeDump d = now(*app_);
  EXPECT_FALSE(viewer_up(d));
  EXPECT_FALSE(panel_busy(d));
  EXPECT_TRUE(copies().empty());

  panel_press(*app_, "FileAttachExport");
  wait(*app_, [&](const ProbeDump &p) { return chooser_up(p) && p.named("l_files") != nullptr; }, "the chooser up");
  place_shell(*app_, "ChooserMainForm", 660, 560);
  click_in(*app_, "ChooserMainForm", [&](const ProbeDump &p) {
    const ProbeWidget *ok = p.at({"ChooserMainForm", "es row", "Ok"});
    return ok != nullptr ? ok->center() : Point{0, 0};
  });
  const std::string target = home_.path() + "/adir.pdf";
  answer(*app_, "File [" + target + "] already exsits.  Overwrite?");
  wait(*app_, [&](const ProbeDump &p) { return !panel_busy(p) && !chooser_up(p); }, "the export ended");
  EXPECT_EQ(read_file(target), "keep me\n");
  for (const auto &e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".qnd"), std::string::npos) << e.path();
}

} // namespace
