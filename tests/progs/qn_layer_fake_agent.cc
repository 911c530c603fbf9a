// A stand-in for a GUI's agent that the remote file layer tests start in
// its place: it connects back and does the agent's half of the handshake,
// logs every request it gets, and answers or misbehaves as told.
//
//   qn_layer_fake_agent <gui address> <gui port> <universe> <debug> <bind address>
//
// Environment: QN_FAKE_AGENT the behaviour (below), QN_FAKE_AGENT_LOG the
// log file, QN_FAKE_CLOSE_STATUS the FCLOSE_FILE answer (default 0),
// QN_FAKE_POPEN_ANSWER the POPEN_FILE answer (default 1),
// QN_FAKE_COPY_ANSWER the PUT_FILE_REMOTE and GET_FILE_REMOTE status
// (default 0), QN_FAKE_GET_BLOCKS what GET_FILE_REMOTE sends after it: a
// comma list of block sizes (each block is that many 'g'), where a size
// outside 1..1,048,576 is sent as the number alone and the word "hangup"
// closes the connection (default "16").
//   serve          answers FOPEN_FILE (index 9, content "fake agent data\n"),
//                  FCLOSE_FILE, POPEN_FILE, STAT_REQ (-1 and the numbers 101
//                  to 111), INIT_STAT_REQ (constants no POSIX host has),
//                  PUT_FILE_REMOTE (logs each block's size) and
//                  GET_FILE_REMOTE
//   hangup         closes the connection on the first request
//   index-hangup   answers FOPEN_FILE with index 7, then closes
//   chunk-hangup   index 7, then announces a chunk of 1000 bytes and closes
//   chunk-too-big  index 7, then announces a chunk of 1,048,577 bytes
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "qn_diag.h"

namespace {

FILE *Log = nullptr;
int Sock = -1;

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
  if (Log == nullptr)
    return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(Log, fmt, ap);
  va_end(ap);
  fputc('\n', Log);
  fflush(Log);
}

[[noreturn]] void quit(const char *why)
{
  note("END %s", why);
  close(Sock);
  _exit(0);
}

int32_t num()
{
  info_type_t nature;
  int32_t v = 0;
  if (qn_recv_num(Sock, &nature, &v) != 0)
    quit("recv");
  return v;
}

std::string text()
{
  char *t = nullptr;
  if (qn_recv_null_string(Sock, &t) != 0)
    quit("recv");
  std::string s = t != nullptr ? t : "(null)";
  free(t);
  return s;
}

void send_num(int32_t v)
{
  if (qn_send_num(Sock, NUMERIC_RESPONSE, v) != 0)
    quit("send");
}

void send_chunk(const std::string &bytes)
{
  send_num(static_cast<int32_t>(bytes.size()));
  if (qn_send_data(Sock, static_cast<int32_t>(bytes.size()), bytes.data()) != 0)
    quit("send");
}

// Chunks until the end number; the number of bytes received.
long recv_chunks()
{
  long total = 0;
  std::string buf;
  for (int32_t n; (n = num()) != 0;) {
    if (n < 0 || n > 1048576)
      quit("bad chunk");
    buf.resize(static_cast<size_t>(n));
    if (qn_recv_data(Sock, n, buf.data()) != 0)
      quit("recv");
    total += n;
  }
  return total;
}

int env_number(const char *name, int fallback)
{
  const char *v = getenv(name);
  return v != nullptr ? atoi(v) : fallback;
}

// Waits for the GUI to go after the stream was spoilt on purpose.
[[noreturn]] void wait_for_peer()
{
  char byte;
  while (recv(Sock, &byte, 1, 0) > 0) {
  }
  quit("peer gone");
}

void send_get_blocks()
{
  const char *v = getenv("QN_FAKE_GET_BLOCKS");
  std::string list = v != nullptr ? v : "16";
  size_t at = 0;
  while (at <= list.size() && !list.empty()) {
    size_t comma = list.find(',', at);
    std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (word == "hangup")
      quit("hangup in copy");
    long n = atol(word.c_str());
    if (n < 1 || n > 1048576) {
      send_num(static_cast<int32_t>(n));
      wait_for_peer();
    }
    send_chunk(std::string(static_cast<size_t>(n), 'g'));
  }
  send_num(0);
}

void serve(request_type_t code)
{
  switch (code) {
  case BUFFER_DATA_REQ:
    break;
  case FOPEN_FILE: {
    std::string path = text(), mode = text();
    int32_t open_mode = num();
    note("FOPEN %s %s %d", path.c_str(), mode.c_str(), open_mode);
    send_num(9);
    int32_t go = num();
    note("GO %d", go);
    if (go == 0)
      break;
    if (open_mode == 1) {
      send_chunk("fake agent data\n");
      send_num(0);
    }
    note("READY %d", num());
    break;
  }
  case FCLOSE_FILE: {
    int32_t index = num(), open_mode = num();
    long bytes = recv_chunks();
    note("FCLOSE %d %d %ld", index, open_mode, bytes);
    send_num(env_number("QN_FAKE_CLOSE_STATUS", 0));
    break;
  }
  case POPEN_FILE: {
    std::string command = text(), mode = text();
    note("POPEN %s %s %d", command.c_str(), mode.c_str(), num());
    int answer = env_number("QN_FAKE_POPEN_ANSWER", 1);
    send_num(answer);
    if (answer < 0)
      break;
    int32_t go = num();
    note("GO %d", go);
    if (go != 0) {
      send_chunk("popen output\n");
      send_num(0);
    }
    break;
  }
  case STAT_REQ: {
    note("STAT %s", text().c_str());
    send_num(-1);
    for (int32_t v = 101; v <= 111; v++)
      send_num(v);
    break;
  }
  case PUT_FILE_REMOTE: {
    std::string path = text();
    note("PUT %s %d", path.c_str(), num());
    int answer = env_number("QN_FAKE_COPY_ANSWER", 0);
    send_num(answer);
    if (answer != 0)
      break;
    for (int32_t n; (n = num()) != 0;) {
      note("BLOCK %d", n);
      if (n < 0 || n > 1048576)
        quit("bad chunk");
      std::string buf(static_cast<size_t>(n), '\0');
      if (qn_recv_data(Sock, n, buf.data()) != 0)
        quit("recv");
    }
    note("END");
    break;
  }
  case GET_FILE_REMOTE: {
    std::string path = text();
    note("GET %s %d", path.c_str(), num());
    int answer = env_number("QN_FAKE_COPY_ANSWER", 0);
    send_num(answer);
    if (answer == 0)
      send_get_blocks();
    break;
  }
  case INIT_STAT_REQ: {
    // Permission bits 1..14 times 3; file types in the second nibble.
    for (int32_t v = 1; v <= 14; v++)
      send_num(v * 3);
    const int32_t types[] = {0xF0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    for (int32_t v : types)
      send_num(v);
    break;
  }
  default:
    quit("unserved request");
  }
}

void misbehave(const std::string &how, request_type_t code)
{
  if (how == "hangup" || code != FOPEN_FILE)
    quit("hangup");
  text();
  text();
  num();
  send_num(7);
  if (how == "index-hangup")
    quit("hangup after index");
  note("GO %d", num());
  if (how == "chunk-hangup") {
    send_num(1000);
    qn_send_num(Sock, DATA_RESPONSE, 1000);
    quit("hangup in chunk");
  }
  // chunk-too-big: the announcement only; then wait for the GUI to go.
  send_num(1048577);
  wait_for_peer();
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 6)
    return 2;
  const char *log = getenv("QN_FAKE_AGENT_LOG");
  if (log != nullptr)
    Log = fopen(log, "a");
  const char *how_env = getenv("QN_FAKE_AGENT");
  std::string how = how_env != nullptr ? how_env : "serve";

  Sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in gui{};
  gui.sin_family = AF_INET;
  gui.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
  inet_pton(AF_INET, argv[1], &gui.sin_addr);
  if (connect(Sock, reinterpret_cast<sockaddr *>(&gui), sizeof gui) != 0)
    return 3;
  timeval tv{20, 0};
  setsockopt(Sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (qn_send_num(Sock, DATA_RESPONSE, getpid()) != 0)
    return 4;
  num();
  note("READY-TO-SERVE");

  for (;;) {
    char byte;
    if (recv(Sock, &byte, 1, MSG_PEEK) <= 0)
      quit("peer gone");
    request_t req;
    if (recv_request(Sock, &req) != 0)
      quit("recv");
    note("REQ %d", static_cast<int>(req.nature));
    if (how == "serve")
      serve(req.nature);
    else
      misbehave(how, req.nature);
  }
}
