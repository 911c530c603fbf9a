#ifndef QN_RESULT_CODES_H
#define QN_RESULT_CODES_H

// Result codes shared by every program; their user messages are in
// qn_errors.h.

// Socket transfers.
enum {
  QN_SEND_FAILED = 800,
  QN_RECV_FAILED = 801,
  QN_WRONG_NATURE = 802,
  QN_WRONG_SIZE = 803,
  QN_NOTHING_RECEIVED = 804,
  QN_NOTHING_SENT = 805,
  QN_ZERO_SEND = 806,
  QN_ZERO_RECV = 807,
  // The serving side's time limit on waiting for a peer ran out.
  QN_WAIT_LIMIT_PASSED = 808,
};

// Environment and connections.
enum {
  QN_ENV_MISSING = 900,
  QN_UNKNOWN_HOST = 1000,
  QN_SERVER_UNREACHABLE = 1001,
  QN_SOCKET_ERROR = 1002,
  QN_IDENT_REFUSED = 1003,
  QN_NO_FREE_PORT = 1004,
  QN_NO_LM_PORT = 1005,
  QN_LM_UNREACHABLE = 1006,
};

// Exit statuses the library itself uses.
enum {
  QN_EXIT_NO_MEMORY = 999,
  QN_EXIT_FATAL = -1,
  QN_EXIT_NOT_PREPARED = -5,
  QN_EXIT_FAILURE = 1,
};

#endif
