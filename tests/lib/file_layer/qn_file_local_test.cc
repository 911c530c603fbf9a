// The local mode of the qn file layer: status conversion, the mode tests,
// streams and commands, the file-system calls and directory reading.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qn_file.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The mode is the last argument of the calls below, except in qn_fprintf, where it comes first
// because the variable arguments have to be at the end.
const int L = QN_MODE_LOCAL;

TEST(LocalLayer, StatConvertsTheSystemRecord)
{
  TempDir t;
  write_file(t.file("f"), "12345", 0640);
  struct stat st;
  // The system's own record of the same file is the reference. The casts below bring its fields to
  // the layer's types before they are compared.
  ASSERT_EQ(::stat(t.file("f").c_str(), &st), 0);
  struct qn_stat q;
  ASSERT_EQ(qn_stat(t.file("f").c_str(), &q, L), 0);
  EXPECT_EQ(q.st_ino, static_cast<qn_ino_t>(st.st_ino));
  EXPECT_EQ(q.st_mode, st.st_mode);
  EXPECT_EQ(q.st_nlink, static_cast<qn_nlink_t>(st.st_nlink));
  EXPECT_EQ(q.st_uid, static_cast<qn_uid_t>(st.st_uid));
  EXPECT_EQ(q.st_size, 5);
  EXPECT_EQ(q.qn_st_mtime, st.st_mtime);
  EXPECT_EQ(qn_stat(t.file("missing").c_str(), &q, L), -1);
}

TEST(LocalLayer, ModeTestsWithThePosixValues)
{
  struct Row {
    mode_t mode;
    int fifo, chr, dir, blk, reg, lnk;
  };
  // The file types are values and not single bits: S_IFLNK contains the bits of S_IFREG and
  // S_IFCHR, and S_IFBLK those of S_IFDIR and S_IFCHR. A test that checked bits without comparing
  // the whole masked type would answer yes twice in those rows.
  const Row rows[] = {
    {S_IFIFO | 0644, 1, 0, 0, 0, 0, 0}, {S_IFCHR | 0600, 0, 1, 0, 0, 0, 0}, {S_IFDIR | 0755, 0, 0, 1, 0, 0, 0},
    {S_IFBLK | 0660, 0, 0, 0, 1, 0, 0}, {S_IFREG | 0644, 0, 0, 0, 0, 1, 0}, {S_IFLNK | 0777, 0, 0, 0, 0, 0, 1},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(qn_S_ISFIFO(r.mode, L), r.fifo) << r.mode;
    EXPECT_EQ(qn_S_ISCHR(r.mode, L), r.chr) << r.mode;
    EXPECT_EQ(qn_S_ISDIR(r.mode, L), r.dir) << r.mode;
    EXPECT_EQ(qn_S_ISBLK(r.mode, L), r.blk) << r.mode;
    EXPECT_EQ(qn_S_ISREG(r.mode, L), r.reg) << r.mode;
    EXPECT_EQ(qn_S_ISLNK(r.mode, L), r.lnk) << r.mode;
  }
  // The list runs in the same order as the calls below: set-uid, set-gid, then the whole mask and
  // the read, write and execute bits for owner, group and others. For example 448 is octal 0700
  // and 256 is octal 0400.
  const std::vector<int> posix{2048, 1024, 448, 256, 128, 64, 56, 32, 16, 8, 7, 4, 2, 1};
  const std::vector<int> got{qn_S_ISUID(L), qn_S_ISGID(L), qn_S_IRWXU(L), qn_S_IRUSR(L), qn_S_IWUSR(L),
                             qn_S_IXUSR(L), qn_S_IRWXG(L), qn_S_IRGRP(L), qn_S_IWGRP(L), qn_S_IXGRP(L),
                             qn_S_IRWXO(L), qn_S_IROTH(L), qn_S_IWOTH(L), qn_S_IXOTH(L)};
  EXPECT_EQ(got, posix);
}

TEST(LocalLayer, StreamsAndCommands)
{
  TempDir t;
  std::string f = t.file("s.txt");
  FILE *fp = qn_fopen(f.c_str(), "w", L);
  ASSERT_NE(fp, nullptr);
  qn_fprintf(L, fp, "%s %d\n", "one", 1);
  EXPECT_EQ(qn_fwrite("two\n", 1, 4, fp, L), 4u);
  EXPECT_EQ(qn_fclose(fp, L), 0);

  fp = qn_fopen(f.c_str(), "r", L);
  ASSERT_NE(fp, nullptr);
  char line[64];
  ASSERT_NE(qn_fgets(line, sizeof line, fp, L), nullptr);
  EXPECT_STREQ(line, "one 1\n");
  // The line read above has used up six bytes. Without the rewind the next read would get just the
  // four bytes of "two\n" and not all 10.
  qn_rewind(fp, L);
  // qn_fread adds no terminator, so the zeroed buffer is what makes the string comparison valid.
  char all[64] = {};
  EXPECT_EQ(qn_fread(all, 1, sizeof all, fp, L), 10u);
  EXPECT_STREQ(all, "one 1\ntwo\n");
  EXPECT_EQ(qn_fclose(fp, L), 0);

  EXPECT_EQ(qn_fopen(t.file("no/such").c_str(), "r", L), nullptr);
  EXPECT_EQ(qn_fopen(nullptr, "r", L), nullptr);
  // The caller learns why an open failed, though the diagnostics read the
  // time zone (here one that is missing).
  setenv("TZ", ":/nonexistent/zone", 1);
  // Cleared first, so that the EISDIR below must stem from this open and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(qn_fopen(t.path().c_str(), "w", L), nullptr);
  EXPECT_EQ(errno, EISDIR) << strerror(errno);
  unsetenv("TZ");
  EXPECT_EQ(qn_fclose(nullptr, L), -1);

  fp = qn_popen("echo hi; exit 3", "r", L);
  ASSERT_NE(fp, nullptr);
  ASSERT_NE(qn_fgets(line, sizeof line, fp, L), nullptr);
  EXPECT_STREQ(line, "hi\n");
  // The status is in the form wait gives, so the exit code 3 has to be taken out with the macros.
  int status = qn_pclose(fp, L);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
}

TEST(LocalLayer, FileSystemCalls)
{
  TempDir t;
  write_file(t.file("a"), "x", 0644);
  EXPECT_EQ(qn_chmod(t.file("a").c_str(), 0600, L), 0);
  struct stat st;
  ASSERT_EQ(::stat(t.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(qn_rename(t.file("a").c_str(), t.file("b").c_str(), L), 0);
  EXPECT_TRUE(file_exists(t.file("b")));
  EXPECT_EQ(qn_remove(t.file("b").c_str(), L), 0);
  // Removing the same name twice shows that a missing file is a failure, as it is for the chmod
  // that follows.
  EXPECT_EQ(qn_remove(t.file("b").c_str(), L), -1);
  EXPECT_EQ(qn_chmod(t.file("b").c_str(), 0600, L), -1);
  EXPECT_EQ(WEXITSTATUS(qn_system("exit 4", L)), 4);

  // Just a name is made, no file, and the caller must free it.
  char *name = qn_tempnam(t.path().c_str(), "PFX", L);
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(file_exists(name));
  free(name);

  EXPECT_EQ(qn_geteuid(L), static_cast<int>(geteuid()));
  EXPECT_EQ(qn_getegid(L), static_cast<int>(getegid()));
  qn_passwd *pw = qn_getpwnam("root", L);
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(pw->pw_name, "root");
  EXPECT_EQ(pw->pw_uid, 0);
  EXPECT_EQ(qn_getpwnam("no-such-user-here", L), nullptr);
}

// The temporary name is the C library's: TMPDIR's directory before the
// one asked for, that one before the system's; five characters of the
// prefix ("file" for none) and six letters or digits; a name nothing has.
TEST(LocalLayer, TempNamesFollowTheLibraryRules)
{
  TempDir t;
  const std::string asked = t.file("asked"), env_dir = t.file("env");
  ASSERT_EQ(mkdir(asked.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(env_dir.c_str(), 0700), 0);
  struct Row {
    std::string tmpdir; // "": unset
    std::string dir;
    const char *pfx;
    std::string stem;
  };
  // Each row isolates one rule. "PREFIXES" is cut to "PREFI", two trailing slashes become one, and
  // an empty prefix counts like a null one. A TMPDIR that does not exist falls back to the
  // directory asked for, and if that is missing too, to P_tmpdir.
  const Row rows[] = {
      {"", asked, "PREFIXES", asked + "/PREFI"},
      {"", asked + "//", "ab", asked + "/ab"},
      {"", asked, "", asked + "/file"},
      {"", asked, nullptr, asked + "/file"},
      {env_dir, asked, "X", env_dir + "/X"},
      {t.file("no-such-dir"), asked, "X", asked + "/X"},
      {"", t.file("no-such-dir"), "X", std::string(P_tmpdir) + "/X"},
  };
  const char *saved = getenv("TMPDIR");
  // The value is copied because setenv and unsetenv in the loop may invalidate what getenv
  // returned. The pointer itself serves later just to tell unset from empty.
  const std::string saved_value = saved != nullptr ? saved : "";
  for (const Row &r : rows) {
    if (!r.tmpdir.empty())
      setenv("TMPDIR", r.tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    char *name = qn_tempnam(r.dir.c_str(), r.pfx, L);
    ASSERT_NE(name, nullptr) << r.stem;
    const std::string got = name;
    free(name);
    EXPECT_EQ(got.substr(0, r.stem.size()), r.stem);
    // Exactly six characters follow the stem. This check comes first so that the loop below looks
    // at the random part and nothing else.
    ASSERT_EQ(got.size(), r.stem.size() + 6) << got;
    for (char c : got.substr(r.stem.size()))
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << got;
    EXPECT_FALSE(file_exists(got));
  }
  if (saved != nullptr)
    setenv("TMPDIR", saved_value.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(LocalLayer, EnvironmentAndClientMode)
{
  setenv("QN_LAYER_TEST_VALUE", "v1", 1);
  EXPECT_STREQ(qn_getenv("QN_LAYER_TEST_VALUE", L), "v1");
  EXPECT_EQ(qn_getenv("", L), nullptr);
  EXPECT_EQ(qn_getenv(nullptr, L), nullptr);
  EXPECT_EQ(qn_getenv("QN_LAYER_TEST_UNSET", L), nullptr);

  EXPECT_EQ(get_client_mode(), QN_MODE_LOCAL);
  // 2 is not a known mode and is ignored. The -1 is tried later while the remote mode is set,
  // which shows that a bad value keeps the current mode and does not fall back to local.
  set_client_mode(2);
  EXPECT_EQ(get_client_mode(), QN_MODE_LOCAL);
  set_client_mode(QN_MODE_REMOTE);
  set_client_mode(-1);
  EXPECT_EQ(get_client_mode(), QN_MODE_REMOTE);
  // The mode outlives this test within the process, so it is put back for those that follow.
  set_client_mode(QN_MODE_LOCAL);
}

int all_entries(const qn_direct *)
{
  return 1;
}

// A nonzero result keeps the entry. This drops "." and ".." together with ".hidden", which leaves
// three of the six.
int no_dot_files(const qn_direct *d)
{
  return d->d_name[0] != '.';
}

TEST(LocalLayer, ScandirListsAndSorts)
{
  TempDir t;
  for (const char *name : {"b", "a", "C", ".hidden"})
    write_file(t.file(name), "");
  qn_direct **list = nullptr;
  // Without a comparison function the order is not defined, so just the count is checked: four
  // files and the two dot entries.
  int n = qn_scandir(t.path().c_str(), &list, all_entries, nullptr, L);
  // The system lists "." and ".." as well.
  EXPECT_EQ(n, 6);
  free_qn_scandir(n, list);

  n = qn_scandir(t.path().c_str(), &list, no_dot_files, qn_alphasort, L);
  ASSERT_EQ(n, 3);
  // Byte order: upper case first.
  EXPECT_STREQ(list[0]->d_name, "C");
  EXPECT_STREQ(list[1]->d_name, "a");
  EXPECT_STREQ(list[2]->d_name, "b");
  free_qn_scandir(n, list);

  // The address of n serves as a marker that is not null. It tells the two failures apart: a
  // refused remote call returns 0 and leaves the list alone, while a directory that cannot be read
  // returns -1 and sets it to null.
  list = reinterpret_cast<qn_direct **>(&n);
  EXPECT_EQ(qn_scandir(t.path().c_str(), &list, all_entries, nullptr, QN_MODE_REMOTE), 0);
  EXPECT_EQ(list, reinterpret_cast<qn_direct **>(&n)); // untouched
  EXPECT_EQ(qn_scandir(t.file("missing").c_str(), &list, all_entries, nullptr, L), -1);
  EXPECT_EQ(list, nullptr);
  // A null list with a count of 0 must be accepted.
  free_qn_scandir(0, nullptr);
}

TEST(LocalLayer, DirectoryReading)
{
  TempDir t;
  write_file(t.file("one"), "");
  write_file(t.file("two"), "");
  qn_DIR *d = qn_opendir(t.path().c_str(), L);
  ASSERT_NE(d, nullptr);
  // Sets are used because the reading order is not defined. The names are copied at once, so
  // nothing depends on an entry after the next read.
  std::set<std::string> first, second;
  while (qn_dirent *e = qn_readdir(d, L))
    first.insert(e->d_name);
  // Without this the second pass would start at the end and find nothing.
  qn_rewinddir(d, L);
  while (qn_dirent *e = qn_readdir(d, L))
    second.insert(e->d_name);
  EXPECT_EQ(first, (std::set<std::string>{".", "..", "one", "two"}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(qn_closedir(d, L), 0);
  EXPECT_EQ(qn_opendir(t.file("missing").c_str(), L), nullptr);
}

} // namespace
