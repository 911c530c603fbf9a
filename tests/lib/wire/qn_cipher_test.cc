// Blowfish against its published vectors, credential records across
// processes, and the socket byte scrambling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_test_support.h"
#include "wire_test_util.h"

using namespace qntest;
using wiretest::hex;
using wiretest::unhex;

// One buffer per row is encrypted and then decrypted in place, so the second check works on the
// result of the first. A wrong encryption shows as a wrong cipher block even where decryption
// would undo it.
TEST(Cipher, BlowfishPublishedVectors)
{
  struct Row {
    const char *key, *plain, *cipher;
  };
  // The cipher and plain columns are compared as text with what hex() returns, so new rows need
  // upper-case digits.
  const Row rows[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      // Keys of other lengths, used cyclically.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
      {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.key);
    // The key's length comes from its digits: "F0E1" makes a key of 2 bytes, and that size is what
    // the key setup is given.
    std::string key = unhex(row.key), block = unhex(row.plain);
    BLOWFISH_KEY k;
    // k is uninitialised until this succeeds, so a failure ends the test instead of ciphering with
    // a garbage schedule.
    ASSERT_EQ(blowfishKeyInit(&k, reinterpret_cast<const unsigned char *>(key.data()), static_cast<int>(key.size())),
              0);
    // b points into block's own storage, which is why hex(block) below sees what the cipher calls
    // did.
    auto *b = reinterpret_cast<unsigned char *>(block.data());
    blowfishEncrypt(&k, b);
    EXPECT_EQ(hex(block), row.cipher);
    blowfishDecrypt(&k, b);
    EXPECT_EQ(hex(block), row.plain);
  }
}

TEST(Cipher, CredentialRoundTripTable)
{
  // user_back and password_back are what decryption must give, which differs from the input where
  // a text is cut or absent.
  struct Row {
    const char *name, *user, *password, *user_back, *password_back;
  };
  // A null password, an empty one and the marker text read back alike, as an empty password.
  // Longer texts are cut: of "a_name_longer_than_sixteen" the first 16 characters,
  // "a_name_longer_th", come back.
  const Row rows[] = {
      {"plain", "alice", "s3cret", "alice", "s3cret"},
      {"empty password", "bob", "", "bob", ""},
      {"NULL password", "bob", nullptr, "bob", ""},
      {"the marker itself", "carol", "_dl_gbk_", "carol", ""},
      {"20 characters keep 16", "dave", "abcdefghijklmnopqrst", "dave", "abcdefghijklmnop"},
      {"16-character name", "sixteen_chars_ab", "pw", "sixteen_chars_ab", "pw"},
      {"long name keeps 16", "a_name_longer_than_sixteen", "pw", "a_name_longer_th", "pw"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The record is allocated for the caller, who releases it with free().
    tEncyptedCredential *rec = encrypt_data(row.user, row.password);
    ASSERT_NE(rec, nullptr);
    // Bytes 0 to 31 hold the encrypted name and password; the byte at 32 is a closing zero.
    EXPECT_EQ(rec->encryptUsernamePasswd[32], 0);
    // Not plain text on disk.
    EXPECT_EQ(memmem(rec->encryptUsernamePasswd, 32, row.user_back, strlen(row.user_back)), nullptr);
    // 16 characters at most plus the terminating zero.
    char user[17], password[17];
    decrypt_data(rec, user, password);
    EXPECT_STREQ(user, row.user_back);
    EXPECT_STREQ(password, row.password_back);
    free(rec);
  }
}

// Equal input must give byte-identical records. A missing user name, empty or null, gives no
// record at all.
TEST(Cipher, RecordsAreDeterministicAndEmptyUserIsRefused)
{
  tEncyptedCredential *a = encrypt_data("alice", "pw"), *b = encrypt_data("alice", "pw");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The whole struct is compared, so a byte left unset by encrypt_data could fail this.
  EXPECT_EQ(memcmp(a, b, sizeof *a), 0);
  free(a);
  free(b);
  EXPECT_EQ(encrypt_data("", "pw"), nullptr);
  EXPECT_EQ(encrypt_data(nullptr, "pw"), nullptr);
}

// Writer and reader are separate runs of the tool with an environment each, so what they share is
// the file and, where set, the key.
TEST(Cipher, RecordWrittenByOneProgramIsReadByAnother)
{
  TempDir dir;
  struct Row {
    // A null key means that the variable is not set for that run.
    const char *name, *write_key, *read_key, *user, *password;
    bool readable;
  };
  // The installation keys of the third row differ in the case of their last two digits, which must
  // not matter.
  const Row rows[] = {
      {"built-in key", nullptr, nullptr, "alice", "s3cret", true},
      {"empty password", nullptr, nullptr, "bob", "", true},
      {"installation key", "00112233445566AA", "00112233445566aa", "carol", "pw", true},
      {"keys that differ", "00112233445566AA", nullptr, "dave", "pw", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The row's name makes the file name, so no row reads another's record.
    std::string file = dir.file(std::string(row.name) + ".cred");
    Env w, r;
    if (row.write_key)
      w.set("QUARN_CIPHER_KEY", row.write_key);
    if (row.read_key)
      r.set("QUARN_CIPHER_KEY", row.read_key);
    RunResult wr = run({bin("qn_cred_tool"), "write", file, row.user, row.password}, w);
    ASSERT_EQ(wr.status, 0) << wr.err;
    // 32 encrypted bytes and the closing zero.
    EXPECT_EQ(read_file(file).size(), 33u);
    RunResult rd = run({bin("qn_cred_tool"), "read", file}, r);
    // Reading with a different key still exits with 0; the mismatch shows in the printed texts
    // alone.
    ASSERT_EQ(rd.status, 0) << rd.err;
    std::string expected = std::string("user=[") + row.user + "] password=[" + row.password + "]\n";
    // For the unreadable row any output but the right one passes, since what a wrong key yields is
    // not fixed.
    EXPECT_EQ(rd.out == expected, row.readable) << rd.out;
  }
}

TEST(Cipher, UnusableKeySettingIsRefused)
{
  TempDir dir;
  std::string file = dir.file("cred");
  // Too few digits, 16 characters of which two are no hex digits, and 20 digits.
  for (const char *bad : {"short", "00112233445566ZZ", "00112233445566778899"}) {
    SCOPED_TRACE(bad);
    RunResult wr = run({bin("qn_cred_tool"), "write", file, "alice", "pw"}, Env().set("QUARN_CIPHER_KEY", bad));
    EXPECT_EQ(wr.status, 1);
    EXPECT_NE(wr.err.find("QUARN_CIPHER_KEY: expected 16 hexadecimal digits"), std::string::npos) << wr.err;
    // The path is shared by the three settings, so a file left by one would also fail the next.
    EXPECT_FALSE(file_exists(file));
  }
  // A record already written cannot be read under a bad setting either.
  ASSERT_EQ(run({bin("qn_cred_tool"), "write", file, "alice", "pw"}, Env()).status, 0);
  // The reader answers a bad setting with empty texts instead of a partly decrypted record.
  RunResult rd = run({bin("qn_cred_tool"), "read", file}, Env().set("QUARN_CIPHER_KEY", "nothex"));
  EXPECT_EQ(rd.out, "user=[] password=[]\n");
}

TEST(Cipher, SocketScrambling)
{
  // Rotated right by 2 within each byte; undone by the rotation back.
  std::string all(256, '\0');
  // Every byte value once, so the round trip below covers the whole mapping.
  for (int i = 0; i < 256; i++)
    all[static_cast<size_t>(i)] = static_cast<char>(i);
  std::string s = all;
  encrypt_socket_data(s.data(), 256);
  // Bits leaving at the right come back at the left: 0x01 becomes 0x40, 0x41 (01000001) becomes
  // 0x50 (01010000), and 0x03 becomes 0xC0.
  EXPECT_EQ(static_cast<unsigned char>(s[1]), 0x40);
  EXPECT_EQ(static_cast<unsigned char>(s[0x41]), 0x50);
  EXPECT_EQ(static_cast<unsigned char>(s[0x03]), 0xC0);
  decrypt_socket_data(s.data(), 256);
  EXPECT_TRUE(s == all);
  // A length of zero or below must leave the buffer untouched.
  encrypt_socket_data(s.data(), 0);
  encrypt_socket_data(s.data(), -1);
  EXPECT_TRUE(s == all);

  // The rotation is an installation setting.
  struct Row {
    const char *setting, *expected_out;
    bool message;
  };
  // "A" is 0x41: rotated by 2 it is 0x50, by 3 it is 0x28 (00101000). The 9 is out of range, so
  // the message appears and the rotation by 2 is used.
  const Row rows[] = {
      {nullptr, "50\n", false},
      {"3", "28\n", false},
      {"9", "50\n", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.setting ? row.setting : "unset");
    Env env;
    if (row.setting)
      env.set("QUARN_SCRAMBLE_BITS", row.setting);
    RunResult r = run({bin("qn_cred_tool"), "scramble", "A"}, env);
    EXPECT_EQ(r.out, row.expected_out);
    // Compared both ways: a usable or unset value must not print the message.
    EXPECT_EQ(r.err.find("QUARN_SCRAMBLE_BITS: expected 1 to 7") != std::string::npos, row.message);
  }
}
