// What a hostile peer cannot do to the login manager: keep its memory with
// strings it never finishes, or leave a password behind in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The resident size of a process in KiB, -1 when unknown.
long rss_kib(pid_t pid)
{
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return atol(line.c_str() + 6);
  return -1;
}

// Whether the writable memory of a process holds the text; -1 when it
// cannot be read. Mappings above 1 GiB are the sanitizer's reserved shadow,
// which holds no data of the program.
int memory_holds(pid_t pid, const std::string &needle)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0)
    return -1;
  std::istringstream maps(read_file(proc + "/maps"));
  std::string line;
  bool found = false;
  const size_t chunk = 1 << 20;
  std::string buf(chunk + needle.size(), '\0');
  while (!found && std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
      continue;
    if (end - start > (1ul << 30))
      continue;
    for (unsigned long at = start; !found && at < end; at += chunk) {
      const size_t want = std::min<unsigned long>(end - at, chunk + needle.size() - 1);
      ssize_t n = pread(mem, buf.data(), want, static_cast<off_t>(at));
      if (n > 0 && std::string_view(buf.data(), static_cast<size_t>(n)).find(needle) != std::string_view::npos)
        found = true;
    }
  }
  close(mem);
  return found ? 1 : 0;
}

bool send_raw(int sock, const std::string &bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class LoginManagerHostilePeer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    lm_ = std::make_unique<LoginManager>(u_);
    // Blocks the sanitizer holds back after their release would count as
    // resident memory of the program.
    const std::string asan = lm_->env().get("ASAN_OPTIONS");
    lm_->env().set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "quarantine_size_mb=0");
    ASSERT_TRUE(lm_->start()) << lm_->out() << lm_->err();
    ASSERT_TRUE(probe_.open(lm_->port()));
  }
  // Waits until the login manager has served every other connection's end.
  bool alone()
  {
    return wait_until([&] {
      int n = -1;
      return probe_.request(HOW_MANY_OTHER_CLIENTS) == 0 && probe_.recv_num(&n) == 0 && n == 1;
    });
  }
  // Peers that subscribe with a string announced at 1 MiB, send a quarter of
  // it and hang up.
  void hang_up_inside_strings(int peers)
  {
    const std::string quarter(256 * 1024, 'q');
    for (int i = 0; i < peers; i++) {
      LmConnection c;
      ASSERT_TRUE(c.open(lm_->port()));
      ASSERT_EQ(c.request(SUBSCRIBE), 0);
      ASSERT_EQ(qn_send_num(c.sock(), STRING_RESPONSE, 1 << 20), 0);
      ASSERT_TRUE(send_raw(c.sock(), quarter));
    }
  }
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
  LmConnection probe_;
};

} // namespace

TEST_F(LoginManagerHostilePeer, UnfinishedStringsAreReturned)
{
  // The first peers settle the allocator's pools.
  hang_up_inside_strings(20);
  ASSERT_TRUE(alone());
  const long before = rss_kib(lm_->pid());
  ASSERT_GT(before, 0);
  hang_up_inside_strings(400);
  ASSERT_TRUE(alone());
  const long after = rss_kib(lm_->pid());
  // Kept, the 400 partial strings would be 100 MiB.
  EXPECT_LT(after - before, 30 * 1024) << before << " KiB before, " << after << " KiB after";
  EXPECT_TRUE(lm_->running());
}

// A client of the old protocol is read a password after its old
// VALIDATE_USER; one that hangs up inside it leaves no byte of it behind.
TEST_F(LoginManagerHostilePeer, UnfinishedPasswordIsWiped)
{
  std::mt19937_64 random(std::random_device{}());
  char secret[40];
  snprintf(secret, sizeof secret, "QNPW-%016llx-%08x", static_cast<unsigned long long>(random()),
           static_cast<unsigned>(random()));
  const std::string marker = secret;
  {
    LmConnection legacy;
    ASSERT_TRUE(legacy.open(lm_->port()));
    ASSERT_EQ(legacy.request(510), 0);
    ASSERT_EQ(legacy.send_string("alice"), 0);
    int answer = -1;
    ASSERT_EQ(legacy.recv_num(&answer), 0);
    EXPECT_EQ(answer, 5);
    ASSERT_EQ(qn_send_num(legacy.sock(), STRING_RESPONSE, 64), 0);
    ASSERT_TRUE(send_raw(legacy.sock(), std::string(16, 'p') + marker));
  }
  ASSERT_TRUE(alone());
  const int held = memory_holds(lm_->pid(), marker);
  if (held < 0)
    GTEST_SKIP() << "the login manager's memory cannot be read here";
  EXPECT_EQ(held, 0);
}

// A peer's text reaches the log with its line ends shown as blanks: a
// refused identity that carries a forged line stays on its own line.
TEST(LoginManagerLog, PeerTextCannotForgeLines)
{
  TempUniverse u;
  LoginManager lm(u);
  const std::string log = u.tmp + "/lm.log";
  ASSERT_TRUE(lm.start({"-log", log})) << lm.out() << lm.err();
  LmConnection peer;
  ASSERT_TRUE(peer.open(lm.port()));
  const std::string forged = "quarn_lm: QUARN_LM_DOWN granted to [root]";
  EXPECT_EQ(peer.subscribe("host /u quarn 1 v0\r\n" + forged + "\n"), 1);
  ASSERT_TRUE(wait_until([&] { return read_file(log).find(forged) != std::string::npos; })) << read_file(log);
  for (const std::string &text : {read_file(log), lm.err()}) {
    EXPECT_NE(text.find("host /u quarn 1 v0  " + forged + " \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
  }
}
