// The saved setups' line file on its own: whole lines of any length, the
// fields readers take, and the rewrite that leaves the old or the new file
// whole with the old one as the backup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_setup_file.h"
#include "qn_test_support.h"

namespace fsf = filter_setup_file;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

namespace {

TEST(FilterSetupFile, LinesAreReadWholeWithoutEmptyOnesAndWithALastOneWithoutNewline)
{
  TempDir dir("qnsetups");
  const std::string path = dir.file("init");
  // A value of 5000 characters shows up any reader that takes lines through a small fixed buffer,
  // since the line would come back cut or split in two.
  const std::string long_value(5000, 'v');
  write_file(path, "# a comment\n\nP.G.filter.a:\tTitle:\t" + long_value + "\t0\nno tab here\n\n\nlast\tline");
  std::vector<std::string> lines;
  ASSERT_TRUE(fsf::read_lines(path, &lines));
  // The text has seven pieces between newlines, three of them empty, so four lines remain. This is
  // an ASSERT because the checks below index the vector up to 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# a comment");
  EXPECT_EQ(lines[1], "P.G.filter.a:\tTitle:\t" + long_value + "\t0");
  EXPECT_EQ(lines[2], "no tab here");
  EXPECT_EQ(lines[3], "last\tline");
  EXPECT_FALSE(fsf::read_lines(dir.file("none"), &lines));
}

TEST(FilterSetupFile, ACopyKeepsDropsAndReplacesLinesAndEndsEveryOne)
{
  struct Case {
    std::string text;
    std::string copied;
  };
  // Lines "drop" go, lines "swap" become "swapped", the rest stay.
  const std::vector<Case> cases = {
      {"", ""},
      {"a\nb\n", "a\nb\n"},
      {"a\n\n\nb", "a\nb\n"},
      {"drop\na\ndrop\n", "a\n"},
      {"a\nswap\nb\nswap", "a\nswapped\nb\nswapped\n"},
      {"\n\ndrop", ""},
      {"x\tlong " + std::string(5000, 'x') + "\nlast", "x\tlong " + std::string(5000, 'x') + "\nlast\n"},
  };
  for (const Case &c : cases) {
    // The output starts non-empty, so the final comparison also proves that copy_lines appends to
    // the string instead of clearing it.
    std::string out = "kept:";
    // The callback gets each line without its newline, or the comparisons with "drop" and "swap"
    // would never match. In "a\nswap\nb\nswap" the last line has no newline, yet it is still
    // replaced and comes out as "swapped\n".
    fsf::copy_lines(c.text, &out, [](std::string_view l, std::string *r) {
      if (l == "drop")
        return fsf::DROP_LINE;
      if (l == "swap") {
        *r = "swapped";
        return fsf::REPLACE_LINE;
      }
      return fsf::KEEP_LINE;
    });
    EXPECT_EQ(out, "kept:" + c.copied) << c.text;
  }
}

TEST(FilterSetupFile, FieldsAndKeys)
{
  struct Case {
    std::string line;
    int n;
    bool found;
    std::string value;
  };
  // Fields count from 0 and are separated by tabs. The tab at the end of "k:\tModDate\t" opens a
  // field 2 that exists but is empty, while "k:\tlabel:\tvalue" has no field 3 at all. A line
  // without a tab does not even have a field 0.
  const std::vector<Case> cases = {
      {"k:\tlabel:\tvalue\t3", 0, true, "k:"},   {"k:\tlabel:\tvalue\t3", 2, true, "value"},
      {"k:\tlabel:\tvalue\t3", 3, true, "3"},    {"k:\tlabel:\tvalue", 3, false, ""},
      {"k:\tModDate\t", 2, true, ""},            {"no tab at all", 0, false, ""},
  };
  for (const Case &c : cases) {
    std::string_view f;
    EXPECT_EQ(fsf::field(c.line, c.n, &f), c.found) << c.line << " " << c.n;
    // The view is compared only when a field was found; its content after a failed lookup is not
    // part of what is tested.
    if (c.found) {
      EXPECT_EQ(std::string(f), c.value) << c.line << " " << c.n;
    }
  }
  EXPECT_EQ(std::string(fsf::first_field("no tab at all")), "");
  EXPECT_EQ(fsf::setup_key("Issues", "bugs", "mine"), "Issues.bugs.filter.mine:");
  EXPECT_EQ(fsf::setup_key("Issues", "bugs", ""), "Issues.bugs.filter:");
  // Tab, newline and carriage return in a setup name each become a blank, because left in the key
  // they would end the field or the line early.
  EXPECT_EQ(fsf::setup_key("Issues", "bugs", "a\tb\nc\rd"), "Issues.bugs.filter.a b c d:");
  EXPECT_EQ(fsf::label_key("Issues", "bugs"), "Issues.bugs.FILTER_LABEL:");
  EXPECT_EQ(fsf::default_key("Issues", "bugs"), "Issues.bugs.FILTER_DEFAULT:");
}

TEST(FilterSetupFile, TheFileNameCarriesTheQuarnUser)
{
  // getenv returns a pointer into the environment, which the setenv calls below may invalidate.
  // The value is therefore copied now, and the pointer serves afterwards only to tell unset from
  // set.
  const char *saved = getenv("QUARN_USER");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("QUARN_USER", "ann", 1);
  const std::string with_user = fsf::file_path();
  setenv("QUARN_USER", "", 1);
  const std::string empty_user = fsf::file_path();
  unsetenv("QUARN_USER");
  const std::string no_user = fsf::file_path();
  // The variable is restored before the expectations run. If it was unset at the start, the
  // unsetenv above has already put that back.
  if (saved != nullptr)
    setenv("QUARN_USER", keep.c_str(), 1);
  // Only the part from the last slash on is compared, so the result does not depend on the
  // directory that file_path chooses.
  EXPECT_EQ(with_user.substr(with_user.rfind('/')), "/.quarn-init.ann");
  EXPECT_EQ(empty_user.substr(empty_user.rfind('/')), "/.quarn-init");
  EXPECT_EQ(no_user, empty_user);
  EXPECT_EQ(fsf::backup_path(no_user), no_user + ".BAK");
}

TEST(FilterSetupFile, ARewriteKeepsTheOldFileAsTheBackupAndTheModeBits)
{
  TempDir dir("qnsetups");
  const std::string path = dir.file(".quarn-init");
  // The mode is given explicitly so that the check further down can tell whether the rewritten
  // file took over the old file's bits.
  write_file(path, "old\tbytes\nno newline at the end", 0600);
  write_file(path + ".BAK", "an older backup\n");
  ASSERT_EQ(fsf::rewrite(path, "new\tbytes\n", "save_filter_setup", " ...aborted."), 0);
  EXPECT_EQ(read_file(path), "new\tbytes\n");
  EXPECT_EQ(read_file(path + ".BAK"), "old\tbytes\nno newline at the end");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type, leaving the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(qntest::file_exists(path + ".TMP"));
  EXPECT_FALSE(qntest::file_exists(path + ".BAK.TMP"));

  // The next rewrite moves the backup on by one.
  ASSERT_EQ(fsf::rewrite(path, "newer\n", "save_filter_setup", " ...aborted."), 0);
  EXPECT_EQ(read_file(path), "newer\n");
  EXPECT_EQ(read_file(path + ".BAK"), "new\tbytes\n");
}

TEST(FilterSetupFile, PathsOfAnyLengthAreTakenWhole)
{
  TempDir dir("qnsetups");
  std::string home = dir.path();
  // Each round adds 29 characters, so the whole path passes 300 while every single name stays
  // short enough for the file system.
  while (home.size() < 300)
    home += "/a_rather_long_directory_name";
  qntest::make_dirs(home);
  const std::string path = home + "/.quarn-init";
  write_file(path, "old\n");
  ASSERT_EQ(fsf::rewrite(path, "new\n", "save_filter_setup", " ...aborted."), 0);
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(read_file(path + ".BAK"), "old\n");
}

TEST(FilterSetupFile, WithoutAFileAnEmptyBackupIsMadeButAnOlderOneStays)
{
  TempDir dir("qnsetups");
  const std::string path = dir.file(".quarn-init");
  ASSERT_EQ(fsf::rewrite(path, "first\n", "save_filter_setup", " ...aborted."), 0);
  EXPECT_EQ(read_file(path), "first\n");
  // Existence is asserted apart from the content, so the empty string below has to come from a
  // real, empty backup.
  ASSERT_TRUE(qntest::file_exists(path + ".BAK"));
  EXPECT_EQ(read_file(path + ".BAK"), "");

  // A backup that may hold the only copy of earlier setups is not emptied.
  unlink(path.c_str());
  write_file(path + ".BAK", "the only copy\n");
  ASSERT_EQ(fsf::rewrite(path, "again\n", "save_filter_setup", " ...aborted."), 0);
  EXPECT_EQ(read_file(path), "again\n");
  EXPECT_EQ(read_file(path + ".BAK"), "the only copy\n");
}

TEST(FilterSetupFile, AStepThatFailsChangesNothing)
{
  TempDir dir("qnsetups");
  const std::string path = dir.file(".quarn-init");
  write_file(path, "current\n");
  write_file(path + ".BAK", "previous\n");

  // No temporary can be made beside the file.
  qntest::make_dirs(path + ".TMP");
  // A directory now holds the name of the temporary, so opening it for writing fails even for
  // root, whom permission bits would not stop.
  testing::internal::CaptureStderr();
  EXPECT_EQ(fsf::rewrite(path, "lost\n", "modify_filter", " ...Filter modify operation aborted."), -1);
  std::string err = testing::internal::GetCapturedStderr();
  // The caller's name starts the message and the last argument becomes its second line, so each
  // setup operation reports a failure under its own name.
  EXPECT_NE(err.find("modify_filter: Unable to write file [" + path + "].\n ...Filter modify operation aborted."),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(path), "current\n");
  EXPECT_EQ(read_file(path + ".BAK"), "previous\n");
  // This frees the temporary's name again; otherwise the next rewrite would fail at the same step
  // and never reach the backup.
  rmdir((path + ".TMP").c_str());

  // No backup can be made: the backup's name is taken by a directory.
  unlink((path + ".BAK").c_str());
  // The inner directory keeps the backup's name occupied by a non-empty directory, which neither
  // rmdir nor a rename over it can replace.
  qntest::make_dirs(path + ".BAK/inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(fsf::rewrite(path, "lost\n", "delete_filter", " ...Filter delete operation aborted."), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("delete_filter: Unable to create temporary file [" + path +
                     ".BAK].\n ...Filter delete operation aborted."),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(path), "current\n");
  // A failure at the backup must also clear away temporaries, or they would stay beside the user's
  // file.
  EXPECT_FALSE(qntest::file_exists(path + ".TMP"));
  EXPECT_FALSE(qntest::file_exists(path + ".BAK.TMP"));

  // A home that does not exist cannot be written either.
  const std::string nowhere = dir.file("gone/.quarn-init");
  testing::internal::CaptureStderr();
  EXPECT_EQ(fsf::rewrite(nowhere, "lost\n", "save_filter_setup", " ...Filter save operation aborted."), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("save_filter_setup: Unable to write file [" + nowhere + "]."), std::string::npos) << err;
}

} // namespace
