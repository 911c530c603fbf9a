#ifndef QN_SERVER_EXITS_H
#define QN_SERVER_EXITS_H

// Exit statuses of the central server, chosen in main. A failed start-up
// step that has a code of its own (the directory preparation, the socket,
// the login manager's refusal, the load) ends with that code. Three ends
// come from inside the loop and exit there: a SERVER_DOWN request, a broken
// order pipe to the helper, and the helper's end noticed between requests
// (all SERVER_EXIT_FAILURE).
enum {
  SERVER_EXIT_FAILURE = 1,  // start-up refused or failed; asked to go down; the helper is gone
  SERVER_EXIT_SELECT = 5,   // the request loop's select failed
  SERVER_EXIT_ACCEPTOR = 6, // an exception on the listening socket
  SERVER_EXIT_FATAL = 255,  // served already by the login manager's list; no login manager; no work directory
};

#endif
