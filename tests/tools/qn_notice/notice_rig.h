#ifndef NOTICE_RIG_H
#define NOTICE_RIG_H

// The frame of the qn_notice tests: a display of the test's own under mwm,
// the program started on it with the widget probe armed, and what the tests
// read from the dump.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "qn_test_support.h"

namespace noticetest {

using qntest::bin;
using qntest::Env;
using qntest::GuiApp;
using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::TempDir;

using Args = std::vector<std::string>;

// The window is up: its button row is shown.
inline bool window_up(const ProbeDump &d)
{
  return d.viewable("MainWindow") && d.viewable("apply");
}

// The children of a widget of the dump, in creation order.
inline std::vector<const ProbeWidget *> children(const ProbeDump &d, const ProbeWidget *parent)
{
  std::vector<const ProbeWidget *> out;
  if (parent == nullptr)
    return out;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == parent->path.size() + 1 && std::equal(parent->path.begin(), parent->path.end(), w.path.begin()))
      out.push_back(&w);
  return out;
}

inline std::vector<std::string> names(const std::vector<const ProbeWidget *> &widgets)
{
  std::vector<std::string> out;
  for (const ProbeWidget *w : widgets)
    out.push_back(w->name());
  return out;
}

// Children of the named widget of that class ("" any).
inline int count_children(const ProbeDump &d, const std::string &name, const std::string &cls)
{
  int n = 0;
  for (const ProbeWidget *w : children(d, d.named(name)))
    if (cls.empty() || w->get("class") == cls)
      n++;
  return n;
}

// The notice's shell: the parent of its form.
inline const ProbeWidget *shell_of(const ProbeDump &d)
{
  const ProbeWidget *form = d.named("MainWindow");
  return form != nullptr ? d.parent(form) : nullptr;
}

inline Window window_of(const ProbeWidget *w)
{
  return w != nullptr ? static_cast<Window>(std::stoul(w->get("win"), nullptr, 16)) : 0;
}

class NoticeRig : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.ok()) << x_.error(); }

  // Starts the program and waits for its window; null after a failure.
  std::unique_ptr<GuiApp> start(const Args &args, ProbeDump *d)
  {
    Args argv{bin("qn_notice")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto app = std::make_unique<GuiApp>(x_, argv, x_.env(), dir_.path());
    EXPECT_TRUE(app->start());
    if (!app->wait_for(window_up, d)) {
      ADD_FAILURE() << "no window for " << testing::PrintToString(args) << "\n" << app->err();
      return nullptr;
    }
    return app;
  }

  // The shown window's dump (and a kept picture of it, when a kind is
  // named); the program is stopped afterwards.
  ProbeDump shown(const Args &args, const std::string &shot = "")
  {
    ProbeDump d;
    auto app = start(args, &d);
    if (app && !shot.empty())
      keep_shot(shot);
    if (app)
      app->stop();
    return d;
  }

  // Clicks the widget of that name and waits for the program's end.
  void click_and_wait(GuiApp &app, const ProbeDump &d, const std::string &name)
  {
    const ProbeWidget *w = d.named(name);
    ASSERT_NE(w, nullptr) << name << "\n" << d.text();
    x_.click(w->center());
    ASSERT_TRUE(app.wait_exit()) << "still running after a click on " << name;
  }

  // Clicks into a text field, types, and waits until the probe shows it.
  void type_into(GuiApp &app, const std::string &field, const std::string &text)
  {
    ProbeDump d;
    ASSERT_TRUE(app.dump(&d));
    const ProbeWidget *w = d.named(field);
    ASSERT_NE(w, nullptr) << d.text();
    x_.click(w->center());
    x_.type(text);
    ASSERT_TRUE(app.wait_for(
        [&](const ProbeDump &p) { return p.named(field) != nullptr && p.named(field)->get("value") == text; }, &d))
        << d.text();
  }

  // Keeps a picture of the screen as <build>/Testing/gui-shots/qn_notice-<kind>.png.
  void keep_shot(const std::string &kind)
  {
    const std::string dir = qntest::bin_dir() + "/../Testing/gui-shots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    EXPECT_TRUE(x_.save_png(dir + "/qn_notice-" + kind + ".png")) << kind;
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir dir_{"qnnotice"};
};

} // namespace noticetest

#endif
