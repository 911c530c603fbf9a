// The Issues program and the toolkit against the real login manager and
// central server, under mwm: the universe's resource files over the
// program's own, and the notice that shows a refused identification.
#include "issues_gui_rig.h"

#include <filesystem>

namespace {

using namespace issuesgui;
using qntest::TempDir;
using qntest::WireClient;
using qntest::write_file;

class IssuesToolkit : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.group("++ISSUES++");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
  }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {})
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe});
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  // The universe file as the case wants it: text, a directory (for a file
  // that opens but cannot be read) or absent.
  void put(const std::string &name, const char *text)
  {
    const std::string path = rig_.universe + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (text == nullptr)
      return;
    if (std::string(text) == "<dir>")
      std::filesystem::create_directory(path);
    else
      write_file(path, text);
  }

  void UniverseFilesWinOverTheProgramsResources();
  void ARefusedIdentificationIsShownAndEndsTheProgram();

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  Env env_;
};

void IssuesToolkit::UniverseFilesWinOverTheProgramsResources()
{
  struct Row {
    const char *name;
    const char *xdefaults; // nullptr: no file
    const char *app_file;  // the file named after the application
    std::vector<std::string> args;
    long width;
  };
  const Row rows[] = {
      {"neither file: the fallback width", nullptr, nullptr, {}, 520},
      {"Xdefaults alone", "*MainWindow.width: 600\n", nullptr, {}, 600},
      {"the application's file wins over Xdefaults", "*MainWindow.width: 600\n", "*MainWindow.width: 700\n", {}, 700},
      {"both win over the command line", "*MainWindow.width: 600\n", nullptr, {"-xrm", "*MainWindow.width: 650"},
       600},
      {"empty files", "", "", {}, 520},
      {"garbage lines around a good one", "this is no resource\n:\n%%%\x01\x02\n*MainWindow.width: 600\nbroken",
       "\xff\xfe garbage only\n", {}, 600},
      {"an application file that cannot be read", "*MainWindow.width: 600\n", "<dir>", {}, 600},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    put("Xdefaults", row.xdefaults);
    put("Issues", row.app_file);
    auto app = start(row.args);
    ProbeDump d;
    ASSERT_TRUE(app->wait_for(main_window_up, &d, 60000)) << app->err() << d.text();
    EXPECT_EQ(d.named("MainWindow")->num("w"), row.width);
    EXPECT_EQ(app->err().find("Unable to read"), std::string::npos) << app->err();
    app->stop();
  }
  put("Xdefaults", nullptr);
  put("Issues", nullptr);
}

void IssuesToolkit::ARefusedIdentificationIsShownAndEndsTheProgram()
{
  // In administration mode the server refuses every ordinary client.
  WireClient admin;
  ASSERT_TRUE(admin.open(rig_.server_port()));
  ASSERT_EQ(admin.request(ADMIN_SUBSCRIBE), 0);
  int answer = -1;
  ASSERT_EQ(admin.recv_num(&answer), 0);
  ASSERT_EQ(answer, 1);
  ASSERT_EQ(qn_send_null_string(admin.sock(), "root"), 0);
  ASSERT_EQ(admin.request(ADMIN_MODE_ON), 0);

  const std::string text = "Error during program identification.\nThe database server is in Admin Mode.  " +
                           env_.get("USER") + " is not allowed to connect.";
  auto app = start();
  ProbeDump d;
  auto notice_up = [&](const ProbeDump &p) {
    const ProbeWidget *box = p.named("Notice");
    return box != nullptr && box->viewable() && box->get("message") == text;
  };
  ASSERT_TRUE(app->wait_for(notice_up, &d, 60000)) << app->err() << d.text();
  const ProbeWidget *box = d.named("Notice");
  EXPECT_EQ(d.parent(box)->get("title"), "Notice");
  const ProbeWidget *ok = d.at({"Notice", "OK"});
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->viewable());
  EXPECT_EQ(ok->get("label"), "Continue");
  for (const char *other : {"Cancel", "Help"})
    EXPECT_FALSE(d.at({"Notice", other})->viewable()) << other;
  // It waits for the button.
  EXPECT_TRUE(app->running());
  x_.click(ok->center());
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 1) << app->err();
}

// One universe, one display: the cases run in turn, the refusal last (it
// leaves the server in administration mode).
TEST_F(IssuesToolkit, AgainstARealUniverse)
{
  {
    SCOPED_TRACE("UniverseFilesWinOverTheProgramsResources");
    UniverseFilesWinOverTheProgramsResources();
  }
  {
    SCOPED_TRACE("ARefusedIdentificationIsShownAndEndsTheProgram");
    ARefusedIdentificationIsShownAndEndsTheProgram();
  }
}

} // namespace
