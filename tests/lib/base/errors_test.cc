// Result codes and their messages, the fatal-signal report, checked
// allocation and blank trimming.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "qn_errors.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The raw string passes the backslashes to the regex engine. A match is a newline, a stamp such as
// "*****  2024/03/15,13:45:30 *****" and another newline.
const std::string Banner = R"(\n\*\*\*\*\*  \d{4}/\d{2}/\d{2},\d{2}:\d{2}:\d{2} \*\*\*\*\*\n)";

// Cuts the dated banner off the front, because its time changes from run to run and the text
// behind it can then be compared exactly. The match starts at offset 0, so its length is where the
// rest begins. Without a banner rest stays as it was, so callers assert on the result first.
bool starts_with_banner(const std::string &text, std::string &rest)
{
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("^" + Banner)))
    return false;
  rest = text.substr(static_cast<size_t>(m.length(0)));
  return true;
}

std::vector<std::string> lines_of(int code)
{
  std::vector<std::string> out;
  for (const char **l = qn_error_strings(code); *l != nullptr; l++)
    out.push_back(*l);
  return out;
}

// Returns what follows the first prefix on its line, or an empty string if prefix is absent:
// "child 4242\n" with prefix "child " gives "4242".
std::string line_after(const std::string &text, const std::string &prefix)
{
  size_t at = text.find(prefix);
  if (at == std::string::npos)
    return "";
  at += prefix.size();
  // Without a closing newline, find returns npos; the count npos - at then exceeds what is left
  // and substr stops at the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

} // namespace

TEST(ResultCodes, MessageLinesOfEveryCode)
{
  struct Row {
    int code;
    size_t count;
    const char *first;
    const char *last;
  } rows[] = {
    {800, 3, "A system level error has occurred sending information over a socket.", "local QUARN support team."},
    {801, 3, "A system level error has occurred receiving information over a socket.", "local QUARN support team."},
    {802, 2, "Communications between this program and QUARN server are confused.",
     "The data is not coming across the socket in the order expected!"},
    {803, 2, "Communications between this program and QUARN server are confused.",
     "I did not receive the data size I was anticipating."},
    {804, 3, "There appears to be nothing on the the socket I'm trying to read,", "on the other end has died."},
    {805, 2, "Try as I may, I can't seem to send any data over a socket.  I have", "no idea why this is happening."},
    {806, 2, "I've been asked to SEND zero bytes out on a socket?!", "That seems rather silly, don't you think."},
    {807, 2, "I've been asked to RECEIVE zero bytes from a socket?!", "That seems rather silly, don't you think."},
    {900, 3, "The necessary UNIX environment variables do not appear to be set.", "administrator for assistance."},
    {1000, 2, "I'm unable to find anything about the hostname you suggested for me to",
     "find a QUARN server running on.  Are you sure you're set up properly?!"},
    {1001, 3, "The host you are trying to connect to does not appear to be running the",
     "Check with your local QUARN administrator."},
    {1002, 2, "There seems to be some internal error with the program as it tries to",
     "establish a socket connection."},
    {1003, 1, "Your connection attempt to the database server has been refused.",
     "Your connection attempt to the database server has been refused."},
    {1004, 4, "There seems to be a problem using the defined ports to connect", " "},
    {1005, 4, "There seems to be a problem using the defined port to connect", " "},
    {1006, 3, "The host you are trying to connect to does not appear to be running the",
     "Check with your local QUARN administrator."},
  };
  for (const Row &row : rows) {
    std::vector<std::string> got = lines_of(row.code);
    // This check has to be fatal, since front and back are undefined on an empty vector.
    ASSERT_EQ(got.size(), row.count) << row.code;
    EXPECT_EQ(got.front(), row.first) << row.code;
    EXPECT_EQ(got.back(), row.last) << row.code;
  }
  // Codes 1001 and 1006 share their line count, first line and last line, so the table alone would
  // not notice one message standing in for the other; the middle line is checked as well.
  EXPECT_NE(lines_of(1006)[1].find("login manager"), std::string::npos);
  EXPECT_NE(lines_of(1005)[1].find("login manager"), std::string::npos);
}

TEST(ResultCodes, UnknownCodeGivesOneLine)
{
  // 0 and the end marker are no codes either.
  for (int code : {42, 0, -11111, 808}) {
    std::vector<std::string> got = lines_of(code);
    ASSERT_EQ(got.size(), 1u) << code;
    // This message carries its own newline, which is why the row for code 42 in the next test ends
    // in two.
    EXPECT_EQ(got[0], "QN_ERROR_STRINGS: Unknown error code: " + std::to_string(code) + "\n");
  }
}

TEST(ResultCodes, ErrorOutPrintsAndExitsWithTheCode)
{
  const std::string dashes = "\n\n--------------------------\a\n";
  // status is what the parent sees, the low eight bits of the exit code: 805 - 3 * 256 = 37 and
  // 900 - 3 * 256 = 132, while 42 fits as it is.
  struct Row {
    int code;
    int status;
    std::string rest;
  } rows[] = {
    {805, 37, dashes + "x\n\n" + "Try as I may, I can't seem to send any data over a socket.  I have\n" +
                  "no idea why this is happening.\n"},
    {900, 132, dashes + "x\n\n" + "The necessary UNIX environment variables do not appear to be set.\n" +
                   "Perhaps you are not sourcing the proper startup files.  Contact your QUARN\n" +
                   "administrator for assistance.\n"},
    {42, 42, dashes + "x\n\n" + "QN_ERROR_STRINGS: Unknown error code: 42\n\n"},
  };
  for (const Row &row : rows) {
    RunResult r = run({bin("qn_probe_fatal"), "out", std::to_string(row.code), "x"}, Env());
    EXPECT_EQ(r.status, row.status) << row.code;
    std::string rest;
    ASSERT_TRUE(starts_with_banner(r.err, rest)) << r.err;
    EXPECT_EQ(rest, row.rest) << row.code;
    EXPECT_EQ(r.out, "");
  }
}

TEST(FatalSignal, ReportKillsChildRemovesWorkDirAndExits255)
{
  struct Row {
    const char *how;
    int sig;
  } rows[] = {
    {"segv", SIGSEGV}, {"abort", SIGABRT}, {"bus", SIGBUS}, {"fpe", SIGFPE}, {"ill", SIGILL}, {"trap", SIGTRAP},
  };
  for (const Row &row : rows) {
    TempDir base;
    Env env;
    env.set("QUARN_TMP", base.path()).set("USER", "jdoe");
    Process p({bin("qn_probe_fatal"), "crash", row.how}, env);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait(20000)) << row.how;
    // A handled signal ends in an ordinary exit, unlike the core-setting test further down, which
    // expects death by the signal itself.
    EXPECT_EQ(p.exit_status(), 255) << row.how << "\n" << p.err();

    pid_t child = static_cast<pid_t>(atoi(line_after(p.out(), "child ").c_str()));
    // atoi gives 0 when the probe printed no child line, so the test stops here before a
    // meaningless pid is polled.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(wait_until([&] { return !pid_alive(child); }, 5000)) << row.how;
    std::string workdir = line_after(p.out(), "workdir ");
    // The name is built from QUARN_TMP, USER and the probe's pid, for example QNTMP_jdoe.4242.
    // Pinning it gives the two checks below their force, since a wrong path would be absent too.
    EXPECT_EQ(workdir, base.path() + "/QNTMP_jdoe." + std::to_string(p.pid()));
    EXPECT_FALSE(file_exists(workdir + "/QN_REMOTE")) << row.how;
    EXPECT_FALSE(file_exists(workdir)) << row.how;

    // Only the segv row pins the code. The others accept any integer, with a sign because codes of
    // signals sent by a process can be negative, such as SI_TKILL (-6) on Linux.
    std::string code = row.sig == SIGSEGV ? std::to_string(SEGV_ACCERR) : "-?[0-9]+";
    // This is a regex, so literal dots are escaped, and regex_match has to cover all of stderr:
    // one extra line of output fails the row.
    std::string expected = "\n\nA fatal exception has occurred in qn_probe_fatal!\n"
                           "Terminating the child process...\n"
                           "Quarn v5\\.4\n\n"
                           "Signal: " + std::to_string(row.sig) + "\tCode: " + code + "\n\n"
                           "Please contact your Quarn admin with this information\n"
                           "along with a detailed description of what you were doing\n"
                           "when this exception occurred\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.Thanks\\.\n\n";
    EXPECT_TRUE(std::regex_match(p.err(), std::regex(expected))) << row.how << "\n" << p.err();
  }
}

TEST(FatalSignal, OwnPidAsChildIsNotKilled)
{
  TempDir base;
  Env env;
  env.set("QUARN_TMP", base.path());
  Process p({bin("qn_probe_fatal"), "crash", "segv", "self"}, env);
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait(20000));
  EXPECT_EQ(p.exit_status(), 255);
  // The version line follows the heading directly, so the line about terminating the child must be
  // left out here.
  EXPECT_NE(p.err().find("A fatal exception has occurred in qn_probe_fatal!\nQuarn v5.4\n"), std::string::npos)
      << p.err();
  pid_t child = static_cast<pid_t>(atoi(line_after(p.out(), "child ").c_str()));
  EXPECT_TRUE(pid_alive(child));
}

TEST(FatalSignal, CoreSettingKeepsTheDefaultAction)
{
  TempDir base;
  Env env;
  env.set("QUARN_TMP", base.path()).set("USER", "jdoe").set("QUARN_CORE", "");
  // Under AddressSanitizer its own report would stand in for the default.
  std::string asan = env.get("ASAN_OPTIONS");
  // Appending with a colon keeps options that are already set: detect_leaks=0 becomes
  // detect_leaks=0:handle_segv=0.
  env.set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "handle_segv=0");
  Process p({bin("qn_probe_fatal"), "crash", "segv"}, env);
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.wait(20000));
  EXPECT_EQ(p.term_signal(), SIGSEGV);
  EXPECT_EQ(p.err().find("fatal exception"), std::string::npos) << p.err();
  // Killed without a handler: the child lives on and the directory stays.
  pid_t child = static_cast<pid_t>(atoi(line_after(p.out(), "child ").c_str()));
  EXPECT_TRUE(pid_alive(child));
  EXPECT_TRUE(file_exists(line_after(p.out(), "workdir ")));
}

TEST(CheckedAllocation, FailureEndsWith999)
{
  // 64 << 20 is 67108864 bytes, the same total as the calloc row's 65536 chunks of 1024. The
  // strdup row copies 2 << 20 = 2097152 characters, and its message repeats them in full.
  const std::string big = std::to_string(64 << 20);
  struct Row {
    const char *what;
    std::string message;
  } rows[] = {
    {"malloc", "qn_malloc: Died trying to get " + big + " bytes.\n"},
    {"calloc", "qn_calloc: Died trying to get 65536 chunks\n    of 1024 bytes each.\n"},
    {"realloc", "qn_realloc: Died trying to get " + big + " bytes.\n"},
    {"strdup", "qn_strdup: Unable to get the 2097152 bytes necessary\n    for the string '" +
                   std::string(2 << 20, 'x') + "'\n"},
  };
  for (const Row &row : rows) {
    RunResult r = run({bin("qn_probe_alloc_plain"), row.what}, Env());
    // 999 & 0xff is 231. Diagnostics are cut to 300 characters because the strdup message runs to
    // over two million; for the same reason the text below is compared inside EXPECT_TRUE, as
    // EXPECT_EQ would print both strings.
    EXPECT_EQ(r.status, 999 & 0xff) << row.what << "\n" << r.err.substr(0, 300);
    std::string rest;
    ASSERT_TRUE(starts_with_banner(r.err, rest)) << r.err.substr(0, 300);
    EXPECT_TRUE(rest == row.message) << row.what << ": " << rest.substr(0, 300);
    EXPECT_EQ(r.out, "limiting\n");
  }
}

TEST(CheckedAllocation, WrappersGiveUsableBlocks)
{
  // Given a null block, qn_realloc allocates one, and its bytes must be zero, which plain realloc
  // does not promise.
  char *z = static_cast<char *>(qn_realloc(nullptr, 16));
  EXPECT_EQ(std::string(z, 16), std::string(16, '\0'));
  z = static_cast<char *>(qn_realloc(z, 4));
  free(z);

  char *s = qn_strdup(nullptr);
  EXPECT_STREQ(s, "QN_STRDUP_WAS_PASSED_A_NULL_STRING!-----?!");
  free(s);
  EXPECT_EQ(qn_strdup2(nullptr), nullptr);
  s = qn_strdup2("abc");
  EXPECT_STREQ(s, "abc");
  free(s);

  // Zero-sized requests still give a block to free.
  for (void *p : {qn_malloc(0), qn_calloc(0, 8), qn_calloc(8, 0)}) {
    // C lets malloc and calloc return null for a size of zero, so a non-null block is a promise of
    // the wrappers.
    EXPECT_NE(p, nullptr);
    free(p);
  }
}

// Blanks and control bytes below 0x20 go, while 0x7f and the high bytes stay. The rows with 0xe9,
// 0xa0 and 0xff matter where char is signed: such bytes are negative there, and a plain comparison
// with a blank would trim them.
TEST(BlankTrimming, TrimsControlBytesAndSpacesOnly)
{
  struct Row {
    const char *name;
    std::string text;
    std::string right;     // after qn_strlen2
    std::string both;      // after left_justify
  } rows[] = {
    {"mixed", "  \t abc \n", "  \t abc", "abc"},
    {"blanks only", "   ", "", ""},
    {"empty", "", "", ""},
    {"inner blanks stay", " a b ", " a b", "a b"},
    {"control bytes", std::string("\x01\x1f x\x7f\r", 6), std::string("\x01\x1f x\x7f", 5), "x\x7f"},
    {"accented letters stay", "\xe9t\xe9 \xe9 ", "\xe9t\xe9 \xe9", "\xe9t\xe9 \xe9"},
    {"high bytes lead", "\xa0\xff" "b", "\xa0\xff" "b", "\xa0\xff" "b"},
  };
  for (const Row &row : rows) {
    // Both functions edit the buffer in place, so each gets its own copy.
    std::string a = row.text, b = row.text;
    int n = qn_strlen2(a.data());
    // c_str stops at the terminator the function wrote, while the std::string keeps its old size.
    // "  \t abc \n" has 9 bytes: qn_strlen2 cuts it to 7 and returns 7, and left_justify leaves
    // "abc" and returns 3.
    EXPECT_EQ(std::string(a.c_str()), row.right) << row.name;
    EXPECT_EQ(n, static_cast<int>(row.right.size())) << row.name;
    n = left_justify(b.data());
    EXPECT_EQ(std::string(b.c_str()), row.both) << row.name;
    EXPECT_EQ(n, static_cast<int>(row.both.size())) << row.name;
  }
  EXPECT_EQ(qn_strlen2(nullptr), 0);
  EXPECT_EQ(left_justify(nullptr), 0);
}
