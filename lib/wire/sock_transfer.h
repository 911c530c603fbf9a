#ifndef SOCK_TRANSFER_H
#define SOCK_TRANSFER_H

// Whole-length transfers over sockets and pipes, with the process-wide send
// buffer, the one scrambled socket and the compression switch. A socket
// value of 0 means no socket: no connection ever has descriptor 0.

#include <cstdint>

enum {
  QN_SEND_BUFFER_SIZE = 4096,
  QN_SCRAMBLE_COPY_SIZE = 65536,
  QN_SEND_BACKOFF_MS = 100,
};

// 0, or 800 send error, 805 no progress after 100 tries, 806 bad length.
// The caller's bytes are never changed, scrambled or not. A failure of an
// earlier implicit flush of this socket's buffered bytes is returned first.
int send_all(int sock, const void *bytes, int32_t len, int32_t flags);
// 0, or 801 receive error, 804 nothing received after 100 tries (the peer
// has gone), 807 bad length. Flushes the send buffer first. With MSG_PEEK
// the bytes stay in the socket.
int recv_all(int sock, void *buffer, int32_t len, int32_t flags);

int buffer_send_data_enable();
int buffer_send_data_disable();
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
