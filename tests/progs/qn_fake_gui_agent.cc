// A stand-in for a GUI's agent, started in its place (as "issues_kid" on a
// PATH of the test's, or by a test launcher of remote agents), that shows
// the bytes the GUI sends and answers or misbehaves as told.
//
//   qn_fake_gui_agent <gui address> <gui port> <universe> <debug> <bind address> [<user> <group>]
//
// Environment:
//   QN_FAKE_DIR      a directory for what it shows: "pid" (its process id,
//                    written first), "bytes" (everything the GUI sent, as it
//                    came), "events" (one line per event), "record.N" (the
//                    N-th request record, from 1)
//   QN_FAKE_MODE     never    writes its pid and waits for ever, unconnected
//                    capture  connects, sends its process id and records
//                             what comes until the GUI closes
//                    stubborn capture, then waits for ever; it ignores every
//                             signal it can, so only SIGKILL ends it
//                    serve    the handshake (with the display item when
//                             user and group are given), then answers the
//                             requests by QN_FAKE_ANSWERS
//   QN_FAKE_PID      the process id it reports (default its own)
//   QN_FAKE_WAIT_GO  waits (up to 100 s) for the file "go" in QN_FAKE_DIR
//                    before it connects
//   QN_FAKE_ANSWERS  serve: a comma list, one word per HANDLE_QN_REQUEST_FMT
//                    in turn (the last word repeats):
//                      ok        the acknowledgement and an answer, flag 0
//                      fail      the same with flag 7
//                      noack     closes the connection instead of acknowledging
//                      ackclose  the acknowledgement, then closes
//                      short     the acknowledgement and the first 500 bytes
//                                of an answer, then silence (stays connected)
//                      midclose  the same, then closes
//                      unasked   an answer, flag 0, and a second one 200 ms later
//                      slow      an answer, flag 0, after 300 ms
//                      none      the acknowledgement only
//                    Every answer names the log file "fake.log" and carries
//                    the revision "1.<N>". Other requests are noted as
//                    "request <code>".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Dir;
int Sock = -1;
int Bytes_fd = -1;
long Bytes_seen = 0;

std::string path(const std::string &name)
{
  return Dir + "/" + name;
}

void event(const std::string &line)
{
  std::ofstream(path("events"), std::ios::app) << line << "\n";
}

[[noreturn]] void wait_for_ever()
{
  for (;;)
    pause();
}

[[noreturn]] void quit(const std::string &why)
{
  event("end " + why);
  if (Sock >= 0)
    close(Sock);
  _exit(0);
}

void put32(unsigned char *at, uint32_t v)
{
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

uint32_t get32(const unsigned char *at)
{
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

void send_bytes(const void *bytes, size_t len)
{
  const char *p = static_cast<const char *>(bytes);
  while (len > 0) {
    ssize_t n = send(Sock, p, len, MSG_NOSIGNAL);
    if (n <= 0)
      quit("send");
    p += n;
    len -= static_cast<size_t>(n);
  }
}

void send_item(uint32_t kind, uint32_t number)
{
  unsigned char item[16] = {};
  put32(item, kind);
  put32(item + 4, number);
  send_bytes(item, sizeof item);
}

// Exactly len bytes, each also recorded; false at the GUI's end.
bool recv_bytes(void *buffer, size_t len)
{
  char *p = static_cast<char *>(buffer);
  while (len > 0) {
    ssize_t n = recv(Sock, p, len, 0);
    if (n <= 0)
      return false;
    if (Bytes_fd >= 0 && write(Bytes_fd, p, static_cast<size_t>(n)) != n)
      return false;
    Bytes_seen += n;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void connect_back(char **argv)
{
  sockaddr_in gui{};
  gui.sin_family = AF_INET;
  gui.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
  sockaddr_in me{};
  me.sin_family = AF_INET;
  Sock = socket(AF_INET, SOCK_STREAM, 0);
  if (Sock < 0 || inet_pton(AF_INET, argv[1], &gui.sin_addr) != 1 || inet_pton(AF_INET, argv[5], &me.sin_addr) != 1 ||
      bind(Sock, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0 ||
      connect(Sock, reinterpret_cast<sockaddr *>(&gui), sizeof gui) != 0)
    quit("connect");
  int one = 1;
  setsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  event("connected");
}

void send_pid()
{
  const char *given = getenv("QN_FAKE_PID");
  send_item(305, given != nullptr ? static_cast<uint32_t>(atol(given)) : static_cast<uint32_t>(getpid()));
}

void capture()
{
  char buf[65536];
  for (;;) {
    ssize_t n = recv(Sock, buf, sizeof buf, 0);
    if (n <= 0)
      return;
    if (write(Bytes_fd, buf, static_cast<size_t>(n)) != n)
      return;
    Bytes_seen += n;
  }
}

std::vector<std::string> answer_words()
{
  std::vector<std::string> out;
  const char *v = getenv("QN_FAKE_ANSWERS");
  std::string list = v != nullptr ? v : "ok";
  size_t at = 0;
  for (;;) {
    size_t comma = list.find(',', at);
    out.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos)
      return out;
    at = comma + 1;
  }
}

// The 1072 bytes of an answer record.
std::vector<unsigned char> answer_bytes(int32_t flag, int n)
{
  std::vector<unsigned char> r(1072, 0);
  put32(r.data(), static_cast<uint32_t>(flag));
  snprintf(reinterpret_cast<char *>(r.data()) + 8, 1024, "fake.log");
  snprintf(reinterpret_cast<char *>(r.data()) + 1032, 20, "1.%d", n);
  return r;
}

void sleep_ms(int ms)
{
  poll(nullptr, 0, ms);
}

[[noreturn]] void serve(bool remote)
{
  unsigned char item[16];
  if (!recv_bytes(item, sizeof item))
    quit("gone");
  event("gui pid " + std::to_string(get32(item + 4)));
  if (remote) {
    if (!recv_bytes(item, sizeof item))
      quit("gone");
    std::string display = "(none)";
    uint32_t len = get32(item + 4);
    if (len > 0) {
      std::vector<char> text(len);
      if (len > 4096 || !recv_bytes(text.data(), len))
        quit("bad display");
      display.assign(text.data());
    }
    event("display " + display);
  }
  const std::vector<std::string> words = answer_words();
  int count = 0;
  for (;;) {
    unsigned char header[24];
    if (!recv_bytes(header, sizeof header))
      quit("gone");
    const uint32_t code = get32(header);
    if (code != 1143) {
      event("request " + std::to_string(code));
      continue;
    }
    std::vector<unsigned char> record(5600);
    if (!recv_bytes(record.data(), record.size()))
      quit("gone");
    count++;
    {
      std::ofstream(path("record." + std::to_string(count)), std::ios::binary)
          .write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    const std::string &word = words[static_cast<size_t>(count - 1) < words.size() ? count - 1 : words.size() - 1];
    event("record " + std::to_string(count) + " action " + std::to_string(get32(record.data())) + " " + word);
    if (word == "noack")
      quit("noack");
    send_item(305, 1);
    if (word == "ackclose")
      quit("ackclose");
    if (word == "none")
      continue;
    std::vector<unsigned char> a = answer_bytes(word == "fail" ? 7 : 0, count);
    if (word == "short" || word == "midclose") {
      send_bytes(a.data(), 500);
      if (word == "midclose")
        quit("midclose");
      wait_for_ever();
    }
    if (word == "slow")
      sleep_ms(300);
    send_bytes(a.data(), a.size());
    if (word == "unasked") {
      sleep_ms(200);
      std::vector<unsigned char> again = answer_bytes(0, 1000 + count);
      send_bytes(again.data(), again.size());
    }
  }
}

} // namespace

int main(int argc, char **argv)
{
  const char *dir = getenv("QN_FAKE_DIR");
  if (argc < 6 || dir == nullptr)
    return 2;
  Dir = dir;
  {
    std::ofstream(path("pid.tmp")) << getpid() << "\n";
    rename(path("pid.tmp").c_str(), path("pid").c_str());
  }
  const std::string mode = getenv("QN_FAKE_MODE") != nullptr ? getenv("QN_FAKE_MODE") : "capture";
  if (mode == "stubborn")
    for (int sig = 1; sig < 65; sig++)
      signal(sig, SIG_IGN);
  if (mode == "never")
    wait_for_ever();
  if (getenv("QN_FAKE_WAIT_GO") != nullptr) {
    for (int i = 0; access(path("go").c_str(), F_OK) != 0; i++) {
      if (i > 10000)
        quit("no go");
      sleep_ms(10);
    }
  }
  Bytes_fd = open(path("bytes").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  connect_back(argv);
  send_pid();
  if (mode == "serve")
    serve(argc > 6);
  capture();
  event("eof");
  if (mode == "stubborn")
    wait_for_ever();
  quit("eof");
}
