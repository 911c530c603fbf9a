// The remote file service of the real issues_kid, driven over loopback the
// way a remote GUI's file layer drives it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "agent_peer.h"

using namespace qntest;
using namespace agenttest;

namespace {

// The i / 251 term keeps the bytes from repeating every 256 positions, as i * 7 alone would: byte
// 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1. Chunks that arrive swapped, shifted or cut short
// therefore fail the comparison.
std::string pattern(size_t n)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++)
    s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// Opens a file on the agent's host: the index, or what the agent answered.
int32_t open_remote(AgentPeer &p, const std::string &path, const char *mode, int32_t open_mode)
{
  // The fields go out in this order, then one number comes back. On a positive index the agent
  // still waits for the caller's follow-up numbers, so callers must send them before the next
  // request; after 0 or -1 the exchange is over.
  p.request(FOPEN_FILE);
  p.text(path);
  p.text(std::string(mode));
  p.num(open_mode);
  return p.recv_num();
}

// The 21 mode constants: a request answered in full leaves nothing behind.
void expect_serving(AgentPeer &p)
{
  // Checking the first and last of the 21 numbers is enough to catch a shifted stream: a stray
  // number left by an earlier answer would be read here in place of 2048.
  p.request(INIT_STAT_REQ);
  EXPECT_EQ(p.recv_num(), 2048);
  for (int i = 1; i < 20; i++)
    p.recv_num();
  EXPECT_EQ(p.recv_num(), 40960);
}

// Names starting with a dot are skipped, which covers "." and "..". A directory that can't be
// opened gives the same empty list as an empty one.
std::vector<std::string> files_in(const std::string &dir)
{
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

} // namespace

TEST(FileService, ReadOpenSendsChunksAndFreesTheSlot)
{
  TempUniverse u;
  // Two full chunks of 1048576 bytes and a remainder of 1000 make the count of 3 checked below.
  std::string content = pattern(2 * 1048576 + 1000);
  write_file(u.tmp + "/big", content);
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());

  int32_t index = open_remote(p, u.tmp + "/big", "r", 1);
  EXPECT_GE(index, 1);
  EXPECT_LE(index, 511);
  // In read mode this number asks for the content. The one sent after the last chunk closes the
  // exchange, and the slot is freed whether it is 1 or 0.
  p.num(1);
  int count = 0;
  EXPECT_TRUE(p.recv_chunks(&count) == content);
  EXPECT_EQ(count, 3);
  p.num(1);
  // The slot was free again: the next open gets the same index.
  EXPECT_EQ(open_remote(p, u.tmp + "/big", "r", 1), index);
  // A 0 in place of the first number declines the content: no chunks follow, and the slot is
  // freed, as the next open shows.
  p.num(0);
  EXPECT_EQ(open_remote(p, u.tmp + "/big", "r", 1), index);
  p.num(1);
  EXPECT_TRUE(p.recv_chunks() == content);
  p.num(0);
  expect_serving(p);
}

TEST(FileService, MissingFileAnswersZeroAndNothingMore)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  EXPECT_EQ(open_remote(p, u.tmp + "/absent", "r", 1), 0);
  expect_serving(p);
  EXPECT_EQ(open_remote(p, u.tmp + "/no/such/dir/f", "w", 2), 0);
  expect_serving(p);
}

TEST(FileService, WriteOpenAndCloseStoreTheChunks)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  std::string content = pattern(1048576 + 77);
  int32_t index = open_remote(p, u.tmp + "/out", "w", 2);
  ASSERT_GE(index, 1);
  // In write mode two numbers follow the index, both 1 to keep the file open. The data travels
  // later, inside the close request.
  p.num(1);
  p.num(1);
  p.request(FCLOSE_FILE);
  p.num(index);
  p.num(2);
  p.chunks(content, 1048576);
  // Reading the answer first makes the agent finish the close before the test looks at the file.
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_TRUE(read_file(u.tmp + "/out") == content);

  // Append mode adds to what is there.
  index = open_remote(p, u.tmp + "/out", "a", 2);
  p.num(1);
  p.num(1);
  p.request(FCLOSE_FILE);
  p.num(index);
  p.num(2);
  p.chunks("tail");
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_TRUE(read_file(u.tmp + "/out") == content + "tail");
}

TEST(FileService, WriteOpenNotReadyClosesTheFile)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  int32_t index = open_remote(p, u.tmp + "/w", "w", 2);
  p.num(1);
  // A 0 as the second number gives the open up, although the first was 1.
  p.num(0);
  // The slot is empty again: closing it is refused.
  p.request(FCLOSE_FILE);
  p.num(index);
  p.num(2);
  // The chunks are sent even though the index is refused, because the close request includes them
  // and the agent reads them before answering.
  p.chunks("lost");
  EXPECT_EQ(p.recv_num(), -1);
  EXPECT_EQ(read_file(u.tmp + "/w"), "");
}

TEST(FileService, CloseOfABadIndexDrainsTheChunks)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  // 0 and 512 lie just outside the valid range 1 to 511, 300 is in range but was not opened, and
  // -1 is negative.
  for (int32_t index : {0, 512, 300, -1}) {
    SCOPED_TRACE(index);
    p.request(FCLOSE_FILE);
    p.num(index);
    p.num(2);
    p.chunks(pattern(5000), 2000);
    EXPECT_EQ(p.recv_num(), -1);
    // Had the agent answered without reading the chunks, their bytes would be taken for the next
    // request and this would fail.
    expect_serving(p);
  }
  // Hanging up and waiting for the process to end comes before the search, so that its error
  // output is complete.
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  EXPECT_NE(p.kid().err().find("do_close_file(): ERROR Invalid index (512); valid rannge [1..511]\n"),
            std::string::npos);
}

TEST(FileService, FullTableRefusesAndClosesTheNewFile)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  // Slots are handed out from the lowest free one, so the i-th open gets index i. Finishing both
  // follow-up numbers leaves each file open, and after 511 rounds the table is full.
  for (int i = 1; i <= 511; i++) {
    int32_t index = open_remote(p, u.tmp + "/f" + std::to_string(i), "w", 2);
    ASSERT_EQ(index, i);
    p.num(1);
    p.num(1);
  }
  // A full table answers -1, unlike the 0 for a file that can't be opened. Neither is followed by
  // further numbers.
  EXPECT_EQ(open_remote(p, u.tmp + "/one_more", "w", 2), -1);
  expect_serving(p);
  // The agent holds no descriptor of the refused file.
  std::string fd_dir = "/proc/" + std::to_string(p.kid().pid()) + "/fd";
  for (const std::string &fd : files_in(fd_dir)) {
    char target[4096] = {};
    // readlink adds no terminating NUL; the zeroed buffer and the size less one provide it. An
    // entry that can't be read as a link is skipped.
    ssize_t n = readlink((fd_dir + "/" + fd).c_str(), target, sizeof target - 1);
    if (n > 0) {
      EXPECT_EQ(std::string(target).find("one_more"), std::string::npos);
    }
  }
  // Closing one frees its slot for the next open.
  p.request(FCLOSE_FILE);
  p.num(17);
  p.num(2);
  p.chunks("seventeen");
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_EQ(read_file(u.tmp + "/f17"), "seventeen");
  EXPECT_EQ(open_remote(p, u.tmp + "/again", "w", 2), 17);
  p.num(1);
  p.num(1);
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  EXPECT_NE(p.kid().err().find("do_open_file(): ERROR insufficient storage for [" + u.tmp + "/one_more] file ptr\n"),
            std::string::npos);
}

TEST(FileService, PipedCommandOutput)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  struct row_t {
    const char *command;
    std::string output;
  };
  std::string long_line(5000, 'x');
  // The third command pads an empty string to 5000 blanks and turns them into x, giving one long
  // line with no newline. A silent command and an unknown one both yield empty output, not an
  // error.
  const row_t rows[] = {
    {"printf 'hello\\nworld\\n'", "hello\nworld\n"},
    {"true", ""},
    {"printf %5000s '' | tr ' ' x", long_line},
    {"no_such_command_here 2>/dev/null", ""},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.command);
    p.request(POPEN_FILE);
    p.text(std::string(r.command));
    p.text(std::string("r"));
    p.num(1);
    // The answer is 1 once the output is ready, even for a command that failed; it is a status,
    // not a slot to close later.
    EXPECT_EQ(p.recv_num(), 1);
    p.num(1);
    EXPECT_EQ(p.recv_chunks(), r.output);
    // The file goes after the last chunk; an answered request shows it has.
    expect_serving(p);
    EXPECT_TRUE(files_in(u.tmp).empty());
  }
  // While the command runs, its output file is the one "PIPE" file in QUARN_TMP.
  p.request(POPEN_FILE);
  // The agent's shell expands the variable, so the command lists the directory that holds its own
  // output file.
  p.text(std::string("ls \"$QUARN_TMP\""));
  p.text(std::string("r"));
  p.num(1);
  EXPECT_EQ(p.recv_num(), 1);
  p.num(1);
  std::string listing = p.recv_chunks();
  // rfind with position 0 is a prefix test, and a single newline in the listing means a single
  // file.
  EXPECT_EQ(listing.rfind("PIPE", 0), 0u) << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << listing;
  expect_serving(p);
  // The GUI may decline the output; the file goes all the same.
  p.request(POPEN_FILE);
  p.text(std::string("echo unwanted"));
  p.text(std::string("r"));
  p.num(1);
  EXPECT_EQ(p.recv_num(), 1);
  p.num(0);
  expect_serving(p);
  EXPECT_TRUE(files_in(u.tmp).empty());
}

TEST(FileService, PipedCommandWithoutAnOutputFile)
{
  TempUniverse u;
  // No file can be made there, whoever runs the agent.
  AgentPeer p(u, {}, Settings{{"QUARN_TMP", "/proc"}});
  ASSERT_TRUE(p.connected());
  p.request(POPEN_FILE);
  p.text(std::string("echo hi"));
  p.text(std::string("r"));
  p.num(1);
  // With -1 the exchange ends: no ready number is sent and no chunks come.
  EXPECT_EQ(p.recv_num(), -1);
  expect_serving(p);
}

TEST(FileService, StatOfMissingAndPresentPaths)
{
  TempUniverse u;
  write_file(u.tmp + "/s", "12345", 0640);
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  p.request(STAT_REQ);
  p.text(u.tmp + "/absent");
  EXPECT_EQ(p.recv_num(), -1);
  // A failed stat still sends all 11 fields, as zeros, so the reader takes 12 numbers in either
  // case.
  for (int i = 0; i < 11; i++)
    EXPECT_EQ(p.recv_num(), 0) << i;

  struct stat st;
  ASSERT_EQ(stat((u.tmp + "/s").c_str(), &st), 0);
  p.request(STAT_REQ);
  p.text(u.tmp + "/s");
  EXPECT_EQ(p.recv_num(), 0);
  std::vector<int32_t> got;
  for (int i = 0; i < 11; i++)
    got.push_back(p.recv_num());
  // Numbers cross as 32 bits, so the local values are narrowed the same way before comparing; a
  // wide inode number would otherwise differ.
  EXPECT_EQ(got[1], static_cast<int32_t>(st.st_ino));
  EXPECT_EQ(got[2], static_cast<int32_t>(st.st_mode));
  // A freshly written file has one link, and field 7 is its size, the 5 bytes of "12345".
  EXPECT_EQ(got[3], 1);
  EXPECT_EQ(got[7], 5);
  EXPECT_EQ(got[9], static_cast<int32_t>(st.st_mtime));

  // A NULL path is a failed stat, not a crash.
  p.request(STAT_REQ);
  p.text(std::nullopt);
  EXPECT_EQ(p.recv_num(), -1);
  for (int i = 0; i < 11; i++)
    p.recv_num();
  expect_serving(p);
}

TEST(FileService, ModeConstantsAreExactlyTwentyOne)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  const int32_t expected[] = {2048, 1024, 448, 256, 128, 64, 56,    32,   16,    8,     7,
                              4,    2,    1,   61440, 4096, 8192, 16384, 24576, 32768, 40960};
  p.request(INIT_STAT_REQ);
  for (int32_t v : expected)
    EXPECT_EQ(p.recv_num(), v);
  // The next answer is the next request's: nothing was left over.
  p.request(REMOVE_REQ);
  p.text(u.tmp + "/absent");
  EXPECT_EQ(p.recv_num(), -1);
}

TEST(FileService, SimpleRequestsAnswerTheSystemsResults)
{
  TempUniverse u;
  write_file(u.tmp + "/gone", "x");
  write_file(u.tmp + "/mode", "x", 0644);
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());

  p.request(TEMPNAM_REQ);
  p.text(u.tmp);
  p.text(std::string("abc"));
  std::optional<std::string> name = p.recv_text();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->rfind(u.tmp + "/abc", 0), 0u) << *name;
  // The request hands out a name without creating the file.
  EXPECT_FALSE(file_exists(*name));

  p.request(TEMPNAM_REQ);
  p.text(std::nullopt);
  p.text(std::nullopt);
  name = p.recv_text();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->rfind("/tmp/", 0), 0u) << *name;

  p.request(REMOVE_REQ);
  p.text(u.tmp + "/gone");
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_FALSE(file_exists(u.tmp + "/gone"));
  p.request(REMOVE_REQ);
  p.text(u.tmp + "/gone");
  EXPECT_EQ(p.recv_num(), -1);

  p.request(CHMOD_REQ);
  p.text(u.tmp + "/mode");
  p.num(0751);
  EXPECT_EQ(p.recv_num(), 0);
  struct stat st;
  ASSERT_EQ(stat((u.tmp + "/mode").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare with the octal 0751.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  p.request(CHMOD_REQ);
  p.text(u.tmp + "/absent");
  p.num(0600);
  EXPECT_EQ(p.recv_num(), -1);

  // The raw wait status crosses; the GUI decodes it.
  p.request(SYSTEM_REQ);
  p.text("exit 3");
  // A wait status holds the exit code in its second byte, so exit 3 arrives as 768.
  EXPECT_EQ(p.recv_num(), 3 << 8);
  p.request(SYSTEM_REQ);
  p.text("touch '" + u.tmp + "/made'");
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_TRUE(file_exists(u.tmp + "/made"));
}
