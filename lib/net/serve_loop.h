#ifndef SERVE_LOOP_H
#define SERVE_LOOP_H

// The serving loop of the server programs: one select over the listening
// socket, the connection table (indexed by descriptor) and a few descriptors
// of the program's own. It accepts, wakes, takes out urgent data and hands a
// ready descriptor to the program; it knows nothing of requests. Each program
// keeps its own clock (idle widening, heartbeats, sweeps) in its hooks. A
// program that listens on nothing (a daemon that connected out) gives no
// listener and an empty table, and is served through its own descriptors.
//
// Answers go out whole: the hooks run with the send buffer on, flushed
// after each. No peer can hold the loop: a program that tells whole requests
// from half ones (the whole hook) is handed a connection only once its
// request has arrived whole, so that a half request costs the others
// nothing; and every hook runs under a wait limit of SERVE_REQUEST_LIMIT
// seconds (sock_transfer.h) for what follows a request (an exchange, a
// file), a connection whose transfer ran out of it being dropped with one
// line, as is one whose request stays half sent that long. A connection that has not
// identified itself SERVE_IDENTIFY_LIMIT seconds after it was accepted is
// closed, and when no descriptor of the table is left for a newcomer, the
// oldest such connection gives way to it.
//
// A program may hold a connection's answer back for a while (a failed
// password check waits): the held connection is neither read nor served
// until the time the program names has come, the wait is cut short for it,
// and the program's release hook then sends the answer. The others are
// served meanwhile: nothing sleeps.

#include <cstddef>
#include <cstdint>
#include <ctime>

// What the wait that just ended found.
struct serve_pass_t {
  time_t now;  // when it ended
  bool idle;   // it ran out with nothing ready
  bool woken;  // a wake-up descriptor was ready (already drained)
  bool busy;   // the listener, a connection or a descriptor of the program's
               // was ready: served after the tick
};

enum {
  // Wake-up descriptors and program descriptors a loop may name.
  SERVE_MAX_WAKES = 2,
  SERVE_MAX_EXTRAS = 3,
  SERVE_MORE_LISTENERS = 3,
  // The loop's own end statuses.
  SERVE_SELECT_FAILED = 5,
  SERVE_LISTENER_FAULT = 6,
  // Seconds a hook may wait for peers, and seconds a connection has to
  // identify itself.
  SERVE_REQUEST_LIMIT = 15,
  SERVE_IDENTIFY_LIMIT = 30,
  // Bytes of a connection looked at for a whole request: a request longer
  // than that is served once that much of it has come.
  SERVE_PEEK_MAX = 65536,
};

// A member an initializer leaves out is empty: 0 or nullptr.
struct serve_hooks_t {
  // Begins the loop's own lines ("serve_clients():").
  const char *name = nullptr;
  // -1: none (nothing is accepted).
  int listener = 0;
  // Listeners on the program's further addresses, with the listener: -1
  // (or 0) for none.
  int more_listeners[SERVE_MORE_LISTENERS] = {};
  // Slots of the connection table; a connection accepted on a descriptor at
  // or beyond it (or beyond what select can watch) is refused.
  int table_size = 0;
  // Descriptors that only wake the loop (noted signals, the parent watch):
  // drained by the loop, never activity. -1 for none.
  int wakes[SERVE_MAX_WAKES] = {};
  // The program's own descriptors, read like connections (an order pipe, a
  // daemon's server connection). -1 (or 0: descriptor 0 is never a
  // connection) for none. Read anew after every wait hook, which may change
  // them (a connection opened again).
  int extras[SERVE_MAX_EXTRAS] = {};
  // Whether the slot holds an open connection.
  bool (*is_open)(int fd) = nullptr;
  // Before every wait: sets *seconds. Each hook returns 0 to go on; any
  // other value ends the loop with it.
  int (*wait)(int *seconds) = nullptr;
  // After every wait (an interrupted or failed one too), before anything
  // is served.
  int (*tick)(const serve_pass_t &pass) = nullptr;
  // A new connection in its slot: the program greets it and fills the slot.
  void (*accepted)(int fd) = nullptr;
  // A connection or one of the extras has data, or its peer closed it.
  int (*readable)(int fd) = nullptr;
  // Whether the open connection has identified itself, as the program
  // defines it; nullptr: the loop neither sweeps nor makes room.
  bool (*identified)(int fd) = nullptr;
  // Ends the open connection and empties its slot (why: for its own line).
  void (*drop)(int fd, const char *why) = nullptr;
  // Whether the n bytes that have come on the open connection (all of
  // them, or the first SERVE_PEEK_MAX) hold its next request whole
  // (wire_scan.h). The loop takes them in without blocking (the socket's
  // receives give them out first, sock_transfer.h) and serves the
  // connection only then; one whose request stays half sent is dropped
  // once it has stayed so for SERVE_REQUEST_LIMIT seconds. A peer that ended its connection is
  // served at once, so that the program sees the end. nullptr: every
  // readable connection is served.
  bool (*whole)(int fd, const unsigned char *bytes, size_t n) = nullptr;
  // With whole: how many requests of one connection a pass serves at most,
  // those after the first only when they are already here whole (a daemon
  // given back and the next one asked for). 0 or 1: one.
  int turns = 0;
  // Until when (serve_clock_ms) the open connection's answer is held back;
  // 0: nothing is held. nullptr: no answer is ever held.
  int64_t (*held_until)(int fd) = nullptr;
  // The held answer's time has come: the program sends it (and may end the
  // connection), so that held_until answers 0 afterwards.
  void (*release)(int fd) = nullptr;
};

// The clock of held answers: milliseconds of the monotonic clock.
int64_t serve_clock_ms();

// Serves until a hook ends the loop (its status), select fails
// (SERVE_SELECT_FAILED) or the listener reports an exception
// (SERVE_LISTENER_FAULT).
int serve_loop(const serve_hooks_t &hooks);

#endif
