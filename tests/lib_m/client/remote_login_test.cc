// Remote mode's first windows as a user meets them: the real Issues program
// started with -remote under a display of the test's own with mwm, the real
// login manager and central server of a temporary universe. The connection
// dialog with its login history ".quarn_login", its refusals and its ends;
// the user login dialog with its masked password and its refusals.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.h"
#include "peer_listen.h"
#include "qn_group_kinds.h"
#include "server_rig.h"
#include "remote_universe.h"
#include "user_rig.h"

namespace {

using qntest::bin;
using qntest::Env;
using qntest::GuiApp;
using qntest::GuiDisplay;
using qntest::PortBlock;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

const char Contact[] = "\n\nPlease contact your QUARN Administrator.";

std::string value(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *w = d.named(name);
  return w != nullptr ? w->get("value") : "<no " + name + ">";
}

std::vector<std::string> items(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *w = d.named(name);
  return w != nullptr ? w->list("items") : std::vector<std::string>{"<no " + name + ">"};
}

bool notice_up(const ProbeDump &d)
{
  return d.viewable("Notice") && d.at({"Notice", "OK"}) != nullptr;
}

bool exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class RemoteLogin : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    // The installation's launcher starts the agent from its bin directory.
    std::error_code ec;
    std::filesystem::create_symlink(bin("issues_kid"), rig_.u.home + "/bin/issues_kid", ec);
  }
  void TearDown() override
  {
    if (HasFailure())
      x_.screenshot("failure");
  }

  Env env() const
  {
    Env e = rig_.env;
    e.set("HOME", home_.path());
    e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
    e.unset("QUARN_UNIVERSE_DIR");
    return e;
  }
  std::string history() const { return home_.file(".quarn_login"); }

  // The program's environment with the key check asked for (auth, the
  // value of QUARN_USE_SSH_REMOTE_AUTH) and, first in its PATH, an ssh in
  // dir that writes each of its arguments on a line of dir's "record", END
  // after them, and ends with the status.
  Env with_recording_ssh(const TempDir &dir, const char *auth, int status) const
  {
    const std::string record = dir.file("record");
    write_file(dir.file("ssh"),
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + record + "; done\necho END >> " + record +
                   "\nexit " + std::to_string(status) + "\n",
               0755);
    Env e = env();
    e.set("QUARN_USE_SSH_REMOTE_AUTH", auth);
    e.set("PATH", dir.path() + ":" + e.get("PATH"));
    return e;
  }

  // Issues -remote with its connection dialog up.
  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {}, const Env *e = nullptr, ProbeDump *d = nullptr)
  {
    args.insert(args.begin(), {bin("Issues"), "-remote"});
    auto app = std::make_unique<GuiApp>(x_, args, e != nullptr ? *e : env(), home_.path());
    EXPECT_TRUE(app->start());
    ProbeDump local;
    ProbeDump *out = d != nullptr ? d : &local;
    EXPECT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("LmLoginForm") && p.viewable("t_udir"); },
                              out, 60000))
        << app->err() << out->text();
    return app;
  }

  // Replaces a text field's text by typing, as a user does: click, go to
  // the end, rub out what is there, type.
  void retype(GuiApp &app, const std::string &field, const std::string &text)
  {
    ProbeDump d;
    ASSERT_TRUE(app.dump(&d));
    const ProbeWidget *w = d.named(field);
    ASSERT_NE(w, nullptr) << d.text();
    x_.click(w->center());
    x_.key("End");
    for (size_t i = 0; i < w->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return value(p, field) == text; }, &d)) << d.text();
  }

  // Waits for the notice, checks its text, answers it and waits for it to go.
  void expect_notice(GuiApp &app, const std::string &text)
  {
    ProbeDump d;
    ASSERT_TRUE(app.wait_for(notice_up, &d, 90000)) << app.err() << d.text();
    const std::string err = app.err();
    EXPECT_EQ(d.named("Notice")->get("message"), text) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    x_.click(d.at({"Notice", "OK"})->center());
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return !p.viewable("Notice"); }, &d)) << d.text();
  }

  // Fills the connection dialog for the rig's universe and login manager and
  // waits for the user login.
  void connect(GuiApp &app, ProbeDump *d)
  {
    retype(app, "t_udir", rig_.universe);
    retype(app, "t_hostname", "127.0.0.1");
    retype(app, "t_lm_port", std::to_string(rig_.lm().port()));
    x_.key("Return");
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("LoginForm") && p.viewable("t_user_id"); },
                             d, 60000))
        << app.err() << d->text();
    // The window manager gives the login window the keyboard focus a moment
    // after it shows: keys typed before then would go elsewhere.
    const ProbeWidget *shell = d->parent(d->named("LoginForm"));
    ASSERT_NE(shell, nullptr) << d->text();
    ASSERT_TRUE(x_.wait_for_focus(std::stoul(shell->get("win"), nullptr, 16))) << d->text();
  }
  // Types into the password field (clicked first when asked).
  void type_password(GuiApp &app, const std::string &text, bool click = true)
  {
    ProbeDump d;
    ASSERT_TRUE(app.dump(&d));
    if (click)
      x_.click(d.named("t_user_password")->center());
    x_.type(text);
  }
  void wait_password_shows(GuiApp &app, size_t stars)
  {
    ProbeDump d;
    ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return value(p, "t_user_password") == std::string(stars, '*'); },
                             &d))
        << value(d, "t_user_password");
  }
  // A successful OK: the password field empties and the dialog goes once
  // the agent runs.
  void expect_logged_in(GuiApp &app)
  {
    ProbeDump d;
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.named("LoginForm") == nullptr; }, &d, 90000))
        << app.err() << d.text();
  }

  GuiDisplay x_;
  qntest::ServerRig rig_;
  TempDir home_{"qnhome"};
};

// Without a history the fields start empty but for the port and the local
// address; OK with the server's universe writes the history and opens the
// user login, whose id is "guest" while the password file is empty.
TEST_F(RemoteLogin, FirstLoginWritesTheHistoryAndOpensTheUserLogin)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();

  ProbeDump d;
  auto app = start({}, nullptr, &d);
  ASSERT_NE(d.named("LmLoginForm"), nullptr);
  EXPECT_EQ(d.parent(d.named("LmLoginForm"))->get("title"), "Issues Login...");
  EXPECT_EQ(value(d, "t_udir"), "");
  EXPECT_EQ(value(d, "t_hostname"), "");
  EXPECT_EQ(value(d, "t_lm_port"), "16151");
  EXPECT_EQ(value(d, "t_localhost"), "127.0.0.1");
  EXPECT_EQ(items(d, "l_localhost"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(items(d, "l_udir").empty());
  const std::vector<std::pair<std::string, std::string>> captions = {
      {"Label100", "Database Universe:"}, {"Label101", "Universe Dir:"}, {"Label200", "Login Manager:"},
      {"Label201", "Port:"},             {"Label202", "Host:"},         {"Label203", "Local Host:"},
      {"Label204", "Host:"},             {"Ok", "Ok"},                  {"Cancel", "Cancel"}};
  for (const auto &[name, label] : captions) {
    ASSERT_NE(d.named(name), nullptr) << name;
    EXPECT_EQ(d.named(name)->get("label"), label) << name;
  }
  EXPECT_EQ(d.named("t_localhost")->num("editable"), 0);

  retype(*app, "t_udir", rig_.universe);
  retype(*app, "t_hostname", "127.0.0.1");
  retype(*app, "t_lm_port", std::to_string(rig_.lm().port()));
  x_.key("Return");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("LoginForm") && p.viewable("t_user_id"); },
                            &d, 60000))
      << app->err() << d.text();
  EXPECT_EQ(d.named("LmLoginForm"), nullptr) << "the connection dialog is destroyed";
  EXPECT_EQ(read_file(history()), "UDIR:\t" + rig_.universe + "\nHOST:\t127.0.0.1\n");
  EXPECT_EQ(d.parent(d.named("LoginForm"))->get("title"), "Issues Login...");
  EXPECT_EQ(d.named("Label100")->get("label"), "User Info:");
  EXPECT_EQ(value(d, "t_user_id"), "guest") << "no password file: a guest login";
  EXPECT_EQ(d.named("t_user_id")->num("maxlen"), 16);
  EXPECT_EQ(d.named("t_user_password")->num("maxlen"), 16);

  // Cancel in the second dialog ends the program with status 0.
  x_.click(d.named("Cancel")->center());
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 0) << app->err();
}

// Each refusal keeps the dialog and its fields and shows its own text.
TEST_F(RemoteLogin, RefusalsKeepTheDialog)
{
  ASSERT_TRUE(rig_.start_lm());
  PortBlock nobody(100);
  const std::string lm_port = std::to_string(rig_.lm().port());
  struct Row {
    const char *name;
    std::string udir, host, port, text;
  };
  const std::vector<Row> rows = {
      {"a host that does not resolve", "/u", "no-such-host.invalid", lm_port,
       "Unable to locate host \"no-such-host.invalid\""},
      {"no login manager on the port", "/u", "127.0.0.1", std::to_string(nobody.base()),
       "The host \"127.0.0.1\" does not appear to be running\nthe Quarn login manager on port " +
           std::to_string(nobody.base()) + "."},
      {"a port that is not a number is tried as 0", "/u", "127.0.0.1", "16x",
       "The host \"127.0.0.1\" does not appear to be running\nthe Quarn login manager on port 0."},
      {"a universe no server serves", "/no/such/universe", "127.0.0.1", lm_port,
       "The Database server for \"/no/such/universe\" does not appear to be running."},
      {"a Windows path is asked converted", "D:\\work\\univ", "127.0.0.1", lm_port,
       "The Database server for \"//D/work/univ\" does not appear to be running."},
  };
  auto app = start();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    retype(*app, "t_udir", row.udir);
    retype(*app, "t_hostname", row.host);
    retype(*app, "t_lm_port", row.port);
    x_.key("Return");
    expect_notice(*app, row.text + Contact);
    ProbeDump d;
    ASSERT_TRUE(app->dump(&d));
    EXPECT_TRUE(d.viewable("LmLoginForm"));
    EXPECT_EQ(value(d, "t_udir"), row.udir);
    EXPECT_EQ(value(d, "t_hostname"), row.host);
    EXPECT_EQ(value(d, "t_lm_port"), row.port);
  }
  // Every attempt was remembered, as typed.
  const std::string text = read_file(history());
  EXPECT_EQ(text.find("UDIR:\tD:\\work\\univ\nUDIR:\t/no/such/universe\nUDIR:\t/u\nHOST:\t127.0.0.1\n"
                      "HOST:\tno-such-host.invalid\n"),
            0u)
      << text;
  app->stop();
}

// A login manager's port where a peer accepts and closes at once, before
// any welcome: the dialog names the code it got and stays.
TEST_F(RemoteLogin, APeerThatClosesAtOnceIsAnUnknownError)
{
  PortBlock ports(1);
  const int listener = peer_listen(ports.base());
  ASSERT_GE(listener, 0);
  // The program waits for the welcome without serving its display: the
  // peer answers on its own.
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::thread peer([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        const int c = accept(listener, nullptr, nullptr);
        if (c >= 0) {
          close(c);
          accepted++;
        }
      }
    }
  });
  auto app = start();
  retype(*app, "t_udir", "/u");
  retype(*app, "t_hostname", "127.0.0.1");
  retype(*app, "t_lm_port", std::to_string(ports.base()));
  x_.key("Return");
  ProbeDump d;
  const bool up = app->wait_for(notice_up, &d, 90000);
  stop = true;
  peer.join();
  close(listener);
  ASSERT_TRUE(up) << app->err() << d.text();
  EXPECT_GE(accepted.load(), 1);
  const std::string text = d.named("Notice")->get("message");
  const std::string head = "Unknown error [", tail = std::string("] returned from get_remote_connect_info()") + Contact;
  ASSERT_GT(text.size(), head.size() + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  const std::string code = text.substr(head.size(), text.size() - head.size() - tail.size());
  EXPECT_EQ(code.find_first_not_of("-0123456789"), std::string::npos) << text;
  for (int known : {1000, 1006, 1020})
    EXPECT_NE(code, std::to_string(known)) << text;
  x_.click(d.at({"Notice", "OK"})->center());
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return !p.viewable("Notice"); }, &d)) << d.text();
  EXPECT_TRUE(d.viewable("LmLoginForm"));
  EXPECT_EQ(value(d, "t_lm_port"), std::to_string(ports.base()));
  app->stop();
}

// A tab, carriage return or line feed in a value would end or split its
// history line: each is stored as a blank.
TEST_F(RemoteLogin, ControlCharactersInAValueAreStoredAsBlanks)
{
  ASSERT_TRUE(rig_.start_lm());
  const std::string typed = "/tab\there\rcr";
  ProbeDump d;
  auto app = start({"-universe", typed}, nullptr, &d);
  ASSERT_EQ(value(d, "t_udir"), typed);
  retype(*app, "t_hostname", "127.0.0.1");
  retype(*app, "t_lm_port", std::to_string(rig_.lm().port()));
  x_.key("Return");
  expect_notice(*app, "The Database server for \"" + typed + "\" does not appear to be running." + Contact);
  EXPECT_EQ(read_file(history()), "UDIR:\t/tab here cr\nHOST:\t127.0.0.1\n");
  app->stop();
}

// The history's rules seen from the dialog and the file: ten entries at
// most, a re-entered row moves to the top, comments go at the first
// rewrite while a foreign key's lines stay first; Return on a row runs OK,
// a double click only copies it.
TEST_F(RemoteLogin, HistoryListsFollowTheFile)
{
  std::string file = "# my universes\n\nEDITOR:\tvi\n";
  for (int i = 1; i <= 10; i++)
    file += "UDIR:\t/univ/" + std::to_string(i) + "\n";
  file += "HOST:\thost-a\nHOST:\t127.0.0.1\nUSERID:\tpat\n";
  write_file(history(), file);
  PortBlock nobody(100);

  ProbeDump d;
  auto app = start({}, nullptr, &d);
  std::vector<std::string> dirs;
  for (int i = 1; i <= 10; i++)
    dirs.push_back("/univ/" + std::to_string(i));
  EXPECT_EQ(items(d, "l_udir"), dirs);
  EXPECT_EQ(value(d, "t_udir"), "/univ/1");
  EXPECT_EQ(d.named("l_udir")->get("selected"), "1");
  EXPECT_EQ(items(d, "l_hostname"), (std::vector<std::string>{"host-a", "127.0.0.1"}));
  EXPECT_EQ(value(d, "t_hostname"), "host-a");

  // A new directory drops the oldest.
  retype(*app, "t_udir", "/univ/new");
  retype(*app, "t_hostname", "127.0.0.1");
  retype(*app, "t_lm_port", std::to_string(nobody.base()));
  x_.key("Return");
  expect_notice(*app, "The host \"127.0.0.1\" does not appear to be running\nthe Quarn login manager on port " +
                          std::to_string(nobody.base()) + "." + Contact);
  std::vector<std::string> now = {"/univ/new"};
  now.insert(now.end(), dirs.begin(), dirs.end() - 1);
  ASSERT_TRUE(app->dump(&d));
  EXPECT_EQ(items(d, "l_udir"), now);
  EXPECT_EQ(items(d, "l_hostname"), (std::vector<std::string>{"127.0.0.1", "host-a"}));
  std::string expected = "EDITOR:\tvi\nUSERID:\tpat\n";
  for (const std::string &u : now)
    expected += "UDIR:\t" + u + "\n";
  expected += "HOST:\t127.0.0.1\nHOST:\thost-a\n";
  EXPECT_EQ(read_file(history()), expected);
  EXPECT_EQ(read_file(history() + ".BAK"), file) << "the old file is kept as the backup";

  // A double click on row 2 copies it and runs nothing.
  auto row_at = [](const ProbeWidget *list, int n) {
    std::string rows = list->get("rows");
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = rows.find(';', at);
      std::string r = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int pos = 0, x = 0, y = 0, w = 0, h = 0;
      if (sscanf(r.c_str(), "%d:%d,%d,%d,%d", &pos, &x, &y, &w, &h) == 5 && pos == n)
        return qntest::Point{x + w / 4, y + h / 2};
      if (end == std::string::npos)
        break;
      at = end + 1;
    }
    return qntest::Point{-1, -1};
  };
  qntest::Point p2 = row_at(d.named("l_udir"), 2);
  ASSERT_GE(p2.x, 0) << d.named("l_udir")->get("rows");
  x_.double_click(p2);
  ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) { return value(p, "t_udir") == now[1]; }, &d)) << d.text();
  ASSERT_TRUE(app->dump(&d));
  EXPECT_FALSE(notice_up(d)) << "a double click only copies the row";
  EXPECT_EQ(read_file(history()), expected);

  // Row 4 chosen, then Return on the list: OK runs, the row becomes row 1.
  qntest::Point p4 = row_at(d.named("l_udir"), 4);
  x_.click(p4);
  ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) { return value(p, "t_udir") == now[3]; }, &d)) << d.text();
  x_.key("Return");
  expect_notice(*app, "The host \"127.0.0.1\" does not appear to be running\nthe Quarn login manager on port " +
                          std::to_string(nobody.base()) + "." + Contact);
  std::vector<std::string> moved = {now[3], now[0], now[1], now[2]};
  moved.insert(moved.end(), now.begin() + 4, now.end());
  ASSERT_TRUE(app->dump(&d));
  EXPECT_EQ(items(d, "l_udir"), moved);
  expected = "EDITOR:\tvi\nUSERID:\tpat\n";
  for (const std::string &u : moved)
    expected += "UDIR:\t" + u + "\n";
  expected += "HOST:\t127.0.0.1\nHOST:\thost-a\n";
  EXPECT_EQ(read_file(history()), expected);
  app->stop();
}

// Broken history files lose nothing a reader can use: whole long lines,
// ten entries of a key, keys without value and binary bytes skipped; a home
// that cannot be written is reported and the attempt goes on.
TEST_F(RemoteLogin, BadHistoryFilesAndAnUnwritableHome)
{
  const std::string long_dir = "/" + std::string(4999, 'l');
  std::string file = "UDIR:\t" + long_dir + "\n";
  for (int i = 1; i <= 29; i++)
    file += "UDIR:\t/u" + std::to_string(i) + "\n";
  file += "HOST:\n";
  file += "HOST\n";
  file += "\x01\xff\x7f:\tbinary\n";
  file += "HOST:\thost\twith tab\n";
  write_file(history(), file);
  {
    ProbeDump d;
    auto app = start({}, nullptr, &d);
    std::vector<std::string> dirs = {long_dir};
    for (int i = 1; i <= 9; i++)
      dirs.push_back("/u" + std::to_string(i));
    EXPECT_EQ(items(d, "l_udir"), dirs);
    EXPECT_EQ(items(d, "l_hostname"), std::vector<std::string>{"host"});
    app->stop();
  }
  {
    // A home that is a plain file: nothing can be made in it.
    TempDir dir("qnfile");
    const std::string home = dir.file("home");
    write_file(home, "not a directory\n");
    Env e = env();
    e.set("HOME", home);
    auto app = start({}, &e);
    PortBlock nobody(100);
    retype(*app, "t_udir", "/u");
    retype(*app, "t_hostname", "127.0.0.1");
    retype(*app, "t_lm_port", std::to_string(nobody.base()));
    x_.key("Return");
    expect_notice(*app, "The host \"127.0.0.1\" does not appear to be running\nthe Quarn login manager on port " +
                            std::to_string(nobody.base()) + "." + Contact);
    EXPECT_NE(app->err().find("Error on open of " + home + "/.quarn_login.TMP.\n"), std::string::npos) << app->err();
    EXPECT_EQ(read_file(home), "not a directory\n");
    app->stop();
  }
}

// Cancel, Escape and the window manager's close end the program with
// status 0 and write nothing.
TEST_F(RemoteLogin, TheConnectionDialogEndsQuietly)
{
  for (const char *how : {"Cancel", "Escape", "close"}) {
    SCOPED_TRACE(how);
    ProbeDump d;
    auto app = start({"-universe", "/named/universe"}, nullptr, &d);
    EXPECT_EQ(value(d, "t_udir"), "/named/universe");
    const std::string h(how);
    if (h == "Cancel") {
      x_.click(d.named("Cancel")->center());
    } else if (h == "Escape") {
      x_.click(d.named("t_hostname")->center());
      x_.type("typed");
      x_.key("Escape");
    } else {
      x_.wm_close(std::stoul(d.parent(d.named("LmLoginForm"))->get("win"), nullptr, 16));
    }
    ASSERT_TRUE(app->wait_exit()) << app->err();
    EXPECT_EQ(app->exit_status(), 0) << app->err();
    EXPECT_FALSE(exists(history()));
  }
}

// Escape and the window manager's close in the user login end the
// program with status 0, as its Cancel does.
TEST_F(RemoteLogin, TheUserLoginEndsQuietly)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  for (const char *how : {"Escape", "close"}) {
    SCOPED_TRACE(how);
    ProbeDump d;
    auto app = start({}, nullptr, &d);
    connect(*app, &d);
    if (std::string(how) == "Escape") {
      x_.click(d.named("t_user_id")->center());
      x_.key("Escape");
    } else {
      x_.wm_close(std::stoul(d.parent(d.named("LoginForm"))->get("win"), nullptr, 16));
    }
    ASSERT_TRUE(app->wait_exit()) << app->err();
    EXPECT_EQ(app->exit_status(), 0) << app->err();
  }
}

const char Info[] = "INFO: Set environment variable 'QUARN_USE_SSH_REMOTE_AUTH' to authenticate remote Quarn client "
                   "using 'ssh' instead of 'rexec'\n";

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// The refusals of the user login, each in its notice with the dialog and
// its fields kept; then a password of 16 characters logs in, a 17th key
// being refused, and the id is remembered first.
TEST_F(RemoteLogin, UserLoginRefusalsAndAFullLengthPassword)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(usertest::store_users(rig_, {{"pat", "abcde", "devs"},
                                           {"long", "0123456789abcdef", "devs"},
                                           {"shut", "pw", "devs", 1, 0},
                                           {"old", "pw", "devs", 0, 1}}));
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  write_file(history(), "USERID:\tpat\nUSERID:\tsomeone\n");

  ProbeDump d;
  auto app = start({}, nullptr, &d);
  connect(*app, &d);
  EXPECT_EQ(items(d, "l_user_id"), (std::vector<std::string>{"pat", "someone"}));
  EXPECT_EQ(value(d, "t_user_id"), "pat");

  retype(*app, "t_user_id", "");
  x_.key("Return");
  expect_notice(*app, "No User ID Entered");
  EXPECT_EQ(count_of(app->out(), Info), 0u) << "nothing is asked without an id";

  struct Row {
    const char *user, *password;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"nosuch", "x", "Unknown user ID [nosuch].\n"},
      {"pat", "wrong", "Invalid password.\n"},
      {"shut", "pw",
       "      This account has been locked.\nPlease contact your Quarn administrator for more information."},
      {"old", "pw", "The password for this account (old) has expired.\nYou will not be allowed to continue unless you "
                    "change your password."},
      {"old", "pw", "The password for this account (old) has expired.\nYou will not be allowed to continue unless you "
                  "change your password."},
  };
  size_t oks = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.user);
    retype(*app, "t_user_id", row.user);
    if (*row.password != '\0') {
      type_password(*app, row.password);
      wait_password_shows(*app, strlen(row.password));
    }
    x_.key("Return");
    expect_notice(*app, row.text);
    oks++;
    ASSERT_TRUE(app->dump(&d));
    EXPECT_TRUE(d.viewable("LoginForm"));
    EXPECT_EQ(value(d, "t_user_id"), row.user);
    EXPECT_EQ(count_of(app->out(), Info), oks) << app->out();
    // The next row's password replaces this one.
    const std::string shown = value(d, "t_user_password");
    if (!shown.empty()) {
      x_.click(d.named("t_user_password")->center());
      x_.key("End");
      for (size_t i = 0; i < shown.size(); i++)
        x_.key("BackSpace");
      wait_password_shows(*app, 0);
    }
  }

  retype(*app, "t_user_id", "long");
  type_password(*app, "0123456789abcdef");
  wait_password_shows(*app, 16);
  x_.type("g");
  x_.type("h");
  ASSERT_TRUE(app->dump(&d));
  EXPECT_EQ(value(d, "t_user_password"), std::string(16, '*')) << "a 17th key is refused";
  x_.key("Return");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) {
    return p.named("LoginForm") == nullptr || value(p, "t_user_password").empty();
  }, &d, 60000)) << app->err() << d.text();
  ASSERT_TRUE(app->wait_for([&](const ProbeDump &) {
    return read_file(history()).find("USERID:\tlong\nUSERID:\tpat\nUSERID:\tsomeone\n") != std::string::npos;
  }, &d)) << read_file(history());
  for (const std::string &where : {app->out(), app->err(), read_file(history()), d.text()})
    EXPECT_EQ(where.find("0123456789abcdef"), std::string::npos) << where;
  app->stop();
}

// Three typed characters selected and one typed over them: the buffer
// holds the same text as the field, so the shorter password logs in.
TEST_F(RemoteLogin, TypingOverASelectionReplacesItInThePassword)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(usertest::store_users(rig_, {{"pat", "abcde", "devs"}}));
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();

  ProbeDump d;
  // With debug output on: the password must not show there either.
  auto app = start({"-debug"}, nullptr, &d);
  connect(*app, &d);
  EXPECT_EQ(value(d, "t_user_id"), "") << "a password file: no guest";
  retype(*app, "t_user_id", "pat");
  type_password(*app, "abcdXYZ");
  wait_password_shows(*app, 7);
  for (int i = 0; i < 3; i++)
    x_.key("shift+Left");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) {
    const ProbeWidget *w = p.named("t_user_password");
    return w != nullptr && w->has("insert") && w->num("insert") == 4;
  }, &d)) << d.text();
  x_.type("e");
  wait_password_shows(*app, 5);
  x_.key("Return");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) {
    return p.named("LoginForm") == nullptr || value(p, "t_user_password").empty();
  }, &d, 60000)) << app->err() << d.text();
  EXPECT_FALSE(notice_up(d)) << d.named("Notice")->get("message") << app->err();
  EXPECT_EQ(count_of(app->err(), "Invalid password"), 0u);

  // The agent started through the server: the login goes, the main window
  // comes, the id is remembered, and the login manager's connection is
  // closed.
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) {
    const ProbeWidget *form = p.named("MainWindow");
    return p.named("LoginForm") == nullptr && form != nullptr && form->viewable();
  }, &d, 90000)) << app->err() << d.text();
  EXPECT_EQ(read_file(history()), "UDIR:\t" + rig_.universe + "\nHOST:\t127.0.0.1\nUSERID:\tpat\n");
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, rig_.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  EXPECT_NE(who.out.find(" is running Issues "), std::string::npos) << who.out << who.err;
  qntest::RunResult ss = qntest::run({"ss", "-tnpH", "state", "established", "( dport = :" +
                                      std::to_string(rig_.lm().port()) + " )"}, Env::inherit());
  EXPECT_EQ(ss.out.find("pid=" + std::to_string(app->pid()) + ","), std::string::npos) << ss.out;
  EXPECT_NE(ss.out.find("pid="), std::string::npos) << "the server's own connection shows: " << ss.out << ss.err;
  for (const std::string &where : {app->out(), app->err(), read_file(history()), d.text(), rig_.server().err(),
                                   rig_.server().out(), rig_.lm().err(), rig_.lm().out()})
    EXPECT_EQ(where.find("abcde"), std::string::npos) << where;
  EXPECT_NE((app->out() + app->err()).find("Attempt to authenticate via Quarn password file and/or rexec\n"),
            std::string::npos)
      << "the debug output was on";
  app->stop();
}

// With no password file in USE_QN_PASSWD mode the id field offers "guest"
// over the history, the focus waits in the password field, and an unknown
// user is invited to log in as guest.
TEST_F(RemoteLogin, WithoutAPasswordFileTheLoginOffersGuest)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  write_file(history(), "USERID:\tpat\n");

  ProbeDump d;
  auto app = start({}, nullptr, &d);
  connect(*app, &d);
  EXPECT_EQ(value(d, "t_user_id"), "guest");
  EXPECT_EQ(items(d, "l_user_id"), std::vector<std::string>{"pat"});
  // The focus is in the password field: typing goes there.
  x_.type("pw");
  wait_password_shows(*app, 2);
  retype(*app, "t_user_id", "nobody");
  x_.key("Return");
  expect_notice(*app, "Quarn password file does not exist.  You may wish\n"
                      "to bring this to the attention of the Quarn administrator.\n"
                      "Until remedied you may login as \"guest\".\n");
  app->stop();
}

// With QUARN_USE_SSH_REMOTE_AUTH the key check runs ssh directly, the id
// inside its destination argument only, after the end of the options; a
// failed check falls back to the password.
TEST_F(RemoteLogin, TheKeyCheckRunsSshWithPlainArguments)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(usertest::store_users(rig_, {{"-oProxyCommand=x", "pw", "devs"}}));
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  TempDir bin_dir("qnssh");
  const std::string record = bin_dir.file("record");
  const Env e = with_recording_ssh(bin_dir, "1", 1);

  ProbeDump d;
  auto app = start({}, &e, &d);
  connect(*app, &d);
  retype(*app, "t_user_id", "-oProxyCommand=x");
  type_password(*app, "bad");
  wait_password_shows(*app, 3);
  x_.key("Return");
  expect_notice(*app, "Invalid password.\n");
  const std::string text = read_file(record);
  ASSERT_FALSE(text.empty());
  // One run per address of the login manager's host, each the same words.
  size_t runs = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("END\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    std::string run = text.substr(at, end - at);
    at = end + 4;
    runs++;
    size_t dest = run.find("--\n-oProxyCommand=x@");
    EXPECT_EQ(run.substr(0, dest), "-o\nPubkeyAuthentication=yes\n-o\nPasswordAuthentication=no\n-o\nBatchMode=yes\n")
        << run;
    ASSERT_NE(dest, std::string::npos) << run;
    EXPECT_EQ(run.substr(run.size() - 4), "pwd\n") << run;
    EXPECT_EQ(count_of(run, "ProxyCommand"), 1u) << run;
  }
  EXPECT_GE(runs, 1u);
  EXPECT_EQ(count_of(app->out(), Info), 0u) << "no hint when the key check is asked for";
  app->stop();
}

// A key check that succeeds: with -debug ssh gets "-v" first, the login
// goes on without the password check, whatever the password field holds.
TEST_F(RemoteLogin, ASuccessfulKeyCheckSkipsThePassword)
{
  rig_.group("++ISSUES++");
  ASSERT_TRUE(usertest::store_users(rig_, {{"pat", "pw", "devs"}}));
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  TempDir bin_dir("qnssh");
  const std::string record = bin_dir.file("record");
  const Env e = with_recording_ssh(bin_dir, "yes", 0);

  ProbeDump d;
  auto app = start({"-debug"}, &e, &d);
  connect(*app, &d);
  retype(*app, "t_user_id", "pat");
  type_password(*app, "not-it");
  wait_password_shows(*app, 6);
  x_.key("Return");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) {
    const ProbeWidget *form = p.named("MainWindow");
    return p.named("LoginForm") == nullptr && form != nullptr && form->viewable();
  }, &d, 90000)) << app->err() << d.text();
  const std::string text = read_file(record);
  EXPECT_EQ(text.rfind("-v\n-o\nPubkeyAuthentication=yes\n-o\nPasswordAuthentication=no\n-o\nBatchMode=yes\n"
                       "--\npat@",
                       0),
            0u)
      << text;
  EXPECT_EQ(count_of(text, "END\n"), 1u) << "the first address that answers ends the check: " << text;
  const std::string log = app->out() + app->err();
  EXPECT_NE(log.find("User [pat] has been authenticated via ssh\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Attempt to authenticate via Quarn password file"), std::string::npos) << log;
  EXPECT_EQ(log.find("not-it"), std::string::npos) << "the password is in no debug line";
  app->stop();
}

} // namespace

namespace {

using qntest::RemoteUniverse;

// The servers on 10.77.0.1 and the program on 10.77.0.2: another host to
// them, which the server serves only once the password is proved on its
// own connection.
class RemoteHostLogin : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!remote_.unavailable().empty())
      GTEST_SKIP() << remote_.unavailable();
    ASSERT_TRUE(x_.ok()) << x_.error();
    remote_.rig.group("++ISSUES++");
  }
  void TearDown() override
  {
    if (HasFailure())
      x_.screenshot("failure");
  }
  void retype(GuiApp &app, const std::string &field, const std::string &text)
  {
    ProbeDump d;
    ASSERT_TRUE(app.dump(&d));
    const ProbeWidget *w = d.named(field);
    ASSERT_NE(w, nullptr) << d.text();
    x_.click(w->center());
    x_.key("End");
    for (size_t i = 0; i < w->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return value(p, field) == text; }, &d)) << d.text();
  }

  // The connection dialog filled as a user does, up to the user login.
  void open_user_login(GuiApp &app, ProbeDump *d)
  {
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("LmLoginForm") && p.viewable("t_udir"); }, d,
                             60000))
        << app.err() << d->text();
    EXPECT_EQ(value(*d, "t_localhost"), RemoteUniverse::Gui_address);

    retype(app, "t_udir", remote_.rig.universe);
    retype(app, "t_hostname", RemoteUniverse::Server_address);
    retype(app, "t_lm_port", std::to_string(remote_.lm_port()));
    x_.key("Return");
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("LoginForm") && p.viewable("t_user_id"); }, d,
                             60000))
        << app.err() << d->text();
  }
  // The password typed into the (empty) password field, and Return.
  void enter_password(GuiApp &app, ProbeDump *d, const std::string &password)
  {
    ASSERT_TRUE(app.dump(d));
    ASSERT_NE(d->named("t_user_password"), nullptr) << d->text();
    x_.click(d->named("t_user_password")->center());
    x_.type(password);
    ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
      return value(p, "t_user_password") == std::string(password.size(), '*');
    }, d));
    x_.key("Return");
  }
  bool main_window_up(GuiApp &app, ProbeDump *d)
  {
    return app.wait_for([](const ProbeDump &p) {
      const ProbeWidget *form = p.named("MainWindow");
      return p.named("LoginForm") == nullptr && form != nullptr && form->viewable();
    }, d, 90000);
  }

  // The two dialogs filled for pat as a user does, up to the main window.
  void login(GuiApp &app, ProbeDump *d)
  {
    open_user_login(app, d);
    if (HasFatalFailure())
      return;
    retype(app, "t_user_id", "pat");
    enter_password(app, d, "s3cret-Pw");
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(main_window_up(app, d)) << app.err() << remote_.rig.server().err() << d->text();
  }

  RemoteUniverse remote_;
  GuiDisplay x_;
  TempDir home_{"qnhome"};
};

TEST_F(RemoteHostLogin, APasswordLoginFromAnotherHostGetsItsAgentAndMainWindow)
{
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  // No connection of the program's to the login manager is left; the agent
  // connected back to the program's address.
  qntest::RunResult ss = qntest::run({"ss", "-tnpH", "state", "established"}, Env::inherit());
  const std::string lm_end = std::string(RemoteUniverse::Server_address) + ":" + std::to_string(remote_.lm_port());
  const std::string mine = "pid=" + std::to_string(app.pid()) + ",";
  bool agent_back = false;
  size_t at = 0;
  while (at < ss.out.size()) {
    size_t nl = ss.out.find('\n', at);
    std::string line = ss.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? ss.out.size() : nl + 1;
    if (line.find(mine) != std::string::npos)
      EXPECT_EQ(line.find(lm_end), std::string::npos) << line;
    if (line.find("issues_kid") != std::string::npos &&
        line.find(std::string(RemoteUniverse::Gui_address) + ":") != std::string::npos)
      agent_back = true;
  }
  EXPECT_TRUE(agent_back) << ss.out;
  for (const std::string &where : {app.out(), app.err(), read_file(home_.file(".quarn_login")), d.text(),
                                   remote_.rig.server().err(), remote_.rig.server().out(), remote_.rig.lm().err(),
                                   remote_.rig.lm().out()})
    EXPECT_EQ(where.find("s3cret-Pw"), std::string::npos);
  app.stop();
}

// Disconnect from the File menu in the real program's remote mode: the
// connection goes and the window offers Reconnect.
TEST_F(RemoteHostLogin, DisconnectFromAnotherHostOffersReconnect)
{
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  auto shown = [](const ProbeDump &p, const std::string &name) {
    const ProbeWidget *w = p.named(name);
    return w != nullptr && w->viewable() ? w : nullptr;
  };
  // The window stands still before its menu is opened.
  std::string last;
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
    const ProbeWidget *w = shown(p, "File");
    if (w == nullptr)
      return false;
    const std::string at = w->get("x") + "," + w->get("y");
    const bool still = at == last;
    last = at;
    return still;
  }, &d));
  x_.click(shown(d, "File")->center());
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return shown(p, "Disconnect") != nullptr; }, &d)) << d.text();
  x_.click(shown(d, "Disconnect")->center());
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return shown(p, "Reconnect") != nullptr; }, &d, 30000))
      << app.err() << d.text();
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 0) << "the window is greyed while away";
  // The program said it will come back (REMOTE_DISCONNECT): the server
  // keeps its entry among the disconnected clients.
  std::string who;
  EXPECT_TRUE(qntest::wait_until([&] {
    who = qntest::run({bin("quarn"), "who"}, remote_.rig.env).out;
    return who.find("\npat ") != std::string::npos && who.find(".(disconnected)\n") != std::string::npos;
  }, 30000)) << who;
  app.stop();
}

// The server refuses the proof on its own connection (the password was
// changed after the login manager took the old one): the program stays at
// the user login, and the new password gets it in.
TEST_F(RemoteHostLogin, ARefusedProofKeepsTheLoginDialog)
{
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  open_user_login(app, &d);
  if (HasFatalFailure())
    return;
  retype(app, "t_user_id", "pat");
  // The server is held until the program's connection to it stands, so the
  // change falls between the two checks.
  const pid_t server = remote_.rig.server().pid();
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  enter_password(app, &d, "s3cret-Pw");
  const std::string server_end =
      std::string(RemoteUniverse::Server_address) + ":" + std::to_string(remote_.rig.server_port());
  const std::string mine = "pid=" + std::to_string(app.pid()) + ",";
  const bool connected = qntest::wait_until([&] {
    qntest::RunResult ss = qntest::run({"ss", "-tnpH", "state", "established"}, Env::inherit());
    size_t at = 0;
    while (at < ss.out.size()) {
      size_t nl = ss.out.find('\n', at);
      std::string line = ss.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? ss.out.size() : nl + 1;
      if (line.find(mine) != std::string::npos && line.find(server_end) != std::string::npos)
        return true;
    }
    return false;
  }, 60000, 50);
  const bool changed = static_cast<bool>(usertest::store_users(remote_.rig, {{"pat", "n3w-Pw", "devs"}}));
  kill(server, SIGCONT);
  ASSERT_TRUE(connected) << app.err() << d.text();
  ASSERT_TRUE(changed);

  ASSERT_TRUE(app.wait_for(notice_up, &d, 90000)) << app.err() << d.text();
  EXPECT_EQ(d.named("Notice")->get("message"), "Invalid password.\n");
  EXPECT_TRUE(d.viewable("LoginForm"));
  EXPECT_EQ(value(d, "t_user_id"), "pat");
  EXPECT_EQ(value(d, "t_user_password"), "");
  EXPECT_EQ(d.named("MainWindow"), nullptr);
  x_.click(d.at({"Notice", "OK"})->center());
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return !p.viewable("Notice"); }, &d)) << d.text();
  EXPECT_TRUE(app.running());

  enter_password(app, &d, "n3w-Pw");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(main_window_up(app, &d)) << app.err() << remote_.rig.server().err() << d.text();
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  for (const std::string &where : {app.out(), app.err(), d.text(), remote_.rig.server().err(),
                                   remote_.rig.server().out()})
    for (const char *pw : {"s3cret-Pw", "n3w-Pw"}) {
      EXPECT_EQ(where.find(pw), std::string::npos) << pw;
    }
  app.stop();
}

// Two issues of the main group, as the server reads them at start.
void write_issues_group(qntest::ServerRig &rig, const std::string &group, const std::string &title)
{
  const std::string dir = rig.group(group);
  write_file(dir + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n");
  for (int n = 1; n <= 2; n++) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, n, group.c_str());
    const std::string t = std::to_string(1700000000 + n * 1000);
    write_file(dir + "/Info/" + name,
               "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
                   "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                   "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                   "STATE\t\tNew\t\t1.1\nATTRIBUTE\tTitle\t\t" + title +
                   std::to_string(n) + "\n");
    write_file(dir + "/Latest/" + name + ".1", "problem\n");
    write_file(dir + "/Latest/" + name + ".2", "solution\n");
  }
}

void write_main_group(qntest::ServerRig &rig, const std::string &title = "title of ")
{
  write_issues_group(rig, "++ISSUES++", title);
}

// The viewable widget of that name (a main window built anew leaves the
// old one's widgets behind it, hidden).
const ProbeWidget *shown(const ProbeDump &p, const std::string &name)
{
  for (const ProbeWidget &w : p.widgets())
    if (w.name() == name && w.viewable())
      return &w;
  return nullptr;
}

// The main list shows both issues (with that title).
bool rows_shown(const ProbeDump &p, const std::string &title = "title of ")
{
  // A switch builds the other database's main window beside the first.
  for (const ProbeWidget &l : p.widgets()) {
    const size_t n = l.path.size();
    if (n < 2 || l.path[n - 1] != "XmList" || l.path[n - 2] != "MainList" || !l.viewable())
      continue;
    const std::vector<std::string> rows = l.list("items");
    if (rows.size() == 2 && std::any_of(rows.begin(), rows.end(), [&](const std::string &r) {
          return r.find(title + "1") != std::string::npos;
        }))
      return true;
  }
  return false;
}

// Disconnect from the File menu, once the window stands still.
void disconnect(GuiDisplay &x, GuiApp &app, ProbeDump *d)
{
  std::string last;
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
    const ProbeWidget *w = shown(p, "File");
    if (w == nullptr)
      return false;
    const std::string at = w->get("x") + "," + w->get("y");
    const bool still = at == last;
    last = at;
    return still;
  }, d));
  x.click(shown(*d, "File")->center());
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return shown(p, "Disconnect") != nullptr; }, d)) << d->text();
  x.click(shown(*d, "Disconnect")->center());
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return shown(p, "Reconnect") != nullptr; }, d, 30000))
      << app.err() << d->text();
}

// Reconnect asks pat's password again (none is kept): Cancel and a wrong
// password leave the program away, the right one brings the main list
// back.
TEST_F(RemoteHostLogin, ReconnectAsksThePasswordAgain)
{
  // The users first: that also points the library at the universe.
  ASSERT_TRUE(usertest::store_users(remote_.rig, {{"pat", "s3cret-Pw", "devs"}}));
  write_main_group(remote_.rig);
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p); }, &d, 60000)) << app.err() << d.text();
  disconnect(x_, app, &d);
  if (HasFatalFailure())
    return;

  auto ask = [&] {
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return shown(p, "Reconnect") != nullptr; }, &d))
        << "running " << app.running() << "\n" << app.out() << app.err();
    x_.click(shown(d, "Reconnect")->center());
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.viewable("LoginForm") && p.viewable("t_user_password");
    }, &d, 60000)) << app.err() << d.text();
    EXPECT_EQ(value(d, "t_user_id"), "pat");
    EXPECT_EQ(value(d, "t_user_password"), "");
  };
  auto still_away = [&] {
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.named("LoginForm") == nullptr && shown(p, "Reconnect") != nullptr;
    }, &d)) << app.err() << d.text();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 0) << "the window stays greyed";
  };

  {
    SCOPED_TRACE("Cancel");
    ask();
    if (HasFatalFailure())
      return;
    // The id is not to be changed: what is typed there stays out.
    x_.click(d.named("t_user_id")->center());
    x_.type("x");
    ASSERT_TRUE(app.dump(&d));
    EXPECT_EQ(value(d, "t_user_id"), "pat");
    const ProbeWidget *cancel = d.at({"LoginForm", "es row", "Cancel"});
    ASSERT_NE(cancel, nullptr) << d.text();
    x_.click(cancel->center());
    still_away();
    if (HasFatalFailure())
      return;
  }
  {
    SCOPED_TRACE("a wrong password");
    ask();
    if (HasFatalFailure())
      return;
    enter_password(app, &d, "wrong-Pw");
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(app.wait_for(notice_up, &d, 90000)) << app.err() << d.text();
    EXPECT_EQ(d.named("Notice")->get("message"), "Invalid password.\n");
    x_.click(d.at({"Notice", "OK"})->center());
    still_away();
    if (HasFatalFailure())
      return;
  }
  {
    SCOPED_TRACE("the password");
    ask();
    if (HasFatalFailure())
      return;
    enter_password(app, &d, "s3cret-Pw");
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.named("LoginForm") == nullptr && shown(p, "Reconnect") == nullptr && rows_shown(p) &&
             p.named("MenuBar") != nullptr && p.named("MenuBar")->num("sensitive") == 1;
    }, &d, 90000)) << app.err() << remote_.rig.server().err() << d.text();
  }
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  for (const std::string &where : {app.out(), app.err(), d.text(), remote_.rig.server().err(),
                                   remote_.rig.server().out()})
    for (const char *pw : {"s3cret-Pw", "wrong-Pw"}) {
      EXPECT_EQ(where.find(pw), std::string::npos) << pw;
    }
  app.stop();
}

// A choice of a menu of the main window, once the window stands still.
void choose(GuiDisplay &x, GuiApp &app, ProbeDump *d, const std::string &cascade, const std::string &item)
{
  std::string last;
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
    const ProbeWidget *w = shown(p, cascade);
    if (w == nullptr)
      return false;
    const std::string at = w->get("x") + "," + w->get("y");
    const bool still = at == last;
    last = at;
    return still;
  }, d)) << d->text();
  x.click(shown(*d, cascade)->center());
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) { return shown(p, item) != nullptr; }, d)) << d->text();
  x.click(shown(*d, item)->center());
}

// The server stopped and started again while the program is away: the
// agent on the server's host outlives it, and Reconnect (with the password
// asked again) reaches the new server, which the program notices by its
// start time and answers with a main window built anew.
TEST_F(RemoteHostLogin, ReconnectReachesARestartedServer)
{
  ASSERT_TRUE(usertest::store_users(remote_.rig, {{"pat", "s3cret-Pw", "devs"}}));
  write_main_group(remote_.rig);
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  const time_t first_start = time(nullptr);
  GuiApp app(x_, {bin("Issues"), "-remote", "-debug"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p); }, &d, 60000)) << app.err() << d.text();
  ASSERT_EQ(remote_.agents().size(), 1u);
  const int agent = remote_.agents()[0];
  disconnect(x_, app, &d);
  if (HasFatalFailure())
    return;

  remote_.rig.stop_server();
  // The agent is the user's, not the server's: it stays, and so does the
  // program, greyed and waiting.
  EXPECT_TRUE(qntest::pid_alive(agent));
  ASSERT_TRUE(app.dump(&d));
  ASSERT_TRUE(app.running()) << app.out() << app.err();
  ASSERT_NE(shown(d, "Reconnect"), nullptr) << d.text();
  // Start times count seconds: the new server's is a later one.
  ASSERT_TRUE(qntest::wait_until([&] { return time(nullptr) > first_start; }, 5000));
  ASSERT_TRUE(remote_.rig.start_server()) << remote_.rig.server().err();

  x_.click(shown(d, "Reconnect")->center());
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
    return p.viewable("LoginForm") && p.viewable("t_user_password");
  }, &d, 60000)) << app.err() << d.text();
  EXPECT_EQ(value(d, "t_user_id"), "pat");
  enter_password(app, &d, "s3cret-Pw");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
    return p.named("LoginForm") == nullptr && shown(p, "Reconnect") == nullptr && rows_shown(p) &&
           shown(p, "MenuBar") != nullptr && shown(p, "MenuBar")->num("sensitive") == 1;
  }, &d, 90000)) << app.err() << remote_.rig.server().err() << d.text();
  const std::string log = app.out() + app.err();
  EXPECT_NE(log.find("has gone away and come back while we were away.\n"), std::string::npos) << log;
  EXPECT_EQ(remote_.agents(), std::vector<int>{agent}) << "the same agent serves the program";
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;

  // The new main window works: the menu bar opens File again.
  choose(x_, app, &d, "File", "Disconnect");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return shown(p, "Reconnect") != nullptr; }, &d, 30000))
      << app.err() << d.text();
  for (const std::string &where : {app.out(), app.err(), d.text(), remote_.rig.server().err(),
                                   remote_.rig.server().out()})
    EXPECT_EQ(where.find("s3cret-Pw"), std::string::npos);
  app.stop();
}

// A second database served from the same host: the switch asks the login
// manager where it is served and pat's password again, before the current
// server is left; Cancel keeps the program on the first database.
TEST_F(RemoteHostLogin, ADatabaseSwitchAsksThePasswordAgain)
{
  qntest::ServerRig b;
  b.env.set("QUARN_LM_PORT", remote_.rig.env.get("QUARN_LM_PORT"))
      .set("QUARN_LICENSE_DIR", remote_.rig.u.license)
      .set("QUARN_ALT_DB_SERVER_IP_ADDRS", RemoteUniverse::Server_address);
  ASSERT_TRUE(usertest::store_users(remote_.rig, {{"pat", "s3cret-Pw", "devs"}}));
  write_main_group(remote_.rig, "A title ");
  write_main_group(b, "B title ");
  write_file(remote_.rig.u.license + "/Databases", "A\t" + remote_.rig.universe + "\nB\t" + b.universe + "\n");
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  ASSERT_TRUE(b.start_server()) << b.server().err();
  setenv("QUARN_UNIVERSE_DIR", remote_.rig.universe.c_str(), 1);

  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p, "A title "); }, &d, 60000))
      << app.err() << d.text();

  auto ask = [&] {
    choose(x_, app, &d, "Database", "B");
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.viewable("LoginForm") && p.viewable("t_user_password");
    }, &d, 60000)) << app.err() << d.text();
    EXPECT_EQ(value(d, "t_user_id"), "pat");
  };
  {
    SCOPED_TRACE("Cancel");
    ask();
    if (HasFatalFailure())
      return;
    x_.click(d.at({"LoginForm", "es row", "Cancel"})->center());
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.named("LoginForm") == nullptr && rows_shown(p, "A title ") && p.named("MenuBar")->num("sensitive") == 1;
    }, &d)) << app.err() << d.text();
    // The program never left the first server.
    qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
    EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  }
  {
    SCOPED_TRACE("the password");
    ask();
    if (HasFatalFailure())
      return;
    enter_password(app, &d, "s3cret-Pw");
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.named("LoginForm") == nullptr && rows_shown(p, "B title ");
    }, &d, 90000)) << app.err() << b.server().err() << d.text();
  }
  qntest::RunResult who = qntest::run({bin("quarn"), "who"}, b.env);
  EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
  // A switch leaves the first server for good (no REMOTE_DISCONNECT, unlike
  // File > Disconnect): it keeps no entry of the program, not even a
  // disconnected one.
  std::string left;
  EXPECT_TRUE(qntest::wait_until([&] {
    left = qntest::run({bin("quarn"), "who"}, remote_.rig.env).out;
    return left.find("Connections:") != std::string::npos && left.find("\npat ") == std::string::npos;
  }, 30000)) << left;
  for (const std::string &where : {app.out(), app.err(), d.text(), b.server().err(), b.server().out()})
    EXPECT_EQ(where.find("s3cret-Pw"), std::string::npos);
  app.stop();
  b.stop_server();
}

// A login checked with ssh proves nothing to the central server: from
// another host the program is taken for its user, and gets its agent, only
// where License.conf says "SSH_REMOTE_AUTH yes"; otherwise identification
// refuses it. The program runs as pat, whose key ssh accepts.
TEST_F(RemoteHostLogin, AnSshCheckedLoginIsTakenOnlyWhereTheSiteSaysSo)
{
  const std::string refusal = "A client on another host is taken for the user pat only after it proved that user's "
                              "password (VALIDATE_USER) on the same connection.";
  struct {
    const char *name;
    const char *conf;  // nullptr: no License.conf
    bool taken;
  } rows[] = {
      {"no settings file", nullptr, false},
      {"the switch off", "SSH_REMOTE_AUTH no\n", false},
      {"the switch on, any case, after a time-out", "CLIENT_TIMEOUT=900\n# keys\nssh_remote_auth Yes\n", true},
  };
  TempDir bin_dir("qnssh");
  const std::string record = bin_dir.file("record");
  write_file(bin_dir.file("ssh"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + record + "\nexit 0\n", 0755);
  // The users first: that also points the library at the universe.
  ASSERT_TRUE(usertest::store_users(remote_.rig, {{"pat", "s3cret-Pw", "devs"}}));
  write_main_group(remote_.rig);
  bool first = true;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string conf = remote_.rig.u.license + "/License.conf";
    unlink(conf.c_str());
    if (r.conf != nullptr)
      write_file(conf, r.conf);
    // The server reads the file when it starts.
    if (first)
      ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
    else {
      remote_.rig.stop_server();
      ASSERT_TRUE(remote_.rig.start_server()) << remote_.rig.server().err();
    }
    first = false;
    unlink(record.c_str());

    Env e = remote_.gui_env(home_.path());
    e.set("QUARN_USE_SSH_REMOTE_AUTH", "1").set("USER", "pat").set("LOGNAME", "pat");
    e.set("PATH", bin_dir.path() + ":" + e.get("PATH"));
    GuiApp app(x_, {bin("Issues"), "-remote"}, e, home_.path());
    ProbeDump d;
    open_user_login(app, &d);
    if (HasFatalFailure())
      return;
    retype(app, "t_user_id", "pat");
    x_.key("Return");
    if (r.taken) {
      ASSERT_TRUE(main_window_up(app, &d)) << app.err() << remote_.rig.server().err() << d.text();
      ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p); }, &d, 60000))
          << app.err() << d.text();
      EXPECT_EQ(remote_.agents().size(), 1u) << "the agent runs on the server's host";
      qntest::RunResult who = qntest::run({bin("quarn"), "who"}, remote_.rig.env);
      EXPECT_NE(who.out.find("\npat "), std::string::npos) << who.out << who.err;
      // No password was typed, so none is asked at Reconnect: the server
      // takes the program again as at its first identification.
      disconnect(x_, app, &d);
      if (HasFatalFailure())
        return;
      x_.click(shown(d, "Reconnect")->center());
      ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
        return p.named("LoginForm") == nullptr && shown(p, "Reconnect") == nullptr && rows_shown(p) &&
               shown(p, "MenuBar") != nullptr && shown(p, "MenuBar")->num("sensitive") == 1;
      }, &d, 90000)) << app.err() << remote_.rig.server().err() << d.text();
      app.stop();
    } else {
      ASSERT_TRUE(app.wait_for(notice_up, &d, 90000)) << app.err() << d.text();
      EXPECT_NE(d.named("Notice")->get("message").find(refusal), std::string::npos) << d.named("Notice")->get("message");
      x_.click(d.at({"Notice", "OK"})->center());
      ASSERT_TRUE(qntest::wait_until([&] { return !app.running(); }, 30000));
      EXPECT_EQ(app.exit_status(), 1);
      EXPECT_TRUE(remote_.agents().empty()) << "no agent for an unproved login";
    }
    EXPECT_NE(read_file(record).find("BatchMode=yes -- pat@"), std::string::npos) << read_file(record);
  }
}

// A group switch from another host stays on the server connection it has:
// no password asked, the other group's rows and title, and the server
// still lists the program as connected, not as away.
TEST_F(RemoteHostLogin, AGroupSwitchFromAnotherHostShowsTheOtherGroup)
{
  ASSERT_TRUE(usertest::store_users(remote_.rig, {{"pat", "s3cret-Pw", "devs"}}));
  write_main_group(remote_.rig, "main title ");
  write_issues_group(remote_.rig, "++ISSUES++.Ops", "ops title ");
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p, "main title "); }, &d, 60000))
      << app.err() << d.text();
  choose(x_, app, &d, "Groups", "Ops");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
    return rows_shown(p, "ops title ") && shown(p, "MenuBar") != nullptr &&
           shown(p, "MenuBar")->num("sensitive") == 1;
  }, &d, 60000)) << app.err() << d.text();
  EXPECT_EQ(d.named("LoginForm"), nullptr) << "a group switch asks no password";
  std::string title;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.viewable() && w.get("class") == "ApplicationShell" &&
        w.get("title").find("(Ops)") != std::string::npos)
      title = w.get("title");
  EXPECT_NE(title, "") << d.text();
  const std::string who = qntest::run({bin("quarn"), "who"}, remote_.rig.env).out;
  EXPECT_NE(who.find("\npat "), std::string::npos) << who;
  EXPECT_EQ(who.find("(disconnected)"), std::string::npos) << who;
  // And back to the main group.
  choose(x_, app, &d, "Groups", "-Issues-");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return rows_shown(p, "main title "); }, &d, 60000))
      << app.err() << d.text();
  app.stop();
}

// The widget of that name inside the viewable top-level window of that
// title.
const ProbeWidget *in_window(const ProbeDump &d, const std::string &title, const std::string &name)
{
  const std::vector<ProbeWidget> &all = d.widgets();
  for (size_t at = 0; at < all.size(); at++) {
    if (all[at].path.size() != 1 || all[at].get("title") != title || !all[at].viewable())
      continue;
    for (size_t i = at + 1; i < all.size() && all[i].path.size() > 1; i++)
      if (all[i].name() == name)
        return &all[i];
  }
  return nullptr;
}

// What a child of the program on this host sees: the print command of a
// Command Output window runs with the login's user and the login
// manager's group, whoever runs the program.
TEST_F(RemoteHostLogin, ALocalChildSeesTheLoginsUserAndGroup)
{
  const std::string record = home_.file("print.env");
  const std::string rc = "print_setup:\tenv > '" + record + "'\n";
  write_file(home_.file(".quarnrc.pat"), rc);
  write_file(home_.file(".quarnrc"), rc);
  remote_.rig.group("++ISSUES++");
  write_file(remote_.rig.group("++ISSUES++") + "/Tables/Commands", "Show\techo shown\n");
  ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
  GuiApp app(x_, {bin("Issues"), "-remote"}, remote_.gui_env(home_.path()), home_.path());
  ProbeDump d;
  login(app, &d);
  if (HasFatalFailure())
    return;
  choose(x_, app, &d, "Commands", "Show");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return in_window(p, "Command Output", "Print") != nullptr; }, &d,
                           60000))
      << app.err() << d.text();
  x_.click(in_window(d, "Command Output", "Print")->center());
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(record).find("\nUSER=") != std::string::npos ||
                                              read_file(record).rfind("USER=", 0) == 0; }, 60000))
      << app.err();
  const std::string env = "\n" + read_file(record);
  for (const char *line : {"\nUSER=pat\n", "\nLOGNAME=pat\n", "\nQUARN_USER=pat\n", "\nQUARN_USER_GROUP=devs\n"})
    EXPECT_NE(env.find(line), std::string::npos) << line << env;
  app.stop();
}

} // namespace
