// The demo scripts: their options and the record of a kept demo, and whole
// runs of the main job on the built programs (the steps and their results,
// the account every program runs as, a kept universe tried with the printed
// environment, and nothing left behind).
#include <gtest/gtest.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

std::string script(const std::string &name)
{
  return source_dir() + "/scripts/" + name;
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The account the demo's programs run as.
std::string account()
{
  if (getuid() == 0)
    return "quarn";
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

uid_t account_uid()
{
  struct passwd *pw = getpwnam(account().c_str());
  return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(-1);
}

// The field of /proc/<pid>/stat (counted from 1), or "" once it is gone.
std::string stat_field(pid_t pid, int field)
{
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos)
    return "";
  std::istringstream in(stat.substr(close_paren + 1));
  std::string value;
  for (int i = 3; i <= field && in >> value; i++) {
  }
  return value;
}

// The real, effective, saved and file-system user ids of a process.
std::string user_ids(pid_t pid)
{
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      std::string a, b, c, d;
      ids >> a >> b >> c >> d;
      return a + "," + b + "," + c + "," + d;
    }
  return "";
}

// Processes whose environment names the installation in the directory.
std::vector<pid_t> processes_of(const std::string &dir)
{
  const std::string mark = "QUARN_HOME=" + dir + "/home";
  std::vector<pid_t> out;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid())
      continue;
    std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos)
        end = env.size();
      if (env.compare(at, end - at, mark) == 0 && pid_alive(pid)) {
        out.push_back(pid);
        break;
      }
      at = end + 1;
    }
  }
  if (d != nullptr)
    closedir(d);
  return out;
}

bool dir_exists(const std::string &path)
{
  DIR *d = opendir(path.c_str());
  if (d == nullptr)
    return false;
  closedir(d);
  return true;
}

// The demo's directory, from its first step.
std::string demo_dir(const std::string &out)
{
  std::smatch m;
  static const std::regex in("\n   in (/tmp/quarn-demo\\.[A-Za-z0-9]+), owned by ([^ ]+) ");
  if (!std::regex_search(out, m, in))
    return "";
  return m[1];
}

// The step headings in the order the demo prints them.
const char *const Steps[] = {
    "== sample universe\n",
    "== starting the login manager\n",
    "== starting the central server\n",
    "== introduce a source file\n",
    "== check out, edit, check in\n",
    "== the archive's versions (CSSC's prs)\n",
    "== the old version\n",
    "== change an issue\n",
    "== reports\n",
    "== a thread and its build script\n",
    "== who is connected\n",
    "== a second user\n",
    "== the gui front end\n",
    "== the web front end\n",
    "== the programs and their account\n",
};

// Width and height from a PNG's header; false when it is none.
bool png_size(const std::string &path, int *w, int *h)
{
  std::string bytes = read_file(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

// Whether the process runs the program (not some later process that got
// its pid).
bool runs(pid_t pid, const std::string &program)
{
  std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  return pid_alive(pid) && has(cmdline.substr(0, cmdline.find('\0')), program);
}

// The text of one step: from its heading to the next heading.
std::string step_text(const std::string &out, const std::string &heading)
{
  size_t at = out.find(heading);
  if (at == std::string::npos)
    return "";
  size_t end = out.find("\n== ", at + heading.size() - 1);
  return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// Checks what every complete run prints, up to the end of the main job.
void expect_main_job(const std::string &out, const std::string &shots)
{
  size_t next = 0;
  for (const char *heading : Steps) {
    size_t at = out.find(heading);
    ASSERT_NE(at, std::string::npos) << heading << out;
    EXPECT_GE(at, next) << heading;
    next = at + 1;
  }
  // Started as an installation runs it: no warning about the set-up.
  EXPECT_FALSE(has(out, "WARNING")) << out;
  EXPECT_FALSE(has(out, "as root")) << out;
  EXPECT_TRUE(has(step_text(out, "== starting the login manager\n"), "quarn_lm ready to serve!\n")) << out;

  const std::string intro = step_text(out, "== introduce a source file\n");
  EXPECT_TRUE(has(intro, "$ quarn -c intro -f hello.c -g tools\n")) << intro;
  EXPECT_TRUE(has(intro, "INTRODUCE\t")) << intro;

  const std::string edit = step_text(out, "== check out, edit, check in\n");
  EXPECT_TRUE(has(edit, "CHECK-OUT\t")) << edit;
  EXPECT_TRUE(std::regex_search(edit, std::regex("CHECK-IN\t[^\t]+\t1\\.2\t"))) << edit;

  const std::string prs = step_text(out, "== the archive's versions (CSSC's prs)\n");
  EXPECT_TRUE(std::regex_search(prs, std::regex("\n   1\\.2 [^\n]* greet the world\n   1\\.1 "))) << prs;

  const std::string old = step_text(out, "== the old version\n");
  EXPECT_TRUE(has(old, "printf(\"hello\\n\");")) << old;
  EXPECT_FALSE(has(old, "hello, world")) << old;

  const std::string issue = step_text(out, "== change an issue\n");
  EXPECT_TRUE(has(issue, "status 0\n")) << issue;
  EXPECT_TRUE(std::regex_search(issue, std::regex("ALTERED\t[^\t]+\t1\\.2\t"))) << issue;

  const std::string reports = step_text(out, "== reports\n");
  EXPECT_TRUE(has(reports, "Issue\tPriority\tTitle\n")) << reports;
  EXPECT_TRUE(has(reports, "I...-..1\tHigh\tCrash when the disk is full\n")) << reports;
  EXPECT_TRUE(has(reports, "<TR><TD>I...-..1</TD><TD>High</TD><TD>Crash when the disk is full</TD></TR>"))
      << reports;

  // Both issues have their panes as a submission stores them.
  const std::string universe = step_text(out, "== sample universe\n");
  for (const char *file : {"I...-..1.1", "I...-..1.2", "I...-..2.1", "I...-..2.2"})
    EXPECT_TRUE(has(universe, std::string("\n   ./DOMAIN_01/++ISSUES++/Latest/") + file + "\n")) << file << universe;

  // The thread pins the first version; its script, run in a shell without
  // the demo's settings, fetches that version through the installation's
  // hook.
  const std::string thread = step_text(out, "== a thread and its build script\n");
  EXPECT_TRUE(has(thread, "$ quarn -c new_thread -f release_1 -g tools -n release_1.list\n")) << thread;
  EXPECT_TRUE(std::regex_search(thread, std::regex("\n     INTRODUCE\t[^\t]+\t1\\.1\t"))) << thread;
  EXPECT_TRUE(has(thread, "   its get line: get_file 'hello.c' 1.1 \"$BASE_DIR\" 0 \n")) << thread;
  EXPECT_TRUE(has(thread, "/release_1/hello.c says: printf(\"hello\\n\");\n")) << thread;
  EXPECT_TRUE(has(thread, "   status 0; ")) << thread;

  const std::string who = step_text(out, "== who is connected\n");
  EXPECT_TRUE(has(who, "$ quarn who\n   Connections: ")) << who;

  // Run as root, a second account uses the universe with the printed lines,
  // in a temporary directory of its own.
  const std::string second = step_text(out, "== a second user\n");
  if (getuid() == 0) {
    EXPECT_TRUE(std::regex_search(second, std::regex("\n   drwx------ [0-9]+ quarn-demo [^\n]*/users/quarn-demo\\.")))
        << second;
    EXPECT_TRUE(has(second, "\n   $ quarn info\n   The Quarn login manager is running on ")) << second;
    EXPECT_TRUE(has(second, "\n   I...-..2\tLow\tMenu labels cut short\n")) << second;
  } else {
    EXPECT_TRUE(has(second, "(run as root, the demo tries quarn as a second account too)")) << second;
  }

  // The GUI on a display of its own: the main window through the probe, its
  // picture kept in the build tree, Xvfb, mwm and Issues stopped.
  const std::string gui = step_text(out, "== the Issues GUI\n");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(gui, std::regex("\n   Issues \\(pid [0-9]+\\) is up: window \"Issues\""))) << gui;
  EXPECT_TRUE(has(gui, "|class=XmForm|")) << gui;
  // Its list holds the sample issues, the picture shows them.
  EXPECT_TRUE(has(gui, "\n   the issue list shows: I...-..1 Crash when the disk is full,I...-..2 Menu labels cut short\n"))
      << gui;
  EXPECT_TRUE(std::regex_search(gui, std::regex("\n   " + account() + " +[0-9]+ [^\n]*/Issues -universe "))) << gui;
  ASSERT_TRUE(std::regex_search(gui, m, std::regex("\n   a picture of its main window: ([^\n]+)\n"))) << gui;
  const std::string png = m[1];
  EXPECT_EQ(std::filesystem::weakly_canonical(png),
            std::filesystem::weakly_canonical(shots + "/issues-main-window.png"));
  int w = 0, h = 0;
  EXPECT_TRUE(png_size(png, &w, &h)) << png;
  // The main window's own size, from its resources.
  EXPECT_EQ(w, 520);
  EXPECT_EQ(h, 320);
  EXPECT_TRUE(has(gui, "   Issues, mwm and Xvfb stopped\n")) << gui;
  for (const char *program : {"Xvfb", "mwm", "Issues"}) {
    ASSERT_TRUE(std::regex_search(gui, m, std::regex(std::string("\n   ") + program + "[^\n]*\\(pid ([0-9]+)\\)")))
        << program << gui;
    EXPECT_FALSE(runs(std::stoi(m[1]), program)) << program;
  }

  // The web pages: issue 2 opened from the list, the saved reports offered
  // on the Reports page, and pictures of the list and of the issue.
  const std::string web = step_text(out, "== the web interface\n");
  EXPECT_TRUE(has(web, "\n   issue 2, opened from its link in the list: \"I...-..2\", its problem text shown\n")) << web;
  EXPECT_TRUE(has(web, "\n   the Reports page (\"Report Selection\") offers the database reports: ---,Issues,Issues_page\n"))
      << web;
  for (const char *picture : {"web-page.png", "web-issue-2.png"}) {
    EXPECT_TRUE(has(web, std::string("/") + picture + "\n")) << picture << web;
    EXPECT_TRUE(png_size(shots + "/" + picture, &w, &h)) << picture;
  }

  // One listing of the programs: every one runs as the account.
  const std::string programs = step_text(out, "== the programs and their account\n");
  std::istringstream lines(programs);
  std::string line;
  int listed = 0;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_TRUE(has(line, "USER") && has(line, "PID") && has(line, "COMMAND")) << programs;
  while (std::getline(lines, line) && line.rfind("   " + account() + " ", 0) == 0)
    listed++;
  // The login manager, the central server, server_kid and four daemons.
  EXPECT_GE(listed, 7) << programs;
  for (const char *program : {"quarn_lm", "qn_server", "server_kid", "qn_vcsd"})
    EXPECT_TRUE(has(programs, program)) << programs;
  EXPECT_TRUE(has(programs, "Server_status and License_status belong to " + account() + "\n")) << programs;
  EXPECT_TRUE(has(programs, "so does everything in the universe and the licence directory\n")) << programs;
  EXPECT_TRUE(has(programs, "License_key belongs to " + account() +
                                ", mode 600, 32 bytes; the central server proved itself with it\n"))
      << programs;
}

class Demo : public ::testing::Test {
 protected:
  Demo() : dir_("qndemo"), record_(dir_.file("kept")), shots_(dir_.file("shots"))
  {
    env_.set("QN_DEMO_RECORD", record_);
    // Demos run side by side: each keeps its pictures apart.
    env_.set("QN_DEMO_SHOTS", shots_);
  }
  ~Demo() override
  {
    // Whatever a failed test kept running goes.
    if (file_exists(record_))
      demo_run({"--stop"});
    for (const std::string &d : made_)
      if (dir_exists(d))
        run({"rm", "-rf", d}, Env());
  }

  RunResult demo_run(const std::vector<std::string> &args, int timeout_ms = 240000)
  {
    std::vector<std::string> argv{script("demo-run")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, timeout_ms);
  }

  // A directory named as the demo names its own.
  std::string demo_like_dir()
  {
    char name[] = "/tmp/quarn-demo.XXXXXX";
    if (mkdtemp(name) == nullptr)
      return "";
    made_.push_back(name);
    return name;
  }

  TempDir dir_;
  std::string record_;
  std::string shots_;
  Env env_;
  std::vector<std::string> made_;
};

// A bin directory of the built programs in which quarn refuses one command
// (none for "") and runs the built client for every other; with
// refuse_gui, Issues refuses to start.
std::string bin_refusing(const std::string &b, const std::string &command, bool refuse_gui = false)
{
  make_dirs(b);
  for (const char *p : {"quarn_lm", "qn_server", "server_kid", "qn_vcsd", "qn_sccs", "issues_kid", "Issues", "IssueVantik"}) {
    if (refuse_gui && std::string(p) == "Issues")
      continue;
    if (symlink(bin(p).c_str(), (b + "/" + p).c_str()) != 0)
      return "";
  }
  write_file(b + "/quarn",
             "#!/bin/sh\n"
             "[ \"$1 $2\" = \"-c " + command + "\" ] && { echo 'refused here' >&2; exit 3; }\n"
             "exec '" + bin("quarn") + "' \"$@\"\n",
             0755);
  if (refuse_gui)
    write_file(b + "/Issues", "#!/bin/sh\necho 'refused here' >&2\nexit 3\n", 0755);
  return b;
}

} // namespace

// Wrong options print the usage and change nothing; a stop with nothing
// kept says so.
TEST_F(Demo, OptionsAndNothingKept)
{
  struct row_t {
    const char *name;
    std::vector<std::string> argv;
    int status;
    const char *out;
    const char *err;
  };
  const std::vector<row_t> rows = {
      {"unknown option", {script("demo-run"), "--fast"}, 2, "", "usage: scripts/demo-run [--keep] <bin-dir>\n"},
      {"no bin dir", {script("demo-run")}, 2, "", "usage: scripts/demo-run [--keep] <bin-dir>\n"},
      {"--keep without bin dir", {script("demo-run"), "--keep"}, 2, "", "usage: scripts/demo-run"},
      {"--stop with more", {script("demo-run"), "--stop", bin_dir()}, 2, "", "usage: scripts/demo-run"},
      {"demo: unknown option", {script("demo"), "--fast"}, 2, "", "usage: scripts/demo [--keep | --stop]\n"},
      {"demo: two options", {script("demo"), "--keep", "--stop"}, 2, "", "usage: scripts/demo"},
      {"bin dir missing", {script("demo-run"), dir_.file("none")}, 1, "", "demo: no directory "},
      {"stop, nothing kept", {script("demo-run"), "--stop"}, 0, "no kept demo\n", ""},
      {"demo: stop, nothing kept", {script("demo"), "--stop"}, 0, "no kept demo\n", ""},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = run(row.argv, env_, 30000);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    EXPECT_EQ(r.out, row.out);
    EXPECT_TRUE(has(r.err, row.err)) << r.err;
    EXPECT_FALSE(file_exists(record_));
  }
}

// A record whose processes are gone is cleared, with the directory it
// names; a pid now used by another process (another start time) is left
// alone, and so is a directory the demo did not make.
TEST_F(Demo, StaleRecordIsCleared)
{
  const std::string kept = demo_like_dir();
  ASSERT_NE(kept, "");
  write_file(kept + "/universe/Server_status", "x\n");
  const std::string mine = stat_field(getpid(), 22);
  ASSERT_NE(mine, "");
  RunResult ended = run({"true"}, Env());
  ASSERT_EQ(ended.status, 0);
  write_file(record_, "dir " + kept + "\n" + "pid " + std::to_string(getpid()) + " " +
                          std::to_string(std::stoll(mine) + 1) + " qn_server\n" +
                          "pid 999999999 123 quarn_lm\n");
  RunResult r = demo_run({"--stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the kept demo's programs have ended; its record is cleared\n" + kept + " removed\n");
  EXPECT_FALSE(file_exists(record_));
  EXPECT_FALSE(dir_exists(kept));
  EXPECT_TRUE(pid_alive(getpid()));

  // A directory of another name is no demo's.
  TempDir other("qndemo-other");
  write_file(record_, "dir " + other.path() + "\ndir /tmp/quarn-demo.x/../..\npid 999999999 1 unshare\n");
  r = demo_run({"--stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the kept demo's programs have ended; its record is cleared\n");
  EXPECT_TRUE(dir_exists(other.path()));
  EXPECT_FALSE(file_exists(record_));
}

// The whole demo: every step in order with its visible result, then
// everything stopped and removed.
TEST_F(Demo, MainJob)
{
  // The time told at the end counts from the start scripts/demo hands on
  // (its set-up and build), here an hour ago.
  const long hour_ago = static_cast<long>(time(nullptr)) - 3600;
  env_.set("QN_DEMO_STARTED", std::to_string(hour_ago));
  RunResult r = demo_run({bin_dir()});
  ASSERT_EQ(r.status, 0) << "errors: " << r.err << "\noutput:\n" << r.out;
  expect_main_job(r.out, shots_);
  EXPECT_TRUE(has(r.out, "== stopping\n")) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n== demo complete in ([0-9]+) seconds\n$"))) << r.out;
  EXPECT_GE(std::stol(m[1]), 3600);
  EXPECT_LT(std::stol(m[1]), 3600 + 240);
  const std::string dir = demo_dir(r.out);
  ASSERT_NE(dir, "") << r.out;
  EXPECT_FALSE(dir_exists(dir));
  EXPECT_TRUE(wait_until([&] { return processes_of(dir).empty(); }, 10000));
  EXPECT_FALSE(file_exists(record_));
}

// A failing step stops the demo with its name, and nothing is left.
TEST_F(Demo, FailingStepIsNamed)
{
  struct Row {
    const char *name;
    std::string refused; // the quarn command refused
    bool refuse_gui;
    std::string step;       // the step named
    std::string not_reached; // a later step's heading
  };
  const Row rows[] = {
      {"the first step of the main job", "intro", false, "introduce a source file", "== check out, edit, check in"},
      {"a later one", "report", false, "reports", "== a thread and its build script"},
      {"the thread's", "new_thread", false, "a thread and its build script", "== who is connected"},
      {"the GUI's", "", true, "the gui front end", "== the programs and their account"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string b = bin_refusing(dir_.file(row.step), row.refused, row.refuse_gui);
    ASSERT_NE(b, "");
    RunResult r = demo_run({b});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "demo: step '" + row.step + "' failed")) << r.err;
    EXPECT_TRUE(has(r.out + r.err, "refused here\n")) << r.out << r.err;
    EXPECT_FALSE(has(r.out, row.not_reached)) << r.out;
    EXPECT_FALSE(has(r.out, "== demo complete")) << r.out;
    const std::string dir = demo_dir(r.out);
    ASSERT_NE(dir, "") << r.out;
    EXPECT_FALSE(dir_exists(dir));
    // Xvfb and mwm too: they run with the universe's environment.
    EXPECT_TRUE(wait_until([&] { return processes_of(dir).empty(); }, 10000));
  }
}

// --keep leaves the universe and its programs running and prints how to use
// them; its environment works as printed; a second --keep changes nothing;
// --stop ends exactly the recorded programs and removes the universe.
TEST_F(Demo, KeepTryStop)
{
  // A record left by a demo whose programs are gone is no kept demo.
  const std::string stale = demo_like_dir();
  ASSERT_NE(stale, "");
  write_file(record_, "dir " + stale + "\npid 999999999 1 quarn_lm\n");
  RunResult r = demo_run({"--keep", bin_dir()});
  ASSERT_EQ(r.status, 0) << "errors: " << r.err << "\noutput:\n" << r.out;
  expect_main_job(r.out, shots_);
  EXPECT_FALSE(has(r.out, "== stopping\n"));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n== demo kept running \\([0-9]+ seconds\\)\n$"))) << r.out;
  const std::string dir = demo_dir(r.out);
  ASSERT_NE(dir, "") << r.out;
  ASSERT_TRUE(file_exists(record_));
  const std::string record = read_file(record_);
  EXPECT_EQ(record.rfind("dir " + dir + "\n", 0), 0u) << record;
  EXPECT_FALSE(dir_exists(stale));

  // Every recorded program runs; the system's own run as the account.
  std::vector<pid_t> pids;
  std::istringstream lines(record);
  std::string key, name;
  long long pid = 0, when = 0;
  std::string line;
  const std::string ids = std::to_string(account_uid());
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    if (!(f >> key) || key != "pid")
      continue;
    ASSERT_TRUE(f >> pid >> when >> name) << line;
    pids.push_back(static_cast<pid_t>(pid));
    EXPECT_EQ(stat_field(static_cast<pid_t>(pid), 22), std::to_string(when)) << line;
    if (name != "unshare") {
      EXPECT_EQ(user_ids(static_cast<pid_t>(pid)), ids + "," + ids + "," + ids + "," + ids) << line;
    }
  }
  EXPECT_GE(pids.size(), 7u) << record;
  EXPECT_TRUE(file_exists(dir + "/license/License_status"));
  EXPECT_TRUE(file_exists(dir + "/universe/Server_status"));
  // The installation holds the default row pictures the GUI lists draw.
  for (const char *glyph : {"file.xbm", "folder_closed.xbm", "folder_open.xbm", "folder_up.xbm", "file_unknown.xbm",
                            "empty.xbm", "paperclip.xbm"})
    EXPECT_EQ(read_file(dir + "/home/glyphs/" + glyph), read_file(source_dir() + "/lib_m/widgets/glyphs/" + glyph))
        << glyph;

  // The lines to paste, and the commands to try, as a user would run them.
  // They run from the first export to the change of directory.
  std::string pasted = "set -e\n";
  std::istringstream out(r.out);
  bool exports = false;
  while (std::getline(out, line)) {
    if (line.rfind("export QUARN_HOME=", 0) == 0)
      exports = true;
    if (!exports)
      continue;
    pasted += line + "\n";
    if (line.rfind("cd ", 0) == 0)
      break;
  }
  ASSERT_TRUE(exports && line.rfind("cd ", 0) == 0) << r.out;
  std::string shell = pasted;
  EXPECT_TRUE(has(r.out, "\n" + source_dir() + "/scripts/demo --stop\n")) << r.out;
  for (const char *command : {"quarn -c co -f hello.c -g tools -t \"my change\" && echo '/* mine */' >> hello.c && "
                              "quarn -c ci -f hello.c -g tools -t \"my change\"\n",
                              "quarn -c modify_issue -f 2 -a Priority:High; cat "
                              "\"$QUARN_UNIVERSE_DIR/DOMAIN_01/++ISSUES++/History/I...-..2\"\n",
                              "quarn -c report -f Issues -g ++ISSUES++ -l d -z\n",
                              "quarn -c thread -f release_1 -g tools -t ~/release_1 && ./qn_build_release_1_v1.1 && "
                              "cat ~/release_1/hello.c\n"}) {
    EXPECT_TRUE(has(r.out, std::string("\n") + command)) << command << r.out;
    shell += command;
  }
  Env user;
  user.set("PATH", "/usr/local/bin:/usr/bin:/bin");
  const std::string home = dir_.file("home");
  make_dirs(home);
  user.set("HOME", home);
  RunResult tried = run({"bash", "-c", shell}, user, 120000);
  EXPECT_EQ(tried.status, 0) << tried.out << tried.err;
  EXPECT_TRUE(std::regex_search(tried.out, std::regex("ALTERED\t[^\t]+\t1\\.2\t"))) << tried.out;
  EXPECT_TRUE(has(tried.out, "I...-..2\tHigh\tMenu labels cut short\n")) << tried.out;
  EXPECT_TRUE(has(read_file(dir + "/universe/DOMAIN_01/tools/History/hello.c"), "##TITLE:  my change\n"));
  // The thread's build script fetched the version it pins, not the latest.
  EXPECT_TRUE(has(read_file(home + "/release_1/hello.c"), "printf(\"hello\\n\");")) << tried.out << tried.err;
  // Each shell got a temporary directory of its own.
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.out, m, std::regex("\nexport [^\n]* QUARN_TMP=\\$\\(mktemp -d ([^ ]+)/\\$\\(id -un\\)\\.XXXXXX\\)\n")))
      << r.out;
  EXPECT_EQ(m.str(1), dir + "/users");

  // A second --keep says so and changes nothing.
  RunResult again = demo_run({"--keep", bin_dir()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind("a kept demo is running already in " + dir + "; nothing changed.\n", 0), 0u)
      << again.out;
  EXPECT_EQ(read_file(record_), record);
  for (pid_t p : pids)
    EXPECT_TRUE(pid_alive(p)) << p;

  // The web pages served again by hand, with the printed lines.
  const std::regex web_lines("\n(/usr/sbin/lighttpd -f ([^\n]+))\nhttp://127\\.0\\.0\\.1:([0-9]+)(/cgi-bin/IssueVantik\\?Zcmd=list)\n"
                             "kill \\$\\(cat ([^\n]+)\\)\n");
  ASSERT_TRUE(std::regex_search(r.out, m, web_lines)) << r.out;
  EXPECT_EQ(m.str(2), dir + "/web/lighttpd.conf");
  EXPECT_EQ(m.str(5), dir + "/web/lighttpd.pid");
  const std::string pid_file = m.str(5);
  RunResult served = run({"bash", "-c", m.str(1)}, user, 30000);
  ASSERT_EQ(served.status, 0) << served.out << served.err;
  RunResult page = run({"bash", "-c",
                        "exec 3<>/dev/tcp/127.0.0.1/" + m.str(3) + " && printf 'GET " + m.str(4) +
                            " HTTP/1.0\\r\\n\\r\\n' >&3 && cat <&3"},
                       user, 30000);
  EXPECT_TRUE(has(page.out, " 200 OK\r\n")) << page.out << page.err;
  EXPECT_TRUE(has(page.out, "<INPUT TYPE=\"text\" NAME=\"userid\"")) << page.out;
  ASSERT_TRUE(wait_until([&] { return read_file(pid_file) != ""; }, 10000));
  const pid_t web_pid = static_cast<pid_t>(std::stol(read_file(pid_file)));

  // The central server started again by hand, as a new group needs: the
  // stop ends it too. The shell waits until the server has written its
  // first line, so that it is in a session of its own: whatever is left of
  // the shell's process group when the shell ends is killed with it.
  RunResult restarted = run({"bash", "-c", pasted + "quarn down\n(cd " + dir + " && QUARN_TMP=$PWD/tmp setsid "
                                          "\"$QUARN_HOME/bin/qn_server\" </dev/null >log/qn_server.2.out 2>&1 &)\n"
                                          "until [ -s " + dir + "/log/qn_server.2.out ]; do sleep 0.1; done\n"},
                            user, 60000);
  EXPECT_EQ(restarted.status, 0) << restarted.out << restarted.err;
  EXPECT_TRUE(wait_until([&] { return has(read_file(dir + "/log/qn_server.2.out"), "ready to serve"); }, 60000))
      << read_file(dir + "/log/qn_server.2.out");

  RunResult stop = demo_run({"--stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopping the kept demo in " + dir + "\nthe web server (lighttpd, pid " + std::to_string(web_pid) +
                          ") stopped\nstopped\n" + dir + " removed\n");
  EXPECT_TRUE(wait_until([&] { return !pid_alive(web_pid); }, 10000));
  for (pid_t p : pids)
    EXPECT_TRUE(wait_until([&] { return !pid_alive(p); }, 10000)) << p;
  EXPECT_FALSE(dir_exists(dir));
  EXPECT_FALSE(file_exists(record_));
  EXPECT_TRUE(wait_until([&] { return processes_of(dir).empty(); }, 10000));

  RunResult none = demo_run({"--stop"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "no kept demo\n");
}
