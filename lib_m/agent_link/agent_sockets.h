#ifndef AGENT_SOCKETS_H
#define AGENT_SOCKETS_H

// What the two halves of the agent link share: the listening socket and
// the agent connection.

// The listening socket (-1 none) and the agent connection (0 none).
int agent_listen_socket();
int agent_socket();
// Closes the agent connection and the listening socket, after a failure
// that leaves the program without its agent.
void close_agent_sockets();

#endif
