// A test process that dies before its rigs are torn down leaves nothing
// running: its watcher stops every process the test started, and nothing
// else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "owner_reaper.h"
#include "qn_test_support.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// Reads one line from a pipe within the bound ("" when none came).
std::string read_line(int fd, int timeout_ms)
{
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0)
      return "";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0)
      continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0)
      return "";
    if (c == '\n')
      return line;
    line += c;
  }
}

// The child test process: a real server with its login manager, its
// server_kid and daemons; it reports its universe's directory, its mark,
// its watcher and the pids the rig knows, then waits for the word and dies
// the given way. The output directories of the programs it starts go under
// spare, which the parent removes.
[[noreturn]] void doomed_test(int report, int go, int how, const std::string &spare)
{
  ServerRig rig;
  // The universe first: the parent removes it once this process is gone.
  const std::string root = rig.u.root() + "\n";
  if (write(report, root.data(), root.size()) != static_cast<ssize_t>(root.size()))
    _exit(3);
  // The rig has claimed its ports already: only the directories made from
  // here on move.
  setenv("TMPDIR", spare.c_str(), 1);
  std::ostringstream out;
  if (!rig.start_lm() || !rig.start_server() || !rig.daemons_connected()) {
    out << "FAIL " << rig.lm().err() << rig.server().err() << "\n";
  } else {
    out << owner_mark() << "\n" << owner_watcher_pid() << "\n";
    out << rig.lm().pid() << " " << rig.server().pid() << " " << rig.kid_pid();
    for (int pid : rig.daemon_pids())
      out << " " << pid;
    out << "\n";
  }
  std::string text = out.str();
  if (write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    _exit(3);
  char c;
  if (read(go, &c, 1) != 1)
    _exit(4);
  if (how == SIGKILL)
    kill(getpid(), SIGKILL);
  abort();
}

struct Death {
  const char *name;
  int signal;
};

} // namespace

class OwnerReaper : public testing::TestWithParam<Death> {};

TEST_P(OwnerReaper, DeadTestLeavesNoneOfItsProcesses)
{
  // This process has a watcher of its own already; the child gets another.
  const std::string parent_mark = owner_mark();
  // What the child's programs write goes here, removed after the child.
  TempDir spare("qnreap");
  int report[2], go[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    close(go[1]);
    doomed_test(report[1], go[0], GetParam().signal, spare.path());
  }
  close(report[1]);
  close(go[0]);
  // The child dies before its rig could remove its universe: this process
  // removes it, after the child has gone.
  struct TreeGuard {
    std::string path;
    ~TreeGuard()
    {
      std::error_code ec;
      if (path.find("/qnuniv.") != std::string::npos)
        std::filesystem::remove_all(path, ec);
    }
  } tree;
  // On an early return the child goes too (its own watcher takes the rest).
  struct ChildGuard {
    pid_t pid;
    int fds[2];
    ~ChildGuard()
    {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      for (int fd : fds)
        close(fd);
    }
  } guard{child, {report[0], go[1]}};

  tree.path = read_line(report[0], 120000);
  ASSERT_FALSE(tree.path.empty()) << "the child did not name its universe";
  const std::string mark = read_line(report[0], 120000);
  const std::string watcher_line = read_line(report[0], 5000);
  const std::string pids_line = read_line(report[0], 5000);
  ASSERT_TRUE(mark.rfind(std::string(Owner_mark_name) + "=", 0) == 0 && !pids_line.empty())
      << "the child's rig did not come up: " << mark;
  EXPECT_NE(mark, parent_mark);
  const pid_t watcher = atoi(watcher_line.c_str());
  std::vector<int> rig_pids;
  std::istringstream in(pids_line);
  for (int pid; in >> pid;)
    rig_pids.push_back(pid);
  // Login manager, server, server_kid and at least one daemon.
  ASSERT_GE(rig_pids.size(), 4u) << pids_line;

  // Every program of the rig carries the mark, the detached login manager
  // and the daemons of server_kid included.
  std::vector<int> marked = pids_with_mark(mark);
  for (int pid : rig_pids)
    EXPECT_NE(std::find(marked.begin(), marked.end(), pid), marked.end()) << pid << " lacks the mark";
  EXPECT_GT(watcher, 0);
  EXPECT_TRUE(pid_alive(watcher));

  // Processes that are not the child's: the same value under another name,
  // and values that only begin like the mark or extend it.
  std::vector<std::unique_ptr<Process>> others;
  for (const std::string &entry : {std::string(Owner_mark_name) + "S=" + mark.substr(mark.find('=') + 1),
                                   mark.substr(0, mark.size() - 1), mark + "0"}) {
    others.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/env", entry, "/bin/sleep", "120"}, Env()));
    ASSERT_TRUE(others.back()->start());
  }
  for (auto &p : others)
    ASSERT_TRUE(wait_until([&] { return read_file("/proc/" + std::to_string(p->pid()) + "/cmdline").rfind("/bin/sleep", 0) == 0; }));

  // The child dies without a word to its rigs.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  guard.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);

  EXPECT_TRUE(wait_until([&] { return pids_with_mark(mark).empty(); }, 30000))
      << pids_with_mark(mark).size() << " processes of the dead test live on";
  for (int pid : rig_pids)
    EXPECT_TRUE(wait_until([pid] { return !pid_alive(pid); }, 10000)) << pid << " lives on";
  // Its watcher exits once done.
  EXPECT_TRUE(wait_until([watcher] { return !pid_alive(watcher); }, 10000));
  // Nothing that was not the child's was touched, this process's watcher
  // included.
  for (auto &p : others)
    EXPECT_TRUE(p->running()) << "a process of another owner was killed";
  EXPECT_TRUE(pid_alive(owner_watcher_pid()));
}

INSTANTIATE_TEST_SUITE_P(Deaths, OwnerReaper,
                         testing::Values(Death{"Killed", SIGKILL}, Death{"Aborted", SIGABRT}),
                         [](const testing::TestParamInfo<Death> &info) { return std::string(info.param.name); });
