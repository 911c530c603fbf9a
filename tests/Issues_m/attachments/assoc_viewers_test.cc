// The user's viewer associations on their own: the file's reader, its
// writer and the list's operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assoc_viewers.h"
#include "qn_dirs.h"

namespace {

// The program reads HOME once, so every test of one process shares a home
// directory; each test has its own QUARN_USER and so its own file.
std::string home_dir()
{
  static std::string home;
  // Only the first call creates the directory and sets HOME; later calls return the same path.
  if (home.empty()) {
    char tmpl[] = "/tmp/qn_assoc_XXXXXX";
    home = mkdtemp(tmpl);
    setenv("HOME", home.c_str(), 1);
    // Registered after the static string is built, so at exit it runs before that string is
    // destroyed and may still call home_dir().
    atexit([] { std::filesystem::remove_all(home_dir()); });
  }
  return home;
}

// Gives each test its own association file and an empty list. The list is global to the process,
// so it is cleared on both sides of a test.
class AssocViewers : public ::testing::Test {
protected:
  void SetUp() override
  {
    user_ = std::string("u") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Called for its effect: HOME must be set before the code under test reads it for the first
    // time.
    home_dir();
    setenv("QUARN_USER", user_.c_str(), 1);
    setenv("USER", "tester", 1);
    path_ = home_dir() + "/.qnAssocViewers." + user_;
    clearAssocViewerList();
  }
  void TearDown() override { clearAssocViewerList(); }

  void write(const std::string &text)
  {
    // The temporary stream closes at the end of this statement, so the text is on disk when the
    // caller goes on to load it.
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const
  {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Copies the global list into pairs for comparison and checks the rule that a null entry follows
  // the last viewer. A list that was never allocated also passes.
  std::vector<std::pair<std::string, std::string>> loaded() const
  {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < gnNumViewers; i++)
      out.emplace_back(gaAssocViewerList[i]->maFileExtension, gaAssocViewerList[i]->maAssocViewer);
    EXPECT_EQ(gaAssocViewerList == nullptr ? nullptr : gaAssocViewerList[gnNumViewers], nullptr);
    return out;
  }
  std::string lookup(const char *ext)
  {
    // Any nonzero result is shown as "-". The preset text would surface if the lookup reported
    // success without filling the buffer.
    char v[QN_ASSOC_TEXT_SIZE] = "unchanged";
    return lookupAssocViewer(ext, v) == 0 ? v : "-";
  }

  std::string user_, path_;
};

std::string header_of(const std::string &path)
{
  return "# FILE: " + path + "\n";
}

// Eight lines that follow the FILE line and the time stamp, so a stored file with no associations
// has ten lines.
const char Rest_of_header[] = "#\n# ------------------------------\n#\n# Required format:\n"
                              "# <file extension> <TAB> <Viewer executable or command>\n#\n"
                              "# ------------------------------\n#\n";

TEST_F(AssocViewers, ThePathIsTheHomeFileWithTheUserNamedWhenSet)
{
  // The caller owns the returned string and frees it. An empty QUARN_USER drops the name and the
  // dot before it.
  char *p = getAssocViewerFilename();
  EXPECT_EQ(std::string(p), path_);
  free(p);
  setenv("QUARN_USER", "", 1);
  p = getAssocViewerFilename();
  EXPECT_EQ(std::string(p), home_dir() + "/.qnAssocViewers");
  free(p);
}

TEST_F(AssocViewers, TheReaderTakesTheFirstLineOfAnExtensionAndSkipsWhatHoldsNoAssociation)
{
  std::string long_line = "long\t" + std::string(5000, 'v');
  // Leading tabs are skipped and the next tab ends the extension, so "view -a\tb c" keeps its
  // inner tab. The second pdf line loses to the first, and lines lacking either part are dropped.
  // The 5000 and 4200 character lines must vanish whole: no tail such as "after" may turn into an
  // entry. A carriage return is cut off, and the last line counts without a newline.
  write("# a comment\tpdf\tcommented\n"
        "\n"
        "pdf\txpdf -q\n"
        "pdf\tother\n"
        "\t\ttxt\tview -a\tb c\n"
        "notab\n"
        "empty\t\n"
        "\tnoext\n" +
        long_line + "\n" + std::string(4200, 'w') + "\tafter\n" +
        "doc\tlowriter\r\n"
        "one\tz\n"
        "DEFAULT\tfallback\n"
        "last\tno newline at the end");
  ASSERT_EQ(loadAssocViewerList(), 0);
  std::vector<std::pair<std::string, std::string>> want = {
      {"pdf", "xpdf -q"}, {"txt", "view -a\tb c"}, {"doc", "lowriter"},
      {"one", "z"},       {"DEFAULT", "fallback"},  {"last", "no newline at the end"}};
  EXPECT_EQ(loaded(), want);
  // DEFAULT is the fifth entry kept, hence index 4; the flag marks it apart from ordinary
  // extensions such as pdf.
  EXPECT_EQ(gaAssocViewerList[4]->mnIsDefaultViewer, 1);
  EXPECT_EQ(gaAssocViewerList[0]->mnIsDefaultViewer, 0);

  EXPECT_EQ(lookup("pdf"), "xpdf -q");
  EXPECT_EQ(lookup("doc"), "lowriter");
  EXPECT_EQ(lookup("PDF"), "-") << "case matters";
  // The entry "one" stays in the list and is stored again, although lookup passes over it.
  EXPECT_EQ(lookup("one"), "-") << "a one-character viewer is ignored";
  EXPECT_EQ(lookup("long"), "-");
  EXPECT_EQ(lookup(""), "-");
  // The viewer passed in does not decide the result: pdf is redundant even with "x", as it has a
  // usable viewer, while "one" is not, as its viewer is too short.
  EXPECT_EQ(entryIsRedundant("pdf", "x"), 1);
  EXPECT_EQ(entryIsRedundant("one", "x"), 0);
  EXPECT_EQ(entryIsRedundant("", "x"), 1);

  // Storing writes the header and the first line of each extension only.
  ASSERT_EQ(storeAssocViewerList(), 0);
  std::string text = read();
  std::regex stamp("# Updated \\[\\d{4}/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d\\] by user \\[tester\\]\n");
  // Cuts out the second line with its newline. It holds the current time, so it is matched by
  // pattern and then reused in the exact comparison of the whole file.
  std::string line2 = text.substr(header_of(path_).size(), text.find('\n', header_of(path_).size()) + 1 -
                                                               header_of(path_).size());
  EXPECT_TRUE(std::regex_match(line2, stamp)) << line2;
  EXPECT_EQ(text, header_of(path_) + line2 + Rest_of_header +
                      "pdf\txpdf -q\ntxt\tview -a\tb c\ndoc\tlowriter\none\tz\nDEFAULT\tfallback\n"
                      "last\tno newline at the end\n");
  ASSERT_EQ(loadAssocViewerList(), 0);
  EXPECT_EQ(loaded(), want);
}

TEST_F(AssocViewers, UpdatesAndRemovalsReachTheFileAndTheLastRemovalStays)
{
  EXPECT_EQ(loadAssocViewerList(), 0) << "no file yet";
  EXPECT_EQ(gnNumViewers, 0);
  EXPECT_EQ(updateAssocViewerList("pdf", "xpdf"), 0);
  // 1 means the same pair was already there; 0 means the list changed. Empty or null arguments
  // give -1.
  EXPECT_EQ(updateAssocViewerList("pdf", "xpdf"), 1);
  EXPECT_EQ(updateAssocViewerList("png", "feh"), 0);
  EXPECT_EQ(updateAssocViewerList("pdf", "evince"), 0) << "another viewer replaces the association";
  EXPECT_EQ(updateAssocViewerList("", "x"), -1);
  EXPECT_EQ(updateAssocViewerList("x", ""), -1);
  EXPECT_EQ(updateAssocViewerList(nullptr, "x"), -1);
  ASSERT_EQ(storeAssocViewerList(), 0);
  ASSERT_EQ(loadAssocViewerList(), 0);
  // The replaced pdf entry keeps its place ahead of png.
  std::vector<std::pair<std::string, std::string>> want = {{"pdf", "evince"}, {"png", "feh"}};
  EXPECT_EQ(loaded(), want);

  // An unknown extension gives 1, an empty one -1.
  EXPECT_EQ(removeAssocViewerListEntry("gif"), 1);
  EXPECT_EQ(removeAssocViewerListEntry(""), -1);
  EXPECT_EQ(removeAssocViewerListEntry("pdf"), 0);
  EXPECT_EQ(lookup("pdf"), "-");
  EXPECT_EQ(lookup("png"), "feh");
  ASSERT_EQ(storeAssocViewerList(), 0);
  EXPECT_EQ(removeAssocViewerListEntry("png"), 0);
  EXPECT_EQ(gnNumViewers, 0);
  // An empty list must still be written. If the store were skipped, the file would keep png from
  // the store before and the next load would bring it back.
  ASSERT_EQ(storeAssocViewerList(), 0);
  std::string text = read();
  // The search starts at the character before the final newline, so the newline it finds ends the
  // previous line. The equality holds only if the last line is one character long.
  EXPECT_EQ(text.rfind('\n', text.size() - 2) + 1, text.size() - 2) << "the last line is the header's '#'";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
  ASSERT_EQ(loadAssocViewerList(), 0);
  EXPECT_EQ(gnNumViewers, 0) << "a removed association does not come back at the next start";
}

TEST_F(AssocViewers, AFailedStoreReportsTheOpenMessageAndAPlantedLinkIsReplacedNotFollowed)
{
  // A file elsewhere that a link at the association file's name points to.
  std::string other = home_dir() + "/other." + user_;
  std::ofstream(other) << "keep me\n";
  ASSERT_EQ(symlink(other.c_str(), path_.c_str()), 0);
  ASSERT_EQ(updateAssocViewerList("pdf", "xpdf"), 0);
  ASSERT_EQ(storeAssocViewerList(), 0);
  std::ifstream o(other);
  std::string kept;
  std::getline(o, kept);
  EXPECT_EQ(kept, "keep me");
  struct stat st;
  // lstat examines the name itself; stat would follow a link and report a regular file in either
  // case.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A directory that does not exist.
  setenv("QUARN_USER", (user_ + "/nodir").c_str(), 1);
  testing::internal::CaptureStderr();
  // The path now runs through path_, which is a regular file by this point, so nothing can be
  // opened below it.
  EXPECT_EQ(storeAssocViewerList(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("storeAssocViewerList(): ERROR opening assoc viewer file [" + path_ + "/nodir]"), std::string::npos)
      << err;
  EXPECT_EQ(lookup("pdf"), "xpdf") << "the list stays in memory";
}

TEST_F(AssocViewers, AnUnreadableFileLeavesTheListEmpty)
{
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0); // opens, but cannot be read as lines
  // Puts an entry in memory first, so the zero count below shows that loading discards the old
  // list even when nothing can be read.
  ASSERT_EQ(updateAssocViewerList("pdf", "xpdf"), 0);
  EXPECT_EQ(loadAssocViewerList(), 0);
  EXPECT_EQ(gnNumViewers, 0);
  rmdir(path_.c_str());
}

TEST(AssocViewersWithoutHome, NothingLoadsAndStoringReportsTheOpenMessage)
{
  // The variable separates the two roles: the parent starts the copy, collects its error output
  // and returns, while the copy skips this block and runs the checks at the end.
  if (getenv("QN_ASSOC_CHILD") == nullptr) {
    // The home directory is read once per process: the case runs in a
    // fresh copy of this program without HOME.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], 2);
      unsetenv("HOME");
      unsetenv("QUARN_USER");
      // Without this mark the new copy would take the parent's branch too and start copies without
      // end.
      setenv("QN_ASSOC_CHILD", "1", 1);
      execl("/proc/self/exe", "assoc", "--gtest_filter=AssocViewersWithoutHome.*", static_cast<char *>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers, one of which would remove the
      // home directory the parent still uses.
      _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see the end of the
    // stream.
    close(fds[1]);
    std::string err;
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
      err.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The copy exits with 0 only if its own expectations held, so this carries its result over to
    // the parent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_NE(err.find("storeAssocViewerList(): ERROR opening assoc viewer file [-NO_HOME_DIR-/.qnAssocViewers]"),
              std::string::npos)
        << err;
    return;
  }
  char *p = getAssocViewerFilename();
  EXPECT_STREQ(p, "-NO_HOME_DIR-/.qnAssocViewers");
  free(p);
  EXPECT_EQ(loadAssocViewerList(), 0);
  EXPECT_EQ(gnNumViewers, 0);
  ASSERT_EQ(updateAssocViewerList("pdf", "xpdf"), 0);
  // Fails because the placeholder directory does not exist; the message goes to the pipe, where
  // the parent looks for it.
  EXPECT_EQ(storeAssocViewerList(), 1);
  clearAssocViewerList();
}

TEST(FindFileExtension, TheTextAfterTheLastDotOfTheFileName)
{
  // Result 0 means a dot was found in the last path component, 1 an empty or null path, and 2 no
  // dot there. Dots in directory names do not count: "dir.d/file" gives 2. "ends." gives 0 with an
  // empty extension.
  struct Case {
    const char *path;
    int rc;
    const char *ext;
  } cases[] = {
      {"/tmp/QN_READONLY_ATTACH_1_2_x.pdf", 0, "pdf"},
      {"a.tar.gz", 0, "gz"},
      {"dir.d/file", 2, nullptr},
      {"/tmp/qnlocal.Xy12/QN_READONLY_ATTACH_1_2_noext", 2, nullptr},
      {"dir.d/file.txt", 0, "txt"},
      {"ends.", 0, ""},
      {"noext", 2, nullptr},
      {"", 1, nullptr},
      {nullptr, 1, nullptr},
  };
  for (const Case &c : cases) {
    // The preset text makes the "ends." case prove that an empty string is really written.
    char ext[QN_ASSOC_TEXT_SIZE] = "untouched";
    EXPECT_EQ(findFileExtension(c.path, ext), c.rc) << (c.path ? c.path : "NULL");
    if (c.ext != nullptr) {
      EXPECT_STREQ(ext, c.ext);
    }
  }
}

} // namespace
