#ifndef QN_REQUEST_RIGHTS_H
#define QN_REQUEST_RIGHTS_H

// Who may send a request, as every row of the central server's and the login
// manager's dispatch tables states it, and what a refused request gets. The
// dispatcher checks the right before the handler runs: a refused request
// never reaches its handler.

enum request_right_t {
  // Any connection, also before it identified.
  QN_RIGHT_ANYONE,
  // A connection whose identity was admitted (at the login manager: one whose
  // SUBSCRIBE or ADMIN_SUBSCRIBE was accepted).
  QN_RIGHT_IDENTIFIED,
  // A peer on this host, or a client registered with the login manager (at
  // the login manager: a connection whose central server proved itself). A
  // peer on this host counts only under the server's own account or root
  // (peer_account.h).
  QN_RIGHT_HOST_OR_REGISTERED,
  // A peer on this host under the server's own account or root, and no one
  // else.
  QN_RIGHT_HOST,
  // A version-control daemon of this host that identified as one.
  QN_RIGHT_LOCAL_DAEMON,
  // A connection that acts for a proved user: its identity's user was
  // proved (by the peer's account on this host, a trusted client host or
  // the user's password on the connection), or it showed or opened a web
  // session of the user.
  QN_RIGHT_PROVED,
  // An administrator: root or the universe owner on this host, the
  // administration monitor, or a proved user the access list makes one.
  QN_RIGHT_ADMIN,
};

// A refusal writes one line on the error output and then keeps the peer's
// stream in step: nothing of the request is left unread and no awaited
// answer is left out without the peer knowing.
enum request_refusal_t {
  // The header is the whole request and nothing is answered: the connection
  // goes on.
  QN_REFUSE_KEEP,
  // Items follow the header or the peer waits for an answer: the connection
  // is closed.
  QN_REFUSE_CLOSE,
  // The request has a refusal answer its clients read already, the number 1.
  QN_REFUSE_ANSWER_1,
  // Items follow the header and the peer waits for the number its refusal
  // is (1): that is answered, then the connection is closed, so that the
  // peer hears of the refusal and its items are never read as a request.
  QN_REFUSE_ANSWER_1_CLOSE,
};

#endif
