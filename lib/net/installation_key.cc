// The installation key file and the proof of a central server.
#include "installation_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_write_whole.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "installation_key";

// Closes on every path.
struct fd_owner {
  int fd;
  explicit fd_owner(int f) : fd(f) {}
  ~fd_owner()
  {
    if (fd >= 0)
      close(fd);
  }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another file.
  fd_owner(const fd_owner &) = delete;
  fd_owner &operator=(const fd_owner &) = delete;
};

// -1 with *why, and *error the system's error number (0 for a file that is
// there but unusable).
int read_key(const std::string &path, qn_installation_key *key, std::string *why, int *error)
{
  *error = 0;
  // The file is opened first and then examined through its descriptor, so the checks below apply
  // to the very file that is read, even if the name is changed meanwhile.
  fd_owner f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  // ENOENT from here is the one error that lets make_installation_key create a file. The refusals
  // below leave *error at 0, so an unusable key file is reported and not replaced.
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    *error = errno;
    *why = strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "it is not a regular file";
    return -1;
  }
  // No group or other bit may be set: 0600 and 0400 pass, while 0640 leaves 0040 and is refused.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char text[96];
    // The mask drops the file type and keeps the permission bits, so a regular file's 0100640 is
    // shown as 0640.
    snprintf(text, sizeof text, "others than its owner may read or change it (mode %04o, not 0600)",
             static_cast<unsigned>(st.st_mode & 07777));
    *why = text;
    return -1;
  }
  // The size must match exactly: a key file with a line end added holds 33 bytes and is refused.
  if (st.st_size != QN_INSTALLATION_KEY_SIZE) {
    *why = "it holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, not " +
           std::to_string(QN_INSTALLATION_KEY_SIZE);
    return -1;
  }
  size_t got = 0;
  // read may deliver fewer bytes than asked for, so the loop goes on until all 32 are there. A
  // result of 0 means the file became shorter after the size check.
  while (got < sizeof key->bytes) {
    ssize_t n = read(f.fd, key->bytes + got, sizeof key->bytes - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      *error = n < 0 ? errno : 0;
      *why = n < 0 ? strerror(errno) : "it ended before 32 bytes";
      // Part of the key may already be in the buffer; it is wiped so that a failed read leaves
      // none of it with the caller.
      OPENSSL_cleanse(key->bytes, sizeof key->bytes);
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return 0;
}

// A new key file beside the path, linked into place. 0, or -1 with *why.
int create_key(const std::string &path, std::string *why)
{
  unsigned char fresh[QN_INSTALLATION_KEY_SIZE];
  if (RAND_bytes(fresh, sizeof fresh) != 1) {
    *why = "no random bytes to make it from";
    return -1;
  }
  // The temporary file is in the key's own directory because link cannot cross file systems. The
  // process number keeps two processes that make a key at once from using the same name.
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  int ret = 0;
  {
    fd_owner f(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd < 0) {
      *why = strerror(errno);
      OPENSSL_cleanse(fresh, sizeof fresh);
      return -1;
    }
    // The umask can take bits away from the mode given to open, so fchmod sets exactly 0600. The
    // bytes are written and synced before the link, so the final name does not appear on a
    // half-written key.
    if (fchmod(f.fd, 0600) != 0 || !qn_write_whole(f.fd, fresh, sizeof fresh) || fsync(f.fd) != 0) {
      *why = strerror(errno);
      ret = -1;
    }
  }
  OPENSSL_cleanse(fresh, sizeof fresh);
  // link refuses an existing name: a key made meanwhile stays, and is read.
  if (ret == 0 && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    *why = strerror(errno);
    ret = -1;
  }
  // After a successful link the key has two names and this removes the spare one. After a failure,
  // or when another key was already in place, it discards the file made here.
  unlink(temp.c_str());
  if (ret == 0) {
    const size_t slash = path.rfind('/');
    // Syncing the directory makes the new name itself last through a crash. For "/a/License_key"
    // the last slash is at 2 and "/a/" is opened; a path without a slash means the current
    // directory. A failure here does not change the result.
    fd_owner dir(open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
      fsync(dir.fd);
  }
  return ret;
}

// Sends are buffered while it lives, so that a request and its items, or a
// proof's three parts, leave together; the state before comes back.
struct buffered_sends {
  // Read before the constructor body turns buffering on. If it was on already, the destructor
  // neither flushes nor disables, and leaves that to whoever enabled it.
  int before = buffer_send_data_status();
  buffered_sends() { buffer_send_data_enable(); }
  ~buffered_sends()
  {
    if (!before) {
      // What is still buffered must go out before buffering ends. As this is a destructor, it also
      // happens on the early returns of prove_db_server.
      flush_send_buffer();
      buffer_send_data_disable();
    }
  }
  buffered_sends(const buffered_sends &) = delete;
  buffered_sends &operator=(const buffered_sends &) = delete;
};

} // namespace

qn_installation_key::~qn_installation_key()
{
  // A plain memset on an object about to vanish may be dropped by the compiler; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(bytes, sizeof bytes);
}

std::string installation_key_path()
{
  return std::string(qn_license_dir()) + "/" + QN_INSTALLATION_KEY_FILE;
}

int read_installation_key(const std::string &path, qn_installation_key *key, std::string *why)
{
  int error = 0;
  return read_key(path, key, why, &error);
}

int make_installation_key(const std::string &path, qn_installation_key *key, bool *made, std::string *why)
{
  *made = false;
  int error = 0;
  if (read_key(path, key, why, &error) == 0)
    return 0;
  // Only a missing file is made. One with the wrong mode, size or type, or one that cannot be
  // opened, stays as it is and its reason goes back in *why.
  if (error != ENOENT)
    return -1;
  if (create_key(path, why) != 0)
    return -1;
  *made = true;
  // The key is read back from the path, not taken from create_key, because another process may
  // have linked its own first; both then use the one in place.
  return read_key(path, key, why, &error);
}

int new_proof_challenge(unsigned char challenge[QN_PROOF_CHALLENGE_SIZE])
{
  return RAND_bytes(challenge, QN_PROOF_CHALLENGE_SIZE) == 1 ? 0 : -1;
}

void installation_proof(const qn_installation_key &key, const unsigned char challenge[QN_PROOF_CHALLENGE_SIZE],
                        const char *universe, const sockaddr_in &end, unsigned char proof[QN_PROOF_SIZE])
{
  const size_t universe_len = universe != nullptr ? strlen(universe) : 0;
  std::vector<unsigned char> message(challenge, challenge + QN_PROOF_CHALLENGE_SIZE);
  message.insert(message.end(), universe, universe + universe_len);
  // The zero byte ends the one part of variable length, so the universe text cannot run into the
  // address bytes. For "/u/a" the message is 16 + 4 + 1 + 4 + 2 = 27 bytes.
  message.push_back('\0');
  const unsigned char *addr = reinterpret_cast<const unsigned char *>(&end.sin_addr.s_addr);
  const unsigned char *port = reinterpret_cast<const unsigned char *>(&end.sin_port);
  // Both fields are already in network order in the sockaddr_in, so their bytes are taken as they
  // lie and come out the same on any host.
  message.insert(message.end(), addr, addr + 4);
  message.insert(message.end(), port, port + 2);
  unsigned int len = QN_PROOF_SIZE;
  if (HMAC(EVP_sha256(), key.bytes, sizeof key.bytes, message.data(), message.size(), proof, &len) == nullptr ||
      len != QN_PROOF_SIZE)
    memset(proof, 0, QN_PROOF_SIZE);
}

bool proofs_match(const unsigned char a[QN_PROOF_SIZE], const unsigned char b[QN_PROOF_SIZE])
{
  return CRYPTO_memcmp(a, b, QN_PROOF_SIZE) == 0;
}

int prove_db_server(int sock, const qn_installation_key &key, const char *universe, std::string *text)
{
  text->clear();
  buffered_sends together;
  info_type_t nature;
  int32_t answer = 0;
  char *said = nullptr;
  // Reads the string that follows a refusal into *text and returns the given result, or the
  // transfer code when the string cannot be received. The received buffer is freed here.
  auto words = [&](int result) {
    int ret = qn_recv_string(sock, &said);
    if (ret != 0) {
      qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF refusal", ret);
      return ret;
    }
    *text = said;
    free(said);
    return result;
  };
  int ret = send_request(sock, request_t{DB_SERVER_PROOF, 0, 0, 0});
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &answer);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF", ret);
    return ret;
  }
  // A non-zero first answer is followed by a string in place of the challenge, so the exchange
  // ends here without a proof.
  if (answer != 0)
    return words(QN_PROOF_CLAIM_REFUSED);
  unsigned char challenge[QN_PROOF_CHALLENGE_SIZE];
  if ((ret = qn_recv_data(sock, sizeof challenge, challenge)) != 0) {
    qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF challenge", ret);
    return ret;
  }
  sockaddr_in end{};
  socklen_t len = sizeof end;
  // The proof covers the local address and port of this very connection, so it does not fit
  // another one. Only IPv4 has a place in the message; anything else ends as a transfer failure.
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&end), &len) != 0 || end.sin_family != AF_INET) {
    qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF own address", QN_SEND_FAILED);
    return QN_SEND_FAILED;
  }
  unsigned char proof[QN_PROOF_SIZE];
  installation_proof(key, challenge, universe, end, proof);
  ret = qn_send_data(sock, sizeof proof, proof);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &answer);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "DB_SERVER_PROOF answer", ret);
    return ret;
  }
  // No string is read after an acceptance, and *text stays empty.
  if (answer == QN_PROOF_ACCEPTED)
    return QN_PROOF_ACCEPTED;
  // Any answer other than 0 and 1 counts as not accepted: 2 does, and so would 7.
  return words(answer == QN_PROOF_CLAIM_REFUSED ? QN_PROOF_CLAIM_REFUSED : QN_PROOF_NOT_ACCEPTED);
}
