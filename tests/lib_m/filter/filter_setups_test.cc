// Saved filter setups on a real filter panel: a program of the tests
// (qn_filter_setups_probe) joins the real central server, builds the
// group's panel from the descriptors the server sends, binds the list
// filter to it and runs the setup operations; the test reads the file's
// bytes, and the widgets through the widget probe, and types and clicks
// through XTest on a display of its own. Every program has a HOME of its
// own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "server_rig.h"

using qntest::bin;
using qntest::Env;
using qntest::GuiApp;
using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::read_file;
using qntest::ServerRig;
using qntest::TempDir;
using qntest::write_file;

namespace {

const char Group[] = "++ISSUES++";
const std::string P = "Issues.++ISSUES++.";

std::string choice_names(const std::string &stem, int n)
{
  std::string s;
  for (int i = 0; i < n; i++)
    s += (i > 0 ? "," : "") + stem + std::to_string(i);
  return s;
}

// A choice attribute of 31 choices (one word) and one of 32 (two words).
const std::string Attributes = "TEXT_FIELD\tTitle\t80\n"
                               "STATE\tState\tNew,Open,Review,Closed\n"
                               "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
                               "X_OF_MANY\tPlatforms\t" + choice_names("p", 31) + "\n"
                               "X_OF_MANY\tWide\t" + choice_names("w", 32) + "\n"
                               "CHECK_BOX\tUrgent\tFALSE\n"
                               "TIME_STAMP\tDue\t%m/%d/%Y\tW=yes\n"
                               "LABEL\tBanner\tRead the notes\n"
                               "ONE_OF_MANY_LIST\tOwner\tann,bob,cy\n"
                               "TEXT_FIELD\tNotes\t60\n"
                               "TEXT_PANE\tTEXT1\tProblem\n";

std::string issue_name(int n)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, Group);
  return name;
}

std::string info(int n)
{
  const std::string t = std::to_string(1700000000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
         "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\tissue " + std::to_string(n) + "\nATTRIBUTE\tPriority\t\t" +
         (n % 3 == 0 ? "High" : "Low") + "\nATTRIBUTE\tUrgent\t\t" + (n % 2 == 0 ? "1" : "0") + "\n";
}

// The lines of a text, each with its newline.
std::string lines(const std::vector<std::string> &l)
{
  std::string s;
  for (const std::string &x : l)
    s += x + "\n";
  return s;
}

// One run of the probe program on the display, with its FIFO of commands.
class Probe {
 public:
  Probe(GuiDisplay &x, const Env &env, const std::vector<std::string> &options)
      : fifo_(dir_.file("commands"))
  {
    mkfifo(fifo_.c_str(), 0600);
    std::vector<std::string> argv = {bin("qn_filter_setups_probe"), "-name", "Issues", "-xrm",
                                     "*dragReceiverProtocolStyle: DRAG_NONE", "--group", Group,
                                     "--commands", fifo_};
    argv.insert(argv.end(), options.begin(), options.end());
    app_ = std::make_unique<GuiApp>(x, argv, env);
  }
  ~Probe() { app_->stop(); }

  bool start()
  {
    return app_->start() && qntest::wait_until([&] { return out().find("= ready ") != std::string::npos ||
                                                            !app_->running(); },
                                               30000) &&
           app_->running();
  }
  // Runs one command; the text of its answer line after the sequence
  // number, or "(no answer)".
  std::string cmd(const std::string &words)
  {
    const std::string seq = std::to_string(++seq_);
    const std::string line = seq + " " + words + "\n";
    int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      if (fd >= 0)
        close(fd);
      return "(no fifo)";
    }
    close(fd);
    const std::string tag = "= " + seq + " ";
    std::string answer = "(no answer)";
    qntest::wait_until([&] {
      const std::string o = out();
      const size_t at = o.find(tag);
      if (at == std::string::npos)
        return !app_->running();
      const size_t end = o.find('\n', at);
      if (end == std::string::npos)
        return false;
      answer = o.substr(at + tag.size(), end - at - tag.size());
      return true;
    });
    return answer;
  }
  std::string out() const { return app_->out(); }
  std::string err() const { return app_->err(); }
  GuiApp &app() { return *app_; }
  ProbeDump dump()
  {
    ProbeDump d;
    EXPECT_TRUE(app_->dump(&d)) << err();
    return d;
  }

 private:
  TempDir dir_{"qnsetupcmd"};
  std::string fifo_;
  std::unique_ptr<GuiApp> app_;
  int seq_ = 0;
};

class FilterSetups : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The issue names read the group's tables: the universe is this
    // process's too.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string dir = rig_.group(Group);
    write_file(dir + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 6; n++)
      write_file(dir + "/Info/" + issue_name(n), info(n));
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
  }

  Env env(const std::string &user = "") const
  {
    Env e = x_.env(rig_.env);
    e.set("HOME", home_.path());
    e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
    e.set("QUARN_USER", user);
    return e;
  }
  std::unique_ptr<Probe> start(const std::vector<std::string> &options = {}, const std::string &user = "")
  {
    auto p = std::make_unique<Probe>(x_, env(user), options);
    EXPECT_TRUE(p->start()) << p->err();
    return p;
  }
  std::string file(const std::string &name = ".quarn-init") const { return home_.file(name); }

  ServerRig rig_;
  GuiDisplay x_{GuiDisplay::NoWm, "1280x1024x24"};
  TempDir home_{"qnsetuphome"};
};

// The text field of a panel attribute, as the probe shows it.
std::string value_of(const ProbeDump &d, const std::string &label)
{
  const ProbeWidget *w = d.named(label);
  return w != nullptr ? w->get("value") : "(none)";
}

std::string set_of(const ProbeDump &d, const std::vector<std::string> &tail)
{
  const ProbeWidget *w = d.at(tail);
  return w != nullptr ? w->get("set") : "(none)";
}

TEST_F(FilterSetups, SavingWritesOneLinePerPanelItemInItsForm)
{
  auto p = start({"--mod-since", "--sort", "Priority"}, "ann");
  EXPECT_EQ(p->cmd("paths"), file(".quarn-init.ann") + " " + file(".quarn-init.ann.BAK"));

  // The title is typed as a user types it.
  ProbeDump d = p->dump();
  const ProbeWidget *title = d.named("Title");
  ASSERT_NE(title, nullptr);
  x_.click(title->center());
  x_.type("crash here");
  ASSERT_TRUE(p->app().wait_for([](const ProbeDump &dd) { return value_of(dd, "Title") == "crash here"; }, &d))
      << p->err();
  p->cmd("set State 5");                        // New and Review
  p->cmd("set Priority 4");                     // High
  p->cmd("sort Priority 2");
  p->cmd("set Platforms 1073741825");           // p0 and p30
  p->cmd("set Wide -2147483647:1");             // w0, w31 and w32's word: w32 does not exist
  p->cmd("set Urgent 1");                       // checked, "Ignore" off
  p->cmd("set Due 12/01/2026");
  p->cmd("set Owner 2");                        // bob
  EXPECT_EQ(p->cmd("save mine 1"), "0");
  const std::string key = P + "filter.mine:\t";
  const std::string saved = lines({P + "FILTER_LABEL:\tmine", P + "FILTER_DEFAULT:\tmine", key + "ModDate\t",
                                   key + "Title:\tcrash here\t0", key + "State:\t5:\t0", key + "Priority:\t4:\t2",
                                   key + "Platforms:\t1073741825:\t0", key + "Wide:\t-2147483647:0:\t0",
                                   key + "Urgent:\t1\t0", key + "Due:\t12/01/2026\t0", key + "Owner:\t2:\t0",
                                   key + "Notes:\t*\t0"});
  EXPECT_EQ(read_file(file(".quarn-init.ann")), saved);
  EXPECT_EQ(read_file(file(".quarn-init.ann.BAK")), "");

  // The unnamed setup has neither label nor default line; CR, LF and TAB
  // in a value become blanks, so no value splits its line.
  p->cmd("set Notes a\\tb\\nc\\rd");
  p->cmd("set ModSince since\\tthen");
  EXPECT_EQ(p->cmd("save @null 0"), "0");
  const std::string unnamed = P + "filter:\t";
  EXPECT_EQ(read_file(file(".quarn-init.ann")),
            saved + lines({unnamed + "ModDate\tsince then", unnamed + "Title:\tcrash here\t0",
                           unnamed + "State:\t5:\t0", unnamed + "Priority:\t4:\t2",
                           unnamed + "Platforms:\t1073741825:\t0", unnamed + "Wide:\t-2147483647:0:\t0",
                           unnamed + "Urgent:\t1\t0", unnamed + "Due:\t12/01/2026\t0", unnamed + "Owner:\t2:\t0",
                           unnamed + "Notes:\ta b c d\t0"}));
  EXPECT_EQ(read_file(file(".quarn-init.ann.BAK")), saved);
  EXPECT_FALSE(qntest::file_exists(file(".quarn-init")));
  p.reset();

  // Without a user the file has no suffix.
  auto q = start({}, "");
  EXPECT_EQ(q->cmd("paths"), file(".quarn-init") + " " + file(".quarn-init.BAK"));
  EXPECT_EQ(q->cmd("save x 0"), "0");
  const std::string text = read_file(file(".quarn-init"));
  EXPECT_EQ(text.substr(0, text.find('\n')), P + "FILTER_LABEL:\tx");
  // No modified-since field is bound: no ModDate line.
  EXPECT_EQ(text.find("ModDate"), std::string::npos) << text;
}

// What the rewrites keep: comments, lines without fields, long lines, the
// setups and default lines of other programs and groups, in their place.
const std::vector<std::string> Others = {
    "# my setups",
    "a line without any field",
    "Other.++ISSUES++.FILTER_DEFAULT:\tmine",
    "XIssues.++ISSUES++.FILTER_DEFAULT:\ttheirs",
    "Issues.other.FILTER_DEFAULT:\tmine",
    "Issues.other.filter.mine:\tTitle:\t" + std::string(5000, 'L') + "\t0",
};

TEST_F(FilterSetups, SavingAgainReplacesTheSetupAndTheDefaultSwitchDropsOnlyThisGroupsDefaults)
{
  write_file(file(), lines({Others[0], Others[1], P + "FILTER_LABEL:\told", P + "FILTER_DEFAULT:\told", Others[2],
                            Others[3], P + "filter.old:\tTitle:\tx\t0", Others[4], Others[5]}) +
                         "the last line without newline");
  auto p = start();
  p->cmd("set Title first");
  EXPECT_EQ(p->cmd("save mine 0"), "0");
  p->cmd("set Title second");
  const std::string before = read_file(file());
  EXPECT_EQ(p->cmd("save mine 1"), "0");
  EXPECT_EQ(read_file(file() + ".BAK"), before);
  const std::string key = P + "filter.mine:\t";
  const std::string setup = lines({P + "FILTER_LABEL:\tmine", P + "FILTER_DEFAULT:\tmine", key + "Title:\tsecond\t0",
                                   key + "State:\t0:\t0", key + "Priority:\t0:\t0", key + "Platforms:\t0:\t0",
                                   key + "Wide:\t0:0:\t0", key + "Urgent:\t2\t0", key + "Due:\t*\t0",
                                   key + "Owner:\t0:\t0", key + "Notes:\t*\t0"});
  EXPECT_EQ(read_file(file()), lines({Others[0], Others[1], P + "FILTER_LABEL:\told", Others[2], Others[3],
                                      P + "filter.old:\tTitle:\tx\t0", Others[4], Others[5],
                                      "the last line without newline"}) +
                                   setup);
}

TEST_F(FilterSetups, RenameKeepsThePlaceAndDeleteDropsEverythingOfTheSetup)
{
  const std::string mine = P + "filter.mine:\t";
  const std::string ours = P + "filter.ours:\t";
  const std::vector<std::string> start_lines = {Others[0],  P + "FILTER_LABEL:\tmine", Others[2],
                                                P + "FILTER_LABEL:\tother", mine + "Title:\tm\t0",
                                                P + "filter.mine:x:\tTitle:\tnot mine\t0", mine + "Notes:\tn\t3",
                                                Others[4]};
  write_file(file(), lines(start_lines));
  auto p = start();

  // Made the default when there was none: the default line is added.
  EXPECT_EQ(p->cmd("modify mine ours 1"), "0");
  EXPECT_EQ(read_file(file()), lines({Others[0], P + "FILTER_LABEL:\tours", Others[2], P + "FILTER_LABEL:\tother",
                                      ours + "Title:\tm\t0", P + "filter.mine:x:\tTitle:\tnot mine\t0",
                                      ours + "Notes:\tn\t3", Others[4], P + "FILTER_DEFAULT:\tours"}));
  // Made the default again: P.G's default lines become the new name's, in place.
  EXPECT_EQ(p->cmd("modify other second 1"), "0");
  EXPECT_EQ(read_file(file()), lines({Others[0], P + "FILTER_LABEL:\tours", Others[2], P + "FILTER_LABEL:\tsecond",
                                      ours + "Title:\tm\t0", P + "filter.mine:x:\tTitle:\tnot mine\t0",
                                      ours + "Notes:\tn\t3", Others[4], P + "FILTER_DEFAULT:\tsecond"}));
  // Not the default: its default line goes.
  EXPECT_EQ(p->cmd("modify second third 0"), "0");
  EXPECT_EQ(read_file(file()), lines({Others[0], P + "FILTER_LABEL:\tours", Others[2], P + "FILTER_LABEL:\tthird",
                                      ours + "Title:\tm\t0", P + "filter.mine:x:\tTitle:\tnot mine\t0",
                                      ours + "Notes:\tn\t3", Others[4]}));

  EXPECT_EQ(p->cmd("modify ours ours 1"), "0");
  const std::string before = read_file(file());
  EXPECT_EQ(p->cmd("delete ours"), "0");
  EXPECT_EQ(read_file(file() + ".BAK"), before);
  EXPECT_EQ(read_file(file()), lines({Others[0], Others[2], P + "FILTER_LABEL:\tthird",
                                      P + "filter.mine:x:\tTitle:\tnot mine\t0", Others[4]}));
}

TEST_F(FilterSetups, LoadingSetsEveryItemWithoutCountingAndLeavesTheOthers)
{
  const std::string key = P + "filter.mine:\t";
  write_file(file(), lines({P + "FILTER_LABEL:\tmine", key + "ModDate\t", key + "Title:\t*",
                            key + "State:\t6:\t0", key + "Priority:\t4:\t7", key + "Platforms:\t1073741825:99:\t0",
                            key + "Wide:\t-2147483648:1:\t0", key + "Urgent:\t1:\t0", key + "Due:\t01/02/2027\t0",
                            key + "Owner:\t5:\t0", key + "Nosuch:\tx\t0", key + "Banner:\t3:\t0",
                            key + "Notes:\tfirst\t2", key + "Notes:\tsecond\t-1", key + "no label or value",
                            P + "filter.other:\tNotes:\tnot this one\t0"}));
  auto p = start({"--mod-since", "--sort", "Title", "--sort", "Priority", "--sort", "Notes"});
  p->cmd("set ModSince left");
  p->cmd("set Title was");
  p->cmd("sort Title 3");
  p->cmd("sort Priority 3");
  p->cmd("sort Notes 4");
  EXPECT_EQ(p->cmd("footer untouched"), "footer");
  EXPECT_EQ(p->cmd("load mine"), "0");

  const ProbeDump d = p->dump();
  EXPECT_EQ(value_of(d, "ModSince"), "");  // an empty modified-since text loads as an empty field
  EXPECT_EQ(value_of(d, "Title"), "");     // "*" is an empty text
  EXPECT_EQ(set_of(d, {"State", "New"}), "0");
  EXPECT_EQ(set_of(d, {"State", "Open"}), "1");
  EXPECT_EQ(set_of(d, {"State", "Review"}), "1");
  EXPECT_EQ(set_of(d, {"Priority", "High"}), "1");
  EXPECT_EQ(set_of(d, {"Priority", "Low"}), "0");
  EXPECT_EQ(set_of(d, {"Platforms", "p0"}), "1");
  EXPECT_EQ(set_of(d, {"Platforms", "p30"}), "1");
  EXPECT_EQ(set_of(d, {"Platforms", "p1"}), "0");
  EXPECT_EQ(set_of(d, {"Wide", "w0"}), "0");
  EXPECT_EQ(set_of(d, {"Wide", "w31"}), "1");
  EXPECT_EQ(set_of(d, {"Urgent", "Ignore"}), "0");
  EXPECT_EQ(value_of(d, "Due"), "01/02/2027");
  const ProbeWidget *owner = d.named("Owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->list("selected"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(value_of(d, "Notes"), "second");  // a label named twice: the later line
  // Sorts of 7 and -1 load as 0; a line without a sort field leaves the
  // item's menu alone.
  const ProbeWidget *title_sort = d.at({"TitleSort", "OptionButton"});
  const ProbeWidget *prio_sort = d.at({"PrioritySort", "OptionButton"});
  const ProbeWidget *notes_sort = d.at({"NotesSort", "OptionButton"});
  ASSERT_NE(title_sort, nullptr);
  ASSERT_NE(prio_sort, nullptr);
  ASSERT_NE(notes_sort, nullptr);
  EXPECT_EQ(title_sort->get("label"), "s3");
  EXPECT_EQ(prio_sort->get("label"), "s0");
  EXPECT_EQ(notes_sort->get("label"), "s0");
  // No recount while loading.
  EXPECT_EQ(d.named("filterFooter")->get("label"), "untouched");

  // Items the setup has no line for keep their state.
  write_file(file(), lines({P + "FILTER_LABEL:\tsome", P + "filter.some:\tTitle:\tonly the title\t0"}));
  EXPECT_EQ(p->cmd("load some"), "0");
  const ProbeDump e = p->dump();
  EXPECT_EQ(value_of(e, "Title"), "only the title");
  EXPECT_EQ(value_of(e, "Notes"), "second");
  EXPECT_EQ(set_of(e, {"Priority", "High"}), "1");
  // A typed "*" also loads as an empty text.
  p->cmd("set Title *");
  EXPECT_EQ(p->cmd("save star 0"), "0");
  p->cmd("set Title other");
  EXPECT_EQ(p->cmd("load star"), "0");
  EXPECT_EQ(value_of(p->dump(), "Title"), "");
}

// The toggles of the setups menu, in the order the pulldown holds them.
std::vector<const ProbeWidget *> menu_toggles(const ProbeDump &d)
{
  std::vector<const ProbeWidget *> out;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == "SetupsMenu" && w.get("class") == "XmToggleButton")
      out.push_back(&w);
  return out;
}

TEST_F(FilterSetups, TheMenuOffersTheSetupsOfThisProgramAndGroupAndAChoiceLoadsOne)
{
  write_file(file(), lines({Others[0], P + "FILTER_LABEL:\tfirst", "Issues.other.FILTER_LABEL:\telsewhere",
                            P + "FILTER_LABEL:\tsecond", P + "FILTER_LABEL:\tthird", P + "FILTER_DEFAULT:\tsecond",
                            P + "filter.first:\tTitle:\tfrom first\t0", P + "filter.first:\tUrgent:\t1\t0",
                            P + "filter.third:\tTitle:\tfrom third\t0"}));
  auto p = start();
  EXPECT_EQ(p->cmd("menu @null"), "0 second");
  const ProbeDump first = p->dump();
  ProbeDump d = first;
  std::vector<const ProbeWidget *> t = menu_toggles(first);
  ASSERT_EQ(t.size(), 3u) << d.text();
  EXPECT_EQ(t[0]->get("label"), "first");
  EXPECT_EQ(t[1]->get("label"), "second");
  EXPECT_EQ(t[2]->get("label"), "third");
  EXPECT_EQ(t[1]->get("set"), "1");
  EXPECT_EQ(t[0]->get("set"), "0");
  EXPECT_EQ(d.named("SaveButton")->get("label"), "Save Filter - 'second'");
  EXPECT_EQ(p->cmd("list"), "0 first:0,second:1,third:0");

  // Given an id, that one is set; the toggles are the same widgets.
  EXPECT_EQ(p->cmd("menu third"), "0 third");
  d = p->dump();
  std::vector<const ProbeWidget *> again = menu_toggles(d);
  ASSERT_EQ(again.size(), 3u);
  for (size_t k = 0; k < again.size(); k++)
    EXPECT_EQ(again[k]->get("win"), t[k]->get("win")) << k;
  EXPECT_EQ(again[2]->get("set"), "1");
  EXPECT_EQ(again[1]->get("set"), "0");
  EXPECT_EQ(d.named("SaveButton")->get("label"), "Save Filter - 'third'");

  // A user opens the menu and picks "first": it loads, the button is
  // relabelled and the matches are counted again.
  p->cmd("footer before");
  const ProbeWidget *cascade = d.named("Setups");
  ASSERT_NE(cascade, nullptr);
  x_.click(cascade->center());
  ASSERT_TRUE(p->app().wait_for(
      [](const ProbeDump &dd) {
        std::vector<const ProbeWidget *> tt = menu_toggles(dd);
        return tt.size() == 3 && tt[0]->viewable();
      },
      &d));
  x_.click(menu_toggles(d)[0]->center());
  ASSERT_TRUE(p->app().wait_for([](const ProbeDump &dd) { return value_of(dd, "Title") == "from first"; }, &d))
      << p->err();
  EXPECT_EQ(set_of(d, {"Urgent", "Ignore"}), "0");
  EXPECT_EQ(d.named("SaveButton")->get("label"), "Save Filter - 'first'");
  // Issues 2, 4 and 6 are urgent; none has that title.
  EXPECT_EQ(d.named("filterFooter")->get("label"), "No matching issues");

  // Fewer setups: the toggles left over go unmanaged; none of P.G: 1.
  EXPECT_EQ(p->cmd("delete first"), "0");
  EXPECT_EQ(p->cmd("delete second"), "0");
  EXPECT_EQ(p->cmd("menu @null"), "0 ");
  d = p->dump();
  t = menu_toggles(d);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]->get("label"), "third");
  EXPECT_EQ(t[0]->num("managed"), 1);
  EXPECT_EQ(t[1]->num("managed"), 0);
  EXPECT_EQ(t[2]->num("managed"), 0);
  EXPECT_EQ(p->cmd("delete third"), "0");
  EXPECT_EQ(p->cmd("menu @null"), "1 ");
  EXPECT_EQ(p->cmd("list"), "0 ");
}

TEST_F(FilterSetups, BeforeTheFilterIsBoundNothingIsTouchedAndWithoutAFileReadersRefuse)
{
  const std::string text = lines({Others[0], P + "FILTER_LABEL:\tmine", P + "FILTER_DEFAULT:\tmine",
                                  P + "filter.mine:\tTitle:\tm\t0"});
  write_file(file(), text);
  auto p = start({"--unbound", "--debug"});
  EXPECT_EQ(p->cmd("save mine 1"), "-1");
  EXPECT_EQ(p->cmd("modify mine ours 1"), "-1");
  EXPECT_EQ(p->cmd("delete mine"), "-1");
  EXPECT_EQ(p->cmd("load mine"), "-1");
  EXPECT_EQ(p->cmd("menu @null"), "-1 untouched");
  EXPECT_EQ(read_file(file()), text);
  EXPECT_FALSE(qntest::file_exists(file() + ".BAK"));
  EXPECT_EQ(value_of(p->dump(), "Title"), "");
  const std::string out = p->out();
  for (const std::string line :
       {"save_filter_setup() called before prime_filter()!\n ...Filter save operation aborted.\n",
        "modify_filter() called before prime_filter()!\n ...Filter modify operation aborted.\n",
        "delete_filter() called before prime_filter()!\n ...Filter delete operation aborted.\n",
        "load_filter_setup() called before prime_filter()!\nBad plan....\nTerminating load operation.\n",
        "populate_filter_menu() called before prime_filter()!\nBad plan....\nTerminating populate operation.\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  // The list needs no filter.
  EXPECT_EQ(p->cmd("list"), "0 mine:1");

  // Without a file the readers answer -1; a writer starts from nothing.
  unlink(file().c_str());
  EXPECT_EQ(p->cmd("list"), "-1 ");
  EXPECT_EQ(p->cmd("prime").substr(0, 6), "prime ");
  EXPECT_EQ(p->cmd("load mine"), "-1");
  EXPECT_EQ(p->cmd("menu @null"), "-1 ");
  EXPECT_NE(p->out().find("No init file: [" + file() + "] found.\n"), std::string::npos);
  EXPECT_NE(p->out().find("load_filter_list():  No init file: [" + file() + "] found.\n"), std::string::npos);
  EXPECT_EQ(p->cmd("delete nothing"), "0");
  EXPECT_EQ(read_file(file()), "");
  EXPECT_EQ(p->cmd("save mine 0"), "0");
  EXPECT_NE(p->out().find("save_filter_setup():  Save of filter setup complete.\n"), std::string::npos);
  EXPECT_EQ(p->cmd("list"), "0 mine:0");
}

TEST_F(FilterSetups, AFileThatCannotBeRewrittenStaysAsItWas)
{
  const std::string text = lines({Others[0], P + "FILTER_LABEL:\tmine", P + "filter.mine:\tTitle:\tm\t0"});
  write_file(file(), text);
  write_file(file() + ".BAK", "older\n");
  auto p = start();
  // The new text has nowhere to go.
  qntest::make_dirs(file() + ".TMP/taken");
  EXPECT_EQ(p->cmd("save mine 1"), "-1");
  EXPECT_EQ(p->cmd("modify mine ours 0"), "-1");
  EXPECT_NE(p->err().find("save_filter_setup: Unable to write file [" + file() +
                          "].\n ...Filter save operation aborted.\n"),
            std::string::npos)
      << p->err();
  EXPECT_NE(p->err().find("modify_filter: Unable to write file [" + file() +
                          "].\n ...Filter modify operation aborted.\n"),
            std::string::npos)
      << p->err();
  EXPECT_EQ(read_file(file()), text);
  EXPECT_EQ(read_file(file() + ".BAK"), "older\n");
  std::filesystem::remove_all(file() + ".TMP");

  // No backup can be made.
  unlink((file() + ".BAK").c_str());
  qntest::make_dirs(file() + ".BAK/taken");
  EXPECT_EQ(p->cmd("delete mine"), "-1");
  EXPECT_NE(p->err().find("delete_filter: Unable to create temporary file [" + file() +
                          ".BAK].\n ...Filter delete operation aborted.\n"),
            std::string::npos)
      << p->err();
  EXPECT_EQ(read_file(file()), text);
  EXPECT_FALSE(qntest::file_exists(file() + ".TMP"));
}

} // namespace

// A program keeps the file's text between its own saves and reads; every
// change another writer makes after a save must still be seen: a rewrite in
// place that keeps the size, made at once, and a new file renamed over it.
TEST_F(FilterSetups, ChangesMadeByAnotherWriterBetweenSavesAreKept)
{
  write_file(file(), lines({Others[0], P + "FILTER_LABEL:\tmine", P + "filter.mine:\tTitle:\tm\t0"}));
  auto p = start();
  p->cmd("set Title first");
  ASSERT_EQ(p->cmd("save mine 0"), "0");
  EXPECT_EQ(p->cmd("list"), "0 mine:0");

  // Right after the save: the label and the comment change, in place and at
  // the same size.
  std::string text = read_file(file());
  const size_t at = text.find("FILTER_LABEL:\tmine");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 18, "FILTER_LABEL:\tmind");
  text.replace(0, 11, "# our setup");
  {
    const int fd = open(file().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  EXPECT_EQ(p->cmd("list"), "0 mind:0");
  p->cmd("set Title second");
  ASSERT_EQ(p->cmd("save ours 1"), "0");
  const std::string mine = P + "filter.mine:\t", ours = P + "filter.ours:\t";
  const std::string after_in_place = read_file(file());
  EXPECT_EQ(after_in_place.substr(0, 12), "# our setup\n");
  EXPECT_NE(after_in_place.find(P + "FILTER_LABEL:\tmind\n"), std::string::npos) << after_in_place;
  EXPECT_NE(after_in_place.find(mine + "Title:\tfirst\t0\n"), std::string::npos) << after_in_place;
  EXPECT_NE(after_in_place.find(ours + "Title:\tsecond\t0\n"), std::string::npos) << after_in_place;
  EXPECT_EQ(read_file(file() + ".BAK"), text);

  // A new file renamed over it, as another program of the same user saves.
  const std::string replaced = lines({Others[1], P + "FILTER_LABEL:\ttheirs", P + "filter.theirs:\tTitle:\tt\t0"});
  write_file(file() + ".new", replaced);
  ASSERT_EQ(rename((file() + ".new").c_str(), file().c_str()), 0);
  EXPECT_EQ(p->cmd("list"), "0 theirs:0");
  ASSERT_EQ(p->cmd("delete theirs"), "0");
  EXPECT_EQ(read_file(file()), lines({Others[1]}));
  EXPECT_EQ(read_file(file() + ".BAK"), replaced);
  EXPECT_EQ(p->cmd("list"), "0 ");
}
