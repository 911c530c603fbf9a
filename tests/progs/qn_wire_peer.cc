// Test program: the far end of a loopback connection for the wire tests.
//   qn_wire_peer echo <port>   answers every item it is sent with the same item
//   qn_wire_peer close <port>  accepts one connection and closes it at once
//   qn_wire_peer sink <port>   accepts one connection and never reads from it
// It listens on 127.0.0.1 and prints "listening" once it does.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "sock_transfer.h"
#include "peer_listen.h"

namespace {

// Item kinds of an echo request: the header is NOTHING with this in num.
enum {
  ECHO_NUM = 1,
  ECHO_STRING = 2,
  ECHO_NULL_STRING = 3,
  ECHO_STRING_ARRAY = 4,
  ECHO_NULL_STRING_ARRAY = 5,
  ECHO_DATA = 6,
  ECHO_ATTR_DESC = 7,
  ECHO_RESPONSE_RECORD = 8,
};

// Receives one item of the given kind and sends it straight back on the same socket. The item
// follows its header on the wire, so the receive call must match the kind or the stream loses
// step. Returns the first nonzero result of the receive or the send, 0 once the item is sent, and
// 1 for an unknown kind.
int echo_item(int sock, int kind, const request_t &req)
{
  switch (kind) {
  case ECHO_NUM: {
    info_type_t nature;
    int32_t num;
    if (int r = qn_recv_num(sock, &nature, &num))
      return r;
    // The nature that came with the number goes back with it, so the echo keeps the type as well
    // as the value.
    return qn_send_num(sock, nature, num);
  }
  case ECHO_STRING: {
    char *s = nullptr;
    int r = qn_recv_string(sock, &s);
    if (r == 0)
      r = qn_send_string(sock, s);
    // Reached on failure too: s starts as null, so freeing it is harmless when the receive stored
    // nothing.
    free(s);
    return r;
  }
  case ECHO_NULL_STRING: {
    char *s = nullptr;
    int r = qn_recv_null_string(sock, &s);
    if (r == 0)
      r = qn_send_null_string(sock, s);
    free(s);
    return r;
  }
  case ECHO_STRING_ARRAY:
  case ECHO_NULL_STRING_ARRAY: {
    char **a = nullptr;
    int32_t n = 0;
    // Both array kinds share this path, and the flag must pick the same form for receiving and
    // sending. The received count goes unused, as the send functions take only the array.
    bool null_form = kind == ECHO_NULL_STRING_ARRAY;
    int r = null_form ? qn_recv_null_string_array(sock, &a, &n) : qn_recv_string_array(sock, &a, &n);
    if (r == 0)
      r = null_form ? qn_send_null_string_array(sock, a) : qn_send_string_array(sock, a);
    qn_free_string_array(a);
    return r;
  }
  case ECHO_DATA: {
    // The byte count travels in the header's time_stamp_sec because num already holds the kind:
    // kind 6 with time_stamp_sec 5 reads and returns 5 bytes.
    int32_t size = static_cast<int32_t>(req.time_stamp_sec);
    std::string buf(static_cast<size_t>(size), '\0');
    int r = qn_recv_data(sock, size, buf.data());
    if (r == 0)
      r = qn_send_data(sock, size, buf.data());
    return r;
  }
  case ECHO_ATTR_DESC: {
    attr_desc_t **a = nullptr;
    int n = 0;
    int r = qn_recv_attr_desc_array(sock, &a, &n);
    if (r == 0)
      r = qn_send_attr_desc_array(sock, a);
    qn_free_attr_desc_array(a);
    return r;
  }
  case ECHO_RESPONSE_RECORD: {
    qn_response_t rec;
    int r = recv_qn_response(sock, &rec);
    if (r == 0)
      r = send_qn_response(sock, &rec);
    return r;
  }
  default:
    printf("unknown echo kind %d\n", kind);
    return 1;
  }
}

// Serves requests in order until the other end stops or something fails. Returns 0 for a normal
// end, otherwise the failing result, or 1 for an unknown request.
int serve_echo(int sock)
{
  for (;;) {
    request_t req;
    int r = recv_request(sock, &req);
    // The other end hanging up between requests is the normal way to finish, so this test must
    // come before the general failure test.
    if (r == QN_NOTHING_RECEIVED)
      return 0;
    if (r != 0)
      return r;
    switch (req.nature) {
    case NOTHING:
      r = echo_item(sock, req.num, req);
      break;
    // This and the other mode requests send no answer. They leave r at 0 from recv_request, so the
    // loop goes on to the next request with the changed mode.
    case ENCRYPT_DATA_REQ:
      encrypt_data_enable(sock);
      break;
    case ENCRYPT_DATA_OFF_REQ:
      encrypt_data_disable();
      break;
    case COMPRESS_DATA_REQ:
      compress_data_enable(sock);
      break;
    case COMPRESS_DATA_OFF_REQ:
      compress_data_disable(sock);
      break;
    case BUFFER_DATA_REQ:
      buffer_send_data_enable();
      break;
    case BUFFER_DATA_OFF_REQ:
      buffer_send_data_disable();
      break;
    case HANDLE_QN_REQUEST_FMT: {
      qn_request_t rec;
      r = recv_qn_request(sock, &rec);
      if (r == 0)
        r = send_qn_request(sock, &rec);
      break;
    }
    case VCS_COMMAND: {
      // Answer with this process's own QUARN_ISSUES, then report what came.
      const char *mine = getenv("QUARN_ISSUES");
      // Copied before the receive, because a later change to the environment may invalidate the
      // pointer getenv returned.
      std::string own = mine ? mine : "";
      vcs_request_t rec;
      r = recv_vcs_request(sock, &rec);
      if (r != 0)
        break;
      const char *got = getenv("QUARN_ISSUES");
      printf("received QUARN_ISSUES=[%s] user_name=[%s] filename=[%s] vcs_cmd=[%d]\n", got ? got : "(unset)",
             rec.user_name, rec.filename, rec.vcs_cmd);
      fflush(stdout);
      // Puts this process's value back before the answer is sent. A variable that was unset at
      // first ends up set to an empty string.
      setenv("QUARN_ISSUES", own.c_str(), 1);
      r = send_vcs_request(sock, &rec);
      break;
    }
    case QUARN_SERVER_DOWN:
      // Answers may still be held in the send buffer after BUFFER_DATA_REQ, and main closes the
      // socket as soon as this returns.
      flush_send_buffer();
      return 0;
    default:
      printf("unknown request %d\n", req.nature);
      return 1;
    }
    if (r != 0)
      return r;
  }
}

} // namespace

// Exits with 2 for bad usage or a failed listen or accept, 1 when echoing failed, and 0 otherwise.
int main(int argc, char **argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: qn_wire_peer echo|close|sink <port>\n");
    return 2;
  }
  std::string mode = argv[1];
  int ls = peer_listen(atoi(argv[2]));
  if (ls < 0) {
    perror("qn_wire_peer: listen");
    return 2;
  }
  printf("listening\n");
  // Output to a pipe is held back by stdio, so without the flush a waiting test would not see the
  // line while accept blocks.
  fflush(stdout);
  int sock = accept(ls, nullptr, nullptr);
  if (sock < 0) {
    perror("qn_wire_peer: accept");
    return 2;
  }
  if (mode == "close") {
    close(sock);
    printf("closed\n");
    fflush(stdout);
    // Keeps the process alive after the close, so the other end meets a closed connection rather
    // than an ended program, until a signal arrives.
    pause();
    return 0;
  }
  if (mode == "sink") {
    printf("accepted\n");
    fflush(stdout);
    // Loops because pause returns after a handled signal. The socket stays open and unread, so a
    // sender eventually fills the connection's buffers.
    for (;;)
      pause();
  }
  int r = serve_echo(sock);
  printf("echo ended %d\n", r);
  fflush(stdout);
  close(sock);
  return r == 0 ? 0 : 1;
}
