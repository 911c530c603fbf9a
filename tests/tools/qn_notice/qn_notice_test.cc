// qn_notice as a calling script meets it: the real program on a display of
// the test's own under mwm, read through the widget probe, answered by real
// clicks and keys, its exit status and standard output checked, and the
// output evaluated by /bin/sh.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "notice_rig.h"

namespace {

using namespace noticetest;

using QnNotice = NoticeRig;

TEST_F(QnNotice, WithoutOptionsOnlyOkIsShownAndReturnPressesIt)
{
  ProbeDump d;
  auto app = start({}, &d);
  ASSERT_TRUE(app);
  const ProbeWidget *form = d.named("MainWindow");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(names(children(d, form)), std::vector<std::string>{"apply"});
  EXPECT_EQ(names(children(d, d.named("apply"))), std::vector<std::string>{"Ok"});
  EXPECT_EQ(d.named("QnMainLabel"), nullptr);
  EXPECT_EQ(shell_of(d)->name(), "Qn_notice");
  keep_shot("ok");

  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(x_.x(), window_of(shell_of(d)), &hint));
  EXPECT_STREQ(hint.res_class, "QnNotice");
  EXPECT_STREQ(hint.res_name, "Qn_notice");
  XFree(hint.res_name);
  XFree(hint.res_class);

  x_.key("Return");
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 0);
  EXPECT_EQ(app->out(), "");
}

TEST_F(QnNotice, TheStatusIsThePressedButtonsCode)
{
  struct Row {
    const char *name;
    Args args;
    std::vector<std::string> shown;
    std::string press; // a button's name, or "Return"
    int status;
  };
  const std::vector<Row> rows = {
      {"Return presses the default", {"-button", "Yes:1", "-button", "No:0", "-default", "No:0"}, {"Yes", "No"},
       "Return", 0},
      {"a click on a button that is not the default", {"-button", "Yes:1", "-button", "No:0", "-default", "No:0"},
       {"Yes", "No"}, "Yes", 1},
      {"without a code, the button's position", {"-button", "Retry", "-button", "Later"}, {"Retry", "Later"},
       "Later", 1},
      {"the first position is 0", {"-button", "Retry", "-button", "Later"}, {"Retry", "Later"}, "Retry", 0},
      {"the low eight bits of the code", {"-button", "X:256"}, {"X"}, "X", 0},
      {"the number after the first colon", {"-button", "Go:7:9", "-button", "Stop:300"}, {"Go", "Stop"}, "Stop",
       300 & 0xff},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ProbeDump d;
    auto app = start(r.args, &d);
    ASSERT_TRUE(app);
    EXPECT_EQ(names(children(d, d.named("apply"))), r.shown);
    if (&r == &rows.front())
      keep_shot("buttons");
    if (r.press == "Return") {
      x_.key("Return");
      ASSERT_TRUE(app->wait_exit());
    } else {
      click_and_wait(*app, d, r.press);
    }
    EXPECT_EQ(app->exit_status(), r.status);
    EXPECT_EQ(app->out(), "");
  }
}

TEST_F(QnNotice, ADefaultThatNamesNoButtonsWholeTextLeavesNone)
{
  // "-default B" is not the text "B:4": Return does nothing, and the click
  // after it is the one that ends the program.
  for (const Args &args : {Args{"-button", "A:3", "-button", "B:4", "-default", "B"},
                           Args{"-button", "A:3", "-button", "B:4", "-default", "B:"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    ProbeDump d;
    auto app = start(args, &d);
    ASSERT_TRUE(app);
    x_.key("Return");
    click_and_wait(*app, d, "A");
    EXPECT_EQ(app->exit_status(), 3);
  }
}

TEST_F(QnNotice, ReturnInAFieldPressesTheDefault)
{
  ProbeDump d;
  auto app = start({"-field", "name", "-button", "A:2", "-button", "B:3", "-default", "B:3"}, &d);
  ASSERT_TRUE(app);
  type_into(*app, "name", "typed");
  x_.key("Return");
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 3);
  EXPECT_EQ(app->out(), "name=\"typed\"\n");
}

TEST_F(QnNotice, FieldsSitBesideTheirCaptionsAndArePrintedInOrder)
{
  ProbeDump d;
  auto app = start({"-text", "Where?", "-field", "name", "-field", "city", "-button", "Ok:5"}, &d);
  ASSERT_TRUE(app);
  const ProbeWidget *form = d.named("MainWindow");
  EXPECT_EQ(names(children(d, form)), (std::vector<std::string>{"QnMainLabel", "name:", "name", "city:", "city",
                                                                "apply"}));
  // Every caption as wide as the widest caption's text and 15 pixels more,
  // right-aligned, with its field to its right on the same row.
  XFontStruct *font = XLoadQueryFont(x_.x(), "-*-helvetica-bold-r-normal--12-*");
  ASSERT_NE(font, nullptr);
  const int widest = std::max(XTextWidth(font, "name:", 5), XTextWidth(font, "city:", 5));
  XFreeFont(x_.x(), font);
  for (const char *field : {"name", "city"}) {
    SCOPED_TRACE(field);
    const ProbeWidget *caption = d.named(std::string(field) + ":");
    const ProbeWidget *input = d.named(field);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(caption->get("class"), "XmLabel");
    EXPECT_EQ(caption->get("align"), "end");
    EXPECT_EQ(caption->num("w"), widest + 15);
    EXPECT_EQ(input->get("class"), "XmTextField");
    EXPECT_GE(input->num("x"), caption->num("x") + caption->num("w"));
    EXPECT_LT(caption->num("y"), input->num("y") + input->num("h"));
    EXPECT_GT(caption->num("y") + caption->num("h"), input->num("y"));
  }
  EXPECT_GT(d.named("city")->num("y"), d.named("name")->num("y") + d.named("name")->num("h"));
  // The message spans the form, 5 pixels in from each side.
  const ProbeWidget *message = d.named("QnMainLabel");
  EXPECT_EQ(message->num("x"), form->num("x") + 5);
  EXPECT_EQ(message->num("w"), form->num("w") - 10);

  type_into(*app, "name", "Ada Lovelace");
  type_into(*app, "city", "London");
  keep_shot("fields");
  click_and_wait(*app, d, "Ok");
  EXPECT_EQ(app->exit_status(), 5);
  EXPECT_EQ(app->out(), "name=\"Ada Lovelace\"\ncity=\"London\"\n");
}

TEST_F(QnNotice, AMessageWiderThanTheFieldsIsShownWhole)
{
  const std::string text = "A message of many words that is much wider than the two fields below it are";
  ProbeDump d;
  auto app = start({"-text", text, "-field", "a", "-field", "bb"}, &d);
  ASSERT_TRUE(app);
  XFontStruct *font = XLoadQueryFont(x_.x(), "-*-helvetica-bold-r-normal--12-*");
  ASSERT_NE(font, nullptr);
  const int text_width = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
  const int widest = std::max(XTextWidth(font, "a:", 2), XTextWidth(font, "bb:", 3));
  XFreeFont(x_.x(), font);
  EXPECT_GE(d.named("QnMainLabel")->num("w"), text_width);
  EXPECT_EQ(d.named("QnMainLabel")->get("label"), text);
  EXPECT_EQ(d.named("a:")->num("w"), widest + 15);
  EXPECT_EQ(d.named("bb:")->num("w"), widest + 15);
  keep_shot("wide-message");
}

TEST_F(QnNotice, TheShellGivesBackWhatWasTypedAndRunsNothing)
{
  ProbeDump d;
  auto app = start({"-field", "name", "-field", "city"}, &d);
  ASSERT_TRUE(app);
  const std::string typed = "a\"b`c$HOME d\\e\\\"f $(touch x) `touch y` ${z:=1}'";
  type_into(*app, "name", typed);
  type_into(*app, "city", "\\");
  click_and_wait(*app, d, "Ok");
  EXPECT_EQ(app->exit_status(), 0);

  TempDir sh("qnnoticesh");
  qntest::write_file(sh.file("out"), app->out());
  qntest::RunResult r = qntest::run(
      {"/bin/sh", "-c", "cd \"$1\" && eval \"$(cat out)\" && printf '%s|%s' \"$name\" \"$city\"", "sh", sh.path()},
      Env(), 10000);
  ASSERT_EQ(r.status, 0) << r.err << "\n" << app->out();
  std::string expected = typed;
  std::replace(expected.begin(), expected.end(), '`', '\'');
  EXPECT_EQ(r.out, expected + "|\\");
  std::vector<std::string> made;
  for (const auto &e : std::filesystem::directory_iterator(sh.path()))
    made.push_back(e.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"out"});
}

} // namespace
