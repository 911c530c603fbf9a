#ifndef SOCK_TRANSFER_H
#define SOCK_TRANSFER_H

// Whole-length transfers over sockets and pipes, with the process-wide send
// buffer, the one scrambled socket and the compression switch. A socket
// value of 0 means no socket: no connection ever has descriptor 0.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum {
  QN_SEND_BUFFER_SIZE = 4096,
  QN_SCRAMBLE_COPY_SIZE = 65536,
  QN_SEND_BACKOFF_MS = 100,
};

// The serving side's limit on waiting for peers. While one is in force,
// every socket transfer below (and qn_wait_ready) waits for its peer at most
// what is left of it, and fails with 808 once it is spent; only time spent
// waiting counts, not the work between the waits, and a send then never
// sleeps a back-off. With none in force (a client), transfers wait as long
// as they must and a blocked send backs off step by step. The innermost
// limit is the one in force: a wait under it costs the outer ones nothing,
// but a descriptor that failed under it is named to them as well.
struct qn_wait_limit {
  explicit qn_wait_limit(int seconds);
  ~qn_wait_limit();
  qn_wait_limit(const qn_wait_limit &) = delete;
  qn_wait_limit &operator=(const qn_wait_limit &) = delete;
  bool failed_on(int fd) const;

  long long left_ns;        // waiting left
  qn_wait_limit *outer;     // the limit it replaced (nullptr: none)
  // The descriptors whose transfer failed because a limit ran out while
  // this one was in force, each once.
  std::vector<int> failed;
};
// The limit in force, nullptr when none is.
qn_wait_limit *qn_current_wait_limit();

// Waits until fd is ready for the poll events, within the limit in force;
// 0 at once when no limit is in force. 0, 808 the limit ran out, 801 the
// wait failed.
int qn_wait_ready(int fd, short events);

// 0, or 800 send error, 805 no progress after 100 tries, 806 bad length,
// 808 the wait limit ran out. The caller's bytes are never changed,
// scrambled or not. A failure of an earlier implicit flush of this socket's
// buffered bytes is returned first.
int send_all(int sock, const void *bytes, int32_t len, int32_t flags);
// 0, or 801 receive error, 804 nothing received after 100 tries (the peer
// has gone; under a wait limit, at the first end of file), 807 bad length,
// 808 the wait limit ran out. Flushes the send buffer first. With MSG_PEEK
// the bytes stay in the socket.
int recv_all(int sock, void *buffer, int32_t len, int32_t flags);
// recv_all that also tells how many bytes arrived (*got), so that a caller
// can tell a peer that ended between items from one that stopped inside one.
int recv_all_counted(int sock, void *buffer, int32_t len, int32_t flags, int32_t *got);

// Bytes a serving loop took from a connection ahead of its reader, so that
// the kernel holds none of a request that waits to arrive whole: unread
// bytes keep the connection's window shut, and the rest of the request
// could not come. The receives of that socket give them out first, in
// order; a descriptor that belongs to another socket by now has none.
// qn_hold_bytes appends (0, or -1 when the socket cannot be told);
// qn_held_bytes gives those not yet given out (none: NULL and 0).
int qn_hold_bytes(int sock, const char *bytes, size_t n);
const char *qn_held_bytes(int sock, size_t *n);
void qn_drop_held(int sock);

// Takes in, ahead of their reader, as many whole string items (up to
// `strings`) as have arrived on the socket, and holds them for the
// receives that follow: one system call for many items instead of two for
// each. Only when nothing is held yet; it never takes a byte past the
// last whole string item, so the kernel keeps whatever follows (the next
// request) and the serving loop sees it as before. The number of items
// taken; 0 when none had arrived whole.
int qn_take_strings_ahead(int sock, int strings);
// Gives out, from the bytes held for the socket, the whole string items at
// their front (up to max), each text up to its end; what is not a whole
// string item stays held for the receives. The number given out.
int qn_take_held_strings(int sock, int max, std::vector<std::string> *out);
// The same, each text handed to `take` in place of a copy (its bytes last
// only during the call).
int qn_take_held_string_views(int sock, int max, const std::function<void(const char *, size_t)> &take);

int buffer_send_data_enable();
int buffer_send_data_disable();
// 1 while sends are buffered, else 0.
int buffer_send_data_status();
int flush_send_buffer();

// Each returns the previously scrambled socket (0: none).
int encrypt_data_enable(int sock);
int encrypt_data_disable();

// The compression switch for data blocks above 1024 bytes. By default the
// library keeps one flag for the whole process and ignores the socket; a
// program that keeps one flag per connection installs its own switch from
// main, before any connection asks for compression.
struct compress_switch_t {
  int (*enable)(int sock);  // the flag now (1)
  int (*disable)(int sock); // the flag now (0)
  int (*status)(int sock);  // 1 when blocks on sock are compressed
};
// Copies the switch (all three functions set); NULL restores the
// process-wide flag.
void set_compress_switch(const compress_switch_t *sw);
int compress_data_enable(int sock);
int compress_data_disable(int sock);
int get_compress_status(int sock);

// After a send: 1 when it would have blocked (the result is then set to 0
// and the caller has slept total/1000 whole seconds), else 0.
int wouldSendBlock(int *result, int *total, int step);

// Pipes: the number of bytes moved; read_all gives 0 at end of file.
int read_all(int fd, void *buffer, int32_t len);
int write_all(int fd, const void *bytes, int32_t len);

#endif
