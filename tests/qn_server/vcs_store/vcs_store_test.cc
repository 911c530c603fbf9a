// The version-store tool qn_sccs on real SCCS files made by GNU CSSC: run
// the way the server runs it (through the site script, the command log and
// the shell), and directly for its failure lines. CSSC's own val and prs
// judge the files afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_log.h"
#include "qn_dirs.h"
#include "qn_test_support.h"
#include "vcs_tool.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

// Fixture with one temporary universe, one group and one archive per test. The vcs_* functions are
// called inside the test process, tool() starts qn_sccs by itself, and sccs() drives CSSC both to
// build the s-files and to judge what the tool left behind.
class Store : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A group of its own per test: the tool path is kept per group name for
    // the life of the process.
    group = std::string("tools_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    group_dir = u.make_group(group);
    archive = group_dir + "/Archive";
    store = archive + "/SCCS";
    work = u.root() + "/work";
    make_dirs(store + "/src");
    make_dirs(work);
    const Env e = u.env();
    // The vcs_* functions run in this process and not in a child given an Env, so the universe's
    // settings must stand in the test's own environment. Each SetUp overwrites those of the test
    // before, and this has to come before qn_dir_prep and create_log_file.
    for (const char *name : {"QUARN_HOME", "QUARN_UNIVERSE_DIR", "QUARN_LICENSE_DIR", "QUARN_TMP"})
      setenv(name, e.get(name).c_str(), 1);
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with directories
    // that were not prepared.
    ASSERT_EQ(qn_dir_prep(), 0);
    create_log_file();
  }

  // Runs in the work directory unless told otherwise, because get -e writes its working file to
  // the current directory and delta reads it back from there.
  RunResult sccs(const std::vector<std::string> &args, const std::string &dir = "") const
  {
    std::vector<std::string> argv{"sccs"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, Env(), 60000, "", dir.empty() ? work : dir);
  }
  // An s-file of two deltas at <store>/<rel dir>/s.<base>; returns its path.
  std::string make_sfile(const std::string &rel)
  {
    // For "src/deep/b.c" the base is b.c and the s-file is <store>/src/deep/s.b.c. A bare "main.c"
    // has an empty parent, so the path gets a double slash before s.main.c, which the file system
    // takes as one.
    const std::string base = fs::path(rel).filename().string();
    const std::string dir = store + "/" + fs::path(rel).parent_path().string();
    make_dirs(dir);
    const std::string s = dir + "/s." + base;
    const std::string src = u.root() + "/first";
    write_file(src, "line one of " + rel + "\n");
    EXPECT_EQ(sccs({"admin", "-i" + src, "-yfirst version", s}).status, 0);
    // delta needs the edit record that get -e makes, and it removes both that record and the
    // working file when it succeeds. The s-file is therefore left with deltas 1.1 and 1.2 and no
    // pending edit, and check_out can start a new one.
    EXPECT_EQ(sccs({"get", "-e", s}).status, 0);
    write_file(work + "/" + base, "line one of " + rel + "\nline two\n", 0644);
    EXPECT_EQ(sccs({"delta", "-ysecond version", s}).status, 0);
    return s;
  }
  // A check-out, which leaves CSSC's edit record (p-file) beside the s-file.
  void check_out(const std::string &s) { EXPECT_EQ(sccs({"get", "-e", s}).status, 0); }
  // The delta table as CSSC lists it, without the first line (the path).
  std::string prs(const std::string &s) const
  {
    RunResult r = sccs({"prs", s});
    EXPECT_EQ(r.status, 0) << r.err;
    // The path line would differ after a move, so dropping it lets listings from before and after
    // be compared. Output without a newline is returned whole, since npos + 1 wraps to 0.
    return r.out.substr(r.out.find('\n') + 1);
  }
  bool val(const std::string &s) const { return sccs({"val", s}).status == 0; }
  // Every file below the archive with its contents.
  std::map<std::string, std::string> tree() const
  {
    // Being keyed by path, the map does not depend on the order of the directory walk. Directories
    // get a marker, so an added or lost empty folder shows too. A symlink to a directory is listed
    // but not entered.
    std::map<std::string, std::string> t;
    for (const auto &e : fs::recursive_directory_iterator(archive))
      t[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
    return t;
  }
  // Hands the arguments over as a vector, so quotes, newlines and tabs in a name reach the tool
  // unchanged, and its status and stderr come back directly instead of through the command log.
  RunResult tool(const std::vector<std::string> &args, Env e = Env()) const
  {
    std::vector<std::string> argv{bin("qn_sccs")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, e);
  }
  // The vcs_* functions return just a status, so the tool's own error line has to be looked up
  // here.
  std::string log() const { return read_file(log_filename()); }

  TempUniverse u;
  std::string group, group_dir, archive, store, work;
};

TEST_F(Store, SiteScriptNamesTheInstalledTool)
{
  EXPECT_EQ(std::string(get_server_vcs_path(group.c_str())), u.home + "/bin/qn_sccs");
  const char *name = nullptr;
  ASSERT_EQ(vcs_archive_str(group.c_str(), &name, "new_folder"), 0);
  // This is the directory name the fixture puts below Archive to form its store path.
  EXPECT_STREQ(name, "SCCS");
}

TEST(SiteScript, SaysWhatIsMissing)
{
  TempUniverse u;
  remove((u.home + "/bin/qn_sccs").c_str());
  RunResult r = run({u.home + "/scripts/qn_vcs"}, u.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "qn_vcs: the version-store tool " + u.home + "/bin/qn_sccs is missing or not executable\n");

  // A second universe is needed because the first has lost its tool. Here the tool is present and
  // the PATH has no sccs, so the script gets as far as its other check.
  TempUniverse v;
  r = run({v.home + "/scripts/qn_vcs"}, v.env().set("PATH", "/nonexistent"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "qn_vcs: GNU CSSC (its sccs command) is not on PATH; install the cssc package\n");
}

TEST_F(Store, RenameMovesTheArchiveAndItsEditRecord)
{
  const std::string old_s = make_sfile("src/main.c");
  // Listed before the move, so that the same delta table can be demanded of the file at its new
  // path.
  const std::string before = prs(old_s);
  check_out(old_s);
  // The target folder must exist beforehand: a rename into a missing folder fails, as the nodir
  // row of the failure test shows.
  make_dirs(store + "/lib");

  // The new name comes before the old one, and the last argument is 0 for a file and 1 for a
  // folder. The space and the $1 would be split or expanded by a shell if the name were not quoted
  // on its way to the tool.
  ASSERT_EQ(vcs_rename(group.c_str(), archive.c_str(), "lib/my start $1.c", "src/main.c", 0), 0) << log();
  const std::string new_s = store + "/lib/s.my start $1.c";
  EXPECT_FALSE(file_exists(old_s));
  EXPECT_FALSE(file_exists(store + "/src/p.main.c"));
  EXPECT_TRUE(file_exists(store + "/lib/p.my start $1.c"));
  // z. files are CSSC's locks. Neither the old nor the new name may keep one, or later commands
  // would find the archive locked.
  EXPECT_FALSE(file_exists(store + "/src/z.main.c"));
  EXPECT_FALSE(file_exists(store + "/lib/z.my start $1.c"));
  EXPECT_TRUE(val(new_s));
  EXPECT_EQ(prs(new_s), before);

  // The moved edit record is CSSC's to finish: the check-in lands at the new
  // path as the third delta.
  write_file(work + "/my start $1.c", "line one\nline two\nline three\n", 0644);
  // delta takes the working file's name from the s-file's, so the text had to be written under the
  // new name even though the check-out was made as main.c.
  RunResult d = sccs({"delta", "-ythird version", new_s});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(val(new_s));
  EXPECT_NE(prs(new_s).find("D 1.3 "), std::string::npos);
  EXPECT_FALSE(file_exists(store + "/lib/p.my start $1.c"));
}

TEST_F(Store, FolderRenameMovesEverythingBelowIt)
{
  const std::string a = make_sfile("src/a.c");
  const std::string b = make_sfile("src/deep/b.c");
  // Only the file in the deeper folder is checked out, which shows that edit records below the
  // first level move as well.
  check_out(b);
  const std::string prs_a = prs(a), prs_b = prs(b);
  // srcx shares its first three letters with src, so a move that matched by plain string prefix
  // would take it along.
  make_sfile("srcx/c.c");

  ASSERT_EQ(vcs_rename(group.c_str(), archive.c_str(), "lib", "src", 1), 0) << log();
  EXPECT_FALSE(file_exists(store + "/src"));
  EXPECT_TRUE(val(store + "/lib/s.a.c"));
  EXPECT_TRUE(val(store + "/lib/deep/s.b.c"));
  EXPECT_EQ(prs(store + "/lib/s.a.c"), prs_a);
  EXPECT_EQ(prs(store + "/lib/deep/s.b.c"), prs_b);
  EXPECT_TRUE(file_exists(store + "/lib/deep/p.b.c"));
  EXPECT_TRUE(file_exists(store + "/srcx/s.c.c")) << "a folder that only begins alike stays";
  // rfind with position 0 returns 0 just when the name starts with "z.", so this fails on a lock
  // left at any depth of the store.
  for (const auto &e : fs::recursive_directory_iterator(store))
    EXPECT_NE(e.path().filename().string().rfind("z.", 0), 0u) << e.path();
}

TEST_F(Store, FolderRemovalTakesOnlyAnEmptyFolder)
{
  make_dirs(store + "/empty");
  make_sfile("full/x.c");
  EXPECT_EQ(vcs_rmdir(group.c_str(), archive.c_str(), "empty"), 0) << log();
  EXPECT_FALSE(file_exists(store + "/empty"));
  EXPECT_EQ(vcs_rmdir(group.c_str(), archive.c_str(), "full"), 1);
  // The status 1 does not say why the removal failed; the reason is the tool's line in the command
  // log.
  EXPECT_NE(log().find("rmdir: " + store + "/full: Directory not empty\n"), std::string::npos) << log();
  EXPECT_TRUE(val(store + "/full/s.x.c"));
}

TEST_F(Store, MoveIntoTheDeleteAreaTakesTheEditRecordAlong)
{
  const std::string s = make_sfile("src/main.c");
  check_out(s);
  const std::string before = prs(s);
  // The delete area repeats the path Archive/SCCS/src below Archive/Delete. It lies inside the
  // group directory, which the tool demands of a destination.
  const std::string deleted = group_dir + "/Archive/Delete/Archive/SCCS/src";
  make_dirs(deleted);

  // The destination is given without a prefix. The tool puts s. or p. before the last component,
  // so main.c.1700000000 becomes s.main.c.1700000000 for the archive and p.main.c.1700000000 for
  // the edit record.
  const std::string dest = deleted + "/main.c.1700000000";
  ASSERT_EQ(vcs_mv(group.c_str(), archive.c_str(), "src", dest.c_str(), "main.c"), 0) << log();
  EXPECT_FALSE(file_exists(s));
  EXPECT_FALSE(file_exists(store + "/src/p.main.c"));
  EXPECT_TRUE(file_exists(deleted + "/p.main.c.1700000000"));
  EXPECT_TRUE(val(deleted + "/s.main.c.1700000000"));
  EXPECT_EQ(prs(deleted + "/s.main.c.1700000000"), before);
}

TEST_F(Store, CopyLeavesTheSourceAndMakesAnEqualArchive)
{
  const std::string s = make_sfile("main.c");
  check_out(s);
  const std::string before = prs(s);
  const std::string deleted = group_dir + "/Archive/Delete/Archive/SCCS";
  make_dirs(deleted);

  // The folder "." stands for the top of the store, where this s-file lies.
  ASSERT_EQ(vcs_cp(group.c_str(), archive.c_str(), ".", (deleted + "/main.c.5").c_str(), "main.c"), 0) << log();
  const std::string copy = deleted + "/s.main.c.5";
  EXPECT_TRUE(val(s));
  EXPECT_TRUE(val(copy));
  EXPECT_EQ(prs(copy), before);
  EXPECT_EQ(read_file(copy), read_file(s));
  struct stat a, b;
  ASSERT_EQ(stat(s.c_str(), &a), 0);
  ASSERT_EQ(stat(copy.c_str(), &b), 0);
  // st_mode holds the file type and the permission bits, so the copy must be as read-only as the
  // source.
  EXPECT_EQ(a.st_mode, b.st_mode);
  // The edit record stays with the source, whose check-out goes on.
  EXPECT_TRUE(file_exists(store + "/p.main.c"));
  EXPECT_FALSE(file_exists(deleted + "/p.main.c.5"));
  // SCCS programs write a new s-file under an x. name first, so such a file here would be an
  // unfinished copy.
  EXPECT_FALSE(file_exists(deleted + "/x.main.c.5"));
}

TEST_F(Store, FailuresAreOneLineAndChangeNothing)
{
  make_sfile("src/a.c");
  make_sfile("src/b.c");
  make_dirs(store + "/lib");
  make_dirs(group_dir + "/Archive/Delete");
  make_dirs(u.root() + "/outside");
  // By its text a path through this link lies inside the group directory, but it resolves to a
  // place outside. The row that uses it shows that the destination is resolved before it is
  // compared.
  fs::create_symlink(u.root() + "/outside", group_dir + "/Archive/Delete/escape");
  char real[PATH_MAX];
  // The tool prints the group directory in resolved form, which differs from group_dir when the
  // temporary root is itself reached through a symlink. The destination is printed as it was
  // given.
  ASSERT_NE(realpath(group_dir.c_str(), real), nullptr);
  const std::string g = real;
  const std::string new_name_refused = "new name with a single quote, newline or control character refused";
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // Each row holds the arguments and the whole of stderr. Some results are easily missed: renaming
  // src/a.c to itself gives "File exists", and moving src to src/in, a place inside itself, gives
  // "Invalid argument".
  const std::vector<Row> rows = {
      {{"-d", archive, "-n", "src/b.c", "ren", "src/a.c"}, "ren: " + store + "/src/s.b.c: File exists\n"},
      {{"-d", archive, "-n", "src/a.c", "ren", "src/a.c"}, "ren: " + store + "/src/s.a.c: File exists\n"},
      {{"-d", archive, "-n", "src/n.c", "ren", "src/none.c"},
       "ren: " + store + "/src/s.none.c: No such file or directory\n"},
      {{"-d", archive, "-n", "nodir/n.c", "ren", "src/a.c"}, "ren: " + store + "/nodir: No such file or directory\n"},
      {{"-d", archive, "-n", "src/it's.c", "ren", "src/a.c"}, "ren: src/it's.c: " + new_name_refused + "\n"},
      {{"-d", archive, "-n", "src/two\nlines.c", "ren", "src/a.c"},
       "ren: src/two\nlines.c: " + new_name_refused + "\n"},
      {{"-d", archive, "-n", "src/tab\t.c", "ren", "src/a.c"}, "ren: src/tab\t.c: " + new_name_refused + "\n"},
      {{"-d", archive, "-n", "/etc/a.c", "ren", "src/a.c"}, "ren: /etc/a.c: absolute name refused\n"},
      {{"-d", archive, "-n", "../a.c", "ren", "src/a.c"}, "ren: ../a.c: '..' component refused\n"},
      {{"-d", archive, "-n", "src/x.c", "ren", "src/../../a.c"}, "ren: src/../../a.c: '..' component refused\n"},
      {{"-d", archive, "-n", "src//x.c", "ren", "src/a.c"}, "ren: src//x.c: empty name component\n"},
      {{"-d", archive, "-n", "lib", "ren_folder", "src"}, "ren_folder: " + store + "/lib: File exists\n"},
      {{"-d", archive, "-n", "it's", "ren_folder", "src"}, "ren_folder: it's: " + new_name_refused + "\n"},
      {{"-d", archive, "-n", "src/in", "ren_folder", "src"}, "ren_folder: " + store + "/src: Invalid argument\n"},
      {{"-d", archive, "rmdir", "src"}, "rmdir: " + store + "/src: Directory not empty\n"},
      {{"-d", archive, "rmdir", "gone"}, "rmdir: " + store + "/gone: No such file or directory\n"},
      {{"-d", archive, "rmdir", "."}, "rmdir: .: name of the store itself refused\n"},
      {{"-d", archive, "-p", "src", "-n", "/tmp/a.c", "mv", "a.c"},
       "mv: /tmp/a.c: destination outside the group directory " + g + "\n"},
      {{"-d", archive, "-p", "src", "-n", group_dir + "/Archive/Delete/escape/a.c", "mv", "a.c"},
       "mv: " + group_dir + "/Archive/Delete/escape/a.c: destination outside the group directory " + g + "\n"},
      {{"-d", archive, "-p", "src", "-n", group_dir + "/Archive/../../a.c", "mv", "a.c"},
       "mv: " + group_dir + "/Archive/../../a.c: '..' component refused\n"},
      {{"-d", archive, "-p", "src", "-n", store + "/src/b.c", "mv", "a.c"},
       "mv: " + store + "/src/s.b.c: File exists\n"},
      {{"-d", archive, "-p", "..", "-n", store + "/a.c", "cp", "a.c"}, "cp: ..: '..' component refused\n"},
      {{"-d", archive, "-p", "src", "-n", store + "/src/b.c", "cp", "a.c"},
       "cp: " + store + "/src/s.b.c: File exists\n"},
      {{"-d", archive, "-p", "src", "-n", store + "/nodir/b.c", "cp", "a.c"},
       "cp: " + store + "/nodir: No such file or directory\n"},
  };
  // Taken once for all rows, which share the same files. The comparison after the loop also
  // catches a lock or temporary file that a refused command left behind.
  const auto before = tree();
  for (const Row &r : rows) {
    RunResult res = tool(r.args);
    EXPECT_EQ(res.status, 1) << r.err;
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.out, "");
  }
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(val(store + "/src/s.a.c"));
}

TEST_F(Store, LockOfAProcessThatHasEndedIsRemoved)
{
  make_sfile("src/a.c");
  // The child leaves by _exit, so it does not run the exit handlers or flush the buffers it
  // inherited from the test process.
  pid_t child = fork();
  if (child == 0)
    _exit(0);
  ASSERT_GT(child, 0);
  // Until it is reaped, an ended child is a zombie whose process id still counts as existing.
  // After this call the id names no process, which is what the tool must find out.
  waitpid(child, nullptr, 0);
  // The lock holds the process id as decimal text and is read-only.
  write_file(store + "/src/z.a.c", std::to_string(child), 0444);

  RunResult r = tool({"-d", archive, "-n", "src/b.c", "ren", "src/a.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The command succeeds and still reports the removed lock on stderr, so that a cleared lock
  // never goes unnoticed.
  EXPECT_EQ(r.err, "ren: " + store + "/src/z.a.c: removed the lock of process " + std::to_string(child) +
                       ", which has ended\n");
  EXPECT_TRUE(val(store + "/src/s.b.c"));
  EXPECT_FALSE(file_exists(store + "/src/z.a.c"));
  EXPECT_FALSE(file_exists(store + "/src/z.b.c"));
}

TEST_F(Store, LockHeldByRunningCsscIsWaitedForThenTheCommandFails)
{
  make_sfile("src/a.c");
  // CSSC's admin makes the new file's lock, then waits for its input.
  const std::string fifo = work + "/input";
  // Opening a FIFO for reading blocks until a writer opens it, which keeps admin alive with its
  // lock held for as long as the test wants.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process admin({"sccs", "admin", "-i" + fifo, store + "/src/s.new.c"}, Env(), work);
  ASSERT_TRUE(admin.start());
  const std::string lock = store + "/src/z.new.c";
  // The file can exist for a moment before the process id is in it, so waiting for its existence
  // alone could read an empty holder.
  ASSERT_TRUE(wait_until([&] { return file_exists(lock) && !read_file(lock).empty(); }));
  // Read from the lock and not from the started process, since sccs may run admin under another
  // process id.
  const std::string holder = read_file(lock);
  const auto before = tree();

  // The lock belongs to the new name, src/new.c, which has no s-file yet. A rename must therefore
  // respect the locks of both names, and the short wait makes it give up soon.
  RunResult r = tool({"-d", archive, "-n", "src/new.c", "ren", "src/a.c"}, Env().set("QUARN_SCCS_LOCK_WAIT", "1"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ren: " + lock + ": locked by running process " + holder + "\n");
  EXPECT_EQ(tree(), before);

  // Once admin has its input it finishes, and the rename meets its file.
  {
    // Opening the write end releases admin, the 14 bytes are its text, and the close gives it the
    // end of input it needs to finish.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "made by admin\n", 14), 14);
    close(fd);
  }
  ASSERT_TRUE(admin.wait());
  EXPECT_EQ(admin.exit_status(), 0) << admin.err();
  EXPECT_FALSE(file_exists(lock));
  // Both files must be there: the failed rename left a.c in place, and new.c is the one admin
  // made.
  EXPECT_TRUE(val(store + "/src/s.a.c"));
  EXPECT_TRUE(val(store + "/src/s.new.c"));
}

TEST_F(Store, LockReleasedWhileWaitingLetsTheCommandGoOn)
{
  make_sfile("src/a.c");
  const std::string lock = store + "/src/z.a.c";
  // A live holder that lets go of its lock a little after taking it.
  Process holder({"/bin/sh", "-c", "while [ ! -e \"$Z\" ]; do sleep 0.05; done; sleep 0.3; rm -f \"$Z\""},
                 Env().set("Z", lock));
  ASSERT_TRUE(holder.start());
  // The holder's process id is known only once it runs, so it is started first and loops until
  // this file appears. It then keeps the lock for another 0.3 seconds before removing it.
  write_file(lock, std::to_string(holder.pid()), 0444);

  // The limit of 60 is far longer than the lock is held, so the command must go on as soon as the
  // lock is gone. Stderr stays empty because the holder let go by itself and nothing was cleared.
  RunResult r = tool({"-d", archive, "-n", "src/b.c", "ren", "src/a.c"}, Env().set("QUARN_SCCS_LOCK_WAIT", "60"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(val(store + "/src/s.b.c"));
  EXPECT_TRUE(holder.wait());
}

TEST_F(Store, UsageErrors)
{
  struct Row {
    std::vector<std::string> args;
    std::string problem;
  };
  // A row can break more than one rule, and then it fixes which is reported: with -x and no -d,
  // the unknown option is named.
  const Row rows[] = {
      {{}, "no sub-command"},
      {{"-d", archive, "frob", "x"}, "unknown sub-command frob"},
      {{"-x", "y", "ren", "a"}, "unknown option -x"},
      {{"-d"}, "no value after -d"},
      {{"-d", archive, "ren", "a"}, "-n missing for ren"},
      {{"-n", "b", "ren", "a"}, "-d ARCHIVE missing for ren"},
      {{"-d", archive, "-n", "b", "ren"}, "no name after ren"},
      {{"-d", archive, "-n", "b", "ren", "a", "c"}, "unexpected argument c"},
      {{"-d", archive, "-p", "src", "-n", "b", "ren", "a"}, "-p not taken by ren"},
      {{"-d", archive, "-n", "b", "rmdir", "a"}, "-n not taken by rmdir"},
  };
  for (const Row &r : rows) {
    RunResult res = tool(r.args);
    EXPECT_EQ(res.status, 1) << r.problem;
    // Compares the start of the line up to "(usage: ", so the usage text may change without
    // touching the rows. The newline count below then holds the message to a single line.
    EXPECT_EQ(res.err.rfind("qn_sccs: " + r.problem + " (usage: ", 0), 0u) << res.err;
    EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
  }
}

} // namespace
