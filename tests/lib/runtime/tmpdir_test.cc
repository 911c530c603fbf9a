// The per-process work directory: its name, rights, export to started
// programs, fall-back name, and removal at exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qn_test_support.h"
#include "startup_probe_env.h"

using namespace qntest;
using startuptest::get;
using startuptest::shell_env;

namespace {

// The probe carries out the steps in the order given, within one process, so a test's step list is
// a small script. What happens at exit can be checked once this returns.
RunResult startup(const std::vector<std::string> &steps, const Env &env)
{
  std::vector<std::string> argv{bin("qn_probe_startup")};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return run(argv, env);
}

// Collects the values of a key in the order printed, so a test can check a step that is given
// several times. rfind() with position 0 matches at the start of the line alone.
std::vector<std::string> printed(const std::string &out, const std::string &key)
{
  std::vector<std::string> got;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0)
      got.push_back(line.substr(key.size() + 1));
  return got;
}

// Gives an empty string both for a key that was not printed and for one with an empty value.
std::string first(const std::string &out, const std::string &key)
{
  auto v = printed(out, key);
  return v.empty() ? std::string() : v.front();
}

// Error text without the time banner in front.
std::string unbannered(const std::string &err)
{
  // Takes off one banner, with the newline in front of it, and leaves text without a banner
  // unchanged. A second banner would stay in the text and make the exact comparisons fail.
  static const std::regex banner(R"(^\n\*\*\*\*\*  [0-9/]+,[0-9:]+ \*\*\*\*\*\n)");
  return std::regex_replace(err, banner, "", std::regex_constants::format_first_only);
}

// The id of a process that has gone.
pid_t gone_pid()
{
  // The child leaves through _exit(), so it does not run the exit handlers it inherited from the
  // test program. waitpid() then reaps it: until that is done, a dead child still holds its id and
  // looks alive to kill().
  pid_t p = fork();
  if (p == 0)
    _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

// Gives each test its own base directory and a fixed user, so names like QNTMP_jdoe.4242 are known
// beforehand. The directory is declared before the environment and exists when the constructor
// uses its path.
struct Base {
  TempDir dir{"qntmpbase"};
  Env env;
  Base()
  {
    env.set("USER", "jdoe").set("QUARN_TMP", dir.path());
  }
};

} // namespace

TEST(WorkDir, LivesWhileRunningPrivateExportedAndRemoved)
{
  Base b;
  // The two variables are unset explicitly, as the machine running the tests may have them. TMPDIR
  // stays set to show that a set variable is changed.
  b.env.set("TMPDIR", "/somewhere/else").unset("TMP").unset("TEMP");
  // In "tmp=4242:0" the first number goes into the directory's name, and the second says whether a
  // remote area is made inside it.
  RunResult r = startup({"control", "tmp=4242:0", "mode", "env"}, b.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string dir = b.dir.path() + "/QNTMP_jdoe.4242";
  EXPECT_EQ(first(r.out, "path"), dir);
  EXPECT_EQ(first(r.out, "mode"), "700");
  EXPECT_EQ(first(r.out, "remote_area"), "none");
  auto sh = shell_env(r.out);
  EXPECT_EQ(get(sh, "QUARN_TMP"), dir);
  // Only the variable that was set is pointed at the base.
  EXPECT_EQ(get(sh, "TMPDIR"), b.dir.path());
  EXPECT_EQ(get(sh, "TMP"), std::nullopt);
  EXPECT_EQ(get(sh, "TEMP"), std::nullopt);
  // The mode step saw the directory while the program ran, so its absence here shows that it was
  // removed on the way out.
  EXPECT_FALSE(file_exists(dir));
}

TEST(WorkDir, RepointsEveryTemporaryVariableThatIsSet)
{
  Base b;
  // TEMP is empty but set, and that is enough for it to be pointed at the base.
  b.env.set("TMP", "a").set("TEMP", "").set("TMPDIR", "c");
  // The control step is given twice to show that repeating it changes nothing. There is no tmp
  // step, so QUARN_TMP still names the base and not a work directory.
  RunResult r = startup({"control", "control", "env"}, b.env);
  ASSERT_EQ(r.status, 0);
  auto sh = shell_env(r.out);
  for (const char *v : {"TMP", "TEMP", "TMPDIR"})
    EXPECT_EQ(get(sh, v), b.dir.path()) << v;
  EXPECT_EQ(get(sh, "QUARN_TMP"), b.dir.path());
}

TEST(WorkDir, KeptWhenAFileRemains)
{
  Base b;
  // The keep step leaves left.txt in the directory, and a directory that still holds a file is not
  // removed at exit.
  RunResult r = startup({"tmp=4242:0", "keep"}, b.env);
  ASSERT_EQ(r.status, 0);
  std::string dir = b.dir.path() + "/QNTMP_jdoe.4242";
  EXPECT_TRUE(file_exists(dir + "/left.txt"));
}

TEST(WorkDir, RemoteAreaMadeAndRemoved)
{
  Base b;
  RunResult r = startup({"tmp=777:1", "mode", "env"}, b.env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dir = b.dir.path() + "/QNTMP_jdoe.777";
  EXPECT_EQ(first(r.out, "path"), dir);
  EXPECT_EQ(first(r.out, "remote_area"), "700");
  EXPECT_EQ(get(shell_env(r.out), "QUARN_TMP"), dir);
  // The remote area is a directory inside the work directory, so it has to go first for the work
  // directory to be empty.
  EXPECT_FALSE(file_exists(dir + "/QN_REMOTE"));
  EXPECT_FALSE(file_exists(dir));
}

TEST(WorkDir, TakenNameLeadsToAFreshOne)
{
  Base b;
  std::string taken = b.dir.path() + "/QNTMP_jdoe.4242";
  // The name the program would choose is already there. It must neither use that directory nor
  // remove it at exit, but make one of its own.
  make_dirs(taken, 0755);
  RunResult r = startup({"tmp=4242:0", "mode", "env"}, b.env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dir = first(r.out, "path");
  // The fresh name is QNTMP and six letters or digits. The base path goes into a pattern here, so
  // its dots and plus signs get a backslash: "a.b" becomes "a\.b". Otherwise a dot would match any
  // character.
  EXPECT_TRUE(std::regex_match(dir, std::regex(std::regex_replace(b.dir.path(), std::regex(R"([.+])"), R"(\$&)") +
                                               "/QNTMP[A-Za-z0-9]{6}")))
      << dir;
  EXPECT_EQ(first(r.out, "mode"), "700");
  EXPECT_EQ(get(shell_env(r.out), "QUARN_TMP"), dir);
  EXPECT_FALSE(file_exists(dir));
  EXPECT_TRUE(file_exists(taken));
}

TEST(WorkDir, DefaultBaseIsTmp)
{
  Base b;
  b.env.unset("QUARN_TMP");
  RunResult r = startup({"tmp=0:0", "mode"}, b.env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dir = first(r.out, "path");
  // With 0 as the number, the name is not known beforehand, so the pattern takes any digits.
  EXPECT_TRUE(std::regex_match(dir, std::regex(R"(/tmp/QNTMP_jdoe\.[0-9]+)"))) << dir;
  EXPECT_EQ(first(r.out, "mode"), "700");
  EXPECT_FALSE(file_exists(dir));
}

TEST(WorkDir, SecondCallKeepsTheFirst)
{
  Base b;
  // The second call differs in both number and remote area. Neither may take effect: the path is
  // printed twice with the first name, and no remote area appears.
  RunResult r = startup({"tmp=4242:0", "tmp=5555:1", "mode", "env"}, b.env);
  ASSERT_EQ(r.status, 0);
  std::string dir = b.dir.path() + "/QNTMP_jdoe.4242";
  EXPECT_EQ(printed(r.out, "path"), (std::vector<std::string>{dir, dir}));
  EXPECT_EQ(unbannered(r.err), "set_quarn_tmp(): Already called!\n");
  EXPECT_EQ(first(r.out, "remote_area"), "none");
  EXPECT_FALSE(file_exists(b.dir.path() + "/QNTMP_jdoe.5555"));
}

TEST(WorkDir, RemoteModeIsReportedButServed)
{
  Base b;
  // The remote step switches the mode before the directory is asked for. That brings a message,
  // but the directory is still made with its usual rights.
  RunResult r = startup({"remote", "tmp=4242:0", "mode"}, b.env);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(unbannered(r.err), "set_quarn_tmp(): Shouldn't be called QN_MODE_REMOTE.\n");
  EXPECT_EQ(first(r.out, "mode"), "700");
}

TEST(WorkDir, RecreatedAfterItVanished)
{
  Base b;
  // The three recreate steps meet three states: no directory was ever set (0, with the message),
  // the directory is there (0), and it has been removed (1). The new one is again private and is
  // removed at exit.
  RunResult r = startup({"recreate", "tmp=4242:0", "recreate", "rmwork", "recreate", "mode"}, b.env);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(printed(r.out, "recreate"), (std::vector<std::string>{"0", "0", "1"}));
  EXPECT_EQ(first(r.out, "rmwork"), "0");
  EXPECT_EQ(first(r.out, "mode"), "700");
  EXPECT_EQ(unbannered(r.err), "QUARN_TMP was never set.  Use set_quarn_tmp().\n");
  EXPECT_FALSE(file_exists(b.dir.path() + "/QNTMP_jdoe.4242"));
}

TEST(WorkDir, ForkedChildExitLeavesTheDirectory)
{
  Base b;
  // A forked child inherits the exit handling of its parent. Its exit must not take away the
  // directory the parent still uses, while the parent's own exit does remove it.
  RunResult r = startup({"tmp=4242:1", "forkexit"}, b.env);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(first(r.out, "after_child_exit"), "present");
  EXPECT_FALSE(file_exists(b.dir.path() + "/QNTMP_jdoe.4242"));
}

TEST(WorkDir, UnusableBase)
{
  TempDir d;
  write_file(d.file("plain"), "not a directory\n");
  struct Row {
    const char *name;
    std::string base;
    std::string control_msg;
  } rows[] = {
    {"plain file", d.file("plain"), "Invalid QUARN_TMP [" + d.file("plain") + "] (Not a directory)\n"},
    {"missing", d.file("missing"), "Invalid QUARN_TMP [" + d.file("missing") + "] (Unable to stat [-1])\n"},
  };
  for (const Row &row : rows) {
    Env env;
    // TMPDIR has a value of its own, so the test can see that an unusable base is not copied into
    // it.
    env.set("USER", "jdoe").set("QUARN_TMP", row.base).set("TMPDIR", "/kept");
    // The env step stands before the tmp step because the failure to make the directory ends the
    // program with status 1.
    RunResult r = startup({"control", "env", "tmp=1:0"}, env);
    EXPECT_EQ(r.status, 1) << row.name;
    // Both messages are expected in one text, the first from the control step and the second from
    // the tmp step.
    EXPECT_EQ(unbannered(r.err), row.control_msg + "Unable to create work directory [" + row.base +
                                     "/QNTMP_jdoe.1].\n")
        << row.name;
    EXPECT_EQ(get(shell_env(r.out), "TMPDIR"), "/kept") << row.name;
    EXPECT_EQ(first(r.out, "path"), "") << row.name;
  }
}

// Work directories left under the base: the next start of a program of the
// user removes, whatever they hold, those whose process was killed, and
// leaves alone those kept on purpose at their process's exit (a file left
// in them), those a live process holds under a name that is not its own (as
// an agent names its directory after its GUI), those of live ids, of other
// users and of other accounts, and what is not a work directory.
TEST(WorkDir, DirectoriesOfKilledProcessesGoAtTheNextStart)
{
  Base b;
  // Builds the name a program of the given user and process id would use.
  auto named = [&b](const std::string &user, pid_t pid) {
    return b.dir.path() + "/QNTMP_" + user + "." + std::to_string(pid);
  };
  // These ids belong to processes that have ended, so going by the number alone, each directory
  // named after them looks abandoned.
  const pid_t killed_pid = gone_pid(), kept_pid = gone_pid(), held_pid = gone_pid(), other_pid = gone_pid(),
              link_pid = gone_pid();
  // SIGKILL runs no exit handling, so the directory stays behind with the remote area and a file
  // in it. This is the one directory the sweep should remove.
  RunResult killed = startup({"tmp=" + std::to_string(killed_pid) + ":1", "keep", "killself"}, b.env);
  ASSERT_EQ(killed.signal, SIGKILL);
  ASSERT_TRUE(file_exists(named("jdoe", killed_pid) + "/left.txt"));
  // Looks the same from outside, with a dead id and left.txt in it, but this process ended
  // normally. The sweep must therefore tell the two apart by more than the name and the file.
  RunResult kept = startup({"tmp=" + std::to_string(kept_pid) + ":0", "keep"}, b.env);
  ASSERT_EQ(kept.status, 0) << kept.err;
  ASSERT_TRUE(file_exists(named("jdoe", kept_pid) + "/left.txt"));
  const std::string release = b.dir.path() + "/release";
  // A live process whose directory carries the number of a dead one. A check of the number alone
  // would remove it while in use.
  Process holder({bin("qn_probe_startup"), "tmp=" + std::to_string(held_pid) + ":1", "hold=" + release}, b.env);
  ASSERT_TRUE(holder.start());
  // Waits until the directory is made and held. Without this the sweep could run before there is
  // anything to spare.
  ASSERT_TRUE(holder.wait_for_out("held\n")) << holder.err();
  // The id of this test program, which is certainly alive during the sweep. The next two use the
  // killed id with another user and with a letter after the number.
  make_dirs(named("jdoe", getpid()));
  make_dirs(named("someone", killed_pid));
  make_dirs(named("jdoe", killed_pid) + "x");
  TempDir elsewhere;
  write_file(elsewhere.file("precious"), "keep me\n");
  // A link with a fitting name and a dead id. The file behind it shows whether the sweep followed
  // the link and deleted what it points to.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), named("jdoe", link_pid).c_str()), 0);
  // Giving a directory to another account takes root's rights, so this case is left out for
  // ordinary users.
  const bool as_root = geteuid() == 0;
  if (as_root) {
    make_dirs(named("jdoe", other_pid));
    ASSERT_EQ(chown(named("jdoe", other_pid).c_str(), 65534, 65534), 0);
  }

  // The first sweep finds one directory and the second none, although the program has made its own
  // in between, which must not be counted.
  RunResult next = startup({"sweep", "tmp=0:0", "sweep"}, b.env);
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(printed(next.out, "swept"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(unbannered(next.err),
            "Removed the work directory [" + named("jdoe", killed_pid) + "] of a process that has gone\n");
  EXPECT_FALSE(file_exists(named("jdoe", killed_pid)));
  EXPECT_TRUE(file_exists(named("jdoe", kept_pid) + "/left.txt"));
  EXPECT_TRUE(file_exists(named("jdoe", held_pid) + "/QN_REMOTE"));
  EXPECT_TRUE(file_exists(named("jdoe", getpid())));
  EXPECT_TRUE(file_exists(named("someone", killed_pid)));
  EXPECT_TRUE(file_exists(named("jdoe", killed_pid) + "x"));
  EXPECT_EQ(read_file(elsewhere.file("precious")), "keep me\n");
  if (as_root)
    EXPECT_TRUE(file_exists(named("jdoe", other_pid)));

  // Once its holder has ended (and removed it, empty), nothing is left.
  write_file(release, "");
  ASSERT_TRUE(holder.wait());
  EXPECT_EQ(holder.exit_status(), 0);
  EXPECT_FALSE(file_exists(named("jdoe", held_pid)));
}
