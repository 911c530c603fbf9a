// Whole-length socket and pipe transfers, the send buffer and the scrambled
// socket.
#include "sock_transfer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_errors.h"

namespace {

const char Module[] = "sock_transfer";

// Send buffer: bytes waiting for one socket.
char Send_buffer[QN_SEND_BUFFER_SIZE];
int Buffer_state = 0;
int Buffer_socket = 0;
int Buffer_position = 0;
int Buffer_capacity = 0;

int Scrambled_socket = 0;
char Scramble_copy[QN_SCRAMBLE_COPY_SIZE];

// Flushes that run on the way (a send to another socket, a receive, an
// overflow, turning buffering off) cannot report to anyone at once. Their
// failure is kept for the socket it belongs to and returned by the next
// send_all or recv_all on that socket. The inode tells a reused descriptor
// from the failed connection.
struct pending_t {
  int sock;
  ino_t ino;
  int code;
};
pending_t Pending[16];
int Pending_count = 0;

qn_wait_limit *Current_limit = nullptr;

// Bytes taken from a socket ahead of its reader, by descriptor; the inode
// tells the socket they came from from another one on the same descriptor.
// They may be a password: every byte is wiped before its memory goes.
struct held_t {
  ino_t ino = 0;
  char *bytes = nullptr;
  size_t size = 0, capacity = 0;
  size_t at = 0;  // given out before it
  held_t() = default;
  held_t(const held_t &) = delete;
  held_t &operator=(const held_t &) = delete;
  held_t(held_t &&o) noexcept { *this = std::move(o); }
  held_t &operator=(held_t &&o) noexcept
  {
    if (this != &o) {
      clear();
      ino = o.ino;
      bytes = o.bytes;
      size = o.size;
      capacity = o.capacity;
      at = o.at;
      o.bytes = nullptr;
      o.size = o.capacity = o.at = 0;
    }
    return *this;
  }
  ~held_t() { clear(); }
  void clear()
  {
    if (bytes != nullptr) {
      explicit_bzero(bytes, capacity);
      free(bytes);
    }
    bytes = nullptr;
    size = capacity = at = 0;
    ino = 0;
  }
  size_t left() const { return size - at; }
  // Gives out n bytes from the front.
  void take(size_t n)
  {
    explicit_bzero(bytes + at, n);
    at += n;
    if (at == size)
      clear();
  }
  void append(const char *more, size_t n)
  {
    if (at > 0) {
      memmove(bytes, bytes + at, size - at);
      explicit_bzero(bytes + (size - at), at);
      size -= at;
      at = 0;
    }
    if (size + n > capacity) {
      size_t grown = std::max(capacity * 2, size + n);
      auto *bigger = static_cast<char *>(malloc(grown));
      if (bigger == nullptr)
        abort();
      if (size > 0)
        memcpy(bigger, bytes, size);
      if (bytes != nullptr) {
        explicit_bzero(bytes, capacity);
        free(bytes);
      }
      bytes = bigger;
      capacity = grown;
    }
    memcpy(bytes + size, more, n);
    size += n;
  }
};
std::vector<held_t> Held;

// The bytes held for sock, when it is still the socket they came from.
held_t *held_for(int sock)
{
  if (sock < 0 || static_cast<size_t>(sock) >= Held.size() || Held[static_cast<size_t>(sock)].left() == 0)
    return nullptr;
  held_t &h = Held[static_cast<size_t>(sock)];
  struct stat st;
  if (fstat(sock, &st) != 0 || st.st_ino != h.ino) {
    h.clear();
    return nullptr;
  }
  return &h;
}

// A peek that has part of what it wants looks again after this pause.
const int Peek_pause_ms = 10;

const char *prog_name()
{
  const char *p = get_prog_name();
  return p ? p : "";
}

void report_errno(int line, const char *who, int err)
{
  eprintf("%s\n", strerror(err));
  eprintf("(%s) in %s, line %d: %s, errno [%d]\n", prog_name(), Module, line, who, err);
  fflush(stderr);
}

void record_pending(int sock, int code)
{
  struct stat st;
  if (sock <= 0 || fstat(sock, &st) != 0)
    return;
  // Entries of connections closed since are dropped first.
  for (int i = 0; i < Pending_count;) {
    struct stat old;
    if (Pending[i].sock == sock || fstat(Pending[i].sock, &old) != 0 || old.st_ino != Pending[i].ino)
      Pending[i] = Pending[--Pending_count];
    else
      i++;
  }
  if (Pending_count < static_cast<int>(sizeof Pending / sizeof Pending[0]))
    Pending[Pending_count++] = {sock, st.st_ino, code};
}

int take_pending(int sock)
{
  if (Pending_count == 0)
    return 0;
  for (int i = 0; i < Pending_count; i++) {
    if (Pending[i].sock != sock)
      continue;
    pending_t p = Pending[i];
    Pending[i] = Pending[--Pending_count];
    struct stat st;
    if (fstat(sock, &st) == 0 && st.st_ino == p.ino)
      return p.code;
    return 0;
  }
  return 0;
}

long long now_ns()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void note_failure(int fd)
{
  for (qn_wait_limit *l = Current_limit; l != nullptr; l = l->outer)
    if (!l->failed_on(fd))
      l->failed.push_back(fd);
}

// Waits within the limit in force (there must be one): for the poll events
// on fd, or with no events a pause of pause_ms. The time spent is taken from
// the limit. 0, 808 the limit is spent, 801 the wait failed.
int limited_wait(int fd, short events, int pause_ms)
{
  qn_wait_limit *l = Current_limit;
  for (;;) {
    if (l->left_ns <= 0) {
      note_failure(fd);
      return QN_WAIT_LIMIT_PASSED;
    }
    long long ms = (l->left_ns + 999999) / 1000000;
    int wait_ms = static_cast<int>(std::min<long long>(ms, INT_MAX));
    if (events == 0)
      wait_ms = std::min(wait_ms, pause_ms);
    pollfd p{fd, events, 0};
    long long start = now_ns();
    int r = poll(&p, events != 0 ? 1 : 0, wait_ms);
    int err = errno;
    l->left_ns -= now_ns() - start;
    if (events == 0 || r > 0)
      return 0;
    if (r < 0 && err != EINTR) {
      report_errno(__LINE__, "qn_wait_ready", err);
      return QN_RECV_FAILED;
    }
  }
}

bool would_block(int err)
{
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Back-off step in milliseconds: QUARN_SEND_BACKOFF_MS (0 to 10000),
// default 100. Read only when a send would block.
int backoff_step()
{
  const char *v = getenv("QUARN_SEND_BACKOFF_MS");
  if (v == nullptr || *v == '\0')
    return QN_SEND_BACKOFF_MS;
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  if (*end != '\0' || n < 0 || n > 10000)
    return QN_SEND_BACKOFF_MS;
  return static_cast<int>(n);
}

// The send loop of send_all and flush_send_buffer. When scramble is set the
// bytes go out through the scramble copy, a slice at a time, so the
// caller's bytes are never touched.
int send_loop(int sock, const char *bytes, int len, int flags, bool scramble, const char *who)
{
  int calls = 0, empty = 0, total = 0, sent = 0;
  while (sent < len) {
    const char *from = bytes + sent;
    int chunk = len - sent;
    if (scramble) {
      if (chunk > QN_SCRAMBLE_COPY_SIZE)
        chunk = QN_SCRAMBLE_COPY_SIZE;
      memcpy(Scramble_copy, from, static_cast<size_t>(chunk));
      encrypt_socket_data(Scramble_copy, chunk);
      from = Scramble_copy;
    }
    errno = 0;
    ssize_t r = send(sock, from, static_cast<size_t>(chunk), flags | MSG_NOSIGNAL | (Current_limit ? MSG_DONTWAIT : 0));
    int n = static_cast<int>(r);
    int err = errno;
    calls++;
    if (n < 0 && Current_limit != nullptr && would_block(err)) {
      if (err == EINTR)
        continue;
      int w = limited_wait(sock, POLLOUT, 0);
      if (w != 0)
        return w == QN_WAIT_LIMIT_PASSED ? w : QN_SEND_FAILED;
      continue;
    }
    int step = n < 0 ? backoff_step() : 0;
    errno = err;
    wouldSendBlock(&n, &total, step);
    if (n < 0) {
      report_errno(__LINE__, who, err);
      return QN_SEND_FAILED;
    }
    if (n == 0) {
      if (++empty > 100) {
        eprintf("%s() - ZIP!\n", who);
        return QN_NOTHING_SENT;
      }
      continue;
    }
    empty = 0;
    sent += n;
  }
  if (calls > 1)
    dprintf("%s: LOOPED!  <<<< cnt == %d >>>>\a\n", who, calls);
  return 0;
}

void implicit_flush()
{
  int sock = Buffer_socket;
  int r = flush_send_buffer();
  if (r != 0)
    record_pending(sock, r);
}

// Takes bytes into the send buffer (1) or leaves them to be sent directly
// after what is buffered (0).
int buffer_data(int sock, const char *bytes, int len)
{
  if (sock != Buffer_socket)
    implicit_flush();
  if (Buffer_position > 0 && Buffer_position + len > Buffer_capacity)
    implicit_flush();
  if (len > Buffer_capacity)
    return 0;
  memcpy(Send_buffer + Buffer_position, bytes, static_cast<size_t>(len));
  Buffer_position += len;
  Buffer_socket = sock;
  return 1;
}

} // namespace

qn_wait_limit::qn_wait_limit(int seconds)
    : left_ns(static_cast<long long>(seconds) * 1000000000LL), outer(Current_limit)
{
  Current_limit = this;
}

qn_wait_limit::~qn_wait_limit()
{
  Current_limit = outer;
}

bool qn_wait_limit::failed_on(int fd) const
{
  return std::find(failed.begin(), failed.end(), fd) != failed.end();
}

qn_wait_limit *qn_current_wait_limit()
{
  return Current_limit;
}

int qn_wait_ready(int fd, short events)
{
  return Current_limit != nullptr ? limited_wait(fd, events, 0) : 0;
}

int wouldSendBlock(int *result, int *total, int step)
{
  if (*result >= 0)
    return 0;
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    eprintf("%s ERROR - send() failure; errno: [%d]\n", "wouldSendBlock():", errno);
    *total = 0;
    return 0;
  }
  dprintf("%s INFO send() returned EWOULDBLOCK\n", "wouldSendBlock():");
  *total += step;
  if (*total >= 1000)
    sleep(static_cast<unsigned>(*total / 1000));
  *result = 0;
  return 1;
}

int send_all(int sock, const void *bytes, int32_t len, int32_t flags)
{
  if (int e = take_pending(sock))
    return e;
  // A zero-length send is taken by the buffer; a negative one never is.
  if (len < 0 || (len == 0 && !Buffer_state)) {
    eprintf("send_all: len == %d !?\n", len);
    return QN_ZERO_SEND;
  }
  const char *from = static_cast<const char *>(bytes);
  bool scramble = sock != 0 && sock == Scrambled_socket;
  if (Buffer_state) {
    const char *offer = from;
    if (scramble && len <= Buffer_capacity) {
      memcpy(Scramble_copy, from, static_cast<size_t>(len));
      encrypt_socket_data(Scramble_copy, len);
      offer = Scramble_copy;
    }
    int taken = buffer_data(sock, offer, len);
    // Bytes of this socket that went before these are lost when their
    // flush failed; sending more would only garble the stream.
    if (int e = take_pending(sock))
      return e;
    if (taken)
      return 0;
  }
  return send_loop(sock, from, len, flags, scramble, "send_all");
}

int flush_send_buffer()
{
  if (!Buffer_state || Buffer_position == 0)
    return 0;
  int len = Buffer_position, sock = Buffer_socket;
  // The buffer is empty from here on, whatever happens to its bytes.
  Buffer_position = 0;
  Buffer_socket = 0;
  return send_loop(sock, Send_buffer, len, 0, false, "flush_send_buffer");
}

int buffer_send_data_enable()
{
  if (Buffer_state)
    return Buffer_state;
  Buffer_capacity = QN_SEND_BUFFER_SIZE;
  Buffer_position = 0;
  Buffer_socket = 0;
  Buffer_state = 1;
  return Buffer_state;
}

int buffer_send_data_status()
{
  return Buffer_state;
}

int buffer_send_data_disable()
{
  if (Buffer_state) {
    implicit_flush();
    Buffer_state = 0;
  }
  return Buffer_state;
}

int qn_hold_bytes(int sock, const char *bytes, size_t n)
{
  if (sock < 0 || n == 0)
    return 0;
  struct stat st;
  if (fstat(sock, &st) != 0)
    return -1;
  if (static_cast<size_t>(sock) >= Held.size())
    Held.resize(static_cast<size_t>(sock) + 1);
  held_t &h = Held[static_cast<size_t>(sock)];
  if (h.ino != st.st_ino || h.left() == 0)
    h.clear();
  h.ino = st.st_ino;
  h.append(bytes, n);
  return 0;
}

const char *qn_held_bytes(int sock, size_t *n)
{
  held_t *h = held_for(sock);
  *n = h != nullptr ? h->left() : 0;
  return h != nullptr ? h->bytes + h->at : nullptr;
}

int qn_take_strings_ahead(int sock, int strings)
{
  size_t held = 0;
  qn_held_bytes(sock, &held);
  if (sock < 0 || strings <= 0 || held > 0)
    return 0;
  static std::vector<unsigned char> ahead(64 * 1024);
  ssize_t r;
  do {
    r = recv(sock, ahead.data(), ahead.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r <= 0)
    return 0;
  const size_t peeked = static_cast<size_t>(r);
  size_t at = 0;
  int taken = 0;
  while (taken < strings && at + INFO_WIRE_SIZE <= static_cast<size_t>(r)) {
    info_t info;
    decode_info(ahead.data() + at, &info);
    if (info.nature != STRING_RESPONSE || info.num < 1 || info.num > QN_MAX_WIRE_STRING ||
        at + INFO_WIRE_SIZE + static_cast<size_t>(info.num) > static_cast<size_t>(r))
      break;
    at += INFO_WIRE_SIZE + static_cast<size_t>(info.num);
    taken++;
  }
  if (at > 0) {
    // The bytes are in the kernel already: this takes exactly them.
    do {
      r = recv(sock, ahead.data(), at, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && qn_hold_bytes(sock, reinterpret_cast<const char *>(ahead.data()), static_cast<size_t>(r)) != 0)
      taken = 0;
    if (r != static_cast<ssize_t>(at))
      taken = 0;
  }
  // They may be a password.
  explicit_bzero(ahead.data(), peeked);
  return taken;
}

int qn_take_held_strings(int sock, int max, std::vector<std::string> *out)
{
  return qn_take_held_string_views(sock, max, [out](const char *text, size_t n) { out->emplace_back(text, n); });
}

int qn_take_held_string_views(int sock, int max, const std::function<void(const char *, size_t)> &take)
{
  // One check of the socket's identity for the whole run of items.
  held_t *h = held_for(sock);
  int taken = 0;
  while (h != nullptr && taken < max && h->left() >= INFO_WIRE_SIZE) {
    info_t info;
    decode_info(reinterpret_cast<const unsigned char *>(h->bytes + h->at), &info);
    if (info.nature != STRING_RESPONSE || info.num < 1 || info.num > QN_MAX_WIRE_STRING ||
        h->left() < INFO_WIRE_SIZE + static_cast<size_t>(info.num))
      break;
    const char *text = h->bytes + h->at + INFO_WIRE_SIZE;
    take(text, strnlen(text, static_cast<size_t>(info.num)));
    h->take(INFO_WIRE_SIZE + static_cast<size_t>(info.num));
    taken++;
  }
  return taken;
}

void qn_drop_held(int sock)
{
  if (sock >= 0 && static_cast<size_t>(sock) < Held.size())
    Held[static_cast<size_t>(sock)].clear();
}

int recv_all(int sock, void *buffer, int32_t len, int32_t flags)
{
  int32_t got = 0;
  return recv_all_counted(sock, buffer, len, flags, &got);
}

int recv_all_counted(int sock, void *buffer, int32_t len, int32_t flags, int32_t *got_bytes)
{
  *got_bytes = 0;
  // The peer must have the whole request before this process waits.
  if (Buffer_state)
    implicit_flush();
  if (int e = take_pending(sock))
    return e;
  if (len <= 0) {
    eprintf("recv_all: len == %d !?\n", len);
    return QN_ZERO_RECV;
  }
  char *to = static_cast<char *>(buffer);
  const bool peek = (flags & MSG_PEEK) != 0;
  // Bytes taken ahead of this reader come first.
  int base = 0;
  if (held_t *h = held_for(sock)) {
    base = static_cast<int>(std::min(static_cast<size_t>(len), h->left()));
    memcpy(to, h->bytes + h->at, static_cast<size_t>(base));
    if (!peek)
      h->take(static_cast<size_t>(base));
  }
  // Under a wait limit every receive takes what is there and the waiting
  // happens in limited_wait, where it is counted.
  const bool limited = Current_limit != nullptr;
  int calls = 0, empty = 0, got = base;
  while (got < len) {
    ssize_t r;
    if (peek) {
      // A peek reads from the front each time; ask for all of it at once.
      r = recv(sock, to + base, static_cast<size_t>(len - base), flags | (limited ? MSG_DONTWAIT : MSG_WAITALL));
      if (r > 0)
        r += base;
    } else {
      r = recv(sock, to + got, static_cast<size_t>(len - got), flags | (limited ? MSG_DONTWAIT : 0));
    }
    calls++;
    if (r < 0 && limited && would_block(errno)) {
      if (errno == EINTR)
        continue;
      int w = limited_wait(sock, POLLIN, 0);
      if (w != 0) {
        *got_bytes = peek ? 0 : got;
        return w;
      }
      continue;
    }
    // A handled signal (the debug switch, a test's probe) breaks a receive
    // that waits under a socket time-out even with SA_RESTART: go on
    // waiting, or the answer would be left behind for the next request.
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0) {
      report_errno(__LINE__, "recv_all", errno);
      *got_bytes = peek ? 0 : got;
      return QN_RECV_FAILED;
    }
    int n = static_cast<int>(r);
    if (limited) {
      // The end of the stream comes at once; there is nothing to try again.
      if (n == 0) {
        *got_bytes = peek ? 0 : got;
        return QN_NOTHING_RECEIVED;
      }
      if (!peek) {
        got += n;
        continue;
      }
      got = std::max(got, n);
      if (got < len) {
        if (int w = limited_wait(sock, 0, Peek_pause_ms))
          return w;
      }
      continue;
    }
    if (peek) {
      // Only more bytes than before count as progress.
      if (n > got) {
        got = n;
        empty = 0;
        continue;
      }
    } else if (n > 0) {
      got += n;
      empty = 0;
      continue;
    }
    if (++empty > 100) {
      *got_bytes = peek ? 0 : got;
      return QN_NOTHING_RECEIVED;
    }
  }
  if (calls > 1)
    dprintf("recv_all: LOOPED!  <<<< cnt == %d >>>>\a\n", calls);
  if (sock != 0 && sock == Scrambled_socket)
    decrypt_socket_data(to, len);
  *got_bytes = peek ? 0 : got;
  return 0;
}

int encrypt_data_enable(int sock)
{
  int previous = Scrambled_socket;
  Scrambled_socket = sock;
  return previous;
}

int encrypt_data_disable()
{
  int previous = Scrambled_socket;
  Scrambled_socket = 0;
  return previous;
}

int read_all(int fd, void *buffer, int32_t len)
{
  if (len <= 0) {
    eprintf("read_all: len == %d !?\n", len);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    eperror("read_all()");
    eprintf("read_all() - Error in fstat()\n");
    exit(QN_EXIT_FATAL);
  }
  if (st.st_size != len)
    dprintf("read_all() - Expected %d, received %d\n", len, static_cast<int>(st.st_size));
  char *to = static_cast<char *>(buffer);
  int got = 0;
  while (got < len) {
    ssize_t r = read(fd, to + got, static_cast<size_t>(len - got));
    if (r < 0) {
      report_errno(__LINE__, "read_all", errno);
      return QN_RECV_FAILED;
    }
    if (r == 0) {
      eprintf("read_all: ZIP!\n");
      return 0;
    }
    got += static_cast<int>(r);
  }
  return got;
}

int write_all(int fd, const void *bytes, int32_t len)
{
  if (len <= 0) {
    eprintf("write_all: len == %d !?\n", len);
    return 0;
  }
  const char *from = static_cast<const char *>(bytes);
  int calls = 0, empty = 0, done = 0;
  while (done < len) {
    ssize_t r = write(fd, from + done, static_cast<size_t>(len - done));
    calls++;
    if (r < 0) {
      report_errno(__LINE__, "write_all", errno);
      return QN_SEND_FAILED;
    }
    if (r == 0) {
      if (++empty > 100) {
        eprintf("write_all() - ZIP!\n");
        return QN_NOTHING_SENT;
      }
      continue;
    }
    empty = 0;
    done += static_cast<int>(r);
  }
  if (calls > 1)
    dprintf("write_all: LOOPED!  <<<< cnt == %d >>>>\a\n", calls);
  return done;
}
