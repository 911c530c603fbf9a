#ifndef STALL_PEER_H
#define STALL_PEER_H

// Peers that try to hold a server: one stops inside a request, one drips
// its bytes, one asks and never reads. Every program must drop such a peer
// within its limit while another client is answered.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qntest {

// How long a second client may wait for its answer while a peer stalls the
// program: the limit of 15 s and room for the rest.
const int Stall_answer_bound_ms = 20000;

// A loopback connection with a receive window of a few kilobytes, so that a
// peer that never reads fills it soon; -1 on failure.
int connect_small_window(int port);

// Writes one byte to fd every gap_ms (the first after one gap) until it is
// destroyed.
class Dripper {
 public:
  Dripper(int fd, int gap_ms);
  ~Dripper();
  Dripper(const Dripper &) = delete;
  Dripper &operator=(const Dripper &) = delete;

 private:
  void run(int fd, int gap_ms);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sends the request bytes on fd again and again without reading any
// answer, until the peer is stuck sending answers nobody reads on the
// connection `unread` (fd itself when -1): the peer's end of it holds so
// much unsent that a sender waiting for room is not woken until `unread`
// reads (`unread` must have a small receive window), requests wait on fd,
// and look after look over a second the peer reads none of them and writes
// nothing more on `unread`. A peer that merely falls behind, or works
// through requests it took in earlier, is not taken for stuck. When `unread` is another
// connection, the answers on fd are read and dropped.
// The number of whole requests sent, or 0 (with a test failure saying why)
// when the peer ended the connections first or did not get stuck within
// two minutes.
int pipeline_until_blocked(int fd, const std::string &request, int unread = -1);

// Whether the peer closed fd (end of file, or a reset) within timeout_ms.
// Whatever arrives before the end is read and dropped.
bool closed_by_peer(int fd, int timeout_ms);

// Whether the peer ended its end of fd within timeout_ms, told from what the
// kernel shows of both ends without reading anything of fd: a stall that
// rests on fd not being read stays in force while this waits.
bool ended_unread(int fd, int timeout_ms);

// What answered_after returns when the exchange failed. An answer may come
// within the millisecond of start, so 0 is a good answer.
const long Not_answered = -1;

// Runs the second client's exchange on a new loopback connection to port,
// every receive bounded; the milliseconds from start until it was answered,
// or Not_answered when it failed.
long answered_after(int port, const std::function<bool(int sock)> &exchange,
                    std::chrono::steady_clock::time_point start);

// The 24 bytes of a request header as they travel.
std::string request_header(int code, int num = 0, long sec = 0, long inc = 0);

} // namespace qntest

#endif
