// The installation key file and the proof made with it: the proof's bytes
// for a known key and message, what each part of the message binds, and the
// key file as it is made and read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "installation_key.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

sockaddr_in end_at(const char *address, int port)
{
  sockaddr_in end{};
  end.sin_family = AF_INET;
  inet_pton(AF_INET, address, &end.sin_addr);
  end.sin_port = htons(static_cast<uint16_t>(port));
  return end;
}

std::string hex(const unsigned char *bytes, size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct sample_t {
  qn_installation_key key;
  unsigned char challenge[QN_PROOF_CHALLENGE_SIZE];
  sample_t()
  {
    for (int i = 0; i < QN_INSTALLATION_KEY_SIZE; i++)
      key.bytes[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < QN_PROOF_CHALLENGE_SIZE; i++)
      challenge[i] = static_cast<unsigned char>(100 + i);
  }
};

} // namespace

// HMAC-SHA256 under the key of the challenge, the universe, a zero byte, the
// address and the port in network order: the value computed independently.
TEST(InstallationProof, KnownValue)
{
  sample_t s;
  unsigned char proof[QN_PROOF_SIZE];
  installation_proof(s.key, s.challenge, "/srv/quarn/universe", end_at("10.1.2.3", 4660), proof);
  EXPECT_EQ(hex(proof, sizeof proof), "12bef76d83c76ad0d6186459ded56999aa2614aa8342deb1aec666923815daeb");
}

// Each part of the message changes the proof; a proof equals only itself.
TEST(InstallationProof, EveryPartIsBound)
{
  sample_t s;
  unsigned char base[QN_PROOF_SIZE];
  installation_proof(s.key, s.challenge, "/u/a", end_at("10.1.2.3", 4660), base);
  struct row_t {
    const char *name;
    std::function<void(sample_t &, std::string &, sockaddr_in &)> change;
  };
  const row_t rows[] = {
    {"another key", [](sample_t &t, std::string &, sockaddr_in &) { t.key.bytes[31] ^= 1; }},
    {"another challenge", [](sample_t &t, std::string &, sockaddr_in &) { t.challenge[0] ^= 1; }},
    {"another universe", [](sample_t &, std::string &u, sockaddr_in &) { u = "/u/b"; }},
    {"another address", [](sample_t &, std::string &, sockaddr_in &e) { e = end_at("10.1.2.4", 4660); }},
    {"another port", [](sample_t &, std::string &, sockaddr_in &e) { e = end_at("10.1.2.3", 4661); }},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    sample_t t;
    std::string universe = "/u/a";
    sockaddr_in end = end_at("10.1.2.3", 4660);
    r.change(t, universe, end);
    unsigned char other[QN_PROOF_SIZE];
    installation_proof(t.key, t.challenge, universe.c_str(), end, other);
    EXPECT_FALSE(proofs_match(base, other));
  }
  unsigned char again[QN_PROOF_SIZE];
  installation_proof(s.key, s.challenge, "/u/a", end_at("10.1.2.3", 4660), again);
  EXPECT_TRUE(proofs_match(base, again));
}

// A missing key is made once: 32 bytes of mode 0600 of this account, kept by
// every later call; two makes give two different keys.
TEST(InstallationKeyFile, MadeOnceAndKept)
{
  TempDir d("qnkey");
  const std::string path = d.file("License_key");
  qn_installation_key key, again, other;
  bool made = false;
  std::string why;
  ASSERT_EQ(make_installation_key(path, &key, &made, &why), 0) << why;
  EXPECT_TRUE(made);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(read_file(path), std::string(reinterpret_cast<const char *>(key.bytes), 32));
  // Nothing is left beside it.
  EXPECT_EQ(run({"/bin/sh", "-c", "ls -A " + d.path()}, Env()).out, "License_key\n");

  ASSERT_EQ(make_installation_key(path, &again, &made, &why), 0) << why;
  EXPECT_FALSE(made);
  EXPECT_EQ(memcmp(key.bytes, again.bytes, 32), 0);
  ASSERT_EQ(read_installation_key(path, &again, &why), 0) << why;
  EXPECT_EQ(memcmp(key.bytes, again.bytes, 32), 0);

  ASSERT_EQ(make_installation_key(d.file("Other_key"), &other, &made, &why), 0) << why;
  EXPECT_NE(memcmp(key.bytes, other.bytes, 32), 0);
}

// A key file that is there but unusable is refused with its reason, and
// never replaced; a directory where none can be made is reported.
TEST(InstallationKeyFile, UnusableFilesAreRefused)
{
  TempDir d("qnkey");
  const std::string path = d.file("License_key");
  const std::string good(32, 'k');
  struct row_t {
    const char *name;
    std::function<void()> make;
    std::string why;
  };
  const row_t rows[] = {
    {"others may read it", [&] { write_file(path, good, 0604); },
     "others than its owner may read or change it (mode 0604, not 0600)"},
    {"its group may change it", [&] { write_file(path, good, 0620); },
     "others than its owner may read or change it (mode 0620, not 0600)"},
    {"too short", [&] { write_file(path, good.substr(0, 16), 0600); }, "it holds 16 bytes, not 32"},
    {"too long", [&] { write_file(path, good + "x", 0600); }, "it holds 33 bytes, not 32"},
    {"empty", [&] { write_file(path, "", 0600); }, "it holds 0 bytes, not 32"},
    {"a directory", [&] { mkdir(path.c_str(), 0700); }, "it is not a regular file"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    r.make();
    struct stat st;
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = regular ? read_file(path) : "";
    qn_installation_key key;
    bool made = true;
    std::string why;
    EXPECT_EQ(read_installation_key(path, &key, &why), -1);
    EXPECT_EQ(why, r.why);
    why.clear();
    EXPECT_EQ(make_installation_key(path, &key, &made, &why), -1);
    EXPECT_FALSE(made);
    EXPECT_EQ(why, r.why);
    EXPECT_EQ(regular ? read_file(path) : "", before);
    rmdir(path.c_str());
    remove(path.c_str());
  }
  qn_installation_key key;
  bool made = true;
  std::string why;
  EXPECT_EQ(make_installation_key(d.file("no/such/dir/License_key"), &key, &made, &why), -1);
  EXPECT_FALSE(made);
  EXPECT_EQ(why, "No such file or directory");
}
