// qn_notice's limits, its usage, the window manager's close, a missing
// display and input far beyond the usual.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "notice_rig.h"

namespace {

using namespace noticetest;

const char Usage[] = "\nqn_notice [-center] [-button <name>] [-field <name>] [-default <name>] [-text <string>] "
                     "[-file <file>] [-title <string>]\n\n";

using NoticeLimits = NoticeRig;

TEST_F(NoticeLimits, ButtonsAndFieldsBeyondTheirLimitsAreDroppedWithAMessage)
{
  {
    Args args;
    for (int i = 0; i < 65; i++)
      args.insert(args.end(), {"-button", "b" + std::to_string(i)});
    ProbeDump d;
    auto app = start(args, &d);
    ASSERT_TRUE(app);
    EXPECT_EQ(count_children(d, "apply", "XmPushButton"), 64);
    keep_shot("64-buttons");
    EXPECT_EQ(d.named("b64"), nullptr);
    EXPECT_NE(d.named("b63"), nullptr);
    EXPECT_NE(app->err().find("Sorry, you can only have 64 buttons defined\n"), std::string::npos) << app->err();
    app->stop();
  }
  {
    Args args{"-text", "Five asked"};
    for (const char *f : {"one", "two", "three", "four", "five"})
      args.insert(args.end(), {"-field", f});
    ProbeDump d;
    auto app = start(args, &d);
    ASSERT_TRUE(app);
    EXPECT_EQ(count_children(d, "MainWindow", "XmTextField"), 4);
    EXPECT_EQ(d.named("five"), nullptr);
    EXPECT_NE(d.named("four"), nullptr);
    EXPECT_NE(d.named("QnMainLabel"), nullptr);
    EXPECT_NE(app->err().find("Sorry, you can only have 4 fields defined\n"), std::string::npos) << app->err();
    // The button still prints the four.
    x_.click(d.named("Ok")->center());
    ASSERT_TRUE(app->wait_exit());
    EXPECT_EQ(app->out(), "one=\"\"\ntwo=\"\"\nthree=\"\"\nfour=\"\"\n");
  }
}

TEST(NoticeUsage, AnOptionWithoutItsArgumentOrHelpPrintsTheUsage)
{
  struct Row {
    Args args;
    int status;
  };
  // No display is needed: the scan ends the program first.
  Env e;
  e.unset("DISPLAY");
  for (const Row &r : {Row{{"-title"}, 1}, Row{{"-text", "x", "-button"}, 1}, Row{{"-field", "a", "-width"}, 1},
                       Row{{"-default"}, 1}, Row{{"-file"}, 1}, Row{{"-help"}, 0}, Row{{"-button", "A", "-help", "-title"}, 0},
                       Row{{"-center", "-help"}, 0}}) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    Args argv{bin("qn_notice")};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    qntest::RunResult res = qntest::run(argv, e, 10000);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.out, Usage);
  }
}

TEST(NoticeUsage, WithoutADisplayTheProgramSaysSoAndEndsWith255)
{
  qntest::PortBlock nobody(1);
  struct Row {
    const char *name;
    Env env;
  };
  Env none;
  none.unset("DISPLAY");
  Env empty;
  empty.set("DISPLAY", "");
  // A display on a loopback port no server listens on.
  Env refused;
  refused.set("DISPLAY", "127.0.0.1:" + std::to_string(nobody.base() - 6000));
  for (const Row &r : {Row{"no DISPLAY", none}, Row{"an empty DISPLAY", empty}, Row{"nobody there", refused}}) {
    SCOPED_TRACE(r.name);
    qntest::RunResult res = qntest::run({bin("qn_notice"), "-text", "hello", "-field", "a"}, r.env, 20000);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, "Unable to open the display.\n");
  }
}

TEST_F(NoticeLimits, TheWindowManagersCloseAnswersZeroAndNoFields)
{
  ProbeDump d;
  auto app = start({"-title", "Closing", "-field", "name", "-button", "Go:9", "-default", "Go:9"}, &d);
  ASSERT_TRUE(app);
  x_.click(d.named("name")->center());
  x_.type("typed");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.named("name")->get("value") == "typed"; }, &d));
  // mwm's Close (Alt+F4) sends WM_DELETE_WINDOW.
  x_.key("alt+F4");
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 0);
  EXPECT_EQ(app->out(), "0\n");
}

TEST_F(NoticeLimits, LongAndUnusualInputIsShownAndPrintedWhole)
{
  {
    SCOPED_TRACE("64 buttons of 1,000 characters");
    Args args;
    for (int i = 0; i < 64; i++)
      args.insert(args.end(), {"-button", std::string(999, static_cast<char>('a' + i % 26)) + std::to_string(i % 10)});
    ProbeDump d;
    auto app = start(args, &d);
    ASSERT_TRUE(app);
    EXPECT_EQ(count_children(d, "apply", "XmPushButton"), 64);
    x_.key("alt+F4");
    ASSERT_TRUE(app->wait_exit());
    EXPECT_EQ(app->out(), "0\n");
  }
  {
    SCOPED_TRACE("values of 10,000 characters and of the bytes 0x80 to 0xff, and 200 toolkit arguments");
    std::string long_value;
    for (int i = 0; long_value.size() < 10000; i++)
      long_value += "word" + std::to_string(i) + "\"$` ";
    long_value.resize(10000);
    if (long_value.back() == ' ')
      long_value.back() = 'z';
    std::string high;
    for (int c = 0x80; c <= 0xff; c++)
      high += static_cast<char>(c);
    Args args;
    for (int i = 0; i < 99; i++)
      args.insert(args.end(), {"-xrm", "*unused" + std::to_string(i) + ": " + std::to_string(i)});
    args.insert(args.end(), {"-field", "long", "-xrm", "*long.value: " + long_value});
    args.insert(args.end(), {"-field", "high", "-xrm", "*high.value: " + high, "-button", "Done:4"});
    ProbeDump d;
    auto app = start(args, &d);
    ASSERT_TRUE(app);
    ASSERT_EQ(d.named("long")->get("value"), long_value);
    ASSERT_EQ(d.named("high")->get("value"), high);
    x_.click(d.named("Done")->center());
    ASSERT_TRUE(app->wait_exit());
    EXPECT_EQ(app->exit_status(), 4);
    std::string escaped;
    for (char c : long_value) {
      if (c == '"' || c == '$' || c == '\\')
        escaped += '\\';
      escaped += c == '`' ? '\'' : c;
    }
    EXPECT_EQ(app->out(), "long=\"" + escaped + "\"\nhigh=\"" + high + "\"\n");
  }
}

} // namespace
