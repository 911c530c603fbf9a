// The conversions of the older password files.
#include "passwd_upgrade.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "passwd_file.h"
#include "qn_diag.h"
#include "qn_dirs.h"

namespace {

// Three 17-byte fields in a row, 3 * 17 = 51: name, password, group.
constexpr size_t OLD_RECORD_SIZE = 51;
constexpr size_t OLD_FIELD_SIZE = 17;
// Name in bytes 0 to 15, group in 16 to 31, aging digits in 32 to 34, lock character at 35. The
// last byte, 36, is not read.
constexpr size_t AD_RECORD_SIZE = 37;
constexpr size_t AD_NAME_SIZE = 16;
constexpr size_t AD_GROUP_AT = 16;
constexpr size_t AD_AGING_AT = 32;
constexpr size_t AD_AGING_SIZE = 3;
constexpr size_t AD_LOCK_AT = 35;
constexpr size_t Text_max = QN_PASSWD_TEXT_MAX;

const int Max_aging_days = 365;

// Offsets of the 32-bit layout's fields.
constexpr size_t OLD32_GROUP_AT = 33;
constexpr size_t OLD32_GROUP_SIZE = 17;
constexpr size_t OLD32_EXPIRATION_AT = 50;
constexpr size_t OLD32_LOCK_AT = 54;
constexpr size_t OLD32_AGING_AT = 58;
constexpr size_t OLD32_MUST_CHANGE_AT = 62;
// These checks tie the offsets to the credential struct and the record size: 33 + 17 = 50 for the
// expiration, and 62 + 4 must be the whole record. A change in the struct's size stops the build
// instead of shifting every field.
static_assert(sizeof(tEncyptedCredential) == OLD32_GROUP_AT);
static_assert(OLD32_GROUP_AT + OLD32_GROUP_SIZE == OLD32_EXPIRATION_AT);
static_assert(OLD32_MUST_CHANGE_AT + sizeof(int32_t) == OLD_PWD_RECORD_SIZE);
const char Tilde_line[] = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";

std::string in_license_dir(const char *name)
{
  return std::string(qn_license_dir()) + "/" + name;
}

// Any failure of stat gives false, which both upgrades take to mean that there is nothing to
// convert.
bool file_size(const std::string &path, off_t *size)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  *size = st.st_size;
  return true;
}

bool read_bytes(const std::string &path, std::string *bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// For 51-byte records a file of 110 bytes holds two and leaves 110 % 51 = 8 bytes to report.
void report_partial(const std::string &path, size_t size, size_t record)
{
  if (size_t rest = size % record)
    eprintf("%s ends in %zu bytes that are not a whole record; ignored\n", path.c_str(), rest);
}

void user_line(const char *user, const char *state)
{
  cprintf("\t%-16s\t\t%-s\n", user, state);
}

// A zero-padded field of at most 16 characters.
std::string field_text(const char *bytes, size_t size)
{
  // The field need not be terminated: the scan stops at the first zero byte or after 16
  // characters, so the 17th byte never counts as text.
  return std::string(bytes, strnlen(bytes, size < Text_max ? size : Text_max));
}

// A blank-padded text field: trailing bytes 0 to 0x28 go, the first stays.
std::string trimmed(const char *bytes, size_t size)
{
  size_t n = size;
  // "AB" followed by 14 blanks becomes "AB". The limit 0x28 also takes trailing characters from
  // '!' to '(', so "AB(" gives "AB" too. An all-blank field keeps one blank, so the result is
  // never empty.
  while (n > 1 && static_cast<unsigned char>(bytes[n - 1]) <= 0x28)
    n--;
  return std::string(bytes, n);
}

// "90 " gives 90, while "   ", "9x " and "400" are reported and give 0, which turns aging off. The
// bytes are copied first because the field has no terminator for strtol to stop at.
int aging_of(const char *bytes)
{
  std::string text(bytes, AD_AGING_SIZE);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  char *end = nullptr;
  errno = 0;
  long days = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || days < 0 || days > Max_aging_days) {
    dprintf("Invalid aging detected at [%s days] changing to 0\n", text.c_str());
    return 0;
  }
  return static_cast<int>(days);
}

// A field of text padded with zero bytes: printable characters (a blank
// only where blanks_ok), then nothing but zero bytes; empty only where
// empty_ok.
bool padded_text(const unsigned char *bytes, size_t size, bool blanks_ok, bool empty_ok)
{
  size_t n = 0;
  while (n < size && bytes[n] != 0) {
    if (bytes[n] > 0x7e || bytes[n] < (blanks_ok ? 0x20 : 0x21))
      return false;
    n++;
  }
  // A stray byte after the first zero fails the field: "AB", zero, "C" is refused. This strictness
  // is what lets the reader tell a wrongly deciphered record from a real one.
  for (size_t i = n; i < size; i++)
    if (bytes[i] != 0)
      return false;
  return n > 0 || empty_ok;
}

} // namespace

// Adds the users of the 51-byte file that the current password file lacks, and leaves known ones
// untouched. Returns 1 only when one of the two files cannot be read; users that fail are counted
// and reported, but the result is still 0.
int upgrade_qn_passwd()
{
  const std::string path = in_license_dir("qn_passwd");
  off_t size = 0;
  if (!file_size(path, &size))
    return 0;
  if (size == 0) {
    dprintf("Found an old qn_passwd file but its of zero size ignoring\n");
    return 0;
  }
  cprintf("\nUpgrading the Quarn Password file (qn_passwd).\n");
  cprintf("This may take a few minutes.............\n");
  cprintf("%s\n", Tilde_line);
  std::string bytes;
  if (!read_bytes(path, &bytes)) {
    eprintf("upgrade_passwd_file() - Unable to read %s\n", path.c_str());
    return 1;
  }
  report_partial(path, bytes.size(), OLD_RECORD_SIZE);
  passwd_list_t *list = nullptr;
  if (load_passwd_file_local(qn_passwd_file(), &list) != 0) {
    eprintf("upgrade_passwd_file() - %s stays until the password file can be read\n", path.c_str());
    // The bytes hold passwords under a mere bit rotation, so they are wiped on this early exit as
    // well as after the loop.
    explicit_bzero(bytes.data(), bytes.size());
    return 1;
  }
  int failed = 0;
  for (size_t at = 0; at + OLD_RECORD_SIZE <= bytes.size(); at += OLD_RECORD_SIZE) {
    const char *rec = bytes.data() + at;
    const std::string user = field_text(rec, OLD_FIELD_SIZE);
    // set_user refuses an empty name, and counting that as a failure would keep the old file from
    // being renamed.
    if (user.empty())
      continue;
    char passwd[QN_PASSWD_FIELD_SIZE] = {};
    for (size_t i = 0; i < Text_max; i++) {
      auto c = static_cast<unsigned char>(rec[OLD_FIELD_SIZE + i]);
      // Rotates the byte left by two bits: 0x58 gives 0x60 from the shift and 0x01 from the top
      // bits, together 0x61, 'a'. The inner cast drops what the shift pushed beyond eight bits.
      // Zero stays zero, so padding still ends the text.
      passwd[i] = static_cast<char>(static_cast<unsigned char>((c << 2) | (c >> 6)));
    }
    const std::string group = field_text(rec + 2 * OLD_FIELD_SIZE, OLD_FIELD_SIZE);
    // Names are compared by their first 16 characters. A name repeated within the old file also
    // lands here, so its first record wins.
    if (find_passwd_entry(list, user.c_str()) != nullptr) {
      user_line(user.c_str(), "[ UP TO DATE ]");
    } else {
      // set_user takes the list pointer by value and cannot hand back a new head, so an empty list
      // has to be noted before the call.
      const bool was_empty = list == nullptr;
      int r = set_user(list, user.c_str(), passwd, 0, group.c_str(), 0, 0);
      // With no list of its own, set_user worked on the file: read it again
      // so that the next record sees this user.
      if (was_empty && r == 0 && load_passwd_file_local(qn_passwd_file(), &list) != 0)
        r = 1;
      user_line(user.c_str(), r == 0 ? "[ UPDATED ]" : "[ FAILURE ]");
      failed += r != 0;
    }
    explicit_bzero(passwd, sizeof passwd);
  }
  explicit_bzero(bytes.data(), bytes.size());
  cprintf("\n");
  free_passwd_list(&list);
  // The old file stays in place after a failure, so a later run tries again; users already
  // converted then show as up to date.
  if (failed > 0) {
    eprintf("%d Users failed to update [%s]\n", failed, path.c_str());
    return 0;
  }
  const std::string backup = in_license_dir("qn_passwd.bak");
  if (rename(path.c_str(), backup.c_str()) != 0)
    eprintf("Unable to rename old passwd file [%s]\n", path.c_str());
  return 0;
}

// Converts the 37-byte file only when there is no current password file; otherwise it just moves
// the old one aside. Each outcome returns 0, so the caller learns of failures from the messages
// alone.
int upgrade_quarn_password_file()
{
  const std::string path = in_license_dir("qNAduSrs");
  const std::string backup = in_license_dir("qNAduSrs.BAK");
  off_t size = 0;
  if (!file_size(path, &size))
    return 0;
  dprintf("Found %s\n", path.c_str());
  dprintf("Checking whether the password file needs an upgrade.\n");
  // Only existence matters: the size is fetched but not looked at, so even an empty current file
  // stops the conversion.
  if (off_t current = 0; file_size(qn_passwd_file(), &current)) {
    dprintf("\n%s found.\nAborting password file upgrade.\n\n", qn_passwd_file());
    if (rename(path.c_str(), backup.c_str()) != 0)
      eprintf("Unable to rename old passwd file [%s]\n", path.c_str());
    return 0;
  }
  cprintf("\nUpgrading the Quarn Password file (quarn_password_file).\n");
  cprintf("This may take a few minutes.............\n");
  cprintf("%s\n", Tilde_line);
  std::string bytes;
  if (!read_bytes(path, &bytes)) {
    cprintf("\n\n\n\n\nA password file upgrade was detected.\n");
    cprintf("However, the password file upgrade couldn't\n");
    cprintf("take place due to the following reason.\n");
    cprintf("[%s could not be opened for reading]\n\n", path.c_str());
    cprintf("The Quarn login manager will continue starting up\n");
    cprintf("in 10 seconds. However, Quarn clients may experience\n");
    cprintf("connnection problems to your databases.\n\n");
    // The pause is the 10 seconds announced in the message above; change both together.
    sleep(10);
    return 0;
  }
  report_partial(path, bytes.size(), AD_RECORD_SIZE);
  int failed = 0;
  for (size_t at = 0; at + AD_RECORD_SIZE <= bytes.size(); at += AD_RECORD_SIZE) {
    const char *rec = bytes.data() + at;
    const std::string user = trimmed(rec, AD_NAME_SIZE);
    const std::string group = trimmed(rec + AD_GROUP_AT, AD_NAME_SIZE);
    const int aging = aging_of(rec + AD_AGING_AT);
    const int locked = rec[AD_LOCK_AT] == '1';
    // With a NULL list, set_user loads and rewrites the password file for each record, so users
    // stored earlier in the loop are kept. No password is read from this layout: the user name
    // serves as the first one, and the 1 sets the must-change flag.
    int r = set_user(nullptr, user.c_str(), user.c_str(), 1, group.c_str(), aging, locked);
    user_line(user.c_str(), r == 0 ? "[ UPDATED ]" : "[ FAILURE ]");
    failed += r != 0;
  }
  if (failed > 0) {
    eprintf("%d Users failed to update.\n", failed);
    return 0;
  }
  if (rename(path.c_str(), backup.c_str()) != 0)
    eprintf("Unable to rename old passwd file [%s]\n", path.c_str());
  return 0;
}

// Reads one record and says how it went. The entry is filled only for OLD_PWD_ENTRY, wiped for
// OLD_PWD_GARBLED, and left as it was at the end, on a short record or on a read error.
old_pwd_read_t read_old_pwd_entry(FILE *fp, const BLOWFISH_KEY *key, old_pwd_entry_t *entry, size_t *partial)
{
  *partial = 0;
  unsigned char rec[OLD_PWD_RECORD_SIZE];
  const size_t got = fread(rec, 1, sizeof rec, fp);
  if (got < sizeof rec) {
    explicit_bzero(rec, sizeof rec);
    // A short read may be an error or the end of the file, so the stream is asked first. *partial
    // then stays 0 on an error and otherwise tells how many bytes were left over.
    if (ferror(fp))
      return OLD_PWD_ERROR;
    *partial = got;
    return got == 0 ? OLD_PWD_END : OLD_PWD_PARTIAL;
  }
  unsigned char plain[2 * QN_CREDENTIAL_TEXT_MAX];
  // A trial run on a copy, eight bytes at a time, the Blowfish block size. rec stays enciphered,
  // as decrypt_credential needs it below.
  memcpy(plain, rec, sizeof plain);
  for (size_t b = 0; b < sizeof plain; b += 8)
    blowfishDecrypt(key, plain + b);
  // Name and password must not be empty, and only the password may contain blanks. The group is
  // checked straight from rec because it is not enciphered, and it may be empty.
  const bool deciphered = padded_text(plain, QN_CREDENTIAL_TEXT_MAX, false, false) &&
                          padded_text(plain + QN_CREDENTIAL_TEXT_MAX, QN_CREDENTIAL_TEXT_MAX, true, false) &&
                          padded_text(rec + OLD32_GROUP_AT, QN_CREDENTIAL_TEXT_MAX, false, true);
  explicit_bzero(plain, sizeof plain);
  if (!deciphered) {
    explicit_bzero(rec, sizeof rec);
    wipe_old_pwd_entry(entry);
    return OLD_PWD_GARBLED;
  }
  tEncyptedCredential cred;
  memcpy(&cred, rec, sizeof cred);
  decrypt_credential(key, &cred, entry->user, entry->password);
  const char *group = reinterpret_cast<const char *>(rec + OLD32_GROUP_AT);
  // The group may fill its field without a zero byte, so the length is bounded and the terminator
  // added by hand.
  const size_t n = strnlen(group, QN_CREDENTIAL_TEXT_MAX);
  memcpy(entry->group, group, n);
  entry->group[n] = '\0';
  // Copied bytewise because offset 50 is not a multiple of 4, so an int32_t there may be
  // misaligned. The numbers are taken in the host's byte order.
  memcpy(&entry->expiration, rec + OLD32_EXPIRATION_AT, sizeof(int32_t));
  memcpy(&entry->lock, rec + OLD32_LOCK_AT, sizeof(int32_t));
  memcpy(&entry->aging, rec + OLD32_AGING_AT, sizeof(int32_t));
  memcpy(&entry->must_change, rec + OLD32_MUST_CHANGE_AT, sizeof(int32_t));
  explicit_bzero(rec, sizeof rec);
  explicit_bzero(&cred, sizeof cred);
  return OLD_PWD_ENTRY;
}

// Builds the record that read_old_pwd_entry takes apart, with the same offsets and byte order.
// Returns -1 when the credential cannot be enciphered, and the record is then untouched.
int encode_old_pwd_entry(const BLOWFISH_KEY *key, const old_pwd_entry_t *entry,
                         unsigned char record[OLD_PWD_RECORD_SIZE])
{
  tEncyptedCredential cred;
  if (encrypt_credential(key, entry->user, entry->password, &cred) != 0)
    return -1;
  // Clearing first gives the group its zero padding, which padded_text insists on when the record
  // is read back.
  memset(record, 0, OLD_PWD_RECORD_SIZE);
  memcpy(record, &cred, sizeof cred);
  explicit_bzero(&cred, sizeof cred);
  memcpy(record + OLD32_GROUP_AT, entry->group, strnlen(entry->group, QN_CREDENTIAL_TEXT_MAX));
  memcpy(record + OLD32_EXPIRATION_AT, &entry->expiration, sizeof(int32_t));
  memcpy(record + OLD32_LOCK_AT, &entry->lock, sizeof(int32_t));
  memcpy(record + OLD32_AGING_AT, &entry->aging, sizeof(int32_t));
  memcpy(record + OLD32_MUST_CHANGE_AT, &entry->must_change, sizeof(int32_t));
  return 0;
}

void wipe_old_pwd_entry(old_pwd_entry_t *entry)
{
  // Unlike a plain memset, this is not dropped by the compiler when the entry is not used again.
  explicit_bzero(entry, sizeof *entry);
}
