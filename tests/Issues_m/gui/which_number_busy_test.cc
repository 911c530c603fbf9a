// The "Which Issue?" dialog while the program is busy, in-process with the
// program's own main window: neither opening it nor Apply does anything
// until the program is idle again.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

#include "app_resources.h"
#include "busy_cursor.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "issues_globals.h"
#include "main_window.h"
#include "model_fixture.h"
#include "toolkit_rig.h"
#include "which_number.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

TEST(WhichNumberBusy, NothingHappensWhileTheMainWindowIsBusy)
{
  model::Universe u;
  u.group("++ISSUES++");
  GuiDisplay x{GuiDisplay::WithWm};
  ASSERT_TRUE(x.ok()) << x.error();
  ToolkitApp app{x, {}, "Issues", "Issues", Fallback_resources};
  ASSERT_TRUE(app.ok());
  App_name = const_cast<char *>("Issues");
  App_class = const_cast<char *>("Issues");
  Issues_main_w1 = issues_main_w1_objects_initialize();
  QnInitWinToolbox(Issues_main_w1->w1);
  ASSERT_TRUE(app.show(Issues_main_w1->w1));

  busy(1);
  IssueNumberDisplay(Issues_main_w1->w1, nullptr, nullptr);
  EXPECT_EQ(Which_number_p1, nullptr);
  busy(0);
  IssueNumberDisplay(Issues_main_w1->w1, nullptr, nullptr);
  ASSERT_NE(Which_number_p1, nullptr);
  ASSERT_TRUE(app.pump([&] { return app.viewable(Which_number_p1->p1); }));
  // Busy masking covers the dialog too.
  busy(1);
  EXPECT_NE(is_busy(Which_number_p1->p1), 0);

  // Apply while busy leaves the field as typed and shows nothing.
  QnSetString(Which_number_p1->t_name, "3");
  WhichNumberApply(Which_number_p1->b_apply, nullptr, nullptr);
  app.drain();
  char *text = QnGetString(Which_number_p1->t_name);
  EXPECT_STREQ(text, "3");
  free(text);
  busy(0);
  EXPECT_EQ(is_busy(Which_number_p1->p1), 0);

  // Idle: the same Apply answers (no issue is listed here).
  std::string message;
  ModalScript script(app);
  script.then("the notice", [&] {
    ProbeDump d = app.dump();
    for (const ProbeWidget &w : d.widgets())
      if (w.has("message") && w.viewable()) {
        message = w.get("message");
        for (const ProbeWidget &b : d.widgets())
          if (b.name() == "OK" && b.viewable()) {
            x.click(b.center());
            return true;
          }
      }
    return false;
  });
  script.start();
  WhichNumberApply(Which_number_p1->b_apply, nullptr, nullptr);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(message, "Invalid Issue number specified.");
  text = QnGetString(Which_number_p1->t_name);
  EXPECT_STREQ(text, "");
  free(text);
}

} // namespace
