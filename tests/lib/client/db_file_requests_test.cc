// Database file transfers byte for byte against a scripted peer standing in
// for the central server: whole texts and files, and block transfers with
// what they leave in the local file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_db_files.h"
#include "qn_errors.h"
#include "script_peer.h"

using namespace scriptpeer;
using qntest::read_file;

namespace {

// Bytes that differ from block to block, NULs included.
std::string pattern(size_t n, int seed)
{
  std::string out(n, '\0');
  // The i / 251 term breaks the 256-byte cycle that i * 7 alone has, so the blocks of one text
  // differ and a repeated or swapped block is noticed. With seed 1, byte 0 is 13, while byte
  // 131,072 is 13 + 522 cut to 8 bits, which is 23.
  for (size_t i = 0; i < n; i++)
    out[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13 + i / 251) & 0xff);
  return out;
}

std::set<std::string> entries(const std::string &dir)
{
  std::set<std::string> out;
  DIR *d = opendir(dir.c_str());
  // A directory that cannot be opened ends the loop at once and gives the empty set, which then
  // fails the comparison with the expected names.
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      out.insert(e->d_name);
  if (d)
    closedir(d);
  return out;
}

size_t count_of(const std::string &text, const std::string &part)
{
  size_t n = 0;
  // The search goes on one character after the start of a hit, not after its end, so overlapping
  // matches count too: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

const char Remote[] = "/srv/u/DOMAIN_01/++ISSUES++/Attachments/ISS-1/log.bin";

TEST(DbFileRequests, Upload)
{
  TempDir dir("qnup");
  const std::string big = pattern(300000, 1);
  qntest::write_file(dir.file("big"), big);
  qntest::write_file(dir.file("empty"), "");
  std::string blocks;
  // Each block goes as its size, then its bytes. substr stops at the end of the text, so the last
  // round, at 262,144, yields the remaining 37,856 bytes and the number in front of them says so.
  for (size_t at = 0; at < big.size(); at += 131072) {
    std::string part = big.substr(at, 131072);
    blocks += num(static_cast<int32_t>(part.size())) + data_block(part);
  }
  ASSERT_EQ(count_of(blocks, data_block(big.substr(262144))), 1u); // 131,072 + 131,072 + 37,856
  run({
      {"300,000 bytes in three blocks, then 0",
       {{req(UPLOAD_DB_FILE) + str(Remote) + num(1), num(0)}, {blocks + num(0), ""}},
       [&] { EXPECT_EQ(qnUploadDbFile(dir.file("big").c_str(), Remote, 1), 0); },
       "\tRead block size set to [131072].\n"},
      {"an empty file: only 0 after the status",
       {{req(UPLOAD_DB_FILE) + str(Remote) + num(0), num(0)}, {num(0), ""}},
       [&] { EXPECT_EQ(qnUploadDbFile(dir.file("empty").c_str(), Remote, 0), 0); },
       "\tOpening file [ascii] mode\n"},
      {"refused by the server: nothing after the status",
       {{req(UPLOAD_DB_FILE) + str(Remote) + num(1), num(1)}},
       [&] {
         model::Capture err(2);
         EXPECT_EQ(qnUploadDbFile(dir.file("big").c_str(), Remote, 1), 1);
         EXPECT_EQ(err.text(), std::string("qnUploadDbFile(): Failure to open destination file [") + Remote + "]\n");
       },
       ""},
      {"no local file: nothing sent",
       {},
       [&] {
         model::Capture err(2);
         EXPECT_EQ(qnUploadDbFile(dir.file("missing").c_str(), Remote, 1), 1);
         EXPECT_EQ(err.text(), "qnUploadDbFile():: Unable to stat file [" + dir.file("missing") + "].\n");
       },
       ""},
  });
}

TEST(DbFileRequests, Download)
{
  TempDir dir("qndown");
  // This is the largest block size the tests expect to be accepted:
  // FailedDownloadKeepsTheLocalFile announces one byte more and wants "Invalid read size".
  const std::string mib = pattern(1048576, 2);
  const std::string local = dir.file("log.bin");
  // The first two rows share this file and build on each other: the first replaces this text, the
  // second must leave nothing of the first row's 1 MiB and still find the mode 0640 given here.
  qntest::write_file(local, "what was here before", 0640);
  run({
      {"a block of 1 MiB, written in eight slices",
       {{req(DOWNLOAD_DB_FILE) + str(Remote) + num(1), num(0) + num(1048576) + data_block(mib) + num(0)}},
       [&] {
         set_debug(1);
         model::Capture out(1);
         EXPECT_EQ(qnDownloadDbFile(local.c_str(), Remote, 1), 0);
         std::string text = out.text();
         // The slice lines go to stdout, one for each 131,072 bytes: 1,048,576 / 131,072 = 8,
         // although the peer sent a single block.
         EXPECT_EQ(count_of(text, "\t ... xfer [131072] bytes\n"), 8u) << text;
         EXPECT_EQ(read_file(local), mib);
       },
       ""},
      {"blocks replace the file whole and keep its permission bits",
       {{req(DOWNLOAD_DB_FILE) + str(Remote) + num(0),
         num(0) + num(5) + data_block("first") + num(3) + data_block("end") + num(0)}},
       [&] {
         EXPECT_EQ(qnDownloadDbFile(local.c_str(), Remote, 0), 0);
         EXPECT_EQ(read_file(local), "firstend");
         struct stat st;
         ASSERT_EQ(stat(local.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0640u);
       },
       ""},
      {"an empty server file: an empty local file, no message",
       {{req(DOWNLOAD_DB_FILE) + str(Remote) + num(1), num(0) + num(0)}},
       [&] {
         model::Capture err(2);
         EXPECT_EQ(qnDownloadDbFile(dir.file("new").c_str(), Remote, 1), 0);
         EXPECT_EQ(err.text(), "");
         EXPECT_TRUE(qntest::file_exists(dir.file("new")));
         EXPECT_EQ(read_file(dir.file("new")), "");
       },
       ""},
      {"a name near the file-name limit",
       {{req(DOWNLOAD_DB_FILE) + str(Remote) + num(0), num(0) + num(4) + data_block("long") + num(0)}},
       [&] {
         // File names are usually limited to 255 bytes. With 250 taken, a working file named by
         // adding more than 5 characters to this name could not be created, so the download must
         // not depend on one.
         EXPECT_EQ(qnDownloadDbFile(dir.file(std::string(250, 'n')).c_str(), Remote, 0), 0);
         EXPECT_EQ(read_file(dir.file(std::string(250, 'n'))), "long");
       },
       ""},
  });
  // After the four downloads just their three targets may remain; a working file left behind by
  // one of them would show up as an extra name.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"log.bin", "new", std::string(250, 'n')}));
}

// A refusal, a bad block number or a broken transfer leaves the local file
// as it was and no file of the transfer behind.
TEST(DbFileRequests, FailedDownloadKeepsTheLocalFile)
{
  // The peer sends answered after the request and nothing else. The message is looked for as a
  // part of stderr, since a CHECK_RET line may stand beside it.
  struct Case {
    const char *name;
    std::string answered;
    int want; // 0: any transfer code
    std::string message;
  } cases[] = {
      {"refused", num(1), 1, std::string("qnDownloadDbFile(): Failure to open server source file [") + Remote + "]\n"},
      {"negative block number", num(0) + num(-5), 1, "qnDownloadDbFile(): Invalid read size [-5]\n"},
      {"block beyond the buffer", num(0) + num(1048577), 1, "qnDownloadDbFile(): Invalid read size [1048577]\n"},
      {"bad number after a block", num(0) + num(3) + data_block("abc") + num(-1), 1,
       "qnDownloadDbFile(): Invalid read size [-1]\n"},
      {"peer gone inside a block", num(0) + num(10) + wiretest::header(DATA_RESPONSE, 10) +
                                       wiretest::header(DATA_RESPONSE, 0) + "abc",
       0, "CHECK_RET in qn_db_files"},
      {"peer gone before the end number", num(0) + num(3) + data_block("abc"), 0, "CHECK_RET in qn_db_files"},
      {"string where a block number belongs", num(0) + str("abc"), QN_WRONG_NATURE, "expected a number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("qndown");
    const std::string local = dir.file("log.bin");
    qntest::write_file(local, "kept");
    ScriptPeer peer;
    play(peer, {{req(DOWNLOAD_DB_FILE) + str(Remote) + num(1), c.answered}});
    // The peer hangs up once its answer is out. Where the answer stops short, the client then
    // meets the end of the connection instead of waiting for more bytes.
    peer.close('S');
    ASSERT_TRUE(peer.connect());
    model::Capture err(2);
    int r = qnDownloadDbFile(local.c_str(), Remote, 1);
    std::string text = err.text();
    if (c.want != 0) {
      EXPECT_EQ(r, c.want);
    } else {
      EXPECT_GE(r, QN_SEND_FAILED);
      EXPECT_LE(r, QN_ZERO_RECV);
    }
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Only the refusal is excused from the CHECK_RET line: it has code 1 and no "Invalid" in its
    // message. The bad block numbers also return 1 but must log the line, as must the transfer
    // failures.
    if (c.want != 1 || c.message.find("Invalid") != std::string::npos)
      expect_check_ret(text, "qn_db_files", "qnDownloadDbFile", r);
    // In the case with a bad number after a block, "abc" has already arrived when the transfer
    // fails, so received data must not replace this file before the end number 0 is in.
    EXPECT_EQ(read_file(local), "kept");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"log.bin"}));
  }
}

TEST(DbFileRequests, DownloadIntoAMissingDirectorySendsNothing)
{
  TempDir dir("qndown");
  ScriptPeer peer;
  // Connected without any script, so that a request sent by mistake has somewhere to go and makes
  // the report from finish differ from wanted.
  ASSERT_TRUE(peer.connect());
  model::Capture err(2);
  EXPECT_EQ(qnDownloadDbFile(dir.file("no/such/file").c_str(), Remote, 1), 1);
  EXPECT_EQ(err.text(), "qnDownloadDbFile(): Unable to open file [" + dir.file("no/such/file") + "] for write\n");
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// PUT_DB_FILE is answered twice, first for the name and then for the text, and either answer can
// be the result: 3 ends the call before the text goes, 4 comes after it. A null text is sent as an
// empty string.
TEST(DbFileRequests, WholeFilesAndTexts)
{
  const char Defs[] = "../Report_definitions/Database";
  run({
      {"GET_FILE of an empty file: size 0, no buffer",
       {{req(GET_FILE) + str("/etc/empty"), num(0) + num(0)}},
       [] {
         // A non-null start value shows that the call itself stores the null. Address 1 points to
         // nothing here and must not be read or freed.
         char *buf = reinterpret_cast<char *>(1);
         int size = -1;
         EXPECT_EQ(qn_get_file("/etc/empty", &buf, &size), 0);
         EXPECT_EQ(buf, nullptr);
         EXPECT_EQ(size, 0);
       },
       ""},
      {"GET_FILE",
       {{req(GET_FILE) + str("/srv/glyph.xbm"), num(0) + num(5) + data_block(std::string("ab\0cd", 5))}},
       [] {
         char *buf = nullptr;
         int size = -1;
         ASSERT_EQ(qn_get_file("/srv/glyph.xbm", &buf, &size), 0);
         ASSERT_EQ(size, 5);
         // Built with a length because a NUL stands at index 2; a comparison as C strings would
         // stop after "ab".
         EXPECT_EQ(std::string(buf, 5), std::string("ab\0cd", 5));
         free(buf);
       },
       ""},
      {"GET_FILE refused",
       {{req(GET_FILE) + str("/none"), num(1)}},
       [] {
         char *buf = reinterpret_cast<char *>(1);
         int size = -1;
         EXPECT_EQ(qn_get_file("/none", &buf, &size), 1);
         EXPECT_EQ(buf, nullptr);
         EXPECT_EQ(size, 0);
       },
       ""},
      {"GET_DB_FILE",
       {{req(GET_DB_FILE) + str(Defs), num(0) + str("Report\tAll\n")}},
       [&] {
         char *buf = reinterpret_cast<char *>(1);
         ASSERT_EQ(qn_get_db_file(Defs, &buf), 0);
         EXPECT_STREQ(buf, "Report\tAll\n");
         free(buf);
       },
       ""},
      {"GET_DB_FILE short read",
       {{req(GET_DB_FILE) + str(Defs), num(2)}},
       [&] {
         char *buf = reinterpret_cast<char *>(1);
         EXPECT_EQ(qn_get_db_file(Defs, &buf), 2);
       },
       ""},
      {"PUT_DB_FILE refused by its first answer: the text never goes",
       {{req(PUT_DB_FILE) + str(Defs), num(3)}},
       [&] { EXPECT_EQ(qn_put_db_file(Defs, "Report\tAll\n"), 3); },
       ""},
      {"PUT_DB_FILE stored",
       {{req(PUT_DB_FILE) + str(Defs), num(0)}, {str("Report\tAll\n"), num(0)}},
       [&] { EXPECT_EQ(qn_put_db_file(Defs, "Report\tAll\n"), 0); },
       ""},
      {"PUT_DB_FILE write error",
       {{req(PUT_DB_FILE) + str(Defs), num(0)}, {str(""), num(4)}},
       [&] { EXPECT_EQ(qn_put_db_file(Defs, nullptr), 4); },
       ""},
  });
}

// Sizes a server announces are checked before anything is allocated for
// them.
TEST(DbFileRequests, BadFileSizes)
{
  // One value below zero and one just past the limit. No data block follows the size, so a client
  // that went on to read the content would meet the closed connection instead of reporting
  // QN_WRONG_SIZE.
  for (int32_t size : {-3, static_cast<int32_t>(QN_MAX_WIRE_STRING) + 1}) {
    SCOPED_TRACE(size);
    ScriptPeer peer;
    play(peer, {{req(GET_FILE) + str("/big"), num(0) + num(size)}});
    peer.close('S');
    ASSERT_TRUE(peer.connect());
    char *buf = reinterpret_cast<char *>(1);
    int got = -1;
    model::Capture err(2);
    EXPECT_EQ(qn_get_file("/big", &buf, &got), QN_WRONG_SIZE);
    std::string text = err.text();
    EXPECT_NE(text.find("qn_get_file: unexpected file size... " + std::to_string(size) + "\n"), std::string::npos)
        << text;
    expect_check_ret(text, "qn_db_files", "qn_get_file", QN_WRONG_SIZE);
    // Both out-values are reset on this failure as well: they went in as 1 and -1.
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(got, 0);
  }
}

} // namespace
