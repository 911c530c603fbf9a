#ifndef AGENT_FILE_SERVICE_H
#define AGENT_FILE_SERVICE_H

// The serving side of the remote qn file layer: a GUI in remote mode opens,
// closes, stats, removes files and runs commands on the host of its agent
// through these requests. Used by the agents' dispatch and the
// version-control daemon's.

#include <cstddef>
#include <cstdio>
#include <string>

// Slots of the open-file table; slot 0 is never handed out.
#define QN_MAX_OPEN_FILES 512
// Largest chunk of a file on the wire, and the size of the one transfer buffer.
#define QN_XFER_CHUNK 1048576

// 0 when the code is not a file-layer request (the caller dispatches it),
// 1 when it was served, 2 when its exchange failed. The request is consumed
// in both of the last cases.
int handle_qn_layer(int sock, int code);

// What a request asks of the host, for a server that confines the layer to
// what its peers may have.
struct qn_layer_ask_t {
  int code;          // the request
  const char *text;  // its path, its command line, or TEMPNAM_REQ's directory
  bool writes;       // it writes, makes, removes or changes the entry
  int mode;          // CHMOD_REQ's mode; 0 otherwise
};
// Answers whether the request may act; when it may and names a path,
// *act_on is the path to act on. A refused request is answered as the
// failed call would be, and nothing is done.
typedef bool (*qn_layer_policy_t)(int sock, const qn_layer_ask_t &ask, std::string *act_on);
// The policy the layer asks before every request that acts on the host;
// NULL (the default: an agent, which runs as its own user) serves all.
void set_qn_layer_policy(qn_layer_policy_t policy);

// Empties the open-file table.
void initialize_io_funcs();
// Closes the slots a connection opened; a server of many clients calls it
// when one of them ends.
void close_files_of(int sock);

int do_open_file(int sock);
int do_close_file(int sock);
int do_tempnam_req(int sock);
int do_remove_req(int sock);
int do_stat_req(int sock);
int do_system_req(int sock);
int do_open_pipe_file(int sock);
int do_init_remote_stat_fields(int sock);
int do_chmod_req(int sock);

// Runs the command and leaves the path of the file holding its output in
// path (empty when no output file could be made).
void pipe_cmd_file(const char *cmd, char *path, size_t size);

// The process's transfer buffer of QN_XFER_CHUNK bytes.
char *qn_xfer_buffer();
// Sends the rest of the stream as chunks (number n, data block of n bytes)
// and the number 0. 0 or the failing step's code.
int send_file_chunks(int sock, FILE *fp);
// Receives chunks until the number 0 and writes them to fp (drops them when
// fp is NULL). A chunk announced outside 1..QN_XFER_CHUNK is refused with
// 803, nothing of it read. 0 or the failing step's code.
int recv_file_chunks(int sock, FILE *fp, const char *who);

#endif
