#ifndef REMOTE_LAYER_H
#define REMOTE_LAYER_H

// Whether the file layer's remote calls go to the GUI's agent, and the
// socket they go over.

// Remote calls go to the agent from now on. Called once from main by a
// program that may forward calls to its agent (the Issues GUI and its test
// and benchmark drivers); there is no way back.
void qn_install_remote_layer();
// 1 once the remote layer is installed.
int qn_remote_layer_installed();

// The socket of the GUI's agent (0: none).
void set_kid_socket(int sock);
int kid_sock();

#endif
