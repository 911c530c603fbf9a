// qn_exec, the set-id starter of the central server: a scratch installation
// owned by an account of its own holds the set-id qn_exec and a recording
// qn_server (or the real one), and another account runs it. Needs root to
// make the accounts; the installation lies on a file system that honours
// set-id bits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netdb.h>
#include <pwd.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "private_network.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// Builds a throwaway installation and two system accounts, an owner and a caller, then runs
// qn_exec as the caller and compares what came of it with exact expectations. The fixture's SetUp
// picks a directory where set-id bits work, makes the accounts and calls install(), which lays out
// the tree and can be called again to restore it. Most tests set a mode for the stub server, start
// qn_exec through run_as_caller() or start(), and read back the record the stub left. The last two
// tests call install_real() and start_real() instead, and find the resulting processes through
// /proc. Fixture members such as extra_group_ and universe_in_env_ carry a test's deviation into
// the next start.
const char Account_prefix[] = "qnx";

// A directory for scratch installations where set-id bits take effect.
std::string setid_base()
{
  // The order is the preference: TMPDIR if set, then the usual temporary directories, and the
  // build's own bin directory as the last resort.
  std::vector<std::string> candidates;
  if (const char *t = getenv("TMPDIR"))
    candidates.push_back(t);
  for (const char *d : {"/tmp", "/var/tmp"})
    candidates.push_back(d);
  candidates.push_back(bin_dir());
  for (const std::string &c : candidates) {
    struct statvfs vfs;
    // A mount with the nosuid flag ignores set-id bits on execution, so qn_exec would run there
    // with the caller's ids and the tests would fail for a reason unrelated to it.
    if (access(c.c_str(), W_OK) == 0 && statvfs(c.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID) == 0)
      return c;
  }
  // Empty means no candidate qualified; SetUp turns that into a skip.
  return "";
}

// Resolves symbolic links, because the expected messages and environment values hold resolved
// paths. A path that cannot be resolved, for instance because it does not exist, comes back as
// given.
std::string real(const std::string &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// Runs an account tool; the lock files of the account database are shared
// with every other test of the machine, so a busy lock is waited out.
bool account_tool(const std::vector<std::string> &argv)
{
  // Stays -1 if the tool never yields a status, so the function then returns false.
  int status = -1;
  wait_until(
      [&] {
        // Each attempt may take 30 seconds, and attempts repeat every 50 ms while the status says
        // the lock is busy. Any other status, success or failure, ends the wait at once.
        status = run(argv, Env(), 30000).status;
        // 1: the password file, 10: the group file is locked by another.
        return status != 1 && status != 10;
      },
      30000, 50);
  return status == 0;
}

// Accounts of this prefix left behind by test processes that are gone.
void remove_stale_accounts()
{
  std::ifstream in("/etc/passwd");
  std::string line;
  // Names are gathered first and removed after the reading loop, since userdel rewrites the very
  // file that is being read.
  std::vector<std::string> stale;
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find(':'));
    // The shortest name of the pattern has five characters: the three of the prefix, one for the
    // role and one digit. The length test also makes sure that std::stoi below never gets an empty
    // string.
    if (name.size() < 5 || name.compare(0, 3, Account_prefix) != 0)
      continue;
    // Skips prefix and role, so "qnxo1234" gives "1234", the process number of the test that made
    // the account.
    const std::string digits = name.substr(4);
    // An account whose process is still alive belongs to a test running at the same time and must
    // stay.
    if (digits.find_first_not_of("0123456789") == std::string::npos && !pid_alive(std::stoi(digits)))
      stale.push_back(name);
  }
  for (const std::string &name : stale)
    account_tool({"/usr/sbin/userdel", name});
}

// A system account of this test process with a group of its own, removed
// when the object goes.
class Account {
 public:
  // Leaves made_ false and uid 0 when useradd fails. The constructor reports nothing itself, so
  // the user of the object has to ask ok().
  Account(char role, const std::string &home)
  {
    // Role 'o' in process 1234 gives "qnxo1234". The process number keeps parallel test processes
    // apart, and remove_stale_accounts() relies on this exact form.
    name_ = std::string(Account_prefix) + role + std::to_string(getpid());
    // A name of this process that exists already was left by an earlier
    // process of the same number.
    if (getpwnam(name_.c_str()) != nullptr)
      account_tool({"/usr/sbin/userdel", name_});
    if (!account_tool({"/usr/sbin/useradd", "--system", "--user-group", "--no-create-home", "--home-dir", home,
                       "--shell", "/usr/sbin/nologin", name_}))
      return;
    // Set as soon as the account exists, before the lookup, so that the destructor removes it even
    // if getpwnam finds nothing.
    made_ = true;
    // getpwnam returns storage that a later call may overwrite, so the values are copied out right
    // away.
    const struct passwd *pw = getpwnam(name_.c_str());
    if (pw != nullptr) {
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      // Taken from the account database rather than from the parameter, because the tests expect
      // HOME to be what the database says.
      this->home = pw->pw_dir;
    }
  }
  ~Account()
  {
    if (made_)
      account_tool({"/usr/sbin/userdel", name_});
  }
  Account(const Account &) = delete;
  Account &operator=(const Account &) = delete;
  // A uid still 0 means the lookup failed. Going on with it would make the "owner" root and void
  // every ownership check.
  bool ok() const { return made_ && uid != 0; }
  const std::string &name() const { return name_; }
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;

 private:
  std::string name_;
  bool made_ = false;
};

// Returns void because the fatal ASSERT macros need that; a failure here ends only this function
// and not the caller.
void own(const std::string &path, uid_t uid, gid_t gid, mode_t mode)
{
  // The order matters: Linux clears the set-user-id and set-group-id bits of an executable when
  // its owner changes, so chmod must come after chown or mode 06755 would be lost.
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void copy_program(const std::string &from, const std::string &to)
{
  // The copy belongs to root at first and has no set-id bits; install() and install_real() give
  // qn_exec its owner and bits through own().
  write_file(to, read_file(from), 0755);
}

// Standard error without the time line the error printer puts before its
// first message.
std::string messages(const std::string &err)
{
  // Text that does not begin with this banner is returned unchanged, so callers need not know
  // whether a time line was printed.
  const std::string banner = "\n*****  ";
  if (err.rfind(banner, 0) != 0)
    return err;
  const size_t end = err.find(" *****\n", banner.size());
  // The closing mark, a blank, five asterisks and a newline, is 7 characters long, so the result
  // starts with the first character after it.
  return end == std::string::npos ? err : err.substr(end + 7);
}

// What the recording server wrote.
struct StubRecord {
  std::string exe;
  pid_t pid = 0;
  std::vector<std::string> args;
  // uids and gids are compared as three numbers each; groups may hold any number, including none.
  std::vector<unsigned> uids, gids, groups;
  // A set, because the order of the variables does not matter, while a missing or an additional
  // one still shows in a comparison.
  std::set<std::string> env;
  std::vector<int> fds;
};

std::vector<unsigned> numbers(std::istringstream &in)
{
  std::vector<unsigned> v;
  unsigned n;
  // Stops at the first thing that is no number; an empty value gives an empty vector, which is how
  // a process without supplementary groups appears.
  while (in >> n)
    v.push_back(n);
  return v;
}

// Returns false when there is no record, which tests take as "the server has not run". List
// entries are added to what *r already holds, so pass a fresh StubRecord for each run.
bool read_record(const std::string &path, StubRecord *r)
{
  if (!file_exists(path))
    return false;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first blank only, so "arg a b" gives the key "arg" and the value "a b". A line
    // with nothing after its key gives an empty value, which keeps an empty argument as an entry
    // of its own.
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::istringstream v(value);
    if (key == "exe")
      r->exe = value;
    else if (key == "pid")
      r->pid = std::stoi(value);
    else if (key == "arg")
      r->args.push_back(value);
    else if (key == "uid")
      r->uids = numbers(v);
    else if (key == "gid")
      r->gids = numbers(v);
    else if (key == "groups")
      r->groups = numbers(v);
    else if (key == "env")
      r->env.insert(value);
    else if (key == "fd")
      r->fds.push_back(std::stoi(value));
  }
  return true;
}

class QnExec : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (geteuid() != 0)
      GTEST_SKIP() << "qn_exec needs accounts of its own, which only root can make";
    base_ = setid_base();
    if (base_.empty())
      GTEST_SKIP() << "no writable file system here honours set-id bits";
    // Runs before the new accounts are made and spares those of live processes, so parallel runs
    // do not disturb each other.
    remove_stale_accounts();
    // Every directory of this test, the universes included, is made there.
    setenv("TMPDIR", base_.c_str(), 1);
    // Made before the accounts, because their home directories are named inside it.
    root_ = std::make_unique<TempDir>("qnexec");
    // Both accounts have to pass through this directory to reach the installation, so it must be
    // searchable by others.
    ASSERT_EQ(chmod(root_->path().c_str(), 0755), 0);
    owner_ = std::make_unique<Account>('o', root_->file("ownerhome"));
    caller_ = std::make_unique<Account>('c', root_->file("caller"));
    ASSERT_TRUE(owner_->ok() && caller_->ok()) << "the two accounts could not be made";
    install();
  }

  // The installation: <root>/inst with bin/qn_exec (the owner's, 6755) and
  // a recording bin/qn_server; the owner's universe and temporary base,
  // root's license directory, and the caller's home with a tree of its own.
  void install()
  {
    // Called by SetUp and again for each row of RefusalsRunNothing. The paths come out the same
    // each time, and contents, owners and modes are written anew, which undoes what the row before
    // has changed. extra_group_ is not reset here.
    inst_ = root_->file("inst");
    universe_ = root_->file("universe");
    license_ = root_->file("license");
    tmp_ = root_->file("tmp");
    caller_home_ = root_->file("caller");
    for (const std::string &d : {inst_ + "/bin", universe_ + "/DOMAIN_01", license_, tmp_, caller_home_ + "/tree/bin"})
      make_dirs(d);
    write_file(universe_ + "/DB_Compatibility", "VCSD\n");
    // By default the caller names the proper directories; a test overrides these two members after
    // install() to name others.
    universe_in_env_ = universe_;
    license_in_env_ = license_;
    copy_program(bin("qn_exec"), exec_path());
    copy_program(bin("qn_exec_stub"), inst_ + "/bin/qn_server");
    // Recording stubs under the names a search through the caller's tree could find. Had one of
    // them run, it would give itself away by a record.
    for (const char *planted : {"qn_server", "server_kid", "qn_exec"})
      copy_program(bin("qn_exec_stub"), caller_home_ + "/tree/bin/" + planted);
    const uid_t o = owner_->uid, c = caller_->uid;
    const gid_t og = owner_->gid, cg = caller_->gid;
    // From here on ownership is the subject of the tests: the installation, the universe and the
    // temporary base go to the owner, the tree to the caller, and the license directory stays
    // root's.
    own(inst_, o, og, 0755);
    own(inst_ + "/bin", o, og, 0755);
    own(inst_ + "/bin/qn_server", o, og, 0755);
    own(exec_path(), o, og, 06755);
    own(universe_, o, og, 0755);
    own(universe_ + "/DOMAIN_01", o, og, 0755);
    own(universe_ + "/DB_Compatibility", o, og, 0644);
    // Closed to everyone but the owner, so the caller can name this directory but not use it
    // itself.
    own(tmp_, o, og, 0700);
    for (const std::string &p : {caller_home_, caller_home_ + "/tree", caller_home_ + "/tree/bin"})
      own(p, c, cg, 0755);
    // The default behaviour of the stub; mode() replaces it and so has to be called after
    // install().
    write_file(inst_ + "/stub_mode", "exit 0\n");
  }

  void install_real(TempUniverse &u, LoginManager &lm, const std::string &capabilities);
  std::unique_ptr<Process> start_real(TempUniverse &u, const std::vector<std::string> &args);
  std::string exec_path() const { return inst_ + "/bin/qn_exec"; }
  std::string record_path() const { return inst_ + "/stub_record"; }
  void mode(const std::string &m) { write_file(inst_ + "/stub_mode", m + "\n"); }

  // The caller's environment: its own account and an ordinary set-up.
  Env caller_env() const
  {
    Env e;
    e.set("HOME", caller_home_)
        .set("USER", caller_->name())
        .set("LOGNAME", caller_->name())
        .set("QUARN_UNIVERSE_DIR", universe_in_env_)
        .set("QUARN_LICENSE_DIR", license_in_env_)
        .set("QUARN_HOME", inst_)
        .set("PATH", inst_ + "/bin:/usr/bin:/bin");
    return e;
  }

  // qn_exec started by the caller, argument 0 as given.
  std::unique_ptr<Process> start(const std::vector<std::string> &args, const Env &env,
                                 const std::string &argv0 = "qn_exec")
  {
    // The helper takes an optional --group, the uid and gid to change to, the program's path and
    // its argument 0, then the remaining arguments. Path and argument 0 are separate so that a
    // test can lie about the latter.
    std::vector<std::string> argv = {bin("qn_as_user")};
    if (extra_group_ != 0)
      argv.insert(argv.end(), {"--group", std::to_string(extra_group_)});
    argv.insert(argv.end(), {std::to_string(caller_->uid), std::to_string(caller_->gid), exec_path(), argv0});
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = std::make_unique<Process>(argv, env);
    EXPECT_TRUE(p->start());
    return p;
  }

  RunResult run_as_caller(const std::vector<std::string> &args, const Env &env, const std::string &argv0 = "qn_exec")
  {
    auto p = start(args, env, argv0);
    RunResult r;
    // After 30 seconds the result is marked as timed out, and status and output are whatever is
    // there at that moment.
    r.timed_out = !p->wait(30000);
    r.status = p->exit_status();
    r.out = p->out();
    r.err = p->err();
    return r;
  }

  // The environment the server must get for the caller's QUARN_TMP.
  std::set<std::string> expected_env(const std::string &tmp, const std::vector<std::string> &passed) const
  {
    // Paths are expected resolved, and HOME, USER and LOGNAME are the owner's although
    // caller_env() sets the caller's. The result is compared for equality, so any variable not
    // listed here or in passed must have been dropped.
    std::set<std::string> e = {"QUARN_HOME=" + real(inst_),
                               "PATH=" + real(inst_) + "/bin:/usr/bin:/bin",
                               "HOME=" + owner_->home,
                               "USER=" + owner_->name(),
                               "LOGNAME=" + owner_->name(),
                               "QUARN_UNIVERSE_DIR=" + real(universe_),
                               "QUARN_LICENSE_DIR=" + real(license_),
                               "QUARN_TMP=" + tmp};
    e.insert(passed.begin(), passed.end());
    return e;
  }

  // Ran wholly as the owner, with nothing of the caller's descriptors.
  void expect_owner(const StubRecord &r) const
  {
    const unsigned o = owner_->uid, og = owner_->gid;
    // Real, effective and saved ids must all be the owner's; a leftover caller id in one of them
    // would let the process switch back to it.
    EXPECT_EQ(r.uids, (std::vector<unsigned>{o, o, o}));
    EXPECT_EQ(r.gids, (std::vector<unsigned>{og, og, og}));
    // An empty list passes as well; what may not appear is a group other than the owner's.
    for (unsigned g : r.groups)
      EXPECT_EQ(g, og);
    // The message indexes fds[0] without a check because it is evaluated only when the expectation
    // fails, and then the list is not empty.
    EXPECT_TRUE(r.fds.empty()) << r.fds.size() << " descriptors above 2, the first " << r.fds[0];
    EXPECT_EQ(r.exe, real(inst_ + "/bin/qn_server"));
  }

  std::string base_;
  gid_t extra_group_ = 0; // a supplementary group the caller keeps
  // Declared before the accounts, so it is destroyed after them: the accounts are removed first,
  // then the directory that holds their homes.
  std::unique_ptr<TempDir> root_;
  std::unique_ptr<Account> owner_, caller_;
  std::string inst_, universe_, license_, tmp_, caller_home_;
  // What the caller names as its universe and licence directory.
  std::string universe_in_env_, license_in_env_;
};

TEST_F(QnExec, RunsTheInstallationsServerAsTheOwnerWithTheSafeEnvironment)
{
  mode("exit 3");
  // Variables that must reach the server with their values unchanged.
  const std::vector<std::string> passed = {"QUARN_PORT=4711",         "QUARN_DEBUG_ALL=1",
                                           "QUARN_CIPHER_KEY=00112233445566ff", "QUARN_SCRAMBLE_BITS=3",
                                           "QUARN_SOCK_CONN_TIMEOUT=9", "TZ=UTC",
                                           "LANG=C",                  "LC_ALL=C"};
  struct row_t {
    const char *name;
    std::string caller_tmp;
    std::string server_tmp;
  } const rows[] = {
      {"the owner's temporary base", tmp_, real(tmp_)},
      {"the caller's own temporary base", caller_home_, "/tmp"},
      {"/tmp", "/tmp", "/tmp"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // A record left by the previous row would otherwise pass for one of this row.
    unlink(record_path().c_str());
    Env env = caller_env();
    for (const std::string &p : passed)
      env.set(p.substr(0, p.find('=')), p.substr(p.find('=') + 1));
    // Of these, QUARN_TMP is judged by the row, and the other three must be missing from the
    // record, since expected_env() does not list them.
    env.set("QUARN_TMP", row.caller_tmp)
        .set("QUARN_CSSC_DIR", caller_home_)
        .set("QUARN_ALTERNATE_HOSTNAME", "elsewhere")
        .set("SOMETHING_ELSE", "x");
    // The directory part of the first argument names nothing that exists: its last component
    // selects the command, and the program run is still the installation's, as expect_owner()
    // checks.
    RunResult r = run_as_caller({"/any/where/qn_server", "-debug"}, env);
    EXPECT_EQ(r.status, 3) << r.err;
    StubRecord rec;
    ASSERT_TRUE(read_record(record_path(), &rec)) << r.err;
    expect_owner(rec);
    EXPECT_EQ(rec.args, std::vector<std::string>{"-debug"});
    EXPECT_EQ(rec.env, expected_env(row.server_tmp, passed));
  }
}

TEST_F(QnExec, NothingOfAHostileCallerChangesWhatRuns)
{
  mode("exit 0");
  const std::string tree = caller_home_ + "/tree";
  Env env = caller_env();
  // QUARN_HOME, PATH, argument 0 and the command path all point into the caller's tree, so
  // whichever of them qn_exec believed would lead to a planted program or a wrong environment.
  env.set("QUARN_HOME", tree)
      .set("PATH", tree + "/bin:/usr/bin:/bin")
      .set("QUARN_TMP", tmp_)
      .set("LD_PRELOAD", tree + "/libplanted.so")
      .set("IFS", "/")
      .set("BASH_ENV", tree + "/planted.sh");
  // Started under a planted argument 0, naming the tree's own server.
  RunResult r = run_as_caller({tree + "/bin/qn_server"}, env, tree + "/bin/qn_exec");
  EXPECT_EQ(r.status, 0) << r.err;
  StubRecord rec;
  ASSERT_TRUE(read_record(record_path(), &rec)) << r.err;
  expect_owner(rec);
  EXPECT_TRUE(rec.args.empty());
  // Equality again proves the absence of LD_PRELOAD, IFS and BASH_ENV, and that QUARN_HOME and
  // PATH name the real installation. QUARN_TMP stays, as it is the owner's directory.
  EXPECT_EQ(rec.env, expected_env(real(tmp_), {"LANG=C"}));
  // The other half of the proof: no planted stub has left a record in the caller's tree.
  EXPECT_FALSE(file_exists(tree + "/stub_record"));
}

TEST_F(QnExec, ArgumentsArriveUnchangedAndALastAmpersandStartsInTheBackground)
{
  mode("exit 0");
  // The first row would come out split, expanded or executed if a shell were involved. In the
  // second, "&" is not the last argument and so is passed on like any other. The third checks that
  // an empty argument is not lost.
  const std::vector<std::vector<std::string>> rows = {
      {"a b", "it's", "\"quoted\"", "x;y", "$(id)", "*"},
      {"&", "-debug"},
      {""},
  };
  for (const auto &args : rows) {
    SCOPED_TRACE(args[0]);
    unlink(record_path().c_str());
    std::vector<std::string> argv = {"qn_server"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_as_caller(argv, caller_env());
    EXPECT_EQ(r.status, 0) << r.err;
    StubRecord rec;
    ASSERT_TRUE(read_record(record_path(), &rec));
    EXPECT_EQ(rec.args, args);
  }

  // A last "&": qn_exec ends with 0 while the server still runs.
  unlink(record_path().c_str());
  // In this mode the stub keeps running until it is killed, so a qn_exec that waited for it would
  // not end in time.
  mode("wait");
  auto p = start({"qn_server", "-debug", "&"}, caller_env());
  ASSERT_TRUE(p->wait());
  EXPECT_EQ(p->exit_status(), 0) << p->err();
  StubRecord rec;
  // qn_exec may end before the server in the background has written its record, hence the polling.
  ASSERT_TRUE(wait_until([&] { return read_record(record_path(), &rec); }));
  // The "&" itself is taken off and does not reach the server.
  EXPECT_EQ(rec.args, std::vector<std::string>{"-debug"});
  EXPECT_TRUE(pid_alive(rec.pid));
  // Nobody waits for this server any more, so the test has to end it.
  kill(rec.pid, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return !pid_alive(rec.pid); }));
}

TEST_F(QnExec, AStoppedOrSignalledServerIsReported)
{
  mode("stop");
  RunResult r = run_as_caller({"qn_server"}, caller_env());
  EXPECT_EQ(r.status, 2) << r.err;
  // rfind with position 0 tests for a prefix; the text after the signal number is left open.
  EXPECT_EQ(messages(r.err).rfind("STOPPED - 19: ", 0), 0u) << r.err;
  StubRecord stopped;
  ASSERT_TRUE(read_record(record_path(), &stopped));
  // The stopped server outlives qn_exec. SIGKILL also ends a stopped process, where SIGTERM would
  // stay pending until it was continued.
  kill(stopped.pid, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return !pid_alive(stopped.pid); }));

  unlink(record_path().c_str());
  mode("wait");
  auto p = start({"qn_server"}, caller_env());
  StubRecord waiting;
  // The signal needs the server's process number, which is known only once the record has been
  // written.
  ASSERT_TRUE(wait_until([&] { return read_record(record_path(), &waiting); }));
  kill(waiting.pid, SIGTERM);
  ASSERT_TRUE(p->wait());
  // A server ended by a signal gives 3, a stopped one 2. A plain exit status passes through, so
  // the number alone does not tell the cases apart and the message is checked too.
  EXPECT_EQ(p->exit_status(), 3);
  EXPECT_EQ(messages(p->err()).rfind("SIGNALED - 15: ", 0), 0u) << p->err();
}

TEST_F(QnExec, RefusalsRunNothing)
{
  // Computed before any row runs, since the table builds its expected messages from these paths
  // while the installation is still intact.
  const std::string self = real(exec_path());
  const std::string univ = universe_;
  struct row_t {
    const char *name;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::string message;
  };
  const uid_t o = owner_->uid;
  const gid_t og = owner_->gid;
  // Each row spoils one thing in an otherwise valid set-up and gives the complete message
  // expected. The setups capture by reference, so they act on the fixture when they are called and
  // not when the table is built.
  const row_t rows[] = {
      {"no argument", [] {}, {}, "qn_exec: no command to run!\n"},
      {"another command", [] {}, {"qn_server_old"}, "qn_server_old: invalid command!\n"},
      {"a path ending in another command", [] {}, {"/x/qn_server/other/"}, "other: invalid command!\n"},
      {"no set-user-id bit",
       [&] { own(exec_path(), o, og, 02755); },
       {"qn_server"},
       "\n" + self + " is not S-UID!\n\nTo correct this problem do the following as the owner of the database:\n"
                     "\tchmod ug+s " + self + "\n\n"},
      {"no set-group-id bit", [&] { own(exec_path(), o, og, 04755); }, {"qn_server"}, self + ": is not S-GID!\n"},
      {"a copy owned by root",
       [&] { own(exec_path(), 0, og, 06755); },
       {"qn_server"},
       self + ": belongs to root; it must belong to the owner of the database\n"},
      {"a universe of another account",
       [&] { own(univ, caller_->uid, caller_->gid, 0755); },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + univ +
           ") must be a directory of the owner of the database that others cannot write\n"},
      {"a universe others can write",
       [&] { own(univ, o, og, 0777); },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + univ +
           ") must be a directory of the owner of the database that others cannot write\n"},
      {"a server others can write",
       [&] { own(inst_ + "/bin/qn_server", o, og, 0757); },
       {"qn_server"},
       "qn_exec: " + real(inst_) +
           "/bin/qn_server must be a file of the owner of the database or root that others cannot write\n"},
      {"a server of the caller",
       [&] { own(inst_ + "/bin/qn_server", caller_->uid, caller_->gid, 0755); },
       {"qn_server"},
       "qn_exec: " + real(inst_) +
           "/bin/qn_server must be a file of the owner of the database or root that others cannot write\n"},
      {"a caller with a supplementary group of its own",
       [&] { extra_group_ = caller_->gid; },
       {"qn_server"},
       "qn_exec: the caller's supplementary group " + std::to_string(caller_->gid) +
           " would stay with the server, and only root can drop it; nothing run\n"},
      {"-log",
       [] {},
       {"qn_server", "-debug", "-log", "/tmp/x"},
       "qn_exec: -log is refused: the server would open that file with the owner's rights\n"},
      {"a directory of the owner that is no universe",
       [&] { ASSERT_EQ(unlink((univ + "/DB_Compatibility").c_str()), 0); },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + univ +
           ") is no universe directory: it holds no DB_Compatibility file and DOMAIN_01 directory\n"},
      {"a universe without its group domain",
       [&] { ASSERT_EQ(rmdir((univ + "/DOMAIN_01").c_str()), 0); },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + univ +
           ") is no universe directory: it holds no DB_Compatibility file and DOMAIN_01 directory\n"},
      {"the licence directory named as the universe",
       [&] { license_in_env_ = univ; },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + univ + ") is the licence directory\n"},
      {"the home directory of the owner",
       [&] {
         // The account was made without a home directory, so it is created here; being owned and
         // closed to writing by others, it can fail only for not being a universe.
         make_dirs(owner_->home);
         own(owner_->home, o, og, 0755);
         universe_in_env_ = owner_->home;
       },
       {"qn_server"},
       "qn_exec: QUARN_UNIVERSE_DIR (" + owner_->home +
           ") is no universe directory: it holds no DB_Compatibility file and DOMAIN_01 directory\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // install() and the reset of extra_group_ must come before setup(), or they would wipe out the
    // row's own change.
    install();
    extra_group_ = 0;
    unlink(record_path().c_str());
    row.setup();
    RunResult r = run_as_caller(row.args, caller_env());
    EXPECT_EQ(r.status, 1);
    // Compared as a whole, so a second message or a different reason for the refusal fails the
    // row.
    EXPECT_EQ(messages(r.err), row.message);
    EXPECT_FALSE(file_exists(record_path()));
    // A Server_status in one of these directories would mean that a server had got as far as
    // starting there.
    for (const std::string &d : {universe_, license_, owner_->home})
      EXPECT_FALSE(file_exists(d + "/Server_status")) << d;
  }
}

// The process of this universe's program (its environment names it), or 0.
pid_t find_program(const std::string &program, const std::string &universe)
{
  // The universe must be given as a resolved path, since that is the form in which qn_exec hands
  // it on.
  const std::string marker = "QUARN_UNIVERSE_DIR=" + universe;
  DIR *d = opendir("/proc");
  pid_t found = 0;
  while (dirent *e = d != nullptr ? readdir(d) : nullptr) {
    const pid_t pid = atoi(e->d_name);
    // Entries of /proc that are not process numbers give 0 from atoi and are skipped.
    if (pid <= 0)
      continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    // A process can vanish between two reads, so each file is checked first and a missing one
    // counts as empty.
    std::string comm = file_exists(dir + "/comm") ? read_file(dir + "/comm") : "";
    if (comm != program + "\n")
      continue;
    std::string env = file_exists(dir + "/environ") ? read_file(dir + "/environ") : "";
    // Entries in environ are separated by NUL bytes. With newlines instead, the marker can be
    // matched as a whole entry, so that "/a/universe" does not match "/a/universe2"; the second
    // test below covers an entry at the very start.
    std::replace(env.begin(), env.end(), '\0', '\n');
    if ((env + "\n").find("\n" + marker + "\n") != std::string::npos || env.rfind(marker + "\n", 0) == 0)
      found = pid;
  }
  if (d != nullptr)
    closedir(d);
  return found;
}

// The "Uid:" or "Gid:" line of a process: its real, effective, saved and
// file-system ids.
std::string id_line(pid_t pid, const std::string &which)
{
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(which + ":", 0) == 0)
      return line;
  return "";
}

// The host's own name as the server resolves it, when it is not a loopback
// address: the test then runs in a network of its own where it is one.
std::vector<std::string> own_host_address()
{
  // One byte less than the buffer is offered to gethostname, so the zeroed last byte keeps the
  // name terminated even if it is cut off.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const struct hostent *he = gethostbyname(host);
  if (he == nullptr || he->h_addrtype != AF_INET || he->h_addr_list[0] == nullptr)
    return {};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, he->h_addr_list[0], text, sizeof text);
  return std::string(text).rfind("127.", 0) == 0 ? std::vector<std::string>{} : std::vector<std::string>{text};
}

// The real programs in the universe's installation: the login manager
// running, the owner's set-id qn_exec and links to the built programs in
// its bin directory (root's), and the owner's universe, with the capability
// file given, and temporary base.
void QnExec::install_real(TempUniverse &u, LoginManager &lm, const std::string &capabilities)
{
  ASSERT_EQ(chmod(u.root().c_str(), 0755), 0);
  // The login manager has to start before the key file is handed to the owner at the end, because
  // starting it is what makes the key.
  ASSERT_TRUE(lm.start()) << lm.err();
  const uid_t o = owner_->uid;
  const gid_t og = owner_->gid;
  // A copy and not a link like the other programs: owner and set-id bits belong to the file
  // itself, and the built program must not be changed.
  copy_program(bin("qn_exec"), u.home + "/bin/qn_exec");
  own(u.home + "/bin/qn_exec", o, og, 06755);
  for (const char *program : {"qn_server", "server_kid", "qn_vcsd", "quarn"})
    ASSERT_EQ(symlink(bin(program).c_str(), (u.home + "/bin/" + program).c_str()), 0);
  // Written by root, so the file is given to the owner below, together with the directories.
  write_file(u.universe + "/DB_Compatibility", capabilities);
  for (const std::string &d : {u.universe, u.universe + "/DOMAIN_01", u.tmp})
    own(d, o, og, 0755);
  own(u.universe + "/DB_Compatibility", o, og, 0644);
  // The installation key the login manager made is the account's the server runs as.
  own(lm.key_file(), o, og, 0600);
}

// The installation's qn_exec (install_real) started by the caller in its
// own environment, with the arguments.
std::unique_ptr<Process> QnExec::start_real(TempUniverse &u, const std::vector<std::string> &args)
{
  // The universe's own environment is kept and just the account variables are replaced, so unlike
  // caller_env() this names the directories of u.
  Env env = u.env();
  env.set("USER", caller_->name()).set("LOGNAME", caller_->name()).set("HOME", caller_home_);
  std::vector<std::string> argv = {bin("qn_as_user"), std::to_string(caller_->uid), std::to_string(caller_->gid),
                                   u.home + "/bin/qn_exec", "qn_exec"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = std::make_unique<Process>(argv, env);
  EXPECT_TRUE(p->start());
  return p;
}

// A network of its own where the host's own name is an address, when it is
// not a loopback one; empty when none is needed, unavailable() saying why
// one could not be made.
std::unique_ptr<PrivateNetwork> network_for_host()
{
  const std::vector<std::string> host = own_host_address();
  return host.empty() ? nullptr : std::make_unique<PrivateNetwork>(host);
}

TEST_F(QnExec, BringsUpTheRealServerOnTheOwnersUniverse)
{
  // Made before the login manager and the server, which have to run inside this network, and being
  // declared first it is destroyed last.
  std::unique_ptr<PrivateNetwork> net = network_for_host();
  if (net != nullptr && !net->unavailable().empty())
    GTEST_SKIP() << net->unavailable();
  TempUniverse u;
  LoginManager lm(u);
  install_real(u, lm, "# capabilities\nVCSD\n");
  const uid_t o = owner_->uid;
  const gid_t og = owner_->gid;

  std::unique_ptr<Process> started = start_real(u, {"qn_server", "&"});
  Process &starter = *started;
  ASSERT_TRUE(starter.wait());
  EXPECT_EQ(starter.exit_status(), 0) << starter.err();

  const std::string universe = real(u.universe);
  // Both conditions are needed: the status file shows that the server has come up on this
  // universe, the connection that it accepts clients.
  WireClient client;
  ASSERT_TRUE(wait_until([&] { return file_exists(universe + "/Server_status") && client.open(u.port()); }, 30000,
                         50))
      << starter.out() << starter.err();
  EXPECT_GT(client.welcome(), 0);
  const pid_t server = find_program("qn_server", universe);
  pid_t kid = 0;
  // The helper process may appear later than the open port, so it is polled for.
  ASSERT_TRUE(wait_until([&] { return (kid = find_program("server_kid", universe)) != 0; }));
  // Also protects the kill below: process number 0 would send the signal to the test's own process
  // group.
  ASSERT_NE(server, 0);
  // The format of /proc/<pid>/status with tab-separated fields. For uid 998 the line is "Uid:",
  // then 998 four times, so every one of the four ids has to be the owner's.
  const std::string uids = "Uid:\t" + std::to_string(o) + "\t" + std::to_string(o) + "\t" + std::to_string(o) +
                           "\t" + std::to_string(o);
  const std::string gids = "Gid:\t" + std::to_string(og) + "\t" + std::to_string(og) + "\t" + std::to_string(og) +
                           "\t" + std::to_string(og);
  for (pid_t pid : {server, kid}) {
    EXPECT_EQ(id_line(pid, "Uid"), uids);
    EXPECT_EQ(id_line(pid, "Gid"), gids);
  }
  struct stat st;
  ASSERT_EQ(stat((universe + "/Server_status").c_str(), &st), 0);
  // The file the server made must belong to the owner and not to the caller who started it.
  EXPECT_EQ(st.st_uid, o);

  client.close();
  kill(server, SIGTERM);
  // The helper has to go along with the server; the test signals the server alone.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(server) && !pid_alive(kid); }, 20000));
  // Whatever of this universe still runs (a daemon) goes too.
  for (pid_t left : {find_program("qn_server", universe), find_program("server_kid", universe),
                     find_program("qn_vcsd", universe)})
    if (left != 0)
      kill(left, SIGKILL);
  lm.stop();
}

// The real server started through qn_exec on a universe whose capability
// file it refuses: it ends with its failure and leaves no Server_status
// behind, nor a helper.
TEST_F(QnExec, AFailedStartLeavesNothingBehind)
{
  std::unique_ptr<PrivateNetwork> net = network_for_host();
  if (net != nullptr && !net->unavailable().empty())
    GTEST_SKIP() << net->unavailable();
  TempUniverse u;
  LoginManager lm(u);
  install_real(u, lm, "FOO\n");
  // No "&" here, so qn_exec waits for the server and its exit status is the server's own failure.
  std::unique_ptr<Process> started = start_real(u, {"qn_server"});
  Process &starter = *started;
  ASSERT_TRUE(starter.wait(60000));
  EXPECT_EQ(starter.exit_status(), 1) << starter.out() << starter.err();
  EXPECT_NE(starter.err().find("The value 'FOO' on line 1 of the file"), std::string::npos) << starter.err();
  const std::string universe = real(u.universe);
  EXPECT_FALSE(file_exists(universe + "/Server_status"));
  // The helper may need a moment to notice that the server is gone, so it is polled for, while the
  // server itself must have ended by the time qn_exec returned.
  EXPECT_TRUE(wait_until([&] { return find_program("server_kid", universe) == 0; }));
  EXPECT_EQ(find_program("qn_server", universe), 0);
  lm.stop();
}

} // namespace
