// The version-store tool as the server runs it: the site script that names
// the tool, run per group and again after a failure; the option pieces; and
// the layout commands, whose every value a recording stand-in tool must
// receive as one argument, unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_log.h"
#include "qn_dirs.h"
#include "qn_shell_quote.h"
#include "qn_test_support.h"
#include "vcs_tool.h"

using namespace qntest;

namespace {

// The stand-in site script: notes each run with the group it was run for,
// then names the tool, unless told to fail.
const char *kScript =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$QUARN_GROUP\" >> \"$REC/runs\"\n"
    "if [ -e \"$REC/fail\" ]; then echo 'no tool today'; exit 1; fi\n"
    "printf '%s\\n' \"$TOOL\"\n";

// The recording tool: each call's group and arguments, each ended by a NUL
// byte, in call.<n>; "vcs_dir" prints what the test put in vcs_dir.out.
const char *kTool =
    "#!/bin/sh\n"
    "i=$(cat \"$REC/count\" 2>/dev/null || echo 0); i=$((i + 1)); echo $i > \"$REC/count\"\n"
    "{ printf 'GROUP=%s\\0' \"$QUARN_GROUP\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$REC/call.$i\"\n"
    "if [ \"$1\" = vcs_dir ]; then cat \"$REC/vcs_dir.out\"; fi\n"
    "exit 0\n";

// Takes the text up to each NUL as one part, so an empty argument stays as an empty string and
// newlines inside an argument survive. Text after the last NUL is dropped; "a\0\0" gives "a" and
// "".
std::vector<std::string> split_nul(const std::string &text)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

// The environment set here belongs to the whole process, and the code under test remembers the
// tool path of the last group. Each test that runs layout commands therefore uses group names of
// its own, so that a path into an earlier test's directory is not taken up again.
class VcsTool : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Every path below holds characters the shell would act on.
    root = t.file("it's a $root `x`");
    home = root + "/home";
    rec = root + "/rec";
    // The dollar sign, quotes and backquotes are literal parts of the file name. Unless a command
    // line quotes this path, the shell splits or expands it and the tool is not found.
    tool = root + "/tool dir/it's \"the\" `tool` $1";
    for (const std::string &d : {home + "/scripts", root + "/universe/DOMAIN_01", root + "/license",
                                 root + "/tmp", rec, root + "/tool dir"})
      make_dirs(d);
    write_file(home + "/scripts/qn_vcs", kScript, 0755);
    write_file(tool, kTool, 0755);
    setenv("QUARN_HOME", home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (root + "/universe").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    setenv("REC", rec.c_str(), 1);
    setenv("TOOL", tool.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    create_log_file();
  }
  // SetUp creates DOMAIN_01 but no group directory below it; the recording tool only notes this
  // path as text and never opens it.
  std::string archive(const std::string &group) const { return root + "/universe/DOMAIN_01/" + group + "/Archive"; }
  // Lists the groups the site script was run for, oldest first. The script notes the run before it
  // looks for the fail file, so failed runs count too; no file yet means no runs.
  std::vector<std::string> runs() const
  {
    std::vector<std::string> r;
    std::string text = file_exists(rec + "/runs") ? read_file(rec + "/runs") : "";
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      r.push_back(text.substr(start, end - start));
    return r;
  }
  // The tool numbers its own calls from 1 in the count file, so a missing file means it was never
  // reached.
  int calls() const { return file_exists(rec + "/count") ? std::stoi(read_file(rec + "/count")) : 0; }
  // The group and arguments of the n-th call of the tool.
  std::vector<std::string> call(int n) const { return split_nul(read_file(rec + "/call." + std::to_string(n))); }
  TempDir t;
  std::string root, home, rec, tool;
};

// Only the last group's path is kept: the second vt_g1 command adds no run, while going to vt_g2
// and back to vt_g1 runs the script each time.
TEST_F(VcsTool, ScriptRunsOncePerGroupAndAgainAfterAFailure)
{
  EXPECT_EQ(vcs_rmdir("vt_g1", archive("vt_g1").c_str(), "f"), 0);
  EXPECT_EQ(vcs_rmdir("vt_g1", archive("vt_g1").c_str(), "f"), 0);
  EXPECT_EQ(runs(), (std::vector<std::string>{"vt_g1"}));
  EXPECT_EQ(vcs_rmdir("vt_g2", archive("vt_g2").c_str(), "f"), 0);
  EXPECT_EQ(runs(), (std::vector<std::string>{"vt_g1", "vt_g2"}));
  // Children of the server see the group of the last command.
  ASSERT_EQ(calls(), 3);
  EXPECT_EQ(call(2)[0], "GROUP=vt_g1");
  EXPECT_EQ(call(3)[0], "GROUP=vt_g2");

  // From here the script prints a message and exits with 1, until the file is removed.
  write_file(rec + "/fail", "");
  EXPECT_EQ(vcs_rmdir("vt_g2", archive("vt_g2").c_str(), "f"), 0) << "the known path is kept";
  // 127 is the status a shell gives for a command it cannot find. The call count stays at 4, the
  // fourth being the vt_g2 command above, so the tool was not reached. A failure is not
  // remembered: the next command runs the script again.
  EXPECT_EQ(vcs_rmdir("vt_g1", archive("vt_g1").c_str(), "f"), 127);
  EXPECT_EQ(vcs_rmdir("vt_g1", archive("vt_g1").c_str(), "f"), 127);
  EXPECT_EQ(calls(), 4);
  std::string log = read_file(log_filename());
  // The newline that echo adds is logged as part of the script's output, hence the line break
  // before the closing quote.
  EXPECT_NE(log.find("\n****- 'no tool today\n'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("'" VCS_PATH_FAILURE_TEXT "'"), std::string::npos) << log;

  remove((rec + "/fail").c_str());
  EXPECT_EQ(vcs_rmdir("vt_g1", archive("vt_g1").c_str(), "f"), 0);
  // The last three vt_g1 entries are the two failed runs and the one that succeeded; the vt_g2
  // command given during the failure added none.
  EXPECT_EQ(runs(), (std::vector<std::string>{"vt_g1", "vt_g2", "vt_g1", "vt_g1", "vt_g1"}));
  EXPECT_EQ(calls(), 5);
}

TEST_F(VcsTool, ScriptOutputDecidesThePath)
{
  // The slash and the letters make exactly VCS_PATH_MAX characters, the longest path accepted; one
  // of the rows below adds a single x to go over.
  const std::string long_path = "/" + std::string(VCS_PATH_MAX - 1, 'p');
  struct Row {
    std::string name;
    std::string body;
    std::string path;
  };
  const Row rows[] = {
      {"a path and a newline", "printf '/opt/tool\\n'", "/opt/tool"},
      {"a path without newline", "printf '/opt/tool'", "/opt/tool"},
      {"the longest path", "printf '%s\\n' " + long_path, long_path},
      {"nothing", "exit 0", VCS_PATH_FAILURE_TEXT},
      {"one character too many", "printf '%s\\n' " + long_path + "x", VCS_PATH_FAILURE_TEXT},
      {"far too much", "yes /opt/tool | head -c 100000", VCS_PATH_FAILURE_TEXT},
      {"a path, then a failure", "printf '/opt/tool\\n'; exit 1", VCS_PATH_FAILURE_TEXT},
  };
  // Every call must run the script afresh, since each row replaces it and expects its own result.
  // A non-zero exit outweighs a usable path already printed.
  for (const Row &r : rows) {
    write_file(home + "/scripts/qn_vcs", "#!/bin/sh\n" + r.body + "\n", 0755);
    EXPECT_EQ(std::string(set_vcs_path()), r.path) << r.name;
  }
}

TEST_F(VcsTool, ToolGetsEachValueAsOneArgumentUnchanged)
{
  const std::string a = archive("vt_args");
  const std::string canary = root + "/ran";
  const std::string odd = "it's \"odd\" $HOME `touch " + canary + "` $(touch " + canary + ") \\ ;x\ny";
  struct Row {
    const char *name;
    int result;
    std::vector<std::string> argv;
  };
  // The commands run while this table is being built. A braced list is evaluated from left to
  // right, so the first row is call 1 and the fifth is call 5; the loop below relies on that
  // order.
  const Row rows[] = {
      {"rename", vcs_rename("vt_args", a.c_str(), ("new " + odd).c_str(), odd.c_str(), 0),
       {"-d", a, "-n", "new " + odd, "ren", odd}},
      {"folder rename", vcs_rename("vt_args", a.c_str(), "b c", "a'b", 1), {"-d", a, "-n", "b c", "ren_folder", "a'b"}},
      {"folder removal", vcs_rmdir("vt_args", a.c_str(), odd.c_str()), {"-d", a, "rmdir", odd}},
      {"move", vcs_mv("vt_args", a.c_str(), "base $dir", ("/dest " + odd).c_str(), "x`y`"),
       {"-d", a, "-p", "base $dir", "-n", "/dest " + odd, "mv", "x`y`"}},
      {"copy", vcs_cp("vt_args", a.c_str(), ".", "d'e", "f g"), {"-d", a, "-p", ".", "-n", "d'e", "cp", "f g"}},
  };
  int n = 0;
  for (const Row &r : rows) {
    n++;
    EXPECT_EQ(r.result, 0) << r.name;
    std::vector<std::string> want{"GROUP=vt_args"};
    want.insert(want.end(), r.argv.begin(), r.argv.end());
    EXPECT_EQ(call(n), want) << r.name;
  }

  // The option pieces of the daemon's command lines: a title keeps one
  // backslash before each of $ ` " and \ on its way to the tool.
  std::string line = shell_quote(tool.c_str()) + vcs_arg(VCS_ARG_TITLE, "a\"b $c `d` \\e");
  line += vcs_arg(VCS_ARG_REV, "1.3");
  // An empty revision yields just a space, so no -R shows up among the arguments expected below.
  line += vcs_arg(VCS_ARG_REV2, "");
  line += vcs_arg(VCS_ARG_STORE, "s'v");
  line += " get " + shell_quote(odd.c_str());
  EXPECT_EQ(do_cmd(line.c_str()), 0);
  EXPECT_EQ(call(n + 1), (std::vector<std::string>{"GROUP=vt_args", "-t", "a\\\"b \\$c \\`d\\` \\\\e", "-r", "1.3",
                                                   "-V", "s'v", "get", odd}));
  EXPECT_FALSE(file_exists(canary));
}

// A null value or an unknown kind gives an empty piece, not a null pointer; null is kept for a
// value that does not fit.
TEST(VcsArg, OptionPieces)
{
  struct Row {
    int kind;
    const char *value;
    const char *text;
  };
  // Titles are escaped twice. For a"b the piece holds three backslashes before the quote; inside
  // double quotes the shell turns them into one backslash and the quote, so the tool receives
  // a\"b.
  const Row rows[] = {
      {VCS_ARG_NEW_NAME, "a/b.c", " -n 'a/b.c'"},
      {VCS_ARG_NEW_NAME, "it's", " -n 'it'\\''s'"},
      {VCS_ARG_BASE, ".", " -p '.'"},
      {VCS_ARG_STORE, "v", " -V 'v'"},
      {VCS_ARG_TITLE, "a\"b", " -t \"a\\\\\\\"b\""},
      {VCS_ARG_TITLE, "$`\\", " -t \"\\\\\\$\\\\\\`\\\\\\\\\""},
      {VCS_ARG_TITLE, "plain title", " -t \"plain title\""},
      {VCS_ARG_REV, "1.3", " -r  '1.3'"},
      {VCS_ARG_REV, "", " "},
      {VCS_ARG_REV2, "2.1", " -R  '2.1'"},
      {VCS_ARG_REV2, "", " "},
      {VCS_ARG_NEW_NAME, nullptr, ""},
      {VCS_ARG_TITLE, nullptr, ""},
      {6, "x", ""},
      {-1, "x", ""},
  };
  for (const Row &r : rows) {
    const char *got = vcs_arg(r.kind, r.value);
    ASSERT_NE(got, nullptr) << r.kind;
    EXPECT_EQ(std::string(got), r.text) << r.kind << " " << (r.value ? r.value : "NULL");
  }
  // Pieces of different kinds live side by side.
  const char *n = vcs_arg(VCS_ARG_NEW_NAME, "one");
  // Both pointers are compared only after this second call, so a buffer shared by the two kinds
  // would spoil the first piece.
  const char *p = vcs_arg(VCS_ARG_BASE, "two");
  EXPECT_STREQ(n, " -n 'one'");
  EXPECT_STREQ(p, " -p 'two'");
}

TEST(VcsArg, PieceThatWouldNotFitIsRefusedNeverCut)
{
  // Kinds 4 and 5 hold 31 characters: " -r  '" and "'" leave 24 for the value.
  EXPECT_STREQ(vcs_arg(VCS_ARG_REV, std::string(24, '1').c_str()), (" -r  '" + std::string(24, '1') + "'").c_str());
  EXPECT_EQ(vcs_arg(VCS_ARG_REV, std::string(25, '1').c_str()), nullptr);
  EXPECT_EQ(vcs_arg(VCS_ARG_REV2, std::string(25, '1').c_str()), nullptr);
  // A title grows by its escapes; 511 characters fit.
  EXPECT_EQ(strlen(vcs_arg(VCS_ARG_TITLE, std::string(126, '$').c_str())), 510u);
  // Each $ becomes four characters and the option with its quotes takes six: 126 give 504 + 6 =
  // 510, which fits, while 127 give 514, which is over 511.
  EXPECT_EQ(vcs_arg(VCS_ARG_TITLE, std::string(127, '$').c_str()), nullptr);
  EXPECT_EQ(vcs_arg(VCS_ARG_TITLE, std::string(600, 'a').c_str()), nullptr);
  // Kinds 0 to 2 hold 4095 characters: " -n '" and "'" leave 4089.
  EXPECT_EQ(strlen(vcs_arg(VCS_ARG_NEW_NAME, std::string(4089, 'a').c_str())), 4095u);
  EXPECT_EQ(vcs_arg(VCS_ARG_NEW_NAME, std::string(4090, 'a').c_str()), nullptr);
  // A quote inside a value costs three more characters.
  EXPECT_EQ(vcs_arg(VCS_ARG_BASE, (std::string(4086, 'a') + "'").c_str()), nullptr);
}

TEST_F(VcsTool, CommandLineLongerThanItsBufferIsRefusedAndNotRun)
{
  const std::string a = archive("vt_long");
  // "<tool> -d <archive> rmdir <folder>", every value quoted.
  const size_t fixed = shell_quote(tool.c_str()).size() + 4 + shell_quote(a.c_str()).size() + 7 + 2;
  // Both sides are unsigned, so a longer temporary path would make the subtraction below wrap to a
  // huge length; the test stops here instead.
  ASSERT_LT(fixed, static_cast<size_t>(VCS_CMD_LINE_MAX));
  // The letter f needs no escaping, so the whole line comes to exactly VCS_CMD_LINE_MAX
  // characters.
  const std::string fits(VCS_CMD_LINE_MAX - fixed, 'f');
  EXPECT_EQ(vcs_rmdir("vt_long", a.c_str(), fits.c_str()), 0);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(call(1).back(), fits);

  EXPECT_EQ(vcs_rmdir("vt_long", a.c_str(), (fits + "f").c_str()), VCS_CMD_REFUSED);
  // 2000 characters fit the -n piece, which has room for 4089, but make the whole line too long.
  EXPECT_EQ(vcs_rename("vt_long", a.c_str(), std::string(2000, 'n').c_str(), "x", 0), VCS_CMD_REFUSED);
  // 5000 characters do not even fit the piece, so this is refused before a line is put together
  // and is logged with a different message.
  EXPECT_EQ(vcs_mv("vt_long", a.c_str(), ".", std::string(5000, 'd').c_str(), "x"), VCS_CMD_REFUSED);
  EXPECT_EQ(calls(), 1);
  const std::string log = read_file(log_filename());
  EXPECT_NE(log.find("vcs_rmdir(): command line of 1024 characters refused; at most 1023"), std::string::npos) << log;
  EXPECT_NE(log.find("vcs_mv(): a value does not fit its option; command not run"), std::string::npos) << log;
}

TEST_F(VcsTool, StoreDirectoryIsTheFirstLineThatIsNotEmpty)
{
  const char *name = nullptr;
  // The two empty lines are skipped, STORE is taken and the line after it is ignored.
  write_file(rec + "/vcs_dir.out", "\n\nSTORE\nmore\n");
  ASSERT_EQ(vcs_archive_str("vt_dir", &name, "new_folder"), 0);
  EXPECT_STREQ(name, "STORE");
  // The third parameter, "new_folder", is not passed on to the tool.
  EXPECT_EQ(call(1), (std::vector<std::string>{"GROUP=vt_dir", "vcs_dir"}));

  write_file(rec + "/vcs_dir.out", "\n\n");
  EXPECT_EQ(vcs_archive_str("vt_dir", &name, "new_folder"), 1);
  // A name of 5000 characters is refused with 1 rather than cut short, the same result as output
  // with only empty lines.
  write_file(rec + "/vcs_dir.out", std::string(5000, 's') + "\n");
  EXPECT_EQ(vcs_archive_str("vt_dir", &name, "new_folder"), 1);
}

} // namespace
