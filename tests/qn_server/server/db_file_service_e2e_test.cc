// Database file transfers and web work directories through the real
// central server: the client library's requests for the transfers, raw wire
// items where the blocks on the wire or a broken client are the point.
// Paths that lead out of the universe (for GET_FILE: out of the universe
// and the installation, or into the license directory) are refused, and a
// file is replaced only by a whole new one.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qn_db_files.h"
#include "qn_lzo.h"
#include "qn_server_conn.h"
#include "qn_tmpdir.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// The largest block of a transfer: downloads are expected to split at it, and an upload block may
// be exactly this long but not one byte longer.
const int MiB = 1048576;

// Bytes that differ from block to block, NULs and newlines included.
std::string pattern(size_t n, int seed)
{
  // i * 31 alone repeats every 256 bytes, so the i / 4099 term shifts the bytes as the offset
  // grows. With seed 1 the first byte is 17, while the first byte of the second MiB is 16, since
  // 1048576 / 4099 is 255 and 17 + 255 wraps to 16. A block sent twice or out of place therefore
  // shows.
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i++)
    out[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 17 + i / 4099) & 0xff);
  return out;
}

std::set<std::string> entries(const std::string &dir)
{
  // A directory that cannot be opened gives an empty set, just as an empty one does; a test that
  // needs the directory to exist has to check that separately.
  std::set<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      out.insert(e->d_name);
  if (d)
    closedir(d);
  return out;
}

bool present(const std::string &path)
{
  // lstat does not follow links, so a link whose target is missing still counts as present.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A DOWNLOAD_DB_FILE answer as it crossed the wire.
struct Stream {
  // The starting values of status and end are ones no test expects, so an answer that never came
  // is not taken for a 0.
  int status = -1;
  std::vector<int> blocks;
  std::string bytes;
  int end = 99; // the number that ended the stream
};

// False means the connection failed. A refusal returns true with its status in s and reads nothing
// more, because no blocks and no end number follow it.
bool raw_download(WireClient &c, const std::string &path, Stream *s)
{
  if (c.request(DOWNLOAD_DB_FILE) != 0 || c.send_string(path) != 0 || c.send_num(1) != 0 ||
      c.recv_num(&s->status) != 0)
    return false;
  if (s->status != 0)
    return true;
  std::vector<char> buf(MiB);
  for (;;) {
    int n = 0;
    if (c.recv_num(&n) != 0)
      return false;
    // The number is checked before it is used as a length, since buf holds one MiB. 0 is the
    // regular end; a negative or too large number also stops the reading and is left in end for
    // the caller to compare.
    if (n <= 0 || n > MiB) {
      s->end = n;
      return true;
    }
    if (qn_recv_data(c.sock(), n, buf.data()) != 0)
      return false;
    s->blocks.push_back(n);
    s->bytes.append(buf.data(), static_cast<size_t>(n));
  }
}

class DbFileService : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("USER", "xfer_tester", 1);
    rig.group("++ISSUES++");
    // Runs before either program is started, because the settings a derived fixture makes here are
    // handed over at the start and would come too late afterwards.
    prepare();
    ASSERT_TRUE(rig.start_lm(lm_env)) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_EQ(join_server(rig), "");
    domain = rig.universe + "/DOMAIN_01";
    attach = domain + "/++ISSUES++/Attachments/ISS-000001";
    make_dirs(attach);
    // The directory lies outside the universe. Its file "secret" holds "kept", so a test can tell
    // whether a refused path was followed for reading or writing.
    make_dirs(outside.path());
    write_file(outside.file("secret"), "kept");
  }
  void TearDown() override { leave_server(); }

  // Settings of the programs before they start.
  virtual void prepare() {}
  // Extra environment for start_lm, filled in by prepare().
  std::vector<std::pair<std::string, std::string>> lm_env;

  // A raw connection of its own, past the greeting.
  void open_raw(WireClient &c)
  {
    ASSERT_TRUE(c.open(rig.server_port()));
    // A missing answer makes a receive fail after 30 seconds instead of hanging the test.
    timeval tv{30, 0};
    setsockopt(c.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The transfers are served to identified clients only.
    ASSERT_GT(c.identify(identity("Issues", 4242)), 0);
  }

  // The server still answers its library client.
  void expect_served()
  {
    // Goes over the library's connection, not a raw one. The probe is written straight to the
    // disk, so the check depends on the server for reading alone.
    char *text = nullptr;
    write_file(domain + "/probe.txt", "probe");
    EXPECT_EQ(qn_get_db_file("probe.txt", &text), 0);
    EXPECT_STREQ(text, "probe");
    free(text);
  }

  ServerRig rig;
  TempDir outside{"qnoutside"};
  // Relative paths of qn_get_db_file and qn_put_db_file start here: "probe.txt" is a file in it,
  // and "../Report_definitions/Database" one in the universe above it.
  std::string domain;
  // Lies inside the universe and exists before a test begins. GET_FILE, the downloads and the
  // uploads are given full paths, mostly below it.
  std::string attach;
};

} // namespace

TEST_F(DbFileService, GetDbFile)
{
  const std::string defs = "# report definitions\nREPORT\tOpen issues\n";
  write_file(rig.universe + "/Report_definitions/Database", defs);
  write_file(domain + "/++ISSUES++/Latest/empty.txt", "");
  // Files that exist where a climbing or linked path would lead.
  write_file(rig.universe + "/../etc/passwd", "not for clients");
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (domain + "/secret_link").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (domain + "/out").c_str()), 0);
  // Each "./" adds two characters without changing which file is named. The path still leads to
  // the existing Database file, so its length is the sole ground for refusing it.
  std::string long_path = "../Report_definitions/";
  while (long_path.size() <= 4096)
    long_path += "./";
  long_path += "Database";

  struct Case {
    const char *name;
    std::string path;
    int status;
    const char *text; // when 0
  } cases[] = {
      {"the shared report definitions", "../Report_definitions/Database", 0, defs.c_str()},
      {"an empty file", "++ISSUES++/Latest/empty.txt", 0, ""},
      {"a missing file", "++ISSUES++/Latest/none.txt", 1, nullptr},
      {"climbing out of the universe", "../../etc/passwd", 1, nullptr},
      {"climbing to the host's files", "../../../../../../../../../../etc/passwd", 1, nullptr},
      {"a link that leads out", "secret_link", 1, nullptr},
      {"through a directory link that leads out", "out/secret", 1, nullptr},
      {"a directory", "++ISSUES++", 1, nullptr},
      {"a full path beyond 4096 characters", long_path, 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(qn_get_db_file(c.path.c_str(), &text), c.status);
    if (c.status == 0) {
      // The empty file too must give a string to free, here "", while qn_get_file reports an empty
      // file with a null buffer.
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), c.text);
      free(text);
    }
  }
}

TEST_F(DbFileService, PutDbFile)
{
  const std::string latest = domain + "/++ISSUES++/Latest";
  EXPECT_EQ(qn_put_db_file("++ISSUES++/Latest/pane.txt", "first text\n"), 0);
  EXPECT_EQ(read_file(latest + "/pane.txt"), "first text\n");

  // Replaced whole, keeping its permission bits, with nothing left beside it.
  ASSERT_EQ(chmod((latest + "/pane.txt").c_str(), 0640), 0);
  EXPECT_EQ(qn_put_db_file("++ISSUES++/Latest/pane.txt", "second"), 0);
  EXPECT_EQ(read_file(latest + "/pane.txt"), "second");
  struct stat st;
  // Mode 0640 was set by hand above, so a new file put in the old one's place has to take over its
  // bits; the mask 07777 leaves the file type out of the comparison.
  ASSERT_EQ(stat((latest + "/pane.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A temporary file left behind by either put would show up here as a second entry.
  EXPECT_EQ(entries(latest), std::set<std::string>{"pane.txt"});

  ASSERT_EQ(symlink(outside.file("secret").c_str(), (domain + "/secret_link").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (domain + "/out").c_str()), 0);
  // Names the existing pane.txt in a roundabout way, so that a refusal can come from the length
  // alone.
  std::string long_path = "++ISSUES++/Latest/";
  while (long_path.size() <= 4096)
    long_path += "./";
  long_path += "pane.txt";
  struct Case {
    const char *name;
    std::string path;
  } refused[] = {
      {"a missing directory", "++ISSUES++/Nowhere/pane.txt"},
      {"climbing out", "../../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/new"},
      {"a link that leads out", "secret_link"},
      {"through a directory link that leads out", "out/new"},
      {"a directory", "++ISSUES++/Latest"},
      {"a full path beyond 4096 characters", long_path},
  };
  // A refused put answers 3 whatever the ground, where a refused get answers 1.
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qn_put_db_file(c.path.c_str(), "intruder"), 3);
  }
  // The missing directory must not be made on the way to refusing the file.
  EXPECT_FALSE(present(domain + "/++ISSUES++/Nowhere"));
  // Covers both the climbing path and the directory link: either would have left "new" beside the
  // secret.
  EXPECT_EQ(entries(outside.path()), std::set<std::string>{"secret"});
  EXPECT_EQ(read_file(outside.file("secret")), "kept");
  EXPECT_EQ(read_file(latest + "/pane.txt"), "second");
}

// A client that goes after the first answer leaves the old file whole.
TEST_F(DbFileService, PutDbFileClientDropsBeforeTheText)
{
  const std::string defs = rig.universe + "/Report_definitions/Database";
  write_file(defs, "shared definitions\n");
  {
    // The inner block ends the client's life once status 0 has come, at the point where the server
    // expects the text.
    WireClient c;
    open_raw(c);
    ASSERT_EQ(c.request(PUT_DB_FILE), 0);
    ASSERT_EQ(c.send_string("../Report_definitions/Database"), 0);
    int status = -1;
    ASSERT_EQ(c.recv_num(&status), 0);
    ASSERT_EQ(status, 0);
  }
  expect_served();
  EXPECT_EQ(read_file(defs), "shared definitions\n");
  // Whatever was begun for the text that did not come must be gone as well.
  EXPECT_EQ(entries(rig.universe + "/Report_definitions"), std::set<std::string>{"Database"});
}

TEST_F(DbFileService, GetFile)
{
  write_file(attach + "/empty", "");
  // 23000 bytes with NULs among them, so the result has to be compared by its size and not as a C
  // string.
  const std::string bitmap = std::string(20000, 'x') + pattern(3000, 4);
  write_file(rig.u.home + "/bitmaps/issue.xbm", bitmap);
  const std::string passwd = rig.u.license + "/passwd";
  write_file(passwd, "root:secret\n");
  // Both links have names inside trees that GET_FILE serves, so the refusal has to rest on where
  // they lead and not on how the path reads.
  ASSERT_EQ(symlink(passwd.c_str(), (rig.u.home + "/bitmaps/pw_link").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (attach + "/secret_link").c_str()), 0);

  // Neither starting value is a valid result, so the checks show that the call itself sets size to
  // 0 and buf to null for an empty file.
  char *buf = reinterpret_cast<char *>(1);
  int size = -1;
  EXPECT_EQ(qn_get_file((attach + "/empty").c_str(), &buf, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buf, nullptr);

  ASSERT_EQ(qn_get_file((rig.u.home + "/bitmaps/issue.xbm").c_str(), &buf, &size), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(size)), bitmap);
  free(buf);

  struct Case {
    const char *name;
    std::string path;
  } refused[] = {
      {"the password file", passwd},
      {"a link in the installation to the password file", rig.u.home + "/bitmaps/pw_link"},
      {"the host's password list", "/etc/passwd"},
      {"a file elsewhere", outside.file("secret")},
      {"a link in the universe that leads out", attach + "/secret_link"},
      {"a missing file", attach + "/none"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    // On the first round buf still holds the pointer freed above; the null check after the call
    // shows that a refusal resets it.
    EXPECT_EQ(qn_get_file(c.path.c_str(), &buf, &size), 1);
    EXPECT_EQ(buf, nullptr);
  }
}

// A license directory inside the installation stays closed, also through
// links in the universe.
class LicenseInTheInstallation : public DbFileService {
 protected:
  void prepare() override
  {
    license = rig.u.home + "/license";
    write_file(license + "/passwd", "root:secret\n");
    write_file(license + "/License.conf", "");
    // The server gets the directory through the rig's environment and the program of start_lm
    // through lm_env. Both have to name the same one, or the two would work from different license
    // files.
    rig.env.set("QUARN_LICENSE_DIR", license);
    lm_env.emplace_back("QUARN_LICENSE_DIR", license);
  }
  std::string license;
};

TEST_F(LicenseInTheInstallation, GetFileRefusesItsFiles)
{
  write_file(rig.u.home + "/bitmaps/issue.xbm", "bits");
  ASSERT_EQ(symlink((license + "/passwd").c_str(), (attach + "/pw_link").c_str()), 0);
  char *buf = nullptr;
  int size = -1;
  // A neighbouring file of the installation is served first, which shows that the refusals below
  // concern the license directory and not the whole installation.
  ASSERT_EQ(qn_get_file((rig.u.home + "/bitmaps/issue.xbm").c_str(), &buf, &size), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(size)), "bits");
  free(buf);
  // Three ways to the same directory: the plain path, one that passes through bitmaps and climbs
  // back with "..", and a link in the universe.
  for (const std::string &path : {license + "/passwd", rig.u.home + "/bitmaps/../license/License.conf",
                                  attach + "/pw_link"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(qn_get_file(path.c_str(), &buf, &size), 1);
    EXPECT_EQ(buf, nullptr);
  }
}

// After COMPRESS_DATA_REQ the block crosses LZO-compressed.
TEST_F(DbFileService, GetFileCompressed)
{
  // 30000 equal bytes before 5000 mixed ones make data that shrinks well, so the check for less
  // than half, below 17500 of 35000 bytes, proves that the block was really packed.
  const std::string bitmap = std::string(30000, '\0') + pattern(5000, 9);
  const std::string path = rig.u.home + "/bitmaps/big.xbm";
  write_file(path, bitmap);
  WireClient c;
  open_raw(c);
  ASSERT_EQ(c.request(COMPRESS_DATA_REQ), 0);
  ASSERT_EQ(c.request(GET_FILE), 0);
  ASSERT_EQ(c.send_string(path), 0);
  int status = -1, size = -1;
  ASSERT_EQ(c.recv_num(&status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(c.recv_num(&size), 0);
  ASSERT_EQ(size, static_cast<int>(bitmap.size()));
  // After status and size the block brings three numbers of its own: its unpacked length, 1 for
  // packed, and the packed length, which is the count of bytes that follow.
  int block = 0, flag = 0, packed = 0;
  ASSERT_EQ(c.recv_num(&block), 0);
  ASSERT_EQ(c.recv_num(&flag), 0);
  ASSERT_EQ(c.recv_num(&packed), 0);
  EXPECT_EQ(block, size);
  EXPECT_EQ(flag, 1);
  ASSERT_GT(packed, 0);
  EXPECT_LT(packed, size / 2);
  std::string wire(static_cast<size_t>(packed), '\0');
  // Read straight from the socket to get the bytes as they crossed it. MSG_WAITALL is needed
  // because a plain recv may return with part of them.
  ASSERT_EQ(recv(c.sock(), wire.data(), wire.size(), MSG_WAITALL), packed);
  std::string out(bitmap.size(), '\0');
  unsigned out_len = static_cast<unsigned>(out.size());
  ASSERT_EQ(qn_decompress(&out_len, out.data(), static_cast<unsigned>(packed), wire.data()), 1);
  EXPECT_EQ(out_len, bitmap.size());
  EXPECT_EQ(out, bitmap);
}

TEST_F(DbFileService, DownloadBlocks)
{
  const std::string got = outside.file("copy");
  struct Case {
    const char *name;
    size_t size;
    std::vector<int> blocks;
  } cases[] = {
      {"exactly one buffer", 1048576, {MiB}},
      {"three buffers and a byte", 3u * MiB + 1, {MiB, MiB, MiB, 1}},
      {"an empty file", 0, {}},
      {"a few bytes", 5, {5}},
  };
  int seed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = attach + "/data.bin";
    // A new seed per case changes the content, so data left in data.bin or in the copy by the case
    // before cannot pass for the new one.
    const std::string bytes = pattern(c.size, ++seed);
    write_file(file, bytes);
    WireClient raw;
    open_raw(raw);
    Stream s;
    ASSERT_TRUE(raw_download(raw, file, &s));
    EXPECT_EQ(s.status, 0);
    // 3145729 bytes must come as three full blocks and one of a single byte. A file of exactly one
    // MiB gives one block and then the end number, with no short block between.
    EXPECT_EQ(s.blocks, c.blocks);
    EXPECT_EQ(s.end, 0);
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of binary data.
    EXPECT_TRUE(s.bytes == bytes);

    EXPECT_EQ(qnDownloadDbFile(got.c_str(), file.c_str(), 1), 0);
    EXPECT_TRUE(read_file(got) == bytes);
  }

  // A missing file and a link that leads out answer 1 alone: the
  // connection stays in step.
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (attach + "/secret_link").c_str()), 0);
  for (const std::string &path : {attach + "/none", attach + "/secret_link", outside.file("secret")}) {
    SCOPED_TRACE(path);
    WireClient raw;
    open_raw(raw);
    Stream s;
    ASSERT_TRUE(raw_download(raw, path, &s));
    EXPECT_EQ(s.status, 1);
    // Had an end number been sent after the 1, it would be read here in place of the time, and a 0
    // would fail the check on t.
    ASSERT_EQ(raw.request(SERVER_TIME), 0);
    int t = 0;
    ASSERT_EQ(raw.recv_num(&t), 0);
    EXPECT_GT(t, 0);
    EXPECT_EQ(qnDownloadDbFile(got.c_str(), path.c_str(), 1), 1);
  }
}

TEST_F(DbFileService, Upload)
{
  const std::string local = outside.file("local.bin");
  const std::string remote = attach + "/upload.bin";
  // The sizes lie below one buffer, just above it and at the smallest file with content. The
  // seeds, size % 97, come to 76, 11 and 1, so each upload has to replace different bytes.
  for (size_t size : {size_t{300000}, size_t{MiB + 5}, size_t{1}}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size, static_cast<int>(size % 97));
    write_file(local, bytes);
    EXPECT_EQ(qnUploadDbFile(local.c_str(), remote.c_str(), 1), 0);
    // No answer follows the blocks: the next request on the connection
    // comes after the file is stored.
    expect_served();
    EXPECT_TRUE(read_file(remote) == bytes);
  }
  // An empty file sends the end number first: the old content goes.
  write_file(local, "");
  EXPECT_EQ(qnUploadDbFile(local.c_str(), remote.c_str(), 1), 0);
  expect_served();
  EXPECT_EQ(read_file(remote), "");
  // Four uploads went to the same name; a leftover new file from one of them would be listed
  // beside it.
  EXPECT_EQ(entries(attach), std::set<std::string>{"upload.bin"});

  // Outside the universe the server answers 1 and makes nothing.
  write_file(local, "intruder");
  ASSERT_EQ(symlink(outside.path().c_str(), (attach + "/out").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (attach + "/secret_link").c_str()), 0);
  for (const std::string &path :
       {outside.file("new"), attach + "/out/new", attach + "/secret_link", attach + "/../../../../../x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(qnUploadDbFile(local.c_str(), path.c_str(), 1), 1);
  }
  // local.bin is the test's own source file; "new" must be missing, whether asked for directly or
  // through the link.
  EXPECT_EQ(entries(outside.path()), (std::set<std::string>{"local.bin", "secret"}));
  EXPECT_EQ(read_file(outside.file("secret")), "kept");
  // Five steps up from attach, past Attachments, the group and the domain, lead out of the
  // universe into the directory that holds it.
  EXPECT_FALSE(present(rig.u.root() + "/x"));
}

// An upload on a raw connection: the server's status, then (status 0) the
// bytes in one block and the end number.
static int raw_upload(WireClient &c, const std::string &path, const std::string &bytes)
{
  // -1 stays the result when the connection fails, apart from the statuses the server sends.
  int status = -1;
  if (c.request(UPLOAD_DB_FILE) != 0 || c.send_string(path) != 0 || c.send_num(1) != 0 || c.recv_num(&status) != 0)
    return -1;
  // Empty content sends the end number alone, because a block length of 0 would itself be read as
  // the end. After a refusal nothing is sent, so the same connection can carry the next request.
  if (status == 0 && ((!bytes.empty() && (c.send_num(static_cast<int>(bytes.size())) != 0 ||
                                          qn_send_data(c.sock(), static_cast<int32_t>(bytes.size()), bytes.data()) != 0)) ||
                      c.send_num(0) != 0))
    return -1;
  return status;
}

// Outside the universe an upload may also go straight into the sending
// client's own work directory, QNTMP_<user>.<pid> of its identity, wherever
// that lies, by real path; no other work directory, nothing below it and no
// link out of it.
TEST_F(DbFileService, UploadIntoTheClientsOwnWorkDirectory)
{
  // open_raw identifies with process 4242, so QNTMP_tester.4242 is the client's own name, here
  // under two different bases. The other work directories differ from it in the process or the
  // user alone.
  const std::string own = outside.file("QNTMP_tester.4242");
  const std::string elsewhere = rig.u.tmp + "/QNTMP_tester.4242";
  for (const std::string &d : {own, elsewhere, own + "/sub", outside.file("QNTMP_tester.4243"),
                               outside.file("QNTMP_other.4242"), outside.file("plain")})
    make_dirs(d, 0700);
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (own + "/secret_link").c_str()), 0);
  // A link that bears the name of the work directory but leads elsewhere.
  make_dirs(outside.file("links"));
  ASSERT_EQ(symlink(outside.file("plain").c_str(), outside.file("links/QNTMP_tester.4242").c_str()), 0);

  WireClient c;
  open_raw(c);
  struct {
    const char *name;
    std::string path;
    int status;
  } rows[] = {
      {"its own work directory", own + "/4242_copy", 0},
      {"by a path that climbs back in", own + "/sub/../4242_again", 0},
      {"its own work directory under another base", elsewhere + "/4242_copy", 0},
      {"below its work directory", own + "/sub/x", 1},
      {"another process's work directory", outside.file("QNTMP_tester.4243/x"), 1},
      {"another user's work directory", outside.file("QNTMP_other.4242/x"), 1},
      {"a link out of its work directory", own + "/secret_link", 1},
      {"a link named like its work directory", outside.file("links/QNTMP_tester.4242/x"), 1},
      {"the work directory itself", own, 1},
      {"a plain directory outside", outside.file("plain/x"), 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    // The content carries the row's name, so the files read afterwards tell which upload wrote
    // them.
    EXPECT_EQ(raw_upload(c, r.path, std::string("bytes of ") + r.name), r.status);
    expect_served();
  }
  EXPECT_EQ(read_file(own + "/4242_copy"), "bytes of its own work directory");
  EXPECT_EQ(read_file(own + "/4242_again"), "bytes of by a path that climbs back in");
  EXPECT_EQ(read_file(elsewhere + "/4242_copy"), "bytes of its own work directory under another base");
  // Two accepted uploads, and the link and "sub" the test made; the refused rows added nothing.
  EXPECT_EQ(entries(own), (std::set<std::string>{"4242_copy", "4242_again", "secret_link", "sub"}));
  EXPECT_EQ(entries(own + "/sub"), std::set<std::string>{});
  EXPECT_EQ(read_file(outside.file("secret")), "kept");
  for (const char *d : {"QNTMP_tester.4243", "QNTMP_other.4242", "plain"})
    EXPECT_EQ(entries(outside.file(d)), std::set<std::string>{}) << d;

  // Another connection's identity has another work directory.
  WireClient other;
  ASSERT_TRUE(other.open(rig.server_port()));
  ASSERT_GT(other.identify(identity("Issues", 4243)), 0);
  // The very directory that took files from process 4242 is closed to process 4243, while the next
  // upload goes into the directory that was refused to the first client.
  EXPECT_EQ(raw_upload(other, own + "/4243_copy", "x"), 1);
  EXPECT_EQ(raw_upload(other, outside.file("QNTMP_tester.4243/4243_copy"), "mine"), 0);
  expect_served();
  EXPECT_EQ(read_file(outside.file("QNTMP_tester.4243/4243_copy")), "mine");
  // A connection that never identified writes nowhere.
  WireClient stranger;
  ASSERT_TRUE(stranger.open(rig.server_port()));
  // Any result but 0 will do: a refusal and a dropped connection, which gives -1, both keep the
  // file from being written.
  EXPECT_NE(raw_upload(stranger, own + "/stranger", "x"), 0);
  EXPECT_FALSE(present(own + "/stranger"));
}

// A client that goes midway leaves the old file whole and no new file.
TEST_F(DbFileService, UploadBrokenMidway)
{
  const std::string remote = attach + "/log.bin";
  const std::string old = pattern(4000, 1);
  write_file(remote, old);
  {
    WireClient c;
    open_raw(c);
    ASSERT_EQ(c.request(UPLOAD_DB_FILE), 0);
    ASSERT_EQ(c.send_string(remote), 0);
    ASSERT_EQ(c.send_num(1), 0);
    int status = -1;
    ASSERT_EQ(c.recv_num(&status), 0);
    ASSERT_EQ(status, 0);
    // One whole block arrives, then the length of a second whose bytes never come, so the client
    // goes while an upload is partly received.
    const std::string block = pattern(131072, 2);
    ASSERT_EQ(c.send_num(131072), 0);
    ASSERT_EQ(qn_send_data(c.sock(), 131072, block.data()), 0);
    ASSERT_EQ(c.send_num(131072), 0);
  }
  expect_served();
  EXPECT_TRUE(read_file(remote) == old);
  // The part already received must not stay behind under another name.
  EXPECT_EQ(entries(attach), std::set<std::string>{"log.bin"});
}

// A block number outside 1 to the buffer's size ends the upload and that
// connection; nothing is replaced and the new file goes.
TEST_F(DbFileService, UploadBadBlockNumbers)
{
  const std::string remote = attach + "/log.bin";
  write_file(remote, "old log");
  // The values are one past the buffer, well past it, the largest 32-bit number and one below
  // zero. 0 is not among them, as it ends an upload in the regular way.
  for (int32_t bad : {2000000, 0x7fffffff, -1, MiB + 1}) {
    SCOPED_TRACE(bad);
    WireClient c;
    open_raw(c);
    ASSERT_EQ(c.request(UPLOAD_DB_FILE), 0);
    ASSERT_EQ(c.send_string(remote), 0);
    ASSERT_EQ(c.send_num(1), 0);
    int status = -1;
    ASSERT_EQ(c.recv_num(&status), 0);
    ASSERT_EQ(status, 0);
    // A good block goes first, so the upload already has content to discard when the bad number
    // arrives.
    ASSERT_EQ(c.send_num(5), 0);
    ASSERT_EQ(qn_send_data(c.sock(), 5, "fresh"), 0);
    ASSERT_EQ(c.send_num(bad), 0);
    // Waits for the server to end the connection before the files are looked at.
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_EQ(read_file(remote), "old log");
    EXPECT_EQ(entries(attach), std::set<std::string>{"log.bin"});
    expect_served();
  }
  // A full buffer is a valid block.
  const std::string full = pattern(MiB, 5);
  WireClient c;
  open_raw(c);
  ASSERT_EQ(c.request(UPLOAD_DB_FILE), 0);
  ASSERT_EQ(c.send_string(remote), 0);
  ASSERT_EQ(c.send_num(1), 0);
  int status = -1;
  ASSERT_EQ(c.recv_num(&status), 0);
  ASSERT_EQ(c.send_num(MiB), 0);
  ASSERT_EQ(qn_send_data(c.sock(), MiB, full.data()), 0);
  ASSERT_EQ(c.send_num(0), 0);
  // The upload gets no answer at its end, so the file is polled until the 7 bytes of the old log
  // have given way to the full size.
  ASSERT_TRUE(wait_until([&] { return read_file(remote).size() == full.size(); }));
  EXPECT_TRUE(read_file(remote) == full);
}

// A request whose items do not arrive as expected fails in its handler,
// which reports the failed step; the connection stays and is answered.
TEST_F(DbFileService, TransferFailureKeepsTheConnection)
{
  WireClient c;
  open_raw(c);
  ASSERT_EQ(c.request(GET_DB_FILE), 0);
  // A number is sent where the handler expects the path as a string.
  ASSERT_EQ(c.send_num(5), 0);
  ASSERT_EQ(c.request(SERVER_TIME), 0);
  int t = 0;
  ASSERT_EQ(c.recv_num(&t), 0);
  EXPECT_GT(t, 0);
  EXPECT_FALSE(c.closed_by_peer(300));
  // Polled, because the server's error output can reach the test later than its answer on the
  // connection.
  EXPECT_TRUE(wait_until([&] { return rig.server().err().find("CHECK_RET in db_file_service") != std::string::npos; }))
      << rig.server().err();
}

class WebWorkDirs : public DbFileService {
 protected:
  void SetUp() override
  {
    DbFileService::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone; without this test the
    // code below would go on with no server to talk to.
    if (HasFatalFailure())
      return;
    open_raw(www);
    // The connection has already identified as an ordinary client in open_raw; this second
    // greeting on it uses WWW_IDENTIFY.
    ASSERT_GT(www.identify(identity("qn_www", 4321), nullptr, WWW_IDENTIFY), 0);
    // The server's QUARN_TMP: its own work directory when it made one.
    server_tmp = rig.env.get("QUARN_TMP");
    // The server's own directory is recognized by its ending, ".4711" for process 4711. Names no
    // longer than that are passed over before compare(), whose start would wrap below zero for a
    // shorter one.
    const std::string suffix = "." + std::to_string(rig.server().pid());
    for (const std::string &e : entries(rig.u.tmp))
      if (e.rfind(QN_TMP_PREFIX, 0) == 0 && e.size() > suffix.size() &&
          e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
        server_tmp = rig.u.tmp + "/" + e;
  }
  // 0, 0 and the path; or the two numbers alone.
  void make(const std::string &user, const std::string &uid, int *status, int *made, std::string *path)
  {
    *made = 99;
    ASSERT_EQ(www.request(WWW_MAKE_REMOTE_DIR), 0);
    ASSERT_EQ(www.send_string(user), 0);
    ASSERT_EQ(www.send_string(uid), 0);
    ASSERT_EQ(www.recv_num(status), 0);
    if (*status != 0)
      return;
    ASSERT_EQ(www.recv_num(made), 0);
    // The path follows a 0 alone. Reading a string after -1 would wait for something that is not
    // sent, or swallow the next answer.
    if (*made == 0) {
      ASSERT_EQ(www.recv_string(path), 0);
    }
  }
  int remove(const std::string &path)
  {
    // -99 marks a failed connection, apart from the results 0, 9 and 10 that the tests expect from
    // the server.
    int result = -99;
    if (www.request(WWW_REMOVE_REMOTE_DIR) != 0 || www.send_string(path) != 0 || www.recv_num(&result) != 0)
      return -99;
    return result;
  }

  // The web work directories in the server's QUARN_TMP.
  std::set<std::string> work_dirs()
  {
    std::set<std::string> out;
    for (const std::string &e : entries(server_tmp))
      if (e.rfind("QN_TMP_", 0) == 0)
        out.insert(e);
    return out;
  }

  WireClient www;
  std::string server_tmp;
};

TEST_F(WebWorkDirs, MadeOnceAndRemovedWhenEmpty)
{
  int status = -1, made = -1;
  std::string path;
  make("u", "1001", &status, &made, &path);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(made, 0);
  // The name is built from both arguments: "u" and "1001" give QN_TMP_u.1001.
  EXPECT_EQ(path, server_tmp + "/QN_TMP_u.1001");
  struct stat first;
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  EXPECT_TRUE(S_ISDIR(first.st_mode));
  EXPECT_EQ(first.st_mode & 07777, 0700u);

  // The second time finds it: what it holds stays.
  write_file(path + "/work", "w");
  std::string again;
  make("u", "1001", &status, &made, &again);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(again, path);
  struct stat second;
  ASSERT_EQ(stat(path.c_str(), &second), 0);
  // The same inode means that the directory was kept, not removed and made anew under its name.
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(read_file(path + "/work"), "w");

  // 10 is the answer for a directory that still holds something; once the file is unlinked, the
  // same request gives 0.
  EXPECT_EQ(remove(path), 10);
  EXPECT_TRUE(present(path + "/work"));
  ASSERT_EQ(unlink((path + "/work").c_str()), 0);
  EXPECT_EQ(remove(path), 0);
  EXPECT_FALSE(present(path));
  EXPECT_TRUE(wait_until([&] { return rig.server().err().find("Unable to remove tmp remote workdir\n") != std::string::npos; }));
}

TEST_F(WebWorkDirs, RemovalOnlyBelowTheServersTemporaryDirectory)
{
  // Left empty on purpose of the check: a plain removal would succeed on it, so its survival has
  // to come from the path being refused.
  make_dirs(outside.file("empty_dir"));
  make_dirs(server_tmp + "/QN_TMP_v.1/inner");
  ASSERT_EQ(symlink(outside.file("empty_dir").c_str(), (server_tmp + "/QN_TMP_link.1").c_str()), 0);
  struct Case {
    const char *name;
    std::string path;
  } refused[] = {
      {"a directory elsewhere", outside.file("empty_dir")},
      {"climbing out with ..", server_tmp + "/../../" + outside.path().substr(outside.path().rfind('/') + 1) +
                                   "/empty_dir"},
      {"a link inside to a directory elsewhere", server_tmp + "/QN_TMP_link.1"},
      {"the temporary directory itself", server_tmp},
      {"a missing directory", server_tmp + "/QN_TMP_none.1"},
      {"a path beyond 4096 characters", server_tmp + "/" + std::string(4100, 'a')},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove(c.path), 10);
  }
  EXPECT_TRUE(present(outside.file("empty_dir")));
  EXPECT_TRUE(present(server_tmp));
  // The inner directory has to go first, since the outer one can be removed only when it is empty.
  // Both lie below the server's directory, which shows that depth is no ground for refusal.
  EXPECT_EQ(remove(server_tmp + "/QN_TMP_v.1/inner"), 0);
  EXPECT_EQ(remove(server_tmp + "/QN_TMP_v.1"), 0);

  // A path that does not arrive as a string is answered 9.
  ASSERT_EQ(www.request(WWW_REMOVE_REMOTE_DIR), 0);
  // A number in place of the path; the 9 read below shows that the request is still answered.
  ASSERT_EQ(www.send_num(7), 0);
  int result = -1;
  ASSERT_EQ(www.recv_num(&result), 0);
  EXPECT_EQ(result, 9);
}

// Names that are not one plain component answer 0 and then -1 alone, and
// nothing is made.
TEST_F(WebWorkDirs, BadNamesMakeNothing)
{
  int status = -1, made = -1;
  std::string path;
  // Makes QN_TMP_u.1, which the id "1/../../../escape" needs: its path passes through that
  // directory, so without it the climb would fail for want of a directory and prove nothing.
  make("u", "1", &status, &made, &path);
  ASSERT_EQ(made, 0);
  // Taken after the good directory was made, so any difference at the end comes from the bad
  // names.
  const std::set<std::string> before = work_dirs();
  struct Case {
    const char *name;
    std::string user, uid;
  } cases[] = {
      {"a user that climbs", "../x", "1001"},
      {"an id with a slash", "u", "a/b"},
      {"an id that climbs out through a made directory", "u", "1/../../../escape"},
      {"a user of dots", "..", "1"},
      {"a blank", "u v", "1001"},
      {"a tab", "u", "10\t01"},
      {"a newline", "u\n", "1001"},
      {"a control character", "u\x01", "1001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // make() reads a path only after a 0, so path keeps its earlier value here and is not looked
    // at.
    make(c.user, c.uid, &status, &made, &path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(made, -1);
    // Nothing followed the -1: the next answer is the next request's.
    ASSERT_EQ(www.request(SERVER_TIME), 0);
    int t = 0;
    ASSERT_EQ(www.recv_num(&t), 0);
    // A small number left over from the refused request, such as a string's length, would fail
    // this, while a clock time in seconds is far above 1000.
    EXPECT_GT(t, 1000);
  }
  EXPECT_EQ(work_dirs(), before);
  EXPECT_FALSE(present(rig.u.root() + "/escape.1001"));
  EXPECT_FALSE(present(rig.u.root() + "/escape"));
  EXPECT_TRUE(wait_until([&] { return rig.server().err().find("Unable to create tmp remote workdir\n") != std::string::npos; }));
}
