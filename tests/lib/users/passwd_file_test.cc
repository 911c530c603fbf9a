// The password file unit on its own: a write that fails leaves the old file
// whole, damaged files are read as far as they hold whole records, and a
// bad key setting reads and writes nothing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "model_fixture.h"
#include "passwd_file.h"
#include "qn_cipher.h"
#include "qn_dirs.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Runs the password file functions on a real file in a temporary universe and compares its bytes
// before and after. The fixture points the directories and the cipher key at test values, then
// prepares the directories; others() reveals any file left beside the password file. The tests
// create records through set_user(), then damage the file, limit its size or build a record by
// hand, and read the result back through load_passwd_file_local() or find_passwd_user(). Records
// here are 70 bytes long, and the offsets and sizes in the tests rest on that.
class PasswdFile : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_HOME", u_.home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", u_.universe.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u_.license.c_str(), 1);
    setenv("QUARN_CIPHER_KEY", "00112233445566ff", 1);
    ASSERT_EQ(qn_dir_prep(), 0);
  }
  void TearDown() override { unsetenv("QUARN_CIPHER_KEY"); }
  std::string path() const { return qn_passwd_file(); }
  // Names in the license directory other than the password file.
  std::vector<std::string> others() const
  {
    std::vector<std::string> out;
    DIR *d = opendir(u_.license.c_str());
    // When the directory cannot be opened the condition is null at once, and the list comes back
    // empty.
    while (struct dirent *e = d != nullptr ? readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." && std::string(e->d_name) != "qn_pwd_file")
        out.push_back(e->d_name);
    if (d != nullptr)
      closedir(d);
    return out;
  }
  TempUniverse u_;
};

// Keeps the file size limit low for this process while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit low = old_;
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, which the code under test can then report.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

} // namespace

TEST_F(PasswdFile, FailedWriteKeepsTheOldFile)
{
  ASSERT_EQ(set_user(nullptr, "first", "Pw1!", 0, "staff", 0, 0), 0);
  const std::string before = read_file(path());
  // One user makes one record of 70 bytes.
  ASSERT_EQ(before.size(), 70u);

  passwd_list_t *list = nullptr;
  ASSERT_EQ(load_passwd_file_local(path().c_str(), &list), 0);
  // With the stored user this gives 51 entries, or 3570 bytes, well past the limit of 1000 set
  // below, so the store cannot complete.
  for (int i = 0; i < 50; i++) {
    passwd_t e;
    set_entry(&e, ("user" + std::to_string(i)).c_str(), "Pw1!", "staff", 0, 0, 0, 0);
    append_passwd_entry(&list, &e);
  }
  {
    FileSizeLimit limit(1000);
    model::Capture err(2);
    EXPECT_EQ(store_passwd_file(list), 1);
    EXPECT_NE(err.text().find("Unable to write"), std::string::npos);
  }
  free_passwd_list(&list);
  EXPECT_EQ(read_file(path()), before);
  struct stat st;
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  // The password file carries no permission bits at all, and the failed store must not change
  // that.
  EXPECT_EQ(st.st_mode & 07777, 0u);
  EXPECT_TRUE(others().empty());
  // Loaded afresh from disk: the 50 added users existed in memory only, so one is left.
  ASSERT_EQ(load_passwd_file_local(path().c_str(), &list), 0);
  EXPECT_EQ(passwd_list_count(list), 1);
  free_passwd_list(&list);
}

TEST_F(PasswdFile, DamagedFilesAndSettings)
{
  ASSERT_EQ(set_user(nullptr, "first", "Pw1!", 0, "staff", 0, 0), 0);
  ASSERT_EQ(set_user(nullptr, "second", "Pw2@", 0, "staff", 0, 0), 0);
  const std::string whole = read_file(path());
  struct row_t {
    const char *name;
    std::string bytes;
    const char *key;
    int result;
    int users;
    const char *message;
  };
  // Two records make 140 bytes. With 30 more, both users are read and the rest is reported; 69
  // bytes are one short of a record and give no user. Both still return 0, whereas an unusable key
  // is an error.
  const row_t rows[] = {
    {"a partial last record", whole + std::string(30, 'z'), "00112233445566ff", 0, 2, "not a whole record"},
    {"shorter than one record", whole.substr(0, 69), "00112233445566ff", 0, 0, "not a whole record"},
    {"an unusable key setting", whole, "not-hex", 1, 0, "QUARN_CIPHER_KEY"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    write_file(path(), r.bytes, 0);
    setenv("QUARN_CIPHER_KEY", r.key, 1);
    passwd_list_t *list = nullptr;
    model::Capture err(2);
    EXPECT_EQ(load_passwd_file_local(path().c_str(), &list), r.result);
    EXPECT_EQ(passwd_list_count(list), r.users);
    EXPECT_NE(err.text().find(r.message), std::string::npos);
    free_passwd_list(&list);
  }
  // Nothing is written under a bad key either.
  write_file(path(), whole, 0);
  {
    // The key is still "not-hex" from the last row, which is what makes set_user() fail here.
    model::Capture err(2);
    EXPECT_EQ(set_user(nullptr, "third", "Pw3#", 0, "staff", 0, 0), 1);
  }
  EXPECT_EQ(read_file(path()), whole);
  // A usable key again, so that the refusal of the empty name further down is not caused by the
  // key.
  setenv("QUARN_CIPHER_KEY", "00112233445566ff", 1);
  // A missing file is an empty list; an empty name is refused.
  std::remove(path().c_str());
  passwd_list_t *list = nullptr;
  EXPECT_EQ(load_passwd_file_local(path().c_str(), &list), 0);
  EXPECT_EQ(list, nullptr);
  model::Capture err(2);
  EXPECT_EQ(set_user(nullptr, "", "Pw1!", 0, "staff", 0, 0), 1);
  EXPECT_FALSE(file_exists(path()));
}

// A record whose name field carries bytes after the name's end (written by
// something that did not zero-fill it) still names its user.
TEST_F(PasswdFile, NameFieldPaddedOtherwiseIsFound)
{
  ASSERT_EQ(set_user(nullptr, "first", "Pw1!", 0, "staff", 0, 0), 0);
  std::string bytes = read_file(path());
  unsigned char block[32] = {};
  // The name ends at the zero after "odd", and the ten bytes that follow are the leftover. The
  // password starts at 16, the second half of the block.
  memcpy(block, "odd\0leftover!!", 14);
  memcpy(block + 16, "Odd1!", 5);
  BLOWFISH_KEY key;
  ASSERT_EQ(credential_key(&key), 0);
  // Enciphers the 32 bytes in place, as four blocks of 8.
  for (int b = 0; b < 32; b += 8)
    blowfishEncrypt(&key, block + b);
  // Starts as a copy of the first user's record, so everything outside the name, password and
  // group stays valid.
  std::string odd = bytes;
  odd.replace(0, 32, reinterpret_cast<const char *>(block), 32);
  // The group is stored unenciphered at offset 33, and all 17 bytes are replaced so that nothing
  // of "staff" remains.
  odd.replace(33, 17, std::string("ops") + std::string(14, '\0'));
  write_file(path(), bytes + odd.substr(0, 70), 0);

  passwd_t entry;
  int found = 0, users = 0;
  ASSERT_EQ(find_passwd_user(path().c_str(), "odd", &entry, &found, &users), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(users, 2);
  EXPECT_STREQ(entry.passwd, "Odd1!");
  EXPECT_STREQ(entry.group, "ops");
  ASSERT_EQ(find_passwd_user(path().c_str(), "first", &entry, &found, &users), 0);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(entry.passwd, "Pw1!");
  // An unknown name is no error: the call returns 0, clears found and still counts both users.
  ASSERT_EQ(find_passwd_user(path().c_str(), "nobody", &entry, &found, &users), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(users, 2);
  std::remove(path().c_str());
  ASSERT_EQ(find_passwd_user(path().c_str(), "first", &entry, &found, &users), 0);
  // A missing file also returns 0. Since users held 2 from the call before, the sum shows that it
  // was reset.
  EXPECT_EQ(found + users, 0);
}
