// File helpers on real files: existence, the write test by owner and group,
// whole-file reading and writing, copies, write failures under a file-size
// limit, and the notice file of a failed script.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "qn_futil.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Runs fn in a child process and gives its result (0..255), -1 when the
// child did not exit. When uid is not -1 the child takes that user and group
// first (root only) and drops every supplementary group.
int in_child(const std::function<int()> &fn, int uid = -1, int gid = -1, const std::string &err_file = "")
{
  pid_t pid = fork();
  if (pid == 0) {
    if (!err_file.empty()) {
      int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0)
        _exit(200);
    }
    if (uid != -1) {
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)
        _exit(201);
    }
    _exit(fn());
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
    return -1;
  return WEXITSTATUS(st);
}

// Probe files of the directory test left behind in dir.
int probe_files(const std::string &dir)
{
  int n = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("QUARN_TMP.", 0) == 0)
      n++;
  return n;
}

// ---- existence

TEST(FileExists, DirectoryAndNameForms)
{
  TempDir t;
  write_file(t.file("f"), "x");
  make_dirs(t.file("d"));
  std::string with_slash = t.path() + "/";
  EXPECT_EQ(qn_file_exists(t.path().c_str(), "f", QN_MODE_LOCAL), 1);
  EXPECT_EQ(qn_file_exists(with_slash.c_str(), "f", QN_MODE_LOCAL), 1);
  EXPECT_EQ(qn_file_exists(nullptr, t.file("f").c_str(), QN_MODE_LOCAL), 1);
  EXPECT_EQ(qn_file_exists(t.path().c_str(), "g", QN_MODE_LOCAL), 0);
  EXPECT_EQ(qn_file_exists(t.path().c_str(), nullptr, QN_MODE_LOCAL), 0);
  EXPECT_EQ(qn_file_exists(t.path().c_str(), "f", QN_MODE_REMOTE), 0); // refused in this build

  EXPECT_EQ(qn_dir_exists(t.file("d").c_str(), QN_MODE_LOCAL), 1);
  EXPECT_EQ(qn_dir_exists(t.file("f").c_str(), QN_MODE_LOCAL), 0);
  EXPECT_EQ(qn_dir_exists(t.file("none").c_str(), QN_MODE_LOCAL), 0);
  EXPECT_EQ(qn_dir_exists(nullptr, QN_MODE_LOCAL), 0);
}

// ---- write test

enum Who { SELF, OTHER };

struct WriteRow {
  const char *name;
  const char *dir;  // "w" writable, "ro" read-only
  bool exists;
  int mode;
  Who owner;
  Who group;
  int expected;
};

void PrintTo(const WriteRow &r, std::ostream *os)
{
  *os << r.name;
}

const WriteRow kWrite[] = {
    {"OwnFileOwnerWrite", "w", true, 0600, SELF, SELF, QN_WRITEABLE},
    {"OwnFileOtherGroup", "w", true, 0644, SELF, OTHER, QN_WRITEABLE},
    {"OwnFileReadOnly", "w", true, 0444, SELF, SELF, QN_NOT_WRITEABLE},
    {"OtherOwnerGroupWrite", "w", true, 0664, OTHER, SELF, QN_WRITEABLE},
    {"OtherOwnerNoGroupWrite", "w", true, 0644, OTHER, SELF, QN_NOT_WRITEABLE},
    {"OtherWriteBitCountsNothing", "w", true, 0666, OTHER, OTHER, QN_NOT_WRITEABLE},
    {"AbsentInWritableDir", "w", false, 0, SELF, SELF, QN_FILE_ABSENT},
    {"AbsentInReadOnlyDir", "ro", false, 0, SELF, SELF, QN_DIR_NOT_WRITEABLE},
    {"PresentInReadOnlyDir", "ro", true, 0644, SELF, SELF, QN_DIR_NOT_WRITEABLE},
};

class Writeable : public ::testing::TestWithParam<WriteRow> {};

// As root the check runs in a child with ids of its own (root would count
// as every owner); otherwise as this user, and rows that need a file of
// another owner are skipped.
TEST_P(Writeable, OwnerAndGroupBits)
{
  const WriteRow &r = GetParam();
  bool root = geteuid() == 0;
  if (!root && (r.owner == OTHER || r.group == OTHER))
    GTEST_SKIP() << "a file of another owner or group needs root to set up";
  const int self_uid = root ? 65533 : static_cast<int>(geteuid());
  const int self_gid = root ? 65532 : static_cast<int>(getegid());
  const int other_id = 65534;

  TempDir t;
  chmod(t.path().c_str(), 0755);
  make_dirs(t.file("w"));
  make_dirs(t.file("ro"));
  std::string dir = t.file(r.dir);
  if (r.exists) {
    write_file(dir + "/f", "text");
    ASSERT_EQ(chmod((dir + "/f").c_str(), static_cast<mode_t>(r.mode)), 0);
    if (root) {
      ASSERT_EQ(chown((dir + "/f").c_str(), r.owner == SELF ? self_uid : other_id,
                      r.group == SELF ? self_gid : other_id), 0);
    }
  }
  chmod(t.file("w").c_str(), 0777);
  chmod(t.file("ro").c_str(), 0555);
  // Writable again at the end, so that the directory can be removed.
  std::unique_ptr<const char, void (*)(const char *)> restore(t.file("ro").c_str(),
                                                               [](const char *p) { chmod(p, 0755); });
  int got = in_child([&] { return writeable(dir.c_str(), "f"); }, root ? self_uid : -1, root ? self_gid : -1);
  EXPECT_EQ(got, r.expected);

  // A full path may be written when the file may be or can be made.
  int whole = in_child([&] { return file_writeable((dir + "/f").c_str()); }, root ? self_uid : -1,
                       root ? self_gid : -1);
  EXPECT_EQ(whole, (r.expected == QN_WRITEABLE || r.expected == QN_FILE_ABSENT) ? 1 : 0);
  EXPECT_EQ(probe_files(dir), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Writeable, ::testing::ValuesIn(kWrite),
                         [](const ::testing::TestParamInfo<WriteRow> &i) { return std::string(i.param.name); });

TEST(DirWriteable, ProbeIsRemoved)
{
  TempDir t;
  std::string with_slash = t.path() + "/";
  EXPECT_EQ(dir_writeable(t.path().c_str()), 1);
  EXPECT_EQ(dir_writeable(with_slash.c_str()), 1);
  EXPECT_EQ(dir_writeable(t.file("none").c_str()), 0);
  EXPECT_EQ(dir_writeable(nullptr), 0);
  EXPECT_EQ(probe_files(t.path()), 0);
}

// ---- whole files

TEST(FileReadWrite, TextAndBinaryRoundTrip)
{
  TempDir t;
  std::string text = "line one\nline two\n";
  ASSERT_EQ(qn_file_write(t.file("t").c_str(), text.data(), text.size(), 0, QN_MODE_LOCAL), 0);
  char *buf = nullptr;
  ASSERT_EQ(qn_file_read(t.file("t").c_str(), &buf, 0, QN_MODE_LOCAL), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(buf), text); // NUL-terminated
  free(buf);

  std::string bin("\0\1\2\377zero\0end", 11);
  ASSERT_EQ(qn_file_write(t.file("b").c_str(), bin.data(), bin.size(), 1, QN_MODE_LOCAL), 0);
  EXPECT_EQ(read_file(t.file("b")), bin);
  buf = nullptr;
  ASSERT_EQ(qn_file_read(t.file("b").c_str(), &buf, 1, QN_MODE_LOCAL), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(buf, bin.size()), bin);
  free(buf);

  // Writing replaces the whole former text.
  ASSERT_EQ(qn_file_write(t.file("t").c_str(), "x", 1, 0, QN_MODE_LOCAL), 0);
  EXPECT_EQ(read_file(t.file("t")), "x");
}

TEST(FileReadWrite, EmptyMissingAndUnopenable)
{
  TempDir t;
  ASSERT_EQ(qn_file_write(t.file("e").c_str(), nullptr, 0, 0, QN_MODE_LOCAL), 0);
  EXPECT_TRUE(file_exists(t.file("e")));
  char *buf = reinterpret_cast<char *>(1);
  EXPECT_EQ(qn_file_read(t.file("e").c_str(), &buf, 0, QN_MODE_LOCAL), 0);
  EXPECT_EQ(buf, nullptr);

  char marker = 'm';
  buf = &marker;
  EXPECT_EQ(qn_file_read(t.file("none").c_str(), &buf, 0, QN_MODE_LOCAL), -1);
  EXPECT_EQ(buf, &marker); // untouched

  testing::internal::CaptureStderr();
  EXPECT_EQ(qn_file_write(t.file("no/dir/f").c_str(), "x", 1, 0, QN_MODE_LOCAL), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to open [" + t.file("no/dir/f") + "]\n"), std::string::npos);
}

TEST(CopyFile, CopiesAndReportsOpenFailures)
{
  TempDir t;
  std::string text(20000, 'q');
  text += "\nend\n";
  write_file(t.file("src"), text);
  write_file(t.file("dst"), "old old old old old old old old");
  ASSERT_EQ(copy_file(t.file("src").c_str(), t.file("dst").c_str()), 0);
  EXPECT_EQ(read_file(t.file("dst")), text);

  struct Row {
    std::string from, to, message;
  } rows[] = {
      {t.file("none"), t.file("x"), "Error opening " + t.file("none") + " for read.\n"},
      {t.file("src"), t.file("no/dir/x"), "Error opening " + t.file("no/dir/x") + " for write.\n"},
      // A directory opens but cannot be read: no empty copy passes as done.
      {t.path(), t.file("y"), "Unable to read from [" + t.path() + "]\n"},
  };
  for (const Row &r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(copy_file(r.from.c_str(), r.to.c_str()), -1) << r.message;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
  }
}

// ---- write failures: a file-size limit cuts the file short, either in the
// middle of a large write or when a small buffered one is flushed at close.

struct LimitRow {
  const char *name;
  bool copy;     // copy_file, else qn_file_write
  size_t size;   // bytes to write
  int expected;
};

void PrintTo(const LimitRow &r, std::ostream *os)
{
  *os << r.name;
}

const LimitRow kLimit[] = {
    {"WriteShort", false, 100000, 1},
    {"WriteFailsAtClose", false, 1000, 1},
    {"CopyShort", true, 100000, -1},
    {"CopyFailsAtClose", true, 1000, -1},
    {"WriteWithinLimit", false, 50, 0},
    {"CopyWithinLimit", true, 50, 0},
};

class WriteLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(WriteLimit, ShortWriteIsAFailure)
{
  const LimitRow &r = GetParam();
  TempDir t;
  std::string data(r.size, 'd');
  std::string target = t.file("out");
  if (r.copy)
    write_file(t.file("src"), data);
  int got = in_child(
      [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100, 100};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
          return 99;
        int res = r.copy ? copy_file(t.file("src").c_str(), target.c_str())
                         : qn_file_write(target.c_str(), data.data(), data.size(), 0, QN_MODE_LOCAL);
        return res & 0xff;
      },
      -1, -1, t.file("err"));
  EXPECT_EQ(got, r.expected & 0xff);
  std::string err = read_file(t.file("err"));
  if (r.expected != 0)
    EXPECT_NE(err.find("Unable to write to [" + target + "]\n"), std::string::npos) << err;
  else
    EXPECT_EQ(read_file(target), data);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteLimit, ::testing::ValuesIn(kLimit),
                         [](const ::testing::TestParamInfo<LimitRow> &i) { return std::string(i.param.name); });

// ---- notice file

class NoticeFile : public ::testing::Test {
 protected:
  TempDir t;
  Env env() const { return Env().set("QUARN_TMP", t.path()).set("QUARN_PID", "4242"); }
  std::string notice(int n) const { return t.file("Quarn_notice.4242." + std::to_string(n)); }
  // A script that leaves a notice for status `writes` and exits with `exits`.
  std::string script(int writes, int exits, const std::string &text) const
  {
    std::string body = t.file("body");
    write_file(body, text);
    std::string path = t.file("script");
    write_file(path,
               "#!/bin/sh\ncp '" + body + "' \"$QUARN_TMP/Quarn_notice.$QUARN_PID." + std::to_string(writes) +
                   "\"\nexit " + std::to_string(exits) + "\n",
               0755);
    return path;
  }
};

TEST_F(NoticeFile, ShownFirstKilobyteAndRemoved)
{
  std::string text;
  for (int i = 0; text.size() < 3000; i++)
    text += "reason line " + std::to_string(i) + "\n";
  RunResult r = run({bin("qn_futil_probe"), "notice", script(3, 3, text)}, env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n*** NOTICE ***\n" + text.substr(0, 1024) + "\nstatus 3 result 1\n");
  EXPECT_FALSE(file_exists(notice(3)));
}

TEST_F(NoticeFile, OtherStatusNoneShown)
{
  RunResult r = run({bin("qn_futil_probe"), "notice", script(4, 3, "not for 3\n")}, env());
  EXPECT_EQ(r.out, "status 3 result 0\n");
  EXPECT_TRUE(file_exists(notice(4)));
}

TEST_F(NoticeFile, EmptyNoticeIsKept)
{
  RunResult r = run({bin("qn_futil_probe"), "notice", script(5, 5, "")}, env());
  EXPECT_EQ(r.out, "Unable to read " + notice(5) + "\nstatus 5 result 0\n");
  EXPECT_TRUE(file_exists(notice(5)));
}

TEST_F(NoticeFile, NoWorkDirectoryNoNotice)
{
  RunResult r = run({bin("qn_futil_probe"), "notice", "exit 3"}, Env().set("QUARN_PID", "4242"));
  EXPECT_EQ(r.out, "status 3 result 0\n");
}

} // namespace
