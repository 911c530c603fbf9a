// Introductions, check-outs and check-ins from the shell while the central
// server, a version-control daemon, the store tool or the client itself is
// killed with SIGKILL at a random moment of the command (and introductions
// alone with the server killed, each retried from its kept work file). After the rounds,
// once each item has been reserved again (the next operation on it begins
// so), the store and the records agree: every file's Info version is its
// archive's trunk tip, every archive passes val, holds no branch and no
// edit record beside a recorded check-out; every command that ended with 0
// has its change in Info and History, and every change that is missing
// belongs to a command that did not end with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../qn_server/server/item_client.h"
#include "qn_dirs.h"
#include "server_rig.h"

using namespace qntest;
using Clock = std::chrono::steady_clock;

namespace {

const char *const Files[] = {"f0.c", "f1.c", "f2.c", "f3.c", "f4.c"};

enum victim_t { NOBODY, SERVER, DAEMON, STORE_TOOL, CLIENT };
const char *const Victim_names[] = {"nobody", "the server", "a daemon", "the store tool", "the client"};

void use_universe(const TempUniverse &u)
{
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  setenv("QUARN_TMP", u.tmp.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The value of an Info key ("" when absent).
std::string info_value(const std::string &info, const std::string &key)
{
  size_t at = info.find(key + "\t");
  if (at == std::string::npos || (at > 0 && info[at - 1] != '\n'))
    return "";
  at = info.find_first_not_of('\t', at + key.size());
  return info.substr(at, info.find('\n', at) - at);
}

struct Command {
  int round;
  std::string op, file;
  victim_t victim;
  int status;  // -1: killed
  std::string err;
};

class FaultLoop : public ::testing::Test {
 protected:
  void SetUp() override
  {
    g_ = rig_.universe + "/DOMAIN_01/G";
    rig_.group("G");
    for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
      make_dirs(g_ + area);
    rig_.group("++ISSUES++");
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
  }

  std::string info(const std::string &name) { return read_file(g_ + "/Info/" + name); }
  bool recorded(const std::string &name) { return file_exists(g_ + "/Info/" + name); }
  std::string history(const std::string &name) { return read_file(g_ + "/History/" + name); }
  std::string s_file(const std::string &name) { return g_ + "/Archive/SCCS/s." + name; }
  std::string p_file(const std::string &name) { return g_ + "/Archive/SCCS/p." + name; }

  // The server (and its helper and daemons) up, after a kill or a crash.
  bool serving()
  {
    if (rig_.server().running())
      return true;
    rig_.stop_server();
    return rig_.start_server(60000);
  }

  // The processes a victim names, as they run now.
  std::vector<int> victims(victim_t v, Process &client)
  {
    std::vector<int> out;
    switch (v) {
    case NOBODY:
      break;
    case SERVER:
      if (rig_.server().running())
        out.push_back(rig_.server().pid());
      break;
    case DAEMON: {
      std::vector<int> d = rig_.daemon_pids();
      if (!d.empty())
        out.push_back(d[static_cast<size_t>(random_() % d.size())]);
      break;
    }
    case STORE_TOOL:
      for (int d : rig_.daemon_pids())
        for (int t : children_named(d, "qn_sccs"))
          out.push_back(t);
      if (rig_.server().running())
        for (int t : children_named(rig_.server().pid(), "qn_sccs"))
          out.push_back(t);
      break;
    case CLIENT:
      if (client.running())
        out.push_back(client.pid());
      break;
    }
    return out;
  }

  // What the store holds of a file: whether each of its files is there,
  // and when it last changed.
  std::string store_state(const std::string &name)
  {
    std::string state;
    for (const std::string &path : {s_file(name), p_file(name)}) {
      struct stat st;
      state += stat(path.c_str(), &st) == 0 ? std::to_string(st.st_mtim.tv_sec) + "." +
                                                   std::to_string(st.st_mtim.tv_nsec) + "/" +
                                                   std::to_string(st.st_size) + ";"
                                             : "none;";
    }
    return state;
  }

  // One command with its kill: at_ms after its start, or (at_ms < 0) the
  // moment the command has changed the file's archive, before it is
  // recorded. Its exit status (-1 when it was killed); *landed tells
  // whether the kill came while the command ran.
  int run_with_kill(const std::vector<std::string> &args, const std::string &file, victim_t v, int at_ms,
                    bool *landed, std::string *err)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string before = store_state(file);
    Process p(argv, rig_.env, work_);
    if (!p.start())
      return -2;
    const auto start = Clock::now();
    const auto kill_at = start + std::chrono::milliseconds(at_ms);
    *landed = false;
    bool fired = v == NOBODY;
    while (p.running()) {
      const bool due = at_ms >= 0 ? Clock::now() >= kill_at : store_state(file) != before;
      if (!fired && due) {
        // The store tool runs for moments only: it is looked for until it
        // comes, a few seconds at most.
        std::vector<int> pids = victims(v, p);
        if (pids.empty() && v == STORE_TOOL && Clock::now() < start + std::chrono::seconds(5)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        for (int pid : pids)
          kill(pid, SIGKILL);
        // A killed server is reaped before anything asks whether it runs:
        // its client can see the connection close while the process is
        // still on its way out.
        if (v == SERVER && !pids.empty())
          rig_.server().wait(30000);
        fired = true;
        *landed = !pids.empty() && p.running();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!p.wait(120000)) {
      p.stop();
      return -3;
    }
    *err = p.err();
    return p.term_signal() != 0 ? -1 : p.exit_status();
  }

  ServerRig rig_;
  std::string g_, work_;
  std::mt19937 random_{std::random_device{}()};
  // How long each kind of command took when nothing cut it.
  std::map<std::string, int> duration_;

  // The rounds, then the next operation on every item and the checks.
  void rounds(int count);
};

} // namespace

void FaultLoop::rounds(int count)
{
  const unsigned seed = std::random_device{}();
  random_.seed(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", static_cast<int>(seed));
  std::vector<Command> commands;
  std::map<victim_t, int> kills;

  for (int round = 0; round < count; round++) {
    ASSERT_TRUE(serving()) << "round " << round << ": the server did not come back\n" << rig_.server().err();
    const std::string file = Files[random_() % std::size(Files)];
    const std::string title = "r" + std::to_string(round);
    const std::string path = work_ + "/" + file;
    std::vector<std::string> args;
    std::string op;
    // The records may still change after they are read here: a killed
    // client's last request can be in the server's hands yet. A command
    // the item's state then refuses must end non-zero.
    if (!recorded(file)) {
      op = "intro";
      write_file(path, "begun in round " + std::to_string(round) + "\n", 0644);
      args = {"-c", "intro", "-f", file, "-g", "G"};
    } else if (info_value(info(file), "CHECKED_OUT") != "1") {
      op = "co";
      args = {"-c", "co", "-f", file, "-g", "G", "-t", title, "-o"};
    } else {
      op = "ci";
      write_file(path, read_file(path) + "changed in round " + std::to_string(round) + "\n", 0644);
      args = {"-c", "ci", "-f", file, "-g", "G", "-t", title};
    }
    // Every victim but nobody; the kill comes at a moment within the time
    // the command takes, or every other time as its archive has changed.
    const victim_t v = static_cast<victim_t>(1 + random_() % 4);
    const int took = duration_[op] > 0 ? duration_[op] : 300;
    const int at = round % 2 == 0 ? -1 : static_cast<int>(random_() % static_cast<unsigned>(took));
    const std::string when = at < 0 ? "as the archive changed" : "at " + std::to_string(at) + " ms";
    SCOPED_TRACE("round " + std::to_string(round) + ": " + op + " of " + file + ", " + Victim_names[v] +
                 " killed " + when);
    bool landed = false;
    std::string err;
    const auto t0 = Clock::now();
    const int status = run_with_kill(args, file, v, at, &landed, &err);
    ASSERT_NE(status, -3) << "the command did not end";
    if (!landed && status == 0)
      duration_[op] = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    if (landed)
      kills[v]++;
    commands.push_back({round, op, file, v, status, err});
  }

  // The next operation on every item: an introduction for a name no record
  // holds, a reservation given back for the others.
  ASSERT_TRUE(serving()) << rig_.server().err();
  for (const char *file : Files) {
    if (recorded(file))
      continue;
    write_file(work_ + "/" + file, "introduced at the end\n", 0644);
    RunResult r = run({bin("quarn"), "-c", "intro", "-f", file, "-g", "G"}, rig_.env, 120000, "", work_);
    EXPECT_EQ(r.status, 0) << file << "\n" << r.err << rig_.server().err();
  }
  use_universe(rig_.u);
  {
    itemtest::ItemClient c(rig_, "G", 9100);
    ASSERT_TRUE(c.ok());
    for (const char *file : Files) {
      EXPECT_EQ(c.mod_request({file}), 0) << file;
      EXPECT_EQ(c.mod_complete(), 0) << file;
    }
  }

  for (const char *file : Files) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(recorded(file));
    const std::string i = info(file);
    const std::string version = info_value(i, "LATEST_VERSION");
    RunResult tip = run({"sccs", "get", "-g", s_file(file)}, Env());
    EXPECT_EQ(tip.out, version + "\n") << tip.err << i;
    RunResult val = run({"sccs", "val", s_file(file)}, Env());
    EXPECT_EQ(val.status, 0) << val.out << val.err;
    RunResult all = run({"sccs", "prs", "-e", "-d:I:", s_file(file)}, Env());
    for (size_t at = 0; at < all.out.size();) {
      const size_t end = all.out.find('\n', at);
      const std::string sid = all.out.substr(at, end - at);
      at = end == std::string::npos ? all.out.size() : end + 1;
      if (!sid.empty()) {
        EXPECT_EQ(std::count(sid.begin(), sid.end(), '.'), 1) << "a branch delta " << sid;
      }
    }
    const bool out = info_value(i, "CHECKED_OUT") == "1";
    const std::string edits = file_exists(p_file(file)) ? read_file(p_file(file)) : "";
    if (out)
      EXPECT_EQ(edits.rfind(version + " ", 0), 0u) << "the check-out's edit record is missing\n" << edits;
    else
      EXPECT_EQ(edits, "") << "an edit record with no check-out recorded";
    EXPECT_LE(std::count(edits.begin(), edits.end(), '\n'), 1) << edits;
  }

  // Every command that ended with 0 has its change recorded.
  for (const Command &c : commands) {
    SCOPED_TRACE("round " + std::to_string(c.round) + ": " + c.op + " of " + c.file + ", " + Victim_names[c.victim] +
                 " killed");
    const std::string h = history(c.file);
    const bool in_history = c.op == "intro" ? has(h, "INTRODUCE\t")
                                            : has(h, "##TITLE:  r" + std::to_string(c.round) + "\n");
    const bool in_info = recorded(c.file);
    if (c.status == 0) {
      EXPECT_TRUE(in_history && in_info) << "the command said:\n" << c.err << "\n" << h;
    }
    if (!(in_history && in_info)) {
      EXPECT_NE(c.status, 0);
    }
  }
  // The kills that came while a command ran, by victim.
  std::string tally;
  for (const auto &[v, n] : kills)
    tally += std::string(Victim_names[v]) + " " + std::to_string(n) + "; ";
  RecordProperty("kills", tally);
}

TEST_F(FaultLoop, StoreAndRecordsAgreeAfterKillsAtRandomMoments)
{
  rounds(20);
}

// Introductions of new names with the server killed (-9) as each one's
// archive appears, or at a random moment of the command. A run that ends
// with 0 has its item recorded and its work file gone. Every other one
// keeps the work file as it was; once the server is back, introducing the
// same file again ends with 0 (the left archive gives way to the new one)
// and stores that text. At the end every archive has its Info file and its
// Mapping entry.
TEST_F(FaultLoop, KilledIntroductionsKeepTheWorkFileForTheRetry)
{
  const unsigned seed = std::random_device{}();
  random_.seed(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", static_cast<int>(seed));
  struct intro_t {
    std::string name, text;
    std::string when;
    int status;
    std::string err;
  };
  std::vector<intro_t> runs;
  int took = 300, landed_kills = 0;
  for (int round = 0; round < 20; round++) {
    ASSERT_TRUE(serving()) << "round " << round << ": the server did not come back\n" << rig_.server().err();
    char name[16];
    snprintf(name, sizeof name, "k%02d.c", round);
    const std::string text = "introduced in round " + std::to_string(round) + "\n";
    write_file(work_ + "/" + name, text, 0644);
    const int at = round % 2 == 0 ? -1 : static_cast<int>(random_() % static_cast<unsigned>(took));
    const std::string when = at < 0 ? "as the archive appeared" : "at " + std::to_string(at) + " ms";
    bool landed = false;
    std::string err;
    const auto t0 = Clock::now();
    const int status = run_with_kill({"-c", "intro", "-f", name, "-g", "G"}, name, SERVER, at, &landed, &err);
    ASSERT_NE(status, -3) << name << ": the command did not end";
    if (!landed && status == 0)
      took = std::max(1, static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()));
    landed_kills += landed ? 1 : 0;
    runs.push_back({name, text, when, status, err});
  }
  RecordProperty("kills", landed_kills);

  ASSERT_TRUE(serving()) << rig_.server().err();
  auto archived = [this](const std::string &name) {
    return run({"sccs", "get", "-p", s_file(name)}, Env()).out;
  };
  for (const intro_t &r : runs) {
    SCOPED_TRACE(r.name + ", the server killed " + r.when + "; the command said:\n" + r.err);
    const std::string path = work_ + "/" + r.name;
    if (r.status == 0) {
      EXPECT_TRUE(recorded(r.name));
      EXPECT_FALSE(file_exists(path));
    } else {
      ASSERT_TRUE(file_exists(path)) << "the work file is gone";
      EXPECT_EQ(read_file(path), r.text);
      // A server killed after it had written the records, before its
      // answer, leaves an item that is there: the name is taken.
      if (!recorded(r.name)) {
        RunResult again = run({bin("quarn"), "-c", "intro", "-f", r.name, "-g", "G"}, rig_.env, 120000, "", work_);
        EXPECT_EQ(again.status, 0) << again.err << rig_.server().err();
        EXPECT_FALSE(file_exists(path));
      }
    }
    ASSERT_TRUE(recorded(r.name));
    EXPECT_EQ(info_value(info(r.name), "LATEST_VERSION"), "1.1");
    EXPECT_EQ(archived(r.name), r.text);
  }

  // No archive without its record.
  const std::string mapping = read_file(rig_.universe + "/Mapping");
  for (const auto &e : std::filesystem::directory_iterator(g_ + "/Archive/SCCS")) {
    const std::string leaf = e.path().filename().string();
    if (leaf.rfind("s.", 0) != 0)
      continue;
    const std::string name = leaf.substr(2);
    SCOPED_TRACE(name);
    EXPECT_TRUE(recorded(name)) << "an archive without its Info file";
    const std::string id = info_value(info(name), "FILE_ID");
    EXPECT_TRUE(has(mapping, id + "\tG\t" + name + "\n")) << id << "\n" << mapping;
  }
}

// Ten times as many rounds (label slow).
TEST_F(FaultLoop, StoreAndRecordsAgreeAfterTwoHundredRounds)
{
  rounds(200);
}
