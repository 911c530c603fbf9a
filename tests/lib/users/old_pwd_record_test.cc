// The 66-byte records of the 32-bit password file layout, read from bytes
// laid out by hand at their offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "passwd_upgrade.h"
#include "qn_cipher.h"

namespace {

// Builds password records byte by byte, reads them back through read_old_pwd_entry() and compares
// the fields, the result code and the count of leftover bytes. key_of() obtains a key by way of
// QUARN_CIPHER_KEY, record() enciphers the user and password with it and places the plain fields
// around them, and read_one() presents the bytes as a stream. The tests cover full-width fields,
// short input and records that must be rejected.
BLOWFISH_KEY key_of(const char *hex)
{
  setenv("QUARN_CIPHER_KEY", hex, 1);
  BLOWFISH_KEY key;
  EXPECT_EQ(credential_key(&key), 0);
  return key;
}

// Stores the integer in the host's byte order. memcpy is needed because the offsets 50, 54, 58 and
// 62 are not multiples of four.
void put32(std::string *rec, size_t at, int32_t v)
{
  memcpy(rec->data() + at, &v, sizeof v);
}

// One record: credential at 0, group at 33, then the expiration, lock,
// aging and must-change integers at 50, 54, 58 and 62.
std::string record(const BLOWFISH_KEY &key, const char *user, const char *password, const std::string &group17)
{
  // Starting from zeros matters: a group shorter than its field is then followed by zeros, which
  // the reader insists on.
  std::string rec(OLD_PWD_RECORD_SIZE, '\0');
  tEncyptedCredential cred;
  EXPECT_EQ(encrypt_credential(&key, user, password, &cred), 0);
  memcpy(rec.data(), &cred, sizeof cred);
  memcpy(rec.data() + 33, group17.data(), group17.size());
  put32(&rec, 50, 1700000000);
  put32(&rec, 54, 1);
  put32(&rec, 58, 45);
  put32(&rec, 62, 0);
  return rec;
}

old_pwd_read_t read_one(const std::string &bytes, const BLOWFISH_KEY &key, old_pwd_entry_t *e, size_t *partial)
{
  // The stream is opened for reading, so the const_cast never leads to a write into the caller's
  // string.
  FILE *fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  old_pwd_read_t r = read_old_pwd_entry(fp, &key, e, partial);
  fclose(fp);
  return r;
}

TEST(OldPwdRecord, FieldsComeFromTheirOffsets)
{
  const BLOWFISH_KEY key = key_of("0123456789abcdef");
  // The group field's 17th byte is not part of the group.
  const std::string rec = record(key, "sixteencharuser1", "Sixteen-chars-p1", "group16charsXYZWQ");
  old_pwd_entry_t e;
  // A value other than 0, to show that the reader sets it for a whole record too.
  size_t partial = 9;
  ASSERT_EQ(read_one(rec, key, &e, &partial), OLD_PWD_ENTRY);
  EXPECT_STREQ(e.user, "sixteencharuser1");
  EXPECT_STREQ(e.password, "Sixteen-chars-p1");
  EXPECT_STREQ(e.group, "group16charsXYZW");
  EXPECT_EQ(e.expiration, 1700000000);
  EXPECT_EQ(e.lock, 1);
  EXPECT_EQ(e.aging, 45);
  EXPECT_EQ(e.must_change, 0);
  EXPECT_EQ(partial, 0u);

  // The encoder lays out the same bytes.
  unsigned char again[OLD_PWD_RECORD_SIZE];
  ASSERT_EQ(encode_old_pwd_entry(&key, &e, again), 0);
  std::string expected = rec;
  // The group field begins at 33, so byte 49 is its 17th. The record holds 'Q' there, but the
  // entry kept 16 characters and the encoder writes a zero.
  expected[49] = '\0';
  EXPECT_EQ(std::string(reinterpret_cast<char *>(again), sizeof again), expected);

  wipe_old_pwd_entry(&e);
  EXPECT_EQ(e.password[0], '\0');
}

TEST(OldPwdRecord, ShortNamesEndAtTheirFirstZeroAndTheEndIsReported)
{
  const BLOWFISH_KEY key = key_of("0123456789abcdef");
  const std::string rec = record(key, "bob", "pw", std::string("dev\0", 4));
  struct row_t {
    const char *name;
    std::string bytes;
    old_pwd_read_t result;
    size_t partial;
  } const rows[] = {
      {"a whole record", rec, OLD_PWD_ENTRY, 0},
      {"nothing", "", OLD_PWD_END, 0},
      {"a record cut short", rec.substr(0, 40), OLD_PWD_PARTIAL, 40},
  };
  // The cut record has 40 of its 66 bytes, and exactly that number must come back in partial.
  // Fields are compared for the whole record alone.
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    old_pwd_entry_t e{};
    size_t partial = 99;
    EXPECT_EQ(read_one(row.bytes, key, &e, &partial), row.result);
    EXPECT_EQ(partial, row.partial);
    if (row.result == OLD_PWD_ENTRY) {
      EXPECT_STREQ(e.user, "bob");
      EXPECT_STREQ(e.password, "pw");
      EXPECT_STREQ(e.group, "dev");
    }
  }
}

// A record that deciphers into no user: nothing of it comes back.
TEST(OldPwdRecord, ARecordThatDoesNotDecipherIsGarbled)
{
  const BLOWFISH_KEY key = key_of("0123456789abcdef");
  const std::string rec = record(key, "bob", "pw", std::string("dev\0", 4));
  std::string flipped = rec;
  // Blowfish works on blocks of 8 bytes, so one changed bit of cipher text spoils a whole block of
  // the password when it is deciphered.
  flipped[20] = static_cast<char>(flipped[20] ^ 1);
  std::string bad_group = rec;
  memcpy(bad_group.data() + 33, "de\tv", 4);
  std::string trailing_group = rec;
  // "dev" ends with the zero at offset 36. The 'x' at 38 comes after that end, inside the 16 bytes
  // that count, so the record is refused.
  trailing_group[33 + 5] = 'x';
  struct row_t {
    const char *name;
    std::string bytes;
    const char *key;
  } const rows[] = {
      {"another key", rec, "fedcba9876543210"},
      {"a flipped bit in the password", flipped, "0123456789abcdef"},
      {"a control character in the group", bad_group, "0123456789abcdef"},
      {"bytes after the group's end", trailing_group, "0123456789abcdef"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    const BLOWFISH_KEY k = key_of(row.key);
    old_pwd_entry_t e;
    // Filled with 'z' so that the empty user and password below can only be the reader's doing.
    memset(&e, 'z', sizeof e);
    size_t partial = 9;
    EXPECT_EQ(read_one(row.bytes, k, &e, &partial), OLD_PWD_GARBLED);
    EXPECT_EQ(e.user[0], '\0');
    EXPECT_EQ(e.password[0], '\0');
  }
}

} // namespace
