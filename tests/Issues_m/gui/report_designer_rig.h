// Rigs shared by the tests of the report designer's windows and dialogs
// in the real Issues program: the login manager, central server,
// server_kid and issues_kid of a universe of their own, a display with mwm,
// the widget probe for state and XTest for input; and the probe helpers
// that find a widget inside one of the designer's windows.
#pragma once

#include "issues_gui_rig.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace rptrig {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

inline constexpr char Group[] = "++ISSUES++";
inline constexpr long Base = 1700000000;

// Windows named by their form.
inline bool in_form(const ProbeWidget &w, const char *form)
{
  return std::find(w.path.begin(), w.path.end(), form) != w.path.end();
}

// The widget of the path's tail inside the window of that form, shown.
inline const ProbeWidget *shown_in(const ProbeDump &d, const char *form, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets())
    if (in_form(w, form) && w.viewable() && w.path.size() >= tail.size() &&
        std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

// The same, shown or not.
inline const ProbeWidget *any_in(const ProbeDump &d, const char *form, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets())
    if (in_form(w, form) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

inline constexpr char Define[] = "ReportDefineForm";
inline constexpr char Format[] = "ReportFormatForm";

inline bool format_shown(const ProbeDump &d)
{
  const ProbeWidget *f = d.named(Format);
  return f != nullptr && f->viewable();
}

inline std::string value_in(const ProbeDump &d, const char *form, const std::string &name, const char *field = "value")
{
  const ProbeWidget *w = any_in(d, form, {name});
  return w != nullptr ? w->get(field) : "(missing)";
}

// Windows told by a test of the widget's path.
inline bool in_filter(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportFilterForm") != w.path.end();
}
inline bool in_define(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportDefineForm") != w.path.end();
}

// The shown widget of the path's tail in one window.
inline const ProbeWidget *shown_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                            const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets())
    if (window(w) && w.viewable() && w.path.size() >= tail.size() &&
        std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

inline bool filter_shown(const ProbeDump &d)
{
  const ProbeWidget *f = d.named("ReportFilterForm");
  return f != nullptr && f->viewable();
}

inline bool define_shown(const ProbeDump &d)
{
  const ProbeWidget *f = d.named(Define);
  return f != nullptr && f->viewable();
}

// The Definition window's shell (the top of the form's path), or null.
inline const ProbeWidget *define_shell(const ProbeDump &d)
{
  const ProbeWidget *form = d.named(Define);
  return form != nullptr ? d.parent(form) : nullptr;
}

// The shown entry of a pulldown of one window with the label.
inline const ProbeWidget *entry_labelled_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                                            const std::string &pulldown, const std::string &label)
{
  for (const ProbeWidget &w : d.widgets())
    if (window(w) && w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.viewable() &&
        w.get("label") == label)
      return &w;
  return nullptr;
}

inline std::vector<std::string> list_items(const ProbeDump &d, const char *list)
{
  const ProbeWidget *l = shown_in(d, in_filter, {list});
  return l != nullptr ? l->list("items") : std::vector<std::string>{"(no list)"};
}

inline std::string label_of(const ProbeDump &d, bool (*window)(const ProbeWidget &), const char *name)
{
  const ProbeWidget *w = shown_in(d, window, {name});
  return w != nullptr ? w->get("label") : "(none)";
}

// The text of the shown help window; "(none)" while none shows.
inline std::string help_text(const ProbeDump &d)
{
  for (const ProbeWidget *form : d.all_named("HelpForm"))
    if (form->viewable())
      for (const ProbeWidget &w : d.widgets())
        if (w.name() == "text" && w.path.size() > form->path.size() &&
            std::equal(form->path.begin(), form->path.end(), w.path.begin()))
          return w.get("value");
  return "(none)";
}

// One Issues program held by the rig (app_) on a wide display, for a
// Format or Filter window beside the Definition window; Database holds
// two formats and a filter of the group.
class SingleProgramRig : public ::testing::Test {
 protected:
  explicit SingleProgramRig(const char *work) : work_(work) {}

  static constexpr char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                                       "STATE\tState\tNew,Open,Closed\n";
  static constexpr char Entries[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                                    "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                                    "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                                    "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                                    "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                                    "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                                    "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                                    "*.*.report_format.Page:\tReport.Header:\t<TABLE>\n"
                                    "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                                    "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                                    "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                                    "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                                    "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                                    "*.++ISSUES++.report_filter.All:\tState:\t0\tNew, Open, Closed, \n";

  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group(Group);
    write_file(group + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      write_file(group + "/Info/" + name, issue_info(n, false, Base));
    }
    // A second group to switch to.
    write_file(rig_.group("++ISSUES++.foo") + "/Tables/Attributes", Attributes);
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.unset("QUARN_EDITOR");
    env_.unset("QUARN_BROWSER");
    env_.set("TMPDIR", work_.path());
    env_.set("QUARN_TMP", work_.path());
    database_ = rig_.universe + "/Report_definitions/Database";
    write_file(database_, Entries);
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (app_ != nullptr)
      app_->stop();
    unlink(("/tmp/.QUARN.SHELF." + env_.get("USER")).c_str());
  }

  ProbeDump wait(const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    ProbeDump d;
    EXPECT_TRUE(app_->wait_for(until, &d, 60000)) << what << "\n" << app_->err();
    return d;
  }

  // A condition that holds once the widget found shows and stands still.
  static std::function<bool(const ProbeDump &)> steady(
      const std::function<const ProbeWidget *(const ProbeDump &)> &find)
  {
    return standing(find);
  }

  // Clicks the widget of the path inside the window of the form once it
  // shows and stands still.
  void click_in(const char *form, const std::vector<std::string> &tail)
  {
    ProbeDump d = wait(steady([&](const ProbeDump &p) { return shown_in(p, form, tail); }), tail.back());
    const ProbeWidget *w = shown_in(d, form, tail);
    ASSERT_NE(w, nullptr) << tail.back();
    x_.click(w->center());
  }

  ProbeDump idle()
  {
    return wait([](const ProbeDump &p) {
      const ProbeWidget *m = main_shell(p);
      return m != nullptr && m->num("busy") == 0 && shown_at(p, {"Notice"}) == nullptr;
    }, "the program idle");
  }

  std::string answer_notice()
  {
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Notice", "OK"}); }), "a notice");
    const ProbeWidget *box = shown_at(d, {"Notice"});
    const std::string text = box != nullptr ? box->get("message") : "";
    x_.click(shown_at(d, {"Notice", "OK"})->center());
    wait([](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");
    return text;
  }

  void start_and_open_definition()
  {
    app_ = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe, "-debug"},
                                    env_, home_.path());
    ASSERT_TRUE(app_->start());
    wait([](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == 2;
    }, "the main window");
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Reports"}); }), "Reports");
    x_.click(shown_at(d, {"MenuBar", "Reports"})->center());
    d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Create/Modify..."}); }), "the Reports menu");
    x_.click(shown_at(d, {"Create/Modify..."})->center());
    wait([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Define);
      return f != nullptr && f->viewable() && main_shell(p)->num("busy") == 0;
    }, "the Report Definition window");
    // Below the main window, whose menus stay in reach.
    unsigned long id = x_.wait_for_title("Report Definition", 30000);
    ASSERT_NE(id, 0u);
    x_.move_window(id, 20, 420);
    wait(steady([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Define);
      return f != nullptr && f->num("y") > 300 ? f : nullptr;
    }), "the Definition window moved");
  }

  // The format window, once shown with that title, put beside the
  // Definition window so that neither covers the other.
  ProbeDump beside(const std::string &title)
  {
    unsigned long id = x_.wait_for_title(title, 30000);
    EXPECT_NE(id, 0u) << title;
    if (id != 0)
      x_.move_window(id, 700, 20);
    return wait(steady([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Format);
      return f != nullptr && f->num("x") >= 0 ? shown_in(p, Format, {"EsRow", "Cancel"}) : nullptr;
    }), "the format window beside");
  }

  // The double click on a row of one of the Definition window's lists.
  void double_click_row(const char *list, int row)
  {
    ProbeDump d = wait(steady([&](const ProbeDump &p) { return shown_in(p, Define, {list}); }), list);
    qntest::Point at = row_center(shown_in(d, Define, {list}), row);
    x_.double_click(at);
  }

  qntest::ServerRig rig_;
  // Room for the two windows side by side.
  GuiDisplay x_{GuiDisplay::WithWm, "1400x900x24"};
  TempDir home_{"qnhome"};
  TempDir work_;
  Env env_;
  std::vector<std::string> names_;
  std::string database_;
  std::unique_ptr<GuiApp> app_;
};

// Issues programs started by each test (start()), every helper told
// which; the test's SetUp writes its universe and starts the servers.
class ProgramsRig : public ::testing::Test {
 protected:
  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    unlink(("/tmp/.QUARN.SHELF." + env_.get("USER")).c_str());
  }

  // The servers of the universe the test wrote, and the display; env_ then
  // runs the program as the test's user.
  void start_servers() { start_rig_servers(rig_, x_, home_.path(), &env_); }

  // Moves the window of that form to the root position, off the others'
  // controls.
  void move_aside(GuiApp &app, const char *form, int to_x, int to_y)
  {
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return p.named(form) != nullptr && p.named(form)->viewable(); },
                       form);
    const ProbeWidget *shell = d.parent(d.named(form));
    ASSERT_NE(shell, nullptr);
    x_.move_window(std::stoul(shell->get("win"), nullptr, 16), to_x, to_y);
    // The form lies inside the window manager's frame, a little right of
    // and below the position asked for.
    wait(app, [&](const ProbeDump &p) {
      const long fx = p.named(form)->num("x"), fy = p.named(form)->num("y");
      return fx >= to_x && fx <= to_x + 40 && fy >= to_y && fy <= to_y + 60;
    }, std::string(form) + " aside");
    wait(app, steady_at([&](const ProbeDump &p) { return p.named(form); }), std::string(form) + " still");
  }
  void move_filter_aside(GuiApp &app) { move_aside(app, "ReportFilterForm", 580, 0); }

  std::unique_ptr<GuiApp> start() { return start(env_); }
  std::unique_ptr<GuiApp> start(const Env &e)
  {
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug"};
    auto app = std::make_unique<GuiApp>(x_, args, e, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int ms = 60000)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d, ms)) << what << "\n" << app.err() << "\n" << d.text();
    return d;
  }

  ProbeDump up(GuiApp &app)
  {
    return wait(app, [](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == 3;
    }, "the main window");
  }

  static std::function<bool(const ProbeDump &)> steady(const std::vector<std::string> &tail)
  {
    auto last = std::make_shared<std::string>();
    return [tail, last](const ProbeDump &p) {
      const ProbeWidget *w = shown_at(p, tail);
      if (w == nullptr)
        return false;
      const std::string at = w->get("x") + "," + w->get("y");
      const bool still = at == *last;
      *last = at;
      return still;
    };
  }

  // Presses the menu bar's button and then the entry of its pulldown.
  void menu(GuiApp &app, const std::vector<std::string> &bar, const std::vector<std::string> &item)
  {
    ProbeDump d = wait(app, steady(bar), "the menu bar button");
    x_.click(shown_at(d, bar)->center());
    d = wait(app, steady(item), "the menu entry " + item.back());
    const ProbeWidget *w = shown_at(d, item);
    ASSERT_NE(w, nullptr) << item.back();
    x_.click(w->center());
  }

  // A condition that holds once the widget found shows and stands still.
  static std::function<bool(const ProbeDump &)> steady_at(
      const std::function<const ProbeWidget *(const ProbeDump &)> &find)
  {
    return standing(find);
  }

  // Clicks the widget of the window once it stands still.
  void click(GuiApp &app, bool (*window)(const ProbeWidget &), const std::vector<std::string> &tail)
  {
    ProbeDump d = wait(app, steady_at([&](const ProbeDump &p) { return shown_in(p, window, tail); }), tail.back());
    const ProbeWidget *w = shown_in(d, window, tail);
    ASSERT_NE(w, nullptr) << tail.back();
    x_.click(w->center());
  }

  // A pulldown entry of one of the windows' menu bars.
  void menu_in(GuiApp &app, bool (*window)(const ProbeWidget &), const std::string &cascade,
               const std::vector<std::string> &item)
  {
    click(app, window, {"MenuBar", cascade});
    click(app, window, item);
  }

  // File > Open > the locale's cascade > the entry, in the Definition
  // window.
  void open_saved(GuiApp &app, const std::string &cascade, const std::string &pulldown, const std::string &entry)
  {
    click(app, in_define, {"MenuBar", "File"});
    click(app, in_define, {"ReportDefineFilePulldown", "Open"});
    click(app, in_define, {cascade});
    auto find = [&](const ProbeDump &p) { return entry_labelled_in(p, in_define, pulldown, entry); };
    ProbeDump d = wait(app, steady_at(find), pulldown + " " + entry);
    const ProbeWidget *w = find(d);
    ASSERT_NE(w, nullptr) << entry;
    x_.click(w->center());
  }

  // The main window's Groups menu: the switch to the group of that entry.
  void switch_group(GuiApp &app, const std::string &entry)
  {
    ProbeDump d = wait(app, steady({"MenuBar", "Groups"}), "the Groups button");
    x_.click(shown_at(d, {"MainWindow", "Label136"})->center());
    x_.click(shown_at(d, {"MenuBar", "Groups"})->center());
    d = wait(app, steady({"GroupPullDown", entry}), "the Groups menu");
    x_.click(shown_at(d, {"GroupPullDown", entry})->center());
  }

  // Reports → Create/Modify...: the Definition window up.
  void open_definition(GuiApp &app)
  {
    menu(app, {"MenuBar", "Reports"}, {"Create/Modify..."});
    wait(app, [](const ProbeDump &p) {
      const ProbeWidget *f = p.named("ReportDefineForm");
      return f != nullptr && f->viewable() && main_shell(p)->num("busy") == 0;
    }, "the Report Definition window");
  }

  ProbeDump filter_up(GuiApp &app, const std::string &title)
  {
    EXPECT_NE(x_.wait_for_title(title, 60000), 0UL) << title;
    return wait(app, [](const ProbeDump &p) { return filter_shown(p); }, "the Report Filter window");
  }

  // The notice that shows, answered by its button: its text, "(no
  // notice)" when none came.
  std::string answer(GuiApp &app, const char *button)
  {
    ProbeDump d = wait(app, steady({"Notice", button}), std::string("a notice with ") + button);
    const ProbeWidget *box = shown_at(d, {"Notice"}), *press = shown_at(d, {"Notice", button});
    if (box == nullptr || press == nullptr)
      return "(no notice)";
    const std::string text = box->get("message");
    x_.click(press->center());
    wait(app, [](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");
    return text;
  }

  ProbeDump footer_is(GuiApp &app, const char *name, const std::string &text)
  {
    return wait(app, [&](const ProbeDump &p) { return label_of(p, in_filter, name) == text; },
                std::string(name) + " \"" + text + "\"");
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  Env env_;
  std::vector<std::string> names_;
};

} // namespace rptrig
